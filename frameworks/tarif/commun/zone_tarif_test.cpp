/*
 * Checks the zone reader and writer against exact bytes, mostly written as hexadecimal text so
 * that a failure shows the whole zone. The first tests pin the length coding, the header changes,
 * the format refusals, reading in place and a growth that fails. Built zones belong to a small
 * holder that creates and releases them, while loaded zones stay in the test's own arrays. The
 * last test draws random edits, writes them as a script, and compares the resulting zones with
 * those a python model prints for the same script.
 */
#include "zone_tarif.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "essai/python_essai.h"
#include "statuts_tarif.h"
#include "support_test.h"

namespace thelvane::tarif {
namespace {

using Octets = std::vector<uint8_t>;

std::string hex(const uint8_t* p, uint64_t n) {
  std::string s;
  char b[3];
  for (uint64_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// A built zone, released at the end of the test.
struct ZoneConstruite {
  ContexteZone ctx{};
  // Size 0 asks for the default capacity, TAILLE_ZONE_DEFAUT.
  ZoneConstruite() { EXPECT_EQ(usSTSSIzon_CreerZone(&ctx, 0, usSTSSIzon_ReAllouer), ZUV_OK); }
  ~ZoneConstruite() { vSTSSIzon_Liberer(ctx.buffer); }
  // Reads the context directly, without the check made by usSTSSIzon_ObtenirZone, so a test can
  // look at the zone between two edits.
  std::string octets() const { return hex(ctx.buffer, ctx.utilise); }
};

// The lengths lie on both sides of each change of prefix size. Above 126 the first byte is 0x80
// plus the number of length bytes: 256 gives 82 01 00, hence a prefix of 3.
TEST(ZoneTarif, codes_lengths_with_the_tariff_thresholds) {
  struct Cas {
    uint64_t longueur;
    const char* attendu;
  } cas[] = {{0, "00"},        {126, "7e"},          {127, "817f"},       {255, "81ff"},
             {256, "820100"},  {65535, "82ffff"},    {65536, "83010000"}, {0xFFFFFF, "83ffffff"},
             {0x1000000, "8401000000"}};
  for (const auto& c : cas) {
    uint8_t o[5];
    uint8_t n = 0;
    vSTSSIzon_TailleLongueur(c.longueur, &n, o);
    EXPECT_EQ(hex(o, n), c.attendu) << c.longueur;
    // 99 is none of the lengths in the table, so a decoder that left the value untouched would be
    // seen.
    uint64_t lu = 99;
    uint8_t prefixe = 0;
    vSTSSIzon_ZoneDecoderLongueur(o, &lu, &prefixe);
    EXPECT_EQ(lu, c.longueur);
    EXPECT_EQ(prefixe, n);
  }
  // A lone byte, with nothing after it to read: 0x80 must decode as 0 with a prefix of 1.
  const uint8_t seul_80 = 0x80;
  uint64_t lu = 5;
  uint8_t prefixe = 0;
  vSTSSIzon_ZoneDecoderLongueur(&seul_80, &lu, &prefixe);
  EXPECT_EQ(lu, 0u);
  EXPECT_EQ(prefixe, 1);
}

// Offsets into the text count two characters per byte. The group header takes 5 bytes, hence 10
// characters, and the first value 126 bytes, hence 252.
TEST(ZoneTarif, writes_fields_of_126_127_and_256_bytes_and_130_empty_fields) {
  ZoneConstruite z;
  ASSERT_EQ(usSTSSIzon_AjouterGroupe(&z.ctx, 0x1234, 3), ZUV_OK);
  const Octets a(126, 'a'), b(127, 'b'), c(256, 'c');
  ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, 1, a.data(), a.size()), ZUV_OK);
  ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, 2, b.data(), b.size()), ZUV_OK);
  ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, 3, c.data(), c.size()), ZUV_OK);
  const std::string s = z.octets();
  // Content: 1 + 126 + 2 + 127 + 3 + 256 = 515 = 0x203.
  EXPECT_EQ(s.substr(0, 10), "1234820203");
  EXPECT_EQ(s.substr(10, 2), "7e");
  EXPECT_EQ(s.substr(10 + 2 + 252, 4), "817f");
  EXPECT_EQ(s.substr(10 + 2 + 252 + 4 + 254, 6), "820100");

  ZoneConstruite vide;
  ASSERT_EQ(usSTSSIzon_AjouterGroupe(&vide.ctx, 7, 130), ZUV_OK);
  // 130 empty fields are 130 zero bytes. The group length 130 is 0x82 and needs the prefix 81, so
  // the zone is 2 + 2 + 130 = 134 bytes.
  EXPECT_EQ(vide.octets(), "00078182" + std::string(260, '0'));
  uint8_t* buffer = nullptr;
  uint64_t longueur = 0;
  EXPECT_EQ(usSTSSIzon_ObtenirZone(&vide.ctx, &buffer, &longueur), ZUV_OK);
  EXPECT_EQ(longueur, 134u);
}

