// The exoneration rules: when the patient's share of an act is waived (rate 100 % and an
// exoneration code), when a session is exonerated by one act or by the sum of its bases, and the
// checks of the exoneration code that the professional gave. The act's exoneration codes are
// read from the referential at the date; "the act has a code in concept n" means that one of
// them is among the concept's values at the date.
#include <initializer_list>

#include "outils_regles.h"
#include "regles.h"

using regles::M;
using namespace regles::outils;

namespace {

constexpr const char* T = "Tarification";

bool estUnDe(const Code& code, std::initializer_list<const char*> valeurs) {
  for (const char* v : valeurs)
    if (egal(code, v)) return true;
  return false;
}

// Rates are fractions: 1.0 is 100 %, and the traces and messages multiply by 100.
const Coefficient cent(1.0);

}  // namespace

// Gives the zone number under which the exoneration threshold is looked up. Codes 971 and 972
// share zone 2, and a code not listed here falls into zone 1, so an unknown fund gets a threshold
// lookup rather than an error.
unsigned short Tarification::zoneSeuil(const Code& caissePS) {
  if (egal(caissePS, "971") || egal(caissePS, "972")) return 2;
  if (egal(caissePS, "974")) return 3;
  if (egal(caissePS, "973")) return 4;
  return 1;
}

// Intersects the act's codes with the concept's values at the date. `present` is written only when
// both steps succeed, so callers set it to false beforehand, and again before reusing it for
// another concept.
uint16_t Tarification::aCodeDans(const ListeCodes& codes, unsigned short numero, const Date& date, bool& present) {
  ListeCodes valeurs, communs;
  uint16_t statut = lecture_->rechercherValeursConcept(numero, date, valeurs);
  if (statut == vod::VOD_OK) statut = communs.intersectionListe(codes, valeurs);
  if (statut == vod::VOD_OK) present = communs.lireNombreElements() != 0;
  return statut;
}

// Sets the rate to 100 % and the code to "7" for prevention, concept 17 being the list of
// prevention codes. `taux` and `exoneration` are in-out: they keep the caller's values when the
// act has no such code, or when it has several codes and the line does not declare prevention.
uint16_t Tarification::appliquerCExoPrevention(const Code& acte, const Booleen& prevention, const Date& date,
                                               Coefficient& taux, Code& exoneration) {
  Journal j(T, "appliquerCExoPrevention");
  Trace::ecrire(M, "acte = %s, prevention = %s", acte.lireValeur(), vraiFaux(prevention.lireValeur()));
  ListeCodes codes;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut != vod::VOD_OK) return j.fin(statut);
  bool dePrevention = false;
  statut = aCodeDans(codes, 17, date, dePrevention);
  if (statut != vod::VOD_OK || !dePrevention)
    return j.fin(prevention.lireValeur() ? regles::REGLES_ERR_PREVENTION_SANS_CODE : statut);
  if (codes.lireNombreElements() == 1) {
    // The act's only code is a prevention code: 100 % and "7" even when the line does not say
    // prevention, which the status tells.
    taux = cent;
    exoneration = Code('7');
    // The undeclared case returns its error status after the rate and code have been changed, so a
    // caller must not read that status as "nothing written".
    return j.fin(prevention.lireValeur() ? vod::VOD_OK : regles::REGLES_ERR_PREVENTION_NON_DECLAREE);
  }
  // With several codes, prevention is only one of the possible grounds, so the line's own
  // declaration decides. Without it the outputs stay as they were and the status is still VOD_OK.
  if (prevention.lireValeur()) {
    taux = cent;
    exoneration = Code('7');
  }
  return j.fin(vod::VOD_OK);
}

