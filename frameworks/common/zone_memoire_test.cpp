/*
 * Checks numbered memory zones byte by byte: how they are built, walked, searched, changed and
 * refused. Most tests hold a Zone object, which owns one table entry and its buffer, move the
 * zone's cursor by a search or a walk, then compare statuses, descriptor fields and raw bytes with
 * literal hex text. The cursor lives in the zone, and additions and changes act where the last
 * call left it, so the order of calls inside a test matters. The table of numbers and the
 * replaceable allocator are shared by the whole program, so each test has to give back what it
 * took.
 */
#include "zone_memoire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "allocation.h"
#include "statuts.h"

// The fuzz harness, driven here over pseudo-random inputs so that every test run exercises it.
#include "zone_memoire_fuzz.cpp"

namespace {

using Octets = std::vector<uint8_t>;

// Words are split on white space, so the double gaps that set groups apart in the literals mean
// nothing, and an empty text gives no bytes. A word that does not start with a hexadecimal digit
// makes std::stoul throw; a value above FF would lose its high bits in the cast.
Octets hex(const std::string& texte) {
  Octets o;
  std::istringstream flux(texte);
  std::string mot;
  while (flux >> mot) o.push_back(static_cast<uint8_t>(std::stoul(mot, nullptr, 16)));
  return o;
}

// Takes the characters without a terminating zero: "AB" gives two bytes and "" gives none.
Octets texte(const std::string& s) { return Octets(s.begin(), s.end()); }

// A zone of the table for the length of a test: created (buffer from the allocator) or
// registered over a block of its own; both released at the end.
class Zone {
 public:
  // EXPECT and not ASSERT: a fatal gtest assertion returns from the enclosing function and cannot
  // be used in a constructor.
  explicit Zone(size_t capacite, int structuree = 1) {
    EXPECT_EQ(MC_usCreerZoneMemoire(capacite, structuree, &numero_), mc::MC_OK);
  }
  // Registered over an exact-size block holding `octets` (plus `marge` free bytes).
  Zone(const Octets& octets, size_t marge, int structuree = 1) {
    // Empty data without margin still gets a one-byte block, registered with a data size of 0. In
    // the other cases the block ends exactly where octets and margin end, so a memory checker can
    // notice an access one byte too far.
    const size_t capacite = octets.size() + marge == 0 ? 1 : octets.size() + marge;
    auto* bloc = static_cast<uint8_t*>(MC_Allouer(capacite));
    if (!octets.empty()) std::memcpy(bloc, octets.data(), octets.size());
    EXPECT_EQ(MC_usInitialiserZoneMemoireNonPlein(bloc, capacite, octets.size(), &numero_,
                                                  structuree),
              mc::MC_OK);
  }
  // The buffer is asked for here instead of being remembered, because a resize may have replaced
  // it since construction. It must be read before the number is released: afterwards the number is
  // unknown, and releasing a zone leaves its buffer to the caller, who then frees it.
  ~Zone() {
    uint8_t* buffer = nullptr;
    if (MC_pucLireBuffer(numero_, nullptr, &buffer) == mc::MC_OK) {
      MC_usLibererZoneMemoire(numero_);
      MC_Liberer(buffer);
    }
  }
  // A copy would release the same number and free the same buffer a second time.
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;

  uint16_t operator*() const { return numero_; }
  // Gives direct sight of the descriptor, to check the cursor and sizes that the calls do not
  // return. The table gives a null pointer for a free number, so this needs a live zone.
  const ZoneMemoire& d() const { return *mc::ZM(numero_); }
  // Copies the data part alone; free capacity after TailleDonnees is left out, so comparisons do
  // not depend on what it holds.
  Octets octets() const { return Octets(d().Buffer, d().Buffer + d().TailleDonnees); }

  // A failed ASSERT in these helpers leaves the helper, not the test that called it, so the test
  // goes on and its later comparisons may fail as well.
  void groupe(uint16_t id) { ASSERT_EQ(MC_usAjouterGroupe(numero_, id), mc::MC_OK); }
  void champ(const Octets& v) { ASSERT_EQ(MC_usAjouterChamp(numero_, v.data(), v.size()), mc::MC_OK); }
  void champ(const std::string& v) { champ(texte(v)); }

