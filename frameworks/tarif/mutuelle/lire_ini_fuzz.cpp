// Any bytes as korum.ini for the two modules' own readers, asked for the keys they read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "etat_mutuelle.h"
#include "etat_universel.h"

// Writes the input to a file named after the process, then has both readers look up four section
// and key pairs in it, aborting if a value fills its 512 bytes without a terminator.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string chemin = "/tmp/fuzz_" + std::to_string(::getpid()) + "_korum.ini";
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  f = std::fopen(chemin.c_str(), "r");
  if (f == nullptr) return 0;
  const char* cles[][2] = {{"commun", "activationtraceslog4c"},
                           {"commun", "repertoiretravail"},
                           {"zuv", "repertoiretable"},
                           {"zuv", "tailleruntime"}};
  for (const auto& c : cles) {
    char valeur[512];
    // valeur starts uninitialised, so a reader must write a terminated text even for an absent
    // key. Both share one stream that is not rewound here.
    thelvane::tarif::universel::vSTSx_LireIni(c[0], c[1], f, valeur);
    if (std::strlen(valeur) >= sizeof valeur) std::abort();
    thelvane::tarif::mutuelle::vSTSM_LireIni(c[0], c[1], f, valeur);
    if (std::strlen(valeur) >= sizeof valeur) std::abort();
  }
  std::fclose(f);
  return 0;
}
