// libFuzzer harness of the CCAM detail writers and of the act-coding answer readers: the texts
// act entry hands over from the act flux (teeth list, modifiers, supplement, activity-phase,
// documentary extension), separated by NUL, then the bytes of an answer zone. The first byte
// chooses how much room the invoice zone has past its one act. Whatever the bytes, the invoice
// zone stays a well-formed groups zone, grows only by whole 2100 or 2200 groups (a refusal
// leaves it as it was), a detail's modifier fields hold at most one character, the teeth are
// 2 or more digits each; reading an answer field never leaves the answer's bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "detail_ccam.h"
#include "requetes_vod.h"
#include "zone_groupes.h"

namespace detail_ccam_fuzz {

using banc_fuzz::exiger;

// Header, act line 1610 with "CCAM" as its code, dated 13/12/2026.
std::vector<uint8_t> facture_une_ligne() {
  std::vector<uint8_t> z;
  auto groupe = [&z](uint16_t id, std::initializer_list<std::string> champs) {
    std::vector<uint8_t> c;
    for (const std::string& v : champs) {
      c.push_back(static_cast<uint8_t>(v.size()));
      c.insert(c.end(), v.begin(), v.end());
    }
    z.push_back(static_cast<uint8_t>(id >> 8));
    z.push_back(static_cast<uint8_t>(id & 0xFF));
    z.push_back(static_cast<uint8_t>(c.size()));
    z.insert(z.end(), c.begin(), c.end());
  };
  groupe(1100, {"1", "0"});
  groupe(1600, {"1", "1610", "1"});
  groupe(1610, {"1", "20261213", "", "CCAM"});
  return z;
}

int64_t bien_forme(int32_t, const uint8_t*, uint64_t) { return 0; }

void verifier(const ZoneGroupes& z, uint64_t avant) {
  exiger(z.utilise >= avant && z.utilise <= z.capacite);
  exiger(KOB_For_each_struct(z.donnees, z.utilise, bien_forme) == static_cast<int64_t>(z.utilise));
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  std::vector<std::string> textes;
  size_t p = 1;
  while (textes.size() < 5) {
    const void* fin = p < taille ? std::memchr(entree + p, '\0', taille - p) : nullptr;
    const size_t q = fin == nullptr ? taille : static_cast<size_t>(static_cast<const uint8_t*>(fin) - entree);
    textes.emplace_back(reinterpret_cast<const char*>(entree) + (p < taille ? p : taille), q > p ? q - p : 0);
    p = q + 1;
  }
  const std::vector<uint8_t> base = facture_une_ligne();
  std::vector<uint8_t> tampon(base.size() + entree[0] % 128, 0);
  std::memcpy(tampon.data(), base.data(), base.size());
  const ZoneGroupes garde = ZoneFacture;
  ZoneFacture = ZoneGroupes{tampon.data(), tampon.size(), base.size(), 0};

  uint64_t avant = ZoneFacture.utilise;
  const int32_t dents = Acte_AjouterDents(1, textes[0].c_str());
  verifier(ZoneFacture, avant);
  if (dents == 0) exiger(ZoneFacture.utilise == avant);
  for (int32_t n = 2; n <= 17; ++n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(2200, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0 && l > 0)
      exiger(l >= 2);
  }

  avant = ZoneFacture.utilise;
  const int32_t detail = Acte_AjouterDetailCCAM(1, 1, "HBQK002", textes[4].c_str(), textes[3].c_str(),
                                                textes[1].c_str(), textes[2].c_str());
  verifier(ZoneFacture, avant);
  if (detail == 0) exiger(ZoneFacture.utilise == avant);
  for (int32_t n = 4; n <= 12; ++n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(2100, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0) exiger(l <= 1);
  }
  ZoneFacture = garde;

  // The answer readers over the remaining bytes, as a zone the framework handed over.
  std::vector<uint8_t> reponse(entree + (p < taille ? p : taille), entree + taille);
  reponse.push_back(0);  // a real zone even when empty
  ReponseVOD r;
  r.statut = 0;
  r.zone = reponse.data();
  r.longueur = reponse.size() - 1;
  for (int32_t g : {3110, 3111, 3112, 3116, 3117, 3118}) {
    for (int32_t o = 1; o <= 3; ++o) {
      const auto t = r.champ(g, o, 1);
      if (t) exiger(t->size() <= r.longueur);
      r.nombre(g, o, 1);
    }
    r.caractere(g);
  }
  r.zone = nullptr;  // not the framework's memory
  r.longueur = 0;
}

}  // namespace detail_ccam_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  detail_ccam_fuzz::exercer(data, size);
  return 0;
}
#endif