 private:
  // Starts as a number the table refuses, so the destructor does nothing if no number was ever
  // received.
  uint16_t numero_ = 0xFFFF;
};

// A zone of groups 1 (fields "AB", "", "C"), 2 ("XYZ"), 1 ("D"), 3 ("E", "F").
Octets zone_exemple() {
  // Each group is a two-byte identifier, a coded length and its fields; each field is a coded
  // length and its value. The first length, 06, is 3 + 1 + 2: "AB" and "C" with their length
  // bytes, and the lone 00 of the empty field. Groups start at offsets 0, 9, 16 and 21 and the
  // zone is 28 bytes long; many tests below rely on these offsets, so a change here moves them
  // all.
  return hex("00 01 06 02 41 42 00 01 43  00 02 04 03 58 59 5A  00 01 02 01 44"
             "  00 03 04 01 45 01 46");
}

// ---- Coded lengths ----

TEST(ZoneLongueurCodee, codes_each_threshold_of_the_common_writer) {
  // Up to 127 the length is its own single byte; above, 8n announces n bytes, high byte first. The
  // all-ones value of each size goes to the next form, so 255 is 82 00 FF and not 81 FF. Only the
  // four-byte form carries its own maximum, as nothing longer exists.
  const struct {
    size_t longueur;
    const char* octets;
  } cas[] = {
      {0, "00"},
      {127, "7F"},
      {128, "81 80"},
      {254, "81 FE"},
      {255, "82 00 FF"},
      {65534, "82 FF FE"},
      {65535, "83 00 FF FF"},
      {0xFFFFFE, "83 FF FF FE"},
      {0xFFFFFF, "84 00 FF FF FF"},
      {0xFFFFFFFF, "84 FF FF FF FF"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.longueur);
    uint8_t tampon[8] = {};
    uint8_t* p = tampon;
    const Octets attendu = hex(c.octets);
    // Writing at offset 1 shows that the offset is honoured; the longest code, five bytes, still
    // fits in the eight-byte buffer.
    ASSERT_EQ(MC_stCoderLongueur(c.longueur, 1, &p), attendu.size());
    EXPECT_EQ(Octets(tampon + 1, tampon + 1 + attendu.size()), attendu);
    EXPECT_EQ(MC_stCalculerTailleLongueur(c.longueur), attendu.size());
    size_t lu = 0, nombre = 0;
    // The same bytes are read back with the data ending right after the code, so the reader must
    // not want more than it needs.
    ASSERT_EQ(MC_stDecoderLongueur(attendu.data(), attendu.size(), 0, &lu, &nombre), mc::MC_OK);
    EXPECT_EQ(lu, c.longueur);
    EXPECT_EQ(nombre, attendu.size());
  }
}

TEST(ZoneLongueurCodee, reads_every_form_and_refuses_bad_or_short_ones) {
  // The byte count covers the announcing byte and the length bytes, not what was skipped. In "AA
  // 82 12 34" read at offset 1, 82 announces two bytes, 12 34, which gives length 0x1234 and a
  // count of 3.
  const struct {
    const char* octets;
    size_t offset;
    uint16_t statut;
    size_t longueur;
    size_t nombre;
  } cas[] = {
      {"80", 0, mc::MC_OK, 128, 1},               // never written, read as 128
      {"05", 0, mc::MC_OK, 5, 1},
      {"81 05", 0, mc::MC_OK, 5, 2},              // longer forms than needed are read too
      {"82 00 05", 0, mc::MC_OK, 5, 3},
      {"83 01 02 03", 0, mc::MC_OK, 0x010203, 4},
      {"84 00 00 00 05", 0, mc::MC_OK, 5, 5},
      {"AA 82 12 34", 1, mc::MC_OK, 0x1234, 3},
      {"85 00 00 00 00 01", 0, mc::MC_ERR_CODAGE, 0, 0},
      {"FF", 0, mc::MC_ERR_CODAGE, 0, 0},
      {"82 01", 0, mc::MC_ERR_CODAGE, 0, 0},        // one length byte of two
      {"84 00 00 00", 0, mc::MC_ERR_CODAGE, 0, 0},
      {"81", 0, mc::MC_ERR_CODAGE, 0, 0},
      {"05", 1, mc::MC_ERR_CODAGE, 0, 0},           // nothing left to read
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.octets);
    const Octets o = hex(c.octets);
    size_t longueur = 0, nombre = 0;
    ASSERT_EQ(MC_stDecoderLongueur(o.data(), o.size(), c.offset, &longueur, &nombre), c.statut);
    // After a refusal only the status is compared; the zeros in those rows are fillers, not
    // expected outputs.
    if (c.statut == mc::MC_OK) {
      EXPECT_EQ(longueur, c.longueur);
      EXPECT_EQ(nombre, c.nombre);
    }
  }
}

TEST(ZoneLongueurCodee, refuses_lengths_above_32_bits_rather_than_truncating) {
  uint8_t tampon[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  uint8_t* p = tampon;
  // 2^32 is the first length that four bytes cannot hold. Its low 32 bits are zero, so a
  // truncating writer would code it as an empty value. The test needs a size_t wider than 32 bits.
  const size_t trop = size_t{0xFFFFFFFF} + 1;
  EXPECT_EQ(MC_stCoderLongueur(trop, 0, &p), 0u);
  EXPECT_EQ(MC_stCoderEnteteGroupe(7, trop, 0, &p), 0u);
  // The 0xEE filling shows that a refused coding writes nothing, not even the identifier of the
  // header. The returned 0 cannot be mistaken for a size, since the shortest code takes one byte.
  EXPECT_EQ(Octets(tampon, tampon + 8), Octets(8, 0xEE));
  EXPECT_EQ(MC_stCalculerTailleLongueur(trop), 0u);
  EXPECT_EQ(MC_stCalculerTailleChamp(trop), 0u);
  EXPECT_EQ(MC_stCalculerTailleEnteteGroupe(trop), 0u);
  EXPECT_EQ(MC_stCalculerTailleGroupe2(trop), 0u);
  // Each length fits in 32 bits, but their sum does not, so the total has to be checked as well as
  // each field.
  EXPECT_EQ(MC_stCalculerTailleGroupe1(2, size_t{0xFFFFFFF0}, size_t{0xFFFFFFF0}), 0u);

  Zone z(64);
  z.groupe(1);
  const uint8_t v = 0;
  // The value is one byte long while the length claims 2^32, so the length must be refused before
  // anything is read through the pointer. The status is MC_ERR_CODAGE and not MC_ERR_PLACE,
  // although the zone has far less room than that.
  EXPECT_EQ(MC_usAjouterChamp(*z, &v, trop), mc::MC_ERR_CODAGE);
  EXPECT_EQ(z.octets(), hex("00 01 00"));
}

TEST(ZoneLongueurCodee, sizes_fields_headers_and_groups) {
  // 200 is coded 81 C8, so the field takes 2 + 200 bytes. A header is two identifier bytes plus
  // the coded length: 3 bytes up to a content of 127, 4 from 128.
  EXPECT_EQ(MC_stCalculerTailleChamp(200), 202u);
  EXPECT_EQ(MC_stCalculerTailleEnteteGroupe(127), 3u);
  EXPECT_EQ(MC_stCalculerTailleEnteteGroupe(128), 4u);
  EXPECT_EQ(MC_stCalculerTailleGroupe2(128), 132u);
  // Fields of 3 and 200 bytes: 4 + 202 = 206 bytes of content, header 2 + 2 (81 CE).
  EXPECT_EQ(MC_stCalculerTailleGroupe1(2, size_t{3}, size_t{200}), 210u);
  EXPECT_EQ(MC_stCalculerTailleGroupe1(0), 3u);
}

TEST(ZoneLongueurCodee, codes_and_reads_group_headers) {
  uint8_t tampon[8] = {};
  uint8_t* p = tampon;
  ASSERT_EQ(MC_stCoderEnteteGroupe(0x1234, 300, 1, &p), 5u);
  EXPECT_EQ(Octets(tampon + 1, tampon + 6), hex("12 34 82 01 2C"));
  uint16_t id = 0;
  size_t longueur = 0, entete = 0;
  // The data stops right after the header, yet the call succeeds with a length of 300: this
  // decoder checks that the header is present, not its content. Whether the content fits is for
  // the caller to check, as the group walk does.
  ASSERT_EQ(MC_usDecoderEnteteGroupe(tampon, 6, 1, &id, &longueur, &entete), mc::MC_OK);
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(longueur, 300u);
  EXPECT_EQ(entete, 5u);
  // The identifier and at least one length byte must lie inside the data.
  EXPECT_EQ(MC_usDecoderEnteteGroupe(tampon, 3, 1, &id, &longueur, &entete), mc::MC_ERR_CODAGE);
  // Five bytes end after 12 34 82 01, one length byte short of the two that 82 announces.
  EXPECT_EQ(MC_usDecoderEnteteGroupe(tampon, 5, 1, &id, &longueur, &entete), mc::MC_ERR_CODAGE);
}

// ---- The table of zones ----

class ZoneTable : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early, so a failing allocator never stays in place for
  // the tests that follow.
  void TearDown() override { mc::essai::remplacer_allocateur(nullptr); }
};

