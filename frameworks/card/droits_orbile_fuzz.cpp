// libFuzzer harness of the patient card's rights record: the input is cut into the card zones
// (each at its full length, the input repeated when it is short), stored into one record through
// every store, then every check runs on it, and the packed-decimal helper on a copy. The record
// is exactly its size, so that a store writing past it is caught; the address and every text
// field of the card part must stay terminated within itself. The unit tests run the seeds
// through the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "droits_orbile.h"

namespace droits_orbile_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

// The next zone of n characters: the input from the cursor on, repeated when it ends.
class Decoupe {
 public:
  Decoupe(const uint8_t* o, size_t n) : o_(o), n_(n) {}
  std::vector<char> zone(size_t longueur) {
    std::vector<char> z(longueur + 1, '\0');
    for (size_t i = 0; i < longueur && n_ != 0; ++i) z[i] = static_cast<char>(o_[(pos_++) % n_]);
    return z;
  }
  uint8_t octet() { return n_ == 0 ? 0 : o_[(pos_++) % n_]; }

 private:
  const uint8_t* o_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  using namespace carte;
  Decoupe d(octets, taille);
  std::vector<uint8_t> r(TAILLE_DROITS, 0);
  uint8_t* p = r.data();
  UTIL_InitStruct(p, 6);
  const DateMGC aujourdhui{static_cast<uint8_t>(1 + d.octet() % 31), static_cast<uint8_t>(1 + d.octet() % 12),
                           static_cast<int16_t>(1990 + d.octet() % 80)};
  const bool non_protege = (d.octet() & 1) != 0;

  ORB_memzVerMap(p, d.zone(LG_VERMAP).data());
  ORB_memzSignOP(p, d.zone(LG_SIGNOP).data());
  ORB_memzAdminCarte(p, d.zone(LG_ADMIN).data());
  VAL_ZoneAdminCarte(p, aujourdhui);
  ORB_memzRUFAdminCarte(p, d.zone(LG_RUF_ADMIN).data());
  ORB_memzFam(p, d.zone(LG_FAMILLE).data());
  VAL_ZoneFAM(p);
  ORB_memzRUFFamille(p, d.zone(LG_RUF_FAMILLE).data());
  ORB_memzETM(p, d.zone(LG_ETM).data());
  VAL_ZoneETM(p);
  ORB_memzAT(p, d.zone(LG_AT).data());
  VAL_ZoneAT(p);
  ORB_memzAMOF(p, d.zone(LG_AMO).data());
  VAL_ZoneServiceAMOF(p);
  ORB_memzNom(p, d.zone(LG_NOM).data(), non_protege);
  const int adresse = ORB_memzAdresse(p, d.zone(LG_ADRESSE).data());
  exiger(adresse == ADRESSE_GARDEE || adresse == ADRESSE_VIDEE || adresse == ADRESSE_COUPEE);
  const std::vector<char> quatre = d.zone(4), vingt = d.zone(20);
  ORB_memzNature(p, static_cast<char>(d.octet()), vingt.data(), quatre.data());

  const size_t beneficiaires = 1 + d.octet() % (BENEFICIAIRES_MAX + 2);  // beyond 19: ignored
  for (size_t i = 0; i < beneficiaires; ++i) {
    ORB_memzBen(p, i, d.zone(LG_BENEFICIAIRE).data(), aujourdhui, non_protege);
    VAL_ZoneBenef(p, i);
    ORB_memzNIRc(p, i, d.zone(LG_NIRC).data());
    VAL_ZoneNIRC(p, i);
    ORB_memzCompETM(p, i, d.zone(LG_COMP_ETM).data());
    VAL_ZoneCompETM(p, i);
    const std::vector<char> mutuelle = d.zone(LG_MUTUELLE);
    ORB_memzMutuelle(p, i, mutuelle.data());
    VAL_ZoneMutuelle(p, i, mutuelle.data() + 67);
    ORB_memzCompMut(p, i, d.zone(LG_COMP_MUTUELLE).data());
    VAL_ZoneCompMut(p, i);
    ORB_memzAMOB(p, i, d.zone(LG_AMO).data());
    VAL_ZoneServiceAMOB(p, i);
    ORB_memzAMC(p, i, d.zone(LG_AMC).data());
    VAL_ZoneAMC(p, i);
    ORB_memzRUFAMO(p, i, d.zone(LG_RUF_AMO).data());
    ORB_memzRUFAMC(p, i, d.zone(LG_RUF_AMC).data());
  }

  // Text fields of the card part end within themselves.
  struct Champ {
    size_t debut, largeur;
  };
  for (const Champ c : {Champ{4, 14}, Champ{18, 3}, Champ{22, 4}, Champ{26, 5}, Champ{36, 61}, Champ{100, 3},
                        Champ{198, 28}, Champ{226, ADRESSE_MAX + 1}, Champ{387, 56}, Champ{443, 11},
                        Champ{518, 2}, Champ{520, 25}, Champ{547, 4}, Champ{552, 21}, Champ{573, 5}})
    exiger(::strnlen(reinterpret_cast<const char*>(p + c.debut), c.largeur) < c.largeur);

  std::vector<char> bcd = d.zone(d.octet() % 40);
  UTIL_NumBCD(bcd.data());
  DateMGC a{}, b{};
  UTIL_TransDate(d.zone(6).data(), &a);
  UTIL_TransAAAAMMJJ(d.zone(8).data(), &b);
  DATE_TstValide(a, 0);
  DATE_TstValide(b, 1);
  const int cmp = DATE_CmpDate(a, b);
  exiger(cmp == 0 || cmp == 1 || cmp == 2);
  exiger(UTIL_CompDat(a, b) == 0 || UTIL_CompDat(a, b) == 1);
}

}  // namespace droits_orbile_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  droits_orbile_fuzz::exercer(data, size);
  return 0;
}
#endif
