/*
 * Loads the reference file into memory and serves its tables and act records from there.
 * chargerReferentiel checks the CRC, the header and both versions, then passes the open stream to
 * chargerTables, which fills tables_ before the modifications are read. The folder it records in
 * repertoire_ is what chargerTable and chargerActe use later to reopen the same file, so it has to
 * run first. Each stage returns a status and the next one runs only on VOD_OK. Acts are read one
 * by one on demand and stay attached to their index row.
 */
#include "referentiel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "codage_vod.h"
#include "lecteur.h"
#include "lignes_acces.h"
#include "modification_donnees.h"
#include "niveau_acte.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

namespace {

// Closes the stream on any early exit. The normal path of chargerReferentiel takes the pointer
// back with release() so that it can see the result of fclose.
struct FermerFichier {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

// Versions compared as unsigned bytes, the first differing byte deciding.
int comparerVersions(const std::string& a, const char* b) {
  // At most four bytes count, and a shorter `a` is treated as padded with spaces. "0304" against
  // "0310" is decided at the third byte, '0' < '1', and gives -1.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    // Both bytes are NUL at this point, so stopping here keeps the loop from reading past the end
    // of `b`.
    if (y == '\0') break;
  }
  return 0;
}

}  // namespace

Referentiel::Referentiel() {
  entete_.version.assign(4, ' ');
  entete_.versionBaseCCAM.assign(5, ' ');
  entete_.versionMinimale.assign(4, ' ');
  entete_.variante.assign(10, ' ');
  Trace::debutFin(MODULE_CHARGEMENT, "Referentiel::Referentiel : construction du referentiel");
}

Referentiel::~Referentiel() {
  Trace::debutFin(MODULE_CHARGEMENT, "~Referentiel::Referentiel : Destruction du referentiel");
}

// A null directory counts as an empty one, while `nom` must not be null. "/data" and "/data/" both
// give "/data/table_v2.vod". The result is true in every case, which is why the callers here do
// not test it.
bool Referentiel::nomCompletFichier(const char* repertoire, const char* nom, std::string& resultat) {
  resultat = repertoire != nullptr ? repertoire : "";
  if (!resultat.empty() && resultat.back() != '/') resultat += '/';
  resultat += nom;
  return true;
}

bool Referentiel::calculerCRC16(std::FILE* fichier, uint16_t& crc) { return vod::calculerCRC16(fichier, crc); }

