#pragma once
// Reglementation: the regulatory rules of the act-coding regulation, each a member named after
// its rule (appliquerProd500 for PROD500 ...). A rule reads the values of one act line against
// the referential and, when the regulation is broken, fills the caller's Erreur from its own row
// of the referential with the values its message needs. Three outcomes:
// - nothing to say: 0, the error untouched;
// - a breach: 0 (or the filling's 0xDFFE when the rule has no row), the error filled;
// - a failed query of the referential: its status, the error untouched (PROD670 and PROD798
//   raise their error after some failed queries; see there).
// A rule raises at most one error per call: the first breach found ends it. The date of a rule
// is the act's date; ages are counted from the birth date to it.
#include <cstdint>
#include <memory>

#include "erreur.h"
#include "facture.h"
#include "ligne_acte.h"
#include "regles.h"

class Reglementation : public Regles {
 public:
  explicit Reglementation(LectureDonnees* lecture) : Regles(lecture) {}

  // Modifiers and their values in the line's tariff grid (the first n are the tariff-affecting
  // ones of the date; 136A checks them, 136B those after them).
  uint16_t appliquerProd136A(const ListeCodes& modificateurs, const Date& date, const Nombre& grille, Erreur& erreur);
  uint16_t appliquerProd136B(const ListeCodes& modificateurs, const Date& date, const Nombre& grille, Erreur& erreur);
  // The prestation of a plain line is not a grouping code; that of an act-coding line is one.
  uint16_t appliquerProd170(const Code& prestation, const Date& date, Erreur& erreur);
  uint16_t appliquerProd220(const Code& prestation, const Date& date, Erreur& erreur);
  // Modifiers compatible two by two.
  uint16_t appliquerProd190(const ListeCodes& modificateurs, const Date& date, Erreur& erreur);
  // Act coding is not yet compulsory for the prestation and the speciality at the date.
  uint16_t appliquerProd211(const Code& specialite, const Code& prestation, const Date& date, Erreur& erreur);
  // The act exists, is in force at the date, is not dated before the birth.
  uint16_t appliquerProd500(const Code& acte, Erreur& erreur);
  uint16_t appliquerProd510(const Code& acte, const Date& date, Erreur& erreur);
  uint16_t appliquerProd511A(const Code& acte, const Date& date, const Date& dateNaissance, Erreur& erreur);
  // Activity of the act, phase of the activity, modifiers applicable to the activity.
  uint16_t appliquerProd530(const Code& acte, const Code& activite, Erreur& erreur);
  uint16_t appliquerProd540(const Code& acte, const Code& activite, const Code& phase, Erreur& erreur);
  uint16_t appliquerProd550(const Code& acte, const Code& activite, const ListeCodes& modificateurs, const Date& date,
                            Erreur& erreur);
  // The patient's age within each modifier's limits.
  uint16_t appliquerProd555(const ListeCodes& modificateurs, const Date& date, const Date& dateNaissance,
                            Erreur& erreur);
  // The practitioner's speciality class may perform the activity (an unknown speciality raises).
  uint16_t appliquerProd670(const Code& acte, const Code& activite, const Date& date, const Code& specialite,
                            Erreur& erreur);
  // A travel line of type 1 or 2 attached to an act that admits it (concepts 11 and 12).
  uint16_t appliquerProd690A(const Code& prestation, LigneActe::Type type, const Code& actePrincipal,
                             const Date& date, Erreur& erreur);
  // Questions: are tooth numbers taken into account by the phase; is the act dental (concept 4).
  uint16_t appliquerProd695(const Code& acte, const Code& activite, const Code& phase, Booleen& reponse);
  uint16_t appliquerProd696(const Code& acte, const Code& activite, const Date& date, Booleen& reponse);
  // Teeth given, at least the phase's minimum (1 to 16), none incompatible with the phase.
  uint16_t appliquerProd700(const Code& acte, const Code& activite, const Code& phase, const ListeCodes& dents,
                            Erreur& erreur);
  uint16_t appliquerProd702(const Code& acte, const Code& activite, const Code& phase, const ListeCodes& dents,
                            Erreur& erreur);
  uint16_t appliquerProd710(const Code& acte, const Code& activite, const Code& phase, const ListeCodes& dents,
                            Erreur& erreur);
  // The patient's age not below the phase's minimum, not above its maximum.
  uint16_t appliquerProd720(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                            const Date& dateNaissance, Erreur& erreur);
  uint16_t appliquerProd730(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                            const Date& dateNaissance, Erreur& erreur);
  // No base for a non-reimbursable act (concept 6), nor for an exceptional-reimbursement act
  // (concept 7) without the code "O".
  uint16_t appliquerProd760(const Code& acte, const Date& date, const Montant& baseRemboursement,
                            const Montant& baseTheoriqueAMO, const Code& qualificatifDepense, Erreur& erreur);
  uint16_t appliquerProd765(const Code& acte, const Date& date, const Montant& baseRemboursement,
                            const Montant& baseTheoriqueAMO, const Code& qualificatifDepense,
                            const Code& codeRemboursement, Erreur& erreur);
  // An act under prior agreement carries an accepted prior-agreement code ("0", "4" or "5").
  uint16_t appliquerProd780(const Code& acte, const Date& date, const Code& ententePrealable, Erreur& erreur);
  // The prestation is the activity's grouping code.
  uint16_t appliquerProd798(const Code& acte, const Code& activite, const Date& date, const Code& prestation,
                            Erreur& erreur);
  // The modifiers sent to the complementary insurers are the equivalents of the line's.
  uint16_t appliquerProd798A(const ListeCodes& modificateurs, const ListeCodes& modificateursOC, const Date& date,
                             Erreur& erreur);
  // The nature of insurance is allowed for the act.
  uint16_t appliquerProd890(const Code& acte, const Code& natureAssurance, Erreur& erreur);
  // A practitioner without radiology approval ("0") performs no act that needs one.
  uint16_t appliquerProd895A(const Code& acte, const Code& activite, const Code& agrementRadio, const Date& date,
                             Erreur& erreur);
  // The universal-coverage flat fee is allowed with the act at the date.
  uint16_t appliquerProd930(const Code& acte, const Code& forfaitCMU, const Date& date, Erreur& erreur);

