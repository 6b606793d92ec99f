// libFuzzer harness of the texts the reload's utilities read from outside: an act-coding rule
// reference of the framework's answer (CodeRegleVOD) and a host's invoice identifier. Whatever
// the bytes, a reference without a number gives 0 or its letter's base, and an identifier names
// an invoice only as 9 digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "banc_fuzz.h"
#include "fichiers_facture.h"
#include "rechargement_facture.h"

namespace rechargement_facture_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::string texte(reinterpret_cast<const char*>(octets), taille);
  const std::string c_texte = texte.c_str();  // up to the first NUL, as the framework's field
  const uint16_t code = CodeRegleVOD(c_texte.c_str());
  // Fewer than 3 characters give 0; a reference with no number after its letter, its base.
  if (c_texte.size() < 3) exiger(code == 0);
  if (c_texte.size() >= 3 && c_texte.find_first_of("0123456789", 2) == std::string::npos) {
    const uint16_t bases[] = {0x3C00, 0x1C00, 0x2C00, 0x4C00, 0xFF00};
    bool connu = false;
    for (uint16_t b : bases) connu = connu || code == b;
    exiger(connu);
  }
  const std::string numero = FichiersFacture_Numero(c_texte.c_str());
  exiger(numero.empty() || numero.size() == 9);
  for (char c : numero) exiger(c >= '0' && c <= '9');
  std::string copie = c_texte;
  RemplacerPointsDecimaux(copie.data());
  exiger(copie.size() == c_texte.size());
}

}  // namespace rechargement_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  rechargement_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
