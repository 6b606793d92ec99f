// libFuzzer harness of the AMC act rule reader: the input's first six bytes give DR, TR and AO
// (two bytes each, big-endian, hundredths), the rest is the rule. Whatever the bytes, the
// evaluation answers 0 or the syntax status, shows exactly one message for a syntax error and
// none otherwise, leaves the result untouched on a syntax error, answers the same twice, and the
// counted and terminated forms agree on a rule without NUL.
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "regles_amc.h"
#include "services_pont.h"

namespace regles_amc_fuzz {

using banc_fuzz::exiger;

int32_t messages = 0;

void exercer(const uint8_t* entree, size_t taille) {
  if (taille < 6) return;
  auto montant = [&](size_t i) { return static_cast<uint64_t>(entree[i] << 8 | entree[i + 1]); };
  const uint64_t dr = montant(0), tr = montant(2), ao = montant(4);
  const std::string regle(reinterpret_cast<const char*>(entree) + 6, taille - 6);

  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return ++messages, 1; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  messages = 0;
  uint64_t premier = 0xDEADBEEF;
  const int32_t statut = RegleAMC_Evaluer(0, regle.data(), regle.size(), dr, tr, ao, &premier);
  exiger(statut == 0 || statut == kRegleAMCErreurSyntaxe);
  exiger(messages == (statut == 0 ? 0 : 1));
  if (statut != 0) exiger(premier == 0xDEADBEEF);

  uint64_t second = 0xDEADBEEF;
  exiger(RegleAMC_Evaluer(0, regle.data(), regle.size(), dr, tr, ao, &second) == statut);
  exiger(second == premier);

  if (regle.find('\0') == std::string::npos) {
    uint64_t texte = 0xDEADBEEF;
    exiger(RegleAMC_EvaluerTexte(0, regle.c_str(), dr, tr, ao, &texte) == statut);
    exiger(texte == premier);
  }
  Pont_DefinirServices(pont_avant);
  // Each run's messages go: the error file does not grow from one input to the next.
  EffacerErreurs();
}

}  // namespace regles_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  // The messages' error file and trace in the run's own folder, never beside the program.
  static const bool dossier = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    Ini_ReinitialiserPourTests();
    return true;
  }();
  (void)dossier;
  regles_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
