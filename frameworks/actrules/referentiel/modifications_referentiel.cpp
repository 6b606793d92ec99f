// The modifications file modrefv2.vod: the nine modification tables read at the referential's
// load and written back by a save.
//
// A save never leaves the folder without a current file: the new file is written whole to a
// temporary made beside it (mkstemp) and synced; the current file's bytes are then put in place
// of the backup modifv2~.vod (itself through a temporary and a rename); only then is the
// temporary renamed over modrefv2.vod. A failure at any step leaves the current file as it was
// and the backup as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "codage_vod.h"
#include "ecrivain.h"
#include "fichier_atomique.h"
#include "horloge_systeme.h"
#include "lecteur.h"
#include "referentiel.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_ECRITURE;

namespace {

constexpr unsigned short PREMIERE_MODIFICATION = 35;
constexpr unsigned short DERNIERE_MODIFICATION = 43;

Referentiel::Renommage renommage = &std::rename;

// The whole contents of a file, or none when it cannot be read.
std::optional<std::string> contenu(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream o;
  o << f.rdbuf();
  if (f.bad()) return std::nullopt;
  return o.str();
}

}  // namespace

void Referentiel::remplacerRenommage(Renommage r) { renommage = r != nullptr ? r : &std::rename; }

void Referentiel::lireDateSysteme(Date& date) {
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::lireDateSysteme : lecture de la date systeme");
  const std::time_t secondes = thelvane::plateforme::maintenant().tv_sec;
  std::tm local{};
  localtime_r(&secondes, &local);
  date = Date(static_cast<unsigned short>(local.tm_year + 1900), static_cast<unsigned char>(local.tm_mon + 1),
              static_cast<unsigned char>(local.tm_mday));
  Trace::fin(MODULE_CHARGEMENT, "Fin de Referentiel::lireDateSysteme");
}

void Referentiel::tablesModificationsVides() {
  for (unsigned short id = PREMIERE_MODIFICATION; id <= DERNIERE_MODIFICATION; ++id) {
    tables_[id] = std::make_unique<Table>(id);
    ++nombreTables_;
  }
}