TEST_F(ZoneTable, takes_the_lowest_free_number_and_refuses_a_101st_zone) {
  std::vector<std::unique_ptr<Zone>> zones;
  uint16_t libre = 0;
  while (MC_bRechercherZoneLibre(&libre)) zones.push_back(std::make_unique<Zone>(4));
  ASSERT_GE(zones.size(), 1u);

  uint16_t numero = 0xFFFF;
  EXPECT_EQ(MC_usCreerZoneMemoire(4, 1, &numero), mc::MC_ERR_MEMOIRE);
  uint8_t bloc[4];
  EXPECT_EQ(MC_usInitialiserZoneMemoire(bloc, 4, &numero, 1), mc::MC_ERR_MEMOIRE);

  // The number is read before the erase, because erasing destroys the Zone and frees it. The table
  // was full, so this is now the one free number and the next creation has to return it.
  const uint16_t rendu = **zones[zones.size() / 2];
  zones.erase(zones.begin() + static_cast<long>(zones.size() / 2));
  ASSERT_EQ(MC_usCreerZoneMemoire(4, 1, &numero), mc::MC_OK);
  EXPECT_EQ(numero, rendu);
  uint8_t* buffer = nullptr;
  // This zone is not held by a Zone object, so it is released by hand, in the order the destructor
  // uses: buffer pointer first, then number, then memory.
  MC_pucLireBuffer(numero, nullptr, &buffer);
  MC_usLibererZoneMemoire(numero);
  MC_Liberer(buffer);
}

TEST_F(ZoneTable, refuses_unknown_numbers) {
  int fin = 0;
  uint16_t id = 0;
  size_t taille = 0;
  uint8_t* buffer = nullptr;
  uint16_t libre = 0;
  // The free number stays unused because nothing is created before the loop ends. Each call must
  // look the number up before using its other arguments, which is why plain dummy values will do.
  ASSERT_TRUE(MC_bRechercherZoneLibre(&libre));
  for (uint16_t numero : {libre, uint16_t{100}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(numero);
    EXPECT_EQ(MC_usLibererZoneMemoire(numero), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_pucLireBuffer(numero, &taille, &buffer), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usRedimensionner(numero, 10), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usPositionnerDebut(numero), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usAvancerGroupeSuivant(numero, 1, 0, &id), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usFinZone(numero, &fin), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usAjouterGroupe(numero, 1), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usEcrireZoneMemoire(numero, 0, buffer, 0), mc::MC_ERR_NUMERO);
    EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(numero), mc::MC_ERR_NUMERO);
  }
}

TEST_F(ZoneTable, creates_a_zeroed_buffer_of_at_least_one_byte) {
  Zone z(16);
  EXPECT_EQ(z.d().TailleBuffer, 16u);
  EXPECT_EQ(z.d().TailleDonnees, 0u);
  EXPECT_EQ(Octets(z.d().Buffer, z.d().Buffer + 16), Octets(16, 0));
  // A request for 0 bytes still gives a real pointer that can be freed, while the recorded
  // capacity stays 0.
  Zone vide(0);
  EXPECT_NE(vide.d().Buffer, nullptr);
  EXPECT_EQ(vide.d().TailleBuffer, 0u);
}

// Odd calls reach the common allocator and even calls fail. The counter lives as long as the
// program, so a user has to make an even number of calls, or the next one would begin with a
// failure. A zone creation makes two: descriptor, then buffer.
void* allouer_une_fois(size_t taille) {
  static int appels = 0;
  return ++appels % 2 == 1 ? MC_Allouer(taille) : nullptr;
}

TEST_F(ZoneTable, gives_the_number_back_when_the_buffer_cannot_be_allocated) {
  uint16_t libre = 0;
  ASSERT_TRUE(MC_bRechercherZoneLibre(&libre));
  // Taken before the failing creation, so that a descriptor left allocated shows as a difference
  // at the end.
  const uint64_t avant = ulMemAllouee;
  mc::essai::remplacer_allocateur(allouer_une_fois);  // the descriptor, not the buffer
  uint16_t numero = 0xFFFF;
  EXPECT_EQ(MC_usCreerZoneMemoire(64, 1, &numero), mc::MC_ERR_MEMOIRE);
  mc::essai::remplacer_allocateur(nullptr);
  uint16_t encore = 0;
  ASSERT_TRUE(MC_bRechercherZoneLibre(&encore));
  // Getting the same lowest number again shows that the failed creation did not keep its table
  // entry.
  EXPECT_EQ(encore, libre);
  EXPECT_EQ(mc::ZM(libre), nullptr);
  EXPECT_EQ(ulMemAllouee, avant);  // the descriptor was released too
}

TEST_F(ZoneTable, refuses_bad_initialisations) {
  uint8_t bloc[8] = {};
  uint16_t numero = 0;
  EXPECT_EQ(MC_usInitialiserZoneMemoire(nullptr, 8, &numero, 1), mc::MC_ERR_PARAMETRE);
  EXPECT_EQ(MC_usInitialiserZoneMemoire(bloc, 0, &numero, 1), mc::MC_ERR_PARAMETRE);
  EXPECT_EQ(MC_usInitialiserZoneMemoireNonPlein(nullptr, 8, 0, &numero, 1), mc::MC_ERR_PARAMETRE);
  // More data than room: a later walk or append would run past the buffer.
  EXPECT_EQ(MC_usInitialiserZoneMemoireNonPlein(bloc, 8, 9, &numero, 1), mc::MC_ERR_PARAMETRE);
}

TEST_F(ZoneTable, registers_a_callers_buffer_without_copying_and_keeps_it_when_freed) {
  Octets bloc = zone_exemple();
  uint16_t numero = 0;
  // The zone keeps a pointer into the vector, so the vector must outlive the zone and must not be
  // resized meanwhile.
  ASSERT_EQ(MC_usInitialiserZoneMemoire(bloc.data(), bloc.size(), &numero, 1), mc::MC_OK);
  size_t taille = 0;
  uint8_t* buffer = nullptr;
  ASSERT_EQ(MC_pucLireBuffer(numero, &taille, &buffer), mc::MC_OK);
  EXPECT_EQ(buffer, bloc.data());
  EXPECT_EQ(taille, bloc.size());
  // Passes because this form of registration counts the whole block as data; a zone with no data
  // gets MC_ERR_CODAGE.
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(numero), mc::MC_OK);
  ASSERT_EQ(MC_usLibererZoneMemoire(numero), mc::MC_OK);
  EXPECT_EQ(bloc, zone_exemple());
  EXPECT_EQ(MC_usLibererZoneMemoire(numero), mc::MC_ERR_NUMERO);
}

