// TEST DOUBLE of actrulesosx (never shipped): the entry points the application's loader and its
// configuration display use. VOD_InitLIB2 answers 0; VOD_LireVersion answers the status set for
// it and a copy of the answer zone set by the test (none when empty); VOD_LibererZoneMem frees
// it and counts the zones freed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "export.h"
#include "kobosx_fonctions.h"

namespace {

struct EtatEssai {
  std::string reponse;
  uint16_t statut = 0;
  int32_t liberees = 0;
};

EtatEssai& etat() {
  static EtatEssai e;
  return e;
}

}  // namespace

THELVANE_EXPORT uint16_t VOD_InitLIB2(const char* fichier) { return fichier == nullptr ? 1 : 0; }
THELVANE_EXPORT uint16_t VOD_TermLIB() { return 0; }

THELVANE_EXPORT uint16_t VOD_LireVersion(uint8_t** sortie, uint64_t* taille) {
  if (sortie == nullptr || taille == nullptr) return 0xF800;
  *sortie = nullptr;
  *taille = 0;
  if (!etat().reponse.empty()) {
    *sortie = static_cast<uint8_t*>(std::malloc(etat().reponse.size()));
    if (*sortie == nullptr) return 0xF801;
    std::memcpy(*sortie, etat().reponse.data(), etat().reponse.size());
    *taille = etat().reponse.size();
  }
  return etat().statut;
}

THELVANE_EXPORT void VOD_LibererZoneMem(void* zone) {
  if (zone != nullptr) ++etat().liberees;
  std::free(zone);
}

// Test controls.
THELVANE_EXPORT void ActrulesEssai_Reinitialiser() { etat() = EtatEssai{}; }
THELVANE_EXPORT void ActrulesEssai_DefinirReponse(uint16_t statut, const uint8_t* zone,
                                                  uint64_t taille) {
  etat().statut = statut;
  etat().reponse.assign(reinterpret_cast<const char*>(zone), zone == nullptr ? 0 : taille);
}
THELVANE_EXPORT int32_t ActrulesEssai_ZonesLiberees() { return etat().liberees; }

static_assert(std::is_same_v<decltype(&VOD_InitLIB2), VOD_InitLIB2_t>);
static_assert(std::is_same_v<decltype(&VOD_LireVersion), VOD_LireVersion_t>);
static_assert(std::is_same_v<decltype(&VOD_LibererZoneMem), VOD_LibererZoneMem_t>);