// Meant for one successful load per object: tables_ is not emptied at the start, so loading the
// same file again stops in chargerTables with VOD_ERR_LECTURE on the first table whose place is
// taken. The folders are stored before the file is opened and stay set even if the load fails.
uint16_t Referentiel::chargerReferentiel(const char* repertoire, const char* repertoireModification,
                                         const char* versionLogicielle, const char* versionMinimale) {
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::chargerReferentiel : chargement du referentiel");
  auto sortie = [](uint16_t statut) {
    Trace::fin(MODULE_CHARGEMENT, "Code retour de Referentiel::chargerReferentiel : 0x%04X", statut);
    return statut;
  };
  repertoire_ = repertoire != nullptr ? repertoire : "";
  repertoireModification_ = repertoireModification != nullptr ? repertoireModification : "";
  std::string chemin;
  nomCompletFichier(repertoire_->c_str(), NOM_FICHIER_REF, chemin);
  std::unique_ptr<std::FILE, FermerFichier> fichier(std::fopen(chemin.c_str(), "rb"));
  if (!fichier) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Probleme d'ouverture du fichier %s, %s", chemin.c_str(),
                  std::strerror(errno));
    return sortie(vod::VOD_ERR_OUVERTURE_REFERENTIEL);
  }
  uint16_t statut = vod::VOD_OK;
  {
    Lecteur lecteur(entete_, fichier.get());
    // The CRC first: nothing of a damaged file is believed, its header included.
    std::optional<uint16_t> stocke;
    uint16_t calcule = 0;
    statut = lecteur.lireCRC(stocke);
    if (statut == vod::VOD_OK && !calculerCRC16(fichier.get(), calcule)) statut = vod::VOD_ERR_LECTURE;
    // An absent stored CRC is refused in the same way as a different one. A CRC that could not be
    // computed has already become VOD_ERR_LECTURE and does not reach this test.
    if (statut == vod::VOD_OK && (!stocke || *stocke != calcule)) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : CRC du fichier %s different du CRC calcule", chemin.c_str());
      statut = vod::VOD_ERR_CRC_REFERENTIEL;
    }
    if (statut == vod::VOD_OK) statut = lecteur.lireEnteteRef();
    if (statut == vod::VOD_OK) {
      // The check goes both ways: the file must not be older than the software accepts, nor the
      // software older than the file requires. Equal versions pass. With a file minimum of "0304",
      // software "0303" is refused with VOD_ERR_VERSION.
      if (comparerVersions(entete_.version, versionMinimale) < 0) {
        Trace::ecrire(MODULE_CHARGEMENT,
                      "ERREUR: Version du referentiel differente de la version attendue par la partie logicielle");
        statut = vod::VOD_ERR_VERSION;
      } else if (comparerVersions(entete_.versionMinimale, versionLogicielle) > 0) {
        Trace::ecrire(MODULE_CHARGEMENT,
                      "ERREUR: Version logicielle diff\xE9" "rente de la version minimale attendue par le progiciel");
        statut = vod::VOD_ERR_VERSION;
      }
    }
  }
  if (statut == vod::VOD_OK) statut = chargerTables(fichier.get());
  if (statut == vod::VOD_OK) statut = chargerModifications();
  if (statut == vod::VOD_OK) {
    // Nothing else runs yet: the recorded modifications are applied without a lock.
    ModificationDonnees modification(this);
    // These calls come after chargerModifications because they look at the tables it fills. At
    // present each one only traces the row count of its table (38, 40, 41, 39, then 43) and
    // returns VOD_OK, so the tables stay as they were read.
    statut = modification.appliquerModificationsReglesAssociationsNP();
    if (statut == vod::VOD_OK) statut = modification.appliquerModificationsModificateurs();
    if (statut == vod::VOD_OK) statut = modification.appliquerModificationsReductionNC();
    if (statut == vod::VOD_OK) statut = modification.appliquerModificationsSeuils();
    if (statut == vod::VOD_OK) statut = modification.appliquerModificationsNouveauCodeRegroupement();
  }
  // release() gives up ownership before the close, otherwise the deleter would close the stream a
  // second time. A failed close replaces whatever status the load had reached.
  if (std::fclose(fichier.release()) != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Probleme lors de la fermeture du fichier, %s", std::strerror(errno));
    statut = vod::VOD_ERR_OUVERTURE_REFERENTIEL;
  }
  return sortie(statut);
}

uint16_t Referentiel::chargerTables(std::FILE* fichier) {
  Lecteur lecteur(entete_, fichier);
  unsigned short stockees = 0;
  int dernier = -1;  // no table read yet
  // Table 0, the act index, is the normal end of the walk, since the act records follow it. The
  // count is the second bound: the loop also stops once 58 tables are stored, even if the index
  // has not appeared.
  while (dernier != 0 && stockees < TABLES_REFERENCE) {
    char identifiant[4];
    uint32_t lignes = 0;
    long debut = 0;
    // Reaching the end of the file also lands here, so a file that stops before its index table is
    // a read error.
    if (lecteur.lireEnteteTable(identifiant, lignes, debut) != vod::VOD_OK) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme lors de la lecture de l'entete de la table");
      return vod::VOD_ERR_LECTURE;
    }
    // The rows may take no more than is left of the file. The data size serves only to skip a
    // table: a table read now reads its rows whatever it says.
    const uint64_t disponibles = lecteur.octetsRestants();
    auto table = std::make_unique<Table>(identifiant, lignes, debut, Table::MODE_REFERENCE, disponibles);
    dernier = table->numero();
    switch (table->etatTable()) {
      case Table::NON_ACCEPTEE:
        Trace::ecrire(MODULE_CHARGEMENT, "WARNING : Identifiant de la table inconnu : table ignoree");
        table.reset();
        // `continue` goes back to the while loop, not the switch. An unknown table is skipped by
        // its declared data size and does not count towards the 58.
        if (lecteur.tableSuivante() != vod::VOD_OK) return vod::VOD_ERR_LECTURE;
        continue;
      case Table::CREATION_IMPOSSIBLE:
        Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme lors de la creation de la table");
        return vod::VOD_ERR_CREATION_LIGNE;
      default:
        break;
    }
    // A second table with the same number is refused rather than allowed to replace the first.
    if (tables_[table->numero()]) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Table deja chargee");
      return vod::VOD_ERR_LECTURE;
    }
    // A deferred table is stored and counted without its rows: chargerTable needs to find the
    // object in its place to fill it later.
    if (table->etatTable() == Table::DIFFEREE) {
      Trace::ecrire(MODULE_CHARGEMENT, "Chargement de la table %s diff\xE9r\xE9", identifiant);
      if (lecteur.tableSuivante() != vod::VOD_OK) return vod::VOD_ERR_LECTURE;
    } else {
      const uint16_t statut = table->lireTable(&lecteur);
      if (statut != vod::VOD_OK) return statut;
    }
    // numero() is evaluated before the assignment empties `table`, since std::move by itself moves
    // nothing. A table whose rows failed to load never gets this far.
    tables_[table->numero()] = std::move(table);
    ++stockees;
    ++nombreTables_;
  }
  // Reached with a non-zero number only when 58 tables were stored and the last was not the index.
  // The opposite case, an index arriving after 57 stored tables in all, falls to the count check
  // below.
  if (dernier != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : la table d'index n'a pas ete trouvee");
    return vod::VOD_ERR_LECTURE;
  }
  if (stockees < TABLES_REFERENCE) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Nombre de tables inferieur au nombre attendu");
    return vod::VOD_ERR_NOMBRE_TABLES;
  }
  return controlerTables();
}

