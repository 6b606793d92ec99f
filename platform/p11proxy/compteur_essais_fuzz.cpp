// libFuzzer harness of the try counter's readers: the counter file's text, SoftHSM2's
// configuration (its token folder) and a token's serial number turned into a file name. Any
// bytes are refused or give values that keep the readers' bounds. The unit tests drive the same
// function.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compteur_essais.h"

namespace compteur_essais_fuzz {

inline void exiger(bool condition) {
  if (!condition) std::abort();
}

inline void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(octets), taille);

  // A count read back is the only text that writes it: nothing else reads as a counter.
  if (const auto n = p11proxy::lire_echecs(texte)) {
    exiger(*n >= 0 && *n <= p11proxy::ECHECS_MAX);
    exiger(p11proxy::texte_echecs(*n) == texte);
  }

  if (const auto dossier = p11proxy::dossier_des_jetons(texte)) {
    exiger(!dossier->empty() && dossier->front() == '/');
    exiger(dossier->find('\0') == std::string::npos && dossier->find('\n') == std::string::npos);
  }

  // A serial number never names a file outside the token folder. A blank one (spaces and NULs
  // only, as a token may leave it) names ".essais", still a plain name inside it.
  const std::string nom = p11proxy::nom_compteur(texte.substr(0, 64));
  exiger(nom.size() >= 7 && nom.compare(nom.size() - 7, 7, ".essais") == 0);
  for (char c : nom.substr(0, nom.size() - 7))
    exiger((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_');
}

}  // namespace compteur_essais_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  compteur_essais_fuzz::exercer(data, size);
  return 0;
}
#endif