// Runs through the grounds for waiving the patient's share and stops at the first that holds:
// motive "N", concepts 15 and 16 whatever the amount, then concepts 13 and 14 once the base
// reaches the zone's threshold. VOD_OK does not mean exonerated; the caller has to look at the
// rate and code, which are unchanged when no ground holds.
uint16_t Tarification::appliquerCExoActe(const Code& caissePS, const Code& acte, const Date& date,
                                         const Montant& baseHorsForfait, const Code& motifExoneration,
                                         Coefficient& taux, Code& exoneration, Booleen& factureExoneree) {
  Trace::debut(M, "Tarification::appliquerCExoActe >> IN");
  Trace::ecrire(M, "caisse = %s, acte = %s, base hors forfait = %.2fE, motif = %s", caissePS.lireValeur(),
                acte.lireValeur(), baseHorsForfait.lireValeur(), motifExoneration.lireValeur());
  // Reset before the first return, so an earlier act's answer cannot survive a failure or an act
  // without exoneration.
  factureExoneree = Booleen('N');
  auto fin = [&](uint16_t statut) {
    // The literal is split before "e" because e is a hexadecimal digit and would otherwise be read
    // as part of the \xE9 escape. The lambdas capture by reference, so this trace shows the values
    // as exonerer left them.
    Trace::fin(M,
               "Tarification::appliquerCExoActe << OUT : cr = 0x%04X; taux de remboursement = %.f%%, exonerationTM = "
               "%s, facture exon\xE9r\xE9"
               "e = %s",
               statut, taux.lireValeur() * 100.0, exoneration.lireValeur(), vraiFaux(factureExoneree.lireValeur()));
    return statut;
  };
  auto exonerer = [&](char code, bool facture) {
    taux = cent;
    exoneration = Code(code);
    if (facture) factureExoneree = Booleen('O');
    return fin(vod::VOD_OK);
  };
  ListeCodes codes;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut != vod::VOD_OK) return fin(statut);
  // Motive "N" comes ahead of the concepts and gives code "3", but the act's codes are read first,
  // so a failure of that lookup is returned even for this motive.
  if (egal(motifExoneration, "N")) return exonerer('3', false);
  // Whatever the amount: concept 15 first, then 16 (which also exonerates the invoice); a
  // failed lookup counts as no code there.
  bool present = false;
  if (aCodeDans(codes, 15, date, present) == vod::VOD_OK && present) return exonerer('C', false);
  present = false;
  if (aCodeDans(codes, 16, date, present) == vod::VOD_OK && present) return exonerer('C', true);
  Montant seuil;
  statut = lecture_->rechercherSeuilExoTM(zoneSeuil(caissePS), date, seuil);
  if (statut != vod::VOD_OK) return fin(statut);
  // A base below the threshold ends here with nothing changed. For a threshold of 120, a base of
  // 119 stops and a base of 120 goes on to concepts 13 and 14.
  if (baseHorsForfait < seuil) return fin(vod::VOD_OK);
  present = false;
  // Concept 13 has to be tried before 14: both give code "C" at 100 %, but only 13 also exonerates
  // the invoice, so an act with codes in both must take this branch.
  if (aCodeDans(codes, 13, date, present) == vod::VOD_OK && present) return exonerer('C', true);
  present = false;
  statut = aCodeDans(codes, 14, date, present);
  if (statut != vod::VOD_OK) return fin(statut);
  if (present) return exonerer('C', false);
  return fin(vod::VOD_OK);
}