TEST_F(ZoneTable, resizes_upward_only_keeping_data_and_cursor) {
  Zone z(zone_exemple(), 0);
  ASSERT_EQ(MC_usRechercherGroupe(*z, 2, 1, 0), mc::MC_OK);
  const uint8_t* avant = z.d().Buffer;
  // 27 bytes cannot hold the 28 of the example; the refusal must leave the old buffer in place.
  // After a successful resize the buffer may have moved, so pointers given out earlier must be
  // taken again, while the cursor is still valid.
  EXPECT_EQ(MC_usRedimensionner(*z, zone_exemple().size() - 1), mc::MC_ERR_MEMOIRE);
  EXPECT_EQ(z.d().Buffer, avant);
  ASSERT_EQ(MC_usRedimensionner(*z, 100), mc::MC_OK);
  EXPECT_EQ(z.d().TailleBuffer, 100u);
  EXPECT_EQ(z.octets(), zone_exemple());
  uint16_t id = 0;
  ASSERT_EQ(MC_usAvancerGroupeSuivant(*z, 1, 0, &id), mc::MC_OK);  // still after group 2
  EXPECT_EQ(id, 1);
  z.champ("G");  // the new room is usable
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_OK);
}

// ---- Kinds of zone ----

TEST(ZoneType, refuses_group_operations_on_raw_zones_and_raw_ones_on_structured_zones) {
  Zone brute(8, 0), structuree(8, 1);
  uint8_t octets[4] = {};
  uint8_t* p = octets;
  uint16_t u = 0;
  size_t l = 0;
  int fin = 0;
  // The raw zone is empty, so a structured call that looked at its cursor or data first would
  // answer MC_ERR_FIN or MC_ERR_CODAGE. The expected status shows that the kind of zone is checked
  // before that. The trace number in a failure is the position in this list, counted from 0.
  const std::vector<std::function<uint16_t(uint16_t)>> de_structure = {
      [&](uint16_t n) { return MC_usPositionnerDebut(n); },
      [&](uint16_t n) { return MC_usPositionnerFin(n, 1); },
      [&](uint16_t n) { return MC_usAvancerGroupeSuivant(n, 1, 0, &u); },
      [&](uint16_t n) { return MC_usAvancerChampSuivant(n, 1, &u, &p, &l); },
      [&](uint16_t n) { return MC_usRechercherGroupe(n, 1, 1, 0); },
      [&](uint16_t n) { return MC_usRechercherGroupeSuivant(n, 1, 1, 0); },
      [&](uint16_t n) { return MC_usRechercherChamp(n, 1, 1, 1, 0, &p, &l); },
      [&](uint16_t n) { return MC_usLireGroupeSuivant(n, 0, &u, &u); },
      [&](uint16_t n) { return MC_usFinZone(n, &fin); },
      [&](uint16_t n) { return MC_usFinGroupe(n, &fin); },
      [&](uint16_t n) { return MC_usFinDonnees(n, &fin); },
      [&](uint16_t n) { return MC_usLireCompteurGroupe(n, &u); },
      [&](uint16_t n) { return MC_usLireCompteurChamp(n, &u); },
      [&](uint16_t n) { return MC_usExtraireChamp(n, &p, 0, 0); },
      [&](uint16_t n) { return MC_usAjouterGroupe(n, 1); },
      [&](uint16_t n) { return MC_usAjouterChamp(n, octets, 1); },
      [&](uint16_t n) { return MC_usModifierChamp(n, octets, 0, 1, 1); },
      [&](uint16_t n) { return MC_usModifierChampEntier(n, octets, 1); },
      [&](uint16_t n) { return MC_usControlerSyntaxeZoneMemoire(n); },
  };
  for (size_t i = 0; i < de_structure.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(de_structure[i](*brute), mc::MC_ERR_TYPE_ZONE);
  }
  // The reverse direction: a write by offset would change bytes without updating the coded lengths
  // around them.
  EXPECT_EQ(MC_usLireZoneMemoire(*structuree, 0, &p, 1), mc::MC_ERR_TYPE_ZONE);
  EXPECT_EQ(MC_usEcrireZoneMemoire(*structuree, 0, octets, 1), mc::MC_ERR_TYPE_ZONE);
}

TEST(ZoneBrute, reads_and_writes_by_offset_within_the_capacity) {
  Zone z(16, 0);
  const Octets a = texte("abcd");
  // Four bytes at offset 4 take the data size to 8, which makes the skipped bytes 0 to 3 part of
  // the data; they read as zero because creation clears the buffer.
  ASSERT_EQ(MC_usEcrireZoneMemoire(*z, 4, a.data(), a.size()), mc::MC_OK);
  EXPECT_EQ(z.d().TailleDonnees, 8u);
  ASSERT_EQ(MC_usEcrireZoneMemoire(*z, 0, a.data(), 2), mc::MC_OK);
  EXPECT_EQ(z.d().TailleDonnees, 8u);  // never shrinks
  EXPECT_EQ(MC_usEcrireZoneMemoire(*z, 14, a.data(), 3), mc::MC_ERR_PLACE);
  // SIZE_MAX + 2 wraps round to 1, which a plain offset + length comparison would accept. The read
  // of SIZE_MAX bytes at offset 2 tests the same trap with the two swapped.
  EXPECT_EQ(MC_usEcrireZoneMemoire(*z, SIZE_MAX, a.data(), 2), mc::MC_ERR_PLACE);

  uint8_t lu[16];
  uint8_t* p = lu;
  ASSERT_EQ(MC_usLireZoneMemoire(*z, 0, &p, 12), mc::MC_OK);  // past the data, within capacity
  EXPECT_EQ(Octets(lu, lu + 12), hex("61 62 00 00 61 62 63 64 00 00 00 00"));
  EXPECT_EQ(MC_usLireZoneMemoire(*z, 10, &p, 7), mc::MC_ERR_PLACE);
  EXPECT_EQ(MC_usLireZoneMemoire(*z, 2, &p, SIZE_MAX), mc::MC_ERR_PLACE);
}

// ---- Building ----

