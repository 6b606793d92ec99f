#pragma once
// A beneficiary's coverage, read from the patient card's rights zone (`ZoneDroitsPatient`, the
// card reading's output): AMO rights at a date, coverage and service codes, complementary (AMC)
// rights, C2S, AME and ACS cases, and what the complementary insurer allows.
//
// Beneficiary block: beneficiaries are numbered from 1 in card order; beneficiary n's block runs
// from occurrence n of group 104 to occurrence n + 1 (or the end of the zone). A rank without a
// group 104 gives an empty block, so every answer is "no". Groups 107, 109, 111, 112 and 113 are
// read at occurrence 1 of the block, 105, 106 and 108 at every occurrence; group 101 (the
// insured person) at occurrence 1 of the whole zone.
//
// Dates are AAAAMMJJ numbers taken from a field's first eight characters (a field absent or not
// numeric reads 0). A period (start, end) contains d when d is not 0 and start is 0 or not after
// d, and end is 0 or not before d: both bounds inclusive, 0 leaves a side open, and a date of 0
// lies in no period. The ...Reference members use the reference date (DateReference).
//
// Organism numbers are compared as whole eight-character values: 99999997, 88888888, 55555551
// (C2S), 75500017 (AME), 11111119, 22222228, 33333337 (ACS contracts A, B, C), 00000000 (none).
//
// Every member only reads the zone it is given, inside (zone, utilise); nothing reports an
// error: an absent group or field answers 0. A found field is given as a pointer into the zone
// and its length. A label is copied only into a buffer that holds it with its terminator
// (otherwise the buffer is left as it was).
#include <cstddef>
#include <cstdint>

// AMO rights: some group 105 period contains d (scanned from occurrence 1 while field 1 is
// present, ending at the first occurrence without field 2). 1 / 0.
int32_t Beneficiaire_DroitsAMO(int32_t rang, const uint8_t* zone, uint64_t utilise, uint32_t date);
int32_t Beneficiaire_DroitsAMOReference(int32_t rang, const uint8_t* zone, uint64_t utilise);

// The coverage code (106/3), respectively the situation code (106/4), of the first group 106
// period (scanned as group 105) that contains d and has the field. 1 with the field / 0.
int32_t Beneficiaire_CodeCouverture(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                    uint32_t date, const uint8_t** champ, uint64_t* longueur);
int32_t Beneficiaire_CodeCouvertureReference(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                             const uint8_t** champ, uint64_t* longueur);
int32_t Beneficiaire_CodeService(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                 uint32_t date, const uint8_t** champ, uint64_t* longueur);
int32_t Beneficiaire_CodeServiceReference(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                          const uint8_t** champ, uint64_t* longueur);
// 1 when some group 106 period containing d has a non-empty situation code.
int32_t Beneficiaire_CodeServicePresent(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                        uint32_t date);

// AMC rights at d (groups 107 with 108, else 109, else the service code's period). The bounds
// read are written as "JJ/MM/AAAA" into the AMC start and end texts. 1 / 0.
int32_t Beneficiaire_DroitsAMC(int32_t rang, const uint8_t* zone, uint64_t utilise, uint32_t date);
int32_t Beneficiaire_DroitsAMCReference(int32_t rang, const uint8_t* zone, uint64_t utilise);
// The AMC start and end texts (11 bytes each, empty at start; writable, so that their reader can
// clear them before its checks).
char* Beneficiaire_DateDebutAMC();
char* Beneficiaire_DateFinAMC();

// No group 109: 0; else 1 when `force` is not 0 or the period (109/5, 109/6) contains d.
int32_t Beneficiaire_PeriodeAMC109(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                   uint32_t date, int32_t force);
int32_t Beneficiaire_PeriodeAMC109Reference(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                            int32_t force);

// Field n of the block's group 107, 109 or 112. 1 with the field / 0.
int32_t Beneficiaire_LireChamp107(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                  int32_t n, const uint8_t** champ, uint64_t* longueur);
int32_t Beneficiaire_LireChamp109(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                  int32_t n, const uint8_t** champ, uint64_t* longueur);
int32_t Beneficiaire_LireChamp112(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                  int32_t n, const uint8_t** champ, uint64_t* longueur);

