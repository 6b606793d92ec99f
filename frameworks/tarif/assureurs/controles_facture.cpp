// The invoice checks: what makes a request one this module can price (no mutual-insurer zone, a
// tiers payant it handles, the practitioner, the nature of insurance, the AMO frame, at least one
// act, no invoice-level formula), the TPS indicator, the AMC total with the unjust-enrichment
// test, and the remaining charge before the AMC. Each fault is a diagnostic; a status other than
// 0 only says that a diagnostic could not be recorded.
#include <cinttypes>
#include <cstring>

#include "cp1252.h"
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

using namespace thelvane::cp1252;

namespace {

// Gives the checks a single way out: the error trace if needed, the exit trace at the caller's
// level, and the status unchanged.
uint16_t sortie(const char* routine, uint16_t cr, int niveau) {
  if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR %s cr=0x%04X", routine, cr);
  ZUV4_TRACE(niveau, "%s << OUT : cr=0x%04X", routine, cr);
  return cr;
}

}  // namespace

// A refused invoice still returns ZUV4_OK; the caller has to read Diagnostics.bBloquant to know
// whether to go on.
uint16_t usZUV4_VerifZoneMutuelle(Facture4* f) {
  ZUV4_TRACE(2, "usZUV4_VerifZoneMutuelle ");
  uint16_t cr = ZUV4_OK;
  if (f->bGroupe107) {
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0511", "");
    if (cr != ZUV4_OK) ZUV4_TRACE(5, "ERREUR usZUV4_VerifZoneMutuelle cr=0x%04X", cr);
  }
  return cr;
}

// `mode` only picks the code reported when the third character of DonneesAMC2 is missing or blank:
// 0101 for mode 0, 0515 otherwise. The other tests are the same in both modes.
uint16_t usZUV4_VerifTiersPayant(Facture4* f, uint8_t mode) {
  ZUV4_TRACE(1, "usZUV4_VerifTiersPayant >> IN");
  uint16_t cr = ZUV4_OK;
  const char* d = f->DonneesAMC2;
  // The length test must stay first, as it keeps d[2] from being read beyond the end of a shorter
  // text.
  if (std::strlen(d) < 3 || d[2] == ' ') {
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, mode == 0 ? "0101" : "0515", "");
    return sortie("usZUV4_VerifTiersPayant", cr, 1);
  }
  // 'H' is decided before the processing indicator, which is then not examined at all.
  if (d[2] == 'H') {
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0100", "");
    f->bFormater1450 = 1;
  } else if (f->IndicateurTraitementAMC.bPresent) {
    const uint16_t v = f->IndicateurTraitementAMC.Valeur;
    // Both ranges include their bounds: 20, 39, 60 and 69 pass, while 40 and 59 get diagnostic
    // 0502.
    if (!((v >= 20 && v <= 39) || (v >= 60 && v <= 69))) {
      cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0502", "");
      f->bFormater1450 = 1;
    }
  } else {
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0514", " Indicateur de traitement AMC");
    f->bFormater1450 = 1;
  }
  // Also reached after one of the diagnostics above, so an invoice can receive two here; only a
  // failure to record skips it.
  if (cr == ZUV4_OK && d[0] == ' ')
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0514",
                                    " Nature de la pièce justificative AMC"_w1252.c_str());
  return sortie("usZUV4_VerifTiersPayant", cr, 1);
}

// Checks run from the practitioner to the acts, and a blocking diagnostic silences the ones after
// it, so the user sees the first blocking gap and not a cascade.
uint16_t usZUV4_VerifParamZin(Facture4* f) {
  ZUV4_TRACE(2, "usZUV4_VerifParamZin >> IN");
  uint16_t cr = ZUV4_OK;
  // Keeps the first recording failure and submits nothing afterwards. It does not look at
  // bBloquant, so each call that may follow a blocking diagnostic has to test it.
  auto manque = [&](const char* texte) {
    if (cr == ZUV4_OK) cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0514", texte);
  };
  if (!f->bGroupe1120) {
    manque(" Identification PS");
  } else {
    if (!f->bNumeroPS) manque(" Numéro d'identification PS"_w1252.c_str());
    if (!f->Diagnostics.bBloquant && !f->CodeConventionnel.bPresent) manque(" Code conventionnel");
    if (!f->Diagnostics.bBloquant && !f->CodeSpecialite.bPresent)
      manque(" Code spécialité"_w1252.c_str());
  }
  // Any one of the four groups is enough; the diagnostic needs all of them to be absent.
  if (!f->bGroupe1511 && !f->bGroupe1512 && !f->bGroupe1513 && !f->bGroupe1514 &&
      !f->Diagnostics.bBloquant)
    manque(" Nature d'assurance");
  if (!f->CadreRemboursementAMO.bPresent && !f->Diagnostics.bBloquant)
    manque(" Cadre de remboursement AMO");
  if (!f->bActes && !f->Diagnostics.bBloquant && cr == ZUV4_OK)
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0520", "");
  return sortie("usZUV4_VerifParamZin", cr, 2);
}

