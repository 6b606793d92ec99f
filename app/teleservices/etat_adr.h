#pragma once
// The stored state of an online rights acquisition (ADR) and the long-illness (ALD) coverage
// tests around it.
//
// ADR state of beneficiary n: field 5 of occurrence n of group 7 of the compact patient zone
// (`ZoneCartePatient`): the AMO indicator (one character) followed by the acquisition's date and
// time AAAAMMJJhhmmss. An indicator '2' marks a state that is not of the current day.
// ADR AMC indicator: field 1 of the first group 112 of beneficiary n's block of the rights zone
// (`ZoneDroitsPatient`: from group 104 occurrence n to occurrence n + 1).
// Stored state of a patient flux or record (profile file): `ADR_AMO`, `ADR_AMC`, `ADR_DateTime`
// of [Bénéficiaire], then [Beneficiaire], and for `ADR_AMC` and `ADR_DateTime` also [AMC], each
// later section overriding the earlier when it has the key.
// Registration group of the invoice: group 1160, field 1 the beneficiary's registration number
// (104/9), field 2 its key (104/10).
//
// The three zone readers answer texts held in one process-wide state, each overwritten by the
// next call to the same reader.
#include <cstddef>
#include <cstdint>

// First character of 7/5 of occurrence n; "" when the field is absent or empty.
const char* ADR_LireIndicateurAMO(int32_t n, const uint8_t* zone_patient, uint64_t utilise);
// Characters 2 to 15 of 7/5 (AAAAMMJJhhmmss); "" when the field has fewer than 2 characters.
const char* ADR_LireDateHeure(int32_t n, const uint8_t* zone_patient, uint64_t utilise);
// First character of 112/1 of beneficiary n's block; "" when absent.
const char* ADR_LireIndicateurAMC(int32_t n, const uint8_t* zone_droits, uint64_t utilise);

// The stored AMO state of a patient flux: the indicator followed by its AAAAMMJJhhmmss when that
// time is of today (the clock's day, not the working day), else '2' alone. 1 with the state in
// `tampon`, 0 when the flux has no `ADR_AMO`.
int32_t ADR_LireEtatAMO(char* tampon, std::size_t taille, const char* fichier);
// The stored AMC state: the indicator, '2' when its time is not of today. 1 / 0 as above.
int32_t ADR_LireEtatAMC(char* tampon, std::size_t taille, const char* fichier);

// 1 when the coverage code reads as a whole number from 1 to 3 ("03" is 3).
int32_t CodeCouverture_EstALD(const char* code, std::size_t longueur);
// 1 when beneficiary n's coverage code is an ALD at the invoice's date: the prescription date
// (1211/3, else 1213/4, else 1214/4) for a laboratory speciality (1120/6 of class LB), otherwise
// or without one the invoice date (1110/3); no date gives 0.
int32_t Couverture_EstALDALaDate(int32_t n, const uint8_t* zone_droits, uint64_t utilise);
// The same at the patient's reference date.
int32_t Couverture_EstALDALaDateReference(int32_t n, const uint8_t* zone_droits,
                                          uint64_t utilise);

// Puts beneficiary n's registration number and key into group 1160 of the invoice zone: an
// existing 1160 is filled again, otherwise one is appended. The new used length; the used length
// unchanged (and the zone as it was) when n has no number or the result would not fit
// `capacite`.
uint64_t Facture_AjouterImmatriculation(int32_t n, const uint8_t* zone_droits, uint64_t utilise,
                                        uint8_t* facture, uint64_t capacite,
                                        uint64_t utilise_facture);