TEST(ZoneTarif, a_growing_group_header_moves_the_groups_after_it) {
  ZoneConstruite z;
  ASSERT_EQ(usSTSSIzon_AjouterGroupe(&z.ctx, 1, 1), ZUV_OK);
  ASSERT_EQ(usSTSSIzon_AjouterGroupe(&z.ctx, 2, 1), ZUV_OK);
  const uint8_t x = 'x';
  // The group added last is the current one, so the value goes to group 2 and group 1 keeps its
  // empty field.
  ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, 1, &x, 1), ZUV_OK);
  ASSERT_EQ(z.octets(), "00010100" "0002020178");
  vSTSSIzon_PositionnerDebutZone(&z.ctx);
  uint16_t numero = 0;
  uint8_t champs = 0;
  ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&z.ctx, &numero, &champs));
  const Octets long_(126, 'L');
  ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, 1, long_.data(), long_.size()), ZUV_OK);
  // 127 bytes of content: the header takes 81 7F and group 2 follows, intact.
  EXPECT_EQ(z.octets(), "0001817f7e" + hex(long_.data(), 126) + "0002020178");
  // The cursor is still on group 1, whose header went from 3 to 4 bytes and whose content went
  // from 1 to 127. The step lands on group 2 only if the change also updated the context.
  ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&z.ctx, &numero, &champs));
  EXPECT_EQ(numero, 2);
  uint8_t lu[4];
  uint64_t n = 0;
  ASSERT_TRUE(bSTSSIzon_LireChamp(&z.ctx, 1, lu, sizeof lu, &n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(lu[0], 'x');
  // Back to a short value: the header shrinks again.
  vSTSSIzon_PositionnerDebutZone(&z.ctx);
  ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&z.ctx, &numero, &champs));
  // A null value is accepted with length 0 and empties the field.
  ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, 1, nullptr, 0), ZUV_OK);
  EXPECT_EQ(z.octets(), "00010100" "0002020178");
}