// The act's group chooses the wording for a missing code or DR. The tests then go code, DR, TR,
// MRO and stop at the first blocking diagnostic or recording failure.
uint16_t usZUV4_VerifActeParamZin(Acte4* a) {
  ZUV4_TRACE(2, "usZUV4_VerifActeParamZin >> IN");
  const char* code = nullptr;
  const char* dr = nullptr;
  switch (a->NumGroupe) {
    case 1610:
      code = " Code prestation";
      dr = " Montant des honoraires";
      break;
    case 1620:
      code = " Code indemnité forfaitaire de déplacement"_w1252.c_str();
      dr = " Montant de l'indemnité forfaitaire de déplacement"_w1252.c_str();
      break;
    case 1630:
      code = " Type de l'indemnité kilométrique"_w1252.c_str();
      dr = " Montant de l'indemnité kilométrique"_w1252.c_str();
      break;
    default:
      break;
  }
  uint16_t cr = ZUV4_OK;
  if (code == nullptr) {
    // Other groups have no wording to report, so a missing code or DR becomes an internal error
    // instead of a diagnostic. TR and MRO are not tested for them.
    if (!a->CodePrestation.bPresent || !a->DR.bPresent) cr = ZUV4_ERR_INTERNE;
    return sortie("usZUV4_VerifActeParamZin", cr, 2);
  }
  ListeDiagnostics4& l = a->Diagnostics;
  if (!a->CodePrestation.bPresent) cr = usZUV4_SoumettreDiagnostic(&l, "0514", code);
  if (cr == ZUV4_OK && !l.bBloquant && !a->DR.bPresent) cr = usZUV4_SoumettreDiagnostic(&l, "0514", dr);
  if (cr == ZUV4_OK && !l.bBloquant && !a->TR.bPresent)
    cr = usZUV4_SoumettreDiagnostic(&l, "0514", " Tarif de responsabilité"_w1252.c_str());
  if (cr == ZUV4_OK && !l.bBloquant && !a->MRO.bPresent)
    cr = usZUV4_SoumettreDiagnostic(&l, "0514", " Montant remboursable par l'AMO");
  return sortie("usZUV4_VerifActeParamZin", cr, 2);
}

uint16_t usZUV4_PresenceFormuleFacture(Facture4* f) {
  ZUV4_TRACE(2, "usZUV4_PresenceFormuleFacture >> IN");
  uint16_t cr = ZUV4_OK;
  if (f->bGroupe3720) cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0102", "");
  return sortie("usZUV4_PresenceFormuleFacture", cr, 2);
}

// An 'S' in either indicator gives 0; anything else, including both absent, gives 1. TPS is always
// marked present, which is what makes usZUV4_CalculerMontantAMC copy it when given this value.
uint16_t usZUV4_DeterminerTPS(Facture4* f) {
  ZUV4_TRACE(2, "usZUV4_DeterminerTPS >> IN");
  const bool sans = (f->Indicateur1180.bPresent && f->Indicateur1180.Valeur == 'S') ||
                    (f->Indicateur1230.bPresent && f->Indicateur1230.Valeur == 'S');
  f->TPS.bPresent = 1;
  f->TPS.Valeur = sans ? 0 : 1;
  ZUV4_TRACE(2, "usZUV4_DeterminerTPS << OUT : cr=0x%04X", 0u);
  return ZUV4_OK;
}

// Needs the invoice side (group 1910 and its total) and the act side together; an amount on the
// act alone is not enough.
bool usZUV4_MontantsAMCRenseignes(const Facture4* f, const Acte4* a) {
  const bool renseignes = f->bGroupe1910 && f->TotalAMC.bPresent && a->MontantAMCRenseigne.bPresent;
  if (renseignes)
    ZUV4_TRACE(2, "%s", "Montants AMC renseignés"_w1252.c_str());
  else
    ZUV4_TRACE(2, "%s", "Montants AMC non renseignés"_w1252.c_str());
  return renseignes;
}

// MontantAMCRenseigne is read without a presence test, so call this once
// usZUV4_MontantsAMCRenseignes has answered true for the act. A missing TR, MRO or DR is reported
// as 0105, with the flag left at 0.
uint16_t usZUV4_EnrichissementSansCauseActe(Acte4* a, uint8_t* enrichissement) {
  *enrichissement = 0;
  ListeDiagnostics4& l = a->Diagnostics;
  if (!a->TR.bPresent)
    return usZUV4_SoumettreDiagnostic(&l, "0105", " Tarif de responsabilité"_w1252.c_str());
  if (!a->MRO.bPresent) return usZUV4_SoumettreDiagnostic(&l, "0105", " Montant remboursable par l'AMO");
  if (!a->DR.bPresent) return usZUV4_SoumettreDiagnostic(&l, "0105", " Dépense réelle"_w1252.c_str());
  // Strict comparison: with DR 2500 and MRO 1750, an AMC amount of 750 reaches the expense exactly
  // and passes, while 751 gives 0507.
  if (a->DR.Valeur < a->MontantAMCRenseigne.Valeur + a->MRO.Valeur) {
    *enrichissement = 1;
    ZUV4_TRACE(2, "Enrichissement sans cause");
    return usZUV4_SoumettreDiagnostic(&l, "0507", "");
  }
  ZUV4_TRACE(2, "Pas d'enrichissement sans cause");
  return ZUV4_OK;
}

