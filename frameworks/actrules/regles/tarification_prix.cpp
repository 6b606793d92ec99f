// The price and base rules: the unit price of an act in the professional's grid with the
// overseas surcharge, the checks of given prices and bases, and the chain that computes the
// reimbursement bases of every line of an association.
#include "outils_regles.h"
#include "regles.h"

using regles::M;
using namespace regles::outils;

namespace {

constexpr const char* T = "Tarification";

// Writes explicit zeros, so a line that is not reimbursed ends with three known amounts and keeps
// nothing from an earlier computation.
void zero(LigneCCAM& l) {
  const Montant rien(0.0);
  l.copyBaseRemboursement(rien);
  l.copyBaseHorsForfait(rien);
  l.copyBaseTheoriqueAMO(rien);
}

// Overseas position of the unit-price surcharge: 971 → 1, 972 → 2, 973 → 3, 974 → 4; 0 for
// any other fund (no surcharge).
unsigned short positionDOM(const Code& caissePS) {
  // An absent fund takes the same path as one outside the table: position 0, no surcharge.
  if (!caissePS.estRenseigne()) return 0;
  // The order of this table is the result: index 2 holds "973" and gives position 3. Reordering it
  // would read another fund's surcharge, and the loop bound must follow its length.
  static const char* const caisses[] = {"971", "972", "973", "974"};
  for (unsigned short i = 0; i < 4; ++i)
    if (egal(caissePS, caisses[i])) return static_cast<unsigned short>(i + 1);
  return 0;
}

}  // namespace

// The act's admission code is compared with two lists. Concept 6 comes first and settles the
// answer as no; a code in concept 7 is reimbursable only when the line's reimbursement code is
// "O"; a code in neither list is reimbursable. Callers must test the status before using the flag,
// and a failed admission lookup leaves it untouched.
uint16_t Tarification::appliquerProd763A(const Code& acte, const Date& date, const Code& codeRemboursement,
                                         Booleen& acteRemboursable) {
  Journal j(T, "appliquerProd763A");
  Code admission;
  uint16_t statut = lecture_->rechercherAdmissionRemboursement(acte, date, admission);
  if (statut != vod::VOD_OK) return j.fin(statut);
  Trace::ecrire(M, "acte = %s, admission au remboursement = %s, code remboursement = %s", acte.lireValeur(),
                admission.lireValeur(), codeRemboursement.lireValeur());
  ListeCodes nonRemboursables;
  if (lecture_->rechercherValeursConcept(6, date, nonRemboursables) == vod::VOD_OK &&
      nonRemboursables.contient(admission)) {
    acteRemboursable = Booleen('N');
    return j.fin(vod::VOD_OK);
  }
  ListeCodes exceptionnels;
  statut = lecture_->rechercherValeursConcept(7, date, exceptionnels);
  if (statut == vod::VOD_OK && exceptionnels.contient(admission))
    acteRemboursable = Booleen(egal(codeRemboursement, "O") ? 'O' : 'N');
  else
    acteRemboursable = Booleen('O');
  return j.fin(statut);
}

// Finds the reimbursable line with the highest unit price among the acts subject to reduction,
// flags it and returns its act. It reads the price already held by each line, so prices must be
// filled in beforehand. A lookup failure ends the search, and the status then tells the caller
// that the choice is incomplete.
uint16_t Tarification::appliquerProd656A(AssociationCCAM& association, Code& actePlusFort) {
  Journal j(T, "appliquerProd656A");
  // Starts below zero so that a line priced 0.00 can still be chosen.
  Montant plusHaut(-1.0);
  LigneCCAM* choisie = nullptr;
  uint16_t statut = vod::VOD_OK;
  for (LigneCCAM* l : association.lignes()) {
    Code type;
    ListeCodes sansReduction;
    statut = lecture_->rechercherTypeActe(acte(*l), type);
    if (statut == vod::VOD_OK) statut = lecture_->rechercherValeursConcept(1, date(*l), sansReduction);
    if (statut != vod::VOD_OK) break;
    // Act types listed under concept 1 escape the reduction, so they do not compete for the
    // strongest act however high their price.
    if (sansReduction.contient(type)) continue;
    Booleen remboursable;
    statut = appliquerProd763A(acte(*l), date(*l), ou(l->lireCodeRemboursement()), remboursable);
    if (statut != vod::VOD_OK) break;
    const Montant& prix = ou(l->lirePrixUnitaire());
    // The strict comparison keeps the first of equal prices: with 50, 80 and 80 the second line is
    // chosen, so the order of the lines matters.
    if (remboursable.lireValeur() && plusHaut < prix) {
      choisie = l;
      plusHaut = prix;
    }
  }
  if (choisie != nullptr) {
    choisie->fixerTopActePuMax(Booleen('O'));
    actePlusFort = acte(*choisie);
  } else {
    // An empty code tells the caller that no line qualified.
    actePlusFort = Code();
  }
  Trace::ecrire(M, "acte de plus fort prix unitaire = %s", actePlusFort.lireValeur());
  return j.fin(statut);
}

