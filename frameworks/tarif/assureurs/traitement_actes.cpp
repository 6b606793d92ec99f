// The processing of the acts: automatic when the card's coverage zone gave the invoice its
// rules (the module chooses each act's rule and computes its amount), semi-manual otherwise (the
// caller names each act's formula or contract type and may give the amount it expects). Business
// faults are the acts' and the invoice's diagnostics; a failing act does not stop the others.
#include <cinttypes>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

namespace {

// The amount is present and worth 0, so the act is answered with an explicit zero. Clearing the
// presence flag would mean something else: no amount at all.
void montant_nul(Acte4* a) {
  a->MontantAMC = ParametreL{1, 0};
  a->bFormaterMontant = 1;
}

// Copies the given amount with its presence flag and marks it as forced. The diagnostic that goes
// with it is left to the caller, since it depends on the case.
void restituer(Acte4* a) {
  a->MontantAMC = a->MontantAMCRenseigne;
  a->bFormater2010 = 1;
  a->bIndicateurForcage = 1;
  a->bFormaterMontant = 1;
}

// Only group 1610 counts, and the whole code must be equal. The presence flag is tested first, so
// an absent code is never compared.
bool pav(const Acte4* a) {
  return a->NumGroupe == 1610 && a->CodePrestation.bPresent &&
         std::strcmp(a->CodePrestation.Valeur, "PAV") == 0;
}

// A blocking invoice diagnostic stops the act too. Once one is raised, the acts that follow in the
// loop are held up by the same test.
bool bloque(const Facture4* f, const Acte4* a) {
  return f->Diagnostics.bBloquant || a->Diagnostics.bBloquant;
}

// The act's parameters from the numbered slots of the rule's description.
void parametres_de_la_regle(Acte4* a, const DAF4& r) {
  // The position k in the description and the parameter's number are separate things: a
  // description at k = 0 with number 3 fills slot 2. Number 0 marks an unused description, and the
  // bounds keep the write inside the array. Slots that no description names keep their value.
  for (int k = 0; k < NB_PARAMETRES_FORMULE; ++k) {
    const ParametreDesc4& s = r.DescFormule->Parametres[k];
    if (s.Numero >= 1 && s.Numero <= NB_PARAMETRES_FORMULE)
      a->Formule.Parametres[s.Numero - 1] = ParametreL{1, s.Valeur};
  }
}

// A rule from a contract type is answered under the contract type's code, without parameters.
void formule_contrat_type(Acte4* a, const DAF4& r) {
  // This overwrites the formula number and wipes the parameters that the computation reads, so it
  // must come after calculer().
  std::snprintf(a->Formule.NumFormule, sizeof a->Formule.NumFormule, "%s", r.CodeContratType);
  for (auto& p : a->Formule.Parametres) p = ParametreL{};
}

// Outcome of an amount computation: 0 when the act goes on (the counter grows), 1 when it ends.
enum class Issue { suite, fin };
// An error code from the computation stops here: the act is marked blocked and the caller only
// learns that the act ends. This is how one act's failure leaves the others to be processed.
Issue calculer(Facture4* f, Acte4* a, uint16_t* compteur) {
  const uint16_t cr = usZUV4_CalculerMontantAMC(a, &f->TPS, &f->PA, &f->PMSS, &f->bProblemePMSS);
  if (cr != ZUV4_OK || f->bProblemePMSS || a->Diagnostics.bBloquant) {
    f->bActeBloque = 1;
    // PMSS belongs to the invoice and serves all its acts, so its fault goes to the invoice's list
    // and not to the act's.
    if (f->bProblemePMSS) usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0108", "");
    return Issue::fin;
  }
  // The assistance handles a single act and passes a null counter.
  if (compteur != nullptr) ++*compteur;
  return Issue::suite;
}

// The chosen rule's formula type in T7A: 1 coverage agreement, 0 calculation, -1 not found.
int type_formule(Facture4* f, const char* numero) {
  // Only the lowest bit of column 15 decides: 3 gives 1 and 2 gives 0. A failed search or an
  // unreadable column gives -1, and the search must succeed first because the read uses the line
  // it found.
  int64_t drapeaux = 0;
  if (!bZUV4_RechercherTexte(f->Tables[T7A], 1, numero, std::strlen(numero), false) ||
      !bZUV4_LireEntier(f->Tables[T7A], 15, &drapeaux))
    return -1;
  return (drapeaux & 1) ? 1 : 0;
}

// Hands the code back unchanged, so that a routine can trace its exit in the return statement
// itself.
uint16_t sortie(const char* routine, uint16_t cr) {
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  ZUV4_TRACE(2, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

}  // namespace

// ---- automatic processing ----

uint16_t usZUV4_TraitementActeCodePAV(Acte4* a, uint8_t* est_pav) {
  *est_pav = pav(a) ? 1 : 0;
  // The caller's flag is already written at this point, so it can be read whatever the result. An
  // act with this code ends here, with amount 0 and diagnostic 0524, and needs no rule.
  if (!*est_pav) return ZUV4_OK;
  montant_nul(a);
  return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0524", "");
}

uint16_t usZUV4_TraitementPECActeAuto(Facture4* f, Acte4* a, uint8_t mode) {
  ZUV4_TRACE(2, "usZUV4_TraitementPECActeAuto >> IN");
  uint16_t cr = ZUV4_OK;
  // The enrichment check needs the given amounts, so it is made only when they are all there. When
  // it finds one, it has already recorded the act's diagnostic and nothing more is added.
  const bool renseignes = usZUV4_MontantsAMCRenseignes(f, a);
  if (renseignes) {
    uint8_t enrichissement = 0;
    cr = usZUV4_EnrichissementSansCauseActe(a, &enrichissement);
    if (cr != ZUV4_OK || enrichissement) return sortie("usZUV4_TraitementPECActeAuto", cr);
  }
  if (renseignes && f->bPEC) {
    ZUV4_TRACE(2, "Restitue le montant AMC de la prise en charge");
    restituer(a);
    ZUV4_TRACE(2, "%s", "Indicateur de forcage mis à 1"_w1252.c_str());
    cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0503", "");
  } else {
    // Reached when amounts are missing or the invoice has no coverage agreement. The mode is 1
    // from the automatic loop and 0 from the assistance, and changes only the diagnostic, 0517 or
    // 0532.
    cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, mode == 1 ? "0517" : "0532", "");
  }
  return sortie("usZUV4_TraitementPECActeAuto", cr);
}

namespace {

// Steps 1 to 4 of one act in automatic mode: true with `regle` when a rule applies.
bool choisir_regle(Facture4* f, Acte4* a, ContexteZone* zin, uint16_t* cr, DAF4* regle) {
  // A false result is not always an error: with *cr at 0 it means that the act is already settled,
  // blocked or without a rule, and its diagnostic is recorded. The order saves work and avoids
  // false reports, since a PAV act is not asked for its other values and the search runs only on a
  // complete act.
  uint8_t est_pav = 0;
  *cr = usZUV4_TraitementActeCodePAV(a, &est_pav);
  if (est_pav || *cr != ZUV4_OK) return false;
  *cr = usZUV4_VerifActeParamZin(a);
  if (*cr != ZUV4_OK || bloque(f, a)) return false;
  uint8_t trouve = 0;
  *cr = usZUV4_RechercheDPCApplicable(f, a, f->DAFs, &f->Tables[TD4], &trouve, regle, zin, 1);
  // A blocking fault raised during the search comes before the "not found" case, so that 0513 is
  // not added on top of it.
  if (*cr != ZUV4_OK || bloque(f, a)) return false;
  // No rule is an answer in itself: the act receives amount 0 and diagnostic 0513.
  if (!trouve) {
    *cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0513", "");
    montant_nul(a);
    return false;
  }
  // The result is a single record. A second one chained to it means the search could not decide
  // between rules, and none is picked at random.
  if (regle->Suivant != nullptr) {
    *cr = ZUV4_ERR_INTERNE;
    return false;
  }
  return true;
}

}  // namespace

uint16_t usZUV4_TraitementActesAuto(Facture4* f, ContexteZone* zin) {
  ZUV4_TRACE(2, "usZUV4_TraitementActesAuto >> IN ");
  // Both tables are opened once, before the loop, because every act searches them: T7A for the
  // formula's type and TD4 while choosing the rule.
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T7A, 0);
  if (cr == ZUV4_OK) cr = usZUV4_OuvrirTableFacture(f, TD4, 100);
  if (cr != ZUV4_OK) return sortie("usZUV4_TraitementActesAuto", cr);
  uint16_t compteur = 0;
  for (Acte4* a = f->Actes; a != nullptr; a = a->Suivant) {
    DAF4 regle{};
    if (choisir_regle(f, a, zin, &cr, &regle)) {
      const int type = type_formule(f, regle.DescFormule->NumFormule);
      if (type == 1) {
        ZUV4_TRACE(2, "Formule de type \"Prise en charge\"");
        // The number of coverage-agreement acts is kept on the invoice because the total is worked
        // out differently when there are any.
        ++f->NbActesPEC;
        cr = usZUV4_TraitementPECActeAuto(f, a, 1);
      } else {
        ZUV4_TRACE(2, "Formule de type \"Calcul\"");
        // The formula's number and parameters are put in the act first, since calculer() receives
        // only the act and the invoice's values.
        std::snprintf(a->Formule.NumFormule, sizeof a->Formule.NumFormule, "%s",
                      regle.DescFormule->NumFormule);
        parametres_de_la_regle(a, regle);
        if (!bloque(f, a) && calculer(f, a, &compteur) == Issue::suite) {
          // In automatic mode the computed amount is the one answered. A given amount only chooses
          // the diagnostic: with 1500 computed, 1500 given reports 0503 and 1400 given reports
          // 0504. The forcing indicator is answered blank in both cases.
          if (a->MontantAMCRenseigne.bPresent) {
            ZUV4_TRACE(2, "%s", "Montant specifié => indicateur de forçage à blanc"_w1252.c_str());
            a->bFormater2010 = 1;
            a->bIndicateurForcage = 0;
            cr = usZUV4_SoumettreDiagnostic(
                &a->Diagnostics, a->MontantAMCRenseigne.Valeur == a->MontantAMC.Valeur ? "0503" : "0504", "");
          } else {
            cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0503", "");
          }
          a->bFormaterMontant = 1;
          a->bFormater3710 = 1;
          if (regle.bContratType) formule_contrat_type(a, regle);
        }
      }
    }
    // Tested for every act, including those that choisir_regle() stopped, so one blocked act is
    // remembered until the end of the loop.
    if (a->Diagnostics.bBloquant) f->bActeBloque = 1;
  }
  // Counts only the acts whose amount was computed; PAV acts, coverage agreements and acts without
  // a rule are not in it.
  f->NbActesVus = compteur;
  // A total over a blocked act would leave its amount out, so none is computed as soon as one act
  // or the invoice is blocked.
  if (cr == ZUV4_OK && !f->Diagnostics.bBloquant && !f->bActeBloque) cr = usZUV4_CalculerTotalAMC(f, 1, 1);
  return sortie("usZUV4_TraitementActesAuto", usZUV4_TranscrireCRSI(cr));
}

