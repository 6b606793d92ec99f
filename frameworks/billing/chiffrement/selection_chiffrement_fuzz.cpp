// libFuzzer harness of the selection of the bytes to cipher over whatever the cipher tables hold:
// the input gives the key rows (part type served, conditional flag, B2 types and their fields at
// any offset and length) and then the records of the part. The selection must stay inside the
// records or refuse with 0xFFFF; the blanking and the write-back stay inside the part, and the
// write-back of the zone restores the records.
// The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chiffrement.h"
#include "enregistrements_b2.h"

namespace selection_chiffrement_fuzz {

namespace {

struct Type {
  uint8_t id[2];
  std::vector<std::pair<uint8_t, uint8_t>> champs;
};
struct Cle {
  uint8_t num, application, conditionnel;
  std::vector<Type> types;
};
std::vector<Cle> g_cles;
const Cle* g_cle = nullptr;
const Type* g_type = nullptr;

uint16_t fact_cle(uint16_t rang, uint8_t mode, uint8_t* num, uint16_t* nb, uint8_t* cond, uint8_t* version,
                  char* t1, char* t2, char* t3, uint16_t* bit, uint8_t* complement, uint8_t*, uint64_t) {
  if (rang == 0 || rang > g_cles.size()) return 1;
  g_cle = &g_cles[rang - 1];
  *num = g_cle->num;
  if (g_cle->application != 3 && g_cle->application != mode) return 0;
  *nb = static_cast<uint16_t>(g_cle->types.size());
  *cond = g_cle->conditionnel;
  *version = 1;
  t1[0] = t2[0] = t3[0] = 0;
  *bit = 0;
  *complement = '1';
  return 0;
}
uint16_t fact_type(uint16_t rang, uint16_t* type, uint8_t* nb) {
  if (g_cle == nullptr || rang == 0 || rang > g_cle->types.size()) return 1;
  g_type = &g_cle->types[rang - 1];
  std::memcpy(type, g_type->id, 2);
  *nb = static_cast<uint8_t>(g_type->champs.size());
  return 0;
}
uint16_t fact_chp(uint16_t rang, uint8_t* pos, uint8_t* lg) {
  if (g_type == nullptr || rang == 0 || rang > g_type->champs.size()) return 1;
  *pos = g_type->champs[rang - 1].first;
  *lg = g_type->champs[rang - 1].second;
  return 0;
}
uint16_t sans_maj(uint16_t, uint8_t, uint16_t*) { return 1; }
uint16_t sans_ficat(uint16_t, uint8_t, uint8_t, uint8_t*, uint16_t*, uint16_t*, uint16_t*, uint8_t*, uint16_t*) {
  return 1;
}
const kob::RecherchesChiffrement RECHERCHES{&fact_cle, &fact_type, &fact_chp, &sans_maj, &sans_ficat, &sans_maj,
                                            &sans_ficat};

}  // namespace

// Input: part type and flag byte, key count (up to 12), then per key: application, conditional,
// type count (up to 3), per type: 2 id bytes, field count (up to 4), per field offset and length;
// the rest is the part, cut to whole records.
void exercer(const uint8_t* octets, size_t taille) {
  size_t p = 0;
  const auto lire = [&]() -> uint8_t { return p < taille ? octets[p++] : 0; };
  const uint8_t entete = lire();
  g_cles.clear();
  g_cle = nullptr;
  g_type = nullptr;
  for (int k = lire() % 13; k > 0; --k) {
    Cle c{static_cast<uint8_t>(k), static_cast<uint8_t>(lire() % 4), static_cast<uint8_t>(lire() % 2), {}};
    for (int t = lire() % 4; t > 0; --t) {
      Type ty{{lire(), lire()}, {}};
      for (int f = lire() % 5; f > 0; --f) ty.champs.emplace_back(lire(), lire());
      c.types.push_back(std::move(ty));
    }
    g_cles.push_back(std::move(c));
  }
  const size_t reste = p < taille ? taille - p : 0;
  std::vector<uint8_t> partie(octets + p, octets + p + (reste / kob::LG_B2) * kob::LG_B2);
  if (partie.empty()) return;
  kob::essai::remplacer_recherches_chiffrement(&RECHERCHES);
  kob::ContexteChiffrement c;
  const uint16_t s = kob::usCHIFMEFZoneAChif(partie.data(), partie.size(), static_cast<uint8_t>(1 + (entete & 1)),
                                             static_cast<uint8_t>((entete >> 1) & 1), c);
  kob::essai::remplacer_recherches_chiffrement(nullptr);
  if (s != 0) {
    if (s != 0xFFFF) std::abort();
    return;
  }
  if (c.usNbCles > kob::NB_CLES_MAX) std::abort();
  std::vector<uint8_t> copie = partie;
  if (kob::usCHIFMajFact(copie.data(), copie.size(), c, c.zone, kob::MAJ_BLANCS) != 0) std::abort();
  if (kob::usCHIFMajFact(copie.data(), copie.size(), c, c.zone, kob::MAJ_REMISE_ZONE) != 0) std::abort();
  if (copie != partie) std::abort();
}

}  // namespace selection_chiffrement_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  selection_chiffrement_fuzz::exercer(data, size);
  return 0;
}
#endif
