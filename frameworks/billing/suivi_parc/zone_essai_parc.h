#pragma once
// Test support of fleet tracking: a one-block zone of groups and fields written through the zone
// codec, as a reader's configuration or a batch arrives, with its size cut to the bytes written.
#include <cstdint>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "codec/codec_zone.h"

namespace kob::test {

class ZoneParc {
 public:
  explicit ZoneParc(uint64_t capacite = 1 << 16) : capacite_(capacite) {
    bloc_ = static_cast<uint8_t*>(allouer_zero(capacite));
  }
  ~ZoneParc() { liberer(bloc_); }
  ZoneParc(const ZoneParc&) = delete;
  ZoneParc& operator=(const ZoneParc&) = delete;

  ZoneParc& groupe(uint16_t id) {
    ecrit_ &= usMANAddGroupeDataOut(id, &fin_, &groupe_, &champ_, plein()) == 0;
    return *this;
  }
  ZoneParc& champ(const std::string& valeur) {
    static const uint8_t vide = 0;
    ecrit_ &= usMANAddSegmentDansDataOut(valeur.empty() ? &vide : reinterpret_cast<const uint8_t*>(valeur.data()),
                                         valeur.size(), 0, 0, 0, &champ_, plein(), groupe_, &fin_) == 0;
    return *this;
  }
  bool ecrit() const { return ecrit_; }
  // The zone as far as it was written.
  ZData z() {
    taille_ = fin_.szPosDansMatrice;
    return ZData{1, &bloc_, &taille_};
  }
  std::vector<uint8_t> octets() const { return {bloc_, bloc_ + fin_.szPosDansMatrice}; }

 private:
  ZData plein() { return ZData{1, &bloc_, &capacite_}; }
  uint8_t* bloc_ = nullptr;
  uint64_t capacite_ = 0, taille_ = 0;
  PositionZData fin_{}, groupe_{}, champ_{};
  bool ecrit_ = true;
};

}  // namespace kob::test
