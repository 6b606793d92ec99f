// libFuzzer harness of the configuration report over an arbitrary output zone of
// KOB_LireConfig (the framework's, or a remote card-system peer's, bytes): the report is set
// whatever the zone holds, its text stays within its buffer of 16,384 bytes, and the versions
// recorded in the main profile within 127 bytes. Input: the zone.
#include <cstdint>
#include <cstring>
#include <string>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "rapport_configuration.h"
#include "resultat_fenetre.h"

namespace rapport_configuration_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    return true;
  }();
  (void)pret;
  exiger(DecoderConfiguration(octets, taille) == 0);
  std::size_t texte = 0;
  for (const std::string& l : Resultat_Lignes()) texte += l.size() + 1;
  exiger(texte <= 16384);
  for (const char* cle : {"KOB", "TRELM", "VRM"}) {
    char v[512];
    exiger(GetPrivateProfileString("Configuration", cle, "", v, sizeof v,
                                   Chemin_ProfilPrincipal()) <= 127);
  }
  Resultat_Effacer();
  WritePrivateProfileString("Configuration", nullptr, nullptr, Chemin_ProfilPrincipal());
}

}  // namespace rapport_configuration_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  rapport_configuration_fuzz::exercer(data, size);
  return 0;
}
#endif
