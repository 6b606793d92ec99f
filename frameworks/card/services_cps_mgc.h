#pragma once
// What the CPS card's cryptography needs of the card management's readers: the reader as a CPS
// resource, and the card state of a CPS reader asked through the card access layer.
#include <cstdint>

namespace carte {

// The card state of a CPS reader: its reading initialised as a CPS resource, its session opened,
// the state read, the exclusive access ended. 0 with the state, or the card layer's error.
uint16_t etatLecteurCPSCrypto(const char* pcNomRessource, uint16_t usTypeRessource, uint16_t* pusEtat);

}  // namespace carte

namespace carte {

// The reader as a CPS resource of the card management: 0 with its access mode, 181 when no
// resource of that name is a CPS reader, or another status.
uint16_t rechercheRessourceCPSCrypto(const char* pcNomRessource, uint16_t* pusModeAcces);

}  // namespace carte
