// libFuzzer harness of the complete CCAM control's answer reader: the input's first byte chooses
// the status (0, 0xD121, 0xD122 or another) and whether the user forces the diagnostics; the rest
// is the framework's answer zone (2000 forcings, 3520 diagnostics). The invoice holds two acts.
// Whatever the bytes, the result is 0 or 1 (0 for another status), the invoice zone stays a
// well-formed groups zone within its capacity, keeps its two acts and grows only by whole 2000
// groups inside their blocks, one per act at most; without forcing under a diagnostic status,
// nothing is noted.
#include <cstdint>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "controle_ccam.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace controle_ccam_fuzz {

using banc_fuzz::exiger;

// Two acts between the invoice head and its totals, written by the zone library into a buffer
// with room for the forcings.
struct GroupeFacture {
  int32_t id;
  std::vector<std::string> champs;
};
std::vector<uint8_t> facture_deux_actes(uint64_t* utilise) {
  const GroupeFacture groupes[] = {
      {1100, {"1", "0"}},           {1600, {"1", "1610", "1"}}, {1610, {"1", "20261213", "", "CCAM"}},
      {2020, {"1", "100"}},         {1600, {"2", "1610", "2"}}, {1610, {"2", "20261214", "", "CCAM"}},
      {1910, {"T"}},
  };
  std::vector<uint8_t> z(1024, 0);
  uint64_t u = 0;
  for (const GroupeFacture& g : groupes) {
    const uint64_t debut = u;
    u += static_cast<uint64_t>(KOB_Insert_struct_at(u, z.data(), z.size(), u, g.id,
                                                    static_cast<int32_t>(g.champs.size())));
    for (std::size_t n = 0; n < g.champs.size(); ++n)
      u += static_cast<uint64_t>(KOB_Replace_field(g.id, 1, static_cast<int32_t>(n + 1),
                                                   z.data() + debut, z.size() - debut, u - debut,
                                                   g.champs[n].data(), g.champs[n].size()));
  }
  *utilise = u;
  return z;
}

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }

int32_t forcer_reponse = 0;

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  static const uint16_t statuts[] = {0, 0xD121, 0xD122, 0xD640};
  const uint16_t statut = statuts[entree[0] & 3];
  forcer_reponse = (entree[0] & 4) != 0 ? 1 : 0;

  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);
  ServicesControleCCAM s;
  s.DemanderForcageRegleVOD = [](int64_t, const char*, int32_t, int32_t, uint64_t) {
    return forcer_reponse;
  };
  const ServicesControleCCAM services_avant = ControleCCAM_DefinirServices(s);

  uint64_t longueur = 0;
  std::vector<uint8_t> tampon = facture_deux_actes(&longueur);
  const ZoneGroupes garde = ZoneFacture;
  ZoneFacture = ZoneGroupes{tampon.data(), tampon.size(), longueur, 0};

  // The answer in a buffer of its own size, so that a read past it is seen.
  const std::vector<uint8_t> reponse(entree + 1, entree + taille);
  const int32_t r = ControleCompletCCAM_Reponse(0, statut, reponse.data(), reponse.size(),
                                                ZoneFacture.donnees, ZoneFacture.utilise);
  exiger(r == 0 || r == 1);
  if (statut == 0xD640) exiger(r == 0);
  if (statut == 0) exiger(r == 1);

  const ZoneGroupes& z = ZoneFacture;
  exiger(z.utilise >= longueur && z.utilise <= z.capacite);
  exiger(KOB_For_each_struct(z.donnees, z.utilise, bien_forme) == static_cast<int64_t>(z.utilise));
  exiger(KOB_Struct_exists(1600, 2, z.donnees, z.utilise) == 1);
  exiger(KOB_Struct_exists(1600, 3, z.donnees, z.utilise) == 0);
  exiger(KOB_Struct_exists(2000, 3, z.donnees, z.utilise) == 0);
  const bool rien = statut == 0xD640 || (statut != 0 && forcer_reponse == 0);
  if (rien) exiger(z.utilise == longueur);
  // Each 2000 lies inside an act's block: after the first 1600, before the totals.
  for (int32_t o = 1; KOB_Struct_exists(2000, o, z.donnees, z.utilise) != 0; ++o) {
    const uint64_t p = KOB_Find_struct(2000, o, z.donnees, z.utilise);
    exiger(p > KOB_Find_struct(1600, 1, z.donnees, z.utilise));
    exiger(p < KOB_Find_struct(1910, 1, z.donnees, z.utilise));
  }

  ZoneFacture = garde;
  ControleCCAM_DefinirServices(services_avant);
  Pont_DefinirServices(pont_avant);
}

}  // namespace controle_ccam_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controle_ccam_fuzz::exercer(data, size);
  return 0;
}
#endif
