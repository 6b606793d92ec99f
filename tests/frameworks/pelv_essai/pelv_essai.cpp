// TEST DOUBLE of libpelv (never shipped), for the presence statuses no card gives; the real
// library is frameworks/cardsig. PELV_Init answers 0, PELV_LireVersion a fixed
// version, PELV_ControlePresenceCarteOrbile the status, serial number and card state set by the
// test (PelvEssai_DefinirPresence; by default status 0, serial "1234567890" or the one the
// environment's PELV_ESSAI_SERIE names for an application started by a test, state 0).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "export.h"
#include "kobosx_fonctions.h"

namespace {

struct EtatEssai {
  uint16_t statut = 0;
  std::string serie = "1234567890";
  uint8_t etat = 0;
};

EtatEssai& etat() {
  static EtatEssai e = [] {
    EtatEssai d;
    if (const char* serie = std::getenv("PELV_ESSAI_SERIE"); serie != nullptr) d.serie = serie;
    return d;
  }();
  return e;
}

}  // namespace

THELVANE_EXPORT uint16_t PELV_Init(const char*) { return 0; }

THELVANE_EXPORT uint16_t PELV_LireVersion(char* version) {
  if (version != nullptr) std::strcpy(version, "ESSAI");
  return 0;
}

// The serial number buffer of the callers holds 32 bytes.
THELVANE_EXPORT uint16_t PELV_ControlePresenceCarteOrbile(const char*, char* serie,
                                                          uint8_t* etat_carte) {
  if (serie != nullptr) {
    std::strncpy(serie, etat().serie.c_str(), 31);
    serie[31] = '\0';
  }
  if (etat_carte != nullptr) *etat_carte = etat().etat;
  return etat().statut;
}

THELVANE_EXPORT void PelvEssai_DefinirPresence(uint16_t statut, const char* serie,
                                               uint8_t etat_carte) {
  etat() = EtatEssai{statut, serie != nullptr ? serie : "", etat_carte};
}

static_assert(std::is_same_v<decltype(&PELV_Init), PELV_Init_t>);
static_assert(std::is_same_v<decltype(&PELV_LireVersion), PELV_LireVersion_t>);
