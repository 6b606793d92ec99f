// Any bytes as korum.ini for the front's own reader, asked for the keys it reads.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "etat_frontal.h"

// Writes the input bytes to a temporary ini file named after the process id, then asks the front's
// reader for three section and key pairs through one open stream. A value of 512 characters or
// more, too long for its buffer, aborts the run so the fuzzer records a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string chemin = "/tmp/fuzz_" + std::to_string(::getpid()) + "_korum_front.ini";
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  f = std::fopen(chemin.c_str(), "r");
  if (f == nullptr) return 0;
  const char* cles[][2] = {{"commun", "activationtraceslog4c"}, {"commun", "repertoiretravail"}, {"zuv", "repertoiretable"}};
  for (const auto& c : cles) {
    char valeur[512];
    thelvane::tarif::frontal::vSTSI_LireIni(c[0], c[1], f, valeur);
    if (std::strlen(valeur) >= sizeof valeur) std::abort();
  }
  std::fclose(f);
  return 0;
}