namespace {

// One absent total makes the answer false, so an incomplete invoice is never taken for an
// enrichment.
bool totaux_enrichissent(const Facture4* f) {
  return f->DepenseTotale.bPresent && f->MontantAMOTotal.bPresent && f->TotalAMC.bPresent &&
         f->TotalAMC.Valeur + f->MontantAMOTotal.Valeur > f->DepenseTotale.Valeur;
}

}  // namespace

uint16_t usZUV4_EnrichissementSansCauseFacture(Facture4* f, uint8_t* enrichissement) {
  *enrichissement = 0;
  // Leaves early so that no verdict is traced when the comparison could not be made.
  if (!f->DepenseTotale.bPresent || !f->MontantAMOTotal.bPresent || !f->TotalAMC.bPresent)
    return ZUV4_OK;
  if (totaux_enrichissent(f)) {
    *enrichissement = 1;
    ZUV4_TRACE(2, "Enrichissement sans cause");
    return usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0507", "");
  }
  ZUV4_TRACE(2, "Pas d'enrichissement sans cause");
  return ZUV4_OK;
}

// Either adds up the acts or judges the total supplied with the invoice. Only a = 1 with b = 1
// decides on NbActesPEC; other pairs, such as the 0 and 1 passed by usZUV4_Assistance, decide on
// bPEC.
uint16_t usZUV4_CalculerTotalAMC(Facture4* f, uint8_t a, uint8_t b) {
  ZUV4_TRACE(2, "usZUV4_CalculerTotalAMC >> IN (NbActesVus=%u)", unsigned(f->NbActesVus));
  uint16_t cr = ZUV4_OK;
  const bool teste = (a == 1 && b == 1) ? f->NbActesPEC != 0 : f->bPEC != 0;
  if (!teste) {
    int64_t somme = 0;
    // The sum overwrites the value of TotalAMC and an invoice without acts gives 0; bTotalCalcule
    // marks the result as usable.
    for (const Acte4* x = f->Actes; x != nullptr; x = x->Suivant) somme += x->MontantAMC.Valeur;
    f->TotalAMC.Valeur = somme;
    f->bTotalCalcule = 1;
  } else if (totaux_enrichissent(f)) {
    ZUV4_TRACE(2, "Enrichissement sans cause");
    cr = usZUV4_SoumettreDiagnostic(&f->Diagnostics, "0507", "");
    if (cr == ZUV4_OK) {
      // The given total is refused: no act answers with an amount, a formula or a diagnostic.
      for (Acte4* x = f->Actes; x != nullptr; x = x->Suivant) {
        x->bFormaterMontant = x->bFormater2010 = x->bFormater3710 = x->bDescFormules = 0;
        // Release comes before initialisation, which would otherwise lose track of the diagnostics
        // still held. The 0507 just recorded survives because it sits on the invoice, not on an
        // act.
        usZUV4_LibererDiagnostic(&x->Diagnostics);
        usZUV4_InitDiagnostic(&x->Diagnostics);
      }
    } else {
      f->bTotalCalcule = 1;
    }
  } else {
    ZUV4_TRACE(2, "Pas d'enrichissement sans cause");
    f->bTotalCalcule = 1;
  }
  return sortie("usZUV4_CalculerTotalAMC", cr, 2);
}

// Reduces the flag to exactly 0 or 1, whatever non-zero value it holds.
uint8_t usZUV4_ControlePresencePEC(const Facture4* f) { return f->bPEC ? 1 : 0; }

// Adds DR and MRO over the acts and ignores the invoice totals. DR of 2500 and 1000 with MRO of
// 1750 and 700 leave 3500 - 2450 = 1050 centimes. No acts gives 0, and the result is signed
// because MRO may exceed DR.
uint16_t usZUV4_CalculerResteAChargeAvantTarificationAMC(Facture4* f, int64_t* reste) {
  ZUV4_TRACE(2, "usZUV4_CalculerResteAChargeAvantTarificationAMC >> IN");
  int64_t depense = 0, amo = 0;
  for (const Acte4* x = f->Actes; x != nullptr; x = x->Suivant) {
    depense += x->DR.Valeur;
    amo += x->MRO.Valeur;
  }
  *reste = depense - amo;
  ZUV4_TRACE(2,
             "(en centimes d euros) : ulDepenseTotale = %" PRId64 ", ulMontantAMOTotal = %" PRId64
             ", lResteAChargeAvantTarifAMC = %" PRId64,
             depense, amo, *reste);
  ZUV4_TRACE(2, "usZUV4_CalculerResteAChargeAvantTarificationAMC << OUT : cr=0x%04X", 0u);
  return ZUV4_OK;
}

}  // namespace thelvane::tarif::assureurs
