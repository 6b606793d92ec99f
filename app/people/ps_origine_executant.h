#pragma once
// The practitioners of an invoice or a batch other than the billing one: the executing
// practitioner of an act (groups 1870 and 1871 of the invoice zone, from [PS_sous_traitant] of
// the act flux), the replaced practitioner of an invoice billed in a replacement session
// (groups 1150 and 1151) and of a batch (fields 1 and 2 of its identification group).
//
//   1870  act number | number | key | speciality "%02d" | tariff zone | "S"/"L" | convention |
//         RPPS number | RPPS key | structure            (8 to 10 only with RPPS + key, or a
//                                                        structure)
//   1871  act number | fund ("0" + fund up to 99, the fund from 100, else the number's two
//         first characters ("00" as "99") + "1")
//   1150  replaced number | its key | Nom_origine | Prénom_origine | "2"
//   1151  RPPS of Idnat_origine (characters 2 to 11) | its last character   (an identifier
//         beginning with "8" or "6" only)
//
// Every group is appended only when it fits the target's capacity whole with its fields; one
// that does not fit is not written (the used length unchanged).
#include <cstdint>

// The executing practitioner of act `a` (counted from 1 in the invoice; `b` minus the acts the
// invoice held before this entry), read from `flux` (the act flux, or the main profile), into
// ZoneFacture. 1 when the act needs none or the groups were added and accepted, 0 on an error
// (reported).
int32_t Acte_DefinirPSSousTraitant(int64_t fenetre, int32_t a, int32_t b, const char* flux);

// Group 1150 (and 1151) appended for situation n of the practitioner-card zone; the new used
// length of the target.
uint64_t Facture_AjouterPSOrigine(int32_t n, const uint8_t* ps, uint64_t ps_utilise,
                                  uint8_t* zone, uint64_t capacite, uint64_t utilise);

// Fields 11 and 12 of situation n copied into fields 1 and 2 of the first group `g` of the
// target (fields the situation lacks left as they were); the new used length.
uint64_t Lot_AjouterPSRemplace(int32_t g, int32_t n, const uint8_t* ps, uint64_t ps_utilise,
                               uint8_t* zone, uint64_t capacite, uint64_t utilise);
