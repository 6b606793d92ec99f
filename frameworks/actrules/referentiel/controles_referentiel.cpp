// The table controls of the referential: run once the reference file's tables are in memory
// and again after each deferred table loads, in a fixed order, stopping at the first failure.
// Some tables must hold rows; the rows that name blocks of another table must stay inside it,
// so that no lookup ever reads past a table.
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_descriptifs.h"
#include "lignes_grilles.h"
#include "lignes_modificateurs.h"
#include "lignes_regles.h"
#include "lignes_specialites.h"
#include "lignes_tarifs.h"
#include "lignes_textes.h"
#include "referentiel.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

namespace {

// Tells a control what a table without rows means: refusee makes it a failure, permise lets it
// pass. controler() counts a null table as having no rows, so an absent table passes under permise
// and fails under refusee exactly as an empty one does.
enum class Vide { refusee, permise };

// One control: the entry and exit lines, the rows required or not, each row checked in order
// by `verifier(row, index)` (none: no row check); the first failure is the result.
template <class T, class Verifier>
uint16_t controler(const char* operation, const char* nom, const Table* table, Vide vide, Verifier verifier,
                   const char* messageVide = "ERREUR : table vide") {
  // The entry line comes before any test and there is no early return, so it is paired with its
  // exit line whether the table is absent, empty, faulty or good.
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::%s, controle de la table %s", operation, nom);
  uint16_t statut = vod::VOD_OK;
  // A null table gives 0 rows here, which also keeps the loop from ever calling through the null
  // pointer.
  const uint64_t lignes = table != nullptr ? table->nombreLignes() : 0;
  if (lignes == 0 && vide == Vide::refusee) {
    Trace::ecrire(MODULE_CHARGEMENT, "%s", messageVide);
    statut = vod::VOD_ERR_LECTURE;
  }
  // The status is part of the loop condition, so no row after a failing one is read and the first
  // error code survives. With five rows and a failure at index 2, rows 0 and 1 pass, row 2 gives
  // the result, and rows 3 and 4 stay unchecked.
  for (uint64_t i = 0; statut == vod::VOD_OK && i < lignes; ++i) {
    // The cast is checked at run time: a null row, or a row whose class is not a T, gives a null
    // pointer and counts as a read error. The test must stay ahead of the row check, which takes
    // the row by reference.
    const T* ligne = dynamic_cast<const T*>(table->ligne(i));
    statut = ligne == nullptr ? vod::VOD_ERR_LECTURE : verifier(*ligne, i);
  }
  Trace::fin(MODULE_CHARGEMENT, "Code retour de Referentiel::%s : 0x%04X", operation, statut);
  return statut;
}

// A control of rows only required.
uint16_t lignesRequises(const char* operation, const char* nom, const Table* table) {
  // The lambda accepts whatever row it gets, yet controler() still walks the table, so a null row
  // is refused just as an empty or null table is.
  return controler<LigneTable>(operation, nom, table, Vide::refusee,
                               [](const LigneTable&, uint64_t) { return vod::VOD_OK; });
}

// A history control: the failing row's index traced.
template <class T>
uint16_t historique(const T& ligne, uint64_t i, const Table* enfants) {
  const uint16_t statut = ligne.controlerLigne(enfants);
  // The row's status goes back unchanged; the extra line is there because the status alone does
  // not tell which row failed. The index counts from zero, so the third row is traced as 2.
  if (statut != vod::VOD_OK)
    Trace::ecrire(MODULE_CHARGEMENT, "Ligne Historique numero %lu", static_cast<unsigned long>(i));
  return statut;
}

}  // namespace