// Decides whether a line is subject to the association coefficient. An act type under concept 1 is
// not. Otherwise a line with an association code is, even if it is the strongest act, and a line
// without one is unless it is the strongest: of two uncoded acts at 80 and 50, only the one at 50
// is reduced.
uint16_t Tarification::appliquerProd656B(const Code& acte, const Booleen& topActePuMax, const Date& date,
                                         const Code& codeAssociation, Booleen& topReduction) {
  Journal j(T, "appliquerProd656B");
  // Set before the lookups so that each early return leaves a defined value.
  topReduction = Booleen('N');
  Code type;
  uint16_t statut = lecture_->rechercherTypeActe(acte, type);
  if (statut != vod::VOD_OK) return j.fin(statut);
  ListeCodes sansReduction;
  statut = lecture_->rechercherValeursConcept(1, date, sansReduction);
  if (statut == vod::VOD_OK && !sansReduction.contient(type) &&
      (codeAssociation.estRenseigne() || !topActePuMax.lireValeur()))
    topReduction = Booleen('O');
  Trace::ecrire(M, "top reduction = %s", vraiFaux(topReduction.lireValeur()));
  return j.fin(statut);
}

uint16_t Tarification::appliquerProd655(const Code& codeAssociation, const Date& date, const Booleen& topReduction,
                                        const Nombre& grille, Coefficient& coefficient) {
  Journal j(T, "appliquerProd655");
  if (!topReduction.lireValeur()) {
    coefficient = Coefficient(1.0);
    return j.fin(vod::VOD_OK);
  }
  return j.fin(lecture_->rechercherCoefficientAssociationNonPrevue(codeAssociation, date, grille, coefficient));
}

// Gives the coefficient for a line without an association code, in two steps: the act paired with
// the strongest act yields a tariff rule, then that rule, the date and the grid yield the
// coefficient. If the pair has no rule, the lookup's status is returned as it is.
uint16_t Tarification::appliquerProd640(const Code& acte, const Code& activite, const Date& date,
                                        const Booleen& topReduction, const Code& actePlusFort, const Nombre& grille,
                                        Coefficient& coefficient) {
  Journal j(T, "appliquerProd640");
  if (!topReduction.lireValeur()) {
    coefficient = Coefficient(1.0);
    return j.fin(vod::VOD_OK);
  }
  Code regle;
  uint16_t statut = lecture_->rechercherRegleAssociation(acte, activite, actePlusFort, regle, date);
  if (statut != vod::VOD_OK) return j.fin(statut);
  Trace::ecrire(M, "regle tarifaire = %s", regle.lireValeur());
  // Read into a local so that the caller's coefficient changes only on success.
  Coefficient lu;
  statut = lecture_->rechercherCoefficientRegle(regle, date, grille, lu);
  // A rule of the act's associations missing from the table of tariff rules is an inconsistency
  // of the referential.
  if (statut == vod::VOD_ERR_ABSENT) statut = vod::VOD_ERR_TABLE;
  if (statut == vod::VOD_OK) coefficient = lu;
  return j.fin(statut);
}

// The supplement needs three conditions together: it is claimed with "C", the place of execution
// is "0" and no place identifier is given. Otherwise it is an explicit 0.00, which
// appliquerProd870 can add without a special case.
uint16_t Tarification::appliquerProd860(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                                        const Code& supplementCharges, const Code& lieuExecution,
                                        const Code& identifiantLieu, Montant& supplement) {
  Journal j(T, "appliquerProd860");
  if (!egal(supplementCharges, "C") || !egal(lieuExecution, "0") || identifiantLieu.estRenseigne()) {
    supplement = Montant(0.0);
    return j.fin(vod::VOD_OK);
  }
  return j.fin(lecture_->rechercherSupplementCharges(acte, activite, phase, date, supplement));
}

