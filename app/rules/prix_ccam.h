#pragma once
// The unit price of a CCAM act and its adjustments, asked of the act-coding framework
// (requetes_vod.h):
//
//   rule "C-Pu"   3400 convention code, fund | 3410 "1", date AAAAMMJJ, code, activity, phase |
//                 3470 "1", sector class, coverage class  ->  3411 field 2, the price in cents
//   "TB11-2"      3121 one modifier character | 3103 classes  ->  3114/1, coefficient in
//                 thousandths (1000 = unchanged)
//   "TB11-1"      the same request  ->  3117/1, an amount in cents added
//   "TB02-1"      3122 the association code digit | 3103 classes  ->  3114/1, coefficient
//
// When the framework does not price the act, the local table CCAMbis may (setting CCAM_bis), and
// the act flux imposes a price of its own in section [PU] (key the CCAM code, value in euros
// with two decimals, "12.50"): read from the main profile, then from the act flux file
// (Actes.par, else OBActes.par of the interface directory), which wins.
//
// The percentages of several modifiers are each taken on the entry price and added, not
// compounded; their sum is rounded once (halves up). Amounts are added as they come. Nothing is
// reported: a missing answer leaves the price as it was.
#include <cstdint>

// The price of an act described by its values into `prix` (`taille` bytes, 16 by the callers):
// 1 when the framework or CCAMbis priced it, else 0 with the text empty. A [PU] value then
// replaces the text with its cents written on as many digits as the value has characters less
// one (leading zeros: "12.50" gives "1250"); a value whose cents need more digits ("12.5") or
// that would not fit the buffer leaves the price as found. The result is not changed by [PU].
int32_t AppliquerRegleCPu(int32_t specialite, const char* convention, const char* caisse,
                          int64_t drapeaux, const char* code, char activite, char phase,
                          const char* date, char* prix, uint64_t taille);

// The unit price of act line (groupe, occurrence) of a groups data zone written into its
// unit-price field: the framework's price, else "0" (then CCAMbis's when the setting is on), and
// a [PU] value of the act's CCAM code as its cents in plain digits. The request takes the
// invoice's convention code (1120/5), [PS] Caisse as a plain number ("000" below 1), the act's
// date and its CCAM detail (2100: code, activity, phase). The change of the used length.
// `trouve`, when given, receives 1 when one of the three gave the act a price, 0 when the "0"
// written stands for a price nobody has (the framework has none on the practitioner's grid,
// CCAMbis is off or has no line for the act, no [PU] value).
int64_t AppliquerRegleCPuActe(int32_t groupe, int32_t occurrence, uint8_t* zone,
                              uint64_t capacite, uint64_t utilise, int32_t* trouve = nullptr);
// The same request for act line (groupe, occurrence), its answer kept out of the zone: the price
// text into `prix` (cut to `taille` - 1, terminated; emptied without an answer), then a [PU]
// value of the act's CCAM code written over it as AppliquerRegleCPu does. 1 when the framework
// answered (CCAMbis is not asked; [PU] does not change the result).
int32_t AppliquerRegleCPuActe(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                              uint64_t utilise, char* prix, uint64_t taille);

// The modifiers' percentages ("TB11-2") and amounts ("TB11-1"), one request per character of
// `modificateurs`, on *prix in cents. 1 when any answer was found; 0 and nothing done for an
// empty text.
int32_t TB11_AppliquerModificateurs(int16_t classe_secteur, int16_t classe_couverture,
                                    const char* date, const char* modificateurs, int64_t* prix);
// The percentages alone. 1 when any was found.
int32_t TB11_AppliquerPourcentages(int16_t classe_secteur, int16_t classe_couverture,
                                   const char* date, const char* modificateurs, int64_t* prix);
// The association coefficient of code 0 to 9 on *prix. 1 when it was found.
int32_t TB02_AppliquerAssociation(int16_t classe_secteur, int16_t classe_couverture,
                                  const char* date, int32_t association, int64_t* prix);

// The local table CCAMbis's prices, which answer when the framework does not and the setting
// CCAM_bis is on; until their owner installs them each names itself in the analysis trace and
// prices nothing.
struct ServicesCCAMbisPrix {
  // The price text of the code's line whose activity, phase and validity match the date; 1 when
  // found, else 0 with the text empty.
  int32_t (*Prix)(const char* code, char activite, char phase, const char* date, char* prix,
                  uint64_t taille) = nullptr;
  // Writes the act line's CCAMbis price (or "0") into its unit-price field; the growth of the
  // used length.
  int64_t (*PrixActe)(int32_t groupe, int32_t occurrence, uint8_t* zone, uint64_t capacite,
                      uint64_t utilise) = nullptr;
};
// Installs `s` (a null member keeps its fallback); answers the services in place before.
ServicesCCAMbisPrix CCAMbisPrix_DefinirServices(const ServicesCCAMbisPrix& s);
