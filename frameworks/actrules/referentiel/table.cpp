#include "table.h"

#include <algorithm>
#include <new>

#include "ecrivain.h"
#include "lecteur.h"
#include "lignes_acces.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_ECRITURE;

namespace {

// The reference file holds every table but 15, 28 and the modification tables 35 to 43; the
// modifications file holds those nine only.
bool dansReference(unsigned short id) {
  return id <= Table::IDENTIFIANT_MAX && id != 15 && id != 28 && (id < 35 || id > 43);
}
bool differeeReference(unsigned short id) { return id == 30 || id == 31 || id == 58; }
bool dansModifications(unsigned short id) { return id >= 35 && id <= 43; }

template <class T>
std::unique_ptr<LigneTable> nouvelle() {
  return std::make_unique<T>();
}

}  // namespace

Table::Table(const char* identifiant, uint64_t nombreLignes, int64_t positionDonnees,
             unsigned char mode, uint64_t octetsDisponibles) {
  for (int i = 0; i < 3; ++i) identifiant_[i] = identifiant[i];
  identifiant_[3] = '\0';
  numero_ = static_cast<unsigned short>((identifiant_[0] - '0') * 100 + (identifiant_[1] - '0') * 10 +
                                        (identifiant_[2] - '0'));
  Trace::debut(MODULE_CHARGEMENT, "Table::Table : Construction de la table %s", identifiant_);
  if (mode == MODE_REFERENCE) testerIdentifiantTableRef(numero_);
  else testerIdentifiantTableModif(numero_);
  nombreLignes_ = nombreLignes;
  if (etat_ == DIFFEREE) {
    positionDonnees_ = positionDonnees;
  } else if (etat_ == CHARGEE && nombreLignes_ > 0) {
    // Every row takes at least its smallest size: a count that cannot fit is refused before
    // anything is allocated.
    const std::size_t minimum = tailleMinimaleLigne(numero_);
    if (nombreLignes_ > octetsDisponibles / minimum) {
      Trace::ecrire(MODULE_CHARGEMENT,
                    "ERREUR : le nombre de lignes (%llu) depasse la taille des donnees de la table",
                    static_cast<unsigned long long>(nombreLignes_));
      tropDeLignes_ = true;
      nombreLignes_ = 0;
    } else if (!creerLignes()) {
      nombreLignes_ = lignes_.size();
    }
  } else {
    nombreLignes_ = 0;
  }
  Trace::fin(MODULE_CHARGEMENT, "Etat de l'objet Table : 0x%04X", static_cast<unsigned>(etat_));
}

Table::Table(unsigned short identifiant) : numero_(identifiant) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "%03u", static_cast<unsigned>(identifiant % 1000));
  std::copy(texte, texte + 3, identifiant_);
}

Table::~Table() {
  Trace::debutFin(MODULE_CHARGEMENT, "Table::Table : Destruction de la table %s", identifiant_);
}

void Table::testerIdentifiantTableRef(unsigned short id) {
  etat_ = !dansReference(id) ? NON_ACCEPTEE : differeeReference(id) ? DIFFEREE : CHARGEE;
}

void Table::testerIdentifiantTableModif(unsigned short id) {
  etat_ = dansModifications(id) ? CHARGEE : NON_ACCEPTEE;
}

