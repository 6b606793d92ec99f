// libFuzzer harness of the JSON reader of the web server: the input is a JSON body written into
// profile files of the interface directory. Files are only ever written there, under bare names,
// and each one written is a profile the engine reads.
#include <cstdint>
#include <filesystem>
#include <string>

#include "banc_fuzz_serveurs.h"
#include "modeles_web.h"

namespace json_par_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  static banc_fuzz::BancServeurs banc;
  banc.avant_entree();
  const std::string texte(reinterpret_cast<const char*>(octets), taille);
  const int r = Web_JsonVersPar(texte.data(), texte.size());
  if (r != 0 && r != 1) std::abort();
  // A prefix and the text as a terminated string: the reader stops at its length.
  Web_JsonVersPar(texte.data(), texte.size() / 2);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace json_par_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  json_par_fuzz::exercer(data, size);
  return 0;
}
#endif
