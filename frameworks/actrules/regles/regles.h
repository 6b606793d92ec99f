#pragma once
// Regles: what every rule of the engine shares. It reads the referential through the request's
// read view (not owned) and gives the rules four services:
// - filling an Erreur from the rule's row of the referential (error code, label, override code,
//   forcing indicator) with a detail message made from the rule's own message format;
// - whether a rule may still be checked on a line, an association or a session, given the
//   requirements-book references that an earlier overridden error made non-verifiable;
// - the forcing indicators: which of two has priority, which one results when a new one meets
//   the one already on a line;
// - the referential's counter of values that come from the user's modifications.
// Reglementation (regulatory rules) and Tarification (prices, bases, exonerations) add no data.
#include <cstdint>
#include <initializer_list>

#include "erreur.h"
#include "lecture_donnees.h"
#include "liste.h"
#include "substitution.h"

class AssociationCCAM;
class LigneCCAM;
template <class L>
class SeanceDe;
using Seance = SeanceDe<LigneCCAM>;

class Regles {
 public:
  explicit Regles(LectureDonnees* lecture) : lecture_(lecture) {}

  // Fills `erreur` from the rule `identifiant`: its code, label, override code and forcing
  // indicator from the referential, its detail the rule's message format filled with `valeurs`.
  // An unknown rule (or an empty rule table) gives 0xDFFE; any other failure of the referential
  // is returned as it is; either way the error is left as it was.
  uint16_t copierValeurErreur(Erreur& erreur, const char* identifiant,
                              std::initializer_list<regles::ValeurMessage> valeurs = {});
  // The same, the error concerning the lines `prestations`.
  uint16_t copierValeurErreur(Erreur& erreur, const TypeListe<Nombre>& prestations, const char* identifiant,
                              std::initializer_list<regles::ValeurMessage> valeurs = {});

  // Switches the referential's modification counter on or off and restarts it at 0.
  uint16_t activerVerificationModification(bool activer);
  // The values met since the counter was switched on that a user modification overrides.
  uint16_t lireCompteurModification(Nombre& compteur);

  // True when the priority of `a` is at least that of `b`; 0xD002 for an indicator without one.
  uint16_t estIndicateurPrioritaire(const Code& a, const Code& b, bool& reponse);
  // The references made non-verifiable once the error `codeErreur` has been overridden.
  uint16_t rechercherReglesNonVerifiables(const Code& codeErreur, ListeCodes& regles);
  // Whether the rule may be checked on a line carrying `nonVerifiables`, on every line of an
  // association, of a session. A line that carries no list blocks nothing. The failure of the
  // rule's reference lookup is returned with the answer left as it was.
  uint16_t estVerifiable(const char* identifiant, const ListeCodes& nonVerifiables, bool& reponse);
  uint16_t estVerifiable(const char* identifiant, const AssociationCCAM& association, bool& reponse);
  uint16_t estVerifiable(const char* identifiant, const Seance& seance, bool& reponse);
  // The indicator that results when `nouveau` meets `present` (exceptions first, then the
  // greater priority; a tie keeps `present`).
  uint16_t rechercherValeurCombinaisonIndicateurs(const Code& nouveau, const Code& present, Code& resultat);

 protected:
  LectureDonnees* lecture_;

 private:
  uint16_t remplir(Erreur& erreur, const TypeListe<Nombre>* prestations, const char* identifiant,
                   std::initializer_list<regles::ValeurMessage> valeurs);
  // The rule's reference, or the lookup's failure.
  uint16_t reference(const char* identifiant, Code& reference);
  void tracerVerifiable(const char* identifiant, const Code& reference, bool reponse) const;
};

// Tarification: the rules that turn an act-coding line into money (unit price, reimbursement
// bases) and decide when the patient's share is waived (rate and exoneration code of an act,
// exonerated sessions, checks of the exoneration code given). Amounts and rates compare within
// 1e-5 and round to 2 decimals half away from zero; an amount whose value in cents takes more
// than 7 characters is refused with 0xD123. A failed query of the referential is returned as it
// is unless a rule says otherwise.
class Tarification : public Regles {
 public:
  explicit Tarification(LectureDonnees* lecture) : Regles(lecture) {}

