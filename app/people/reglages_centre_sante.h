#pragma once
// The convention data of a practitioner employed by a health centre: he bills with the centre's
// number, and his card's convention code, speciality, tariff zone and mileage zone are replaced
// by those recorded in "CS.par" of the application folder (created 0600: it names
// practitioners), in a section named by the centre's billing number or by the practitioner's
// national identifier ("/" as "."):
//   Code_convention 1 digit, Code_spécialité 2 digits, Code_zone_tarifaire 2 digits,
//   Code_zone_IK 1 digit.
// The practitioner records apply them when a situation is loaded (CompleterSituationCS).
#include <cstdint>

// The dialog of the recorded data; 1 written, 0 cancelled or not a health centre's number
// (reported).
int32_t DlgDonneesCS(int64_t fenetre);

// Wires command 126 (after a card read) into the dispatcher.
void ReglagesCentreSante_Installer();
