/*
 * Builds, loads, writes and traces the rows of one table of the referential, whose number alone
 * picks the row class. The header constructor decides from the file kind and the number whether
 * the table is refused, deferred or loaded now; in the last case it creates empty rows that
 * lireTable then fills from the file in order. A deferred table keeps its row count and file
 * position until chargerTable checks them again, creates the rows and reads them. The state field
 * is the shared channel for failures: row creation reports through it, and callers read it to
 * choose a status code. Row counts are compared with the bytes at hand before rows are created.
 */
#include "table.h"

#include <algorithm>
#include <new>

#include "ecrivain.h"
#include "lecteur.h"
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_descriptifs.h"
#include "lignes_grilles.h"
#include "lignes_historiques.h"
#include "lignes_modifications.h"
#include "lignes_modificateurs.h"
#include "lignes_regles.h"
#include "lignes_specialites.h"
#include "lignes_tarifs.h"
#include "lignes_textes.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_ECRITURE;

namespace {

// The reference file holds every table but 15, 28 and the modification tables 35 to 43; the
// modifications file holds those nine only.
bool dansReference(unsigned short id) {
  // The upper bound matters as much as the exclusions: 44 and 68 pass, while 40 and 69 are
  // refused.
  return id <= Table::IDENTIFIANT_MAX && id != 15 && id != 28 && (id < 35 || id > 43);
}
// These tables stay in the file when the header is read; chargerTable brings in their rows later.
bool differeeReference(unsigned short id) { return id == 30 || id == 31 || id == 58; }
bool dansModifications(unsigned short id) { return id >= 35 && id <= 43; }

// Gives creerLigneTable one factory per row class, returned as a pointer to the common base. A
// failed allocation is not handled here: the exception goes up to creerLigneTable, which turns it
// into a state.
template <class T>
std::unique_ptr<LigneTable> nouvelle() {
  return std::make_unique<T>();
}

}  // namespace

// The identifier must hold three digits: "012" gives 0 * 100 + 1 * 10 + 2 = 12. A constructor
// returns no status, so the outcome is read from etatTable(), and for a count too large from the
// status of lireTable.
Table::Table(const char* identifiant, uint64_t nombreLignes, int64_t positionDonnees,
             unsigned char mode, uint64_t octetsDisponibles) {
  // Three characters are read, so the argument needs no terminator; the fourth byte is set here
  // because the traces print the identifier as a string.
  for (int i = 0; i < 3; ++i) identifiant_[i] = identifiant[i];
  identifiant_[3] = '\0';
  numero_ = static_cast<unsigned short>((identifiant_[0] - '0') * 100 + (identifiant_[1] - '0') * 10 +
                                        (identifiant_[2] - '0'));
  Trace::debut(MODULE_CHARGEMENT, "Table::Table : Construction de la table %s", identifiant_);
  // This sets the state that the branches below test, so it must come before them.
  if (mode == MODE_REFERENCE) testerIdentifiantTableRef(numero_);
  else testerIdentifiantTableModif(numero_);
  // Stored before the branches because creerLignes takes its number of rows from this field.
  nombreLignes_ = nombreLignes;
  // The announced count is kept though no row is held yet, so nombreLignes() can be above zero
  // while ligne(0) is null. chargerTable needs both the count and the position.
  if (etat_ == DIFFEREE) {
    positionDonnees_ = positionDonnees;
  } else if (etat_ == CHARGEE && nombreLignes_ > 0) {
    // Every row takes at least its smallest size: a count that cannot fit is refused before
    // anything is allocated.
    const std::size_t minimum = tailleMinimaleLigne(numero_);
    // Dividing the bytes avoids multiplying the count, which could overflow. With 100 bytes and a
    // minimum of 8, the quotient is 12: 12 rows are accepted and 13 refused.
    if (nombreLignes_ > octetsDisponibles / minimum) {
      Trace::ecrire(MODULE_CHARGEMENT,
                    "ERREUR : le nombre de lignes (%llu) depasse la taille des donnees de la table",
                    static_cast<unsigned long long>(nombreLignes_));
      // The state stays CHARGEE here, so this flag is what makes lireTable fail with
      // VOD_ERR_LECTURE instead of reporting success on an empty table.
      tropDeLignes_ = true;
      nombreLignes_ = 0;
    } else if (!creerLignes()) {
      // Rows created before the failure are kept, and the count is brought back to them so that it
      // matches what ligne() can return. creerLignes has already changed the state.
      nombreLignes_ = lignes_.size();
    }
  } else {
    // Reached by a refused table, whatever count its header gave, and by an accepted one with no
    // rows.
    nombreLignes_ = 0;
  }
  Trace::fin(MODULE_CHARGEMENT, "Etat de l'objet Table : 0x%04X", static_cast<unsigned>(etat_));
}