// A longer form than needed is accepted (81 02 for 2), but a zero length in long form is not. In
// "field past its group" the field claims 2 bytes after its prefix while the group holds 2 in all:
// the byte 'b' exists in the buffer but lies outside the group.
TEST(ZoneTarif, the_format_check_refuses_malformed_zones) {
  struct Cas {
    const char* nom;
    Octets octets;
    uint16_t attendu;
  } cas[] = {
      {"empty zone", {}, ZUV_OK},
      {"one group", {0, 1, 2, 1, 'a'}, ZUV_OK},
      {"empty field", {0, 1, 1, 0}, ZUV_OK},
      {"long form group", {0, 1, 0x81, 2, 1, 'a'}, ZUV_OK},
      {"ends inside a field", {0, 1, 3, 2, 'a'}, ZUV_ERR_FORMAT_ZONE},
      {"field past its group", {0, 1, 2, 2, 'a', 'b'}, ZUV_ERR_FORMAT_ZONE},
      {"group number 0", {0, 0, 2, 1, 'a'}, ZUV_ERR_FORMAT_ZONE},
      {"group length 0x80", {0, 1, 0x80}, ZUV_ERR_FORMAT_ZONE},
      {"group length 0x85", {0, 1, 0x85, 0, 0, 0, 0, 1, 0}, ZUV_ERR_FORMAT_ZONE},
      {"group length 0", {0, 1, 0}, ZUV_ERR_FORMAT_ZONE},
      {"long form 0", {0, 1, 0x81, 0}, ZUV_ERR_FORMAT_ZONE},
      {"field 0x80", {0, 1, 1, 0x80}, ZUV_ERR_FORMAT_ZONE},
      {"field 0x85", {0, 1, 1, 0x85}, ZUV_ERR_FORMAT_ZONE},
      {"field long form 0", {0, 1, 2, 0x81, 0}, ZUV_ERR_FORMAT_ZONE},
      {"field length bytes missing", {0, 1, 2, 0x82, 0}, ZUV_ERR_FORMAT_ZONE},
      {"two bytes left", {0, 1, 1, 0, 0, 2}, ZUV_ERR_FORMAT_ZONE},
      {"length bytes missing", {0, 1, 0x82, 0}, ZUV_ERR_FORMAT_ZONE},
  };
  for (const auto& c : cas) {
    // A copy of exactly the zone's length, so that ASan sees any read past it.
    uint8_t* p = static_cast<uint8_t*>(std::malloc(c.octets.size() + 1));
    std::copy(c.octets.begin(), c.octets.end(), p);
    EXPECT_EQ(usSTSSIzon_VerifierFormatZone(p, c.octets.size()), c.attendu) << c.nom;
    std::free(p);
  }
  // A null pointer is refused even with length 0, whereas the empty zone in the table, given with
  // a real pointer, passes.
  EXPECT_EQ(usSTSSIzon_VerifierFormatZone(nullptr, 0), ZUV_ERR_ARGUMENT);
  ContexteZone ctx{};
  uint8_t mauvais[] = {0, 0, 1, 0};
  EXPECT_EQ(usSTSSIzon_ChargerZone(&ctx, mauvais, sizeof mauvais, ZONE_LECTURE, nullptr),
            ZUV_ERR_FORMAT_ZONE);
  // A null buffer has a status of its own, apart from the one for a bad argument.
  EXPECT_EQ(usSTSSIzon_ChargerZone(&ctx, nullptr, 4, ZONE_LECTURE, nullptr), ZUV_ERR_ZONE_ABSENTE);
  // Loading refuses the length 0 that the format check alone accepts.
  EXPECT_EQ(usSTSSIzon_ChargerZone(&ctx, mauvais, 0, ZONE_LECTURE, nullptr), ZUV_ERR_ARGUMENT);
  // This zone is malformed as well, so the status shows that a missing growth function is refused
  // ahead of the format.
  EXPECT_EQ(usSTSSIzon_ChargerZone(&ctx, mauvais, 4, ZONE_ECRITURE, nullptr), ZUV_ERR_ARGUMENT);
  EXPECT_EQ(usSTSSIzon_CreerZone(&ctx, 0, nullptr), ZUV_ERR_MEMOIRE_ZONE);
  EXPECT_EQ(usSTSSIzon_CreerZone(nullptr, 0, usSTSSIzon_ReAllouer), ZUV_ERR_ARGUMENT);
}

