// libFuzzer harness of the stand-in module's configuration reader: any text is either refused
// or read into values that keep the reader's bounds. The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "configuration_p11.h"

namespace configuration_p11_fuzz {

inline void exiger(bool condition) {
  if (!condition) std::abort();
}

inline void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(octets), taille);
  std::string erreur;
  const auto c = p11proxy::lire_configuration(texte, &erreur);
  if (!c) {
    exiger(erreur.rfind("line ", 0) == 0);
    return;
  }
  exiger(c->essais >= 1 && c->essais <= 15);
  exiger(!c->jeton.empty() && c->jeton.size() <= 32);
  exiger(c->atr.size() <= 33);
  exiger(!c->softhsm.empty() && c->softhsm.front() == '/');
  exiger(!(c->pcsc && !c->lecteurs.empty()));
  for (const auto& l : c->lecteurs) {
    exiger(!l.nom.empty() && l.nom.size() <= 255);
    exiger(!l.fichier_presence.empty() && l.fichier_presence.front() == '/');
    exiger(l.jeton.size() <= 32);
  }
}

}  // namespace configuration_p11_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  configuration_p11_fuzz::exercer(data, size);
  return 0;
}
#endif
