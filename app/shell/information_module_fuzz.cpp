// libFuzzer harness of the module information template: the input's first byte tells how many of
// the following bytes are the template, the rest is the configuration zone. The expansion must
// read only inside both and write no more than what the codes can give.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fichier_information_module.h"

namespace information_module_fuzz {

inline void exercer(const uint8_t* octets, std::size_t taille) {
  if (taille == 0) return;
  const std::size_t n = octets[0] < taille - 1 ? octets[0] : taille - 1;
  const std::string_view modele(reinterpret_cast<const char*>(octets + 1), n);
  const uint8_t* zone = octets + 1 + n;
  const std::size_t reste = taille - 1 - n;
  const std::string r = FichierInformationModule_Developper(modele, zone, reste);
  // A code gives at most 30 bytes (the longest field) or the version text.
  if (r.size() > modele.size() * 64) std::abort();
}

}  // namespace information_module_fuzz

#ifndef THELVANE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, std::size_t taille) {
  information_module_fuzz::exercer(octets, taille);
  return 0;
}
#endif
