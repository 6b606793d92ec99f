#pragma once
// The beneficiaries of the patient card as an HTML page to pick one from, and the birth dates
// that cards carry without their century ("11") or a hundred years off.
//
// Card summary zone: group 5 (one per beneficiary k) field 1 name, 3 first name, 5 birth date
// AAAAMMJJ, 6 rank of birth, 7 qualité code. Rights zone: 104/12 birth date, 104/14 qualité.
//
// Every card text on the page goes through the runtime's entity encoder (& < > " '): a card name
// cannot add markup or leave its attribute.
#include <cstdint>

#include "zone_groupes.h"

struct Tampon;

// The page of the beneficiaries of `ZoneCartePatient` (a radio "K" valued 1, 2, ... each), lines
// ended by CR but the last; a new text buffer freed by the caller (LibererTampon).
Tampon* ListeBeneficiairesHtml();

// After each reading, with [Paramètres] `Correction_date_naissance` "O": every birth date of the
// card output (card layout) beginning with "11" gets its century from the current year (a
// person not a child born within 15 years is put a century earlier), the date as read kept as
// [Bénéficiaire] `Date_de_naissance_en_carte_<k>`. Fields keep their length. The length.
uint64_t Beneficiaire_CorrigerDateNaissance(uint8_t* zone, uint64_t longueur);

// Offers the selected beneficiary (not a child, 101 to 116 years old by the card) the same birth
// date a hundred years later, and writes it into both zones, the main profile and Patient.par
// when accepted. 1 done or declined, 0 when it does not apply.
int32_t Beneficiaire_ModifierDateNaissance(int64_t fenetre, ZoneGroupes& carte,
                                           ZoneGroupes& droits);

// Command 52: the selected beneficiary's birth date corrected, guarded by a patient.
void ListeBeneficiaires_Installer();
// The correction after each reading, put in the bridge's services beside those in place.
void ListeBeneficiaires_InstallerCorrection();