uint16_t usZUV4_TraitementActesAutoAssistance(Facture4* f, Acte4* a, ContexteZone* zin) {
  ZUV4_TRACE(2, "usZUV4_TraitementActesAutoAssistance >> IN");
  usZUV4_OuvrirTableFacture(f, T7A, 0);
  usZUV4_OuvrirTableFacture(f, TD4, 100);
  uint16_t cr = ZUV4_OK;
  DAF4 regle{};
  if (choisir_regle(f, a, zin, &cr, &regle)) {
    // The number is set before knowing whether anything will be computed, because the assistance
    // may show a rule without its amount.
    std::snprintf(a->Formule.NumFormule, sizeof a->Formule.NumFormule, "%s", regle.DescFormule->NumFormule);
    if (!bloque(f, a)) {
      parametres_de_la_regle(a, regle);
      // Types 1 and 0 each have their branch; -1 takes neither, and the act gets no amount.
      const int type = type_formule(f, regle.DescFormule->NumFormule);
      bool calcul = false, formater3710 = false;
      if (type == 1) {
        cr = usZUV4_TraitementPECActeAuto(f, a, 0);
      } else if (type == 0) {
        // '1' shows the formula without computing, '4' does neither, '2' computes and shows, '3'
        // computes without showing. Both '1' and '4' report 0500 and mark the invoice as having a
        // rule without calculation.
        switch (regle.IndicateurAffichage) {
          case '1':
            a->bFormater3710 = 1;
            [[fallthrough]];
          case '4':
            cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0500", "");
            f->bRegleSansCalcul = 1;
            break;
          case '2':
            calcul = formater3710 = true;
            break;
          case '3':
            calcul = true;
            break;
          default:
            break;
        }
      }
      if (calcul) {
        if (calculer(f, a, nullptr) == Issue::suite) {
          cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0503", "");
          a->bFormaterMontant = 1;
          // Set only after a successful computation, so a failed one does not show the formula.
          if (formater3710) a->bFormater3710 = 1;
        }
      }
      // The contract type's code replaces the formula only when group 3710 is to be answered, and
      // after calculer() has used the real number and parameters.
      if (type == 0 && a->bFormater3710 && regle.bContratType && !bloque(f, a))
        formule_contrat_type(a, regle);
    }
  }
  if (a->Diagnostics.bBloquant) f->bActeBloque = 1;
  return sortie("usZUV4_TraitementActesAutoAssistance", usZUV4_TranscrireCRSI(cr));
}

