#pragma once
// The exoneration of a whole sickness invoice by the act-coding framework: the single rule
// "C-ExoFacture", asked once the acts are priced, with every CCAM act of the invoice:
//
//   3400 (2)  convention code (1120/5), [PS] Caisse of the main profile (a number above 0, else
//             "000")
//   per CCAM act k, in act order:
//   3450 (3)  act number, act date, CCAM code (2100/2)
//   3421 (4)  act number, reimbursement base, base without modifiers ("C-Base (hors modif.)",
//             0 when it fails), base before the convention adjustment (2020/2)
//   3431 (3)  act number, AMO rate, exoneration code (1820/2)
//   3441 (2)  act number, "O" when the act alone exonerates the invoice (per-act "C-ExoActe",
//             with mark 'N' when its 1600/7 begins with '3'), else "N"
//
// Each answer group 3431 (act number, rate, code) changes its act: the rate (and the AMO amount,
// rate x base / 100 rounded halves up) and 1820/2, unless the act's expense qualifier is 'G' or
// 'N'. Then, for every answered act, the act flux's overrides keyed by the CCAM code: [ETM] the
// exoneration code (main profile, then Actes.par/OBActes.par over it), [Taux] the rate (Actes.par
// when it exists, else the main profile; a text that does not read is 0), the care-pathway
// surcharge recomputed after it.
//
// When the rule fails and [Paramètres] CCAM_bis is "O": the CCAM acts whose cost threshold TB07
// (executing speciality other than 37) stays below the sum of their bases without modifiers are
// covered at 100 % with code "C", except acts qualified 'G' or 'N' and acts of indicator '2'
// (CCAM-25, else the CCAMbis table).
//
// The request is sized from the number of CCAM acts (128 bytes an act over 256), within the
// framework's limit of 32 384 bytes; a request that would not fit is never sent: the rule
// fails, traced. The request (convention and fund only, no practitioner number) is dumped to the
// trace window.
#include <cstdint>

// The signed change of the used length. Nothing without the framework or with CCAM off.
int64_t AppliquerRegleCExoFacture(uint8_t* zone, uint64_t capacite, uint64_t utilise);

// The framework's answer (groups 3431) written into the invoice's CCAM acts with the act flux's
// overrides, as the rule does on status 0; the change of the used length.
int64_t CExoFacture_AppliquerReponse(const uint8_t* reponse, uint64_t longueur, uint8_t* zone,
                                     uint64_t capacite, uint64_t utilise);

// The framework's request limit and the room given per CCAM act.
inline constexpr uint64_t kTailleMaxCExoFacture = 32384;
inline constexpr uint64_t kTailleCExoFactureParActe = 128, kTailleCExoFactureTete = 256;

// What the invoice exoneration asks of the per-act requests (regles_ccam_requetes.h), the CCAMbis
// table (ccambis.h) and the care pathway (majoration_parcours.h): ReglesGenerales_Installer puts
// them in place at start-up, tests put doubles. A member not installed names itself in the
// analysis trace and answers "nothing": no base, no invoice-level exoneration, indicator '0', no
// surcharge change.
struct ServicesExonerationFacture {
  int32_t (*AppliquerRegleCBaseHorsModificateurs)(int32_t groupe, int32_t k, const uint8_t* zone,
                                                  uint64_t utilise, int64_t* base) = nullptr;
  int32_t (*AppliquerRegleCExoActeFacture)(int32_t groupe, int32_t occurrence, char marque,
                                           const uint8_t* zone, uint64_t utilise,
                                           int32_t* exonere) = nullptr;
  int32_t (*CCAMbis_LireJustificationActe)(int32_t groupe, int32_t occurrence,
                                           const uint8_t* zone, uint64_t utilise,
                                           char* justification) = nullptr;
  // On ZoneFacture.
  int32_t (*Acte_AppliquerMTM)(int32_t groupe, int32_t occurrence) = nullptr;
};
ServicesExonerationFacture ExonerationFacture_DefinirServices(const ServicesExonerationFacture& s);
