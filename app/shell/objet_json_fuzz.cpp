// libFuzzer harness of the JSON object unwrapping of the local HTTP server: whatever the bytes,
// only the given length is read, and the content handed to the handler lies strictly inside
// the braces of the text.
#include <cstdint>
#include <cstdlib>

#include "objet_json.h"

namespace objet_json_fuzz {

struct Bornes {
  const char* debut;
  int32_t longueur;
};

inline void exercer(const uint8_t* octets, std::size_t taille) {
  if (taille > 1 << 20) return;
  const char* texte = reinterpret_cast<const char*>(octets);
  Bornes b{texte, static_cast<int32_t>(taille)};
  const int32_t r = Json_ExtraireObjet(
      texte, static_cast<int32_t>(taille),
      [](const char* contenu, int32_t longueur, void* c) -> int32_t {
        const Bornes& b = *static_cast<Bornes*>(c);
        if (contenu <= b.debut || longueur <= 0 || contenu + longueur >= b.debut + b.longueur)
          std::abort();
        return contenu[0] == 'x' ? 1 : 0;
      },
      &b);
  if (r != 0 && r != 1) std::abort();
  if (r == 1 && (taille == 0 || texte[0] != '{')) std::abort();
}

}  // namespace objet_json_fuzz

#ifndef THELVANE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, std::size_t taille) {
  objet_json_fuzz::exercer(octets, taille);
  return 0;
}
#endif
