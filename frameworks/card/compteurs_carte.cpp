// The reader layer's counts of connections, card commands and reader messages, per reader and
// coupler (compteurs_carte.h).
#include "compteurs_carte.h"

#include <array>

#include "api_lecteurs.h"

namespace carte {

namespace {

// Readers are numbered from 1 (ten PC/SC slots, the manager's readers after them); couplers from
// 1 (a terminal's CPS card on 1, its patient card on 2). Anything beyond is counted nowhere.
constexpr std::size_t LECTEURS = 64, COUPLEURS = 4;

std::array<std::array<CompteursCarte, COUPLEURS>, LECTEURS>& table() {
  static std::array<std::array<CompteursCarte, COUPLEURS>, LECTEURS> t{};
  return t;
}

CompteursCarte* case_de(uint16_t usLecteur, uint16_t usCoupleur) {
  if (usLecteur >= LECTEURS || usCoupleur >= COUPLEURS) return nullptr;
  return &table()[usLecteur][usCoupleur];
}

}  // namespace

namespace {
// The first exchange with the card under a claim makes that claim a connection to the card.
void echange(CompteursCarte* c) {
  if (c->prise) ++c->connexions;
  c->prise = false;
}
}  // namespace

void compter_connexion(uint16_t usLecteur, uint16_t usCoupleur) {
  if (CompteursCarte* c = case_de(usLecteur, usCoupleur)) c->prise = true;
}
void compter_apdu(uint16_t usLecteur, uint16_t usCoupleur) {
  if (CompteursCarte* c = case_de(usLecteur, usCoupleur)) echange(c), ++c->apdus;
}
void compter_message(uint16_t usLecteur, uint16_t usCoupleur) {
  if (CompteursCarte* c = case_de(usLecteur, usCoupleur)) echange(c), ++c->messages;
}
void compter_terminal(uint16_t usLecteur, uint16_t usCoupleur) {
  if (CompteursCarte* c = case_de(usLecteur, usCoupleur)) ++c->terminal;
}
CompteursCarte compteurs_carte(uint16_t usLecteur, uint16_t usCoupleur) {
  const CompteursCarte* c = case_de(usLecteur, usCoupleur);
  return c != nullptr ? *c : CompteursCarte{};
}

}  // namespace carte

uint16_t L_CompteursCarte(const char* pcNomRessource, uint16_t usCoupleur, uint64_t* pulConnexions,
                          uint64_t* pulApdus, uint64_t* pulMessages, uint64_t* pulTerminal) {
  if (pulConnexions == nullptr || pulApdus == nullptr || pulMessages == nullptr || pulTerminal == nullptr)
    return 0x01;
  *pulConnexions = *pulApdus = *pulMessages = *pulTerminal = 0;
  if (pcNomRessource == nullptr) return 0;
  uint16_t lecteur = 0, inconnu = 1, mode = 0;
  carte::ChercheLecteurInit(pcNomRessource, &lecteur, &inconnu, &mode);
  if (inconnu != 0 || lecteur == 0) return 0;
  const carte::CompteursCarte c = carte::compteurs_carte(lecteur, usCoupleur);
  *pulConnexions = c.connexions;
  *pulApdus = c.apdus;
  *pulMessages = c.messages;
  *pulTerminal = c.terminal;
  return 0;
}