// Marks the session exonerated, value "2", on the strength of a single act: a code in concept 16
// is enough by itself, while a code in concept 13 also needs the base to reach the threshold. The
// mark is only ever set here, never cleared.
uint16_t Tarification::appliquerProd790A(const Code& acte, const Date& date, const Code& exoneration,
                                         const Code& caissePS, const Montant& baseHorsForfait, Seance& seance) {
  Journal j(T, "appliquerProd790A");
  // A line with another exoneration code has no effect on the session.
  if (!estUnDe(exoneration, {"0", "9", "C"})) return j.fin(vod::VOD_OK);
  const Code exoneree('2');
  ListeCodes codes;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  bool present = false;
  if (statut == vod::VOD_OK) statut = aCodeDans(codes, 16, date, present);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (present) seance.copySeanceExoneree(&exoneree);
  // The session may already carry "2", from the line above or from before this call; the threshold
  // could then add nothing, so its lookup is skipped.
  if (egal(ou(seance.lireSeanceExoneree()), "2")) return j.fin(vod::VOD_OK);
  Montant seuil;
  statut = lecture_->rechercherSeuilExoTM(zoneSeuil(caissePS), date, seuil);
  if (statut != vod::VOD_OK) return j.fin(statut);
  present = false;
  statut = aCodeDans(codes, 13, date, present);
  if (statut == vod::VOD_OK && present && !(baseHorsForfait < seuil)) seance.copySeanceExoneree(&exoneree);
  return j.fin(statut);
}

// Exonerates the session on the sum of its bases, where appliquerProd790A judges one act alone.
// With a threshold of 120, two concept 13 acts at 70 and 60 add up to 130 and exonerate the
// session, though neither reaches the threshold alone. A failed lookup on one line abandons the
// whole sum and leaves the session as it was.
uint16_t Tarification::appliquerProd790B(const Code& caissePS, Seance& seance) {
  Journal j(T, "appliquerProd790B");
  // The session's date serves for the concept, the acts' codes and the threshold alike, so the
  // whole sum is judged against one state of the referential.
  const Date& date = seance.date();
  ListeCodes seuilAtteint;
  uint16_t statut = lecture_->rechercherValeursConcept(13, date, seuilAtteint);
  if (statut != vod::VOD_OK) return j.fin(statut);
  double somme = 0.0;
  for (const LigneCCAM* l : seance.lignes()) {
    const Code& e = ou(l->lireExonerationTM());
    // Code "C" counts whatever the rate. Codes "9" and "0" count only below 100 %: a line with "0"
    // at 0.70 is taken, the same line at 1.0 is not.
    const bool prend = egal(e, "C") || (estUnDe(e, {"9", "0"}) && ou(l->lireTauxRemboursement()) < cent);
    if (!prend) continue;
    ListeCodes codes, communs;
    statut = lecture_->rechercherCodesExonerationTM(acte(*l), date, codes);
    if (statut == vod::VOD_OK) statut = communs.intersectionListe(codes, seuilAtteint);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // The test is on a non-empty intersection, so a line whose act has several codes in concept 13
    // still adds its base once.
    if (communs.lireNombreElements() != 0) somme += ou(l->lireBaseHorsForfait()).lireValeur();
  }
  Trace::ecrire(M, "la somme des bases de remboursement hors forfait pour la s\xE9" "ance = %.2fE", somme);
  Montant seuil;
  statut = lecture_->rechercherSeuilExoTM(zoneSeuil(caissePS), date, seuil);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Below the threshold the session is left alone, so a "2" set earlier remains.
  if (!(Montant(somme) < seuil)) {
    const Code exoneree('2');
    seance.copySeanceExoneree(&exoneree);
  }
  return j.fin(vod::VOD_OK);
}

// Raises an act of concept 13 to 100 % with code "C". Neither the threshold nor the session's
// state is examined here, so deciding that the act qualifies is up to the caller.
uint16_t Tarification::appliquerProd790C(const Code& acte, const Date& date, Code& exoneration, Coefficient& taux) {
  Journal j(T, "appliquerProd790C");
  // A line already at 100 % keeps the code that explains its rate; going on could replace a "7" or
  // a "3" with "C".
  if (!(taux < cent)) return j.fin(vod::VOD_OK);
  ListeCodes codes;
  bool present = false;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut == vod::VOD_OK) statut = aCodeDans(codes, 13, date, present);
  if (statut == vod::VOD_OK && present) {
    taux = cent;
    exoneration = Code('C');
  }
  return j.fin(statut);
}