// Only the price part is multiplied by the coefficient; flat amounts and the supplement are added
// whole. With a price of 100, a factor of 1.20, a coefficient of 0.5, a flat amount of 30 and a
// supplement of 10, the part without flat amounts is 60 and the base is 100. Neither result is
// rounded here; appliquerCBase does that.
uint16_t Tarification::appliquerProd870(const Code& acte, const Code& activite, const Code& phase, const Date& date,
                                        const Montant& prixUnitaire, const Coefficient& coefficient,
                                        const Montant& supplement, const ListeCodes& modificateurs,
                                        const Nombre& grille, Montant& base, Montant& baseHorsForfait) {
  Trace::debut(M, "Tarification::appliquerProd870 >> IN");
  Trace::ecrire(M, "acte = %s, activite = %s, phase = %s, prix unitaire = %.2fE, coefficient = %f", acte.lireValeur(),
                activite.lireValeur(), phase.lireValeur(), prixUnitaire.lireValeur(), coefficient.lireValeur());
  // Captures by reference, so the closing trace shows the outputs as they stand at each exit,
  // including the failing ones.
  auto fin = [&](uint16_t statut) {
    Trace::fin(M,
               "Tarification::appliquerProd870 << OUT : cr = 0x%04X, base de remboursment = %.2fE, base de "
               "remboursement hors forfait = %.2fE",
               statut, base.lireValeur(), baseHorsForfait.lireValeur());
    return statut;
  };
  Nombre n;
  uint16_t statut = lecture_->rechercherNombreModificateursTarifants(date, n);
  if (statut != vod::VOD_OK) return fin(statut);
  double forfaits = 0.0, facteurs = 0.0;
  long compte = 0;
  // Modifiers past the limit in force on the date are ignored. Flat amounts and rates both use it
  // up: with a limit of 2, a third modifier is dropped whatever its kind, so their order matters.
  for (uint16_t i = 0; i < modificateurs.lireNombreElements() && i < n.lireValeur(); ++i) {
    Montant forfait;
    statut = lecture_->rechercherForfaitModificateur(modificateurs[i], date, grille, forfait);
    if (statut != vod::VOD_OK) return fin(statut);
    // A modifier with a flat amount is not looked up as a rate and must not raise compte, or the
    // factor sum below would lose 1 too much.
    if (forfait.estRenseigne()) {
      forfaits += forfait.lireValeur();
      continue;
    }
    Coefficient taux;
    statut = lecture_->rechercherTauxModificateur(modificateurs[i], date, grille, taux);
    if (statut != vod::VOD_OK) return fin(statut);
    facteurs += taux.lireValeur();
    ++compte;
  }
  // Rate factors add their increases: 1.20 and 1.50 give 1.70, not 1.80.
  const double F = compte == 0 ? 1.0 : facteurs - static_cast<double>(compte - 1);
  const double P = prixUnitaire.lireValeur() * F * coefficient.lireValeur();
  baseHorsForfait = Montant(P);
  base = Montant(forfaits + P + supplement.lireValeur());
  return fin(vod::VOD_OK);
}

// Only convention "0" alters the base. A flat amount then acts as a ceiling: with 20, a base of 50
// becomes 20 and a base of 15 stays 15. Where no flat amount is set, a rate multiplies the base
// instead. The result is not rounded.
uint16_t Tarification::appliquerProd740(const Date& date, const Code& conventionPS, const Montant& base,
                                        Montant& resultat) {
  Journal j(T, "appliquerProd740");
  Trace::ecrire(M, "convention = %s, base = %.2fE", conventionPS.lireValeur(), base.lireValeur());
  if (!egal(conventionPS, "0")) {
    resultat = base;
    return j.fin(vod::VOD_OK);
  }
  Montant forfait;
  uint16_t statut = lecture_->rechercherForfaitNonConventionnes(date, forfait);
  if (statut != vod::VOD_OK) return j.fin(statut);
  if (forfait.estRenseigne()) {
    resultat = base < forfait ? Montant(base) : forfait;
    return j.fin(vod::VOD_OK);
  }
  Coefficient taux;
  statut = lecture_->rechercherTauxNonConventionnes(date, taux);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The product is complete before it is stored, which matters because appliquerCBase passes one
  // object as both base and resultat.
  resultat = Montant(base.lireValeur() * taux.lireValeur());
  return j.fin(vod::VOD_OK);
}

