// libFuzzer harness of the practitioner fluxes a host program drops: the bytes are both the PS
// flux "PS.par" that defines the practitioner (hidden, as command 43 from a host) and the act
// flux whose [PS_sous_traitant] names the executing practitioner of three acts written into a
// small invoice zone. The zone defined holds groups 1 and 2 within its room; the invoice zone
// never grows past its capacity; a refused definition leaves the flux in place.
// Input: one byte of invoice room, then the flux text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "definition_praticien.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "ps_origine_executant.h"
#include "zone_groupes.h"

namespace flux_ps_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  static const std::string interface = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    const std::string d = banc_fuzz::sous_dossier_vide("Interf");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", d.c_str(),
                              Chemin_ProfilPrincipal());
    return d;
  }();
  if (taille < 1) return;
  const std::size_t place = octets[0];
  const std::string flux = interface + "/PS.par";
  Ini_ViderSiModifie(flux.c_str());
  {
    const std::string ecrit = banc_fuzz::ecrire("Interf/PS.par", octets + 1, taille - 1);
    exiger(ecrit == flux);
  }

  Mode_KOB = 0x2;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "H");
  uint8_t* zone = nullptr;
  uint64_t utilise = 0;
  const int32_t r = DefinirPraticien(0, &zone, &utilise);
  if (r == 0) {
    exiger(zone != nullptr && utilise <= 16384);
    exiger(KOB_Struct_exists(1, 1, zone, utilise) == 1 && KOB_Struct_exists(2, 1, zone, utilise) == 1);
    Appel_KOB_LibererZoneMem(zone);
  } else {
    exiger(zone == nullptr && FichierExiste(flux.c_str()) == 1);
  }

  std::vector<uint8_t> facture(place + 1);
  const ZoneGroupes avant = ZoneFacture;
  ZoneFacture = ZoneGroupes{facture.data(), facture.size(), 0, 0};
  Mode_KOB = 0x20;
  Ini_ViderSiModifie(flux.c_str());
  banc_fuzz::ecrire("Interf/PS.par", octets + 1, taille - 1);
  for (int32_t a = 1; a <= 3; ++a) {
    Acte_DefinirPSSousTraitant(0, a, 0, flux.c_str());
    exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  }
  ZoneFacture = avant;
  Mode_KOB = 0;
  szParam_KOB[0] = '\0';
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace flux_ps_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  flux_ps_fuzz::exercer(data, size);
  return 0;
}
#endif