std::size_t Table::tailleMinimaleLigne(unsigned short id) {
  switch (id) {
    case 0: return Index::TAILLE_MINIMALE;
    case 1: return AssociationNonPrevue::TAILLE_MINIMALE;
    case 2: return HistoriqueAssociationNonPrevue::TAILLE_MINIMALE;
    case 4: return HistoriqueRegleTarifaire::TAILLE_MINIMALE;
    case 14: return CodeRegroupement::TAILLE_MINIMALE;
    case 23: return HistoriqueAgeModificateur::TAILLE_MINIMALE;
    case 25: return HistoriqueCoherenceModificateur::TAILLE_MINIMALE;
    case 26: return HistoriqueValeurModificateur::TAILLE_MINIMALE;
    case 27: return HistoriqueModificateurOC::TAILLE_MINIMALE;
    case 30: return ActeIndexe::TAILLE_MINIMALE;
    case 31: return Arborescence::TAILLE_MINIMALE;
    case 32: return Codes::TAILLE_MINIMALE;
    case 33: return LibelleCode::TAILLE_MINIMALE;
    case 60: return AssoGrille::TAILLE_MINIMALE;
    case 63:
    case 64: return ContexteTarifaire::TAILLE_MINIMALE;
    case 65: return ConTarifaire::TAILLE_MINIMALE;
    case 66: return HistoGrilleTar::TAILLE_MINIMALE;
    case 67: return InfosGril::TAILLE_MINIMALE;
    case 68: return CMUforfait::TAILLE_MINIMALE;
    default: return 1;  // every row takes a byte at least
  }
}

void Table::creerLigneTable(unsigned short id, std::unique_ptr<LigneTable>& ligne) {
  ligne.reset();
  try {
    switch (id) {
      case 0: ligne = nouvelle<Index>(); break;
      case 1: ligne = nouvelle<AssociationNonPrevue>(); break;
      case 2: ligne = nouvelle<HistoriqueAssociationNonPrevue>(); break;
      case 4: ligne = nouvelle<HistoriqueRegleTarifaire>(); break;
      case 14: ligne = nouvelle<CodeRegroupement>(); break;
      case 23: ligne = nouvelle<HistoriqueAgeModificateur>(); break;
      case 25: ligne = nouvelle<HistoriqueCoherenceModificateur>(); break;
      case 26: ligne = nouvelle<HistoriqueValeurModificateur>(); break;
      case 27: ligne = nouvelle<HistoriqueModificateurOC>(); break;
      case 30: ligne = nouvelle<ActeIndexe>(); break;
      case 31: ligne = nouvelle<Arborescence>(); break;
      case 32: ligne = nouvelle<Codes>(); break;
      case 33: ligne = nouvelle<LibelleCode>(); break;
      case 60: ligne = nouvelle<AssoGrille>(); break;
      case 63: ligne = nouvelle<ContextPS>(); break;
      case 64: ligne = nouvelle<ContextBN>(); break;
      case 65: ligne = nouvelle<ConTarifaire>(); break;
      case 66: ligne = nouvelle<HistoGrilleTar>(); break;
      case 67: ligne = nouvelle<InfosGril>(); break;
      case 68: ligne = nouvelle<CMUforfait>(); break;
      case 15:
      case 28:
        break;
      default:
        if (id <= IDENTIFIANT_MAX) ligne = creerLigneNonDisponible(id);
        break;
    }
  } catch (const std::bad_alloc&) {
    etat_ = CREATION_IMPOSSIBLE;
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR dans Table::creerLigneTable: probleme d'allocation memoire");
    return;
  }
  if (!ligne) {
    etat_ = NON_ACCEPTEE;
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR dans Table::creerLigneTable: identifiant inconnu");
  }
}

bool Table::creerLignes() {
  lignes_.clear();
  try {
    lignes_.reserve(nombreLignes_);
  } catch (const std::bad_alloc&) {
    etat_ = CREATION_IMPOSSIBLE;
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR dans Table::creerLigneTable: probleme d'allocation memoire");
    return false;
  }
  for (uint64_t i = 0; i < nombreLignes_; ++i) {
    std::unique_ptr<LigneTable> ligne;
    creerLigneTable(numero_, ligne);
    if (!ligne) return false;
    lignes_.push_back(std::move(ligne));
  }
  return true;
}

uint16_t Table::lireTable(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT, "Table::lireTable");
  uint16_t statut = vod::VOD_OK;
  if (tropDeLignes_) statut = vod::VOD_ERR_LECTURE;
  for (uint64_t i = 0; statut == vod::VOD_OK && i < lignes_.size(); ++i) {
    statut = lignes_[i]->lireLigne(lecteur);
    if (statut != vod::VOD_OK) {
      Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : probleme de lecture de la ligne d'indice %lu",
                    static_cast<unsigned long>(i));
      Trace::ecrire(MODULE_CHARGEMENT, "POSITION de l'erreur dans le fichier : 0x%08lX",
                    static_cast<unsigned long>(lecteur->positionChamp()));
    }
  }
  Trace::fin(MODULE_CHARGEMENT, "Code retour Table::lireTable : 0x%04X", statut);
  return statut;
}