// Reads the unit price from the grid and multiplies it by the overseas surcharge of the fund, if
// it has one. A price of 33.33 with a surcharge of 1.1 gives 36.663, stored as 36.66.
uint16_t Tarification::appliquerProd840(const Code& acte, const Code& activite, const Code& phase,
                                        const Nombre& grille, const Date& date, const Code& caissePS,
                                        Montant& prixUnitaire) {
  Trace::debut(M, "Tarification::appliquerProd840 >> IN");
  Trace::ecrire(M, "acte = %s, activite = %s, phase = %s, grille = %ld, caisse = %s", acte.lireValeur(),
                activite.lireValeur(), phase.lireValeur(), static_cast<long>(grille.lireValeur()),
                caissePS.lireValeur());
  // Declared ahead of the lambda, which traces it even when no surcharge was read.
  Coefficient majoration;
  auto fin = [&](uint16_t statut) {
    Trace::fin(M, "Tarification::appliquerProd840 << OUT : cr = 0x%04X, prix unitaire = %.2fE, majoration DOM = %f",
               statut, prixUnitaire.lireValeur(), majoration.lireValeur());
    return statut;
  };
  Montant prix;
  uint16_t statut = lecture_->rechercherPrixUnitaire(acte, activite, phase, grille, date, prix);
  if (statut != vod::VOD_OK) return fin(statut);
  // Stored before the surcharge lookup: if that fails, the caller holds the plain grid price
  // together with an error status.
  prixUnitaire = prix;
  const unsigned short position = positionDOM(caissePS);
  if (position == 0) return fin(vod::VOD_OK);
  statut = lecture_->rechercherMajorationDOM(acte, activite, phase, position, date, majoration);
  if (statut != vod::VOD_OK) return fin(statut);
  prixUnitaire = Montant(prix.lireValeur() * majoration.lireValeur());
  prixUnitaire.arrondir(2);
  // Overflow is tested on the rounded price, which stays in the output even when the status
  // reports it.
  return fin(prixUnitaire.isOverFlow() ? regles::REGLES_ERR_DEPASSEMENT : vod::VOD_OK);
}

// A difference in either direction raises PROD850, with the computed price as the last value of
// the error. Its wording thus gives the amount that was expected.
uint16_t Tarification::appliquerProd850(const Code& acte, const Code& activite, const Code& phase,
                                        const Montant& prixDonne, Montant& prixCalcule, Erreur& erreur) {
  Journal j(T, "appliquerProd850");
  // Rounds the caller's own object, since the parameter is a reference; the comparison, the trace
  // and the error then share one value. The given price is compared as it stands.
  prixCalcule.arrondir(2);
  Trace::ecrire(M, "prix unitaire donne = %.2fE, prix unitaire calcule = %.2fE", prixDonne.lireValeur(),
                prixCalcule.lireValeur());
  if (prixDonne == prixCalcule) return j.fin(vod::VOD_OK);
  return j.fin(copierValeurErreur(erreur, "PROD850", {acte, activite, phase, prixCalcule.lireValeur()}));
}

uint16_t Tarification::appliquerProd880(const Code& acte, const Code& activite, const Code& phase,
                                        const Montant& baseDonnee, const Montant& baseCalculee, Erreur& erreur) {
  Journal j(T, "appliquerProd880");
  Trace::ecrire(M, "base donnee = %.2fE, base calculee = %.2fE", baseDonnee.lireValeur(), baseCalculee.lireValeur());
  // A lower base than the computed one is accepted.
  if (!(baseCalculee < baseDonnee)) return j.fin(vod::VOD_OK);
  return j.fin(copierValeurErreur(erreur, "PROD880", {acte, activite, phase, baseCalculee.lireValeur()}));
}

