// libFuzzer harness of the complementary part's determination over what it reads from outside:
// the rights zone of a card (any bytes, malformed ones included) and the practitioner's
// conventions table (any text). Whatever they hold, the determination answers 0 or 1, neither
// zone grows past its capacity, the invoice zone stays a walkable zone and so does a rights zone
// that was one.
// Input: the room beyond both zones (one byte); the flags (one byte: 0x1 third party payment of
// the complementary part, 0x2 C2S, 0x4 victim of an attack, 0x8 free medical care); the rights
// zone's length (two bytes, big-endian, cut to what follows); the rights zone; the conventions
// table's text.
#include <cstdint>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "amc_determination.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "services_commande.h"
#include "tables_tab.h"
#include "zone_groupes.h"

namespace amc_determination_fuzz {

using banc_fuzz::exiger;

bool parcourable(const uint8_t* zone, uint64_t utilise) {
  return static_cast<uint64_t>(KOB_For_each_struct(
             zone, utilise, [](int32_t, const uint8_t*, uint64_t) -> int64_t { return 0; })) ==
         utilise;
}

void exercer(const uint8_t* octets, size_t taille) {
  static const bool pret = [] {
    Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26", p);
    WritePrivateProfileString(Ini_SectionParametres(), "Voir_table", "N", p);
    WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
    RepertoireCharge_Definir("Tables", banc_fuzz::dossier().c_str());
    return true;
  }();
  (void)pret;
  // Questions and the conventions choice take their default answers (the command mode below).
  Commande_InstallerServicesPont();
  if (taille < 4) return;
  const std::size_t place = octets[0];
  const uint8_t choix = octets[1];
  const std::size_t longueur = std::min<std::size_t>((octets[2] << 8) | octets[3], taille - 4);
  const uint8_t* droits = octets + 4;
  banc_fuzz::ecrire("Convention.tab", droits + longueur, taille - 4 - longueur);

  // The invoice zone as the invoice definition leaves it: head groups, 1321, 1330 and 1450.
  std::vector<uint8_t> facture(512 + place, 0);
  uint64_t f = 0;
  for (auto [g, k] : {std::pair{1100, 10}, {1120, 17}, {1310, 5}, {1321, 13}, {1330, 3},
                      {1410, 2}, {1440, 3}, {1450, 2}})
    f += KOB_Init_struct(g, k, facture.data() + f, facture.size() - f);
  f += KOB_Replace_field(1120, 1, 6, facture.data(), facture.size(), f, "01", 2);
  std::vector<uint8_t> zone(droits, droits + longueur);
  zone.resize(longueur + place);
  const bool droits_parcourables = parcourable(zone.data(), longueur);

  ZoneFacture = ZoneGroupes{facture.data(), f + place, f, 0};
  ZoneDroitsPatient = ZoneGroupes{zone.data(), zone.size(), longueur, 0};
  Mode_KOB = kModeCommandeHote | 0x20;
  uint64_t drapeaux = 0;
  if (choix & 0x2) drapeaux |= 0x1;
  if (choix & 0x4) drapeaux |= 0x4;
  if (choix & 0x8) drapeaux |= 0x800;
  const int32_t r = DeterminerAMC(0, 1, (choix & 0x1) ? 'O' : 'N', drapeaux);
  exiger(r == 0 || r == 1);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  exiger(ZoneDroitsPatient.utilise <= ZoneDroitsPatient.capacite);
  exiger(parcourable(ZoneFacture.donnees, ZoneFacture.utilise));
  if (droits_parcourables) exiger(parcourable(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise));
  ZoneFacture = ZoneGroupes{};
  ZoneDroitsPatient = ZoneGroupes{};
  Mode_KOB = 0;
  // A host command keeps its first error for its answer: none is left to the next run.
  ErreurRetenue = ErreurRetenueKOB{};
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace amc_determination_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  amc_determination_fuzz::exercer(data, size);
  return 0;
}
#endif