// The state keeps its default, CHARGEE, and the number is not checked against the lists of either
// file.
Table::Table(unsigned short identifiant) : numero_(identifiant) {
  char texte[8];
  // The modulo keeps the text at three digits, and 35 becomes "035". Only the text is reduced: the
  // number field keeps the full value.
  std::snprintf(texte, sizeof texte, "%03u", static_cast<unsigned>(identifiant % 1000));
  std::copy(texte, texte + 3, identifiant_);
}

Table::~Table() {
  Trace::debutFin(MODULE_CHARGEMENT, "Table::Table : Destruction de la table %s", identifiant_);
}

// Acceptance is tested before deferral: 40 gives NON_ACCEPTEE, 30 gives DIFFEREE and 12 gives
// CHARGEE.
void Table::testerIdentifiantTableRef(unsigned short id) {
  etat_ = !dansReference(id) ? NON_ACCEPTEE : differeeReference(id) ? DIFFEREE : CHARGEE;
}

// No table of the modifications file is deferred, so its rows are created as soon as the header is
// known.
void Table::testerIdentifiantTableModif(unsigned short id) {
  etat_ = dansModifications(id) ? CHARGEE : NON_ACCEPTEE;
}

// The result is used as a divisor, so it must not be zero, and it must be a true lower bound: a
// value too high would refuse valid tables. A row class added to creerLigneTable needs its case
// here too, or the check falls back to one byte per row.
std::size_t Table::tailleMinimaleLigne(unsigned short id) {
  switch (id) {
    case 0: return Index::TAILLE_MINIMALE;
    case 1: return AssociationNonPrevue::TAILLE_MINIMALE;
    case 2: return HistoriqueAssociationNonPrevue::TAILLE_MINIMALE;
    case 3: return RegleTarifaire::TAILLE_MINIMALE;
    case 4: return HistoriqueRegleTarifaire::TAILLE_MINIMALE;
    case 5: return Specialite::TAILLE_MINIMALE;
    case 6: return HistoriqueSpecialite::TAILLE_MINIMALE;
    case 7: return ClasseSpecialite::TAILLE_MINIMALE;
    case 8: return HistoriqueClasseSpecialite::TAILLE_MINIMALE;
    case 9: return SpecialiteDansClasse::TAILLE_MINIMALE;
    case 10: return Seuil::TAILLE_MINIMALE;
    case 11: return JourFerieCaisse::TAILLE_MINIMALE;
    case 12: return JourFerieListe::TAILLE_MINIMALE;
    case 13: return ReductionNonConventionne::TAILLE_MINIMALE;
    case 14: return CodeRegroupement::TAILLE_MINIMALE;
    case 16: return ObligationCodage::TAILLE_MINIMALE;
    case 17: return DateObligationCodage::TAILLE_MINIMALE;
    case 18: return NombreModificateurTarifant::TAILLE_MINIMALE;
    case 19: return ConceptCCAM::TAILLE_MINIMALE;
    case 20: return HistoriqueConceptCCAM::TAILLE_MINIMALE;
    case 21: return ValeurConceptCCAM::TAILLE_MINIMALE;
    case 22: return Modificateur::TAILLE_MINIMALE;
    case 23: return HistoriqueAgeModificateur::TAILLE_MINIMALE;
    case 24: return ModificateurCompatible::TAILLE_MINIMALE;
    case 25: return HistoriqueCoherenceModificateur::TAILLE_MINIMALE;
    case 26: return HistoriqueValeurModificateur::TAILLE_MINIMALE;
    case 27: return HistoriqueModificateurOC::TAILLE_MINIMALE;
    case 29: return Synonyme::TAILLE_MINIMALE;
    case 30: return ActeIndexe::TAILLE_MINIMALE;
    case 31: return Arborescence::TAILLE_MINIMALE;
    case 32: return Codes::TAILLE_MINIMALE;
    case 33: return LibelleCode::TAILLE_MINIMALE;
    case 34: return InformationRegle::TAILLE_MINIMALE;
    case 35: return ModificationPrixUnitaire::TAILLE_MINIMALE;
    case 36: return ModificationSupplementCharge::TAILLE_MINIMALE;
    case 37: return ModificationMajorationDOM::TAILLE_MINIMALE;
    case 38: return ModificationRegleAssociationNonPrevue::TAILLE_MINIMALE;
    case 39: return ModificationSeuil::TAILLE_MINIMALE;
    case 40: return ModificationModificateur::TAILLE_MINIMALE;
    case 41: return ModificationNonConventionne::TAILLE_MINIMALE;
    case 42: return ModificationCodeRegroupement::TAILLE_MINIMALE;
    case 43: return ModificationNouveauCodeRegroupement::TAILLE_MINIMALE;
    case 44: return NombreModificateurTransmissible::TAILLE_MINIMALE;
    case 45: return ServiceDebrayable::TAILLE_MINIMALE;
    case 46: return ReferenceRegleEntrainantDebrayage::TAILLE_MINIMALE;
    case 47: return ReferenceRegleEnErreur::TAILLE_MINIMALE;
    case 48: return ReferenceRegleNonVerifiable::TAILLE_MINIMALE;
    case 49: return DescriptifSuperGroupe::TAILLE_MINIMALE;
    case 50: return DescriptifGroupe::TAILLE_MINIMALE;
    case 51: return DescriptifChamp::TAILLE_MINIMALE;
    case 52: return ValeurAutorisee::TAILLE_MINIMALE;
    case 53: return FilsSuperGroupe::TAILLE_MINIMALE;
    case 54: return PrioriteIndicateurForcage::TAILLE_MINIMALE;
    case 55: return ReferenceCdC::TAILLE_MINIMALE;
    case 56: return ExceptionPrioriteIndicateur::TAILLE_MINIMALE;
    case 57: return ValeurException::TAILLE_MINIMALE;
    case 58: return MotCle::TAILLE_MINIMALE;
    case 59: return NombreActeAssociation::TAILLE_MINIMALE;
    case 60: return AssoGrille::TAILLE_MINIMALE;
    case 61: return RegleGrille::TAILLE_MINIMALE;
    case 62: return ModificaGrille::TAILLE_MINIMALE;
    // Both tables use the size declared by ContexteTarifaire, although creerLigneTable builds a
    // different class for each.
    case 63:
    case 64: return ContexteTarifaire::TAILLE_MINIMALE;
    case 65: return ConTarifaire::TAILLE_MINIMALE;
    case 66: return HistoGrilleTar::TAILLE_MINIMALE;
    case 67: return InfosGril::TAILLE_MINIMALE;
    case 68: return CMUforfait::TAILLE_MINIMALE;
    // It also keeps the callers' division defined for identifiers without a row class.
    default: return 1;  // every row takes a byte at least
  }
}

