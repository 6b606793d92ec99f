// libFuzzer harness of the complementary-insurer directory's answers: the input read as an
// endpoint address (the host and path taken for the TLS connection and the request line must be
// made of the allowed characters only, and rebuild the address), then as an answer text made
// into its flux file (only section lines written, each ended by CR LF; the preamble counted
// stays within the text and its section headers).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "annuaire_amc.h"
#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "selamc.h"

namespace annuaire_amc_fuzz {

using banc_fuzz::exiger;

void adresse(std::string_view texte) {
  std::string hote = "\x01", chemin = "\x01";
  if (!AnnuaireAMC_DecouperAdresse(texte, &hote, &chemin)) {
    exiger(hote == "\x01" && chemin == "\x01");
    return;
  }
  exiger(!hote.empty() && !chemin.empty() && chemin.front() == '/');
  for (char c : hote) exiger(std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.');
  for (char c : chemin) exiger(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
  exiger(texte.size() > 8 && texte.substr(texte.size() - chemin.size()) == chemin);
  exiger(texte.find("//" + hote + chemin) != std::string_view::npos);
}

void flux(std::string_view texte) {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const std::string t(texte.substr(0, texte.find('\0')));
  const int64_t compte = AMC_EcrireFlux("Actes_AMC.par", t.c_str(), false);
  exiger(compte >= 0 && static_cast<std::size_t>(compte) <= t.size() + 1);
  const int64_t compte_43 = AMC_EcrireFlux("Actes_DRE.par", t.c_str(), true);
  exiger(compte_43 >= compte && (compte_43 - compte) % 43 == 0);
  std::ifstream f(Chemin_FichierInterfaceTexte("Actes_DRE.par"), std::ios::binary);
  const std::string ecrit((std::istreambuf_iterator<char>(f)), {});
  exiger(ecrit.empty() || (ecrit.front() == '[' && ecrit.size() >= 2 && ecrit.substr(ecrit.size() - 2) == "\r\n"));
  exiger(ecrit.size() <= 2 * t.size() + 2);
}

void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(octets), taille);
  adresse(texte);
  flux(texte);
}

}  // namespace annuaire_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  annuaire_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