// Returns the status of the first control that fails, or VOD_OK when all pass. The caller gets
// that one code only; the trace tells which control gave it, since each control writes its own
// lines. No result is kept between runs, so the whole list is gone through again at the next call.
uint16_t Referentiel::controlerTables() {
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::controlerTables, controle des tables chargees en memoire");
  using Controle = uint16_t (Referentiel::*)();
  // The order decides which error is reported when several tables are faulty: a bad table 1 hides
  // a bad table 60, whose own control comes much later. Rows are checked against a second table
  // before or after that table's own control, so one pass says nothing about the other table's
  // rows. A new control runs from here only once it is added to this list.
  static constexpr Controle controles[] = {
      &Referentiel::controlerTableArborescence,
      &Referentiel::controlerTableAssociationsNP,
      &Referentiel::controlerTableClassesSpecialites,
      &Referentiel::controlerTableCodes,
      &Referentiel::controlerTableCodesRegroupement,
      &Referentiel::controlerTableConceptsCCAM,
      &Referentiel::controlerTableHistoriquesClasseSpecialite,
      &Referentiel::controlerTableHistoriquesConceptsCCAM,
      &Referentiel::controlerTableIndex,
      &Referentiel::controlerTableInformationsRegles,
      &Referentiel::controlerTableJoursFeriesCaisse,
      &Referentiel::controlerTableModificateurs,
      &Referentiel::controlerTableMotsCles,
      &Referentiel::controlerTableNombreModificateursTarifiants,
      &Referentiel::controlerTableObligationsCodage,
      &Referentiel::controlerTableReductionsNC,
      &Referentiel::controlerTableReglesTarifaires,
      &Referentiel::controlerTableSeuils,
      &Referentiel::controlerTableSpecialites,
      &Referentiel::controlerTableModificateursTransmissibles,
      &Referentiel::controlerTableActeAssociation,
      &Referentiel::controlerTableServicesDebrayables,
      &Referentiel::controlerTableReferencesReglesEntrainantDebrayage,
      &Referentiel::controlerTableReferencesReglesEnErreur,
      &Referentiel::controlerTableReferencesReglesNonVerifiables,
      &Referentiel::controlerTableSuperGroupes,
      &Referentiel::controlerTableGroupes,
      &Referentiel::controlerTableChamps,
      &Referentiel::controlerTableValeursAutorisees,
      &Referentiel::controlerTableFilsSuperGroupes,
      &Referentiel::controlerTablePrioriteIndicateurForcage,
      &Referentiel::controlerTableReferencesCdC,
      &Referentiel::controlerTableExceptions,
      &Referentiel::controlerTableAssoGrille,
      &Referentiel::controlerTableRegleGrille,
      &Referentiel::controlerTableContexteTarifaire,
      &Referentiel::controlerTableModificaGrille,
  };
  uint16_t statut = vod::VOD_OK;
  for (Controle c : controles) {
    // The parentheses around this->*c are required, because a function call binds tighter than
    // ->*.
    statut = (this->*c)();
    if (statut != vod::VOD_OK) break;
  }
  Trace::fin(MODULE_CHARGEMENT, "Code retour de Referentiel::controlerTables : 0x%04X", statut);
  return statut;
}

// Rows are required here only once the table is loaded. A null table, or one in another state than
// CHARGEE, gives VOD_OK with a trace line so that the following controls still run; a loaded table
// with no rows fails.
uint16_t Referentiel::controlerTableArborescence() {
  const Table* t = table(31);
  // The null test has to come first, as the state is read through the pointer.
  if (t == nullptr || t->etatTable() != Table::CHARGEE) {
    // The literal is cut after \xE9 because a hexadecimal escape swallows every hexadecimal digit
    // that follows: in one piece, the final e would become part of the escape.
    Trace::ecrire(MODULE_CHARGEMENT,
                  "Referentiel::controlerTableArborescence non fait car table Arborescence non charg\xE9" "e");
    return vod::VOD_OK;
  }
  return lignesRequises("controlerTableArborescence", "Arborescence", t);
}

// First link of a chain of three tables: rows of table 1 are checked against table 60, whose rows
// controlerTableAssoGrille() checks against table 2. Each control covers one step only, so both
// are needed.
uint16_t Referentiel::controlerTableAssociationsNP() {
  const Table* enfants = table(60);
  return controler<AssociationNonPrevue>("controlerTableAssociationsNP", "Associations NP", table(1), Vide::refusee,
                                         [&](const AssociationNonPrevue& l, uint64_t) { return l.controlerLigne(enfants); });
}