// The counterpart of appliquerProd790C for a prestation attached to an act: the codes looked up
// are those of the attached act, and the prestation itself appears only in the trace. Only the
// rate is changed, as there is no exoneration parameter to update.
uint16_t Tarification::appliquerProd790D(const Code& prestation, const Code& acteRattache, const Date& date,
                                         Coefficient& taux) {
  Journal j(T, "appliquerProd790D");
  Trace::ecrire(M, "prestation = %s, acte de rattachement = %s", prestation.lireValeur(), acteRattache.lireValeur());
  if (!(taux < cent)) return j.fin(vod::VOD_OK);
  ListeCodes codes;
  bool present = false;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acteRattache, date, codes);
  if (statut == vod::VOD_OK) statut = aCodeDans(codes, 13, date, present);
  if (statut == vod::VOD_OK && present) taux = cent;
  return j.fin(statut);
}

// ---- checks of the exoneration code given ----

uint16_t Tarification::appliquerProd785(const Code& acte, const Date& date, const Code& exoneration,
                                        const Code& caissePS, const Montant& baseHorsForfait, Erreur& erreur) {
  Journal j(T, "appliquerProd785");
  // This check concerns lines given as not exonerated by the act. Other codes pass without a
  // lookup.
  if (!estUnDe(exoneration, {"0", "9"})) return j.fin(vod::VOD_OK);
  ListeCodes codes, c13, c14;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(13, date, c13);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(14, date, c14);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The threshold is read only once a code is found in concept 13 or 14, so an act outside both
  // passes without needing one. The base is the same for all the codes: the first match reports
  // the error if the threshold is reached, and below it the loop runs out and the line is
  // accepted.
  for (uint16_t i = 0; i < codes.lireNombreElements(); ++i) {
    if (!c13.contient(codes[i]) && !c14.contient(codes[i])) continue;
    Montant seuil;
    statut = lecture_->rechercherSeuilExoTM(zoneSeuil(caissePS), date, seuil);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // The threshold reached: the act could have been exonerated.
    if (!(baseHorsForfait < seuil)) return j.fin(copierValeurErreur(erreur, "PROD785", {acte}));
  }
  return j.fin(vod::VOD_OK);
}

// Refuses "0" or "9" for an act with a code in concept 15 or 16. No base or threshold is needed,
// because appliquerCExoActe exonerates those acts whatever the amount.
uint16_t Tarification::appliquerProd786(const Code& acte, const Date& date, const Code& exoneration,
                                        Erreur& erreur) {
  Journal j(T, "appliquerProd786");
  if (!estUnDe(exoneration, {"0", "9"})) return j.fin(vod::VOD_OK);
  ListeCodes codes, c16, c15;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(16, date, c16);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(15, date, c15);
  if (statut != vod::VOD_OK) return j.fin(statut);
  for (uint16_t i = 0; i < codes.lireNombreElements(); ++i)
    if (c16.contient(codes[i]) || c15.contient(codes[i])) return j.fin(copierValeurErreur(erreur, "PROD786", {acte}));
  return j.fin(vod::VOD_OK);
}

// Shared by PROD787 and PROD788, which differ in the codes they let through to it. An act with no
// code, or with two or more, is accepted, since prevention is then not its sole ground.
uint16_t Tarification::verifierPrevention(const char* regle, const Code& acte, const Date& date, Erreur& erreur) {
  ListeCodes codes;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut != vod::VOD_OK || codes.lireNombreElements() != 1) return statut;
  // One code only: it may not be a prevention code.
  ListeCodes c17;
  statut = lecture_->rechercherValeursConcept(17, date, c17);
  if (c17.contient(codes[0])) return copierValeurErreur(erreur, regle, {acte});
  return statut;
}

