// libFuzzer harness of the zone codec. The input's first byte chooses how many block cuts follow
// (one byte each: a block of 1 to 256 bytes) and whether traces are on; the rest is the zone,
// each block its own exact allocation, so that a read one byte past a block is caught. The reading
// operations walk, search and copy over it (reading never writes); then the writer inserts into a
// field it found and appends a group to a copy with room behind. The unit tests drive the same
// function over corrupted zones (codec_corruption_test.cpp).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "cadre_essai.h"
#include "codec_zone.h"
#include "zone_essai.h"

namespace codec_zone_fuzz {

namespace {

using kob::PositionZData;
using kob::ZData;
using kob::essai::Octets;
using kob::essai::ZoneEssai;

void exiger(bool condition) {
  if (!condition) std::abort();
}

// A found field must lie whole inside the zone.
void verifier_champ(ZoneEssai& z, PositionZData p, uint64_t l) {
  const ZData zd = z.zdata();
  exiger(l <= z.taille());
  exiger(z.absolu(p) + l <= z.taille());
  Octets lu(l);
  exiger(usMANExtraitDonneesZDataDansSegment(zd, p, l, lu.data()) == kob::KOB_OK);
  usMANCompare2Champs(zd, p, {}, l);
  uint64_t reduit = l;
  PositionZData q = p;
  vMANReduireTailleChampDataIn(zd, &q, &reduit, kob::TYPE_NUMERIQUE);
  exiger(reduit <= l);
  reduit = l;
  vMANReduireTailleChampDataIn(zd, &p, &reduit, kob::TYPE_ALPHANUMERIQUE);
  exiger(reduit <= l);
}

// Reads the zone every way the codec offers; gives the ids met and the place of a field found.
std::vector<uint16_t> lire(ZoneEssai& z, PositionZData* groupe_trouve, PositionZData* champ_trouve,
                           uint8_t* numero_trouve) {
  const ZData zd = z.zdata();
  std::vector<uint16_t> ids;
  PositionZData p{};
  uint16_t id = 0;
  for (uint8_t premier = 1; ids.size() <= z.taille() &&
                            usMANAvanceDebutGroupeSuivant(zd, premier, &p, &id) == kob::KOB_OK;
       premier = 0) {
    exiger(z.absolu(p) < z.taille());
    ids.push_back(id);
  }
  std::set<uint16_t> distincts(ids.begin(), ids.end());
  distincts.insert(0x5000);
  unsigned vus = 0;
  for (uint16_t g : distincts) {
    if (++vus > 6) break;
    for (uint16_t o = 0; o <= 2; ++o) {
      PositionZData debut{};
      uint16_t rang = 0;
      const kob::Statut s = usMANGetCompteurGroupe(g, o, zd, &debut, &rang);
      PositionZData pos{};
      exiger((usMANGetPosGroupe(g, o, &pos, zd) == kob::KOB_OK) == (s == kob::KOB_OK));
      uint16_t avant = 0;
      usMANGetNbChampsAvantGroupe(g, o, zd, &avant);
      uint16_t valeur = 0;
      usMANGetValeurChampEnUShort(g, static_cast<uint8_t>(o), 1, &valeur, zd);
      for (uint8_t c = 0; c <= 4; ++c) {
        PositionZData champ{};
        uint64_t l = 0;
        if (usMANGetAdresseChamp(g, o, c, zd, &champ, &l) != kob::KOB_OK) continue;
        exiger(s == kob::KOB_OK);
        verifier_champ(z, champ, l);
        PositionZData courant{};
        uint64_t l2 = 0;
        exiger(usMANGetAdresseChampGroupeCourant(c, zd, debut, &courant, &l2) == kob::KOB_OK);
        exiger(l2 == l && z.absolu(courant) == z.absolu(champ));
        if (c > 0 && groupe_trouve != nullptr) {
          *groupe_trouve = debut;
          *champ_trouve = champ;
          *numero_trouve = c;
          groupe_trouve = nullptr;
        }
      }
    }
  }
  for (uint64_t a = 0; a <= z.taille() && a < 64; ++a) {
    uint64_t l = 0;
    uint8_t n = 0;
    if (usMANRechercheLgEtNbOctetsDejaCodes(zd, z.position(a), &l, &n) == kob::KOB_OK)
      exiger(n <= 5 && z.absolu(z.position(a)) + n <= z.taille());
    PositionZData q = z.position(a);
    if (usMANReculeDansZone(zd, &q, static_cast<int64_t>(a % 7)) == kob::KOB_OK)
      exiger(z.absolu(q) + a % 7 == a);
    q = z.position(a);
    if (usMANAvanceDansZone(zd, &q, a % 11) == kob::KOB_OK) exiger(z.absolu(q) == a + a % 11);
  }
  return ids;
}

}  // namespace

void exercer(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const uint8_t choix = data[0];
  size_t lus = 1;
  std::vector<uint64_t> blocs;
  for (unsigned i = choix % 8; i > 0 && lus < size; --i) blocs.push_back(uint64_t{data[lus++]} + 1);
  const Octets octets(data + lus, data + size);
  uint64_t pris = 0;
  for (uint64_t& b : blocs) {
    b = std::min(b, octets.size() - pris);
    pris += b;
  }
  blocs.push_back(octets.size() - pris);
  kob::essai::fixer_garde(kob::KOB_OK);
  // Traces on for one input in eight: formatting every line costs more than the walks.
  kob::essai::activer_traces((choix & 0xE0) == 0xE0);

  ZoneEssai z = ZoneEssai::decoupee(octets, blocs);
  PositionZData groupe{}, champ{};
  uint8_t numero = 0;
  lire(z, &groupe, &champ, &numero);
  exiger(z.octets() == octets);  // reading never writes
  kob::essai::effacer_lignes();

  // The same bytes with room behind them: insert into the field found, then append a group.
  blocs.push_back(300);
  ZoneEssai w = ZoneEssai::decoupee(octets, blocs);
  PositionZData fin = w.position(octets.size());
  if (numero != 0) {
    const uint8_t segment[130] = {'S'};
    usMANInsertSegmentDansDataOut(segment, static_cast<uint8_t>(choix % 131), 1, groupe, numero,
                                  w.zdata(), champ, &fin);
  }
  PositionZData pos_groupe = fin, pos_champ = fin;
  if (usMANAddGroupeDataOut(0x0A0B, &fin, &pos_groupe, &pos_champ, w.zdata()) == kob::KOB_OK) {
    const uint8_t valeur[3] = {'1', '2', '3'};
    usMANAddSegmentDansDataOut(valeur, 3, 5, kob::TYPE_NUMERIQUE, 0, &pos_champ, w.zdata(),
                               pos_groupe, &fin);
    usMANAddSegmentDansDataOut(valeur, 3, 0, 0, 1, &pos_champ, w.zdata(), pos_groupe, &fin);
  }
  exiger(w.absolu(fin) <= w.taille());
  lire(w, nullptr, nullptr, nullptr);
  kob::essai::activer_traces(false);
}

}  // namespace codec_zone_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  codec_zone_fuzz::exercer(data, size);
  return 0;
}