uint16_t Table::chargerTable(unsigned short identifiant, EnteteReferentiel& referentiel,
                             std::FILE* fichier) {
  Trace::debut(MODULE_CHARGEMENT, "Table::chargerTable: identifiant = %hu", identifiant);
  auto sortie = [&](uint16_t statut) {
    if (statut != vod::VOD_OK) {
      // Back to deferred: a later call can try again.
      lignes_.clear();
      lignes_.shrink_to_fit();
      etat_ = DIFFEREE;
    }
    Trace::fin(MODULE_CHARGEMENT, "Table::chargerTable: cr = 0x%04X, etat = %d", statut, etat_);
    return statut;
  };
  if (etat_ != DIFFEREE) return sortie(etat_ == CHARGEE ? vod::VOD_OK : vod::VOD_ERR_TABLE);
  Lecteur lecteur(referentiel, fichier);
  // The data must lie in the file and hold the rows it claims, before anything is allocated.
  const uint64_t taille = lecteur.tailleFichier();
  if (positionDonnees_ < 0 || std::fseek(fichier, static_cast<long>(positionDonnees_), SEEK_SET) != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "La position des donn\xE9" "es (%ld) n'est pas valide",
                  static_cast<long>(positionDonnees_));
    return sortie(vod::VOD_ERR_TABLE);
  }
  const uint64_t disponibles =
      static_cast<uint64_t>(positionDonnees_) < taille ? taille - static_cast<uint64_t>(positionDonnees_) : 0;
  if (nombreLignes_ > disponibles / tailleMinimaleLigne(identifiant)) {
    Trace::ecrire(MODULE_CHARGEMENT,
                  "ERREUR : le nombre de lignes (%llu) depasse les donnees restant dans le fichier",
                  static_cast<unsigned long long>(nombreLignes_));
    return sortie(vod::VOD_ERR_LECTURE);
  }
  etat_ = CHARGEE;
  numero_ = identifiant;
  if (!creerLignes()) return sortie(etat_ == CREATION_IMPOSSIBLE ? vod::VOD_ERR_CREATION_LIGNE : vod::VOD_ERR_TABLE);
  const uint16_t statut = lireTable(&lecteur);
  if (statut == vod::VOD_OK) positionDonnees_ = 0;
  return sortie(statut);
}

uint16_t Table::ecrireTable(Ecrivain* ecrivain) {
  Trace::debut(MODULE_ECRITURE, "Table::ecrireTable : Ecriture de la table %s", identifiant_);
  uint16_t statut = ecrivain->ecrireEnteteTable(identifiant_, static_cast<uint32_t>(lignes_.size()));
  for (uint64_t i = 0; statut == vod::VOD_OK && i < lignes_.size(); ++i)
    statut = lignes_[i]->ecrireLigne(ecrivain);
  if (statut == vod::VOD_OK) statut = ecrivain->ecrireTailleDonnees();
  if (statut != vod::VOD_OK) statut = vod::VOD_ERR_ECRITURE;
  Trace::fin(MODULE_ECRITURE, "Code retour Table::ecrireTable : 0x%04X", statut);
  return statut;
}

void Table::dump(unsigned short module) {
  Trace::debut(module, "Identifiant : \"%s\"", identifiant_);
  Trace::ecrire(module, "Nombre de lignes  : %lu", static_cast<unsigned long>(nombreLignes_));
  Trace::ecrire(module, "%s", "");
  for (uint64_t i = 0; i < lignes_.size(); ++i) {
    Trace::ecrire(module, "LIGNE D'INDICE %lu", static_cast<unsigned long>(i));
    lignes_[i]->dump(module);
  }
  Trace::fin(module, "%s", "");
}
