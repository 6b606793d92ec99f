#pragma once
// Act entry: one act (prestation) of the invoice in progress per run, taken from the act source
// (the act flux file Actes.par / OBActes.par that a host program drops, or the main profile when
// there is none) through the act dialog "Définition de la prestation", shown to the user or
// validated silently, then written at the end of the invoice zone:
//
//   1600 (13)  1 act number, 2 detail group id, 3 its occurrence, 4 ALD 0/1, 5-6 copies of
//              1100.1 and 1100.2, 7 last character of the exoneration code, 8 particular
//              mention, 9 multiple-act code (0 none, 1 fee halved, 2+ fee cancelled), 11 CodePA,
//              12 first character of the DEP item, 13 exoneration code less its last character
//   1610 (16) / 1620 (12) / 1630 (12)  the detail group, its fields by role (DetailActe_Champ)
//   then the act's block: 1820, 1840, 1850, 1860, 1830, 1870/1871, 1880, 2020, 2030, 1710,
//   1730/1731, 2100, 2200
//
// Numbering: the act number is the count of groups 1600 plus 1; every per-act key of the act
// source is a list ('+' or ',' separated, '+' only for the numeric keys whose values take a
// decimal comma) and act k takes item (k - 1 + DecalageSaisieActes), the last item when the list
// is shorter. A cancelled act moves the offset on by one, so that the next act takes the next
// item.
//
// Every write goes through the capacity-checked writers of zone_facture.h: an act that does not
// fit the 64 KB zone is refused with a message and the zone is cut back to its length before the
// act, as for every refusal after the act's first group.
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogue.h"
#include "zone_groupes.h"

// The roles of the fields of a detail group (1610, 1620, 1630).
enum class RoleActe : int32_t {
  numero = 0, date, domicile, code, jour_nuit_urgence, honoraires, qualificatif, coefficient,
  quantite, denombrement, role11, base, taux, montant_amo, montant_amc, role16
};
// The field that holds role `r` in detail group `detail`; 0 when the group has no such field.
int32_t DetailActe_Champ(int32_t detail, RoleActe r);

// What act entry asks of the tariff and coding rules, the act pricing and the rules frame. Until
// their owners install them, each fallback names itself in the analysis trace and answers the
// refusal or "no" (never a silent success): the per-act rules refuse every act.
struct ServicesSaisieActes {
  // The per-act rules on the new act; 0 refuses it.
  int32_t (*Regles_ParActe)(int64_t fenetre, int32_t detail, int32_t occurrence, int32_t acte,
                            const uint8_t* zone, uint64_t utilise, const char* profil) = nullptr;
  // The act's base rate from the rate tables.
  void (*Acte_TauxBase)(int64_t fenetre, int32_t detail, int32_t occurrence) = nullptr;
  // 1 for a code of class actg1620 (a 1620 act).
  int32_t (*EstCodeActg1620)(const char* code) = nullptr;
  // Group 1860 of the teeth of a 1610 act; 0 after reporting a refusal.
  int32_t (*Acte_AjouterNumerosDent)(int64_t fenetre, int32_t occurrence, int32_t acte,
                                     const char* dents) = nullptr;
  // Group 2200 of the teeth of a CCAM act.
  int32_t (*Acte_AjouterDentsCCAM)(int32_t occurrence, int32_t acte, const char* dents) = nullptr;
  // Moves the dental treatment start (1212.1) back to the act's date.
  int32_t (*Acte_AjusterDebutSoinsDentaires)(int32_t occurrence) = nullptr;
  // 1 when the act-coding query "CCAM-43a" accepts the CCAM act.
  int32_t (*CCAM43a_Consulter)(int32_t occurrence) = nullptr;
  // Group 2100 of a CCAM act.
  int32_t (*Acte_AjouterDetailCCAM)(int32_t occurrence, int32_t acte, const char* code,
                                    const char* extdoc, const char* activite_phase,
                                    const char* modificateurs, const char* supplement) = nullptr;
  // Groups 1730/1731 of one LPP item; 0 after reporting a refusal.
  int32_t (*Acte_AjouterDetailsLPP)(int64_t fenetre, int32_t occurrence, int32_t acte,
                                    const char* lpp) = nullptr;
  // 1 for an LPP product code.
  int32_t (*EstCodeProduitLPP)(const char* code) = nullptr;
  // The act dialog's change and validation callbacks (the validation gives 0 and leaves a
  // refusal message for a wrong code, refined code, activity-phase pair or modifier).
  Dlg_FonctionChangement ActeDlg_SurChangement = nullptr;
  Dlg_FonctionValidation ActeDlg_Valider = nullptr;
  // Notifications of the dialog at start: the fee worked out from the code (fee item "?"), the
  // expense qualifier from the code, Sunday or holiday from the date ("D_JF" item "?").
  int32_t (*ActeDlg_CalculerHonoraires)() = nullptr;
  int32_t (*ActeDlg_SurCode)() = nullptr;
  int32_t (*ActeDlg_SurDate)() = nullptr;
};
// Installs `s` (a null member keeps its fallback); answers the services in place before.
ServicesSaisieActes SaisieActes_DefinirServices(const ServicesSaisieActes& s);