uint16_t Tarification::appliquerProd787(const Code& acte, const Date& date, const Code& exoneration,
                                        Erreur& erreur) {
  Journal j(T, "appliquerProd787");
  if (!estUnDe(exoneration, {"0", "9"})) return j.fin(vod::VOD_OK);
  return j.fin(verifierPrevention("PROD787", acte, date, erreur));
}

// Same test as PROD787, for lines exonerated on another ground. Code "7" is in neither list, as it
// is the right answer for such an act; appliquerProd789 judges it.
uint16_t Tarification::appliquerProd788(const Code& acte, const Date& date, const Code& exoneration,
                                        Erreur& erreur) {
  Journal j(T, "appliquerProd788");
  if (!estUnDe(exoneration, {"3", "4", "5", "C"})) return j.fin(vod::VOD_OK);
  return j.fin(verifierPrevention("PROD788", acte, date, erreur));
}

uint16_t Tarification::appliquerProd789(const Code& acte, const Date& date, const Code& exoneration,
                                        Erreur& erreur) {
  Journal j(T, "appliquerProd789");
  // The reverse of verifierPrevention: there the act calls for "7" and another code was given,
  // here "7" was given and the act has to justify it. Having several codes is no obstacle, one in
  // concept 17 is enough.
  if (!egal(exoneration, "7")) return j.fin(vod::VOD_OK);
  ListeCodes codes;
  bool present = false;
  // Whatever fails, the code "7" is refused: only a prevention code of the act allows it.
  if (lecture_->rechercherCodesExonerationTM(acte, date, codes) == vod::VOD_OK &&
      aCodeDans(codes, 17, date, present) == vod::VOD_OK && present)
    return j.fin(vod::VOD_OK);
  return j.fin(copierValeurErreur(erreur, "PROD789", {acte}));
}

// Refuses a code "C" when the act has a code in the given concept but its base is below the zone's
// threshold. With a threshold of 120, a base of 90 raises the error and a base of 120 does not. An
// act with no code in the concept passes: its "C" may rest on another ground.
uint16_t Tarification::verifierSeuil(unsigned short numeroConcept, const char* regle, const Code& acte, const Date& date,
                                     const Code& exoneration, const Code& caissePS, const Montant& base,
                                     Erreur& erreur) {
  if (!egal(exoneration, "C")) return vod::VOD_OK;
  ListeCodes codes;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut != vod::VOD_OK) return statut;
  for (uint16_t i = 0; i < codes.lireNombreElements(); ++i) {
    ListeCodes valeurs;
    statut = lecture_->rechercherValeursConcept(numeroConcept, date, valeurs);
    if (statut != vod::VOD_OK) return statut;
    if (!valeurs.contient(codes[i])) continue;
    Montant seuil;
    statut = lecture_->rechercherSeuilExoTM(zoneSeuil(caissePS), date, seuil);
    if (statut != vod::VOD_OK) return statut;
    // Only strictly below the threshold: a base at it within 1e-5 reaches it.
    if (base < seuil) return copierValeurErreur(erreur, regle, {acte});
  }
  return vod::VOD_OK;
}

uint16_t Tarification::appliquerProd791A(const Code& acte, const Date& date, const Code& exoneration,
                                         const Code& caissePS, const Montant& baseHorsForfait, Erreur& erreur) {
  Journal j(T, "appliquerProd791A");
  return j.fin(verifierSeuil(13, "PROD791A", acte, date, exoneration, caissePS, baseHorsForfait, erreur));
}

// Differs from PROD791A only in the concept, 14 instead of 13. The two checks are independent, so
// an act with codes in both and a base below the threshold fails both.
uint16_t Tarification::appliquerProd791B(const Code& acte, const Date& date, const Code& exoneration,
                                         const Code& caissePS, const Montant& baseHorsForfait, Erreur& erreur) {
  Journal j(T, "appliquerProd791B");
  return j.fin(verifierSeuil(14, "PROD791B", acte, date, exoneration, caissePS, baseHorsForfait, erreur));
}