uint16_t Referentiel::chargerModifications() {
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::chargerModifications : chargement du fichier de modifications");
  auto sortie = [](uint16_t statut) {
    Trace::fin(MODULE_CHARGEMENT, "Code retour de Referentiel::chargerModifications : 0x%04X", statut);
    return statut;
  };
  std::string chemin;
  nomCompletFichier(repertoireModification_ ? repertoireModification_->c_str() : "", NOM_FICHIER_MODIF, chemin);
  std::FILE* fichier = std::fopen(chemin.c_str(), "rb");
  if (fichier == nullptr) {
    if (errno == ENOENT) {
      Trace::ecrire(MODULE_CHARGEMENT, "Pas de fichier de modifications %s", chemin.c_str());
      tablesModificationsVides();
      return sortie(vod::VOD_OK);
    }
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Probleme d'ouverture du fichier %s, %s", chemin.c_str(),
                  std::strerror(errno));
    return sortie(vod::VOD_ERR_OUVERTURE_MODIFICATIONS);
  }
  uint16_t statut = vod::VOD_OK;
  {
    Lecteur lecteur(entete_, fichier);
    std::optional<uint16_t> stocke;
    uint16_t calcule = 0;
    char version[5] = {};
    statut = lecteur.lireCRC(stocke);
    if (statut != vod::VOD_OK) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme de lecture du CRC");
      statut = static_cast<uint16_t>(statut + 1);
    } else if (!calculerCRC16(fichier, calcule)) {
      statut = vod::VOD_ERR_LECTURE;
    } else if (!stocke || *stocke != calcule) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : CRC du fichier %s different du CRC calcule", chemin.c_str());
      statut = vod::VOD_ERR_CRC_MODIFICATIONS;
    } else if ((statut = lecteur.lireVersion(version)) != vod::VOD_OK) {
    } else if (entete_.version != version) {
      // The modifications of another referential: set aside, replaced by the next save.
      Trace::ecrire(MODULE_CHARGEMENT, "Fichier de modifications d'une autre version du referentiel (%s) ignore",
                    version);
      tablesModificationsVides();
    } else if ((statut = lecteur.lireEnteteModif()) != vod::VOD_OK) {
    } else {
      for (;;) {
        char identifiant[4];
        uint32_t lignes = 0;
        long debut = 0;
        const uint16_t s = lecteur.lireEnteteTable(identifiant, lignes, debut);
        if (s == vod::VOD_FIN_FICHIER) {
          Trace::ecrire(MODULE_CHARGEMENT, "Fin du fichier");
          if (nombreTables_ < TABLES_ATTENDUES) {
            Trace::ecrire(MODULE_CHARGEMENT, "ERREUR: nombre de tables trouvees inferieur au nombre attendu");
            statut = vod::VOD_ERR_NOMBRE_TABLES_MODIFICATIONS;
          }
          break;
        }
        if (s != vod::VOD_OK) {
          Trace::ecrire(MODULE_CHARGEMENT, "ERREUR lors de la lecture de l'entete de la table");
          statut = vod::VOD_ERR_ENTETE_MODIFICATIONS;
          break;
        }
        // Bounded by what is left of the file; the data size only skips a table ignored.
        const uint64_t disponibles = lecteur.octetsRestants();
        auto table = std::make_unique<Table>(identifiant, lignes, debut, 0, disponibles);
        if (table->etatTable() == Table::NON_ACCEPTEE) {
          Trace::ecrire(MODULE_CHARGEMENT, "WARNING: identifiant de table inconnu, table ignoree");
          table.reset();
          const uint16_t saut = lecteur.tableSuivante();
          if (saut != vod::VOD_OK) {
            statut = static_cast<uint16_t>(saut + 1);
            break;
          }
          continue;
        }
        if (table->etatTable() == Table::CREATION_IMPOSSIBLE) {
          Trace::ecrire(MODULE_CHARGEMENT, "ERREUR: probleme d'allocation memoire lors de la creation de la table");
          statut = vod::VOD_ERR_CREATION_LIGNE;
          break;
        }
        if (tables_[table->numero()]) {
          Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : table deja chargee");
          statut = vod::VOD_ERR_ENTETE_MODIFICATIONS;
          break;
        }
        const uint16_t lu = table->lireTable(&lecteur);
        if (lu != vod::VOD_OK) {
          statut = static_cast<uint16_t>(lu + 1);
          break;
        }
        tables_[table->numero()] = std::move(table);
        ++nombreTables_;
      }
    }
  }
  if (std::fclose(fichier) != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme lors de la fermeture du fichier: %s", std::strerror(errno));
    statut = vod::VOD_ERR_OUVERTURE_MODIFICATIONS;
  }
  return sortie(statut);
}

uint16_t Referentiel::ecrireModifications(std::FILE* fichier) {
  Ecrivain ecrivain(entete_, fichier);
  uint16_t statut = ecrivain.ecrireEntete(NOM_FICHIER_MODIF, entete_.dateDerniereModification, "0000",
                                          entete_.revision, entete_.variante.c_str());
  for (unsigned short id = PREMIERE_MODIFICATION; statut == vod::VOD_OK && id <= DERNIERE_MODIFICATION; ++id) {
    if (!tables_[id]) tables_[id] = std::make_unique<Table>(id);
    statut = tables_[id]->ecrireTable(&ecrivain);
  }
  uint16_t crc = 0;
  if (statut == vod::VOD_OK && (std::fflush(fichier) != 0 || !calculerCRC16(fichier, crc))) statut = vod::VOD_ERR_ECRITURE;
  if (statut == vod::VOD_OK) statut = ecrivain.ecrireCRC(crc);
  if (statut == vod::VOD_OK && (std::fflush(fichier) != 0 || ::fsync(fileno(fichier)) != 0))
    statut = vod::VOD_ERR_ECRITURE;
  return statut;
}

