/*
 * Checks the zone codec from the outside: coded lengths, writers, searches, walks, dumps and
 * behaviour on malformed bytes. Writer tests compare a zone's bytes with a literal; reading tests
 * lay a second Zone over bytes built by construire or written out by hand. That second zone has a
 * capacity equal to its data, so it has no spare room behind the last byte. The cursor carries its
 * position from one call to the next, so the order of calls inside a test is part of what it
 * checks. The fuzz harness is compiled in as source and driven last with repeatable inputs.
 */
#include "zone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cp1252.h"
#include "statuts_sgd.h"
#include "systeme.h"
#include "traces_test.h"
#include "type_simple.h"

// The fuzz harness, driven here over pseudo-random inputs so that every test run exercises it.
#include "zone_fuzz.cpp"

namespace {

using namespace thelvane::cp1252;
using Octets = std::vector<uint8_t>;

// A zone made with a size, whose buffer the test releases as a holder would.
struct ZoneTenue {
  explicit ZoneTenue(uint64_t taille) : zone(taille) {}
  // Zone's destructor leaves its buffer alone, so it is released here. Asking the zone for the
  // pointer at this point also covers a test that resized it, since the buffer is then a new one.
  ~ZoneTenue() { Systeme::liberer(zone.buffer()); }
  // Copies the bytes in use and not the whole capacity, so comparisons ignore whatever lies in the
  // unused tail.
  Octets donnees() const {
    return Octets(zone.buffer(), zone.buffer() + zone.tailleDonnees());
  }
  Zone zone;
};

// Inserts at the cursor and returns the writer's status. The length comes from the view, so an
// empty text gives an empty field and a NUL inside the text would be kept.
uint16_t ajouter(Zone& z, std::string_view valeur) {
  return z.ajouterChamp(reinterpret_cast<const uint8_t*>(valeur.data()), valeur.size());
}

// A zone built with the writers: groups given as an identifier and its field values.
struct Groupe {
  uint16_t id;
  std::vector<std::string> champs;
};

// Relies on each writer leaving the cursor on what it has just inserted: groups and fields then
// come out in the order given. EXPECT is used because ASSERT cannot be used in a function that
// returns a value. The result is a copy, since the buffer is released when z goes out of scope.
Octets construire(const std::vector<Groupe>& groupes) {
  ZoneTenue z(4096);
  for (const auto& g : groupes) {
    EXPECT_EQ(z.zone.ajouterGroupe(g.id), 0);
    for (const auto& c : g.champs) EXPECT_EQ(ajouter(z.zone, c), 0);
  }
  return z.donnees();
}

// Each threshold is tried on both sides. The switch to a longer form comes one value before the
// shorter form is full: 254 is 81 FE, but 255 is already 82 00 FF, and 65535 takes three length
// bytes.
TEST(ZoneCodage, writes_each_coded_length_form_at_its_threshold) {
  struct Cas {
    uint64_t longueur;
    Octets attendu;
  };
  const std::vector<Cas> cas = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x80}},
      {200, {0x81, 0xC8}},
      {254, {0x81, 0xFE}},
      {255, {0x82, 0x00, 0xFF}},
      {65534, {0x82, 0xFF, 0xFE}},
      {65535, {0x83, 0x00, 0xFF, 0xFF}},
      {0xFFFFFE, {0x83, 0xFF, 0xFF, 0xFE}},
      {0xFFFFFF, {0x84, 0x00, 0xFF, 0xFF, 0xFF}},
      {0xFFFFFFFF, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.longueur);
    ZoneTenue z(8);
    // The filler makes a write in front of offset 1 visible: byte 0 must still be 0xEE after the
    // length has been coded.
    std::memset(z.zone.buffer(), 0xEE, 8);
    EXPECT_EQ(z.zone.coderLongueur(c.longueur, 1), c.attendu.size());
    EXPECT_EQ(Octets(z.zone.buffer() + 1, z.zone.buffer() + 1 + c.attendu.size()), c.attendu);
    EXPECT_EQ(z.zone.buffer()[0], 0xEE);
    EXPECT_EQ(Zone::calculerTailleLongueur(c.longueur), c.attendu.size());
    EXPECT_EQ(Zone::calculerTailleChamp(c.longueur), c.longueur + c.attendu.size());
    // A group adds its 2 identifier bytes to the coded length: for 200 that is 200 + 2 + 2 = 204,
    // where a field of the same length takes 202.
    EXPECT_EQ(Zone::calculerTailleGroupe(c.longueur), c.longueur + 2 + c.attendu.size());

    // Read back from a zone over exactly those bytes.
    Octets brut = c.attendu;
    // The zone ends with the last length byte and the announced value is not there at all.
    // Decoding must succeed all the same, because it checks the bytes of the length and not those
    // it announces.
    Zone lue(brut.data(), brut.size());
    uint64_t longueur = 0, taille = 0;
    EXPECT_EQ(lue.decoderLongueur(longueur, taille, 0), 0);
    EXPECT_EQ(longueur, c.longueur);
    EXPECT_EQ(taille, c.attendu.size());
  }
}

