// The controls of the rules pipeline that each act line runs: its regulation, its unit price,
// its base, its exoneration and its exoneration within its session; the recording of the errors
// found on it; and the mark it takes when its rules read reference data the user modified.
//
// A plain or attached line has no act-coding data: its price, base and exoneration controls only
// mark the line. An attached line reads its principal line, which a line in first position does
// not have: such a line is then checked as attached to a plain line (nothing but its mark).
#include <functional>
#include <initializer_list>

#include "etape_regle.h"
#include "facture.h"
#include "outils_regles.h"
#include "reglementation.h"

using regles::M;
using regles::pipeline::etape;
using regles::pipeline::question;
using namespace regles::outils;

namespace {

// The principal line of an attached line when it is an act-coding line; null otherwise (a plain
// principal line, or none at all).
const LigneCCAM* principaleCCAM(const LigneActe& ligne) {
  // Null unless the line has one of the two attached types, so plain and act-coding lines stop
  // here and their rattachement() is not looked at.
  if (ligne.type() != LigneActe::RATTACHEE_1620 && ligne.type() != LigneActe::RATTACHEE_1630) return nullptr;
  const LigneActe* principale = ligne.rattachement();
  if (principale == nullptr || principale->type() != LigneActe::CCAM) return nullptr;
  // The static_cast is valid only because type() was compared with CCAM just above; without that
  // test a plain principal line would be read as a LigneCCAM.
  return static_cast<const LigneCCAM*>(principale);
}

// These readers pass the line's pointers through ou, which gives back a reference even for a null
// pointer, so a rule can be handed a field the line does not carry without a test at each call.
const Code& prestation(const LigneActe& l) { return ou(l.lirePrestation()); }
const Code& exoneration(const LigneActe& l) { return ou(l.lireExonerationTM()); }
const Coefficient& taux(const LigneActe& l) { return ou(l.lireTauxRemboursement()); }
const Code& qualificatif(const LigneActe& l) { return ou(l.lireQualificatifDepense()); }
const Montant& baseHorsForfait(const LigneCCAM& l) { return ou(l.lireBaseHorsForfait()); }

// True as soon as one of the values matches; an empty list gives false. With code "4" and the
// values "3", "4", "5", "C", the loop stops at the second one.
bool estUnDe(const Code& code, std::initializer_list<const char*> valeurs) {
  for (const char* v : valeurs)
    if (egal(code, v)) return true;
  return false;
}

}  // namespace

// ---- recording and marking ----

uint16_t LigneActe::traiterErreur(TypeListe<Erreur>& erreurs, Erreur& erreur, Regles& regles) {
  Trace::debut(M, "LigneActe::traiterErreur >> IN");
  // An error that is not filled in means the rule found nothing: the line stays as it is and the
  // result is OK. This lets callers run this method after a rule without first testing whether it
  // found something.
  if (!erreur.estRenseigne()) {
    Trace::fin(M, "LigneActe::traiterErreur << OUT : cr = 0x%04X", vod::VOD_OK);
    return vod::VOD_OK;
  }
  // The line number goes into the error before it joins the list, so that the recorded element
  // tells which line it belongs to. If writing the number fails, the error is not added.
  uint16_t statut = erreur.ecrireUnePrestation(numero(*this));
  if (statut == vod::VOD_OK) statut = erreurs.ajouterElement(erreur);
  erreur.dump(M);
  // Only an overridable error ("O") that carries a forcing indicator changes the line's forcing
  // code. Other errors are still recorded in the list, but leave that code alone.
  if (statut == vod::VOD_OK && egal(erreur.outrepassable, "O") && erreur.indicateurForcage.estRenseigne()) {
    if (forcage_) {
      Trace::ecrire(M, "L'ancien code forcage de l'acte est %s", forcage_->lireValeur());
      Trace::ecrire(M, "L'indicateur de forcage li\xE9 \xE0 l'erreur est %s", erreur.indicateurForcage.lireValeur());
      Code combinaison;
      // The line holds a single forcing code, so a second indicator cannot simply replace the
      // first: the rules object looks up the one value that stands for both. The old code stays in
      // place when the lookup fails.
      statut = regles.rechercherValeurCombinaisonIndicateurs(erreur.indicateurForcage, *forcage_, combinaison);
      if (statut == vod::VOD_OK) copyForcage(combinaison);
    } else {
      copyForcage(erreur.indicateurForcage);
    }
    if (statut == vod::VOD_OK) Trace::ecrire(M, "Le nouveau code forcage de l'acte est %s", forcage_->lireValeur());
  }
  if (statut == vod::VOD_OK) {
    ListeCodes nonVerifiables;
    // An error can make other rules pointless to check. Their identifiers are looked up from the
    // error's code, so this has to come before the error is reset below.
    statut = regles.rechercherReglesNonVerifiables(erreur.code, nonVerifiables);
    if (statut == vod::VOD_OK && reglesNonVerifiables_) {
      // The rules excluded by successive errors add up: the new list is merged into the line's
      // list, and is copied as it stands only when the line has none yet.
      statut = reglesNonVerifiables_->unionListe(nonVerifiables);
    } else if (statut == vod::VOD_OK) {
      copyReglesNonVerifiables(nonVerifiables);
    }
  }
  // The controls reuse one Erreur object from rule to rule. It is emptied whatever the status,
  // otherwise the next rule that finds nothing would have this error recorded a second time.
  erreur.initialiser();
  Trace::fin(M, "LigneActe::traiterErreur << OUT : cr = 0x%04X", statut);
  return statut;
}