// ---- semi-manual processing ----

bool usZUV4_FormulePresente(const Acte4* a) {
  // A formula group with an empty number counts as no formula.
  const bool presente = a->bFormuleFournie && a->Formule.NumFormule[0] != '\0';
  ZUV4_TRACE(2, "%s", presente ? "Formule présente"_w1252.c_str() : "Formule non présente"_w1252.c_str());
  return presente;
}

namespace {

// Under a coverage agreement the computed amount only confirms the given one.
uint16_t coherence_pec(Acte4* a) {
  // When the amounts differ, no output flag is set: the act is answered by diagnostic 0525 alone.
  // When they agree, the given amount goes back as forced, with 0528.
  if (a->MontantAMC.Valeur == a->MontantAMCRenseigne.Valeur) {
    ZUV4_TRACE(2, "Restitue le montant AMC de la prise en charge");
    restituer(a);
    ZUV4_TRACE(2, "%s", "Indicateur de forcage mis à 1"_w1252.c_str());
    return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0528", "");
  }
  return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0525", "");
}

uint16_t coherence_formule(Acte4* a) {
  // The caller has already asked for the amount and the formula to be answered, and a difference
  // takes both back. With 1500 computed: nothing given reports 0503, 1500 given reports 0529 with
  // a blank forcing indicator, and 1400 given reports 0525.
  if (!a->MontantAMCRenseigne.bPresent) {
    ZUV4_TRACE(2, "%s", "Presence numero de formule + montant non renseigné"_w1252.c_str());
    return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0503", "");
  }
  ZUV4_TRACE(2, "%s", "Presence numero de formule + montant renseigné"_w1252.c_str());
  if (a->MontantAMCRenseigne.Valeur == a->MontantAMC.Valeur) {
    ZUV4_TRACE(2, "%s", "Montant calculé identique"_w1252.c_str());
    a->bFormater2010 = 1;
    a->bIndicateurForcage = 0;
    return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0529", "");
  }
  ZUV4_TRACE(2, "%s", "Montant calculé différent"_w1252.c_str());
  a->bFormaterMontant = 0;
  a->bFormater3710 = 0;
  return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0525", "");
}

uint16_t coherence_contrat_type(Facture4* f, Acte4* a) {
  uint16_t cr = ZUV4_OK;
  // Unlike coherence_formule(), this sets the output flags itself. A difference returns early,
  // before any flag and before group 1321 is asked for. Equal amounts are answered without a
  // diagnostic.
  if (a->MontantAMCRenseigne.bPresent) {
    ZUV4_TRACE(2, "%s", "Presence contrat type + montant renseigné"_w1252.c_str());
    if (a->MontantAMCRenseigne.Valeur != a->MontantAMC.Valeur) {
      ZUV4_TRACE(2, "%s", "Montant calculé différent"_w1252.c_str());
      return usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0525", "");
    }
    ZUV4_TRACE(2, "%s", "Montant calculé identique"_w1252.c_str());
    a->bFormater2010 = a->bFormater3710 = a->bFormaterMontant = 1;
    a->bIndicateurForcage = 0;
  } else {
    ZUV4_TRACE(2, "%s", "Presence contrat type + montant non renseigné"_w1252.c_str());
    cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0503", "");
    a->bFormaterMontant = a->bFormater3710 = 1;
  }
  f->bFormater1321 = 1;
  return cr;
}

// The rule list back to one empty record, so that the next act searches its own contract type.
uint16_t vider_regles(Facture4* f) {
  // The pointer is replaced straight after the release, so the invoice holds either a new empty
  // record or null. A null is reported as a memory error, and contrat_type() also tests for it
  // before it fills the list.
  vZUV4_LibererListeDAF(f->DAFs);
  f->DAFs = pstZUV4_InitDAF();
  return f->DAFs == nullptr ? ZUV4_ERR_MEMOIRE : ZUV4_OK;
}

uint16_t contrat_type(Facture4* f, Acte4* a, ContexteZone* zin, uint16_t* compteur) {
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T10A, 0);
  TableOuverte* t10a = f->Tables[T10A];
  // This points into the act's own formula number, which is overwritten once a rule is chosen. All
  // the searches by code must be over by then.
  const char* code = a->Formule.NumFormule;
  bool regles = false;
  if (cr == ZUV4_OK && !a->Diagnostics.bBloquant && f->DAFs != nullptr) {
    DAF4* courant = f->DAFs;
    // The list already holds one empty record, which the first line found fills. Only later lines
    // add a record: three lines give three records, two of them new.
    bool premier = true;
    for (bool l = bZUV4_RechercherTexte(t10a, 2, code, std::strlen(code), false); l && cr == ZUV4_OK;
         l = bZUV4_RechercherTexte(t10a, 2, code, std::strlen(code), true)) {
      if (!premier) {
        DAF4* n = pstZUV4_InitDAF();
        if (n == nullptr) {
          cr = ZUV4_ERR_INTERNE;
          break;
        }
        courant->Suivant = n;
        courant = n;
      }
      premier = false;
      ZUV4_TRACE(2, "Code contrat type n\xb0%s", code);
      if (usZUV4_EcrireDAF(courant, t10a, f->Tables[T7A]) == 1) {
        cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0513", "");
        montant_nul(a);
      } else {
        regles = true;
      }
    }
    // Still true only if the search found no line, so the code is neither a formula nor a contract
    // type: diagnostic 0106.
    if (premier && cr == ZUV4_OK) cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0106", "");
  }
  DAF4 regle{};
  uint8_t trouve = 0;
  if (cr == ZUV4_OK && regles && !a->Diagnostics.bBloquant)
    cr = usZUV4_RechercheDPCApplicable(f, a, f->DAFs, &f->Tables[TD4], &trouve, &regle, zin, 0);
  bool choisie = false;
  if (cr == ZUV4_OK && regles && !bloque(f, a)) {
    if (!trouve) {
      cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0513", "");
      montant_nul(a);
    } else if (regle.Suivant != nullptr) {
      cr = ZUV4_ERR_INTERNE;
    } else {
      // From here the act holds the real formula, which the computation needs. The contract type's
      // code returns only after the consistency check.
      std::snprintf(a->Formule.NumFormule, sizeof a->Formule.NumFormule, "%s", regle.DescFormule->NumFormule);
      parametres_de_la_regle(a, regle);
      choisie = true;
    }
  }
  if (cr == ZUV4_OK && choisie && !bloque(f, a) && calculer(f, a, compteur) == Issue::suite) {
    cr = f->bPEC ? coherence_pec(a) : coherence_contrat_type(f, a);
    formule_contrat_type(a, regle);
  }
  // The chosen copy shares the list's records: the list goes only now.
  const uint16_t vide = vider_regles(f);
  // A processing error comes before a failure to renew the list, but the list is renewed in both
  // cases.
  return cr != ZUV4_OK ? cr : vide;
}

}  // namespace

