// The initialisation list walked as far as its count (past eight pairs too), its copy without one
// pair sized from its count, the group zones' readers, and the fuzz harness's seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "liste_pelv.h"
#include "pelv.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "lecture_pelv_fuzz.cpp"

namespace {

// A list in the card management's layout with any number of pairs: the count in an 8-byte slot,
// then the pairs, in a block of exactly that size (AddressSanitizer sees any read past it).
class Liste {
 public:
  explicit Liste(std::vector<std::pair<const char*, const char*>> paires) : paires_(std::move(paires)) {
    bloc_ = static_cast<unsigned char*>(std::malloc(8 + paires_.size() * sizeof(PaireInitMGC)));
    const auto n = static_cast<int32_t>(paires_.size());
    std::memcpy(bloc_, &n, sizeof n);
    for (std::size_t i = 0; i < paires_.size(); ++i) {
      const PaireInitMGC p{paires_[i].first, paires_[i].second};
      std::memcpy(bloc_ + 8 + i * sizeof p, &p, sizeof p);
    }
  }
  ~Liste() { std::free(bloc_); }
  Liste(const Liste&) = delete;
  Liste& operator=(const Liste&) = delete;
  const ListeClesPelv* get() const { return reinterpret_cast<const ListeClesPelv*>(bloc_); }

 private:
  std::vector<std::pair<const char*, const char*>> paires_;
  unsigned char* bloc_;
};

TEST(ListePelv, every_key_is_checked_however_many_pairs_the_list_holds) {
  EXPECT_EQ(checkValue(nullptr), 0);
  EXPECT_EQ(checkValue(Liste({}).get()), 0);
  EXPECT_EQ(checkValue(Liste({{"log4c_config", "/x"}, {"tempo_exclu_OT", "5"}, {"repetiton_exclu_OT", "2"}}).get()), 0);
  EXPECT_EQ(checkValue(Liste({{"log4c_config", "/x"}, {"inconnue", "1"}}).get()), 0xA01A);
  // The ninth and tenth pairs are read too: the unknown key sits past the eighth.
  std::vector<std::pair<const char*, const char*>> dix(9, {"tempo_exclu_OT", "5"});
  dix.push_back({"initialisation cryptolib", "1"});
  EXPECT_EQ(checkValue(Liste(dix).get()), 0xA01A);
  // A pair without a key is skipped, as the card management skips it.
  EXPECT_EQ(checkValue(Liste({{nullptr, "v"}, {"", "v"}}).get()), 0);
  EXPECT_STREQ(pelv::valeur_cle(Liste({{"log4c_config", ""}, {"log4c_config", "/b"}}).get(), "log4c_config"), "/b");
}

TEST(ListePelv, the_copy_keeps_every_pair_but_the_one_at_the_index_in_a_block_of_its_size) {
  const char* cles[10] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  std::vector<std::pair<const char*, const char*>> paires;
  for (const char* c : cles) paires.push_back({c, "v"});
  const Liste liste(paires);
  struct Cas {
    int32_t index;
    std::string attendu;
  };
  for (const Cas& c : {Cas{3, "abcefghij"}, Cas{0, "bcdefghij"}, Cas{9, "abcdefghi"}, Cas{42, "abcdefghi"}}) {
    SCOPED_TRACE(c.index);
    ListeClesPelv* nouvelle = nullptr;
    ASSERT_EQ(rebuildList(liste.get(), &nouvelle, c.index), 0);
    std::string gardees;
    for (const PaireInitMGC& p : pelv::paires(nouvelle)) gardees += p.cle;
    EXPECT_EQ(gardees, c.attendu);
    std::free(nouvelle);
  }
  ListeClesPelv* vide = nullptr;
  ASSERT_EQ(rebuildList(nullptr, &vide, 0), 0);
  EXPECT_EQ(vide->lNombre, 0);
  std::free(vide);
  EXPECT_EQ(rebuildList(liste.get(), nullptr, 0), 0xA00E);
}

TEST(BlocsPelv, a_coded_length_is_read_only_when_all_its_bytes_are_there) {
  struct Cas {
    std::vector<uint8_t> octets;
    uint32_t position;
    uint32_t longueur;     // answered
    uint32_t position_fin;
  };
  const Cas cas[] = {
      {{0x05, 0x00}, 0, 5, 1},
      {{0x00, 0x81, 0xC8}, 1, 200, 3},
      {{0x82, 0x01, 0x00}, 0, 256, 3},
      {{0x84, 0x00, 0x01, 0x00, 0x00}, 0, 65536, 5},
      {{0x80, 0x00}, 0, 0, 1},                  // no byte announced: length 0
      {{0x85, 0, 0, 0, 0, 1}, 0, 0, 0},         // more than four bytes announced
      {{0x83, 0x01, 0x00}, 0, 0, 0},            // announced bytes past the end
      {{0x00, 0x05}, 1, 0, 1},                  // fewer than two bytes left
      {{0x05, 0x05}, 7, 0, 7},                  // position past the end
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(::testing::PrintToString(c.octets) + " @" + std::to_string(c.position));
    std::vector<uint8_t> tas(c.octets);  // exactly its size on the heap
    uint32_t position = c.position;
    EXPECT_EQ(getLongueurBlocPelv(tas.data(), &position, static_cast<uint32_t>(tas.size())), c.longueur);
    EXPECT_EQ(position, c.position_fin);
  }
  const uint8_t groupe[] = {0x01, 0x2C, 0x03};
  uint32_t position = 0;
  EXPECT_EQ(getIdentifiantGroupePelv(groupe, &position), 300);
  EXPECT_EQ(position, 2u);
}

TEST(BlocsPelv, the_harness_seeds_and_their_variants_read_within_their_bytes) {
  const auto graines = thelvane::test::graines_du_dossier(std::string(GRAINES_PELV) + "/lecture_pelv_fuzz");
  ASSERT_FALSE(graines.empty());
  thelvane::test::exercer_graines_et_variantes(graines, 85, 300, std::string("\x80\x81\x84\x85.0", 6),
                                               [](const std::string& g) {
                                                 std::vector<uint8_t> tas(g.begin(), g.end());
                                                 lecture_pelv_fuzz::exercer(tas.data(), tas.size());
                                               });
}

}  // namespace