uint16_t Referentiel::sauvegarderModifications() {
  Trace::debut(MODULE_ECRITURE, "Referentiel::sauvegarderModifications : sauvegarde des modifications");
  auto sortie = [](uint16_t statut) {
    Trace::fin(MODULE_ECRITURE, "Code retour de Referentiel::sauvegarderModifications : 0x%04X", statut);
    return statut;
  };
  const char* dossier = repertoireModification_ ? repertoireModification_->c_str() : "";
  std::string courant, sauvegarde, temporaire;
  nomCompletFichier(dossier, NOM_FICHIER_MODIF, courant);
  nomCompletFichier(dossier, NOM_FICHIER_SAUVEGARDE, sauvegarde);
  nomCompletFichier(*dossier != '\0' ? dossier : ".", MODELE_FICHIER_TEMPORAIRE, temporaire);

  // The new file, whole, in a temporary of its own beside the current one.
  const int fd = ::mkstemp(temporaire.data());
  if (fd < 0) {
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : probleme lors de l'ouverture du fichier: %s", temporaire.c_str());
    return sortie(vod::VOD_ERR_ECRITURE);
  }
  std::FILE* fichier = ::fdopen(fd, "w+b");
  if (fichier == nullptr) {
    ::close(fd);
    ::unlink(temporaire.c_str());
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : probleme lors de l'ouverture du fichier: %s", temporaire.c_str());
    return sortie(vod::VOD_ERR_ECRITURE);
  }
  lireDateSysteme(entete_.dateDerniereModification);
  uint16_t statut = ecrireModifications(fichier);
  if (statut == vod::VOD_OK &&
      ::fchmod(fileno(fichier), thelvane::plateforme::mode_sous_masque(0644)) != 0)
    statut = vod::VOD_ERR_ECRITURE;
  if (std::fclose(fichier) != 0 && statut == vod::VOD_OK) {
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : probleme lors de la fermeture du fichier: %s", temporaire.c_str());
    statut = vod::VOD_ERR_ECRITURE;
  }
  if (statut != vod::VOD_OK) {
    ::unlink(temporaire.c_str());
    return sortie(statut);
  }

  // The current file's bytes become the backup (the backup replaced by a rename); the previous
  // backup is kept in memory until the new file is in place.
  std::optional<std::string> ancienneSauvegarde;
  bool sauvegardeFaite = false;
  if (const std::optional<std::string> actuel = contenu(courant)) {
    ancienneSauvegarde = contenu(sauvegarde);
    if (thelvane::plateforme::remplacer_fichier(sauvegarde, *actuel, thelvane::plateforme::mode_sous_masque(0644),
                                                true) != thelvane::plateforme::EchecRemplacement::aucun) {
      Trace::ecrire(MODULE_ECRITURE, "ERREUR : probleme lors de l'ouverture du fichier: %s", sauvegarde.c_str());
      ::unlink(temporaire.c_str());
      return sortie(vod::VOD_ERR_ECRITURE);
    }
    sauvegardeFaite = true;
  } else if (::access(courant.c_str(), F_OK) == 0) {
    // A current file that cannot be read is not replaced: its backup could not be made.
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : probleme lors de l'ouverture du fichier: %s", courant.c_str());
    ::unlink(temporaire.c_str());
    return sortie(vod::VOD_ERR_ECRITURE);
  }

  if (renommage(temporaire.c_str(), courant.c_str()) != 0) {
    const int erreur = errno;
    Trace::ecrire(MODULE_ECRITURE, "Renommage du fichier %s en %s", temporaire.c_str(), courant.c_str());
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : probleme lors du renommage: %s", std::strerror(erreur));
    ::unlink(temporaire.c_str());
    // The current file is still the one saved before: the backup goes back to what it held.
    if (sauvegardeFaite) {
      if (ancienneSauvegarde)
        thelvane::plateforme::remplacer_fichier(sauvegarde, *ancienneSauvegarde,
                                                thelvane::plateforme::mode_sous_masque(0644), true);
      else
        ::unlink(sauvegarde.c_str());
    }
    return sortie(vod::VOD_ERR_ECRITURE);
  }
  return sortie(vod::VOD_OK);
}