// A refused write is reported as size 0, so a caller has to test for 0 before it advances by the
// result.
TEST(ZoneCodage, refuses_to_write_a_length_that_does_not_fit) {
  ZoneTenue z(8);
  EXPECT_EQ(z.zone.coderLongueur(uint64_t{1} << 32, 0), 0u);  // beyond 32 bits
  EXPECT_EQ(z.zone.coderLongueur(300, 6), 0u);                // 3 bytes from offset 6 of 8
  EXPECT_EQ(z.zone.coderEnteteGroupe(1, 0, 6), 0u);           // 3 bytes from offset 6 of 8
  // The header is the 2 identifier bytes followed by the coded length: 300 is 0x012C, coded 82 01
  // 2C, which makes 5 bytes.
  EXPECT_EQ(z.zone.coderEnteteGroupe(0x1234, 300, 0), 5u);
  EXPECT_EQ(Octets(z.zone.buffer(), z.zone.buffer() + 5), (Octets{0x12, 0x34, 0x82, 0x01, 0x2C}));
}

TEST(ZoneCodage, sizes_a_group_from_its_field_lengths) {
  EXPECT_EQ(Zone::calculerTailleGroupe({}), 3u);
  // Each field counts its own length byte: 3 bytes of header, 1 + 3 for the first field and 1 + 0
  // for the empty one, 8 in all.
  EXPECT_EQ(Zone::calculerTailleGroupe({uint64_t{3}, uint64_t{0}}), 3u + 4 + 1);
  // 127 + 1 bytes of fields: the group's content takes the 2-byte form.
  EXPECT_EQ(Zone::calculerTailleGroupe({uint64_t{126}}), 127u + 3);
  // One more value byte brings the content to 1 + 127 = 128, which is coded 81 80, so the header
  // grows from 3 bytes to 4 and the group takes 132.
  EXPECT_EQ(Zone::calculerTailleGroupe({uint64_t{127}}), 128u + 4);
}

// Longer forms than needed are accepted on reading, such as 81 05 for 5 or 84 00 00 01 00 for 256.
// A form announcing five length bytes is refused even when all five are present.
TEST(ZoneCodage, reads_0x80_as_128_and_refuses_the_forms_it_cannot_hold) {
  struct Cas {
    Octets octets;
    uint16_t statut;
    uint64_t longueur;
  };
  const std::vector<Cas> cas = {
      {{0x80}, 0, 128},
      {{0x81, 0x05}, 0, 5},
      {{0x84, 0x00, 0x00, 0x01, 0x00}, 0, 256},
      {{0x85, 0, 0, 0, 0, 0}, mc::MC_ERR_CODAGE, 0},
      {{0xFF}, mc::MC_ERR_CODAGE, 0},
      {{0x81}, mc::MC_ERR_CODAGE, 0},                   // its byte lies past the buffer
      {{0x83, 0x00, 0x01}, mc::MC_ERR_CODAGE, 0},
  };
  for (const auto& c : cas) {
    Octets brut = c.octets;
    Zone z(brut.data(), brut.size());
    uint64_t longueur = 0, taille = 0;
    EXPECT_EQ(z.decoderLongueur(longueur, taille, 0), c.statut);
    // The length is compared for accepted forms only; what the output holds after a refusal is not
    // part of the contract tested here.
    if (c.statut == 0) {
      EXPECT_EQ(longueur, c.longueur);
    }
  }
  // An empty vector may give a null pointer, so the decoder has to refuse on the offset before it
  // reads any byte.
  Octets vide;
  Zone z(vide.data(), 0);
  uint64_t l = 0, t = 0;
  EXPECT_EQ(z.decoderLongueur(l, t, 0), mc::MC_ERR_CODAGE);  // offset at the end
}

