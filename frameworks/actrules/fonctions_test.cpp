// The handler base's readers: typed fields, the composite readers (modifiers, teeth,
// practitioner number, phase, service number, birth date) and the running status that stops
// every step after the first failure.
#include "fonctions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "essai_zones_test.h"
#include "systeme.h"

namespace {

using namespace vod::test;

std::string hex(uint16_t s) {
  // Four hexadecimal digits hold any 16-bit status, so the text takes 6 characters and the final
  // zero, 7 of the 8 bytes.
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

std::string liste(const ListeCodes* l) {
  // A null list and an empty one print differently, "(none)" and "[]", because the tests must tell
  // a refused read from a group with nothing filled in.
  if (l == nullptr) return "(none)";
  std::string s = "[";
  for (uint16_t i = 0; i < l->lireNombreElements(); ++i) s += (i ? "," : "") + std::string((*l)[i].lireValeur());
  return s + "]";
}

// One group `identifiant` of `n` fields of descriptor `d` as the whole description.
struct UnGroupe {
  // The order of the members matters: each is built from those above it, and destruction runs in
  // reverse, so the reader goes before the zone and the zone before its bytes.
  std::unique_ptr<Groupe> g;
  SuperGroupe racine{1, "R", 1};
  std::vector<uint8_t> octets;
  std::unique_ptr<ZoneVOD> z;
  std::unique_ptr<Fonctions> f;
  UnGroupe(const DescripteurChamp& d, const std::vector<std::string>& champs) {
    // The description gets as many descriptors as there are values, so the group matches the zone
    // whatever the number of fields.
    g = groupe(3000, std::vector<DescripteurChamp>(champs.size(), d));
    racine.ajouterFils(g.get(), 1, 1);
    octets = zone({{3000, champs}});
    z = std::make_unique<ZoneVOD>(octets.data(), octets.size());
    f = std::make_unique<Fonctions>(z.get(), racine);
  }
};

TEST(Fonctions, reads_modifier_lists_without_holes) {
  struct Cas {
    std::vector<std::string> champs;
    const char* statut;
    const char* liste;
  };
  // Empty fields are accepted at the end but not between two values: A, empty, B fails and yields
  // no list at all, not even the part before the hole.
  const std::vector<Cas> cas = {
      {{"A", "", "B", ""}, "0xD107", "(none)"},
      {{"A", "B", "", ""}, "0x0000", "[A,B]"},
      {{"", "", "", ""}, "0x0000", "[]"},
      {{"A", "B", "C", "D"}, "0x0000", "[A,B,C,D]"},
  };
  for (const Cas& c : cas) {
    UnGroupe u(CODE_UN, c.champs);
    uint16_t cr = 0;
    auto l = u.f->extraireModificateurs(cr);
    EXPECT_EQ(hex(cr), c.statut);
    EXPECT_EQ(liste(l.get()), c.liste);
  }
}

TEST(Fonctions, reads_tooth_lists_refusing_repeats_and_holes) {
  const DescripteurChamp dent{Champ::ALPHANUMERIQUE, Champ::CODE, 0, 2};
  struct Cas {
    std::vector<std::string> champs;
    const char* statut;
    const char* liste;
  };
  std::vector<std::string> vides(16, "");
  std::vector<std::string> repetee = {"11", "12", "11"};
  // Pads the group to its 16 fields with empty strings, so that the unused places are trailing
  // ones and the repeat of 11 is the sole reason for the refusal.
  repetee.resize(16);
  std::vector<std::string> trou = {"11", "", "12"};
  trou.resize(16);
  std::vector<std::string> deux = {"11", "12"};
  deux.resize(16);
  // A repeat and a hole share one status, so the caller cannot tell them apart from it.
  const std::vector<Cas> cas = {
      {vides, "0x0000", "[]"}, {repetee, "0xD108", "(none)"}, {trou, "0xD108", "(none)"}, {deux, "0x0000", "[11,12]"}};
  for (const Cas& c : cas) {
    UnGroupe u(dent, c.champs);
    uint16_t cr = 0;
    auto l = u.f->extraireDents(cr);
    EXPECT_EQ(hex(cr), c.statut);
    EXPECT_EQ(liste(l.get()), c.liste);
  }
}

TEST(Fonctions, reads_phase_practitioner_number_and_complementary_modifiers) {
  {
    // An empty phase is not an error: it is read as "0".
    UnGroupe u(CODE_UN, {""});
    uint16_t cr = 0;
    auto phase = u.f->extrairePhase(cr);
    EXPECT_EQ(hex(cr), "0x0000");
    EXPECT_STREQ(phase->lireValeur(), "0");
  }
  {
    // The number is spread over two fields, and the reader joins them: "12345678" then "9" gives
    // "123456789".
    UnGroupe u({Champ::NUMERIQUE, Champ::TEXTE, 1, 8}, {"12345678", "9"});
    uint16_t cr = 0;
    auto numero = u.f->extraireNumeroPS(cr);
    EXPECT_EQ(hex(cr), "0x0000");
    EXPECT_STREQ(numero->lireValeur(), "123456789");
  }
  {
    // Here one field holds several modifiers, and each character becomes its own element.
    UnGroupe u({Champ::ALPHANUMERIQUE, Champ::TEXTE, 0, 4}, {"FKU"});
    uint16_t cr = 0;
    EXPECT_EQ(liste(u.f->extraireModificateursOC(cr).get()), "[F,K,U]");
  }
}

TEST(Fonctions, checks_service_numbers_and_birth_dates) {
  {
    // The arguments are the same in this block and the next, and only the field differs: 4 is
    // refused with 0xE002, 3 is accepted.
    UnGroupe u(NOMBRE_CINQ, {"4"});
    uint16_t cr = 0;
    u.f->verifierNumeroPrestation(cr, 3, 2);
    EXPECT_EQ(hex(cr), "0xE002");
  }
  {
    UnGroupe u(NOMBRE_CINQ, {"3"});
    uint16_t cr = 0;
    u.f->verifierNumeroPrestation(cr, 3, 2);
    EXPECT_EQ(hex(cr), "0x0000");
  }
  {
    UnGroupe u({Champ::DATE, Champ::TYPE_DATE, 0, 12}, {"20200101", ""});
    uint16_t cr = 0;
    EXPECT_NE(u.f->extraireDateNaissance(cr), nullptr);
    EXPECT_EQ(hex(cr), "0x0000");
    // The second date is empty and still gives an object, so the status, not the pointer, tells
    // whether the date is usable.
    EXPECT_NE(u.f->extraireDateNaissance(cr), nullptr);
    EXPECT_EQ(hex(cr), "0x9002");
  }
}

TEST(Fonctions, nothing_is_read_or_written_after_a_failure) {
  UnGroupe u(CODE_UN, {"A", "B"});
  // Starts from a status already in error, which must come out unchanged from all the calls below.
  uint16_t cr = 0xD002;
  EXPECT_EQ(u.f->extraireCode(cr), nullptr);
  EXPECT_EQ(u.f->extraireModificateurs(cr), nullptr);
  EXPECT_EQ(u.f->extraireDents(cr), nullptr);
  EXPECT_EQ(u.f->extraireNumeroPS(cr), nullptr);
  u.f->verifierFinDonnees(cr);
  EXPECT_EQ(Fonctions::allouerZoneOut(cr, 10), nullptr);
  EXPECT_EQ(hex(cr), "0xD002");
  // The zone was not touched: the first field is still the next one.
  cr = 0;
  EXPECT_STREQ(u.f->extraireCode(cr)->lireValeur(), "A");
  // A value of another kind than the handler reads is refused, never taken for that kind.
  EXPECT_EQ(u.f->extraireNombre(cr), nullptr);
  EXPECT_EQ(hex(cr), "0xDFFE");
}

TEST(Fonctions, writes_fixed_capacity_output_zones) {
  uint16_t cr = 0;
  // The zone is sized for one group of two fields, of 3 bytes and 0 bytes, so it is exactly full
  // after the writes below.
  std::unique_ptr<ZoneVOD> z(Fonctions::allouerZoneOut(cr, ZoneVOD::calculerTailleGroupe({3, 0})));
  ASSERT_EQ(cr, 0);
  Fonctions::ajouterChamp(cr, z.get(), Nombre(1L));
  EXPECT_EQ(hex(cr), "0xF809");  // no group open
  // Without this reset the writes that follow would be skipped, as the failure above would still
  // be running.
  cr = 0;
  Fonctions::ajouterGroupe(cr, z.get(), 3114);
  Fonctions::ajouterTaux(cr, z.get(), Coefficient(0.8));
  Fonctions::ajouterChampVide(cr, z.get());
  EXPECT_EQ(hex(cr), "0x0000");
  // 0x0C2A is group 3114, and 5 is the length of what follows: a length byte and "080" for the
  // rate 0.8, then a length byte of 0 for the empty field.
  const std::vector<uint8_t> attendu = {0x0C, 0x2A, 5, 3, '0', '8', '0', 0};
  EXPECT_EQ(std::vector<uint8_t>(z->buffer(), z->buffer() + z->tailleDonnees()), attendu);
  // Even an empty field needs its length byte, and there is no room left for it.
  Fonctions::ajouterChampVide(cr, z.get());
  EXPECT_EQ(hex(cr), "0xF804");
  // The buffer is released on its own, while z still exists to give its address; the unique_ptr
  // then destroys the zone object.
  Systeme::liberer(z->buffer());
}

}  // namespace