// Puts the given letter on the line's forcing code when the modification counter is above zero.
// With a counter of 2, the letter 'R' and no forcing code, the code becomes "R"; with a code
// already there, the two are combined by lookup. With a counter of 0 the code does not change.
// Regulation passes 'G', price and base pass 'R', exoneration passes 'S'.
uint16_t LigneActe::verifierModificationReferentiel(Regles& regles, char lettre) {
  Nombre compteur;
  uint16_t statut = regles.lireCompteurModification(compteur);
  if (statut == vod::VOD_OK && compteur.lireValeur() > 0) {
    const Code marque(lettre);
    if (forcage_) {
      Trace::ecrire(M, "ancien = %s, nouveau = %c", forcage_->lireValeur(), lettre);
      Code combinaison;
      // Same lookup as for an error's indicator, so a mark does not erase the forcing left by
      // errors found earlier. On failure the previous code is kept, and it is that one the trace
      // shows as the result.
      statut = regles.rechercherValeurCombinaisonIndicateurs(marque, *forcage_, combinaison);
      if (statut == vod::VOD_OK) copyForcage(combinaison);
      Trace::ecrire(M, "resultat = %s", forcage_->lireValeur());
    } else {
      copyForcage(marque);
      Trace::ecrire(M, "nouvelle valeur indicateur de forcage = %s", forcage_->lireValeur());
    }
  }
  // Closes what the controls open with activerVerificationModification(true) on entry; it is done
  // even when reading the counter or the combination failed.
  regles.activerVerificationModification(false);
  return statut;
}

// ---- plain and attached lines ----

