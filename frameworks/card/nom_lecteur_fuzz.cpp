// libFuzzer harness of the slot number read at the end of a reader's friendly name (as the PC/SC
// service lists it): the input is the name, cut at its first NUL; the answer is a slot of 0 to 99
// or 255. The unit tests run the seeds through the same function.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lecteurs_mgc.h"

namespace nom_lecteur_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  const std::string nom(reinterpret_cast<const char*>(octets), taille);
  const uint8_t slot = carte::ucGetSlot(nom.c_str());
  if (slot > 99 && slot != 255) std::abort();
}

}  // namespace nom_lecteur_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nom_lecteur_fuzz::exercer(data, size);
  return 0;
}
#endif
