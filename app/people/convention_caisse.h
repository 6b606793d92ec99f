#pragma once
// The numbers that the act-coding rules receive for the practitioner and the patient, and the
// fund of the practitioner who executes an act.
//
// Table41: columns 0 convention code, 1 tariff-contract letter, 2 speciality group, 3 the tariff
//   grid; the first line whose columns 0 to 2 match wins ('?' any character, a trailing '*' any
//   end).
// Table42: column 0 the scheme word ("CMU", "AME", "ACS", "AUCUNE"), 1 the number.
// Each search writes its criteria and result into the trace window, so that support can follow
// the choice.
#include <cstdint>

// The tariff grid of Table41, 0 when no line matches or its column 3 is missing. The contract
// letter comes from the access-to-care choice (1 "O", 2 "C", otherwise "N"); the speciality
// group is column 2 of the speciality's line of "Special" ("NEANT" when missing or empty). A
// null or empty convention code searches nothing (the title alone is traced) and answers 0.
int16_t ChercherTable41(int32_t specialite, const char* convention);
// The same with the convention (first character of 1120 field 5) and the speciality (1120 field
// 6) of the invoice zone.
int16_t ChercherTable41Facture(const uint8_t* zone, uint64_t utilise);
// The number of Table42 for the scheme flags: bit 0x1 "CMU", else 0x80 "AME", else any of
// 0x2000, 0x4000, 0x8000 "ACS", else "AUCUNE".
int16_t ChercherTable42(int64_t drapeaux);
// The same with the flags of 1100 field 2 of the invoice zone ("AUCUNE" without the field).
int16_t ChercherTable42Facture(const uint8_t* zone, uint64_t utilise);

// The fund of the executing practitioner: [PS] `Caisse` (0 by default); without an act group or
// occurrence, [PS_sous_traitant] `Caisse` when set; for occurrence o of the act group, its
// group 1871 field 2 within the act's block (up to the next 1600), else [PS] `Caisse`.
int32_t CaisseExecutant(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise);

// The fund stored for the act being entered, and its setter.
void DefinirCaisseCourante(int32_t caisse);
int32_t CaisseCourante();

// The scheme word of the flags (as ChercherTable42 searches it).
const char* MotRegime(int64_t drapeaux);