uint16_t LigneActe::controlerReglementation(Facture& facture, unsigned position, Reglementation& reglementation,
                                            TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneActe::controlerReglementation >> IN");
  reglementation.activerVerificationModification(true);
  // The line's excluded rules start from an empty list here. The price and exoneration controls
  // read the list without clearing it, so exclusions found during regulation still hold for them;
  // running regulation again after them would drop what they added.
  copyReglesNonVerifiables(ListeCodes());
  Erreur erreur;
  auto traiter = [&] { return traiterErreur(erreurs, erreur, reglementation); };
  // The list is read again at each call rather than kept in a reference, because traiterErreur may
  // extend or replace it between two rules.
  auto liste = [&]() -> const ListeCodes& { return ou(lireReglesNonVerifiables()); };
  uint16_t statut = vod::VOD_OK;
  if (type_ == RATTACHEE_1620 || type_ == RATTACHEE_1630) {
    // A travel line is checked against the act it goes with; attached to a plain line (or to
    // nothing, in first position) it has no rule.
    if (const LigneCCAM* principale = principaleCCAM(*this))
      statut = etape(
          reglementation, "PROD690A", ou(principale->lireReglesNonVerifiables()),
          [&] { return reglementation.appliquerProd690A(prestation(*this), type_, acte(*principale), date(*this), erreur); },
          traiter);
  } else if (type_ == ACTE) {
    // The line's own list is passed here, whereas the travel rule above takes the principal line's
    // list: a plain line has no other act to depend on.
    statut = etape(
        reglementation, "PROD170", liste(),
        [&] { return reglementation.appliquerProd170(prestation(*this), date(*this), erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(
          reglementation, "PROD211", liste(),
          [&] { return reglementation.appliquerProd211(ou(lireSpecialitePS()), prestation(*this), date(*this), erreur); },
          traiter);
    // Whatever the two gave, the universal-coverage flat fee decides what follows.
    Booleen forfaitCMU;
    // From here statut holds the outcome of this question and no longer that of PROD170 and
    // PROD211. The errors those two recorded stay in the list.
    statut = reglementation.acteCompatbileCMU(prestation(*this), forfaitCMU);
    if (forfaitCMU.lireValeur()) {
      // The parent act is searched from the line's position in the invoice. A null result means
      // there is no act to compare with, and PROD930 is skipped with the status left at OK.
      const Code* parent = facture.getActeCcamParent(static_cast<unsigned short>(position));
      if (statut == vod::VOD_OK && parent != nullptr) {
        const Code acteParent(*parent);
        statut = etape(
            reglementation, "PROD930", liste(),
            [&] { return reglementation.appliquerProd930(acteParent, prestation(*this), date(*this), erreur); },
            traiter);
      }
    }
  }
  // The mark comes last, once the rules have run, because it reads the counter of modified data
  // they may have consulted. A failed status skips it.
  if (statut == vod::VOD_OK) statut = verifierModificationReferentiel(reglementation, 'G');
  Trace::fin(M, "LigneActe::controlerReglementation  << OUT : cr = 0x%04X", statut);
  return statut;
}

// No price rule applies to a plain or attached line, so the invoice and the error list are not
// used; the result is the status of the marking alone.
uint16_t LigneActe::controlerPU(Facture&, Tarification& tarification, TypeListe<Erreur>&) {
  Trace::debut(M, "LigneActe::controlerPU >> IN");
  tarification.activerVerificationModification(true);
  const uint16_t statut = verifierModificationReferentiel(tarification, 'R');
  Trace::fin(M, "LigneActe::controlerPU  << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t LigneActe::controlerBaseActe(Facture&, Tarification& tarification, TypeListe<Erreur>&) {
  Trace::debut(M, "LigneActe::controlerBaseActe >> IN");
  tarification.activerVerificationModification(true);
  const uint16_t statut = verifierModificationReferentiel(tarification, 'R');
  Trace::fin(M, "LigneActe::controlerBaseActe << OUT : cr = 0x%04X", statut);
  return statut;
}

// Same shape as the price and base controls, but with the letter 'S', which keeps exoneration
// marks distinct from the 'R' of pricing.
uint16_t LigneActe::controlerExoActe(Facture&, Tarification& tarification, TypeListe<Erreur>&) {
  Trace::debut(M, "LigneActe::controlerExoActe >> IN");
  tarification.activerVerificationModification(true);
  const uint16_t statut = verifierModificationReferentiel(tarification, 'S');
  Trace::fin(M, "LigneActe::controlerExoActe << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t LigneActe::controlerExo(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneActe::controlerExo >> IN");
  // Only a travel line whose act is in an exonerated session; its outcome is in the list only.
  const LigneCCAM* principale = principaleCCAM(*this);
  // The tests go from the principal line to its session and then to the session's state, so that
  // neither null pointer is followed. A state other than "2" does nothing on this kind of line.
  if (principale != nullptr && principale->seance() != nullptr &&
      egal(ou(principale->seance()->lireSeanceExoneree()), "2"))
    controlerExoSeanceExoneree(facture, tarification, erreurs);
  Trace::fin(M, "LigneActe::controlerExo << OUT : cr = 0x%04X", vod::VOD_OK);
  return vod::VOD_OK;
}

// Two rules run under one condition: PROD792B must be verifiable according to the principal line's
// list. If it is not, PROD795A is not tried either, even though it has its own check against this
// line's list.
uint16_t LigneActe::controlerExoSeanceExoneree(Facture&, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneActe::controlerExoSeanceExoneree >> IN");
  uint16_t statut = vod::VOD_OK;
  if (const LigneCCAM* principale = principaleCCAM(*this)) {
    Erreur erreur;
    auto traiter = [&] { return traiterErreur(erreurs, erreur, tarification); };
    bool verifiable = false;
    statut = tarification.estVerifiable("PROD792B", ou(principale->lireReglesNonVerifiables()), verifiable);
    if (statut == vod::VOD_OK && verifiable) {
      statut = etape(
          tarification, "PROD795A", ou(lireReglesNonVerifiables()),
          [&] { return tarification.appliquerProd795A(prestation(*this), exoneration(*this), taux(*this), qualificatif(*this), erreur); },
          traiter);
      // Called directly rather than through etape because its verifiability was settled above.
      // Recording the outcome is therefore a separate call, made only if the rule itself
      // succeeded.
      if (statut == vod::VOD_OK) statut = tarification.appliquerProd792B(
          prestation(*this), taux(*this), acte(*principale), date(*this), exoneration(*this), qualificatif(*this), erreur);
      if (statut == vod::VOD_OK) statut = traiter();
    }
  }
  Trace::fin(M, "LigneActe::controlerExoSeanceExoneree  << OUT : cr = 0x%04X", statut);
  return statut;
}

// Does nothing for a plain or attached line; the act-coding line has its own version, which checks
// PROD791A.
uint16_t LigneActe::controlerExoSeanceNonExoneree(Facture&, Tarification&, TypeListe<Erreur>&) {
  Trace::debut(M, "LigneActe::controlerExoSeanceNonExoneree >> IN");
  Trace::fin(M, "LigneActe::controlerExoSeanceNonExoneree << OUT ; cr = 0x%04X", vod::VOD_OK);
  return vod::VOD_OK;
}

// ---- act-coding lines ----

uint16_t LigneCCAM::controlerReglementation(Facture& facture, unsigned, Reglementation& reglementation,
                                            TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerReglementation >> IN");
  reglementation.activerVerificationModification(true);
  copyReglesNonVerifiables(ListeCodes());
  Erreur erreur;
  Reglementation& r = reglementation;
  // These references are read once and captured by the rules below, so they must stay valid for
  // the whole call. The list of excluded rules is left out on purpose, since it can be replaced
  // along the way.
  const Code& A = acte(*this);
  const Code& act = activite(*this);
  const Code& ph = phase(*this);
  const Date& d = date(*this);
  const Date& naissance = ou(facture.lireDateNaissance());
  const ListeCodes& mods = modificateurs(*this);
  const Montant& base = ou(lireBaseRemboursement());
  const Montant& theorique = ou(lireBaseTheoriqueAMO());
  const Code& qualif = qualificatif(*this);
  // Pairs a rule's identifier, used to decide whether it may be checked, with the call that
  // applies it. The calls capture local variables by reference and must not outlive this method.
  struct Regle {
    const char* identifiant;
    std::function<uint16_t()> appliquer;
  };
  // The order of the table is the order of execution, and it matters: an error recorded by one
  // rule can exclude rules placed after it. A new rule belongs after those whose errors should be
  // able to exclude it.
  const Regle regles[] = {
      {"PROD500", [&] { return r.appliquerProd500(A, erreur); }},
      {"PROD510", [&] { return r.appliquerProd510(A, d, erreur); }},
      {"PROD511A", [&] { return r.appliquerProd511A(A, d, naissance, erreur); }},
      {"PROD890", [&] { return r.appliquerProd890(A, ou(facture.lireNatureAssurance()), erreur); }},
      {"PROD780", [&] { return r.appliquerProd780(A, d, ou(lireEntentePrealable()), erreur); }},
      {"PROD760", [&] { return r.appliquerProd760(A, d, base, theorique, qualif, erreur); }},
      {"PROD765",
       [&] { return r.appliquerProd765(A, d, base, theorique, qualif, ou(lireCodeRemboursement()), erreur); }},
      {"PROD530", [&] { return r.appliquerProd530(A, act, erreur); }},
      {"PROD220", [&] { return r.appliquerProd220(prestation(*this), d, erreur); }},
      {"PROD798", [&] { return r.appliquerProd798(A, act, d, prestation(*this), erreur); }},
      {"PROD670", [&] { return r.appliquerProd670(A, act, d, ou(lireSpecialitePS()), erreur); }},
      {"PROD895A", [&] { return r.appliquerProd895A(A, act, ou(facture.lireAgrementRadio()), d, erreur); }},
      {"PROD136A", [&] { return r.appliquerProd136A(mods, d, grilleTarifaire(), erreur); }},
      {"PROD136B", [&] { return r.appliquerProd136B(mods, d, grilleTarifaire(), erreur); }},
      {"PROD190", [&] { return r.appliquerProd190(mods, d, erreur); }},
      {"PROD550", [&] { return r.appliquerProd550(A, act, mods, d, erreur); }},
      {"PROD555", [&] { return r.appliquerProd555(mods, d, naissance, erreur); }},
      {"PROD798A", [&] { return r.appliquerProd798A(mods, ou(lireDonneesComplementaires()), d, erreur); }},
      {"PROD540", [&] { return r.appliquerProd540(A, act, ph, erreur); }},
  };
  auto liste = [&]() -> const ListeCodes& { return ou(lireReglesNonVerifiables()); };
  auto traiter = [&] { return traiterErreur(erreurs, erreur, reglementation); };
  uint16_t statut = vod::VOD_OK;
  for (const Regle& regle : regles) {
    statut = etape(r, regle.identifiant, liste(), regle.appliquer, traiter);
    // Only a failed status stops the loop. A rule that finds an error still gives OK once the
    // error is recorded, so the next rules run. If PROD530 fails, PROD220 to PROD540, the dental
    // rules and the 'G' mark are all skipped.
    if (statut != vod::VOD_OK) break;
  }
  // The age and teeth rules concern the dental acts only; the teeth, only the phases that count
  // them.
  bool verifiable = false;
  Booleen dentaire;
  if (statut == vod::VOD_OK)
    statut = question(r, "PROD696", liste(), verifiable, [&] { return r.appliquerProd696(A, act, d, dentaire); });
  // The answer in dentaire counts only if PROD696 could be checked, hence the test on verifiable
  // before it is read.
  if (statut == vod::VOD_OK && verifiable && dentaire.lireValeur()) {
    statut = etape(
        r, "PROD720", liste(), [&] { return r.appliquerProd720(A, act, ph, d, naissance, erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(
          r, "PROD730", liste(), [&] { return r.appliquerProd730(A, act, ph, d, naissance, erreur); }, traiter);
    Booleen dents;
    // The same verifiable flag is reused for this second question; the dental answer has already
    // been used by then, so nothing is lost by overwriting it.
    if (statut == vod::VOD_OK)
      statut = question(r, "PROD695", liste(), verifiable, [&] { return r.appliquerProd695(A, act, ph, dents); });
    if (statut == vod::VOD_OK && verifiable && dents.lireValeur()) {
      const ListeCodes& numeros = ou(lireDents());
      const Regle dentaires[] = {
          {"PROD700", [&] { return r.appliquerProd700(A, act, ph, numeros, erreur); }},
          {"PROD702", [&] { return r.appliquerProd702(A, act, ph, numeros, erreur); }},
          {"PROD710", [&] { return r.appliquerProd710(A, act, ph, numeros, erreur); }},
      };
      // Same loop as for the main table, with the same stop on a failed status, but over the rules
      // that need the tooth numbers.
      for (const Regle& regle : dentaires) {
        statut = etape(r, regle.identifiant, liste(), regle.appliquer, traiter);
        if (statut != vod::VOD_OK) break;
      }
    }
  }
  if (statut == vod::VOD_OK) statut = verifierModificationReferentiel(reglementation, 'G');
  Trace::fin(M, "LigneCCAM::controlerReglementation << OUT : cr = 0x%04X", statut);
  return statut;
}

// Works in two steps: PROD840 computes the reference price for the act, activity, phase, grid and
// date, then PROD850 holds the line's unit price against it. Both read the exclusions left by the
// regulation control.
uint16_t LigneCCAM::controlerPU(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerPU >> IN, acte= %s", acte(*this).lireValeur());
  tarification.activerVerificationModification(true);
  Erreur erreur;
  Montant prixCalcule;
  bool verifiable = false;
  uint16_t statut = question(tarification, "PROD840", ou(lireReglesNonVerifiables()), verifiable, [&] {
    return tarification.appliquerProd840(acte(*this), activite(*this), phase(*this), grilleTarifaire(), date(*this),
                                         ou(facture.lireCaissePS()), prixCalcule);
  });
  // An act, activity and phase the referential does not price on the line's grid (an act the
  // workstation prices from its own complement table) has no reference price to hold the given
  // one to: the price is not checked, and the line's other rules still run and are reported.
  const bool sansPrix = statut == vod::VOD_ERR_ABSENT;
  if (sansPrix) {
    Trace::ecrire(M, "pas de prix unitaire de reference pour la grille %ld : prix non controle",
                  static_cast<long>(grilleTarifaire().lireValeur()));
    // The missing price is turned back into OK so that the 'R' mark is still set and the caller
    // does not see a failure. Other failure codes are kept and returned.
    statut = vod::VOD_OK;
  }
  // sansPrix has to be tested separately because statut has just been reset: without it PROD850
  // would compare the given price with a prixCalcule that received no value. The same holds when
  // PROD840 was not verifiable.
  if (statut == vod::VOD_OK && verifiable && !sansPrix)
    statut = etape(
        tarification, "PROD850", ou(lireReglesNonVerifiables()),
        [&] {
          return tarification.appliquerProd850(acte(*this), activite(*this), phase(*this), ou(lirePrixUnitaire()),
                                               prixCalcule, erreur);
        },
        [&] { return traiterErreur(erreurs, erreur, tarification); });
  if (statut == vod::VOD_OK) statut = verifierModificationReferentiel(tarification, 'R');
  Trace::fin(M, "LigneCCAM::controlerPU << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t LigneCCAM::controlerBaseActe(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerBaseActe >> IN, acte= %s", acte(*this).lireValeur());
  tarification.activerVerificationModification(true);
  // Common exit for the method, so that each return leaves the same closing trace, with the base
  // outside the flat fee when the line has one.
  auto fin = [&](uint16_t statut) {
    if (const Montant* b = lireBaseHorsForfait())
      Trace::fin(M, "LigneCCAM::controlerBaseActe << OUT : cr = 0x%04X, base hors forfait = %.2fE", statut,
                 b->lireValeur());
    else
      Trace::fin(M, "LigneCCAM::controlerBaseActe << OUT : cr = 0x%04X", statut);
    return statut;
  };
  // Every act-coding line is in an association once grouped: its rules are checked over it.
  if (association_ == nullptr) return fin(vod::VOD_OK);
  // From here rules are checked against the association rather than the line's own list, so
  // whether a rule runs depends on the acts grouped together.
  Tarification& t = tarification;
  const AssociationCCAM& association = *association_;
  const Code& A = acte(*this);
  const Code& act = activite(*this);
  const Code& ph = phase(*this);
  const Date& d = date(*this);
  Erreur erreur;
  auto traiter = [&] { return traiterErreur(erreurs, erreur, tarification); };

  bool verifiable = false;
  Booleen remboursable;
  uint16_t statut = question(t, "PROD763A", association, verifiable, [&] {
    return t.appliquerProd763A(A, d, ou(lireCodeRemboursement()), remboursable);
  });
  if (statut != vod::VOD_OK) return fin(statut);
  // An act that is not reimbursable, or for which the question cannot be asked, has no base: zero
  // is stored, the line is marked and no amount is computed. The exoneration rules that read this
  // base later will find 0.
  if (!verifiable || !remboursable.lireValeur()) {
    copyBaseHorsForfait(Montant(0.0));
    return fin(verifierModificationReferentiel(tarification, 'R'));
  }
  const Code* actePlusFort = association.lireActePlusFort();
  if (actePlusFort != nullptr && actePlusFort->estRenseigne()) {
    // Starts from the line's present flag, so that flag is written back unchanged if PROD656B
    // leaves it alone.
    Booleen reduction = topReduction();
    statut = question(t, "PROD656B", association, verifiable, [&] {
      return t.appliquerProd656B(A, topActePuMax(), d, codeAssociation(*this), reduction);
    });
    if (statut != vod::VOD_OK) return fin(statut);
    fixerTopReduction(reduction);
  } else {
    // Without a strongest act there is nothing to rank this one against, so the reduction flag is
    // forced to 'N' and a value left by an earlier run does not carry over.
    fixerTopReduction(Booleen('N'));
  }

  // 1.0 is the neutral coefficient: if the rule below leaves it alone, the price is neither raised
  // nor lowered.
  Coefficient coefficient(1.0);
  Montant supplement, montantActe, horsForfait;
  // The coefficient comes from one of two rules: PROD655 when the line states an association code,
  // PROD640 otherwise, which works from the act, its activity and the strongest act. Both read the
  // reduction flag fixed just above, so that step must stay before this one.
  if (codeAssociation(*this).estRenseigne())
    statut = question(t, "PROD655", association, verifiable, [&] {
      return t.appliquerProd655(codeAssociation(*this), d, topReduction(), grilleTarifaire(), coefficient);
    });
  else
    statut = question(t, "PROD640", association, verifiable, [&] {
      return t.appliquerProd640(A, act, d, topReduction(), ou(actePlusFort), grilleTarifaire(), coefficient);
    });
  if (statut == vod::VOD_OK)
    statut = question(t, "PROD860", association, verifiable, [&] {
      return t.appliquerProd860(A, act, ph, d, ou(lireSupplementCharges()), ou(lireLieuExecution()),
                                ou(lireIdentifiantLieu()), supplement);
    });
  // Brings together the unit price, coefficient, supplement and modifiers, and gives two results:
  // the act's amount, which the checks below use, and the part kept as the base outside the flat
  // fee.
  if (statut == vod::VOD_OK)
    statut = question(t, "PROD870", association, verifiable, [&] {
      return t.appliquerProd870(A, act, ph, d, ou(lirePrixUnitaire()), coefficient, supplement, modificateurs(*this),
                                grilleTarifaire(), montantActe, horsForfait);
    });
  // The theoretical base is the act's amount before the reduction of a non-contracted
  // professional.
  Montant theorique = montantActe;
  // montantActe is both input and output here, which is why the theoretical amount had to be
  // copied first.
  if (statut == vod::VOD_OK)
    statut = question(t, "PROD740", association, verifiable, [&] {
      return t.appliquerProd740(d, ou(facture.lireConventionPS()), montantActe, montantActe);
    });
  if (statut == vod::VOD_OK) {
    // Rounding waits until PROD740 has worked on the full amount, then brings it to two decimals
    // for the comparison with the stated base: 23.456 becomes 23.46.
    montantActe.arrondir(2);
    statut = etape(
        t, "PROD880", association,
        [&] { return t.appliquerProd880(A, act, ph, ou(lireBaseRemboursement()), montantActe, erreur); }, traiter);
  }
  if (statut == vod::VOD_OK) {
    theorique.arrondir(2);
    // When the stated base and the stated theoretical base are both zero, the theoretical one is
    // not checked. With 0 and 25.00 the check still runs. This extra condition is why the rule is
    // not run through etape.
    const bool deuxBasesNulles = ou(lireBaseRemboursement()).isZero() && ou(lireBaseTheoriqueAMO()).isZero();
    statut = t.estVerifiable("PROD880A", association, verifiable);
    if (statut == vod::VOD_OK && verifiable && !deuxBasesNulles) {
      statut = t.appliquerProd880A(A, act, ph, ou(lireBaseTheoriqueAMO()), theorique, erreur);
      if (statut == vod::VOD_OK) statut = traiter();
    }
  }
  // Stored even when a later step failed. The exoneration controls read this value, so the base
  // control has to run before them.
  copyBaseHorsForfait(horsForfait);
  if (statut == vod::VOD_OK) statut = verifierModificationReferentiel(tarification, 'R');
  return fin(statut);
}

uint16_t LigneCCAM::controlerExoActe(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerExoActe >> IN");
  tarification.activerVerificationModification(true);
  Tarification& t = tarification;
  const Code& A = acte(*this);
  const Date& d = date(*this);
  const Code& E = exoneration(*this);
  const Code& caisse = ou(facture.lireCaissePS());
  Erreur erreur;
  auto liste = [&]() -> const ListeCodes& { return ou(lireReglesNonVerifiables()); };
  auto traiter = [&] { return traiterErreur(erreurs, erreur, tarification); };
  uint16_t statut = vod::VOD_OK;

  // Applies only when the rate is below full reimbursement: code "9" at 0.70 goes through the
  // three rules, the same code at 1.0 skips them.
  if (estUnDe(E, {"9", "0"}) && taux(*this) < Coefficient(1.0)) {
    statut = etape(
        t, "PROD785", liste(), [&] { return t.appliquerProd785(A, d, E, caisse, baseHorsForfait(*this), erreur); },
        traiter);
    if (statut == vod::VOD_OK)
      statut = etape(t, "PROD786", liste(), [&] { return t.appliquerProd786(A, d, E, erreur); }, traiter);
    if (statut == vod::VOD_OK)
      statut = etape(t, "PROD787", liste(), [&] { return t.appliquerProd787(A, d, E, erreur); }, traiter);
  }
  if (egal(E, "C") && association_ != nullptr) {
    // The act's own threshold is only reported: its status does not stop the control.
    etape(
        t, "PROD791B", *association_,
        [&] { return t.appliquerProd791B(A, d, E, caisse, baseHorsForfait(*this), erreur); }, traiter);
    // Since the status of PROD791B is ignored, a failure could leave its error filled in; emptying
    // it keeps it from being recorded under PROD791C.
    erreur.initialiser();
    statut = etape(t, "PROD791C", *association_, [&] { return t.appliquerProd791C(A, d, E, erreur); }, traiter);
  }
  // Code "C" comes here too, after PROD791C and only if that one did not fail; a failure of
  // PROD791B does not prevent it.
  if (estUnDe(E, {"3", "4", "5", "C"}) && statut == vod::VOD_OK)
    statut = etape(t, "PROD788", liste(), [&] { return t.appliquerProd788(A, d, E, erreur); }, traiter);
  if (egal(E, "7") && statut == vod::VOD_OK)
    statut = etape(t, "PROD789", liste(), [&] { return t.appliquerProd789(A, d, E, erreur); }, traiter);
  if (egal(E, "1") && statut == vod::VOD_OK) {
    // What PROD793 finds is recorded with PROD795A's outcome, when that rule may be checked.
    bool verifiable = false;
    // Asked through question, which is given no recording step, so erreur may still be filled in
    // when PROD795A starts. Resetting it between the two would lose what PROD793 found.
    statut = question(t, "PROD793", liste(), verifiable, [&] { return t.appliquerProd793(A, E, erreur); });
  }
  // Unlike the rules above, this one does not depend on the exoneration code: it runs for all of
  // them as long as no failure has occurred.
  if (statut == vod::VOD_OK)
    statut = etape(
        t, "PROD795A", liste(),
        [&] { return t.appliquerProd795A(A, E, taux(*this), qualificatif(*this), erreur); }, traiter);
  if (statut == vod::VOD_OK && seance_ != nullptr) {
    bool verifiable = false;
    // Works on the session and not on the line: it takes the session object and no Erreur, so it
    // adds nothing to the error list. It reads the base stored by the base control.
    statut = question(t, "PROD790A", liste(), verifiable, [&] {
      return t.appliquerProd790A(A, d, E, caisse, baseHorsForfait(*this), *seance_);
    });
  }
  if (statut == vod::VOD_OK) statut = verifierModificationReferentiel(tarification, 'S');
  Trace::fin(M, "LigneCCAM::controlerExoActe << OUT : cr = 0x%04X, seance exoneree = %s", statut,
             seance_ != nullptr ? ou(seance_->lireSeanceExoneree()).lireValeur() : "");
  return statut;
}

uint16_t LigneCCAM::controlerExo(Facture& facture, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerExo >> IN");
  // The outcome of the session's controls is in the list only: they never stop the run.
  const Code& etat = seance_ != nullptr ? ou(seance_->lireSeanceExoneree()) : ou<Code>(nullptr);
  // State "3" leads to the rule for a session that is not exonerated and "2" to the one for an
  // exonerated session. A line without a session, or in another state, is not checked.
  if (egal(etat, "3"))
    controlerExoSeanceNonExoneree(facture, tarification, erreurs);
  else if (egal(etat, "2"))
    controlerExoSeanceExoneree(facture, tarification, erreurs);
  Trace::fin(M, "LigneCCAM::controlerExo << OUT : cr = 0x%04X", vod::VOD_OK);
  return vod::VOD_OK;
}

// PROD792 is checked against this line's own list, where an attached line relies on its principal
// line's list for PROD792B. No reference-data mark is set here or in the non-exonerated case.
uint16_t LigneCCAM::controlerExoSeanceExoneree(Facture&, Tarification& tarification, TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerExoSeanceExoneree >> IN");
  Erreur erreur;
  const uint16_t statut = etape(
      tarification, "PROD792", ou(lireReglesNonVerifiables()),
      [&] {
        return tarification.appliquerProd792(taux(*this), acte(*this), date(*this), exoneration(*this),
                                             qualificatif(*this), erreur);
      },
      [&] { return traiterErreur(erreurs, erreur, tarification); });
  Trace::fin(M, "LigneCCAM::controlerExoSeanceExoneree << OUT : cr = 0x%04X", statut);
  return statut;
}

uint16_t LigneCCAM::controlerExoSeanceNonExoneree(Facture& facture, Tarification& tarification,
                                                  TypeListe<Erreur>& erreurs) {
  Trace::debut(M, "LigneCCAM::controlerExoFactureNonExoneree >> IN");
  Erreur erreur;
  const uint16_t statut = etape(
      tarification, "PROD791A", ou(lireReglesNonVerifiables()),
      [&] {
        // Uses the base outside the flat fee, which controlerBaseActe stores on the line; that
        // control must have run for the threshold to be judged on this act's amount.
        return tarification.appliquerProd791A(acte(*this), date(*this), exoneration(*this),
                                              ou(facture.lireCaissePS()), baseHorsForfait(*this), erreur);
      },
      [&] { return traiterErreur(erreurs, erreur, tarification); });
  Trace::fin(M, "LigneCCAM::controlerExoFactureNonExoneree << OUT : cr = 0x%04X", statut);
  return statut;
}
