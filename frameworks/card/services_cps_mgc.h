#pragma once
// What the CPS card's cryptography needs of the card management's readers: the reader as a CPS
// resource, and the card state of a CPS reader asked through the card access layer.
#include <cstdint>

namespace carte {

// The card state of a CPS reader: its reading initialised as a CPS resource (access mode
// `usTypeRessource`), its session opened, the state read strictly (checkEtat), the exclusive
// access ended. 0 with the state for a card present, else the reader's status: 0xA011 without a
// card, 0x44 for a mute card, 0xA004 for an unusable one, or the card layer's error.
uint16_t etatLecteurCPSCrypto(const char* pcNomRessource, uint16_t usTypeRessource, uint16_t* pusEtat);

// The reader as a CPS resource of the card management (rechercheRessource for a CPS card): 0 with
// its access mode (a reader terminal's 4 given as 3), the CPS name error 0xA100 for a name missing,
// too long or unknown, or the search's status.
uint16_t rechercheRessourceCPSCrypto(const char* pcNomRessource, uint16_t* pusModeAcces);

}  // namespace carte