// Starts the chain 7, 8, 9. Table 7 must hold rows, although table 8, which they are checked
// against, may be empty under its own control.
uint16_t Referentiel::controlerTableClassesSpecialites() {
  const Table* enfants = table(8);
  return controler<ClasseSpecialite>("controlerTableClassesSpecialites", "Classes Specialites", table(7),
                                     Vide::refusee,
                                     [&](const ClasseSpecialite& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableCodes() {
  // The result of table(33) is handed to the row check as it comes, without a test here, so
  // controlerLigne() is what decides when that table is null or too short.
  const Table* enfants = table(33);
  return controler<Codes>("controlerTableCodes", "Codes", table(32), Vide::permise,
                          [&](const Codes& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableCodesRegroupement() {
  return lignesRequises("controlerTableCodesRegroupement", "Codes Regroupements", table(14));
}

// Starts the chain 19, 20, 21. With table 19 empty or null the result is VOD_OK and no row check
// is called.
uint16_t Referentiel::controlerTableConceptsCCAM() {
  const Table* enfants = table(20);
  return controler<ConceptCCAM>("controlerTableConceptsCCAM", "Concepts CCAM", table(19), Vide::permise,
                                [&](const ConceptCCAM& l, uint64_t) { return l.controlerLigne(enfants); });
}

// Second step of the chain from table 7. Only the two history controls use the row index, which
// they pass to historique() so that a refused row can be found by its position.
uint16_t Referentiel::controlerTableHistoriquesClasseSpecialite() {
  const Table* enfants = table(9);
  return controler<HistoriqueClasseSpecialite>(
      "controlerTableHistoriquesClasseSpecialite", "Historiques Classes Specialites", table(8), Vide::permise,
      [&](const HistoriqueClasseSpecialite& l, uint64_t i) { return historique(l, i, enfants); });
}

// Second step of the chain from table 19, towards table 21, with the same trace of the failing
// row.
uint16_t Referentiel::controlerTableHistoriquesConceptsCCAM() {
  const Table* enfants = table(21);
  return controler<HistoriqueConceptCCAM>(
      "controlerTableHistoriquesConceptsCCAM", "Historiques Concepts CCAM", table(20), Vide::permise,
      [&](const HistoriqueConceptCCAM& l, uint64_t i) { return historique(l, i, enfants); });
}

uint16_t Referentiel::controlerTableIndex() { return lignesRequises("controlerTableIndex", "d'Index", table(0)); }

uint16_t Referentiel::controlerTableInformationsRegles() {
  return lignesRequises("controlerTableInformationsRegles", "Informations Regles", table(34));
}

// Table 12 has no control of its own in the list, so it is examined only through the rows of table
// 11 that are checked against it.
uint16_t Referentiel::controlerTableJoursFeriesCaisse() {
  const Table* enfants = table(12);
  return controler<JourFerieCaisse>("controlerTableJoursFeriesCaisse", "Jours Feries Caisse", table(11),
                                    Vide::refusee,
                                    [&](const JourFerieCaisse& l, uint64_t) { return l.controlerLigne(enfants); });
}

// Each row is checked against five tables at once. They all have the same pointer type, so the
// compiler cannot catch two swapped arguments: their order must follow the parameters of
// Modificateur::controlerLigne(). Table 62 also has its own control, towards table 26.
uint16_t Referentiel::controlerTableModificateurs() {
  const Table *ages = table(23), *compatibles = table(24), *coherences = table(25), *grilles = table(62),
              *oc = table(27);
  return controler<Modificateur>(
      "controlerTableModificateurs", "Modificateurs", table(22), Vide::refusee,
      [&](const Modificateur& l, uint64_t) { return l.controlerLigne(ages, compatibles, coherences, grilles, oc); },
      "ERREUR : la table Modificateurs ne doit pas etre vide");
}

uint16_t Referentiel::controlerTableMotsCles() {
  // Passes unchecked (with its line) while table 58 or table 30 stays in the file.
  Trace::debut(MODULE_CHARGEMENT, "Referentiel::controlerTableMotsCles, controle de la table Mots Cles");
  // The three tables are handed over together instead of going through controler(), which walks a
  // single table. That is why the entry and exit lines are written by hand here.
  const uint16_t statut = controlerMotsCles(table(58), table(29), table(30));
  Trace::fin(MODULE_CHARGEMENT, "Code retour de Referentiel::controlerTableMotsCles : 0x%04X", statut);
  return statut;
}

uint16_t Referentiel::controlerTableNombreModificateursTarifiants() {
  return lignesRequises("controlerTableNombreModificateursTarifiants", "Nombre Modificateurs Tarifiants", table(18));
}

// No rows in table 16 is accepted; as soon as there are some, each is checked against table 17
// until one fails.
uint16_t Referentiel::controlerTableObligationsCodage() {
  const Table* enfants = table(17);
  return controler<ObligationCodage>("controlerTableObligationsCodage", "Obligations Codage", table(16),
                                     Vide::permise,
                                     [&](const ObligationCodage& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableReductionsNC() {
  return lignesRequises("controlerTableReductionsNC", "Reductions NC", table(13));
}

// First link of the chain 3, 61, 4; controlerTableRegleGrille() takes the second step.
uint16_t Referentiel::controlerTableReglesTarifaires() {
  const Table* enfants = table(61);
  return controler<RegleTarifaire>("controlerTableReglesTarifaires", "Regles Tarifaires", table(3), Vide::refusee,
                                   [&](const RegleTarifaire& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableSeuils() { return lignesRequises("controlerTableSeuils", "Seuils", table(10)); }

uint16_t Referentiel::controlerTableSpecialites() {
  const Table* enfants = table(6);
  return controler<Specialite>("controlerTableSpecialites", "Specialites", table(5), Vide::refusee,
                               [&](const Specialite& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableModificateursTransmissibles() {
  return lignesRequises("controlerTableModificateursTransmissibles", "Modificateurs transmissibles", table(44));
}

uint16_t Referentiel::controlerTableActeAssociation() {
  return lignesRequises("controlerTableActeAssociation", "Acte dans une association", table(59));
}

// Rows of table 45 are checked against table 46, and the next control in the list demands rows in
// table 46. An empty table 46 therefore fails the run even if every row of table 45 passes.
uint16_t Referentiel::controlerTableServicesDebrayables() {
  const Table* enfants = table(46);
  return controler<ServiceDebrayable>("controlerTableServicesDebrayables", "Services Debrayables", table(45),
                                      Vide::refusee,
                                      [&](const ServiceDebrayable& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableReferencesReglesEntrainantDebrayage() {
  return lignesRequises("controlerTableReferencesReglesEntrainantDebrayage", "References Regles Entrainant Debrayage",
                        table(46));
}

// Tables 47 and 48 are paired in the same way: the rows are checked here, and the next control
// requires table 48 to hold some.
uint16_t Referentiel::controlerTableReferencesReglesEnErreur() {
  const Table* enfants = table(48);
  return controler<ReferenceRegleEnErreur>(
      "controlerTableReferencesReglesEnErreur", "References Regles En Erreur", table(47), Vide::refusee,
      [&](const ReferenceRegleEnErreur& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableReferencesReglesNonVerifiables() {
  return lignesRequises("controlerTableReferencesReglesNonVerifiables", "References Regles Non Verifiables",
                        table(48));
}

// Tables 49 and 53 refer to each other. This control covers the way from 49 to 53, and
// controlerTableFilsSuperGroupes() the way back, so dropping either leaves one direction
// unchecked.
uint16_t Referentiel::controlerTableSuperGroupes() {
  const Table* enfants = table(53);
  return controler<DescriptifSuperGroupe>(
      "controlerTableSuperGroupes", "Super-groupes", table(49), Vide::refusee,
      [&](const DescriptifSuperGroupe& l, uint64_t) { return l.controlerLigne(enfants); });
}

// Rows of table 50 are checked against table 51, whose rows controlerTableChamps() checks against
// table 52. The chain ends there: table 52 only has to hold rows.
uint16_t Referentiel::controlerTableGroupes() {
  const Table* enfants = table(51);
  return controler<DescriptifGroupe>("controlerTableGroupes", "Groupes", table(50), Vide::refusee,
                                     [&](const DescriptifGroupe& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableChamps() {
  const Table* enfants = table(52);
  return controler<DescriptifChamp>("controlerTableChamps", "Champs", table(51), Vide::refusee,
                                    [&](const DescriptifChamp& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableValeursAutorisees() {
  return lignesRequises("controlerTableValeursAutorisees", "Valeurs Autorisees", table(52));
}

uint16_t Referentiel::controlerTableFilsSuperGroupes() {
  // A child names a row of table 49 or 50 by position: it must lie within them, or a zone would
  // be built from a row that is not there.
  const Table *superGroupes = table(49), *groupes = table(50);
  // Both tables go to each row check, super-groups first. A swap would still compile and would
  // measure a position against the wrong table.
  return controler<FilsSuperGroupe>(
      "controlerTableFilsSuperGroupes", "Fils Super-groupes", table(53), Vide::refusee,
      [&](const FilsSuperGroupe& l, uint64_t) { return l.controlerLigne(superGroupes, groupes); });
}

uint16_t Referentiel::controlerTablePrioriteIndicateurForcage() {
  return lignesRequises("controlerTablePrioriteIndicateurForcage", "Priorites Indicateurs de forcage", table(54));
}

uint16_t Referentiel::controlerTableReferencesCdC() {
  return lignesRequises("controlerTableReferencesCdC", "References CdC", table(55));
}

uint16_t Referentiel::controlerTableExceptions() {
  const Table* enfants = table(57);
  // The name is cut after \xE7 because the a of "age" is a hexadecimal digit and would otherwise
  // join the escape. An empty table 56 passes, so having no exceptions is a normal state.
  return controler<ExceptionPrioriteIndicateur>(
      "controlerTableExceptions",
      "des Exceptions \xE0 la r\xE8gle de priorit\xE9 des indicateurs de for\xE7" "age", table(56), Vide::permise,
      [&](const ExceptionPrioriteIndicateur& l, uint64_t) { return l.controlerLigne(enfants); });
}

// Second link after controlerTableAssociationsNP(). Table 60 must itself hold rows, even if no row
// of table 1 were to lead to it.
uint16_t Referentiel::controlerTableAssoGrille() {
  const Table* enfants = table(2);
  return controler<AssoGrille>("controlerTableAssoGrille", "AssoGrille", table(60), Vide::refusee,
                               [&](const AssoGrille& l, uint64_t) { return l.controlerLigne(enfants); });
}

uint16_t Referentiel::controlerTableRegleGrille() {
  const Table* enfants = table(4);
  return controler<RegleGrille>("controlerTableRegleGrille", "RegleGrille", table(61), Vide::refusee,
                                [&](const RegleGrille& l, uint64_t) { return l.controlerLigne(enfants); });
}

// An empty or null table 65 passes without table 66 being looked at.
uint16_t Referentiel::controlerTableContexteTarifaire() {
  const Table* enfants = table(66);
  return controler<ConTarifaire>("controlerTableContexteTarifaire", "Contexte tarifaire", table(65), Vide::permise,
                                 [&](const ConTarifaire& l, uint64_t) { return l.controlerLigne(enfants); });
}

// Last control of the list, so it is reached only when all the others have passed. It takes the
// step from table 62 to table 26, after controlerTableModificateurs() has checked table 22 against
// table 62.
uint16_t Referentiel::controlerTableModificaGrille() {
  const Table* enfants = table(26);
  return controler<ModificaGrille>("controlerTableModificaGrille", "modificateur-grille", table(62), Vide::refusee,
                                   [&](const ModificaGrille& l, uint64_t) { return l.controlerLigne(enfants); });
}
