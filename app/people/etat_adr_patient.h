#pragma once
// The stored state of an online rights acquisition (ADR) as the patient's zones and flux files
// hold it.
//
// ADR state of beneficiary n: field 5 of occurrence n of group 7 of the compact patient zone
// (`ZoneCartePatient`): the AMO indicator (one character) followed by the acquisition's date and
// time AAAAMMJJhhmmss. An indicator '2' marks a state that is not of the current day. A rights
// answer that names no supporting document leaves the request's date AAAAMMJJ alone in the field:
// eight digits with no indicator in front, whose first digit is the year's, not an indicator.
// ADR AMC indicator: field 1 of the first group 112 of beneficiary n's block of the rights zone
// (`ZoneDroitsPatient`: from group 104 occurrence n to occurrence n + 1).
// Stored state of a patient flux or record (profile file): `ADR_AMO`, `ADR_AMC`, `ADR_DateTime`
// of [Bénéficiaire], then [Beneficiaire], and for `ADR_AMC` and `ADR_DateTime` also [AMC], each
// later section overriding the earlier when it has the key.
//
// The three zone readers answer texts held in one process-wide state, each overwritten by the
// next call to the same reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

// True when a 7/5 result is exactly eight digits: the request's date alone, no indicator.
bool ADR_ResultatSansIndicateur(std::string_view resultat);

// First character of 7/5 of occurrence n; "" when the field is absent or empty, or is a date
// alone.
const char* ADR_LireIndicateurAMO(int32_t n, const uint8_t* zone_patient, uint64_t utilise);
// Characters 2 to 15 of 7/5 (AAAAMMJJhhmmss), the whole field when it is a date alone; "" when
// the field has fewer than 2 characters.
const char* ADR_LireDateHeure(int32_t n, const uint8_t* zone_patient, uint64_t utilise);
// First character of 112/1 of beneficiary n's block; "" when absent.
const char* ADR_LireIndicateurAMC(int32_t n, const uint8_t* zone_droits, uint64_t utilise);

// The stored AMO state of a patient flux: the indicator followed by its AAAAMMJJhhmmss when that
// time is of today (the clock's day, not the working day), else '2' alone. 1 with the state in
// `tampon`, 0 when the flux has no `ADR_AMO`.
int32_t ADR_LireEtatAMO(char* tampon, std::size_t taille, const char* fichier);
// The stored AMC state: the indicator, '2' when its time is not of today. 1 / 0 as above.
int32_t ADR_LireEtatAMC(char* tampon, std::size_t taille, const char* fichier);