  // ---- prices and bases ----

  // The three bases of every line of the association (reimbursement base, base without flat
  // amounts, theoretical base before the non-contracted reduction), lines in order; a failure
  // stops at once, the lines done keep their results. conventionPS "0": not contracted.
  uint16_t appliquerCBase(const Code& conventionPS, AssociationCCAM& association);
  // The act of highest unit price among the reimbursable lines whose act type is not in
  // concept 1 (equal prices keep the earlier line): its line's topActePuMax is set, its code
  // given (empty when none), also after a failure.
  uint16_t appliquerProd656A(AssociationCCAM& association, Code& actePlusFort);
  // Admission to reimbursement: not for a code of concept 6; for a code of concept 7 only with
  // the exceptional reimbursement code "O".
  uint16_t appliquerProd763A(const Code& acte, const Date& date, const Code& codeRemboursement,
                             Booleen& acteRemboursable);
  // Whether the association reduction applies to the line.
  uint16_t appliquerProd656B(const Code& acte, const Booleen& topActePuMax, const Date& date,
                             const Code& codeAssociation, Booleen& topReduction);
  // The coefficient of a declared unplanned association (1 without reduction).
  uint16_t appliquerProd655(const Code& codeAssociation, const Date& date, const Booleen& topReduction,
                            const Nombre& grille, Coefficient& coefficient);
  // The coefficient of the association rule of the act with the act of highest unit price
  // (1 without reduction; a rule without coefficient for the grid is 0xDFFE).
  uint16_t appliquerProd640(const Code& acte, const Code& activite, const Date& date, const Booleen& topReduction,
                            const Code& actePlusFort, const Nombre& grille, Coefficient& coefficient);
  // The supplement for charges: only for the code "C" at place "0" without place identifier.
  uint16_t appliquerProd860(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                            const Code& supplementCharges, const Code& lieuExecution, const Code& identifiantLieu,
                            Montant& supplement);
  // The base with the modifiers: the first N (pricing ones) either add a flat amount outside
  // the price or a rate factor; F = sum of factors - (count - 1). Not rounded.
  uint16_t appliquerProd870(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                            const Montant& prixUnitaire, const Coefficient& coefficient, const Montant& supplement,
                            const ListeCodes& modificateurs, const Nombre& grille, Montant& base,
                            Montant& baseHorsForfait);
  // The base of a non-contracted professional: the smaller of base and flat amount, else base
  // times rate. `resultat` may be `base`.
  uint16_t appliquerProd740(const Date& date, const Code& conventionPS, const Montant& base, Montant& resultat);
  // The unit price in the grid, with the overseas surcharge of the funds 971 to 974 (rounded).
  uint16_t appliquerProd840(const Code& acte, const Code& activite, const Code& phase, const Nombre& grille,
                            const Date& date, const Code& caissePS, Montant& prixUnitaire);
  // Checks of a given unit price (the computed one is rounded in place), base and theoretical
  // base against the computed ones.
  uint16_t appliquerProd850(const Code& acte, const Code& activite, const Code& phase, const Montant& prixDonne,
                            Montant& prixCalcule, Erreur& erreur);
  uint16_t appliquerProd880(const Code& acte, const Code& activite, const Code& phase, const Montant& baseDonnee,
                            const Montant& baseCalculee, Erreur& erreur);
  uint16_t appliquerProd880A(const Code& acte, const Code& activite, const Code& phase,
                             const Montant& baseDonnee, const Montant& baseCalculee, Erreur& erreur);

  // ---- exonerations ----
  // Threshold zone of the fund: 971 and 972 zone 2, 974 zone 3, 973 zone 4, any other 1.
  static unsigned short zoneSeuil(const Code& caissePS);

