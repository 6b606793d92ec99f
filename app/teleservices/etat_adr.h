#pragma once
// The long-illness (ALD) coverage tests around an online rights acquisition (ADR), whose stored
// state the patient's readers give (etat_adr_patient.h).
//
// Registration group of the invoice: group 1160, field 1 the beneficiary's registration number
// (104/9), field 2 its key (104/10).
#include <cstddef>
#include <cstdint>

#include "etat_adr_patient.h"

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