TEST(ZoneEcriture, builds_groups_and_fields_byte_for_byte) {
  Zone z(64);
  uint16_t id = 0;
  EXPECT_EQ(MC_usAvancerGroupeSuivant(*z, 1, 0, &id), mc::MC_ERR_FIN);
  EXPECT_EQ(MC_usAjouterChamp(*z, nullptr, 0), mc::MC_ERR_FIN);  // no group yet
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_ERR_CODAGE);

  // Each addition leaves the cursor on what it added, so successive calls append in order without
  // any positioning.
  z.groupe(1);
  z.champ("AB");
  z.champ("");
  z.champ("C");
  z.groupe(2);
  z.champ("XYZ");
  z.groupe(1);
  z.champ("D");
  z.groupe(3);
  z.champ("E");
  z.champ("F");
  EXPECT_EQ(z.octets(), zone_exemple());
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_OK);
}

TEST(ZoneEcriture, inserts_after_the_current_group_and_field) {
  Zone z(zone_exemple(), 16);
  ASSERT_EQ(MC_usRechercherChamp(*z, 1, 1, 1, 0, nullptr, nullptr), mc::MC_OK);
  // Adds 01 51 after "AB": the group length goes from 06 to 08 and everything behind moves by two
  // bytes, so group 2 then starts at offset 11.
  z.champ("Q");  // after "AB"
  // The cursor is still in group 1, so it must be moved before the new group is added. That
  // addition makes group 9 current, which is why "R" lands there.
  ASSERT_EQ(MC_usRechercherGroupe(*z, 2, 1, 0), mc::MC_OK);
  z.groupe(9);   // after group 2
  z.champ("R");
  EXPECT_EQ(z.octets(), hex("00 01 08 02 41 42 01 51 00 01 43  00 02 04 03 58 59 5A"
                            "  00 09 02 01 52  00 01 02 01 44  00 03 04 01 45 01 46"));
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_OK);
}

TEST(ZoneEcriture, refuses_to_pass_the_capacity_and_changes_nothing) {
  // Four bytes used and two free. A new group needs three (identifier and length), a two-byte
  // field also three, and growing the empty field to three bytes three more, so each attempt is
  // refused by one byte.
  Zone z(hex("00 01 01 00"), 2);
  ASSERT_EQ(MC_usRechercherGroupe(*z, 1, 1, 0), mc::MC_OK);
  EXPECT_EQ(MC_usAjouterGroupe(*z, 2), mc::MC_ERR_PLACE);
  const Octets trois = texte("abc");
  EXPECT_EQ(MC_usAjouterChamp(*z, trois.data(), 2), mc::MC_ERR_PLACE);
  ASSERT_EQ(MC_usAvancerChampSuivant(*z, 1, nullptr, nullptr, nullptr), mc::MC_OK);
  EXPECT_EQ(MC_usModifierChampEntier(*z, trois.data(), 3), mc::MC_ERR_PLACE);
  EXPECT_EQ(MC_usModifierChamp(*z, trois.data(), 0, 3, 1), mc::MC_ERR_PLACE);
  EXPECT_EQ(z.octets(), hex("00 01 01 00"));
  z.champ("a");  // exactly fills the capacity
  EXPECT_EQ(z.octets(), hex("00 01 03 00 01 61"));
}

TEST(ZoneEcriture, grows_the_group_header_when_its_content_passes_127_bytes) {
  Zone z(400);
  z.groupe(1);
  z.champ(Octets(100, 'a'));  // 101 bytes of content
  z.groupe(2);
  z.champ("suite");
  const Octets suite = hex("00 02 06 05 73 75 69 74 65");
  ASSERT_EQ(MC_usRechercherChamp(*z, 1, 1, 1, 0, nullptr, nullptr), mc::MC_OK);
  // 101 + 26 = 127 bytes of content, the last size with a one-byte length.
  z.champ(Octets(25, 'b'));  // 127 bytes: still one length byte
  EXPECT_EQ(z.octets()[2], 0x7F);
  // 127 + 2 = 129, coded 81 81. The header grows from 3 to 4 bytes, so the whole content shifts by
  // one and group 2 by three.
  z.champ("c");              // 129 bytes: 81 81
  const Octets o = z.octets();
  EXPECT_EQ(Octets(o.begin(), o.begin() + 4), hex("00 01 81 81"));
  EXPECT_EQ(o[4], 100);
  EXPECT_EQ(Octets(o.begin() + 5, o.begin() + 105), Octets(100, 'a'));
  // The second field as stored: its length byte 25, then 25 times 'b'.
  EXPECT_EQ(Octets(o.begin() + 105, o.begin() + 131), [] {
    Octets b(26, 'b');
    b[0] = 25;
    return b;
  }());
  EXPECT_EQ(Octets(o.begin() + 131, o.begin() + 133), hex("01 63"));
  EXPECT_EQ(Octets(o.begin() + 133, o.end()), suite);
  // The descriptor has to follow the longer header, or positions worked out from it would be one
  // byte short.
  EXPECT_EQ(z.d().TailleEnteteGroupe, 4u);
  EXPECT_EQ(z.d().NumeroChamp, 3);
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_OK);
}

TEST(ZoneEcriture, shrinks_a_200_byte_value_to_3_bytes) {
  Zone z(400);
  z.groupe(1);
  // The field takes 81 C8 and 200 bytes, and "next" five more: 207 bytes of content, coded 81 CF.
  // With "abc" the content is 4 + 5 = 9, so both lengths fall back to one byte and the data has to
  // close up over both freed bytes as well as the shorter value.
  z.champ(Octets(200, 'v'));
  z.champ("next");
  z.groupe(2);
  z.champ("g2");
  ASSERT_EQ(MC_usRechercherChamp(*z, 1, 1, 1, 0, nullptr, nullptr), mc::MC_OK);
  const Octets abc = texte("abc");
  ASSERT_EQ(MC_usModifierChampEntier(*z, abc.data(), 3), mc::MC_OK);
  // Field 81 C8 -> 03, group 82 00 CF (207) -> 09.
  EXPECT_EQ(z.octets(), hex("00 01 09 03 61 62 63 04 6E 65 78 74  00 02 03 02 67 32"));
  EXPECT_EQ(z.d().LongueurChamp, 3u);
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_OK);
}