// Unlike PROD880 this requires equality, so with 25.00 computed both 24.99 and 25.01 raise the
// error.
uint16_t Tarification::appliquerProd880A(const Code& acte, const Code& activite, const Code& phase,
                                         const Montant& baseDonnee, const Montant& baseCalculee, Erreur& erreur) {
  Journal j(T, "appliquerProd880A");
  Trace::ecrire(M, "base theorique donnee = %.2fE, base theorique calculee = %.2fE", baseDonnee.lireValeur(),
                baseCalculee.lireValeur());
  if (baseDonnee == baseCalculee) return j.fin(vod::VOD_OK);
  return j.fin(copierValeurErreur(erreur, "PROD880A", {acte, activite, phase, baseCalculee.lireValeur()}));
}

// The strongest act is found over the whole association first, because each line's reduction
// depends on it. Each line then goes through reimbursability, reduction, coefficient, supplement,
// base and convention, each step feeding the next. The first failing status that is returned ends
// the loop: lines already done keep their bases and later ones are not touched.
uint16_t Tarification::appliquerCBase(const Code& conventionPS, AssociationCCAM& association) {
  Journal j(T, "appliquerCBase");
  Code actePlusFort;
  uint16_t statut = appliquerProd656A(association, actePlusFort);
  if (statut != vod::VOD_OK) return j.fin(statut);
  // The tariff lookups use the date of the association, while reimbursability uses the line's own.
  // This name hides the helper of the same name, hence the qualified call below.
  const Date& date = association.date();
  for (LigneCCAM* l : association.lignes()) {
    Booleen remboursable;
    statut = appliquerProd763A(acte(*l), regles::outils::date(*l), ou(l->lireCodeRemboursement()), remboursable);
    if (statut != vod::VOD_OK || !remboursable.lireValeur()) {
      // Runs for a failed lookup as well as for an act that is not reimbursable, so neither leaves
      // old amounts on the line.
      zero(*l);
      if (statut != vod::VOD_OK) return j.fin(statut);
      continue;
    }
    Booleen topReduction;
    Coefficient coefficient;
    Montant supplement;
    const Code& code = codeAssociation(*l);
    const bool reduit = appliquerProd656B(acte(*l), l->topActePuMax(), date, code, topReduction) == vod::VOD_OK;
    // A line with an association code takes its coefficient from that code; one without takes it
    // from its pairing with the strongest act.
    if (reduit && code.estRenseigne())
      statut = appliquerProd655(code, date, topReduction, l->grilleTarifaire(), coefficient);
    else
      statut = appliquerProd640(acte(*l), activite(*l), date, topReduction, actePlusFort, l->grilleTarifaire(),
                                coefficient);
    if (statut != vod::VOD_OK) return j.fin(statut);
    statut = appliquerProd860(acte(*l), activite(*l), phase(*l), date, ou(l->lireSupplementCharges()),
                              ou(l->lireLieuExecution()), ou(l->lireIdentifiantLieu()), supplement);
    if (statut != vod::VOD_OK) return j.fin(statut);
    Montant base, horsForfait;
    statut = appliquerProd870(acte(*l), activite(*l), phase(*l), date, ou(l->lirePrixUnitaire()), coefficient,
                              supplement, modificateurs(*l), l->grilleTarifaire(), base, horsForfait);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // The line holds each value as soon as it is computed: a later failure leaves it there.
    l->copyBaseRemboursement(base);
    l->copyBaseHorsForfait(horsForfait);
    // Copied before the convention rule, so the theoretical base keeps the full amount when the
    // professional's convention lowers the reimbursement base.
    Montant theorique = base;
    l->copyBaseTheoriqueAMO(theorique);
    statut = appliquerProd740(date, conventionPS, base, base);
    if (statut != vod::VOD_OK) return j.fin(statut);
    // Rounding waits until the convention rule has run, so that it happens once: a base of 20.006
    // at a rate of 0.8 is rounded from 16.0048 and not from an already rounded base.
    base.arrondir(2);
    horsForfait.arrondir(2);
    theorique.arrondir(2);
    l->copyBaseRemboursement(base);
    l->copyBaseHorsForfait(horsForfait);
    l->copyBaseTheoriqueAMO(theorique);
    // Tested after the values are stored, so on overflow the line still shows the amounts that
    // caused it.
    if (base.isOverFlow() || horsForfait.isOverFlow() || theorique.isOverFlow())
      return j.fin(regles::REGLES_ERR_DEPASSEMENT);
  }
  return j.fin(vod::VOD_OK);
}
