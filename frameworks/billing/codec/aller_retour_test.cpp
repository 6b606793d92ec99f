// Zones written through the writer into random block cuts, with fields appended whole or over
// several appends, padded, copied from a multi-block input zone, then grown by insertions, read
// back through the reader: the bytes equal those of an encoder written here from the layout, and
// every field reads back equal, whatever the cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "cadre_essai.h"
#include "codec_zone.h"
#include "zone_essai.h"

namespace {

using namespace kob::essai;
using kob::PositionZData;

struct Groupe {
  uint16_t id;
  std::vector<Octets> champs;
};

Octets encoder(const std::vector<Groupe>& groupes) {
  Octets o;
  for (const Groupe& g : groupes) o = o + groupe(g.id, g.champs);
  return o;
}

class Hasard {
 public:
  explicit Hasard(unsigned graine) : g_(graine) {}
  uint64_t entre(uint64_t a, uint64_t b) {
    return std::uniform_int_distribution<uint64_t>(a, b)(g_);
  }
  bool pile(unsigned sur = 2) { return entre(1, sur) == 1; }

  // Lengths around the thresholds where the coded form changes size.
  uint64_t longueur() {
    switch (entre(0, 9)) {
      case 0:
        return entre(126, 130);
      case 1:
        return entre(252, 257);
      case 2:
        return pile(8) ? entre(65533, 65537) : entre(0, 3);
      default:
        return entre(0, 12);
    }
  }

  Octets octets(uint64_t n) {
    Octets o(n);
    for (uint8_t& b : o) b = static_cast<uint8_t>(entre(0, 255));
    return o;
  }

  // Block sizes holding `total` bytes: one block, small blocks, or a few random cuts.
  std::vector<uint64_t> blocs(uint64_t total) {
    if (total == 0 || pile(6)) return {total};
    const uint64_t minimum = total / 3000 + 1;
    if (pile(3)) return blocs_de(total, entre(minimum, minimum + 6));
    std::vector<uint64_t> offsets;
    for (uint64_t i = entre(1, 6); i > 0; --i) offsets.push_back(entre(1, total - 1));
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return coupes(total, offsets);
  }