// Group 1 holds 3 + 1 + 2 = 6 bytes, the empty field being a lone 00 that still counts as field 2.
// Identifier 258 is 0x0102, which shows the big-endian order.
TEST(ZoneEcriture, builds_groups_and_fields_byte_for_byte) {
  const Octets attendu = {0x00, 0x01, 0x06, 0x02, 'A', 'B', 0x00, 0x01, 'C',  // group 1
                          0x01, 0x02, 0x00};                                   // group 258, empty
  EXPECT_EQ(construire({{1, {"AB", "", "C"}}, {258, {}}}), attendu);
}

// The group length is rewritten after each insertion. When it passes from 7F at most to the 81
// form, the header gains a byte, and both the fields already there and the following group have to
// move.
TEST(ZoneEcriture, growing_a_group_past_127_bytes_moves_its_fields_up_by_one) {
  ZoneTenue z(512);
  ASSERT_EQ(z.zone.ajouterGroupe(7), 0);
  ASSERT_EQ(ajouter(z.zone, "xy"), 0);
  ASSERT_EQ(ajouter(z.zone, std::string(122, 'v')), 0);  // content 3 + 123 = 126
  ASSERT_EQ(z.zone.ajouterGroupe(8), 0);                 // a group after it
  EXPECT_EQ(z.donnees()[2], 126);

  // Back on group 7, after its last field: 2 more bytes take its content to 128.
  ASSERT_EQ(z.zone.rechercherGroupe(7, 1), 0);
  // Going to the end puts the cursor on group 8. The search that follows must still find group 7,
  // which lies behind the cursor.
  ASSERT_EQ(z.zone.positionnerFin(), 0);
  ASSERT_EQ(z.zone.rechercherGroupe(7, 1), 0);
  uint16_t n = 0;
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  // A step of 2 from the group's start lands on its second and last field, so the next insertion
  // goes after it and in front of group 8.
  ASSERT_EQ(z.zone.avancerChampSuivant(n, d, l, 2), 0);
  ASSERT_EQ(ajouter(z.zone, "z"), 0);

  const Octets o = z.donnees();
  // Group 7 now has a 4-byte header and 126 + 2 = 128 bytes of content, and group 8 follows with 3
  // bytes: 135 in all. The new field therefore starts at 4 + 126 = 130 and group 8 at 132.
  ASSERT_EQ(o.size(), 4u + 128 + 3);
  EXPECT_EQ((Octets{o[0], o[1], o[2], o[3]}), (Octets{0x00, 0x07, 0x81, 0x80}));
  EXPECT_EQ((Octets{o[4], o[5], o[6]}), (Octets{0x02, 'x', 'y'}));   // moved up by one
  EXPECT_EQ((Octets{o[130], o[131]}), (Octets{0x01, 'z'}));
  EXPECT_EQ((Octets{o[132], o[133], o[134]}), (Octets{0x00, 0x08, 0x00}));

  // And the zone reads back whole.
  const uint8_t* v = nullptr;
  ASSERT_EQ(z.zone.rechercherChamp(7, 1, 3, v, l), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l), "z");
}

