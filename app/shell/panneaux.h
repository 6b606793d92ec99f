#pragma once
// The information panels of the main window: the status line, the practitioner, the beneficiary,
// the insured person, the invoice being built, the practice situation and three short texts,
// with the three-state lights of the practitioner (panel 10), the beneficiary (20) and the
// invoice (70). The worker stores texts by numbered field codes (AfficherChampPanneau) and the
// window drawing reads the records.
//
// Every text field has a fixed capacity (the largest text it accepts; the record holds one byte
// more for the terminator): a longer text is ignored and the field keeps its value; an append
// that does not fit is ignored. Lights: 0 off, 1 green, 2 red.
#include <array>
#include <cstdint>

struct PanneauxInformation {
  // Status line: kind 1 message, 2 error.
  int32_t etat_sorte = 1;
  std::array<char, 128> etat_texte{};

  // Practitioner (codes 12 to 19).
  int32_t ps_voyant = 0;
  std::array<char, 32> ps_ligne1a{}, ps_ligne1b{};
  std::array<char, 24> ps_entete{};
  std::array<char, 16> ps_num_facturation{};
  std::array<char, 128> ps_ligne2{};
  std::array<char, 64> ps_petite_ligne{};
  std::array<char, 16> ps_petit_texte{};
  std::array<char, 32> ps_petit_texte2{};

  // Beneficiary (codes 22 to 37, 55 to 67).
  int32_t benef_voyant = 0;
  std::array<char, 32> benef_nom{}, benef_prenom{};
  std::array<char, 160> benef_adresse{};
  std::array<char, 64> benef_qualite{};
  std::array<char, 16> benef_numero{};
  std::array<char, 32> benef_naissance{};
  std::array<char, 2> benef_marque{}, benef_droits_amc{};
  std::array<char, 16> benef_immatriculation{};
  std::array<char, 32> benef_amc1{}, benef_amc2{};
  std::array<char, 2> benef_ald{};
  std::array<char, 5> benef_texte56{};
  std::array<char, 2> benef_medecin_traitant{};
  std::array<char, 64> benef_amc_identifiant{};
  std::array<char, 64> benef_amc_texte{};
  std::array<char, 16> benef_texte65{};
  std::array<char, 64> benef_texte66{};

  // Insured person (codes 42 to 54).
  std::array<char, 32> assure_nom{}, assure_prenom{};
  std::array<char, 160> assure_adresse{};
  std::array<char, 64> assure_qualite{};
  std::array<char, 16> assure_numero{};
  std::array<char, 32> assure_naissance{};
  std::array<char, 32> assure_texte51{};
  std::array<char, 16> assure_texte52{}, assure_texte53{};
  std::array<char, 64> assure_regime{};

  // Invoice (codes 72 to 98, 179 to 196).
  int32_t facture_voyant = 0;
  std::array<char, 128> facture_texte72{};  // the host's dossier, whole (up to 127)
  std::array<char, 10> facture_numero{};
  std::array<char, 9> facture_texte74{};
  std::array<char, 2> facture_tp_amo{}, facture_tp_amc{}, facture_nature{};
  std::array<char, 9> facture_texte78{};
  std::array<char, 11> facture_texte96{};
  std::array<char, 10> facture_texte97{};
  std::array<char, 3> facture_texte98{};
  // The twelve '+'-separated item lists a to l; list d has a kind letter (D, N or A).
  std::array<char, 1400> liste_a{};
  std::array<char, 4000> liste_b{}, liste_c{};
  std::array<char, 1600> liste_d{};
  char liste_d_sorte = '\0';
  std::array<char, 8000> liste_e{};
  std::array<char, 1200> liste_f{};
  std::array<char, 800> liste_g{};
  std::array<char, 1200> liste_h{};
  std::array<char, 1600> liste_i{};
  std::array<char, 2000> liste_j{};
  std::array<char, 1600> liste_k{};
  std::array<char, 1200> liste_l{};

  // Situation (codes 102 to 105).
  std::array<char, 2> situation_drapeau{};
  std::array<char, 3> situation_code{};
  std::array<char, 32> situation_texte1{}, situation_texte2{};

  // Short texts (codes 112 to 114).
  std::array<std::array<char, 16>, 3> textes_courts{};
};

// Stores a text by field code into the records; 1 when something was stored. Codes without a
// meaning do nothing. No redraw (code 2 is redrawn by the shell port).
int32_t Panneaux_Stocker(int32_t code, const char* texte);
// Sets the light of panel 10, 20 or 70: a value with bit 15 set counts as 0, a maximum of 0 as
// 1, and the value is held to the maximum. Other panels change nothing.
void Panneaux_DefinirEtat(int32_t panneau, int32_t valeur, int32_t maximum);
// 1 when the light of panel 10, 20 or 70 is at 1.
int32_t Panneaux_EtatActif(int32_t panneau);
// A copy of the records, as the drawing reads them.
PanneauxInformation Panneaux_Lire();
// Every record back to its start-up state.
void Panneaux_Reinitialiser();
// The follower of the records: called after every store that changed something (with its code),
// and with code 0 after a reset, outside the records' lock. The main invoice workspace follows
// the panels this way: what the window shows of the invoice being built is what its image holds.
void Panneaux_DefinirSuivi(void (*suivi)(int32_t code));
// The status line, the practitioner's and the beneficiary's records cleared (start-up of the
// window, before its zones are built).
void EffacerPanneaux();
