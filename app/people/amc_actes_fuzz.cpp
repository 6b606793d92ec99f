// libFuzzer harness of the complementary rights applied to the acts over arbitrary invoice and
// rights zones (the rights zone is a card's bytes): the answer is 0 or 1, the invoice zone never
// grows past its capacity and stays walkable to its used length when it was, and the AMC start
// and end texts stay terminated within their 11 bytes.
// Input: one byte of settings (bit 0 a reference date, bit 1 the scheme's formula of the whole
// invoice, bit 2 the commitment request chosen, bits 4-7 the invoice zone's spare room in
// sixteenths of 64 bytes), two bytes (big-endian) of invoice zone length, the invoice zone, then
// the rights zone.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "amc_actes.h"
#include "chemins.h"
#include "couverture.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace amc_actes_fuzz {

using banc_fuzz::exiger;

int32_t g_clc = 0;

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    ServicesPont s;
    s.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
    Pont_DefinirServices(s);
    ActesAMC_InstallerServiceCLC([]() -> int32_t { return g_clc; });
    return true;
  }();
  (void)pret;
  if (taille < 3) return;
  const uint8_t reglages = octets[0];
  const std::size_t longueur = std::min<std::size_t>((octets[1] << 8) | octets[2], taille - 3);
  const uint8_t* facture = octets + 3;
  const uint8_t* droits = facture + longueur;
  const uint64_t longueur_droits = taille - 3 - longueur;
  WritePrivateProfileString("B\xE9n\xE9" "ficiaire", "Date_ref", (reglages & 1) ? "15/06/26" : nullptr,
                            Chemin_ProfilPrincipal());
  WritePrivateProfileString("AMC", "Formule_0", (reglages & 2) ? "F01$0" : nullptr,
                            Chemin_ProfilPrincipal());
  g_clc = (reglages & 4) ? 1 : 0;

  std::vector<uint8_t> zone(facture, facture + longueur);
  zone.resize(longueur + (reglages >> 4) * 4);
  ZoneFacture = ZoneGroupes{zone.data(), zone.size(), longueur, 0};
  const bool lisible = KOB_For_each_struct(zone.data(), longueur,
                                           [](int32_t, const uint8_t*, uint64_t) -> int64_t {
                                             return 0;
                                           }) == static_cast<int64_t>(longueur);
  const int32_t r = KOB_Actes_OB_AMC(0, droits, longueur_droits);
  exiger(r == 0 || r == 1);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  if (lisible) {
    exiger(KOB_For_each_struct(zone.data(), ZoneFacture.utilise,
                               [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; }) ==
           static_cast<int64_t>(ZoneFacture.utilise));
  }
  exiger(strnlen(Beneficiaire_DateDebutAMC(), 11) < 11);
  exiger(strnlen(Beneficiaire_DateFinAMC(), 11) < 11);
  ZoneFacture = ZoneGroupes{};
}

}  // namespace amc_actes_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  amc_actes_fuzz::exercer(data, size);
  return 0;
}
#endif
