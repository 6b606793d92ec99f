#pragma once
// The invoice parameters dialog "Définition des paramètres de la feuille de soins": tiers payant
// AMO and AMC, AMC billing, the nature of insurance (illness 10, maternity 30, accident at work
// 41, free medical care 22) with its dates, the private-life accident answer, the accident at
// work (chosen among those of the patient card or typed: organism, number, key, sheet), and the
// particular rules (C2S, SNCF full tiers payant, victims of attacks, serial acts). Values are
// proposed from the act flux (sections "Remboursement", "Assurance", "Prestation"), the settings
// and the card, kept consistent while edited, checked, then written back into the flux and the
// caller's variables. Unattended runs validate the same model without showing it.
//
// Controls: text fields from 500 (0 the card's AT list, 1 AT number, 2 its key, 3 AT organism),
// check boxes from 600 (0 TP AMO, 1 AMC billing, 2 TP AMC, 3 illness, 4 "Oui", 5 "Non",
// 6 maternity, 7 AT, 8 AT sheet, 9 with organism, 10 SMG, 11 C2S, 12 SNCF, 13 victims of
// attacks, 14 serial acts), dates from 900 (0 private-life accident, 1 maternity, 2 AT).
#include <cstdint>

// Bits of the invoice flags word (group 1100 field 2) set here.
inline constexpr int32_t kDrapeauC2S = 0x1;
inline constexpr int32_t kDrapeauSNCF = 0x2;
inline constexpr int32_t kDrapeauAttentat = 0x4;
inline constexpr int32_t kDrapeauFeuilletAT = 0x200;
inline constexpr int32_t kDrapeauFeuilletATOrganisme = 0x400;
inline constexpr int32_t kDrapeauSMG = 0x800;

// `tiers_payant`: at least 3 bytes, the AMO letter, the AMC letter ("O"/"N") and a NUL; read as
// the current letters and written back. 1 when the parameters are defined; 0 when cancelled,
// refused or a check failed (a message has been shown).
int32_t Facture_DefinirParametres(int64_t fenetre, int32_t* accident, int32_t* facturation_amc,
                                  char* tiers_payant, int32_t* drapeaux, int32_t* actes_serie,
                                  const char* flux);

// The model's change callback (keeps the boxes consistent; the changed controls are listed in
// `sortie` as "id;" items within its size) and validation callback.
int32_t Facture_ParametresSurChangement(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);
int32_t Facture_ParametresSurValidation(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                        int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                        int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                        int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                        int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                        int32_t d_nombre);

// 1 when the invoice falls under free medical care: flag 0x800, or group 1515 in the invoice
// zone, or, without groups 1511, 1512 and 1513, the AMO organism of 1310 (scheme, fund, centre)
// reading "088350300".
int32_t EstNatureSMG(int64_t drapeaux);
