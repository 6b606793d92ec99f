#pragma once
// What the reader layer asked of each card, counted where the transports talk to the reader:
// the card taken for a run of exchanges with it (a connection: PC/SC's exclusivity claim over its
// card handle, the reader-access manager's exclusivity, counted at the first exchange with the
// card under it), the card commands (APDUs: SCardTransmit, the manager's instruction messages),
// the other reader messages about the card (state, power on and off), and apart the messages to a
// reader terminal itself (its identification, configuration, loads). Keyed by reader and coupler,
// so that the two cards of one reader terminal are told apart; the counts only grow, and a caller
// reads them before and after what it measures.
#include <cstdint>

#include "export.h"

namespace carte {

struct CompteursCarte {
  uint64_t connexions = 0;
  uint64_t apdus = 0;
  uint64_t messages = 0;
  uint64_t terminal = 0;
  bool prise = false;  // claimed, no exchange with the card yet under that claim
};

// The reader claimed for the card of that coupler: a connection once the card is talked to.
void compter_connexion(uint16_t usLecteur, uint16_t usCoupleur);
void compter_terminal(uint16_t usLecteur, uint16_t usCoupleur);
void compter_apdu(uint16_t usLecteur, uint16_t usCoupleur);
void compter_message(uint16_t usLecteur, uint16_t usCoupleur);
CompteursCarte compteurs_carte(uint16_t usLecteur, uint16_t usCoupleur);

}  // namespace carte

// The counts of the card on `usCoupleur` (1 for a PC/SC reader; the terminal's coupler behind the
// manager) of the reader initialised under that resource name; all 0 for a name no reader was
// initialised under. 0, or 0x01 for a null output.
THELVANE_EXPORT uint16_t L_CompteursCarte(const char* pcNomRessource, uint16_t usCoupleur,
                                          uint64_t* pulConnexions, uint64_t* pulApdus,
                                          uint64_t* pulMessages, uint64_t* pulTerminal);