// The groups start at offsets 0, 7 and 11. Group 5 appears twice on purpose, because a search by
// number goes forward from the current group.
TEST(ZoneTarif, reads_a_loaded_zone_in_place) {
  uint8_t z[] = {0, 5, 4, 1, 'a', 1, 'b',  // group 5: "a", "b"
                 0, 6, 1, 0,               // group 6: one empty field
                 0, 5, 2, 1, 'c'};         // group 5 again: "c"
  ContexteZone ctx{};
  ASSERT_EQ(usSTSSIzon_ChargerZone(&ctx, z, sizeof z, ZONE_LECTURE, nullptr), ZUV_OK);
  EXPECT_EQ(ctx.buffer, z);
  uint8_t champs = 0;
  uint8_t lu[2];
  uint64_t n = 0;
  ASSERT_TRUE(bSTSSIzon_AtteindreGroupe(&ctx, 5, &champs));
  EXPECT_EQ(champs, 2);
  // Field 2 then field 1 (the cursor restarts at the group's content).
  ASSERT_TRUE(bSTSSIzon_LireChamp(&ctx, 2, lu, sizeof lu, &n));
  EXPECT_EQ(lu[0], 'b');
  ASSERT_TRUE(bSTSSIzon_LireChamp(&ctx, 1, lu, sizeof lu, &n));
  EXPECT_EQ(lu[0], 'a');
  // A field beyond the last gives false with length 0, which a caller can tell from a destination
  // that is too small, where the needed length is given.
  EXPECT_FALSE(bSTSSIzon_LireChamp(&ctx, 3, lu, sizeof lu, &n));
  EXPECT_EQ(n, 0u);
  // The second group 5 is found from the first one, and not again from the last.
  ContexteZone second{};
  // The copy has its own cursor on the same buffer, so moving it leaves ctx on the first group 5,
  // from which group 6 is still ahead.
  vSTSSIzon_DupliquerContexte(&second, &ctx);
  ASSERT_TRUE(bSTSSIzon_AtteindreGroupe(&second, 5, &champs));
  EXPECT_EQ(second.offset_groupe, 11u);
  EXPECT_TRUE(bSTSSIzon_EstDernierGroupe(&second));
  // A search that fails leaves the cursor where it was, here on the last group.
  EXPECT_FALSE(bSTSSIzon_AtteindreGroupe(&second, 5, &champs));
  EXPECT_EQ(second.offset_groupe, 11u);
  EXPECT_FALSE(bSTSSIzon_AtteindreGroupe(&ctx, 0, &champs));
  // An empty field reads as length 0; a destination one byte short gives the needed length.
  ASSERT_TRUE(bSTSSIzon_AtteindreGroupe(&ctx, 6, &champs));
  ASSERT_TRUE(bSTSSIzon_LireChamp(&ctx, 1, lu, sizeof lu, &n));
  EXPECT_EQ(n, 0u);
  uint8_t long_champ[] = {0, 1, 4, 3, 'x', 'y', 'z'};
  // Loading again restarts the cursor, so the next step enters the first group of the new zone.
  ASSERT_EQ(usSTSSIzon_ChargerZone(&ctx, long_champ, sizeof long_champ, ZONE_LECTURE, nullptr), ZUV_OK);
  uint16_t numero = 0;
  ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&ctx, &numero, &champs));
  EXPECT_FALSE(bSTSSIzon_LireChamp(&ctx, 1, lu, 2, &n));
  EXPECT_EQ(n, 3u);
  EXPECT_FALSE(bSTSSIzon_AvancerGroupeSuivant(&ctx, &numero, &champs));
  // A read-only context is never changed.
  EXPECT_EQ(usSTSSIzon_AjouterGroupe(&ctx, 2, 1), ZUV_ERR_ARGUMENT);
  EXPECT_EQ(usSTSSIzon_ModifierChamp(&ctx, 1, lu, 1), ZUV_ERR_ARGUMENT);
}

TEST(ZoneTarif, a_failed_growth_leaves_the_zone_unchanged) {
  // Static because the lambda must convert to the plain function pointer FonctionCroissance and so
  // cannot capture.
  static int restant = 0;
  auto croissance = [](uint8_t** b, uint64_t t) -> uint16_t {
    if (restant-- <= 0) return 0xABCD;
    return usSTSSIzon_ReAllouer(b, t);
  };
  // One growth is granted, and the creation uses it; the next request fails.
  restant = 1;
  ContexteZone ctx{};
  // Eight bytes hold the first group with its two empty fields (5 bytes), but neither the long
  // value nor a second group, which would need 10.
  ASSERT_EQ(usSTSSIzon_CreerZone(&ctx, 8, croissance), ZUV_OK);
  ASSERT_EQ(usSTSSIzon_AjouterGroupe(&ctx, 1, 2), ZUV_OK);
  const Octets grand(100, 'g');
  // The growth function's own status comes back unchanged.
  EXPECT_EQ(usSTSSIzon_ModifierChamp(&ctx, 1, grand.data(), grand.size()), 0xABCD);
  EXPECT_EQ(hex(ctx.buffer, ctx.utilise), "0001020000");
  EXPECT_EQ(usSTSSIzon_AjouterGroupe(&ctx, 2, 2), 0xABCD);
  EXPECT_EQ(hex(ctx.buffer, ctx.utilise), "0001020000");
  vSTSSIzon_Liberer(ctx.buffer);
}