uint16_t usZUV4_TraitementCalculFormuleTarificationActeSemiManuel(Facture4* f, Acte4* a,
                                                                  ContexteZone* zin, uint16_t* compteur) {
  TableOuverte* t7a = f->Tables[T7A];
  const char* numero = a->Formule.NumFormule;
  // The same field carries either a formula number or a contract type's code. T7A decides: what it
  // does not know is looked up as a contract type.
  if (!bZUV4_RechercherTexte(t7a, 1, numero, std::strlen(numero), false))
    return contrat_type(f, a, zin, compteur);
  // A faulty parameter blocks the act and is not an error of the request, hence the normal return.
  if (usZUV4_ControleParametreFormule3710(&a->Formule, t7a, &a->Diagnostics) != ZUV4_OK) {
    f->bActeBloque = 1;
    return ZUV4_OK;
  }
  if (a->Diagnostics.bBloquant) return ZUV4_OK;
  if (calculer(f, a, compteur) == Issue::fin) return ZUV4_OK;
  if (f->bPEC) return coherence_pec(a);
  // These flags must be set before coherence_formule(), which clears them when the given amount
  // differs.
  a->bFormaterMontant = a->bFormater3710 = 1;
  f->bFormater1321 = 1;
  return coherence_formule(a);
}

uint16_t usZUV4_TraitementPECTarificationActeSemiManuel(Facture4* f, Acte4* a, ContexteZone* zin,
                                                       uint16_t* compteur) {
  ZUV4_TRACE(2, "usZUV4_TraitementPECTarificationActeSemiManuel >> IN");
  uint16_t cr = ZUV4_OK;
  const bool renseignes = usZUV4_MontantsAMCRenseignes(f, a);
  if (renseignes) {
    uint8_t enrichissement = 0;
    cr = usZUV4_EnrichissementSansCauseActe(a, &enrichissement);
    if (cr != ZUV4_OK || enrichissement)
      return sortie("usZUV4_TraitementPECTarificationActeSemiManuel", cr);
  }
  // With amounts and a formula the formula is computed and compared; with amounts alone they are
  // given back as forced, without a diagnostic. A formula without the amounts reports 0525, and
  // neither of them reports 0526.
  if (usZUV4_FormulePresente(a)) {
    cr = renseignes ? usZUV4_TraitementCalculFormuleTarificationActeSemiManuel(f, a, zin, compteur)
                    : usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0525", "");
  } else if (!renseignes) {
    cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0526", "");
  } else {
    restituer(a);
  }
  return sortie("usZUV4_TraitementPECTarificationActeSemiManuel", cr);
}

