#pragma once
// LectureDonnees: the read view of the loaded referential, the only way the rules engine and the
// framework's interface read it. One object per call: it takes the read counter
// (verrouillerLecture), runs its queries, releases the counter (libererAcces) and is deleted.
//
// What every query shares:
// - keys are copied into a buffer of their field's width, blank-padded; a key longer than the
//   field fails with VOD_ERR_TABLE (0xDFFE) before any comparison;
// - sorted tables are searched by halving; an absent key gives VOD_ERR_ABSENT (0xD002) with the
//   table's message; tables 30, 31 and 58 are loaded from the file on their first need;
// - an act record is read from the file at its first lookup and kept by its index row; while it
//   loads the row carries a marker, and a second lookup of that act is refused with 0xDF01;
// - a dated row is in force at a date when its start is not after it and its end is unset (a
//   part 0) or not before it, both ends included; the first in force in stored order wins;
//   histories of acts, activities and phases are chains, newest first, the first whose effect is
//   not after the date applies; none gives VOD_ERR_HISTORIQUE (0xD003);
// - list outputs are emptied at entry; a blank multi-character element stops the list with
//   0xDFFE; single outputs are written only on success unless a query says otherwise;
// - every run of rows, list number and position taken from a row or from the caller is checked
//   against the table it reaches before a row is read: 0xD002 or 0xDFFE, never a read outside it;
// - with verification switched on, the queries of tariff values and grouping codes count, at
//   most once per call, a user modification of the value found in force at the date.
//
// Nothing here changes the referential's data but for loading deferred tables and act records.
#include <cstddef>
#include <cstdint>

#include "date.h"
#include "liste.h"
#include "scalaires.h"
#include "texte.h"

class Referentiel;
class Table;
class Index;
class NiveauActe;
class NiveauActivite;
class NiveauPhase;
class HistoriqueNiveauActe;
class HistoriqueNiveauActivite;
class HistoriqueNiveauPhase;
class HistoriqueValeurModificateur;
class RegleTarifaire;
class Specialite;
class ClasseSpecialite;
class JourFerieCaisse;
class ObligationCodage;
class Arborescence;
class InformationRegle;
class ServiceDebrayable;
class ReferenceRegleEnErreur;
class PrioriteIndicateurForcage;
class ReferenceCdC;
class MotCle;
class ReductionNonConventionne;
class Modificateur;

class LectureDonnees {
 public:
  explicit LectureDonnees(Referentiel* referentiel);
  // A copy reads the same referential and holds no access of its own.
  LectureDonnees(const LectureDonnees&) = default;
  LectureDonnees& operator=(const LectureDonnees&) = default;
  ~LectureDonnees() = default;

  // ---- access ----
  // 0xDF00 without referential, 0xDF01 while a writer holds it (no wait), else one reader more.
  uint16_t verrouillerLecture();
  uint16_t libererAcces();
  // Switches the counting of user modifications on or off; the count restarts at 0 either way.
  uint16_t activerVerificationModification(bool activer);
  uint16_t lireVerificationModification(Nombre& compteur) const;
  // `largeur` bytes of `code`, blank-padded: 0, or 0xDFFE when the code is longer.
  static uint16_t initBufferCode(const Code& code, char* buffer, std::size_t largeur);

  // ---- acts and their levels ----
  uint16_t chercherActeDansIndex(const Code& acte, Index** ligne);
  uint16_t chercherActe(const Code& acte, NiveauActe** niveau);
  uint16_t chercherActivite(const Code& acte, const Code& activite, NiveauActivite** niveau);
  uint16_t chercherPhase(const Code& acte, const Code& activite, const Code& phase, NiveauPhase** niveau);
  uint16_t chercherHistoActe(const Code& acte, const Date& date, HistoriqueNiveauActe** historique);
  uint16_t chercherHistoActivite(const Code& acte, const Code& activite, const Date& date,
                                 HistoriqueNiveauActivite** historique);
  uint16_t chercherHistoPhase(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                              HistoriqueNiveauPhase** historique);

  // ---- sorted-table lookups ----
  uint16_t chercherAssociationNP(const Code& code, unsigned long& position);
  uint16_t chercherRegleTarifaire(const Code& code, RegleTarifaire** ligne);
  uint16_t chercherSpecialite(const Code& specialite, Specialite** ligne);
  uint16_t chercherClasseSpecialite(const Code& classe, ClasseSpecialite** ligne);
  uint16_t chercherCaisseJoursFeries(const Code& caisse, JourFerieCaisse** ligne);
  uint16_t chercherObligationCodage(const Code& nature, ObligationCodage** ligne);
  uint16_t chercherModificateur(const Code& code, unsigned long& position);
  uint16_t chercherMenuArborescence(unsigned long codeMenu, Arborescence** ligne);
  uint16_t chercherServiceDebrayable(const Texte& identifiant, ServiceDebrayable** ligne);
  uint16_t chercherRegleEnErreur(const Code& reference, ReferenceRegleEnErreur** ligne);
  uint16_t chercherIndicateurForcage(const Code& indicateur, PrioriteIndicateurForcage** ligne);
  uint16_t chercherIdentifiantRegle(const Code& identifiant, ReferenceCdC** ligne);
  uint16_t chercherIndicateur(const Code& indicateur, unsigned long& position);
  uint16_t chercherMotCle(const Texte& motCleCanonique, MotCle** ligne);
  uint16_t chercherReductionNonConventionnes(const Date& date, ReductionNonConventionne** ligne);

