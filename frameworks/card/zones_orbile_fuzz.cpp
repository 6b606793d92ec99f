// libFuzzer harness of the patient card's zones as the reading treats them once read: the input is
// a series of zones, each a byte choosing the zone kind and the beneficiary, a byte of flags (the
// message mode, the unprotected read), then the zone's characters (taken at the zone's length,
// the input repeated when it is short). Each zone is stored and checked into one record and its
// item appended to one message, both of exactly their sizes, so that a write past either is
// caught; the message never grows past its buffer. The unit tests run the seeds through the same
// function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "droits_orbile.h"
#include "lecture_orbile.h"
#include "poignees_mgc.h"

namespace zones_orbile_fuzz {

namespace {
void exiger(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  using namespace carte;
  std::vector<uint8_t> droits(TAILLE_DROITS, 0);
  std::vector<uint8_t> message(TAILLE_MESSAGE_ORBILE, 0);
  UTIL_InitStruct(droits.data(), 6);
  LectureOrbile l;
  l.droits = droits.data();
  l.message = message.data();
  l.longueur = 5;
  l.aujourdhui = {15, 6, 2024};
  size_t pos = 0;
  for (int tour = 0; tour < 64 && pos + 2 <= taille; ++tour) {
    const DescripteurZoneOrbile& d = listeZonesOrbile[octets[pos] % NB_ZONES_ORBILE];
    const uint16_t beneficiaire = static_cast<uint16_t>((octets[pos] / NB_ZONES_ORBILE) % BENEFICIAIRES_MAX);
    l.mode = (octets[pos + 1] & 1) != 0 ? MODE_MESSAGE : MODE_DROITS;
    l.non_protege = (octets[pos + 1] & 2) != 0;
    pos += 2;
    std::vector<char> zone(d.longueur + 1u, '\0');
    for (size_t i = 0; i < d.longueur && taille > 0; ++i) zone[i] = static_cast<char>(octets[(pos + i) % taille]);
    pos += d.longueur;
    const size_t avant = l.longueur;
    Statut s = 0;
    switch (d.type) {
      case 2: s = ORB_TraiterBeneficiaire(l, beneficiaire, zone.data()); break;
      case 3: case 7: case 9: case 10: case 12: case 14: case 16: case 17:
        s = ORB_TraiterZoneBeneficiaire(l, beneficiaire, d, zone.data());
        break;
      default: s = ORB_TraiterZone(l, d, zone.data());
    }
    exiger(s == 0 || s == MGC_ERR_ORBILE_INVALIDE);
    exiger(l.longueur >= avant && l.longueur <= TAILLE_MESSAGE_ORBILE);
    if (l.mode != MODE_MESSAGE) exiger(l.longueur == avant);
    exiger(zone[d.longueur] == '\0');
  }
}

}  // namespace zones_orbile_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zones_orbile_fuzz::exercer(data, size);
  return 0;
}
#endif
