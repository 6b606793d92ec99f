#pragma once
// The complementary (AMC) part of an invoice priced by the complementary tariff front (tarifosx,
// `ZUV_*`): one request zone built from the practitioner card, the chosen beneficiary's card data
// and the whole invoice, the front's answer copied back into the invoice (ZoneFacture); or, when
// the front is off or the invoice's case does not call for it, the amounts taken from the act
// flux and the user (the local path). The formula check and the tariff assistance build their
// requests with the same pieces.
//
// Front calls: each `ZUV_*` function is looked up by name in the front opened at start-up
// (Handle_ZUV) at every use; a front that is not loaded, or lacks the function, makes no call and
// answers kStatutZUVAbsent. Every zone the front hands out (request, answer, work zone) is given
// back exactly once, on every path, after the last report that names it.
//
// Act roles in the invoice's act groups (1610 / 1620 / 1630): act number 1/1/1, code 4/3/3, fee
// charged 6/4/5, base 12/7/7, AMO reimbursement 14/9/9, AMC amount 15/10/10. An act's block runs
// from its act group to the next group 1600…1699 or the group 1910, whichever comes first.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A front call that could not be made (front not loaded, function missing).
inline constexpr uint16_t kStatutZUVAbsent = 0xFFFF;
// Reserve of the pricing request beyond the three zones it copies.
inline constexpr uint64_t kMargeRequeteZUV = 4096;
// Reserve of the local path's work zone beyond the invoice it copies.
inline constexpr uint64_t kMargeZoneTravailZUV = 1024;
// Act occurrences whose amount settings are counted.
inline constexpr int32_t kActesComptesZUV = 999;

// A groups data zone handed out by the front (request, answer or work zone).
struct ZoneRequeteZUV {
  uint8_t* donnees = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
};

// ---------------------------------------------------------------------------------------------
// Front calls.

// 1 when the front is loaded.
int32_t FrontZUV_Charge();
// Allocates `taille` bytes (used length 0); the status (0 allocated).
uint16_t FrontZUV_Allouer(uint64_t taille, ZoneRequeteZUV& zone);
// Gives the zone back to the front once and empties the handle (nothing when it holds none).
void FrontZUV_Liberer(ZoneRequeteZUV& zone);
// `ZUV_Tarification` with the call reason `motif` ('P'): the answer (its length in `utilise`,
// capacity the same) when the front handed one over, whatever the status.
uint16_t FrontZUV_Tarification(char motif, const ZoneRequeteZUV& requete, ZoneRequeteZUV& reponse);
// `ZUV_Assistance` with the call reason and the selection (0 every act, else an act number).
uint16_t FrontZUV_Assistance(char motif, uint16_t selection, const ZoneRequeteZUV& requete,
                             ZoneRequeteZUV& reponse);

// ---------------------------------------------------------------------------------------------
// Request construction.

// Fills an allocated request (from its start) with: the practitioner card's group 1 and
// situation [PS] Situation (default 1) of group 2; beneficiary [Bénéficiaire] Rang (default 1)
// of the patient card (its group 101 block when the card holds several, else group 101 and the
// Rang-th group 104 block); the whole invoice; then the corrections the front expects: 2/8 upper
// case, 101/4 and 104/10 emptied, 101/9, 101/12 and 107/1 padded with '0' in front to 2, 4 and 8
// characters, 109/3 cut to 8, an empty 107/3 from the first two characters of 1321/10 (else
// "01"), an empty 109/10 "M" for OCT types E and C, every 1720 removed and a 1180 with both its
// fields empty removed. Without `indicateur_depuis_1321` (the formula check and the assistance),
// 107/3 is only padded with '0' in front to 2 characters. False (the request as far as it got)
// when something did not fit.
bool RequeteZUV_Remplir(ZoneRequeteZUV& requete, const uint8_t* carte_ps, uint64_t longueur_ps,
                        const uint8_t* carte_patient, uint64_t longueur_patient,
                        const uint8_t* facture, uint64_t longueur_facture,
                        bool indicateur_depuis_1321 = true);