// Works only on a table that already has its place; a number out of range or never stored gives
// VOD_ERR_TABLE. The controls then run over the whole set again, not just over the table that was
// loaded.
uint16_t Referentiel::chargerTable(unsigned short identifiant) {
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::chargerTable : identifiant = %03u", identifiant);
  auto sortie = [](uint16_t statut) {
    Trace::fin(MODULE_CHARGEMENT, "Referentiel::chargerTable : retour = 0x%04X", statut);
    return statut;
  };
  Table* t = table(identifiant);
  if (t == nullptr) return sortie(vod::VOD_ERR_TABLE);
  std::string chemin;
  // Without a recorded folder the bare file name is used, so the file is looked for in the current
  // directory.
  nomCompletFichier(repertoire_ ? repertoire_->c_str() : "", NOM_FICHIER_REF, chemin);
  std::FILE* fichier = std::fopen(chemin.c_str(), "rb");
  if (fichier == nullptr) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Probleme d'ouverture du fichier %s: %s", chemin.c_str(),
                  std::strerror(errno));
    return sortie(vod::VOD_ERR_OUVERTURE_REFERENTIEL);
  }
  uint16_t statut = t->chargerTable(identifiant, entete_, fichier);
  if (statut == vod::VOD_OK) statut = controlerTables();
  if (std::fclose(fichier) != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme lors de la fermeture du fichier: %s", std::strerror(errno));
    statut = vod::VOD_ERR_OUVERTURE_REFERENTIEL;
  }
  return sortie(statut);
}

uint16_t Referentiel::chargerActe(uint32_t positionActe, NiveauActe& acte, const char codeActe[13]) {
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::chargerActe : chargement d'un acte du referentiel");
  Trace::ecrire(MODULE_CHARGEMENT, "Parametres positionActe = 0x%08lX", static_cast<unsigned long>(positionActe));
  auto sortie = [](uint16_t statut) {
    Trace::fin(MODULE_CHARGEMENT, "Code retour de Referentiel::chargerActe : 0x%04X", statut);
    return statut;
  };
  std::string chemin;
  nomCompletFichier(repertoire_ ? repertoire_->c_str() : "", NOM_FICHIER_REF, chemin);
  ++lecturesActes;
  std::FILE* fichier = std::fopen(chemin.c_str(), "rb");
  if (fichier == nullptr) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : Probleme d'ouverture du fichier %s: %s", chemin.c_str(),
                  std::strerror(errno));
    return sortie(vod::VOD_ERR_OUVERTURE_REFERENTIEL);
  }
  uint16_t statut = vod::VOD_OK;
  {
    // The inner block ends the reader's life before the stream it works on is closed.
    Lecteur lecteur(entete_, fichier);
    // The record must begin inside the file (the position comes from the file itself).
    if (positionActe >= lecteur.tailleFichier() || std::fseek(fichier, static_cast<long>(positionActe), SEEK_SET) != 0) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme lors du positionnement dans le fichier: %s",
                    "position hors du fichier");
      statut = vod::VOD_ERR_LECTURE;
    } else {
      statut = acte.lireNiveauActe(&lecteur);
    }
  }
  if (statut == vod::VOD_OK) {
    ModificationDonnees modification(this);
    statut = modification.appliquerModificationsCodesRegroupement(codeActe, acte);
    if (statut == vod::VOD_OK) statut = modification.appliquerModificationsHistoriquePhase(codeActe, acte);
  }
  if (std::fclose(fichier) != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme lors de la fermeture du fichier: %s", std::strerror(errno));
    statut = vod::VOD_ERR_OUVERTURE_REFERENTIEL;
  }
  return sortie(statut);
}

