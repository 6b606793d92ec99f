// libFuzzer harness of the attestation code a hand scanner or a host hands over: whatever the
// text, the decoder answers one of its three results, AMC.par exists only after a success, and
// the file then holds one section [AMC] whose lines are all keys the decoder writes (no field
// adds a key, a section or a line).
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "../runtime/banc_fuzz.h"
#include "amc_attestation.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"

namespace amc_attestation_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  static const std::string interface = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    const std::string d = banc_fuzz::sous_dossier_vide("Interf");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", d.c_str(),
                              Chemin_ProfilPrincipal());
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    return d;
  }();
  static const std::set<std::string> cles = {
      "Gestion",  "Organisme",       "Identifiant_AMC", "Critere_secondaire", "Idassure",
      "Adherent", "Type_convention", "Mutuelle",        "Date1",              "Date2"};
  const std::string amc = interface + "/AMC.par";
  const std::string_view texte(reinterpret_cast<const char*>(octets), taille);

  const int32_t r = DecoderAttestationAMC(texte);
  exiger(r == kAttestationAMCDecodee || r == kAttestationAMCPasAMC ||
         r == kAttestationAMCIllisible);
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  std::ifstream f(amc, std::ios::binary);
  if (r == kAttestationAMCIllisible) exiger(!f.is_open());
  if (r == kAttestationAMCDecodee) {
    exiger(f.is_open());
    std::string l;
    exiger(static_cast<bool>(std::getline(f, l)));
    exiger(l == "[AMC]\r" || l == "[AMC]");
    while (std::getline(f, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      const auto egal = l.find('=');
      exiger(egal != std::string::npos && cles.count(l.substr(0, egal)) == 1);
      exiger(l.size() - egal - 1 <= 79);
    }
  }
  f.close();
  Ini_Supprimer(amc.c_str());
}

}  // namespace amc_attestation_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  amc_attestation_fuzz::exercer(data, size);
  return 0;
}
#endif