TEST(ZoneEcriture, changes_part_of_a_value_in_place_or_grows_it_when_allowed) {
  Zone z(zone_exemple(), 300);
  const Octets xy = texte("xy");
  ASSERT_EQ(MC_usRechercherChamp(*z, 2, 1, 1, 0, nullptr, nullptr), mc::MC_OK);  // "XYZ"
  // Offset 4 lies past the end of a three-byte value and is refused even for a length of 0. With
  // the last argument at 0 the value may not grow, so 2 bytes at offset 2 are refused too.
  EXPECT_EQ(MC_usModifierChamp(*z, xy.data(), 4, 0, 1), mc::MC_ERR_POSITION_CHAMP);
  EXPECT_EQ(MC_usModifierChamp(*z, xy.data(), 2, 2, 0), mc::MC_ERR_POSITION_CHAMP);
  EXPECT_EQ(z.octets(), zone_exemple());
  // "XYZ" becomes "Xxy" in place. The next call starts at offset 3, exactly the end, which is
  // allowed when growth is, and gives "Xxyxy".
  ASSERT_EQ(MC_usModifierChamp(*z, xy.data(), 1, 2, 0), mc::MC_OK);
  ASSERT_EQ(MC_usModifierChamp(*z, xy.data(), 3, 2, 1), mc::MC_OK);  // "XxyZ" -> "Xxyxy"
  Octets attendu = zone_exemple();
  // Cuts out the seven bytes of group 2 and puts its nine-byte successor there: value 5, so
  // content 6.
  attendu.erase(attendu.begin() + 9, attendu.begin() + 16);
  const Octets groupe2 = hex("00 02 06 05 58 78 79 78 79");
  attendu.insert(attendu.begin() + 9, groupe2.begin(), groupe2.end());
  EXPECT_EQ(z.octets(), attendu);

  // Growing past 127 re-codes both the field and the group on two bytes.
  const Octets long_ = Octets(150, 'L');
  ASSERT_EQ(MC_usModifierChamp(*z, long_.data(), 5, long_.size(), 1), mc::MC_OK);
  // The value is now 5 + 150 = 155 bytes (81 9B) and the group content 157 (81 9D). Group 2 takes
  // 4 + 157 = 161 bytes from offset 9, so the untouched groups begin at 170.
  const Octets o = z.octets();
  EXPECT_EQ(Octets(o.begin() + 9, o.begin() + 20), hex("00 02 81 9D 81 9B 58 78 79 78 79"));
  EXPECT_EQ(Octets(o.begin() + 170, o.end()), hex("00 01 02 01 44  00 03 04 01 45 01 46"));
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_OK);
}

TEST(ZoneEcriture, copies_a_value_taken_from_the_same_zone) {
  Zone z(zone_exemple(), 300);
  uint8_t* xyz = nullptr;
  size_t longueur = 0;
  ASSERT_EQ(MC_usRechercherChamp(*z, 2, 1, 1, 0, &xyz, &longueur), mc::MC_OK);
  ASSERT_EQ(MC_usRechercherChamp(*z, 1, 1, 2, 0, nullptr, nullptr), mc::MC_OK);  // ""
  // The source lies in the buffer being changed: filling the empty field at offset 6 pushes "XYZ"
  // from offset 13 to 16 before it could be copied naively. The call must allow for that move;
  // afterwards xyz no longer points at the value.
  ASSERT_EQ(MC_usModifierChampEntier(*z, xyz, longueur), mc::MC_OK);
  EXPECT_EQ(z.octets(), hex("00 01 09 02 41 42 03 58 59 5A 01 43  00 02 04 03 58 59 5A"
                            "  00 01 02 01 44  00 03 04 01 45 01 46"));
}

TEST(ZoneEcriture, refuses_changes_without_a_current_field) {
  Zone z(zone_exemple(), 8);
  uint8_t* p = nullptr;
  const uint8_t v = 'v';
  // A group search leaves the cursor on the group with no current field. The eight free bytes make
  // sure that a refusal is not due to lack of room.
  ASSERT_EQ(MC_usRechercherGroupe(*z, 2, 1, 0), mc::MC_OK);
  EXPECT_EQ(MC_usExtraireChamp(*z, &p, 0, 0), mc::MC_ERR_FIN);
  EXPECT_EQ(MC_usModifierChamp(*z, &v, 0, 1, 1), mc::MC_ERR_FIN);
  EXPECT_EQ(MC_usModifierChampEntier(*z, &v, 1), mc::MC_ERR_FIN);
  EXPECT_EQ(z.octets(), zone_exemple());
}

// ---- Walks and searches ----

TEST(ZoneParcours, extracts_parts_of_the_current_value) {
  Zone z(zone_exemple(), 0);
  uint8_t* valeur = nullptr;
  size_t longueur = 0;
  ASSERT_EQ(MC_usRechercherChamp(*z, 2, 1, 1, 0, &valeur, &longueur), mc::MC_OK);
  uint8_t* p = nullptr;
  // Extraction gives a pointer into the zone, not a copy. Offset 3 with length 0, the very end, is
  // accepted; 1 + SIZE_MAX wraps to 0 and must still be refused.
  ASSERT_EQ(MC_usExtraireChamp(*z, &p, 1, 2), mc::MC_OK);
  EXPECT_EQ(p, valeur + 1);
  EXPECT_EQ(MC_usExtraireChamp(*z, &p, 3, 0), mc::MC_OK);
  EXPECT_EQ(MC_usExtraireChamp(*z, &p, 4, 0), mc::MC_ERR_POSITION_CHAMP);
  EXPECT_EQ(MC_usExtraireChamp(*z, &p, 2, 2), mc::MC_ERR_POSITION_CHAMP);
  EXPECT_EQ(MC_usExtraireChamp(*z, &p, 1, SIZE_MAX), mc::MC_ERR_POSITION_CHAMP);
}