  // ---- user modifications met (true: a row of the key in force at the date) ----
  bool chercherModificationPrixUnitaire(const Code& acte, const Code& activite, const Code& phase, const Date& date);
  bool chercherModificationSupplementCharge(const Code& acte, const Code& activite, const Code& phase,
                                            const Date& date);
  bool chercherModificationMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                         unsigned short position, const Date& date);
  bool chercherModificationRegleAssociationNP(const Code& code, const Nombre& grille, const Date& date);
  bool chercherModificationSeuil(unsigned short position, const Date& date);
  bool chercherModificationModificateur(const Code& code, const Date& date);
  bool chercherModificationReductionNC(const Date& date);
  bool chercherModificationCodeRegroupement(const Code& acte, const Code& activite, const Date& date);

  // ---- index and header ----
  bool rechercherExistenceActe(const Code& acte);
  uint16_t rechercherChargementActe(const Code& acte, Booleen& charge);
  uint16_t rechercherPositionActe(const Code& acte, unsigned long& position);
  uint16_t rechercherCodesActes(ListeCodes& codes, const char* prefixe);
  uint16_t lireVersionReferentiel(Code& version);
  uint16_t lireVersionBaseCCAM(Code& version);
  uint16_t lireVersionMinLogicielle(Code& version);
  uint16_t lireNumeroRevisionReferentiel(Nombre& revision);
  uint16_t lireVariante(Code& variante);
  uint16_t lireCommentaireReferentiel(Texte& commentaire);
  uint16_t lireDateModification(Date& date);

  // ---- act level ----
  uint16_t rechercherActivites(const Code& acte, ListeCodes& activites);
  uint16_t rechercherNaturesAssurance(const Code& acte, ListeCodes& natures);
  uint16_t rechercherCodeStructure(const Code& acte, Code& code);
  uint16_t rechercherLibelleCourt(const Code& acte, Texte& libelle);
  uint16_t rechercherLibelleLong(const Code& acte, Texte& libelle);
  uint16_t rechercherConditionsGenerales(const Code& acte, Texte& texte);
  uint16_t rechercherNotesActe(const Code& acte, Texte& texte);
  uint16_t rechercherTypeActe(const Code& acte, Code& type);
  uint16_t rechercherSexeCompatible(const Code& acte, Code& sexe);
  uint16_t rechercherFraisDeplacement(const Code& acte, Code& frais);
  uint16_t rechercherCodeMenu(const Code& acte, unsigned long& codeMenu);
  uint16_t rechercherDateCreation(const Code& acte, Date& date);
  uint16_t rechercherDateFin(const Code& acte, Date& date);
  // ---- act history at the date ----
  uint16_t rechercherActesIncompatibles(const Code& acte, const Date& date, ListeCodes& actes);
  uint16_t rechercherProcedures(const Code& acte, const Date& date, ListeCodes& actes);
  uint16_t rechercherCodesExonerationTM(const Code& acte, const Date& date, ListeCodes& codes);
  uint16_t rechercherActesForfaitCMU(Code acte, const Date& date, ListeCodes& forfaits);
  uint16_t rechercherAdmissionRemboursement(const Code& acte, const Date& date, Code& code);
  uint16_t rechercherEntentePrealable(const Code& acte, const Date& date, Booleen& entente);
  // ---- activity level ----
  uint16_t rechercherPhasesDeTraitement(const Code& acte, const Code& activite, ListeCodes& phases);
  uint16_t rechercherAgrementsRadio(const Code& acte, const Code& activite, ListeCodes& agrements);
  uint16_t rechercherRMO(const Code& acte, const Code& activite, ListeCodes& rmo);
  uint16_t rechercherCodesExtensionDocumentaire(const Code& acte, const Code& activite, ListeCodes& codes);
  // ---- activity history at the date ----
  uint16_t rechercherCategorieMedicale(const Code& acte, const Code& activite, const Date& date, Code& categorie);
  uint16_t rechercherCodeRegroupement(const Code& acte, const Code& activite, const Date& date, Code& code);
  uint16_t rechercherClassesSpecialitesExecutant(const Code& acte, const Code& activite, const Date& date,
                                                 ListeCodes& classes);
  uint16_t rechercherModificateursApplicables(const Code& acte, const Code& activite, const Date& date,
                                              ListeCodes& modificateurs);
  uint16_t rechercherActesCompatibles(const Code& acte, const Code& activite, const Date& date, ListeCodes& actes);
  uint16_t rechercherRegleAssociation(const Code& acte, const Code& activite, const Code& acteAssocie, Code& regle,
                                      const Date& date);
  // ---- phase level ----
  uint16_t rechercherNombreDents(const Code& acte, const Code& activite, const Code& phase, Code& nombre);
  uint16_t rechercherAgeMinimal(const Code& acte, const Code& activite, const Code& phase, Periode& age);
  uint16_t rechercherAgeMaximal(const Code& acte, const Code& activite, const Code& phase, Periode& age);
  uint16_t rechercherDentsIncompatibles(const Code& acte, const Code& activite, const Code& phase,
                                        ListeCodes& dents);

  // ---- prices of the phase history ----
  uint16_t rechercherPrixUnitaire(const Code& acte, const Code& activite, const Code& phase, const Nombre& grille,
                                  const Date& date, Montant& prix);
  uint16_t rechercherSupplementCharges(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                                       Montant& supplement);
  uint16_t rechercherMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                   unsigned short position, const Date& date, Coefficient& majoration);
  // ---- modifiers ----
  bool rechercherExistenceModificateur(const Code& code, const Date& date, const Nombre& grille);
  uint16_t rechercherForfaitModificateur(const Code& code, const Date& date, const Nombre& grille, Montant& forfait);
  uint16_t rechercherTauxModificateur(const Code& code, const Date& date, const Nombre& grille, Coefficient& taux);
  uint16_t rechercherAgeMinimumModificateur(const Code& code, const Date& date, Periode& age);
  uint16_t rechercherAgeMaximumModificateur(const Code& code, const Date& date, Periode& age);
  uint16_t rechercherTopControleCoherence(const Code& code, const Date& date, Booleen& top);
  uint16_t rechercherTopPresenceMultiple(const Code& code, const Date& date, Booleen& top);
  uint16_t rechercherModificateurOC(const Code& code, const Date& date, Code& codeOC);
  uint16_t rechercherModificateursCompatibles(const Code& code, const Date& date, ListeCodes& codes);
  uint16_t rechercherModificateurs(const Date& date, ListeCodes& codes, const Nombre& grille);
  uint16_t rechercherNombreModificateursTarifants(const Date& date, Nombre& nombre);
  uint16_t rechercherNombreModificateursTransmissibles(const Date& date, Nombre& nombre);
  // ---- unplanned associations and tariff rules ----
  uint16_t rechercherCoefficientAssociationNonPrevue(const Code& code, const Date& date, const Nombre& grille,
                                                     Coefficient& coefficient);
  bool rechercherExistenceAssociationNP(const Code& code, const Date& date, const Nombre& grille);
  uint16_t rechercherCodesAssociationsNonPrevues(const Date& date, const Nombre& grille, ListeCodes& codes);
  uint16_t rechercherNombreActeAssociation(const Date& date, Nombre& nombre);
  uint16_t rechercherCoefficientRegle(const Code& code, const Date& date, const Nombre& grille,
                                      Coefficient& coefficient);
  // ---- grids, thresholds, reductions ----
  uint16_t rechercherUneGrilleTarifaire(const Nombre& contextePS, const Nombre& contexteBS, const Date& date,
                                        Nombre& grille, Texte& libelle, Texte& definition);
  uint16_t rechercherGrillesTarifaires(TypeListe<Nombre>& grilles, TypeListe<Texte>& libelles,
                                       TypeListe<Texte>& definitions);
  uint16_t rechercherSeuilExoTM(unsigned short position, const Date& date, Montant& seuil);
  uint16_t rechercherForfaitNonConventionnes(const Date& date, Montant& forfait);
  uint16_t rechercherTauxNonConventionnes(const Date& date, Coefficient& taux);
  // ---- effect dates of the user modifications (the unset date when none) ----
  uint16_t rechercherDateModificationPrixUnitaire(const Code& acte, const Code& activite, const Code& phase,
                                                  const Date& date, Date& effet);
  uint16_t rechercherDateModificationSupplementCharges(const Code& acte, const Code& activite, const Code& phase,
                                                       const Date& date, Date& effet);
  uint16_t rechercherDateModificationMajorationDOM(const Code& acte, const Code& activite, const Code& phase,
                                                   unsigned short position, const Date& date, Date& effet);
  uint16_t rechercherDateModificationCoefficientAssociationNP(const Code& code, const Date& date,
                                                              const Nombre& grille, Date& effet);
  uint16_t rechercherDateModificationSeuilExoTM(unsigned short position, const Date& date, Date& effet);
  uint16_t rechercherDateModificationModificateur(const Code& code, const Date& date, const Nombre& grille,
                                                  Date& effet);
  uint16_t rechercherDateModificationNonConventionnes(const Date& date, Date& effet);
  uint16_t rechercherDateModificationCodeRegroupement(const Code& acte, const Code& activite, const Date& date,
                                                      Date& effet);

  // ---- keywords and menus ----
  uint16_t rechercherMotsCles(TypeListe<Texte>& motsCles);
  uint16_t rechercherSynonymes(const Texte& motCleCanonique, TypeListe<Texte>& synonymes);
  uint16_t rechercherActesIndexes(const Texte& motCleCanonique, uint64_t masque, ListeCodes& actes);
  uint16_t rechercherMenuPere(unsigned long codeMenu, unsigned long& codePere);
  uint16_t rechercherTitreMenu(unsigned long codeMenu, Texte& titre);
  uint16_t rechercherNotesMenu(unsigned long codeMenu, Texte& notes);
  // ---- holidays, specialities, compulsory coding ----
  uint16_t rechercherJoursFeriesCaisse(const Code& caisse, const Date& date, TypeListe<Date>& jours);
  uint16_t rechercherJoursFeriesNationaux(const Date& date, TypeListe<Date>& jours);
  uint16_t rechercherRegroupementSpecialites(const Code& specialite, const Date& date, Code& classe);
  uint16_t rechercherSpecialitesDansClasse(const Code& classe, const Date& date, ListeCodes& specialites);
  uint16_t rechercherDateObligationCodage(const Code& nature, const Code& specialite, Date& date);
  bool rechercherExistenceNaturePrestation(const Code& nature);
  // ---- zone descriptions (positions from 0) ----
  uint16_t rechercherNombreSuperGroupes(unsigned short& nombre);
  uint16_t rechercherNombreGroupes(unsigned short& nombre);
  uint16_t rechercherDescriptifSuperGroupe(unsigned short position, Nombre& numero, Texte& nom, Code& codeFonction,
                                           unsigned short& nombreFils);
  uint16_t rechercherDescriptifFils(unsigned short positionSuperGroupe, unsigned short positionFils,
                                    unsigned short& superGroupeFils, unsigned short& groupeFils,
                                    Nombre& occurrencesMinimum, Nombre& occurrencesMaximum);
  uint16_t rechercherDescriptifGroupe(unsigned short position, Nombre& numero, unsigned short& nombreChamps);
  uint16_t rechercherDescriptifChamp(unsigned short positionGroupe, unsigned short positionChamp, Code& format,
                                     Code& type, Nombre& tailleMinimale, Nombre& tailleMaximale,
                                     ListeCodes& valeurs);
  // ---- concepts, labels, indicators, rules ----
  uint16_t rechercherValeursConcept(unsigned short numero, const Date& date, ListeCodes& valeurs);
  uint16_t rechercherLibelleCode(unsigned short numero, const Code& code, Texte& libelle);
  uint16_t rechercherPrioriteIndicateurForcage(const Code& indicateur, Nombre& priorite);
  uint16_t rechercherValeurCombinaisonIndicateurs(const Code& indicateur, const Code& present, Code& resultat);
  uint16_t rechercherInformationsRegle(const Code& identifiant, Texte& libellePrincipal, Texte& libelleSecondaire,
                                       Code& typeRegle, Code& referenceCdC, Code& indicateurForcage);
  uint16_t rechercherReferenceCdC(const Code& identifiant, Code& reference);
  uint16_t rechercherReglesEntrainantDebrayage(const Texte& service, ListeCodes& regles);
  uint16_t rechercherReglesNonVerifiables(const Code& regle, ListeCodes& regles);
  // ---- grouping codes and CMU flat rates ----
  uint16_t rechercherCodesRegroupement(const Date& date, ListeCodes& codes);
  bool rechercherExistenceCodeRegroupement(const Code& code, const Date& date);
  uint16_t rechercherDateCreationCodeRegroupement(const Code& code, Date& date);
  uint16_t rechercherForfaitCMU(const Code& code, Booleen& trouve);

 protected:
  // The table `id` (none without referential), loaded from the file first when deferred.
  uint16_t tablePrete(unsigned short id, const Table** table);
  const Table* table(unsigned short id) const;
  // The modifier's row of table 22.
  uint16_t modificateur(const Code& code, Modificateur** ligne);
  // The modifier's value history for the grid in force at the date, its absence traced.
  uint16_t valeurModificateurEnVigueur(const Code& code, const Date& date, const Nombre& grille,
                                       HistoriqueValeurModificateur** h);
  // One more modification met when verification is on and `trouvee`.
  void compter(bool trouvee);

  Referentiel* referentiel_;
  bool verification_ = false;
  uint64_t compteurModifications_ = 0;
};