// The groups appended after the invoice: 3500 (fund code, as sent to the act-coding framework),
// 3700 (field 1 `couverture` "1"/"0", field 2 empty), 3730 (PMSS, left out when 0) and, for a
// PR speciality of 1120/6, 3740 (rates DA/DM and the conventional tariffs of CS, MPC, MCS, MCC).
// When `avertir_pmss`, a PMSS of 0 shows "La valeur du PMSS n'est pas paramétrée". False when
// a group did not fit.
bool RequeteZUV_AjouterGroupesFin(int64_t fenetre, ZoneRequeteZUV& requete, bool couverture,
                                  bool avertir_pmss);

// The PMSS sent in 3730: [Tarifs] PMSS of the main profile, default the "PMSS" line of table
// Tarifs (0 when absent or not a number).
int64_t PMSS_Lire();

// ---------------------------------------------------------------------------------------------
// Diagnostics of an answer (groups 3750).

struct DiagnosticZUV {
  std::string code;     // field 1: severity character, then the code (its last four characters)
  std::string texte;    // field 2
  std::string detail;   // field 3 (empty when absent)
  bool a_detail = false;
  int32_t gravite = 3;  // 1 remark ('1'), 2 warning ('2'), 3 error (anything else)
  int64_t code_complet = 0;  // the code's number + 100000 / 200000 / 300000 by severity
};
std::vector<DiagnosticZUV> DiagnosticsZUV_Lire(const uint8_t* reponse, uint64_t longueur);
// One message line: "<i>/ remarque |/ avertissement |/ erreur <field 1> : <field 2>", then
// " [<field 3>]" when field 3 is not empty.
std::string DiagnosticZUV_Ligne(int32_t i, const DiagnosticZUV& d);
// The message of the diagnostics: the line of each kept one (remarks when `remarques`, warnings
// when `avertissements`, errors always), numbered by its rank in the answer, joined by "\n".
// `gravite` (when given) receives the worst severity met, kept or not (0 without diagnostic).
std::string DiagnosticsZUV_Message(const std::vector<DiagnosticZUV>& diagnostics, bool remarques,
                                   bool avertissements, int32_t* gravite);

// The answer's amounts into the invoice (ZoneFacture): 1321/5 when the answer has it; its 1450
// fields (each when present), or the invoice's 1450 removed when it has none; the AMC amount of
// each act line occurrence while the answer's same occurrence holds a number; 1910 fields 5 and 6
// (0 when absent). Edits that do not fit the invoice are left out.
void ReponseZUV_AppliquerMontants(const uint8_t* reponse, uint64_t longueur);

// ---------------------------------------------------------------------------------------------
// The pricing call's module state, kept for the amount steps and read after a failed call.

struct EtatTarificationZUV {
  int64_t fenetre = 0;
  // Case flags.
  bool donnees_ruf = false;       // the request holds a group 111
  bool aiguille = false;          // routed to the front (cleared by the whole-remaining case)
  bool couverture_universelle = false;
  bool types_amc = false;         // AMC types 3 to 5
  bool reste_integral = false;    // whole remaining amount (1100/2 bits 0x80, 0x100)
  bool tiers_payant_amc = false;  // 1100/4 of 3 or more
  bool eligible = false;
  bool export_formules = false;   // [Paramètres] Export_Formules_AMC
  // Amount settings per act occurrence (index occurrence - 1).
  std::array<int32_t, kActesComptesZUV> compteurs{};
  // Last diagnostic code (0 when none).
  int64_t dernier_code = 0;
  // The request, and the answer or (local path) the work zone, during one call.
  ZoneRequeteZUV requete;
  ZoneRequeteZUV reponse;
};
EtatTarificationZUV& TarificationZUV_Etat();
// The code of the last diagnostic of the last pricing call.
int64_t TarificationZUV_DernierDiagnostic();

// ---------------------------------------------------------------------------------------------
// The pricing.

// Prices the complementary part of ZoneFacture with the owner `fenetre` and the practitioner and
// patient card zones: 1 when set, 0 otherwise (every failure already reported).
int32_t TarificationComplementaire(int64_t fenetre, const uint8_t* carte_ps, uint64_t longueur_ps,
                                   const uint8_t* carte_patient, uint64_t longueur_patient);