TEST(ZoneEcriture, keeps_the_width_of_a_group_length_coded_longer_than_needed) {
  // Group 1 holding "a", its length 2 coded on two bytes, as another writer may send it.
  const Octets recu = {0, 1, 0x81, 0x02, 1, 'a'};
  uint8_t* bloc = nullptr;
  // The block comes from Systeme::allouer because the zone is resized and its buffer released with
  // Systeme::liberer; a vector's storage could not be handed over that way.
  ASSERT_EQ(Systeme::allouer(bloc, recu.size()), 0);
  std::memcpy(bloc, recu.data(), recu.size());
  Zone z(bloc, recu.size());
  // The zone starts full, 6 bytes of data for a capacity of 6, so it needs more room before
  // anything can be added.
  ASSERT_EQ(z.redimensionner(32), 0);
  ASSERT_EQ(z.positionnerFin(), 0);
  // The content goes from 2 to 4 bytes. A single byte 04 would be enough, but the length stays in
  // its 81 form, so the fields already present do not shift.
  ASSERT_EQ(ajouter(z, "b"), 0);
  EXPECT_EQ(Octets(z.buffer(), z.buffer() + z.tailleDonnees()),
            (Octets{0, 1, 0x81, 0x04, 1, 'a', 1, 'b'}));
  // The release goes through the zone and not through bloc, since the resize has given the zone a
  // new buffer.
  Systeme::liberer(z.buffer());
}

// The cursor decides the place: after a rewind a group goes in front of all others, and after a
// search a field goes in front of those the group already has, so "b" precedes "a".
TEST(ZoneEcriture, inserts_where_the_cursor_stands) {
  ZoneTenue z(64);
  ASSERT_EQ(z.zone.ajouterGroupe(1), 0);
  ASSERT_EQ(ajouter(z.zone, "a"), 0);
  ASSERT_EQ(z.zone.ajouterGroupe(2), 0);
  // In front of every group after a rewind.
  z.zone.positionnerDebut();
  ASSERT_EQ(z.zone.ajouterGroupe(3), 0);
  // First in a group found by search.
  ASSERT_EQ(z.zone.rechercherGroupe(1, 1), 0);
  ASSERT_EQ(ajouter(z.zone, "b"), 0);
  EXPECT_EQ(z.donnees(), (Octets{0, 3, 0, 0, 1, 4, 1, 'b', 1, 'a', 0, 2, 0}));
}

// With 7 of 8 bytes used, a one-character field needs 2 bytes and a group needs 3, so both are
// refused. An empty field needs 1 and fills the buffer exactly.
TEST(ZoneEcriture, refuses_what_does_not_fit_and_changes_nothing) {
  ZoneTenue z(8);
  EXPECT_EQ(z.zone.ajouterChamp(reinterpret_cast<const uint8_t*>("x"), 1),
            sgd::SGD_ERR_PAS_DE_GROUPE);
  ASSERT_EQ(z.zone.ajouterGroupe(1), 0);
  ASSERT_EQ(ajouter(z.zone, "abc"), 0);          // 3 + 4 = 7 bytes
  const Octets avant = z.donnees();
  EXPECT_EQ(ajouter(z.zone, "d"), mc::MC_ERR_PLACE);
  EXPECT_EQ(z.zone.ajouterGroupe(2), mc::MC_ERR_PLACE);
  EXPECT_EQ(z.donnees(), avant);
  EXPECT_EQ(ajouter(z.zone, ""), 0);             // one byte still fits
  EXPECT_EQ(z.zone.tailleDonnees(), 8u);
}

// An existing field is overwritten in place, so its length cannot change. With no field under the
// cursor the status is MC_ERR_FIN; another length is refused and the trace gives the length of the
// field, 3, not that of the new value.
TEST(ZoneEcriture, modifies_a_field_only_with_its_own_length) {
  ZoneTenue z(32);
  ASSERT_EQ(z.zone.ajouterGroupe(1), 0);
  EXPECT_EQ(z.zone.modifierChamp(reinterpret_cast<const uint8_t*>("x"), 1), mc::MC_ERR_FIN);
  ASSERT_EQ(ajouter(z.zone, "abc"), 0);
  // The capture has to be in place before the call whose trace is looked up.
  sgd::test::CaptureTraces traces;
  EXPECT_EQ(z.zone.modifierChamp(reinterpret_cast<const uint8_t*>("wxyz"), 4),
            sgd::SGD_ERR_LONGUEUR_CHAMP);
  EXPECT_NE(traces.trouver("ERREUR: longueur des données différente de longueur du champ (3)."_w1252
                               .vue()),
            nullptr);
  EXPECT_EQ(z.zone.modifierChamp(reinterpret_cast<const uint8_t*>("xyz"), 3), 0);
  EXPECT_EQ(z.donnees(), (Octets{0, 1, 4, 3, 'x', 'y', 'z'}));
}

