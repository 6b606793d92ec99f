// libFuzzer harness of the acknowledgement text walk. The input's first byte gives how many
// block cuts follow (low 3 bits; one byte each: a block of 1 to 256 bytes, the last block taking
// the rest); the rest is the text, each block its own exact allocation so that a read one byte
// past a block is caught. The norm of essai_arl.h is in place during the run. The counting pass
// runs, then, when it found acknowledgements, the output pass into a zone of exactly the size
// the sizing gives: both passes must agree on the count and on the status, and the groups
// written must fit and number one per acknowledgement. The unit tests drive the same function
// over their seeds and damaged texts (traduction_arl_test.cpp).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codec_zone.h"
#include "essai_arl.h"
#include "services_attendus.h"
#include "traduction_arl.h"
#include "zone_essai.h"

namespace traduction_arl_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void exercer(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  std::size_t n_coupes = data[0] & 7;
  ++data;
  --size;
  const std::vector<uint64_t> blocs = kob::essai::coupes_du_harnais(n_coupes, data, size);
  kob::essai::ZoneEssai z = kob::essai::ZoneEssai::decoupee(kob::essai::Octets(data, data + size), blocs);
  kob::essai_arl::NormeArl norme;
  norme.installer();

  uint16_t compte = 0;
  const kob::Statut s1 = kob::usARLTraiteEntite0(z.zdata(), {}, size, true, &compte);
  if (compte > 0) {
    kob::essai::ZoneEssai sortie({compte * kob::TAILLE_GROUPE_ARL});
    kob::SortieARL& o = kob::sortie_arl();
    o = kob::SortieARL{};
    o.zone = sortie.zdata();
    kob::vARLEffacerChampsUtiles();
    uint16_t ecrits = 0;
    const kob::Statut s2 = kob::usARLTraiteEntite0(z.zdata(), {}, size, false, &ecrits);
    exiger(ecrits == compte);
    exiger(s2 == s1 || (s1 == 0 && s2 == kob::ARL_AVERTISSEMENT));
    // Walk the groups written: one group 31 per acknowledgement, inside the zone.
    kob::PositionZData p{};
    uint16_t id = 0, groupes = 0;
    kob::ZData vue = sortie.zdata();
    uint64_t fin = o.fin.usIndiceMatrice > 0 ? sortie.taille() : o.fin.szPosDansMatrice;
    vue.TTailleZone[0] = fin;
    for (uint8_t premier = 1; fin > 0 && usMANAvanceDebutGroupeSuivant(vue, premier, &p, &id) == 0;
         premier = 0) {
      exiger(id == kob::GROUPE_ARL);
      ++groupes;
    }
    exiger(groupes == ecrits);
    vue.TTailleZone[0] = sortie.taille();
    o = kob::SortieARL{};
  } else {
    exiger(s1 != kob::ARL_AVERTISSEMENT);
  }
  kob::essai_arl::NormeArl::retirer();
}

}  // namespace traduction_arl_fuzz

#ifndef TRADUCTION_ARL_FUZZ_DANS_LES_TESTS
// The entity lookups share their file with the translation-group sizing, which this program
// never reaches.
kob::Statut kob::usTRDCalculTailleMaxGrp(uint16_t, uint16_t*) { return kob::KOB_ERR_ZONE; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  traduction_arl_fuzz::exercer(data, size);
  return 0;
}
#endif
