// libFuzzer harness of the complementary insurer's flux a host drops ("AMC.par"), defined hidden
// over a one-beneficiary rights zone with little room: whatever the flux, the definition answers
// 0 or 1, the zone never grows past its capacity and stays a walkable zone, and AMC.par is gone.
// Input: one byte of room beyond the zone, then the flux text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "amc_definition.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "profils.h"
#include "zone_groupes.h"

namespace amc_definition_fuzz {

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
  if (taille < 1) return;
  const std::size_t place = octets[0];
  const std::string flux = interface + "/AMC.par";
  Ini_Supprimer(flux.c_str());
  exiger(banc_fuzz::ecrire("Interf/AMC.par", octets + 1, taille - 1) == flux);

  // Group 104 of one beneficiary (17 fields: régime 01, fund 751, centre 0751).
  std::vector<uint8_t> zone(512 + place, 0);
  uint64_t utilise = KOB_Init_struct(104, 17, zone.data(), zone.size());
  utilise += KOB_Replace_field(104, 1, 10, zone.data(), zone.size(), utilise, "01", 2);
  const uint64_t capacite = utilise + place;

  Mode_KOB = kModeCommandeHote | kModeFluxAMC;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "H");
  const int32_t r = DefinirSupportAMC(0, zone.data(), capacite, &utilise);
  exiger(r == 0 || r == 1);
  exiger(utilise <= capacite);
  exiger(static_cast<uint64_t>(KOB_For_each_struct(zone.data(), utilise,
                                                   [](int32_t, const uint8_t*, uint64_t) -> int64_t {
                                                     return 0;
                                                   })) == utilise);
  exiger(!std::filesystem::exists(flux));
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace amc_definition_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  amc_definition_fuzz::exercer(data, size);
  return 0;
}
#endif