TEST(ZoneParcours, searches_groups_by_occurrence) {
  Zone z(zone_exemple(), 0);
  // MC_ERR_FIN means the identifier was not met at all, MC_ERR_OCCURRENCE that it was met too few
  // times. The offset is compared for successful rows only.
  const struct {
    uint16_t id, occurrence, statut, offset;
  } cas[] = {
      {1, 1, mc::MC_OK, 0},
      {1, 2, mc::MC_OK, 16},
      {3, 1, mc::MC_OK, 21},
      {7, 1, mc::MC_ERR_FIN, 0},
      {2, 2, mc::MC_ERR_OCCURRENCE, 0},
      {1, 3, mc::MC_ERR_OCCURRENCE, 0},
      {1, 0, mc::MC_ERR_PARAMETRE, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(testing::Message() << c.id << "/" << c.occurrence);
    ASSERT_EQ(MC_usRechercherGroupe(*z, c.id, c.occurrence, 0), c.statut);
    if (c.statut == mc::MC_OK) {
      EXPECT_EQ(z.d().OffsetGroupe, c.offset);
      EXPECT_EQ(z.d().IdGroupe, c.id);
    }
  }
  // From the current position; occurrence 0 counts as 1; identifier 0 does not move.
  ASSERT_EQ(MC_usRechercherGroupe(*z, 1, 1, 0), mc::MC_OK);
  ASSERT_EQ(MC_usRechercherGroupeSuivant(*z, 1, 0, 0), mc::MC_OK);
  EXPECT_EQ(z.d().OffsetGroupe, 16u);
  ASSERT_EQ(MC_usRechercherGroupeSuivant(*z, 0, 1, 0), mc::MC_OK);
  EXPECT_EQ(z.d().OffsetGroupe, 16u);

  uint8_t* v = nullptr;
  size_t l = 0;
  EXPECT_EQ(MC_usRechercherChamp(*z, 1, 1, 0, 0, &v, &l), mc::MC_ERR_PARAMETRE);
  EXPECT_EQ(MC_usRechercherChamp(*z, 1, 0, 1, 0, &v, &l), mc::MC_ERR_PARAMETRE);
  EXPECT_EQ(MC_usRechercherChamp(*z, 1, 1, 4, 0, &v, &l), mc::MC_ERR_FIN);
  ASSERT_EQ(MC_usRechercherChamp(*z, 1, 1, 3, 0, &v, &l), mc::MC_OK);
  EXPECT_EQ(Octets(v, v + l), texte("C"));
  ASSERT_EQ(MC_usRechercherChamp(*z, 3, 1, 2, 0, &v, &l), mc::MC_OK);
  EXPECT_EQ(Octets(v, v + l), texte("F"));
}

TEST(ZoneParcours, counts_fields_with_the_walk_flag_to_give_global_ranks) {
  Zone z(zone_exemple(), 0);
  uint16_t groupes = 0, champs = 0;
  // With the flag set, the fields of the groups passed on the way are counted too. The rank
  // returned by the field walk still restarts in each group, so "F" is rank 2 in its group and 7
  // in the zone.
  ASSERT_EQ(MC_usRechercherGroupe(*z, 3, 1, 1), mc::MC_OK);
  MC_usLireCompteurGroupe(*z, &groupes);
  MC_usLireCompteurChamp(*z, &champs);
  EXPECT_EQ(groupes, 4);
  EXPECT_EQ(champs, 5);  // 3 + 1 + 1 fields before
  uint16_t rang = 0;
  ASSERT_EQ(MC_usAvancerChampSuivant(*z, 2, &rang, nullptr, nullptr), mc::MC_OK);
  MC_usLireCompteurChamp(*z, &champs);
  EXPECT_EQ(rang, 2);
  EXPECT_EQ(champs, 7);  // global rank of "F"

  ASSERT_EQ(MC_usRechercherGroupe(*z, 3, 1, 0), mc::MC_OK);
  MC_usLireCompteurChamp(*z, &champs);
  EXPECT_EQ(champs, 0);  // jumped over, not counted
}

TEST(ZoneParcours, reads_each_next_group_with_its_occurrence) {
  Zone z(zone_exemple(), 0);
  // The occurrence counts earlier groups with the same identifier, so the third group is the
  // second one numbered 1.
  const std::pair<uint16_t, uint16_t> attendus[] = {{1, 1}, {2, 1}, {1, 2}, {3, 1}};
  for (const auto& [id_attendu, occurrence_attendue] : attendus) {
    uint16_t id = 0, occurrence = 0;
    ASSERT_EQ(MC_usLireGroupeSuivant(*z, 1, &id, &occurrence), mc::MC_OK);
    EXPECT_EQ(id, id_attendu);
    EXPECT_EQ(occurrence, occurrence_attendue);
    EXPECT_EQ(z.d().IdGroupe, id_attendu);
    EXPECT_EQ(z.d().NumeroChamp, 0);
  }
  uint16_t champs = 0;
  MC_usLireCompteurChamp(*z, &champs);
  // Still 5 on the last group: its own two fields are not counted until the walk enters them.
  EXPECT_EQ(champs, 5);
  uint16_t id = 0, occurrence = 0;
  EXPECT_EQ(MC_usLireGroupeSuivant(*z, 1, &id, &occurrence), mc::MC_ERR_FIN);
}

TEST(ZoneParcours, steps_several_groups_or_fields_at_once_and_reports_the_ends) {
  Zone z(zone_exemple(), 0);
  uint16_t id = 0;
  ASSERT_EQ(MC_usAvancerGroupeSuivant(*z, 3, 0, &id), mc::MC_OK);
  EXPECT_EQ(z.d().OffsetGroupe, 16u);
  EXPECT_EQ(MC_usAvancerChampSuivant(*z, 2, nullptr, nullptr, nullptr), mc::MC_ERR_FIN);

  int zone_finie = 0, groupe_fini = 0, donnees_finies = 0;
  ASSERT_EQ(MC_usPositionnerFin(*z, 1), mc::MC_OK);
  EXPECT_EQ(z.d().IdGroupe, 3);
  EXPECT_EQ(z.d().NumeroChamp, 2);
  MC_usFinZone(*z, &zone_finie);
  MC_usFinGroupe(*z, &groupe_fini);
  MC_usFinDonnees(*z, &donnees_finies);
  // The three flags are 0 or 1, so one sum checks them all: 3 at the last field, 0 on the first
  // field of the first group.
  EXPECT_EQ(zone_finie + groupe_fini + donnees_finies, 3);

  ASSERT_EQ(MC_usRechercherChamp(*z, 1, 1, 1, 0, nullptr, nullptr), mc::MC_OK);
  MC_usFinZone(*z, &zone_finie);
  MC_usFinGroupe(*z, &groupe_fini);
  MC_usFinDonnees(*z, &donnees_finies);
  EXPECT_EQ(zone_finie + groupe_fini + donnees_finies, 0);
}

TEST(ZoneParcours, steps_over_an_empty_group_that_the_syntax_control_refuses) {
  Zone z(hex("00 01 00 00 02 01 00"), 0);
  uint16_t id = 0;
  // The empty group counts as a step, so two steps reach group 2, though the control wants at
  // least one field in every group.
  ASSERT_EQ(MC_usAvancerGroupeSuivant(*z, 2, 1, &id), mc::MC_OK);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), mc::MC_ERR_CODAGE);
}

// ---- Malformed zones ----