// A value whose bytes, convertibility and announced length are set independently, so that a test
// can produce the null results the zone has to tell apart.
class ValeurSimple : public TypeSimple {
 public:
  ValeurSimple(std::string octets, bool convertible, uint64_t longueurAnnoncee)
      : octets_(std::move(octets)), convertible_(convertible), annoncee_(longueurAnnoncee) {}
  void afficher(std::FILE*) const override {}
  void dump(uint16_t) const override {}
  bool estRenseigne() const override { return !octets_.empty(); }
  // The length is set before the null return: null with length 3 stands for a failed conversion,
  // null with length 0 for a value without bytes. The array is sized from octets_ and not from the
  // announced length, so a convertible value must not announce more than it holds.
  std::unique_ptr<uint8_t[]> lireBytes(uint64_t& longueur) const override {
    longueur = annoncee_;
    if (!convertible_) return nullptr;
    auto p = std::make_unique<uint8_t[]>(octets_.size());
    std::memcpy(p.get(), octets_.data(), octets_.size());
    return p;
  }

 private:
  std::string octets_;
  bool convertible_;
  uint64_t annoncee_;
};

// The refused value leaves nothing behind: the group's length is 4, made of 1 + 2 bytes for "42"
// and 1 for the empty field.
TEST(ZoneEcriture, adds_a_simple_value_as_its_bytes) {
  ZoneTenue z(32);
  ASSERT_EQ(z.zone.ajouterGroupe(1), 0);
  EXPECT_EQ(z.zone.ajouterChamp(ValeurSimple("42", true, 2)), 0);
  EXPECT_EQ(z.zone.ajouterChamp(ValeurSimple("", false, 3)), sgd::SGD_ERR_TYPE_SIMPLE);
  EXPECT_EQ(z.zone.ajouterChamp(ValeurSimple("", false, 0)), 0);  // no bytes: an empty field
  EXPECT_EQ(z.donnees(), (Octets{0, 1, 4, 2, '4', '2', 0}));
}

TEST(ZoneEcriture, resizes_keeping_data_and_cursor) {
  ZoneTenue z(8);
  ASSERT_EQ(z.zone.ajouterGroupe(1), 0);
  ASSERT_EQ(ajouter(z.zone, "ab"), 0);
  EXPECT_EQ(z.zone.redimensionner(4), mc::MC_ERR_MEMOIRE);  // below the 6 bytes held
  EXPECT_EQ(z.zone.tailleBuffer(), 8u);
  ASSERT_EQ(z.zone.redimensionner(64), 0);
  EXPECT_EQ(z.zone.tailleBuffer(), 64u);
  // This write uses the cursor without any new search, which proves that its position survived the
  // move to the new buffer.
  ASSERT_EQ(ajouter(z.zone, "cd"), 0);  // still after field 1 of group 1
  EXPECT_EQ(z.donnees(), (Octets{0, 1, 6, 2, 'a', 'b', 2, 'c', 'd'}));
}

