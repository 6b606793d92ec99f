// The regulatory production rules: each looks at the values of one line.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "reglementation.h"
#include "statuts_regles.h"
#include "trace.h"

using regles::M;

namespace {

// Entry and exit lines of an operation: "Reglementation::<name> >> IN" and "<< OUT : cr = ...".
class Journal {
 public:
  // Writes the entry line at once, so the object is created before anything else the rule traces.
  explicit Journal(const char* regle) : regle_(regle) { Trace::debut(M, "Reglementation::%s >> IN", regle); }
  // Hands back the status it receives, so that a rule can log and leave in one `return
  // j.fin(...)`. There is no destructor to do it: a return that bypasses this method leaves no
  // exit line.
  uint16_t fin(uint16_t statut) const {
    Trace::fin(M, "Reglementation::%s << OUT : cr = 0x%04X", regle_, statut);
    return statut;
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the rules pass string literals.
  const char* regle_;
};

// An exact comparison: case and blanks count, so "N" and "N " differ.
bool egal(const Code& a, const char* b) { return std::strcmp(a.lireValeur(), b) == 0; }
bool egal(const Code& a, const Code& b) { return egal(a, b.lireValeur()); }

// The patient's age at `date`: whole years with the days dropped, or the days under one year.
Periode age(const Date& date, const Date& naissance) {
  // There is no age before birth, so a default period is returned and the subtraction is not made.
  if (date < naissance) return Periode();
  unsigned short annees = 0, jours = 0;
  (date - naissance).lireValeur(annees, jours);
  // 12 years and 40 days give 12 years; 0 years and 40 days give 40 days. Dropping the days keeps
  // a patient at an age limit until the next birthday: at 16 years and 200 days a limit of 16
  // years is reached but not exceeded.
  return annees >= 1 ? Periode(annees, 0) : Periode(0, jours);
}

// The number the leading characters of a text spell: blanks skipped, an optional sign, digits
// up to the first other character; 0 when there is none.
long nombreDe(const Code& texte) {
  const char* c = texte.lireValeur();
  while (*c == ' ' || *c == '\t') ++c;
  bool negatif = false;
  // One sign at most is consumed, and only a minus changes the result.
  if (*c == '+' || *c == '-') negatif = *c++ == '-';
  long n = 0;
  // The bound on `n` prevents overflow on long texts: reading stops once the number has seven
  // significant digits, so it stays at or below 9999999. "04" gives 4 and "12A" gives 12.
  for (; *c >= '0' && *c <= '9' && n < 1000000; ++c) n = n * 10 + (*c - '0');
  return negatif ? -n : n;
}

// One trace line per element, with its index; an empty list leaves no line.
void tracerListe(const char* nom, const ListeCodes& liste) {
  for (uint16_t i = 0; i < liste.lireNombreElements(); ++i) Trace::ecrire(M, "%s[%u] = %s", nom, i, liste[i].lireValeur());
}

}  // namespace

// ---- modifiers ----

uint16_t Reglementation::appliquerProd136A(const ListeCodes& modificateurs, const Date& date, const Nombre& grille,
                                           Erreur& erreur) {
  // As in the other rules, a breach is not a failing status: `copierValeurErreur` fills the error
  // and its own status is what gets returned. Callers therefore have to look at `erreur` as well
  // as at the result.
  Journal j("appliquerProd136");
  tracerListe("modificateur", modificateurs);
  Nombre n;
  uint16_t statut = lecture_->rechercherNombreModificateursTarifants(date, n);
  // Covers two exits: a failed read returns its status, and a count of zero or less leaves nothing
  // to check and returns VOD_OK.
  if (statut != vod::VOD_OK || n.lireValeur() <= 0) return j.fin(statut);
  // Only the first `n` modifiers are checked. With a count of 2 and three modifiers, indexes 0 and
  // 1 are looked up and the third is left to `appliquerProd136B`.
  for (uint16_t i = 0; i < modificateurs.lireNombreElements() && i < n.lireValeur(); ++i)
    if (!lecture_->rechercherExistenceModificateur(modificateurs[i], date, grille))
      return j.fin(copierValeurErreur(erreur, "PROD136A", {modificateurs[i]}));
  return j.fin(vod::VOD_OK);
}

// Makes the same check as `appliquerProd136A` on the modifiers after the first `n`, so the two
// must read the same count to cover the list without a gap. Both log under the same name; the code
// of the error tells them apart.
uint16_t Reglementation::appliquerProd136B(const ListeCodes& modificateurs, const Date& date, const Nombre& grille,
                                           Erreur& erreur) {
  Journal j("appliquerProd136");
  tracerListe("modificateur", modificateurs);
  Nombre n;
  uint16_t statut = lecture_->rechercherNombreModificateursTarifants(date, n);
  // A list no longer than the count has nothing beyond it. The status returned is then VOD_OK, or
  // the failure of the read.
  if (statut != vod::VOD_OK || modificateurs.lireNombreElements() <= n.lireValeur()) return j.fin(statut);
  // With a count of 2 and four modifiers, indexes 2 and 3 are checked. A negative count has to
  // become 0 before the cast: -1 would wrap to 65535 and the loop would check nothing. A positive
  // count fits the type, since it is below the size of the list here.
  for (uint16_t i = n.lireValeur() < 0 ? 0 : static_cast<uint16_t>(n.lireValeur()); i < modificateurs.lireNombreElements(); ++i)
    if (!lecture_->rechercherExistenceModificateur(modificateurs[i], date, grille))
      return j.fin(copierValeurErreur(erreur, "PROD136B", {modificateurs[i]}));
  return j.fin(vod::VOD_OK);
}

// Each modifier is compared only with those after it, in the list of the earlier one. For J, K, U
// the list of J must hold K and U, and that of K must hold U; whether the list of K holds J is not
// asked. The order of the line thus decides which list is consulted.
uint16_t Reglementation::appliquerProd190(const ListeCodes& modificateurs, const Date& date, Erreur& erreur) {
  Journal j("appliquerProd190");
  tracerListe("modificateur", modificateurs);
  ListeCodes compatibles;
  for (uint16_t a = 0; a < modificateurs.lireNombreElements(); ++a) {
    // This read is also made for the last modifier, which has none after it, so its failure is
    // returned even when the line has a single modifier.
    const uint16_t statut = lecture_->rechercherModificateursCompatibles(modificateurs[a], date, compatibles);
    if (statut != vod::VOD_OK) return j.fin(statut);
    for (uint16_t c = a + 1; c < modificateurs.lireNombreElements(); ++c)
      if (!compatibles.contient(modificateurs[c]))
        return j.fin(copierValeurErreur(erreur, "PROD190", {modificateurs[a], modificateurs[c]}));
  }
  return j.fin(vod::VOD_OK);
}

// The applicable modifiers are read once for the act and activity, before the line's own are
// looked at, so a failed read is returned even for a line without modifiers. The first modifier
// outside the list is reported and the rest are not examined.
uint16_t Reglementation::appliquerProd550(const Code& acte, const Code& activite, const ListeCodes& modificateurs,
                                          const Date& date, Erreur& erreur) {
  Journal j("appliquerProd550");
  ListeCodes applicables;
  const uint16_t statut = lecture_->rechercherModificateursApplicables(acte, activite, date, applicables);
  if (statut != vod::VOD_OK) return j.fin(statut);
  tracerListe("applicable", applicables);
  for (uint16_t i = 0; i < modificateurs.lireNombreElements(); ++i)
    if (!applicables.contient(modificateurs[i]))
      return j.fin(copierValeurErreur(erreur, "PROD550", {acte, activite, modificateurs[i]}));
  return j.fin(vod::VOD_OK);
}

// Compares the patient's age with the limits of each modifier in turn, the maximum before the
// minimum, and stops at the first one broken. The error names the modifier but not which of the
// two limits it broke.
uint16_t Reglementation::appliquerProd555(const ListeCodes& modificateurs, const Date& date, const Date& dateNaissance,
                                          Erreur& erreur) {
  Journal j("appliquerProd555");
  const Periode agePatient = age(date, dateNaissance);
  for (uint16_t i = 0; i < modificateurs.lireNombreElements(); ++i) {
    Periode limite;
    uint16_t statut = lecture_->rechercherAgeMaximumModificateur(modificateurs[i], date, limite);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // An unset limit restricts nothing, and the limit itself is allowed: a maximum of 7 years
    // accepts age 7 and refuses age 8.
    if (limite.estRenseigne() && limite < agePatient)
      return j.fin(copierValeurErreur(erreur, "PROD555", {modificateurs[i]}));
    statut = lecture_->rechercherAgeMinimumModificateur(modificateurs[i], date, limite);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // Strict as well, so a patient who has just reached the minimum age is accepted.
    if (limite.estRenseigne() && agePatient < limite)
      return j.fin(copierValeurErreur(erreur, "PROD555", {modificateurs[i]}));
  }
  return j.fin(vod::VOD_OK);
}

// Walks through the line's modifiers and `modificateursOC` together: the equivalents of the first
// ones must be exactly the codes of the second list, in the same order. The texts for the error
// are built only when they differ.
uint16_t Reglementation::appliquerProd798A(const ListeCodes& modificateurs, const ListeCodes& modificateursOC,
                                           const Date& date, Erreur& erreur) {
  Journal j("appliquerProd798A");
  tracerListe("modificateur", modificateurs);
  tracerListe("modificateurOC", modificateursOC);
  Nombre n;
  uint16_t statut = lecture_->rechercherNombreModificateursTransmissibles(date, n);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The smaller of the count and the size of the list. A negative count makes `k` negative, and
  // the loop below does not run.
  const long k = n.lireValeur() < modificateurs.lireNombreElements() ? n.lireValeur() : modificateurs.lireNombreElements();
  // Index of the next code expected in `modificateursOC`; it moves only on a match.
  uint16_t p = 0;
  bool ecart = false;
  for (long i = 0; i < k && !ecart; ++i) {
    Code equivalent;
    statut = lecture_->rechercherModificateurOC(modificateurs[static_cast<uint16_t>(i)], date, equivalent);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // A modifier without equivalent takes no place in the other list. If three modifiers have the
    // equivalents X, none and Y, the list X, Y matches: `p` goes to 1, stays there, then reaches
    // 2.
    if (!equivalent.estRenseigne()) continue;
    if (p >= modificateursOC.lireNombreElements() || !egal(equivalent, modificateursOC[p]))
      ecart = true;
    else
      ++p;
  }
  // Codes left over are a difference too: with the list X, Y, Z the same walk ends with `p` at 2
  // out of 3 and the rule raises.
  if (!ecart && p >= modificateursOC.lireNombreElements()) return j.fin(vod::VOD_OK);
  // These buffers hold the texts passed to the error, so they must live until `copierValeurErreur`
  // returns. If one cannot be allocated, that status is returned and PROD798A is not raised.
  std::unique_ptr<char[]> ligne, oc;
  statut = listerElements(modificateurs, ligne);
  if (statut == vod::VOD_OK) statut = listerElements(modificateursOC, oc);
  if (statut == vod::VOD_OK) statut = copierValeurErreur(erreur, "PROD798A", {ligne.get(), oc.get()});
  return j.fin(statut);
}

// Writes the codes one after another, each with a blank in front, so the text of a list that is
// not empty starts with a blank: E and J give " E J" in 5 bytes with the terminator. An empty list
// gives an empty text of 1 byte. The caller owns the buffer.
uint16_t Reglementation::listerElements(const ListeCodes& codes, std::unique_ptr<char[]>& texte) {
  // One blank and the element's own characters per element, and the terminator.
  std::size_t taille = 1;
  for (uint16_t i = 0; i < codes.lireNombreElements(); ++i) taille += 1 + std::strlen(codes[i].lireValeur());
  // The nothrow form gives null when memory runs out, which becomes a status; a plain `new` would
  // throw through the rules.
  texte.reset(new (std::nothrow) char[taille]);
  if (texte == nullptr) return vod::VOD_ERR_MEMOIRE;
  char* c = texte.get();
  for (uint16_t i = 0; i < codes.lireNombreElements(); ++i) {
    *c++ = ' ';
    const std::size_t n = std::strlen(codes[i].lireValeur());
    // Copies the characters without their terminator; the only one is written after the loop.
    std::memcpy(c, codes[i].lireValeur(), n);
    c += n;
  }
  *c = '\0';
  return vod::VOD_OK;
}

// ---- prestations and grouping codes ----

uint16_t Reglementation::appliquerProd170(const Code& prestation, const Date& date, Erreur& erreur) {
  Journal j("appliquerProd170");
  Trace::ecrire(M, "prestation = %s, date = %s", prestation.lireValeur(), date.lireValeur());
  // PROD170 and PROD220 ask the same question and raise on opposite answers: here a prestation
  // that is a grouping code is the breach, there one that is not. The answer is used as a plain
  // yes or no, so there is no status to pass on.
  if (lecture_->rechercherExistenceCodeRegroupement(prestation, date))
    return j.fin(copierValeurErreur(erreur, "PROD170", {prestation}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd220(const Code& prestation, const Date& date, Erreur& erreur) {
  Journal j("appliquerProd220");
  Trace::ecrire(M, "prestation = %s, date = %s", prestation.lireValeur(), date.lireValeur());
  if (!lecture_->rechercherExistenceCodeRegroupement(prestation, date))
    return j.fin(copierValeurErreur(erreur, "PROD220", {prestation}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd211(const Code& specialite, const Code& prestation, const Date& date,
                                          Erreur& erreur) {
  Journal j("appliquerProd211");
  Trace::ecrire(M, "code specialit\xE9  = %s, code prestation = %s, date = %s", specialite.lireValeur(),
                prestation.lireValeur(), date.lireValeur());
  Date obligation;
  // The prestation comes before the specialty here, the reverse of this method's own parameters.
  // Both are `Code`, so the compiler would not notice a swap.
  const uint16_t statut = lecture_->rechercherDateObligationCodage(prestation, specialite, obligation);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The obligation starts on its own date: if it is 1 March, 28 February passes and 1 March
  // raises. Without a date there is no obligation.
  if (obligation.estRenseigne() && !(date < obligation))
    return j.fin(copierValeurErreur(erreur, "PROD211", {prestation}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd798(const Code& acte, const Code& activite, const Date& date,
                                          const Code& prestation, Erreur& erreur) {
  Journal j("appliquerProd798");
  Code regroupement;
  const uint16_t statut = lecture_->rechercherCodeRegroupement(acte, activite, date, regroupement);
  // A failed read does not end the rule: the grouping code is reset and then compared like any
  // other, so a prestation that differs from it raises PROD798. The status of the read is returned
  // only when the two are equal.
  if (statut != vod::VOD_OK) regroupement = Code();
  Trace::ecrire(M, "code regroupement = %s, prestation = %s", regroupement.lireValeur(), prestation.lireValeur());
  if (!egal(regroupement, prestation)) return j.fin(copierValeurErreur(erreur, "PROD798", {acte, activite, prestation}));
  return j.fin(statut);
}

uint16_t Reglementation::appliquerProd930(const Code& acte, const Code& forfaitCMU, const Date& date, Erreur& erreur) {
  Journal j("appliquerProd930");
  ListeCodes forfaits;
  const uint16_t statut = lecture_->rechercherActesForfaitCMU(acte, date, forfaits);
  if (statut != vod::VOD_OK) return j.fin(statut);
  tracerListe("forfaitCMU", forfaits);
  // The package given with the line must be among those of the act on that date; the error names
  // the act alone.
  if (!forfaits.contient(forfaitCMU)) return j.fin(copierValeurErreur(erreur, "PROD930", {acte}));
  return j.fin(vod::VOD_OK);
}

// The answer comes back through `reponse`, and the status returned is VOD_OK on every call, so it
// tells the caller nothing about the answer.
uint16_t Reglementation::acteCompatbileCMU(const Code& prestation, Booleen& reponse) {
  Journal j("acteCompatbileCMU");
  lecture_->rechercherForfaitCMU(prestation, reponse);
  return j.fin(vod::VOD_OK);
}

// ---- the act, its activity and phase ----

uint16_t Reglementation::appliquerProd500(const Code& acte, Erreur& erreur) {
  Journal j("appliquerProd500");
  // An act that is not found is the breach itself here, not a failure to be returned.
  if (!lecture_->rechercherExistenceActe(acte)) return j.fin(copierValeurErreur(erreur, "PROD500", {acte}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd510(const Code& acte, const Date& date, Erreur& erreur) {
  Journal j("appliquerProd510");
  Date creation, fin;
  uint16_t statut = lecture_->rechercherDateCreation(acte, creation);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherDateFin(acte, fin);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Both ends of the period are included, and an act without an end date stays open. For an act
  // created on 1 January 2020 and ended on 31 December 2023, both days pass and 1 January 2024
  // raises.
  if (date < creation || (fin.estRenseigne() && fin < date))
    return j.fin(copierValeurErreur(erreur, "PROD510", {acte}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd511A(const Code& acte, const Date& date, const Date& dateNaissance,
                                           Erreur& erreur) {
  Journal j("appliquerProd511A");
  // Needs no read: only the two dates count. An act on the day of birth passes, and the date goes
  // into the error as text beside the act.
  if (date < dateNaissance) return j.fin(copierValeurErreur(erreur, "PROD511A", {acte, date.lireValeur()}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd530(const Code& acte, const Code& activite, Erreur& erreur) {
  Journal j("appliquerProd530");
  ListeCodes activites;
  const uint16_t statut = lecture_->rechercherActivites(acte, activites);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The activity is looked up among those of the act whatever the date, since this rule receives
  // none.
  if (!activites.contient(activite)) return j.fin(copierValeurErreur(erreur, "PROD530", {acte, activite}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd540(const Code& acte, const Code& activite, const Code& phase, Erreur& erreur) {
  Journal j("appliquerProd540");
  ListeCodes phases;
  // The phases are read for the act together with its activity, so a phase that exists only under
  // another activity of the act is refused.
  const uint16_t statut = lecture_->rechercherPhasesDeTraitement(acte, activite, phases);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (!phases.contient(phase)) return j.fin(copierValeurErreur(erreur, "PROD540", {acte, activite, phase}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd670(const Code& acte, const Code& activite, const Date& date,
                                          const Code& specialite, Erreur& erreur) {
  Journal j("appliquerProd670");
  Code classe;
  uint16_t statut = lecture_->rechercherRegroupementSpecialites(specialite, date, classe);
  // A specialty without a class on this date is a breach, not a failed read, because such a
  // practitioner cannot match the classes below. Any other failure is returned as it is.
  if (statut == vod::VOD_ERR_ABSENT) return j.fin(copierValeurErreur(erreur, "PROD670", {acte, activite}));
  if (statut != vod::VOD_OK) return j.fin(statut);
  ListeCodes classes;
  statut = lecture_->rechercherClassesSpecialitesExecutant(acte, activite, date, classes);
  if (statut != vod::VOD_OK) return j.fin(statut);
  tracerListe("classe", classes);
  // The class of the specialty is compared, not the specialty, so specialties of one class get the
  // same answer for an act and activity.
  if (!classes.contient(classe)) return j.fin(copierValeurErreur(erreur, "PROD670", {acte, activite}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd690A(const Code& prestation, LigneActe::Type type, const Code& actePrincipal,
                                           const Date& date, Erreur& erreur) {
  Journal j("appliquerProd690A");
  Code frais;
  uint16_t statut = lecture_->rechercherFraisDeplacement(actePrincipal, frais);
  if (statut != vod::VOD_OK) return j.fin(statut);
  ListeCodes type1, type2;
  // Both lists are read before the type is looked at, so a failure on either is returned even for
  // a type that uses neither.
  statut = lecture_->rechercherValeursConcept(11, date, type1);
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(12, date, type2);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Each of the two attached types has its own list of accepted travel codes: concept 11 for
  // RATTACHEE_1620, concept 12 for RATTACHEE_1630. A line of another type is accepted.
  const bool admis = type == LigneActe::RATTACHEE_1620   ? type1.contient(frais)
                     : type == LigneActe::RATTACHEE_1630 ? type2.contient(frais)
                                                         : true;
  if (!admis) return j.fin(copierValeurErreur(erreur, "PROD690A", {prestation, actePrincipal}));
  return j.fin(vod::VOD_OK);
}

// ---- teeth ----

uint16_t Reglementation::appliquerProd695(const Code& acte, const Code& activite, const Code& phase,
                                          Booleen& reponse) {
  // Used for the entry line only. The exit line is written by hand below because it also shows the
  // answer; calling `fin` as well would log the exit twice.
  Journal j("appliquerProd695");
  Code nombre;
  const uint16_t statut = lecture_->rechercherNombreDents(acte, activite, phase, nombre);
  // The answer is written only after a successful read; otherwise the caller's value stays and is
  // what the trace shows. An unset count, "0" or a text that does not start with a number gives
  // 'N'.
  if (statut == vod::VOD_OK) reponse = Booleen(nombre.estRenseigne() && nombreDe(nombre) != 0 ? 'O' : 'N');
  Trace::fin(M, "Reglementation::appliquerProd695 << OUT : cr = 0x%04X, priseEnCompteNumeroDent = %s", statut,
             reponse.lireValeur() ? "vrai" : "faux");
  return statut;
}

uint16_t Reglementation::appliquerProd696(const Code& acte, const Code& activite, const Date& date, Booleen& reponse) {
  Trace::debut(M, "Reglementation::appliquerProd696 >> IN");
  Code categorie;
  uint16_t statut = lecture_->rechercherCategorieMedicale(acte, activite, date, categorie);
  if (statut == vod::VOD_OK) {
    ListeCodes dentaires;
    statut = lecture_->rechercherValeursConcept(4, date, dentaires);
    // Written once the category is known, whatever the second read returned, so the caller must
    // check the status before using the answer. If the category could not be read, `reponse` keeps
    // the value it came with.
    reponse = Booleen(dentaires.contient(categorie) ? 'O' : 'N');
  }
  Trace::fin(M, "Reglementation::appliquerProd696 << OUT : cr = 0x%04X, acteDentaire = %s", statut,
             reponse.lireValeur() ? "vrai" : "faux");
  return statut;
}

uint16_t Reglementation::appliquerProd700(const Code& acte, const Code& activite, const Code& phase,
                                          const ListeCodes& dents, Erreur& erreur) {
  Journal j("appliquerProd700");
  // Raises for any empty list without looking at the norm. Whether the phase has a tooth count at
  // all is what `appliquerProd695` answers.
  if (dents.lireNombreElements() == 0) return j.fin(copierValeurErreur(erreur, "PROD700", {acte, activite, phase}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd702(const Code& acte, const Code& activite, const Code& phase,
                                          const ListeCodes& dents, Erreur& erreur) {
  Journal j("appliquerProd702");
  Code nombre;
  const uint16_t statut = lecture_->rechercherNombreDents(acte, activite, phase, nombre);
  if (statut != vod::VOD_OK) return j.fin(statut);
  const long minimum = nombreDe(nombre);
  // Only a number from 1 to 16 is taken as a minimum; zero, negative and larger ones impose
  // nothing. With 3, two teeth raise and three pass; with 20, two teeth pass. Extra teeth are not
  // refused here.
  if (minimum >= 1 && minimum <= 16 && dents.lireNombreElements() < minimum)
    return j.fin(copierValeurErreur(erreur, "PROD702", {acte, activite, phase}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd710(const Code& acte, const Code& activite, const Code& phase,
                                          const ListeCodes& dents, Erreur& erreur) {
  Journal j("appliquerProd710");
  ListeCodes incompatibles;
  const uint16_t statut = lecture_->rechercherDentsIncompatibles(acte, activite, phase, incompatibles);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The teeth are checked in the order of the line and the first incompatible one is reported, as
  // the fourth value after act, activity and phase.
  for (uint16_t i = 0; i < dents.lireNombreElements(); ++i)
    if (incompatibles.contient(dents[i]))
      return j.fin(copierValeurErreur(erreur, "PROD710", {acte, activite, phase, dents[i]}));
  return j.fin(vod::VOD_OK);
}

// ---- ages of the phase ----

uint16_t Reglementation::appliquerProd720(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                                          const Date& dateNaissance, Erreur& erreur) {
  Journal j("appliquerProd720");
  Periode minimum;
  const uint16_t statut = lecture_->rechercherAgeMinimal(acte, activite, phase, minimum);
  // A failed read and a phase without a minimum leave by the same exit; in the second case the
  // status is already VOD_OK.
  if (statut != vod::VOD_OK || !minimum.estRenseigne()) return j.fin(statut);
  // The minimum itself is accepted: with 18 years, a patient aged 18 passes and one aged 17
  // raises.
  if (age(date, dateNaissance) < minimum)
    return j.fin(copierValeurErreur(erreur, "PROD720", {acte, activite, phase}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd730(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                                          const Date& dateNaissance, Erreur& erreur) {
  Journal j("appliquerProd730");
  Periode maximum;
  const uint16_t statut = lecture_->rechercherAgeMaximal(acte, activite, phase, maximum);
  if (statut != vod::VOD_OK || !maximum.estRenseigne()) return j.fin(statut);
  // Since `age` drops the days after the first year, a patient of 15 years and 300 days still
  // passes a maximum of 15 years and raises from the sixteenth birthday.
  if (maximum < age(date, dateNaissance))
    return j.fin(copierValeurErreur(erreur, "PROD730", {acte, activite, phase}));
  return j.fin(vod::VOD_OK);
}

// ---- reimbursement ----

namespace {

// A base given, or a qualifier other than "N": what a non-reimbursable act may not carry.
bool porteUneBase(const Montant& base, const Montant& baseTheorique, const Code& qualificatif) {
  // One of the three is enough: a line carries nothing only when both amounts are unset and the
  // qualifier is exactly "N".
  return base.estRenseigne() || baseTheorique.estRenseigne() || !egal(qualificatif, "N");
}

}  // namespace

uint16_t Reglementation::appliquerProd760(const Code& acte, const Date& date, const Montant& baseRemboursement,
                                          const Montant& baseTheoriqueAMO, const Code& qualificatifDepense,
                                          Erreur& erreur) {
  Journal j("appliquerProd760");
  Code admission;
  uint16_t statut = lecture_->rechercherAdmissionRemboursement(acte, date, admission);
  ListeCodes codes;
  // Made only if the admission was read, so `statut` holds the first failure and one test covers
  // both reads.
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(6, date, codes);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Both conditions are needed: an admission code outside concept 6 may come with amounts, and one
  // inside it is accepted when the line carries no base.
  if (codes.contient(admission) && porteUneBase(baseRemboursement, baseTheoriqueAMO, qualificatifDepense))
    return j.fin(copierValeurErreur(erreur, "PROD760", {acte}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd765(const Code& acte, const Date& date, const Montant& baseRemboursement,
                                          const Montant& baseTheoriqueAMO, const Code& qualificatifDepense,
                                          const Code& codeRemboursement, Erreur& erreur) {
  Journal j("appliquerProd765");
  // This value lifts the rule before anything is read, so a failing read cannot surface for such a
  // line. Otherwise the check is that of `appliquerProd760` with concept 7 in place of 6.
  if (egal(codeRemboursement, "O")) return j.fin(vod::VOD_OK);
  Code admission;
  uint16_t statut = lecture_->rechercherAdmissionRemboursement(acte, date, admission);
  ListeCodes codes;
  if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(7, date, codes);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (codes.contient(admission) && porteUneBase(baseRemboursement, baseTheoriqueAMO, qualificatifDepense))
    return j.fin(copierValeurErreur(erreur, "PROD765", {acte}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd780(const Code& acte, const Date& date, const Code& ententePrealable,
                                          Erreur& erreur) {
  Journal j("appliquerProd780");
  Booleen soumis;
  const uint16_t statut = lecture_->rechercherEntentePrealable(acte, date, soumis);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // Only an act subject to prior agreement restricts the value, and then "0", "4" and "5" are the
  // accepted ones; any other raises. For an act that is not subject, the value is not looked at.
  if (soumis.lireValeur() && !egal(ententePrealable, "0") && !egal(ententePrealable, "4") &&
      !egal(ententePrealable, "5"))
    return j.fin(copierValeurErreur(erreur, "PROD780", {acte}));
  return j.fin(vod::VOD_OK);
}

// ---- insurance and practitioner ----

uint16_t Reglementation::appliquerProd890(const Code& acte, const Code& natureAssurance, Erreur& erreur) {
  Journal j("appliquerProd890");
  ListeCodes natures;
  const uint16_t statut = lecture_->rechercherNaturesAssurance(acte, natures);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The natures are read for the act alone, without a date, and the error names the act but not
  // the nature refused.
  if (!natures.contient(natureAssurance)) return j.fin(copierValeurErreur(erreur, "PROD890", {acte}));
  return j.fin(vod::VOD_OK);
}

uint16_t Reglementation::appliquerProd895A(const Code& acte, const Code& activite, const Code& agrementRadio,
                                           const Date&, Erreur& erreur) {
  Journal j("appliquerProd895A");
  // Only the value "0" is examined further; with any other the rule passes without a read and does
  // not compare it with the approvals of the act.
  if (!egal(agrementRadio, "0")) return j.fin(vod::VOD_OK);
  ListeCodes agrements;
  const uint16_t statut = lecture_->rechercherAgrementsRadio(acte, activite, agrements);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // One listed approval for the act and activity is enough to raise, whichever it is. The date
  // parameter has no name because the rule does not use it.
  if (agrements.lireNombreElements() != 0) return j.fin(copierValeurErreur(erreur, "PROD895A", {acte, activite}));
  return j.fin(vod::VOD_OK);
}
