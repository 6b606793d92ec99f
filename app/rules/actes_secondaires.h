#pragma once
// Automatic secondary acts at closing: part of the fee of an act is split off into an act of its
// own, placed right after its support act, before the exonerations and the rules run.
//
//   dental pass   a dentist's act marked by TablDent (column 2 "1") whose fee exceeds its base
//                 gives the smaller of half its base (rounded, halves up) and the excess to a new
//                 act "ATD"; Table12's line "ATD" (column 1, items separated by '+', ',' or '-')
//                 lists the acts allowed to carry one. Under sickness (1511) or maternity (1512)
//                 insurance only in the victims-of-terrorism situation (1100/2 bit 0x04), never
//                 under free medical care (1515).
//   excess pass   in the victims-of-terrorism situation an act whose fee exceeds its base is
//                 brought down to its base and the whole excess goes to "DHT", or "DDT" / "DLT"
//                 placed after the ATD / ATL act that follows it. The secondary codes ATD, ATL,
//                 DDT, DHT, DLT and every code with a non-empty Table12 line never get one.
//
// A secondary act is a whole prestation: group 1600, its 1610 (prestation number, date and
// home-visit indicator of the support, fee, code, coefficient 100, quantity 1, one detail code),
// 1820 ("0") when the invoice has 1511, 2020; every later group 1600-2999 is renumbered. The
// whole insertion is made on a copy of the invoice zone and put in place only when it fits the
// zone's capacity: a full zone is a rule failure (reported) with the zone unchanged, never a
// prestation written in part.
//
// Everything works on the invoice being closed (ZoneFacture), on the worker thread.
#include <cstdint>

// 1 when the dental pass gives act (groupe, occurrence) an ATD act (prices the act first).
int32_t Acte_DepassementATD(int32_t groupe, int32_t occurrence);
// Splits the ATD act off: 1 done; 0 when Table12 does not allow the act as the support of an ATD
// (nothing changed) or when the invoice zone is full (reported, nothing changed).
int32_t Acte_GenererATD(int64_t fenetre, int32_t groupe, int32_t occurrence);
// 1 when the excess pass gives the act an excess act (prices the act first).
int32_t Acte_DepassementAttentat(int32_t groupe, int32_t occurrence);
// Brings the act down to its base and adds the excess act: 1; 0 when the invoice zone is full
// (reported, nothing changed).
int32_t Acte_GenererDepassement(int64_t fenetre, int32_t groupe, int32_t occurrence);
// Adds secondary act `code` of fee `montant` (hundredths) after support (groupe, occurrence), or
// after the act that follows the support when `apres_suivant` is 1. 1 done; 0 when the zone
// cannot take the whole prestation (reported as a rule failure, the zone unchanged).
int32_t Acte_AjouterSecondaire(int64_t fenetre, const char* code, int64_t montant, int32_t groupe,
                               int32_t occurrence, int32_t apres_suivant);

// The act pricing the passes call: the unit price and base of a 1610 act, the base rate of a new
// act. The real ones by default; tests may put doubles in place (answers the ones before).
struct ServicesActesSecondaires {
  void (*Acte_CalculerPrixUnitaire)(int64_t fenetre, int32_t occurrence) = nullptr;
  void (*Acte_TauxBase)(int64_t fenetre, int32_t groupe, int32_t occurrence) = nullptr;
};
ServicesActesSecondaires ActesSecondaires_DefinirServices(const ServicesActesSecondaires& s);

// Fills closing's places of the two passes.
void ActesSecondaires_Installer();