// An identifier that exists but not often enough gives MC_ERR_OCCURRENCE, one that is absent gives
// MC_ERR_FIN. Occurrence 0 is accepted like 1.
TEST(ZoneLecture, finds_groups_by_occurrence) {
  Octets o = construire({{3, {"a"}}, {5, {}}, {3, {"b", "c"}}});
  Zone z(o.data(), o.size());
  struct Cas {
    uint16_t id, occurrence, statut;
  };
  for (const Cas& c : std::vector<Cas>{{3, 0, 0},
                                       {3, 1, 0},
                                       {3, 2, 0},
                                       {5, 1, 0},
                                       {3, 3, mc::MC_ERR_OCCURRENCE},
                                       {5, 2, mc::MC_ERR_OCCURRENCE},
                                       {4, 1, mc::MC_ERR_FIN},
                                       {0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.id << "/" << c.occurrence);
    EXPECT_EQ(z.rechercherGroupe(c.id, c.occurrence), c.statut);
    // Identifier 0 succeeds although this zone holds no group 0, so the group reached is checked
    // for the other identifiers only.
    if (c.statut == 0 && c.id != 0) {
      EXPECT_EQ(z.identifiantGroupe(), c.id);
    }
  }
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  ASSERT_EQ(z.rechercherChamp(3, 2, 2, v, l), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l), "c");
  // The second group 3 has two fields. Asking for a third fails instead of running on into what
  // follows.
  EXPECT_EQ(z.rechercherChamp(3, 2, 3, v, l), mc::MC_ERR_FIN);
  // Field 0 is never given out.
  v = nullptr;
  EXPECT_EQ(z.rechercherChamp(3, 1, 0, v, l), mc::MC_ERR_FIN);
  EXPECT_EQ(v, nullptr);
}

// Occurrences are counted per identifier and not by position: the third group is the second one
// numbered 1, hence (1, 2).
TEST(ZoneLecture, reads_the_next_group_with_its_occurrence) {
  Octets o = construire({{1, {"x"}}, {2, {}}, {1, {}}});
  Zone z(o.data(), o.size());
  std::vector<std::pair<uint16_t, uint16_t>> lus;
  uint16_t id = 0, occ = 0, cr = 0;
  while ((cr = z.lireGroupeSuivant(id, occ)) == 0) lus.emplace_back(id, occ);
  EXPECT_EQ(cr, mc::MC_ERR_FIN);
  EXPECT_EQ(lus, (std::vector<std::pair<uint16_t, uint16_t>>{{1, 1}, {2, 1}, {1, 2}}));
}

// Identifier 0 is also what the cursor holds before the first group, so a walk must not take a
// real group 0 for the start. The second group's content byte 'a' would be 97 as a field length;
// the walk still passes, since this read does not parse fields.
TEST(ZoneLecture, walks_to_the_end_of_a_zone_holding_group_0) {
  Octets o = {0, 0, 0, 0, 0, 1, 'a', 0, 0, 0};
  Zone z(o.data(), o.size());
  std::vector<std::pair<uint16_t, uint16_t>> lus;
  uint16_t id = 0, occ = 0, cr = 0;
  while ((cr = z.lireGroupeSuivant(id, occ)) == 0) {
    lus.emplace_back(id, occ);
    // Ends the test if the walk keeps returning the same groups instead of reaching the end.
    ASSERT_LT(lus.size(), 10u);
  }
  EXPECT_EQ(cr, mc::MC_ERR_FIN);
  EXPECT_EQ(lus, (std::vector<std::pair<uint16_t, uint16_t>>{{0, 1}, {0, 2}, {0, 3}}));
}

TEST(ZoneLecture, walks_fields_and_groups_with_the_position_tests) {
  Octets o = construire({{1, {"a", "bc"}}, {2, {"d"}}});
  Zone z(o.data(), o.size());
  uint16_t id = 0;
  ASSERT_EQ(z.avancerGroupeSuivant(id, 0, false), 0);  // n below 1 does nothing
  EXPECT_EQ(z.ordinalGroupe(), 0);
  ASSERT_EQ(z.avancerGroupeSuivant(id, 1, false), 0);
  EXPECT_EQ(id, 1);
  EXPECT_FALSE(z.finGroupe());
  // The value 99 is a marker: a step of 0 has to leave the output arguments as they were.
  uint16_t n = 99;
  const uint8_t* d = nullptr;
  uint64_t l = 99;
  ASSERT_EQ(z.avancerChampSuivant(n, d, l, 0), 0);
  EXPECT_EQ(n, 99);  // untouched
  ASSERT_EQ(z.avancerChampSuivant(n, d, l, 2), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d), l), "bc");
  EXPECT_TRUE(z.finGroupe());
  EXPECT_FALSE(z.finZone());
  // At the group's end the step fails and the cursor stays on field 2, which the read of the
  // current field confirms just below.
  EXPECT_EQ(z.avancerChampSuivant(n, d, l, 1), mc::MC_ERR_FIN);
  uint16_t gid = 0, num = 0;
  ASSERT_EQ(z.lireChampCourant(gid, num, d, l), 0);
  EXPECT_EQ(gid, 1);
  EXPECT_EQ(num, 2);
  // With the flag, the fields left are walked (and checked) on the way.
  z.positionnerDebut();
  ASSERT_EQ(z.avancerGroupeSuivant(id, 2, true), 0);
  EXPECT_EQ(id, 2);
  // Entering group 2 has not read its field yet, so the count still stands at the two fields of
  // group 1.
  EXPECT_EQ(z.ordinalChamp(), 2);
  // The end of the zone is judged on groups: it is reached once the cursor is on the last group,
  // even though the field "d" has not been read.
  EXPECT_TRUE(z.finZone());
  EXPECT_EQ(z.avancerGroupeSuivant(id, 1, false), mc::MC_ERR_FIN);
}

