#pragma once
// The single rules of the act-coding framework that price and exonerate CCAM acts: "C-Base" (the
// reimbursement bases of the acts), "C-Pu" (one act's unit price), "C-ExoActe" and
// "C-ExoPrevention" (one act's AMO rate and justification), and the query "CCAM-1" (the act code
// known). Each request is built in a zone from the framework (requetes_vod.h), its groups in this
// order:
//
//   3400 (2)  convention code (invoice 1120/5), practitioner's fund ([PS] Caisse; "000" when none)
//   then for each CCAM act, numbered 1, 2, ... in its order:
//   3420 (16) number, date, home visit, -, CCAM code, activity, phase, four modifiers,
//             association, exceptional reimbursement, charge supplement, practitioner's two
//             identification numbers (1120/1-2, or the executing practitioner's 1870/2-3)
//   3470 (3)  number, tariff grid (Table41), coverage class (Table42)
//   3411 (2)  number, unit price in cents
//   C-ExoActe: 3400 | 3440 "1", date, code, mark | 3421 "1", base, base without modifiers, 2020/2
//   C-ExoPrevention: 3430 "1", date, code, mark alone         CCAM-1: 3100 the code
//
// Answers read: 3421 (one a CCAM act of the request, in its order: 2 base, 3 without modifiers,
// 4 before the convention adjustment), 3431/2 AMO rate and 3431/3 justification code, 3441/2 'O'
// when exonerated at the invoice level, 3116/1 'O' when the code is known.
//
// Capacities are sized from the number of CCAM acts sent (128 bytes an act on top of a fixed
// part); a group that would still not fit ends the request as a failed rule, traced, and the
// framework never sees a partial request. A failed rule is never reported to the user: each
// routine takes its fallback (local computation, the CCAMbis complement, another rule's price)
// and the status line of the trace window is its only record. Request dumps, which carry the
// practitioner's identification numbers, go to the in-memory trace window only.
//
// Overrides of the act flux (Actes.par, else OBActes.par of the interface directory, else the
// main profile): [Base_remboursement] and [PU] in euros, [ETM] a justification code and [Taux] a
// rate, each keyed by the CCAM code.
#include <cstdint>

// "C-Base" on the invoice for the CCAM acts among acts 1 to n of act group `groupe` (their unit
// prices from field 11): each act's base into its field 12 (after the expense qualifier and the
// fee cap) and its prestation's 1600/10, the base before adjustment into its 2020/2. When the
// rule fails, the bases are computed locally from the unit price, modifiers and association. The
// change of the used length.
int64_t AppliquerRegleCBaseFacture(int32_t groupe, int32_t n, uint8_t* zone, uint64_t capacite,
                                   uint64_t utilise);
// The name the act pricing calls it by.
inline int64_t AppliquerRegleCBase(int32_t groupe, int32_t n, uint8_t* zone, uint64_t capacite,
                                   uint64_t utilise) {
  return AppliquerRegleCBaseFacture(groupe, n, zone, capacite, utilise);
}
// "C-Base (y/c modif.)": the base including modifiers of act k, the CCAM acts 1 to k sent with
// the unit prices "C-Pu" gives them. 1 when read (*base set); else 0 with *base 0.
int32_t AppliquerRegleCBaseModificateurs(int32_t groupe, int32_t k, const uint8_t* zone,
                                         uint64_t utilise, int64_t* base);
// "C-Base (hors modif.)": the base without modifiers of act k (field 3 of its answer). When the
// rule fails, a CCAM act's unit price with the modifiers' percentages and the association applied
// locally; a [Base_remboursement] value wins. 1 when a base was obtained (also for a non-CCAM act,
// *base then left as given).
int32_t AppliquerRegleCBaseHorsModificateurs(int32_t groupe, int32_t k, const uint8_t* zone,
                                             uint64_t utilise, int64_t* base);
// The act being entered priced together with the CCAM acts 1 to n already in the invoice:
// `code` its code text ("CCAM" adds it to the request), `date_heure` AAAAMMJJHHMM,
// `activite_phase` two characters, `modificateurs` up to four, the boxes as 0/1. 1 when *base
// was obtained.
int32_t AppliquerRegleCBaseIncrement(int32_t groupe, int32_t n, const char* code,
                                     const char* date_heure, int32_t domicile,
                                     const char* code_ccam, const char* activite_phase,
                                     const char* modificateurs, int32_t association,
                                     int32_t remboursement_exceptionnel,
                                     int32_t supplement_charge, const uint8_t* zone,
                                     uint64_t utilise, int64_t* base);
// The stand-alone "C-Base" before the invoice exists: the CCAM items of section [Prestation] of
// the act flux file whose [Montant_honoraires] item is "?" get their base written there in euros
// with two decimals; every other item stays as written. The flux file is rewritten once, through
// a temporary file and a rename, and only when the rule answered: a failure leaves it
// byte-identical. The rule status (0 also when nothing was asked).
int32_t AppliquerRegleCBaseAutonome(const uint8_t* zone, uint64_t utilise, const char* flux);

// "C-Pu" for act (groupe, occurrence): its price text (cents) into `prix` (cut to `taille` - 1
// and terminated; emptied when the rule does not answer). Declared in prix_ccam.h:
//   int32_t AppliquerRegleCPuActe(groupe, occurrence, zone, utilise, prix, taille);

// "C-ExoActe" for act (groupe, occurrence) with the caller's mark (0 for none): the answered rate
// into field 13 and the justification code into its 1820/2, unless the act's expense qualifier
// begins with 'G' or 'N' (then a code "C" sets kEtatReglesExonerationC of EtatRegles); when the
// rule fails and CCAMbis is on, the CCAMbis exoneration; then the [ETM] and [Taux] overrides.
// The change of the used length.
int64_t AppliquerRegleCExoActe(int32_t groupe, int32_t occurrence, char marque, uint8_t* zone,
                               uint64_t capacite, uint64_t utilise);
// The same request for the invoice-level exoneration: 1 when the rule answered 3441/2 (then
// *exonere = 1 when it begins with 'O', left as it was otherwise); 0 otherwise. No change made.
int32_t AppliquerRegleCExoActeFacture(int32_t groupe, int32_t occurrence, char marque,
                                      const uint8_t* zone, uint64_t utilise, int32_t* exonere);
// "C-ExoPrevention": the answered rate into field 13 and code into the act's first 1820/2. The
// change of the used length.
int64_t AppliquerRegleCExoPrevention(int32_t groupe, int32_t occurrence, char marque,
                                     uint8_t* zone, uint64_t capacite, uint64_t utilise);
// "CCAM-1" at the act's date: 1 when the framework answers 'O' for the act's CCAM code.
int32_t CCAM1_ActeConnu(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                        uint64_t utilise);

// Notes `code` as the justification of act (groupe, occurrence) in the first 1820 of its block:
// a code beginning with '0' or '9' (or none yet) gives way to any non-empty code; any other gives
// way only to a code beginning with '7'. The change of the used length.
int64_t Exoneration_NoterJustification(int32_t groupe, int32_t occurrence, const char* code,
                                       uint8_t* zone, uint64_t capacite, uint64_t utilise);

// Installs the places these rules fill: the invoice definition's stand-alone C-Base, the CCAM
// control's base with modifiers, and the CCAMbis complement's lookups.
void ReglesCCAM_Installer();