// The caller tests the pointer: on failure it is null and the state tells why. On success the
// state is left as it was, so a caller must set it beforehand.
void Table::creerLigneTable(unsigned short id, std::unique_ptr<LigneTable>& ligne) {
  ligne.reset();
  try {
    switch (id) {
      case 0: ligne = nouvelle<Index>(); break;
      case 1: ligne = nouvelle<AssociationNonPrevue>(); break;
      case 2: ligne = nouvelle<HistoriqueAssociationNonPrevue>(); break;
      case 3: ligne = nouvelle<RegleTarifaire>(); break;
      case 4: ligne = nouvelle<HistoriqueRegleTarifaire>(); break;
      case 5: ligne = nouvelle<Specialite>(); break;
      case 6: ligne = nouvelle<HistoriqueSpecialite>(); break;
      case 7: ligne = nouvelle<ClasseSpecialite>(); break;
      case 8: ligne = nouvelle<HistoriqueClasseSpecialite>(); break;
      case 9: ligne = nouvelle<SpecialiteDansClasse>(); break;
      case 10: ligne = nouvelle<Seuil>(); break;
      case 11: ligne = nouvelle<JourFerieCaisse>(); break;
      case 12: ligne = nouvelle<JourFerieListe>(); break;
      case 13: ligne = nouvelle<ReductionNonConventionne>(); break;
      case 14: ligne = nouvelle<CodeRegroupement>(); break;
      case 16: ligne = nouvelle<ObligationCodage>(); break;
      case 17: ligne = nouvelle<DateObligationCodage>(); break;
      case 18: ligne = nouvelle<NombreModificateurTarifant>(); break;
      case 19: ligne = nouvelle<ConceptCCAM>(); break;
      case 20: ligne = nouvelle<HistoriqueConceptCCAM>(); break;
      case 21: ligne = nouvelle<ValeurConceptCCAM>(); break;
      case 22: ligne = nouvelle<Modificateur>(); break;
      case 23: ligne = nouvelle<HistoriqueAgeModificateur>(); break;
      case 24: ligne = nouvelle<ModificateurCompatible>(); break;
      case 25: ligne = nouvelle<HistoriqueCoherenceModificateur>(); break;
      case 26: ligne = nouvelle<HistoriqueValeurModificateur>(); break;
      case 27: ligne = nouvelle<HistoriqueModificateurOC>(); break;
      case 29: ligne = nouvelle<Synonyme>(); break;
      case 30: ligne = nouvelle<ActeIndexe>(); break;
      case 31: ligne = nouvelle<Arborescence>(); break;
      case 32: ligne = nouvelle<Codes>(); break;
      case 33: ligne = nouvelle<LibelleCode>(); break;
      case 34: ligne = nouvelle<InformationRegle>(); break;
      case 35: ligne = nouvelle<ModificationPrixUnitaire>(); break;
      case 36: ligne = nouvelle<ModificationSupplementCharge>(); break;
      case 37: ligne = nouvelle<ModificationMajorationDOM>(); break;
      case 38: ligne = nouvelle<ModificationRegleAssociationNonPrevue>(); break;
      case 39: ligne = nouvelle<ModificationSeuil>(); break;
      case 40: ligne = nouvelle<ModificationModificateur>(); break;
      case 41: ligne = nouvelle<ModificationNonConventionne>(); break;
      case 42: ligne = nouvelle<ModificationCodeRegroupement>(); break;
      case 43: ligne = nouvelle<ModificationNouveauCodeRegroupement>(); break;
      case 44: ligne = nouvelle<NombreModificateurTransmissible>(); break;
      case 45: ligne = nouvelle<ServiceDebrayable>(); break;
      case 46: ligne = nouvelle<ReferenceRegleEntrainantDebrayage>(); break;
      case 47: ligne = nouvelle<ReferenceRegleEnErreur>(); break;
      case 48: ligne = nouvelle<ReferenceRegleNonVerifiable>(); break;
      case 49: ligne = nouvelle<DescriptifSuperGroupe>(); break;
      case 50: ligne = nouvelle<DescriptifGroupe>(); break;
      case 51: ligne = nouvelle<DescriptifChamp>(); break;
      case 52: ligne = nouvelle<ValeurAutorisee>(); break;
      case 53: ligne = nouvelle<FilsSuperGroupe>(); break;
      case 54: ligne = nouvelle<PrioriteIndicateurForcage>(); break;
      case 55: ligne = nouvelle<ReferenceCdC>(); break;
      case 56: ligne = nouvelle<ExceptionPrioriteIndicateur>(); break;
      case 57: ligne = nouvelle<ValeurException>(); break;
      case 58: ligne = nouvelle<MotCle>(); break;
      case 59: ligne = nouvelle<NombreActeAssociation>(); break;
      case 60: ligne = nouvelle<AssoGrille>(); break;
      case 61: ligne = nouvelle<RegleGrille>(); break;
      case 62: ligne = nouvelle<ModificaGrille>(); break;
      case 63: ligne = nouvelle<ContextPS>(); break;
      case 64: ligne = nouvelle<ContextBN>(); break;
      case 65: ligne = nouvelle<ConTarifaire>(); break;
      case 66: ligne = nouvelle<HistoGrilleTar>(); break;
      case 67: ligne = nouvelle<InfosGril>(); break;
      case 68: ligne = nouvelle<CMUforfait>(); break;
      default:  // 15, 28 and beyond 68: no row class
        break;
    }
  } catch (const std::bad_alloc&) {
    etat_ = CREATION_IMPOSSIBLE;
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR dans Table::creerLigneTable: probleme d'allocation memoire");
    return;
  }
  // No exception and still no row means the default case was taken, so the identifier is at fault
  // and not the memory.
  if (!ligne) {
    etat_ = NON_ACCEPTEE;
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR dans Table::creerLigneTable: identifiant inconnu");
  }
}