// Malformed zones: every length is checked against the bytes there; the error leaves the
// cursor on the last good group, and writing afterwards stays inside the buffer.
TEST(ZoneLecture, reports_malformed_zones_and_stays_in_bounds) {
  struct Cas {
    const char* nom;
    Octets octets;
    uint16_t statutGroupe;  // walking the groups with their fields
  };
  // Each case breaks one bound. In the second, the field announces 3 bytes inside a group of 2;
  // the bytes exist in the data, but they lie outside the group, so it is still an error.
  const std::vector<Cas> cas = {
      {"group longer than the data", {0, 1, 5, 1, 'a'}, mc::MC_ERR_CODAGE},
      {"field longer than its group", {0, 1, 2, 3, 'a', 'b', 'c', 'd'}, mc::MC_ERR_CODAGE},
      {"field length form 0x85", {0, 1, 2, 0x85, 0}, mc::MC_ERR_CODAGE},
      {"group length form 0x86", {0, 1, 0x86, 0, 0, 0, 0, 0, 0}, mc::MC_ERR_CODAGE},
      {"length bytes past the buffer", {0, 1, 0, 0, 2, 0x82, 0x01}, mc::MC_ERR_CODAGE},
      {"identifier cut short", {0, 1, 0, 0, 2}, mc::MC_ERR_CODAGE},
      {"group length 0x80 with too few bytes", {0, 1, 0x80, 0, 0}, mc::MC_ERR_CODAGE},
      {"second group overruns", {0, 1, 1, 0, 0, 2, 0x81, 0xFF, 1}, mc::MC_ERR_CODAGE},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Read from a copy whose buffer is exactly its size, so ASan sees any overrun.
    auto brut = std::make_unique<uint8_t[]>(c.octets.size());
    std::memcpy(brut.get(), c.octets.data(), c.octets.size());
    Zone z(brut.get(), c.octets.size());
    uint16_t cr = 0, id = 0;
    while (cr == 0 && !z.finZone()) cr = z.avancerGroupeSuivant(id, 1, true);
    // Moving on with the flag checks the fields of the group being left, so a fault in the last
    // group shows only here. In {0, 1, 2, 0x85, 0} the group itself fits and the zone is at its
    // end; the field length form is what fails.
    if (cr == 0) {  // the last group's fields
      while (cr == 0 && !z.finGroupe()) {
        uint16_t n;
        const uint8_t* d;
        uint64_t l;
        cr = z.avancerChampSuivant(n, d, l, 1);
      }
    }
    EXPECT_EQ(cr, c.statutGroupe);
    // The other two full walks, to the end and through the dump, must report the same status as
    // the step-by-step one.
    EXPECT_EQ(z.positionnerFin(), c.statutGroupe);
    EXPECT_EQ(z.dump(), c.statutGroupe);
    uint16_t occ = 0;
    z.positionnerDebut();
    // Moves the cursor over the groups that can be read before the write below is tried. The count
    // limits the loop whatever the reads return.
    for (int i = 0; i < 4 && z.lireGroupeSuivant(id, occ) == 0; ++i) {
    }
    // The buffer is full (data = capacity), so writers refuse instead of writing past it.
    EXPECT_EQ(z.ajouterGroupe(9), mc::MC_ERR_PLACE);
  }
}