TEST(ZoneMalformee, gives_a_status_and_never_reads_past_the_data) {
  // The group walk looks at the header and at whether the group fits in the data. In "00 01 02 05
  // 41" the two-byte group fits, so the walk succeeds; its field claims 5 bytes with 1 left, which
  // the field walk and the syntax control refuse.
  const struct {
    const char* octets;
    uint16_t syntaxe;
    uint16_t premier_groupe;  // first MC_usAvancerGroupeSuivant
  } cas[] = {
      {"", mc::MC_ERR_CODAGE, mc::MC_ERR_FIN},
      {"00 01", mc::MC_ERR_CODAGE, mc::MC_ERR_CODAGE},
      {"00 01 85 00 00 00 00 00", mc::MC_ERR_CODAGE, mc::MC_ERR_CODAGE},
      {"00 01 82 00", mc::MC_ERR_CODAGE, mc::MC_ERR_CODAGE},
      {"00 01 03 02 41", mc::MC_ERR_CODAGE, mc::MC_ERR_CODAGE},           // group past data
      {"00 01 84 FF FF FF FF 00", mc::MC_ERR_CODAGE, mc::MC_ERR_CODAGE},
      {"00 01 00", mc::MC_ERR_CODAGE, mc::MC_OK},                          // empty group
      {"00 01 02 05 41", mc::MC_ERR_CODAGE, mc::MC_OK},                    // field past group
      {"00 01 02 00 85", mc::MC_ERR_CODAGE, mc::MC_OK},                    // bad field length
      {"00 01 01 00 FF", mc::MC_ERR_CODAGE, mc::MC_OK},                    // trailing byte
      {"00 01 01 00 00 02", mc::MC_ERR_CODAGE, mc::MC_OK},                 // short header
      {"00 01 81 80", mc::MC_ERR_CODAGE, mc::MC_ERR_CODAGE},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.octets);
    const Octets o = hex(c.octets);
    // No margin: every change tried below would need more room or a sound field, so none may alter
    // a byte. That is why some statuses are ignored and the bytes are compared at the end.
    Zone z(o, 0);
    EXPECT_EQ(MC_usControlerSyntaxeZoneMemoire(*z), c.syntaxe);
    MC_usPositionnerDebut(*z);
    uint16_t id = 0;
    EXPECT_EQ(MC_usAvancerGroupeSuivant(*z, 1, 1, &id), c.premier_groupe);
    // Whatever the cursor was left on, nothing reads or writes outside the data.
    uint8_t* v = nullptr;
    size_t l = 0;
    while (MC_usAvancerChampSuivant(*z, 1, nullptr, &v, &l) == mc::MC_OK) {
      EXPECT_GE(v, z.d().Buffer);
      EXPECT_LE(v + l, z.d().Buffer + z.d().TailleDonnees);
    }
    const uint8_t a = 'a';
    EXPECT_NE(MC_usExtraireChamp(*z, &v, 0, 1), mc::MC_OK);
    EXPECT_NE(MC_usModifierChampEntier(*z, &a, 1), mc::MC_OK);
    MC_usAjouterChamp(*z, &a, 1);
    MC_usAjouterGroupe(*z, 5);
    MC_usPositionnerFin(*z, 1);
    uint16_t occurrence = 0;
    MC_usPositionnerDebut(*z);
    // Ends only if each successful step moves forward; a walk stuck on a bad group would hang
    // here.
    while (MC_usLireGroupeSuivant(*z, 1, &id, &occurrence) == mc::MC_OK) {
    }
    EXPECT_EQ(z.octets(), o);
  }
}

TEST(ZoneMalformee, leaves_the_cursor_on_an_overrunning_field_but_never_uses_it) {
  // Group 1 claims 4 bytes of which 2 are present; its field claims 3.
  Zone z(hex("00 01 04 03 41"), 0);
  uint16_t id = 0;
  EXPECT_EQ(MC_usAvancerGroupeSuivant(*z, 1, 0, &id), mc::MC_ERR_CODAGE);
  EXPECT_EQ(z.d().IdGroupe, 1);
  EXPECT_EQ(MC_usAvancerChampSuivant(*z, 1, nullptr, nullptr, nullptr), mc::MC_ERR_CODAGE);
  EXPECT_EQ(z.d().NumeroChamp, 1);
  uint8_t* p = nullptr;
  const uint8_t a = 'a';
  // Three bytes agree with the length the field claims, so only a check against the end of the
  // data can refuse them.
  EXPECT_EQ(MC_usExtraireChamp(*z, &p, 0, 3), mc::MC_ERR_CODAGE);
  EXPECT_EQ(MC_usModifierChamp(*z, &a, 2, 1, 1), mc::MC_ERR_CODAGE);
  EXPECT_EQ(MC_usAjouterChamp(*z, &a, 1), mc::MC_ERR_CODAGE);
  EXPECT_EQ(MC_usAjouterGroupe(*z, 2), mc::MC_ERR_PLACE);  // full zone: no room first
}

TEST(ZoneMalformee, survives_thousands_of_pseudo_random_zones) {
  // A fixed seed with results taken straight from mt19937, whose sequence the standard defines,
  // gives the same inputs on every platform, so a failure can be repeated.
  std::mt19937 alea(20261214);
  for (int i = 0; i < 4000; ++i) {
    // Half built from a sound zone and then damaged, half plain noise.
    Octets entree{static_cast<uint8_t>(alea())};
    if (i % 2 == 0) {
      Octets sain = zone_exemple();
      // Overwrites up to three bytes, then cuts the zone to a length from 0 to 28.
      for (int n = alea() % 4; n > 0; --n) sain[alea() % sain.size()] = static_cast<uint8_t>(alea());
      sain.resize(alea() % (sain.size() + 1));
      entree.insert(entree.end(), sain.begin(), sain.end());
    } else {
      for (int n = alea() % 64; n > 0; --n) {
        const uint32_t r = alea();
        // About a third of the bytes are 00 and a third 80 to 85, so that length codes, valid and
        // refused, turn up far more often than in even noise.
        entree.push_back(static_cast<uint8_t>(r % 3 == 0 ? 0 : r % 3 == 1 ? 0x80 + (r >> 8) % 6 : r >> 8));
      }
    }
    // The harness aborts on a broken rule, so a failure here ends the whole test program instead
    // of failing one test.
    zone_memoire_fuzz::exercer(entree.data(), entree.size());
  }
  uint16_t libre = 0;
  ASSERT_TRUE(MC_bRechercherZoneLibre(&libre));
  // The harness has one zone live at a time and numbers are handed out lowest first, so a zone it
  // failed to release would hold number 0.
  EXPECT_EQ(libre, 0);  // every zone was released
}

}  // namespace