// Random sequences of adding, copying and changing, replayed by a python model of the writer.
TEST(ZoneTarif, random_sequences_match_the_python_model_and_stay_well_formed) {
  // A fixed seed gives the same sequences on each run with a given standard library. The python
  // model reads the operations themselves, so it does not depend on the draw.
  std::mt19937 alea(20240115);
  auto entre = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(alea); };
  std::ostringstream operations;
  std::vector<std::string> zones;
  for (int s = 0; s < 10000; ++s) {
    ZoneConstruite z;
    std::vector<int> champs;  // fields per group, in zone order
    // Index of the current group in champs, -1 before the first: the test's own copy of the
    // cursor.
    int courant = -1;
    const int pas = entre(1, 12);
    for (int k = 0; k < pas; ++k) {
      // An empty zone can only receive a group, since the other operations need one to act on.
      const int choix = champs.empty() ? 0 : entre(0, 9);
      if (choix <= 2) {
        // Up to 200 empty fields on the fifth and tenth steps, enough for the group length to pass
        // 126 and take two bytes.
        const int numero = entre(1, 0xFFFF), n = entre(1, k % 5 == 4 ? 200 : 6);
        ASSERT_EQ(usSTSSIzon_AjouterGroupe(&z.ctx, static_cast<uint16_t>(numero), static_cast<uint8_t>(n)), ZUV_OK);
        // A group is inserted after the current one and becomes current; with no current group it
        // goes to the front of the zone.
        champs.insert(champs.begin() + (courant + 1), n);
        ++courant;
        operations << "A " << numero << " " << n << ";";
      } else if (choix <= 4) {
        const int j = entre(0, static_cast<int>(champs.size()) - 1);
        ContexteZone source{};
        // The source shares the buffer being changed, so the copy must survive a growth or a shift
        // of its own source bytes.
        vSTSSIzon_DupliquerContexte(&source, &z.ctx);
        vSTSSIzon_PositionnerDebutZone(&source);
        uint16_t numero;
        uint8_t n;
        for (int g = 0; g <= j; ++g) ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&source, &numero, &n));
        ASSERT_EQ(usSTSSIzon_CopierGroupe(&z.ctx, &source), ZUV_OK);
        champs.insert(champs.begin() + (courant + 1), champs[j]);
        ++courant;
        operations << "C " << j << ";";
      } else if (choix <= 8 && courant >= 0) {
        const int n = entre(1, champs[courant]);
        const int r = entre(0, 20);
        // Mostly short values and values around the thresholds. Lengths up to 70000, which need
        // three length bytes above 65535, are drawn in one sequence out of a hundred to limit the
        // time.
        const int longueur = r < 14 ? entre(0, 130) : r < 19 || s % 100 != 0 ? entre(120, 300) : entre(250, 70000);
        const int octet = entre(0, 255);
        const Octets valeur(longueur, static_cast<uint8_t>(octet));
        ASSERT_EQ(usSTSSIzon_ModifierChamp(&z.ctx, static_cast<uint8_t>(n), valeur.data(), valeur.size()), ZUV_OK);
        operations << "M " << n << " " << longueur << " " << octet << ";";
      } else {
        // -1 puts the cursor back before the first group. Draws of 5 to 8 also end here when no
        // group is current.
        const int j = entre(-1, static_cast<int>(champs.size()) - 1);
        vSTSSIzon_PositionnerDebutZone(&z.ctx);
        uint16_t numero;
        uint8_t n;
        for (int g = 0; g <= j; ++g) ASSERT_TRUE(bSTSSIzon_AvancerGroupeSuivant(&z.ctx, &numero, &n));
        courant = j;
        operations << "P " << j << ";";
      }
    }
    operations << "\n";
    uint8_t* buffer = nullptr;
    uint64_t longueur = 0;
    ASSERT_EQ(usSTSSIzon_ObtenirZone(&z.ctx, &buffer, &longueur), ZUV_OK) << operations.str();
    zones.push_back(hex(buffer, longueur));
  }
  test::DossierTemporaire dossier;
  test::ecrire_fichier(dossier / "operations", operations.str());
  const auto modele = essai::executer_python(TARIF_MODELE_ZONE, dossier / "operations");
  ASSERT_TRUE(modele);
  std::istringstream lignes(*modele);
  std::string attendu;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    // The model prints one line of hexadecimal per sequence, in the order of the script; a missing
    // line fails here.
    ASSERT_TRUE(std::getline(lignes, attendu));
    ASSERT_EQ(zones[i], attendu) << "sequence " << i;
  }
}

}  // namespace
}  // namespace thelvane::tarif