// The record is attached only after a complete read. On failure the row stays empty and `*acte` is
// left untouched, so a later call tries the file again. The row keeps ownership: the caller must
// not delete the pointer.
uint16_t Referentiel::acteDeLIndex(Index& ligne, NiveauActe** acte) {
  if (!ligne.donneesActe) {
    auto lu = std::make_unique<NiveauActe>();
    const uint16_t statut = chargerActe(ligne.positionDonnees, *lu, ligne.codeActe.c.data());
    if (statut != vod::VOD_OK) return statut;
    ligne.donneesActe = std::move(lu);
  }
  *acte = ligne.donneesActe.get();
  return vod::VOD_OK;
}

void Referentiel::dump(unsigned short m) {
  Trace::debut(m, "-------------------------------");
  Trace::ecrire(m, "DUMP DES DONNEES DU REFERENTIEL");
  Trace::ecrire(m, "-------------------------------");
  Trace::ecrire(m, "%s", "");
  unsigned short a;
  unsigned char mo, j;
  entete_.dateDerniereModification.lireValeur(a, mo, j);
  Trace::ecrire(m, "Version du Referentiel  : \"%s\"", entete_.version.c_str());
  Trace::ecrire(m, "Version de la Base CCAM : \"%s\"", entete_.versionBaseCCAM.c_str());
  Trace::ecrire(m, "Date de derniere modification : %02u/%02u/%04u", j, mo, a);
  Trace::ecrire(m, "Version minimum de la partie logicielle : \"%s\"", entete_.versionMinimale.c_str());
  Trace::ecrire(m, "Numero de revision : %u", static_cast<unsigned>(entete_.revision));
  // The literal is cut after \xE9 because a hexadecimal escape takes in every hex digit that
  // follows, and the 'f' would otherwise become part of it.
  Trace::ecrire(m, "Variante du r\xE9" "f\xE9" "rentiel : \"%s\"", entete_.variante.c_str());
  Trace::ecrire(m, "Commentaire : %s", entete_.commentaire ? entete_.commentaire->c_str() : "");
  Trace::ecrire(m, "Compteur lecture  : %u", compteurLecture);
  Trace::ecrire(m, "Compteur ecriture : %u", compteurEcriture);
  Trace::ecrire(m, "Repertoire : %s", repertoire_ ? repertoire_->c_str() : "");
  Trace::ecrire(m, "%s", "");
  Trace::ecrire(m, "Nombre de tables en memoire : %u", nombreTables_);
  Trace::ecrire(m, "%s", "");
  // Places without a table are passed over, so the indices shown may have gaps.
  for (unsigned short id = 0; id < NOMBRE_TABLES; ++id) {
    if (!tables_[id]) continue;
    Trace::ecrire(m, "TABLE D'INDICE %u :", id);
    tables_[id]->dump(m);
  }
  Trace::ecrire(m, "*********************");
  Trace::ecrire(m, "DONNEES DE TYPE ACTE:");
  Trace::ecrire(m, "*********************");
  bool aucun = true;
  if (const Table* index = table(0)) {
    for (uint64_t i = 0; i < index->nombreLignes(); ++i) {
      const auto* ligne = dynamic_cast<const Index*>(index->ligne(i));
      // Only acts already attached to their row are shown; the dump does not load any from the
      // file.
      if (ligne == nullptr || !ligne->donneesActe) continue;
      aucun = false;
      Trace::ecrire(m, "%s", "");
      Trace::ecrire(m, "-----------------");
      Trace::ecrire(m, "ACTE D'INDICE %lu:", static_cast<unsigned long>(i));
      Trace::ecrire(m, "-----------------");
      ligne->donneesActe->dump(m);
    }
  }
  if (aucun) Trace::ecrire(m, "Aucune donnee de type acte en memoire");
  Trace::ecrire(m, "%s", "");
  Trace::ecrire(m, "FIN DUMP");
  Trace::fin(m, "-------------------------------");
}
