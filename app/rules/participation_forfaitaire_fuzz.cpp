// libFuzzer harness of the final amount adjustments and the care-pathway surcharge over an
// invoice zone as act entry and the act flux leave it: the input's first byte gives the room
// past the zone's used length, the rest is the zone's bytes. Whatever the bytes, every operation
// leaves a zone that is still well formed from its start as far as it was (a malformed tail
// stays as it was), within its capacity, and answers exactly the change of its used length.
#include <cstdint>
#include <cstring>
#include <vector>

#include "banc_fuzz.h"
#include "coquille.h"
#include "majoration_parcours.h"
#include "participation_forfaitaire.h"
#include "services_pont.h"
#include "zone_groupes.h"

namespace participation_forfaitaire_fuzz {

using banc_fuzz::exiger;

// The ceiling's warning (no ceiling table here) answered without a word.
class CoquilleMuette final : public thelvane::coquille::Coquille {
 public:
  int32_t boite_message(int64_t, const char*, const char*, int32_t) override { return 1; }
  void alerte(const char*, const char*, int32_t) override {}
  void champ_panneau(int64_t, int32_t, const char*) override {}
  void etat_panneau(int64_t, int32_t, int32_t, int32_t) override {}
  void montrer_dialogue(uint64_t, const char*, int32_t, int32_t) override {}
  void fermer_dialogue() override {}
  void afficher_application(int32_t) override {}
  void quitter_application() override {}
  void redessiner_fenetre_principale() override {}
};

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }

// How far a walk of the zone reaches (its used length when the whole zone is well formed).
uint64_t portee(const uint8_t* zone, uint64_t utilise) {
  return static_cast<uint64_t>(KOB_For_each_struct(zone, utilise, bien_forme));
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  ServicesPont pont;
  pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
  const ServicesPont pont_avant = Pont_DefinirServices(pont);

  const uint64_t utilise = taille - 1;
  std::vector<uint8_t> tampon(utilise + entree[0] % 128, 0);
  if (utilise != 0) std::memcpy(tampon.data(), entree + 1, utilise);
  ZoneGroupes z{tampon.data(), tampon.size(), utilise, 0};
  const bool entiere = portee(z.donnees, z.utilise) == utilise;
  for (auto operation : {Facture_AnnulerBaseCCAMNonRemboursable, Facture_AppliquerPAV,
                         Facture_AjusterSejour, Facture_DeduirePAVParEntete}) {
    const int64_t change = operation(z.donnees, z.capacite, z.utilise);
    exiger(change >= -static_cast<int64_t>(z.utilise));
    z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + change);
    exiger(z.utilise <= z.capacite);
    if (entiere) exiger(portee(z.donnees, z.utilise) == z.utilise);
  }
  const ZoneGroupes garde = ZoneFacture;
  ZoneFacture = z;
  static CoquilleMuette muette;
  thelvane::coquille::Coquille* coquille_avant = thelvane::coquille::installer(&muette);
  for (int32_t o = 1; o <= 4 && KOB_Struct_exists(1610, o, z.donnees, z.utilise) != 0; ++o) {
    exiger(Acte_AppliquerMTM(1610, o) == 0);
    exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
    if (entiere) exiger(portee(ZoneFacture.donnees, ZoneFacture.utilise) == ZoneFacture.utilise);
  }
  thelvane::coquille::installer(coquille_avant);
  ZoneFacture = garde;
  Pont_DefinirServices(pont_avant);
}

}  // namespace participation_forfaitaire_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  participation_forfaitaire_fuzz::exercer(data, size);
  return 0;
}
#endif