// Attaches the act source before a run of act entry: `flux` when that file exists, else the
// main profile; takes the command mode into ModeActesCopie; sets the offset to minus the acts
// the invoice already holds and answers that count.
int32_t Facture_OuvrirFluxActes(const char* flux);

// Adds one act. 0 when the act was added, skipped or refused (reported); 1 without an invoice
// zone, when its act groups do not match, for a "Code_suppl_CCAM" item of more than three
// characters, or when the act does not fit the zone (reported, the zone unchanged); 2 when the
// invoice is closed (group 1910).
int32_t Facture_SaisirActes(int64_t fenetre, const char* profil);

// The act source in use and the copy of the command mode that act entry reads.
const char* SaisieActes_Source();
uint64_t SaisieActes_ModeCopie();
void SaisieActes_DefinirModeCopie(uint64_t mode);

// Item `index` of a per-act list: items separated by '+' or ',' (by '+' alone when `numerique`),
// the last item when the list is shorter, the first for a negative index.
std::string Actes_Element(std::string_view liste, bool numerique, int32_t index);
// The number of items of such a list (0 for an empty text).
int32_t Actes_NombreElements(std::string_view liste, bool numerique);
// Item `index` of [section] key of `source` (plain or split over "<section>_<n>"), `defaut` when
// the key is absent.
std::string Actes_LireElement(const char* section, const char* cle, const char* defaut,
                              const char* source, bool numerique, int32_t index);

// A date of the act source, "JJ/MM/AA" (years below 50 are 20xx) or "JJ/MM/AAAA", as AAAAMMJJ;
// -1 when the text is not of that form (the day is checked by the date field, not here).
int64_t Actes_DateAAAAMMJJ(const std::string& texte);

// 0 when the text is a whole number from 0 to 99 (a quantity or a number of km).
int32_t ActeDlg_ControleQuantite(char* texte, void* valeur);

// The number of earlier 1610 acts of the same execution date-time whose codes count as multiple
// acts (column 1 "1" of table ActMult), act n's own code counting too; 0 otherwise.
int32_t ActesMultiplesPrecedents(int32_t detail, int32_t n, const uint8_t* zone, uint64_t utilise);

// Group 1850 (act number, renewal number) when the renewal number is above 0. 1.
int32_t Acte_AjouterRenouvellement(int32_t acte, int32_t renouvellement);

// A prior agreement's date carried to the prescription: replaces an earlier prescription date,
// or inserts a prescription group (1213 or 1211) before 1310 when the invoice has none. 1; 0 when
// the act's 1840 has no date.
int32_t Acte_AjusterPrescriptionDEP(int32_t occurrence);

// The fund of the executing practitioner for the act source item `n` (see the act's block for an
// existing act).
int32_t CaisseExecutantFlux(int32_t groupe, int32_t occurrence, int32_t n, const uint8_t* zone,
                            uint64_t utilise, const char* source);

// Removes the last act of the invoice in progress (command 23); reports why it cannot.
void SaisieActes_SupprimerDernier(int64_t fenetre);

// Installs act entry into the invoice commands (Facture_SaisirActes, Facture_OuvrirFluxActes),
// its copy of the command mode into the scanner's services, and command 23.
void SaisieActes_Installer();

// FOR TESTS: the act source back to the main profile and the copy of the mode to 0.
void SaisieActes_ReinitialiserPourTests();