  // ---- rules across the lines of an invoice or of an association ----
  // Only act-coding lines (type 3) are compared. The invoice rules give the line numbers
  // (0, other line): the 0 stands for the line under control, which records the error.

  // A declared unforeseen-association code is known for the grid at the date (an empty code
  // raises nothing; the question never fails).
  uint16_t appliquerProd137(const Code& codeAssociation, const Date& date, const Nombre& grille, Erreur& erreur);
  // A modifier that may not be repeated is not also on another act of the same practitioner the
  // same day.
  uint16_t appliquerProd240(const Code& acte, const Date& date, const ListeCodes& modificateurs,
                            const Code& numeroPS, const Facture& facture, Erreur& erreur);
  // A complementary act has an isolated act or a procedure of another code the same day
  // (concept 2); a failed query raises too.
  uint16_t appliquerProd580(const Code& acte, const Date& date, const Facture& facture, Erreur& erreur);
  // Question: is the act a complementary act (its type in concept 1)?
  uint16_t appliquerProd580A(const Code& acte, const Date& date, Booleen& reponse);
  // Two acts of one procedure in an association: their medical categories go together
  // (concept 3; else PROD590A, the scan goes on) and the first carries an association code
  // (else PROD590B, the scan stops). The error left is the last one raised.
  uint16_t appliquerProd590(const AssociationCCAM& association, Erreur& erreur);
  // No act incompatible with this one on the invoice the same day, whatever the practitioner;
  // the line at `position` (the one under control) is skipped.
  uint16_t appliquerProd600(const Code& acte, const Date& date, uint16_t position, const Facture& facture,
                            Erreur& erreur);
  // An association of one act carries no association code.
  uint16_t appliquerProd648(const AssociationCCAM& association, Erreur& erreur);
  // The association codes of the acts are consistent with the first line's (concept 19: the
  // codes that may differ from act to act).
  uint16_t appliquerProd649(const AssociationCCAM& association, Erreur& erreur);
  // Without association code, every pair of acts is a foreseen association.
  uint16_t appliquerProd650(const AssociationCCAM& association, Erreur& erreur);
  // With an association code, some pair of acts is not foreseen (else the code is needless);
  // a failed read raises too.
  uint16_t appliquerProd653(const AssociationCCAM& association, Erreur& erreur);

  // ---- regulatory checks: one answer, the rules run on a private error ----
  // 0 when answered, else the failed query's status, or: 0xD110 (the prestation is a grouping
  // code), 0xD111 (two acts of the association incompatible), 0xD113 (the date is before the
  // birth). The answer is not written on a non-zero status unless said.

  // The prestation is free of compulsory act coding at the date.
  uint16_t appliquerCCcam(const Code& specialite, const Code& prestation, const Date& date, Booleen& resultat);
  // The patient's age suits the modifier's limits.
  uint16_t appliquerCAge1(const Date& dateNaissance, const Code& modificateur, const Date& date, Booleen& resultat);
  // The speciality may perform the activity.
  uint16_t appliquerCExecutant(const Code& specialite, const Code& acte, const Code& activite, const Date& date,
                               Booleen& resultat);
  // The nature of insurance allows the act (the date is traced only).
  uint16_t appliquerCAssurance(const Code& natureAssurance, const Code& acte, const Date& date, Booleen& resultat);
  // The radiology approval allows the act.
  uint16_t appliquerCRadio(const Code& agrementRadio, const Code& acte, const Code& activite, const Date& date,
                           Booleen& resultat);
  // The phase's age limits allow the act; a non-dental act is always allowed.
  uint16_t appliquerCAge2(const Date& dateNaissance, const Code& acte, const Code& activite, const Code& phase,
                          const Date& date, Booleen& resultat);
  // One answer appended per tooth: may it be treated by the phase? Entries appended before a
  // failure stay.
  uint16_t appliquerCDent(const Code& acte, const Code& activite, const Code& phase, const ListeCodes& dents,
                          const Date& date, TypeListe<Booleen>& resultats);
  // The compatibility of two acts ("1" compatible, "2" same procedure and categories that go
  // together, "3" same procedure and categories that do not, "4" the second incompatible with
  // the first) and their first common procedure; both written only as the steps say.
  uint16_t appliquerCCompatibilite(const Code& acte1, const Code& activite1, const Code& numeroPS1,
                                   const Code& acte2, const Code& activite2, const Code& numeroPS2, const Date& date,
                                   Code& compatibilite, Code& procedure);
  // The type of the association: "N", "P", then "D" or "E" when every act is dental.
  uint16_t appliquerCAssociation(AssociationCCAM& association);
  // The universal-coverage flat fee may go with the act at the date.
  uint16_t appliquerCForfaitCMU(const Code& acte, Code& forfaitCMU, const Date& date, Booleen& resultat);

  // Whether the prestation is a universal-coverage flat fee; an answer already vrai stays. 0.
  uint16_t acteCompatbileCMU(const Code& prestation, Booleen& reponse);
  // The list as one text, each element preceded by one blank (the empty text for an empty
  // list), in a new array sized from the elements' lengths. 0, or 0xF801 without memory.
  static uint16_t listerElements(const ListeCodes& codes, std::unique_ptr<char[]>& texte);
};
