#pragma once
// The complementary insurer (AMC support) of the selected beneficiary ([Bénéficiaire] `Rang`),
// recorded in the rights zone from the dialog "Données patient pour Mutuelles ou AMC", or hidden
// from a host's flux ("AMC.par", else "OBActes.par", of the interface folder, under the flux bit
// of the command mode), or from [AMC] of the main profile.
//
// Groups of the beneficiary's block (from its group 104 to the next one) that it writes:
//   single management    107 (6 fields) mutual number, guarantees, indicator, "7", AMC number,
//                        ZUV routing; 108 (2) the period AAAAMMJJ0000
//   separate management  109 (12) AMC number, convention data, member, indicator, period,
//                        routing, host, domain, ZUV routing
//   both                 112 (7 single, 6 separate) attestation kind, change letter, situation,
//                        insured identifier, contract type, long mutual number, member (single);
//                        114 (2) care agreement, AMO refusal "D"
//   flux                 111 (1) ZUV formulas
// Convention data 109.2: "2" when the type holds 3 characters or more, else "1"; the type (two
// blanks when empty); the secondary criterion. Empty when both are.
//
// Every change is made on a copy of the zone and kept only when all of it fits the zone's
// capacity: an over-full zone refuses the definition and leaves the zone as it was.
#include <cstdint>

// The command mode's flux bit of this definition (interaction letter 'S').
inline constexpr uint64_t kModeFluxAMC = 0x8000000;

// 1 the support was written (used length updated in place); 0 cancelled, refused or no room.
// "AMC.par" of the interface folder is deleted whatever the result.
int32_t DefinirSupportAMC(int64_t fenetre, uint8_t* zone, uint64_t capacite, uint64_t* utilise);

// The dialog's callbacks (the dialog model's change and validation forms).
int32_t SupportAMC_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                 char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                 int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                 int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                 int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                 double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                 int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                 char* sortie, int32_t taille_sortie);
int32_t SupportAMC_SurValidation(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                 int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                 int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                 int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                 int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                 int32_t d_nombre);

// Command 49: guard patient; "D" alone acquires the attestation code (849 with a scanning host,
// else 949); "D<code>" decodes it into AMC.par and goes on hidden ('H'); then the definition over
// the patient rights zone, the rights part of Patient.par rewritten, the flux bit cleared and the
// answer 'S'. Command 58: the forced extension of the AMC rights ([AMC] `Date2`), then the
// invoice in progress ended.
void DefinitionAMC_Installer();