// Creates nombreLignes_ empty rows of the class numero_ names, replacing those held. Callers must
// have checked the count against the available bytes first. On false, the rows already made remain
// and the state gives the cause.
bool Table::creerLignes() {
  lignes_.clear();
  try {
    // With the whole capacity taken here, the push_back calls below never reallocate, so running
    // out of room for the array can only happen inside this try.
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

// Each row starts where the previous one stopped reading, so the order is that of the file and the
// first error ends the loop: later rows stay empty. The loop covers the rows held, not the
// announced count, so a table still deferred reads nothing and returns VOD_OK.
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

// Rows are checked, created and read in that order, and every return goes through sortie so that
// the state, the rows and the trace agree with the status. The announced count and the position
// survive a failure, which is what lets a new attempt start from the same data.
uint16_t Table::chargerTable(unsigned short identifiant, EnteteReferentiel& referentiel,
                             std::FILE* fichier) {
  Trace::debut(MODULE_CHARGEMENT, "Table::chargerTable: identifiant = %hu", identifiant);
  auto sortie = [&](uint16_t statut) {
    if (statut != vod::VOD_OK) {
      // Back to deferred: a later call can try again.
      lignes_.clear();
      // clear() alone keeps the array's capacity; this asks for that memory back too.
      lignes_.shrink_to_fit();
      etat_ = DIFFEREE;
    }
    Trace::fin(MODULE_CHARGEMENT, "Table::chargerTable: cr = 0x%04X, etat = %d", statut, etat_);
    return statut;
  };
  // A table already loaded answers VOD_OK and keeps its rows, so calling again does not read the
  // file a second time.
  if (etat_ != DIFFEREE) return sortie(etat_ == CHARGEE ? vod::VOD_OK : vod::VOD_ERR_TABLE);
  Lecteur lecteur(referentiel, fichier);
  // The data must lie in the file and hold the rows it claims, before anything is allocated.
  const uint64_t taille = lecteur.tailleFichier();
  // The seek also leaves the file on the first row, where lireTable starts. Anything that moves
  // the stream must stay before it.
  if (positionDonnees_ < 0 || std::fseek(fichier, static_cast<long>(positionDonnees_), SEEK_SET) != 0) {
    Trace::ecrire(MODULE_CHARGEMENT, "La position des donn\xE9" "es (%ld) n'est pas valide",
                  static_cast<long>(positionDonnees_));
    return sortie(vod::VOD_ERR_TABLE);
  }
  // A seek beyond the end can succeed, so the position is compared with the size; without this
  // test the unsigned subtraction would wrap to a huge number. For a file of 1000 bytes, position
  // 900 leaves 100 and position 1200 leaves 0, which refuses any count above zero.
  const uint64_t disponibles =
      static_cast<uint64_t>(positionDonnees_) < taille ? taille - static_cast<uint64_t>(positionDonnees_) : 0;
  if (nombreLignes_ > disponibles / tailleMinimaleLigne(identifiant)) {
    Trace::ecrire(MODULE_CHARGEMENT,
                  "ERREUR : le nombre de lignes (%llu) depasse les donnees restant dans le fichier",
                  static_cast<unsigned long long>(nombreLignes_));
    return sortie(vod::VOD_ERR_LECTURE);
  }
  // Set before the rows are created because creerLigneTable overwrites it on failure, and the next
  // test relies on that to tell lack of memory from an unknown identifier.
  etat_ = CHARGEE;
  // creerLignes chooses the class from this field, so it must match the identifier whose minimum
  // size was just checked.
  numero_ = identifiant;
  if (!creerLignes()) return sortie(etat_ == CREATION_IMPOSSIBLE ? vod::VOD_ERR_CREATION_LIGNE : vod::VOD_ERR_TABLE);
  const uint16_t statut = lireTable(&lecteur);
  // The position is dropped only once the rows are in memory; after a read error it is still
  // needed for another attempt.
  if (statut == vod::VOD_OK) positionDonnees_ = 0;
  return sortie(statut);
}

// The header takes the number of rows held, not nombreLignes_, so it agrees with what follows it.
// A deferred table must therefore be loaded first, or it is written with no rows.
uint16_t Table::ecrireTable(Ecrivain* ecrivain) {
  Trace::debut(MODULE_ECRITURE, "Table::ecrireTable : Ecriture de la table %s", identifiant_);
  uint16_t statut = ecrivain->ecrireEnteteTable(identifiant_, static_cast<uint32_t>(lignes_.size()));
  for (uint64_t i = 0; statut == vod::VOD_OK && i < lignes_.size(); ++i)
    statut = lignes_[i]->ecrireLigne(ecrivain);
  // Comes last because the size of the data is settled only once every row is written; it is
  // skipped after an error.
  if (statut == vod::VOD_OK) statut = ecrivain->ecrireTailleDonnees();
  // Whatever the writer or a row returned, the caller sees this single code.
  if (statut != vod::VOD_OK) statut = vod::VOD_ERR_ECRITURE;
  Trace::fin(MODULE_ECRITURE, "Code retour Table::ecrireTable : 0x%04X", statut);
  return statut;
}

// The count shown is the announced one, so a deferred table shows its number of rows with none
// listed below.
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
