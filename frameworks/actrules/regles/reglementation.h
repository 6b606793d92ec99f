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

  // Whether the prestation is a universal-coverage flat fee; an answer already vrai stays. 0.
  uint16_t acteCompatbileCMU(const Code& prestation, Booleen& reponse);
  // The list as one text, each element preceded by one blank (the empty text for an empty
  // list), in a new array sized from the elements' lengths. 0, or 0xF801 without memory.
  static uint16_t listerElements(const ListeCodes& codes, std::unique_ptr<char[]>& texte);
};
