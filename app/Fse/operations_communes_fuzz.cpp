// libFuzzer harness of what the small shared operations read from outside: a received mail
// file searched for its "In-Reply-To" header, and a patient file (OB.par from a host program)
// read for the AMO service and its period. Whatever the bytes: the answers are 0 or 1, the
// header's value lands only whole and terminated inside the buffer (never a line break), a
// value too long for the buffer leaves it as it was, and the same file read with a larger
// buffer finds the header too.
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "operations_communes.h"
#include "profils.h"

namespace operations_communes_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  const std::string dossier = banc_fuzz::dossier();
  banc_fuzz::ecrire("courrier.eml", entree, taille);
  char petit[16];
  std::memset(petit, '#', sizeof petit);
  petit[sizeof petit - 1] = '\0';
  const int32_t trouve = Mail_LireInReplyTo(0, dossier.c_str(), "courrier.eml", petit, sizeof petit);
  exiger(trouve == 0 || trouve == 1);
  exiger(std::memchr(petit, '\0', sizeof petit) != nullptr);
  exiger(std::strchr(petit, '\r') == nullptr);
  char grand[300] = {};
  exiger(Mail_LireInReplyTo(0, dossier.c_str(), "courrier.eml", grand, sizeof grand) == trouve);
  exiger(std::strlen(grand) <= 256);
  if (trouve == 0) exiger(std::strcmp(petit, "###############") == 0);

  const std::string patient = banc_fuzz::ecrire("OB.par", entree, taille);
  const int32_t valide = ServiceAMO_ValideALaDate(patient.c_str());
  exiger(valide == 0 || valide == 1);
  Ini_ReinitialiserPourTests();
}

}  // namespace operations_communes_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  operations_communes_fuzz::exercer(data, size);
  return 0;
}
#endif