  // Rate 100 % and code "7" for an act of prevention: 0xD112 when the act's only code is a
  // prevention code but the line is not declared as prevention (written all the same), 0xD115
  // when it is declared but the act has none (nothing written).
  uint16_t appliquerCExoPrevention(const Code& acte, const Booleen& prevention, const Date& date,
                                   Coefficient& taux, Code& exoneration);
  // Rate 100 % and the exoneration code of an act: "3" for the reason "N"; "C" for a code of
  // concept 15 or 16, or of concept 13 or 14 once the base reaches the threshold (16 and 13 also
  // exonerate the invoice). Nothing written below the threshold.
  uint16_t appliquerCExoActe(const Code& caissePS, const Code& acte, const Date& date, const Montant& baseHorsForfait,
                             const Code& motifExoneration, Coefficient& taux, Code& exoneration,
                             Booleen& factureExoneree);
  // The session is exonerated ("2") by one act (code "0", "9" or "C") of concept 16, or of
  // concept 13 with its base at the threshold.
  uint16_t appliquerProd790A(const Code& acte, const Date& date, const Code& exoneration, const Code& caissePS,
                             const Montant& baseHorsForfait, Seance& seance);
  // The session is exonerated by the sum of the bases of its lines of concept 13.
  uint16_t appliquerProd790B(const Code& caissePS, Seance& seance);
  // In an exonerated session, an act of concept 13 below 100 % goes to 100 % with code "C"; an
  // attached line goes to 100 % when the act it is attached to is of concept 13.
  uint16_t appliquerProd790C(const Code& acte, const Date& date, Code& exoneration, Coefficient& taux);
  uint16_t appliquerProd790D(const Code& prestation, const Code& acteRattache, const Date& date, Coefficient& taux);
  // Checks of the exoneration code given.
  uint16_t appliquerProd785(const Code& acte, const Date& date, const Code& exoneration, const Code& caissePS,
                            const Montant& baseHorsForfait, Erreur& erreur);
  uint16_t appliquerProd786(const Code& acte, const Date& date, const Code& exoneration, Erreur& erreur);
  uint16_t appliquerProd787(const Code& acte, const Date& date, const Code& exoneration, Erreur& erreur);
  uint16_t appliquerProd788(const Code& acte, const Date& date, const Code& exoneration, Erreur& erreur);
  uint16_t appliquerProd789(const Code& acte, const Date& date, const Code& exoneration, Erreur& erreur);
  uint16_t appliquerProd791A(const Code& acte, const Date& date, const Code& exoneration, const Code& caissePS,
                             const Montant& baseHorsForfait, Erreur& erreur);
  uint16_t appliquerProd791B(const Code& acte, const Date& date, const Code& exoneration, const Code& caissePS,
                             const Montant& baseHorsForfait, Erreur& erreur);
  uint16_t appliquerProd791C(const Code& acte, const Date& date, const Code& exoneration, Erreur& erreur);
  uint16_t appliquerProd792(const Coefficient& taux, const Code& acte, const Date& date, const Code& exoneration,
                            const Code& qualificatifDepense, Erreur& erreur);
  uint16_t appliquerProd792B(const Code& prestation, const Coefficient& taux, const Code& acteRattache,
                             const Date& date, const Code& exoneration, const Code& qualificatifDepense,
                             Erreur& erreur);
  uint16_t appliquerProd793(const Code& acte, const Code& exoneration, Erreur& erreur);
  uint16_t appliquerProd795A(const Code& acte, const Code& exoneration, const Coefficient& taux,
                             const Code& qualificatifDepense, Erreur& erreur);

 private:
  // Whether the act has one of its exoneration codes in concept `numero` at the date (the
  // codes read first); the status of the first failing step.
  uint16_t aCodeDans(const ListeCodes& codes, unsigned short numero, const Date& date, bool& present);
  uint16_t verifierSeuil(unsigned short numeroConcept, const char* regle, const Code& acte, const Date& date,
                         const Code& exoneration, const Code& caissePS, const Montant& base, Erreur& erreur);
  uint16_t verifierPrevention(const char* regle, const Code& acte, const Date& date, Erreur& erreur);
  uint16_t verifierSeance(const char* regle, const Code& valeur, const Coefficient& taux, const Code& acte,
                          const Date& date, const Code& exoneration, const Code& qualificatif, Erreur& erreur);
};
