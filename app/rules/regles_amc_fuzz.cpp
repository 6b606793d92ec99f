// libFuzzer harness of the AMC act rule reader: the input's first six bytes give DR, TR and AO
// (two bytes each, big-endian, hundredths), the rest is the rule. Whatever the bytes, the
// evaluation answers 0 or the syntax status, leaves the result untouched on a syntax error,
// answers the same twice, and the counted and terminated forms agree on a rule without NUL.
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "regles_amc.h"

namespace regles_amc_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 6) return;
  auto montant = [&](size_t i) { return static_cast<uint64_t>(entree[i] << 8 | entree[i + 1]); };
  const uint64_t dr = montant(0), tr = montant(2), ao = montant(4);
  const std::string regle(reinterpret_cast<const char*>(entree) + 6, taille - 6);

  uint64_t premier = 0xDEADBEEF;
  const int32_t statut = RegleAMC_Evaluer(0, regle.data(), regle.size(), dr, tr, ao, &premier);
  exiger(statut == 0 || statut == kRegleAMCErreurSyntaxe);
  if (statut != 0) exiger(premier == 0xDEADBEEF);

  uint64_t second = 0xDEADBEEF;
  exiger(RegleAMC_Evaluer(0, regle.data(), regle.size(), dr, tr, ao, &second) == statut);
  exiger(second == premier);

  if (regle.find('\0') == std::string::npos) {
    uint64_t texte = 0xDEADBEEF;
    exiger(RegleAMC_EvaluerTexte(0, regle.c_str(), dr, tr, ao, &texte) == statut);
    exiger(texte == premier);
  }
}

}  // namespace regles_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  regles_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
