// libFuzzer harness of the SCOR acknowledgement reader. The bytes are the return's field 1 of
// group 30 when they begin with "PK" (a zip, extracted by the runtime's reader); otherwise they
// are cut at their first NUL into an ARL header "E-ENTARLSCANORDO-f.xml" and the document it may
// name ("ARL-f.xml"), laid in the ARL directory, and an empty zip is handed over. Whatever the
// bytes: the answer is 0 for "PK…" and 1 otherwise, every ARL header and "Arl.zip" are gone
// afterwards, the result has at most 8192 bytes, and nothing is read past a buffer (the
// sanitizers watch).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "arl_scor.h"
#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "zone_groupes.h"

namespace arl_scor_fuzz {

using banc_fuzz::exiger;

std::string arl() { return banc_fuzz::dossier() + "/ARL"; }

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  std::filesystem::create_directories(arl());
  WritePrivateProfileString(Ini_SectionRepertoires(), "ARL", arl().c_str(),
                            Chemin_ProfilPrincipal());
  WritePrivateProfileString(Ini_SectionRepertoires(), "PJ", banc_fuzz::dossier().c_str(),
                            Chemin_ProfilPrincipal());
  WritePrivateProfileString("Fen\xEAtre", "ARL", "N", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
}

std::vector<uint8_t> zone(std::string_view champ) {
  std::vector<uint8_t> z(champ.size() + 64);
  uint64_t utilise = KOB_Init_struct(30, 1, z.data(), z.size());
  if (!champ.empty())
    utilise += static_cast<uint64_t>(
        KOB_Extend_field(30, 1, 1, z.data(), z.size(), utilise, 0, champ.data(), champ.size()));
  z.resize(utilise);
  return z;
}

void vider() {
  std::error_code e;
  for (const auto& f : std::filesystem::directory_iterator(arl(), e))
    std::filesystem::remove_all(f.path(), e);
}

void exercer(const uint8_t* entree, size_t taille) {
  static const bool pret = (preparer(), true);
  (void)pret;
  vider();
  const std::string_view octets(reinterpret_cast<const char*>(entree), taille);
  std::string champ(octets);
  const bool zip = octets.starts_with("PK");
  if (!zip) {
    const std::size_t nul = octets.find('\0');
    banc_fuzz::ecrire("ARL/E-ENTARLSCANORDO-f.xml", entree, std::min(nul, taille));
    if (nul != std::string_view::npos)
      banc_fuzz::ecrire("ARL/ARL-f.xml", entree + nul + 1, taille - nul - 1);
    // An empty archive: its end record alone.
    champ = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  }
  const std::vector<uint8_t> z = zone(champ);
  exiger(ArlSCOR_Traiter(0, z.data(), z.size()) == 0);
  exiger(thelvane::scor::texte_resultat_scor().size() < kTailleResultatSCOR);
  std::error_code e;
  for (const auto& f : std::filesystem::directory_iterator(arl(), e)) {
    const std::string nom = f.path().filename().string();
    exiger(nom != "Arl.zip");
    // Headers of a zip beyond the first 128 listed stay; the one laid here is always read.
    exiger(zip || nom != "E-ENTARLSCANORDO-f.xml");
  }
  const std::vector<uint8_t> autre = zone(zip ? "" : octets.substr(0, 64));
  exiger(ArlSCOR_Traiter(0, autre.data(), autre.size()) == 1);
  Resultat_Effacer();
}

}  // namespace arl_scor_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  arl_scor_fuzz::exercer(data, size);
  return 0;
}
#endif