// The first character of 112/3 when not empty; 0 when none.
char Beneficiaire_IndicateurAMC(int32_t rang, const uint8_t* zone, uint64_t utilise);
// 'U' with a group 107, else 'S' with a group 109, else 'U' for service code 1, 2, 3 or 10; 0.
char Beneficiaire_TypeAMC(int32_t rang, const uint8_t* zone, uint64_t utilise);
// The AMC number into `numero`: 109/1 (at most 11 characters), else 107/1 (at most 16), or 107/5
// (at most 11) when 107/1 is empty; the empty text when there is none.
void Beneficiaire_NumeroAMC(int32_t rang, const uint8_t* zone, uint64_t utilise, char* numero,
                            std::size_t taille);
// 107/6 begins with "U".
int32_t Beneficiaire_GestionUnique(int32_t rang, const uint8_t* zone, uint64_t utilise);
// 109/4 begins with "6".
int32_t Beneficiaire_TraitementAMC6(int32_t rang, const uint8_t* zone, uint64_t utilise);
// 107/1 is "00000000".
int32_t Beneficiaire_OrganismeAMCNul(int32_t rang, const uint8_t* zone, uint64_t utilise);
// Tiers payant of the AMC allowed: the treatment indicator (107/3, else 109/4) unreadable, or 1,
// 2, 20-39, 60-79 or 99. Outside tiers payant: unreadable, or 1, 2, 10-19, 30-39 or 99.
int32_t Beneficiaire_TPAMCAutorise(int32_t rang, const uint8_t* zone, uint64_t utilise);
int32_t Beneficiaire_HorsTPAMCAutorise(int32_t rang, const uint8_t* zone, uint64_t utilise);
// 109/4 is a number not a multiple of 10; respectively a number whose last digit is 3.
int32_t Beneficiaire_DREAutorisee(int32_t rang, const uint8_t* zone, uint64_t utilise);
int32_t Beneficiaire_DRERectificativeAutorisee(int32_t rang, const uint8_t* zone,
                                               uint64_t utilise);

// C2S case (bit 0 of `drapeaux` forces it); with a buffer, its label. 1 / 0.
int32_t Beneficiaire_LibelleC2S(int32_t rang, const uint8_t* zone, uint64_t utilise,
                                int32_t drapeaux, char* libelle, std::size_t taille);
// C2S managed by the statutory insurer. 1 / 0.
int32_t Beneficiaire_EstC2SGereeRO(int32_t rang, const uint8_t* zone, uint64_t utilise);
// AME: 1, complementary AME: 2, else 0; its label into the buffer (emptied for 0).
int32_t Beneficiaire_EstAME(int32_t rang, const uint8_t* zone, uint64_t utilise, char* libelle,
                            std::size_t taille);
// ACS contract A, B or C: 1 to 3, else 0; its label into the buffer (emptied for 0).
int32_t Beneficiaire_TypeACS(int32_t rang, const uint8_t* zone, uint64_t utilise, char* libelle,
                             std::size_t taille);
// The service period contains the reference date and the service code is 11.
int32_t Beneficiaire_CouvertureType11(int32_t rang, const uint8_t* zone, uint64_t utilise);

// Qualité 104/14 is 6 (a child), respectively 0 (the insured person); absent: no.
int32_t Beneficiaire_EstEnfant(int32_t rang, const uint8_t* zone, uint64_t utilise);
int32_t Beneficiaire_EstAssure(int32_t rang, const uint8_t* zone, uint64_t utilise);
// Completed years from the birth date 104/12 to the working date; 0 when not born before it.
int32_t Beneficiaire_Age(int32_t rang, const uint8_t* zone, uint64_t utilise);
// Régime "01" with management code "70"; respectively régime "17". The rank is not used.
int32_t Beneficiaire_EstMigrant(int32_t rang, const uint8_t* zone, uint64_t utilise);
int32_t Beneficiaire_EstCFE(int32_t rang, const uint8_t* zone, uint64_t utilise);
// The block holds a group 111.
int32_t Beneficiaire_PossedeGroupe111(int32_t rang, const uint8_t* zone, uint64_t utilise);