 private:
  std::mt19937_64 g_;
};

const uint16_t IDS[] = {1, 2, 150, 0x0101, 0xFFFF};

// How one field is appended: over several appends, padded in one, or copied from the input.
struct Ajout {
  enum Sorte { par_morceaux, bourre, depuis_entree } sorte;
  std::vector<Octets> morceaux;  // the first appended, the others extend it
  Octets donnees;                // padded: the data before padding
  uint64_t attendue = 0;
  uint8_t type = 0;
  uint64_t debut_entree = 0;  // copied: offset in the input zone
};

Octets valeur(const Ajout& a, const Octets& entree) {
  switch (a.sorte) {
    case Ajout::par_morceaux: {
      Octets v;
      for (const Octets& m : a.morceaux) v = v + m;
      return v;
    }
    case Ajout::bourre: {
      const Octets bourrage(a.attendue - a.donnees.size(),
                            a.type == kob::TYPE_ALPHANUMERIQUE ? ' ' : '0');
      return a.type == kob::TYPE_NUMERIQUE ? bourrage + a.donnees : a.donnees + bourrage;
    }
    case Ajout::depuis_entree:
      return Octets(entree.begin() + a.debut_entree, entree.begin() + a.debut_entree + a.attendue);
  }
  return {};
}

struct Insertion {
  std::size_t groupe;  // index in the zone's groups
  std::size_t champ;   // index in its fields
  uint64_t offset;     // in the field's data
  Octets segment;
};

void verifier_lecture(ZoneEssai& z, const std::vector<Groupe>& groupes) {
  const kob::ZData zd = z.zdata();
  std::map<uint16_t, uint16_t> occurrences;
  uint16_t champs_avant = 0;
  PositionZData suivant{};
  for (std::size_t i = 0; i < groupes.size(); ++i) {
    const Groupe& g = groupes[i];
    const uint16_t occurrence = ++occurrences[g.id];
    uint16_t id = 0;
    ASSERT_EQ(usMANAvanceDebutGroupeSuivant(zd, i == 0, &suivant, &id), 0);
    ASSERT_EQ(id, g.id);
    uint16_t compte = 0;
    ASSERT_EQ(usMANGetNbChampsAvantGroupe(g.id, occurrence, zd, &compte), 0);
    ASSERT_EQ(compte, champs_avant);
    champs_avant = static_cast<uint16_t>(champs_avant + g.champs.size());
    for (std::size_t k = 0; k < g.champs.size(); ++k) {
      PositionZData p{};
      uint64_t l = 0;
      ASSERT_EQ(usMANGetAdresseChamp(g.id, occurrence, static_cast<uint8_t>(k + 1), zd, &p, &l), 0);
      ASSERT_EQ(l, g.champs[k].size());
      Octets lu(l);
      ASSERT_EQ(usMANExtraitDonneesZDataDansSegment(zd, p, l, lu.data()), 0);
      ASSERT_EQ(lu, g.champs[k]) << "group " << i << " field " << k + 1;
    }
  }
  uint16_t id = 0;
  // Behind the last group: the end, or the zero tail read as groups of id 0.
  if (!groupes.empty()) {
    const kob::Statut s = usMANAvanceDebutGroupeSuivant(zd, 0, &suivant, &id);
    EXPECT_TRUE(s == kob::KOB_FIN_ZONE || (s == kob::KOB_OK && id == 0));
  }
}

TEST(AllerRetour, zones_written_into_random_block_cuts_read_back_field_by_field) {
  kob::essai::fixer_garde(kob::KOB_OK);
  for (unsigned graine = 1; graine <= 300; ++graine) {
    SCOPED_TRACE(graine);
    Hasard h(graine);
    const Octets entree = h.octets(h.entre(300, 700));
    ZoneEssai zone_entree = ZoneEssai::decoupee(entree, h.blocs(entree.size()));

    // The plan: groups of fields and how each is appended, then insertions.
    std::vector<Groupe> groupes;
    std::vector<std::vector<Ajout>> ajouts;
    for (uint64_t n = h.entre(1, 6); n > 0; --n) {
      Groupe g{IDS[h.entre(0, 4)], {}};
      std::vector<Ajout> a;
      for (uint64_t c = h.entre(1, 5); c > 0; --c) {
        Ajout x{};
        switch (h.entre(0, 4)) {
          case 0: {
            x.sorte = Ajout::bourre;
            x.donnees = h.octets(h.entre(0, 10));
            x.attendue = x.donnees.size() + h.longueur();
            const uint8_t types[] = {kob::TYPE_NUMERIQUE, kob::TYPE_ALPHANUMERIQUE,
                                     kob::TYPE_DATE12};
            x.type = types[h.entre(0, 2)];
            break;
          }
          case 1:
            x.sorte = Ajout::depuis_entree;
            x.attendue = h.entre(1, 250);
            x.debut_entree = h.entre(0, entree.size() - x.attendue);
            break;
          default:
            x.sorte = Ajout::par_morceaux;
            // An extension adds at least one byte: at the very end of a full zone even an
            // empty one is refused, the end position lying past the last block.
            for (uint64_t m = h.entre(1, 4); m > 0; --m)
              x.morceaux.push_back(h.octets(std::max<uint64_t>(h.longueur(), !x.morceaux.empty())));
        }
        g.champs.push_back(valeur(x, entree));
        a.push_back(x);
      }
      groupes.push_back(g);
      ajouts.push_back(a);
    }
    std::vector<Groupe> final = groupes;
    std::vector<Insertion> insertions;
    for (uint64_t n = h.entre(0, 4); n > 0; --n) {
      Insertion ins{h.entre(0, final.size() - 1), 0, 0, {}};
      ins.champ = h.entre(0, final[ins.groupe].champs.size() - 1);
      Octets& champ = final[ins.groupe].champs[ins.champ];
      ins.offset = h.entre(0, champ.size());
      ins.segment = h.octets(h.pile(4) ? h.entre(120, 255) : h.entre(1, 20));
      champ.insert(champ.begin() + ins.offset, ins.segment.begin(), ins.segment.end());
      insertions.push_back(ins);
    }

    // The zone: exactly the bytes needed, or a little more (a zero tail), cut at random.
    const Octets attendu = encoder(final);
    const uint64_t capacite = attendu.size() + (h.pile() ? 0 : h.entre(1, 9));
    ZoneEssai z(h.blocs(capacite));
    const kob::ZData zd = z.zdata();
    PositionZData fin{}, pos_groupe{}, pos_champ{};
    for (std::size_t i = 0; i < groupes.size(); ++i) {
      ASSERT_EQ(usMANAddGroupeDataOut(groupes[i].id, &fin, &pos_groupe, &pos_champ, zd), 0);
      for (const Ajout& a : ajouts[i]) {
        switch (a.sorte) {
          case Ajout::par_morceaux:
            for (std::size_t m = 0; m < a.morceaux.size(); ++m) {
              static const uint8_t rien = 0;
              const Octets& o = a.morceaux[m];
              ASSERT_EQ(usMANAddSegmentDansDataOut(o.empty() ? &rien : o.data(), o.size(), 0, 0,
                                                   m > 0, &pos_champ, zd, pos_groupe, &fin),
                        0);
            }
            break;
          case Ajout::bourre:
            ASSERT_EQ(usMANAddSegmentDansDataOut(a.donnees.data(), a.donnees.size(), a.attendue,
                                                 a.type, 0, &pos_champ, zd, pos_groupe, &fin),
                      0);
            break;
          case Ajout::depuis_entree:
            ASSERT_EQ(usMANAddChampDataInDansDataOut(zone_entree.position(a.debut_entree),
                                                     a.attendue, 0, 0, 0, zone_entree.zdata(), zd,
                                                     pos_groupe, &pos_champ, &fin),
                      0);
            break;
        }
      }
    }
    ASSERT_EQ(z.absolu(fin), encoder(groupes).size());
    {
      Octets ecrit = z.octets();
      ecrit.resize(z.absolu(fin));
      ASSERT_EQ(ecrit, encoder(groupes));
    }
    verifier_lecture(z, groupes);

    // Insertions into fields already written, each re-coding the field's and the group's lengths.
    std::vector<Groupe> courant = groupes;
    for (const Insertion& ins : insertions) {
      const uint16_t id = courant[ins.groupe].id;
      uint16_t occurrence = 0;
      for (std::size_t i = 0; i <= ins.groupe; ++i) occurrence += courant[i].id == id;
      PositionZData debut{}, donnees{};
      uint16_t rang = 0;
      uint64_t l = 0;
      ASSERT_EQ(usMANGetCompteurGroupe(id, occurrence, zd, &debut, &rang), 0);
      ASSERT_EQ(usMANGetAdresseChamp(id, occurrence, static_cast<uint8_t>(ins.champ + 1), zd,
                                     &donnees, &l),
                0);
      ASSERT_EQ(usMANAvanceDansZone(zd, &donnees, ins.offset), 0);
      ASSERT_EQ(usMANInsertSegmentDansDataOut(
                    ins.segment.data(), static_cast<uint8_t>(ins.segment.size()), 1, debut,
                    static_cast<uint8_t>(ins.champ + 1), zd, donnees, &fin),
                0);
      Octets& champ = courant[ins.groupe].champs[ins.champ];
      champ.insert(champ.begin() + ins.offset, ins.segment.begin(), ins.segment.end());
      ASSERT_EQ(z.absolu(fin), encoder(courant).size());
    }
    Octets ecrit = z.octets();
    ASSERT_EQ(Octets(ecrit.begin(), ecrit.begin() + attendu.size()), attendu);
    EXPECT_TRUE(
        std::all_of(ecrit.begin() + attendu.size(), ecrit.end(), [](uint8_t b) { return b == 0; }));
    verifier_lecture(z, final);
  }
}

}  // namespace
