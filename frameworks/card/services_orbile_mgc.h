#pragma once
// What the patient card's reading and the card information requests ask of the CPS card's
// reading: the CPS card's access protecting a patient-card read (its nature letter and reader
// number out; warnings rather than errors when iAvertissement is 1), and the CPS card's power-up
// on a reader (the reader terminal's shared context taken into account), not built yet.
#include <cstdint>

namespace carte {

uint16_t CPS_AccesCarte(const char* pcNomRessource, uint16_t usModeAcces, const char* pcCode, char* pcNature,
                        uint16_t* pusLecteur, int iAvertissement);
uint16_t miseSousTensionCarteCPS(uint16_t usLecteur, uint16_t usModeAcces);

}  // namespace carte