// A code in concept 22 rules out "C" altogether, so neither the base nor the fund is asked for.
uint16_t Tarification::appliquerProd791C(const Code& acte, const Date& date, const Code& exoneration,
                                         Erreur& erreur) {
  Journal j(T, "appliquerProd791C");
  if (!egal(exoneration, "C")) return j.fin(vod::VOD_OK);
  ListeCodes codes;
  bool present = false;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut == vod::VOD_OK) statut = aCodeDans(codes, 22, date, present);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (present) return j.fin(copierValeurErreur(erreur, "PROD791C", {acte}));
  return j.fin(vod::VOD_OK);
}

// Applies to a session already exonerated, which the caller must have established: no session is
// passed and none is tested. `valeur` is the code named in the message, while `acte` is the one
// whose codes are looked up. For a concept 13 act, code "0" at 0.70 is an error; at 1.0, or with
// qualifier "N", it is accepted.
uint16_t Tarification::verifierSeance(const char* regle, const Code& valeur, const Coefficient& taux,
                                      const Code& acte, const Date& date, const Code& exoneration,
                                      const Code& qualificatif, Erreur& erreur) {
  ListeCodes codes;
  bool present = false;
  uint16_t statut = lecture_->rechercherCodesExonerationTM(acte, date, codes);
  if (statut == vod::VOD_OK) statut = aCodeDans(codes, 13, date, present);
  if (statut != vod::VOD_OK) return statut;
  // In an exonerated session an act of concept 13 goes to 100 %: a code "9" or "0" below it is
  // a mistake unless the expense is qualified "N".
  if (present && !egal(qualificatif, "N") && estUnDe(exoneration, {"9", "0"}) && taux < cent)
    return copierValeurErreur(erreur, regle, {valeur, exoneration});
  return vod::VOD_OK;
}

// The act is passed twice, as the code to report and as the one to look up.
uint16_t Tarification::appliquerProd792(const Coefficient& taux, const Code& acte, const Date& date,
                                        const Code& exoneration, const Code& qualificatifDepense, Erreur& erreur) {
  Journal j(T, "appliquerProd792");
  return j.fin(verifierSeance("PROD792", acte, taux, acte, date, exoneration, qualificatifDepense, erreur));
}

// The message names the prestation, but concept 13 is tested on the act it is attached to.
uint16_t Tarification::appliquerProd792B(const Code& prestation, const Coefficient& taux, const Code& acteRattache,
                                         const Date& date, const Code& exoneration, const Code& qualificatifDepense,
                                         Erreur& erreur) {
  Journal j(T, "appliquerProd792B");
  return j.fin(
      verifierSeance("PROD792B", prestation, taux, acteRattache, date, exoneration, qualificatifDepense, erreur));
}

// Code "1" is refused for every act, so the referential is not consulted.
uint16_t Tarification::appliquerProd793(const Code& acte, const Code& exoneration, Erreur& erreur) {
  Journal j(T, "appliquerProd793");
  if (egal(exoneration, "1")) return j.fin(copierValeurErreur(erreur, "PROD793", {acte, exoneration}));
  return j.fin(vod::VOD_OK);
}

// A rate below 100 % is accepted only with code "9" or "0", or with the expense qualified "N".
// Code "C" at 0.70 is an error, and its message receives 70.0 because the rate is turned into a
// percentage first.
uint16_t Tarification::appliquerProd795A(const Code& acte, const Code& exoneration, const Coefficient& taux,
                                         const Code& qualificatifDepense, Erreur& erreur) {
  Journal j(T, "appliquerProd795A");
  if (!egal(qualificatifDepense, "N") && !estUnDe(exoneration, {"9", "0"}) && taux < cent)
    return j.fin(copierValeurErreur(erreur, "PROD795A", {acte, exoneration, taux.lireValeur() * 100.0}));
  return j.fin(vod::VOD_OK);
}