// The group announces 5 bytes where 2 remain. The error has to reach the traces as well as the
// returned status.
TEST(ZoneLecture, traces_the_error_of_a_group_that_overruns_the_data) {
  Octets o = {0, 1, 5, 1, 'a'};
  Zone z(o.data(), o.size());
  sgd::test::CaptureTraces traces;
  uint16_t id = 0;
  EXPECT_EQ(z.avancerGroupeSuivant(id, 1, false), mc::MC_ERR_CODAGE);
  const auto* l = traces.trouver(
      "ERREUR: La taille du groupe (5) dépasse la taille des données."_w1252.vue());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->categorie, "SGD");
  EXPECT_EQ(l->module, 9);
  EXPECT_EQ(l->niveau, 5);
  EXPECT_EQ(z.identifiantGroupe(), 0);  // the cursor did not move onto it
}

TEST(ZoneDump, traces_groups_and_fields_cutting_long_values) {
  const std::string longue(61, 'L');
  Octets o = construire({{4, {"abc", longue}}});
  Zone z(o.data(), o.size());
  sgd::test::CaptureTraces traces;
  // The group's length is (1 + 3) + (1 + 61) = 66. The dump cuts values at 60 characters, so 61 of
  // them become 57 and three dots.
  EXPECT_EQ(z.dump(), 0);
  EXPECT_NE(traces.trouver("1 - Groupe 4 (l=66) {"), nullptr);
  EXPECT_NE(traces.trouver("  1 - Champ 1 (l=3) = abc"), nullptr);
  EXPECT_NE(traces.trouver("  2 - Champ 2 (l=61) = " + std::string(57, 'L') + "..."), nullptr);
  // Exactly 60 characters are not cut. All results share one text buffer, so each is compared
  // before the next call; the following check shows that a NUL inside the value ends the text.
  EXPECT_STREQ(Zone::dumpChamp(reinterpret_cast<const uint8_t*>(longue.data()), 60, 60),
               std::string(60, 'L').c_str());
  EXPECT_STREQ(Zone::dumpChamp(reinterpret_cast<const uint8_t*>("a\0b"), 3, 60), "a");
}

// Random zones, and zones built right and then damaged one byte at a time, through every
// reader and a change: everything stays inside the buffers.
TEST(ZoneFuzz, survives_random_and_damaged_zones) {
  // A fixed seed gives the same inputs on every run, so a failure can be reproduced.
  uint32_t graine = 12345;
  auto suivant = [&graine] {
    // Unsigned arithmetic wraps by definition. The byte is taken from bit 16 upwards because the
    // low bits of such a generator repeat quickly.
    graine = graine * 1103515245u + 12345u;
    return static_cast<uint8_t>(graine >> 16);
  };
  for (int i = 0; i < 3000; ++i) {
    // There is at least one byte, as the harness takes the first as its setting and does nothing
    // with an empty input.
    std::vector<uint8_t> entree(1 + suivant() % 40);
    for (auto& o : entree) o = suivant();
    zone_fuzz::exercer(entree.data(), entree.size());
  }
  // The 130-character value puts both its own length and that of its group in the two-byte form,
  // so the damage below also hits long forms. Identifier 1 appears twice to exercise occurrences.
  const Octets bonne = construire({{1, {"ab", std::string(130, 'c')}}, {2, {}}, {1, {"d"}}});
  for (std::size_t i = 0; i < bonne.size(); ++i) {
    // The values target the length decoder: an empty length, the byte read as 128, the longest
    // accepted form and a refused form.
    for (uint8_t valeur : {uint8_t{0x00}, uint8_t{0x80}, uint8_t{0x84}, uint8_t{0xFF}}) {
      Octets entree = bonne;
      entree[i] = valeur;
      // The harness takes this extra first byte as its setting, so the walk flag, the cursor steps
      // and the added group vary with the damaged position.
      entree.insert(entree.begin(), static_cast<uint8_t>(i));
      zone_fuzz::exercer(entree.data(), entree.size());
    }
  }
}

}  // namespace