uint16_t usZUV4_TraitementActesSemiManuel(Facture4* f, ContexteZone* zin) {
  ZUV4_TRACE(2, "usZUV4_TraitementActesSemiManuel >> IN ");
  uint16_t cr = usZUV4_OuvrirTableFacture(f, T7A, 0);
  if (cr != ZUV4_OK) return sortie("usZUV4_TraitementActesSemiManuel", cr);
  uint16_t compteur = 0;
  for (Acte4* a = f->Actes; a != nullptr; a = a->Suivant) {
    // This test comes first so that the code has the same result with or without a coverage
    // agreement: amount 0 and diagnostic 0524.
    if (pav(a)) {
      cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0524", "");
      montant_nul(a);
    } else if (f->bPEC) {
      cr = usZUV4_TraitementPECTarificationActeSemiManuel(f, a, zin, &compteur);
    } else {
      // Only acts without a coverage agreement have their required values checked here. A formula
      // is tried before the given amount, which stands alone only when there is no formula.
      cr = usZUV4_VerifActeParamZin(a);
      if (cr == ZUV4_OK && !bloque(f, a)) {
        if (usZUV4_FormulePresente(a)) {
          cr = usZUV4_TraitementCalculFormuleTarificationActeSemiManuel(f, a, zin, &compteur);
        } else if (a->MontantAMCRenseigne.bPresent) {
          uint8_t enrichissement = 0;
          cr = usZUV4_EnrichissementSansCauseActe(a, &enrichissement);
          // The given amount is accepted without any computation, so the enrichment check and the
          // act's own diagnostics must both be clear first.
          if (cr == ZUV4_OK && !enrichissement && !a->Diagnostics.bBloquant) {
            restituer(a);
            ZUV4_TRACE(2, "%s", "Montant specifié sans enrichissement sans cause  => indicateur de forçage à 1"_w1252.c_str());
            cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0527", "");
          }
        } else {
          cr = usZUV4_SoumettreDiagnostic(&a->Diagnostics, "0526", "");
        }
      }
    }
    if (a->Diagnostics.bBloquant) f->bActeBloque = 1;
  }
  f->NbActesVus = compteur;
  if (cr == ZUV4_OK && !f->Diagnostics.bBloquant && !f->bActeBloque) cr = usZUV4_CalculerTotalAMC(f, 1, 0);
  // Group 1321 is answered only when an act asked for it, nothing is blocked and the AMC data
  // begin with '4' or '5'. That first character then becomes '2', so "4X2X" is answered as "2X2X".
  // In every other case the request for the group is withdrawn.
  if (cr == ZUV4_OK && f->bFormater1321 && !f->Diagnostics.bBloquant && !f->bActeBloque &&
      f->PremierCaractereDonneesAMC2.bPresent &&
      (f->PremierCaractereDonneesAMC2.Valeur == '4' || f->PremierCaractereDonneesAMC2.Valeur == '5')) {
    if (f->DonneesAMC2[0] != '\0')
      f->DonneesAMC2[0] = '2';
    else
      cr = ZUV4_ERR_INTERNE;
  } else {
    f->bFormater1321 = 0;
  }
  return sortie("usZUV4_TraitementActesSemiManuel", usZUV4_TranscrireCRSI(cr));
}

uint16_t usZUV4_TraitementPECAssistanceActeSemiManuel(uint16_t portee, Facture4* f, Acte4* a) {
  // With a non-zero scope and an act, the diagnostic is the act's and depends only on its own
  // amount. Otherwise it goes to the invoice and needs the total and the amount of every act.
  if (portee != 0 && a != nullptr)
    return usZUV4_SoumettreDiagnostic(&a->Diagnostics, a->MontantAMCRenseigne.bPresent ? "0530" : "0531", "");
  // Starts true, so with no act at all the result rests on group 1910 and its total alone.
  bool tous = true;
  for (const Acte4* x = f->Actes; x != nullptr; x = x->Suivant) tous = tous && x->MontantAMCRenseigne.bPresent;
  const bool renseignes = f->bGroupe1910 && f->TotalAMC.bPresent && tous;
  return usZUV4_SoumettreDiagnostic(&f->Diagnostics, renseignes ? "0530" : "0531", "");
}

}  // namespace thelvane::tarif::assureurs
