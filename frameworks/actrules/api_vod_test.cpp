// The frame of the exported functions, in process: the guard, the argument checks, the
// initialisation and termination, the searches, the version, the save and the component files,
// over the test norm and the built siblings.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "essai_vod_test.h"
#include "statuts_vod.h"

namespace {

using vod::test::CadreVOD;
using vod::test::Installation;
using vod::test::lire_zone;

// Statuses are compared as text so that a failed expectation prints them in the hexadecimal form
// of the tables below. Four digits are enough for a uint16_t, so "0x", the digits and the
// terminator take 7 of the 8 bytes: 0 gives "0x0000".
std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

// A valid input zone: group 3100 with one act code.
std::vector<uint8_t> zone3100() { return {0x0C, 0x1C, 8, 7, 'A', 'A', 'F', 'A', '0', '0', '1'}; }

// Options of an installation: which keys korum.ini names, and the reference file's bytes.
Installation::Options options(bool table, bool modification, bool travail, std::string octets = {}) {
  // The fields of o that are not set here keep their defaults. An omitted octets argument arrives
  // as an empty string, and the callers that omit it still expect a working installation.
  Installation::Options o;
  o.repertoireTable = table;
  o.repertoireModification = modification;
  o.travail = travail;
  o.octets = std::move(octets);
  return o;
}

// A marker that is compared and not dereferenced. It differs from nullptr, so a test can tell an
// output left alone from one that the call reset to null.
uint8_t* const SENTINELLE = reinterpret_cast<uint8_t*>(0x1);

// Functions with different signatures are wrapped in one callable type, so a single loop can hand
// each of them the same three outputs. The wrappers of functions without outputs ignore the
// parameters, and their checks on p, t and r then hold trivially; only the status counts there.
TEST_F(CadreVOD, before_initialisation_every_function_answers_not_loaded_with_outputs_untouched) {
  // The zone is well formed, so the refusal cannot come from its content: 0x0C 0x1C is 12 * 256 +
  // 28 = 3100, 8 covers what follows in the group, and 7 is the length of the code AAFA001.
  std::vector<uint8_t> z = zone3100();
  struct Cas {
    const char* nom;
    std::function<uint16_t(uint8_t**, unsigned long*, char*)> appel;
  };
  const std::vector<Cas> cas = {
      {"TermLIB", [](uint8_t**, unsigned long*, char*) { return VOD_TermLIB(); }},
      {"LireVersion", [](uint8_t** p, unsigned long* t, char*) { return VOD_LireVersion(p, t); }},
      {"SauvegarderReferentiel", [](uint8_t**, unsigned long*, char*) { return VOD_SauvegarderReferentiel("x"); }},
      {"RechercherParMotCle", [](uint8_t** p, unsigned long* t, char*) { return VOD_RechercherParMotCle("dent", 0, p, t); }},
      {"RechercherParFiltre", [](uint8_t** p, unsigned long* t, char*) { return VOD_RechercherParFiltre("", p, t); }},
      {"ConsulterDonnee", [&](uint8_t** p, unsigned long* t, char*) {
         return VOD_ConsulterDonnee("CCAM-10", "20200101", z.data(), z.size(), p, t); }},
      {"ModifierDonnee", [&](uint8_t**, unsigned long*, char*) { return VOD_ModifierDonnee("CCAM-37", "20200101", z.data(), z.size()); }},
      {"AnnulerModification", [&](uint8_t**, unsigned long*, char*) { return VOD_AnnulerModification("TB12", nullptr, 0); }},
      {"ControlerDonnees", [&](uint8_t**, unsigned long*, char* r) {
         return VOD_ControlerDonnees("C-Ccam", "20200101", z.data(), z.size(), r); }},
      {"AppliquerRegle", [&](uint8_t** p, unsigned long* t, char*) { return VOD_AppliquerRegle("C-Pu", z.data(), z.size(), p, t); }},
      {"ControleComplet", [&](uint8_t** p, unsigned long* t, char*) { return VOD_ControleComplet(z.data(), z.size(), p, t); }},
      // The guard runs before the checks: even wrong arguments get 0xDF00.
      {"LireVersion without outputs", [](uint8_t**, unsigned long*, char*) { return VOD_LireVersion(nullptr, nullptr); }},
      {"ConsulterDonnee with a bad date", [](uint8_t** p, unsigned long* t, char*) {
         return VOD_ConsulterDonnee("CCAM-10", "2020", nullptr, 0, p, t); }},
  };
  for (const Cas& c : cas) {
    // The outputs get fresh, recognisable values for each case, so a write made by one function
    // cannot hide behind the result of the one before.
    uint8_t* p = SENTINELLE;
    unsigned long t = 77;
    char r = '?';
    EXPECT_EQ(hex(c.appel(&p, &t, &r)), "0xDF00") << c.nom;
    EXPECT_EQ(p, SENTINELLE) << c.nom;
    EXPECT_EQ(t, 77u) << c.nom;
    EXPECT_EQ(r, '?') << c.nom;
  }
}

// The second initialisation is refused with 0xD600, but the first load must survive that refusal:
// LireVersion still answers. After VOD_TermLIB the guard is back, a second termination included,
// and the same configuration can be loaded again with status 0.
TEST_F(CadreVOD, initialisation_loads_once_and_again_after_termination) {
  Installation inst;
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0x0000");
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0xD600");
  uint8_t* p = nullptr;
  unsigned long t = 0;
  ASSERT_EQ(VOD_LireVersion(&p, &t), 0);
  VOD_LibererZoneMem(p);
  EXPECT_EQ(hex(VOD_TermLIB()), "0x0000");
  EXPECT_EQ(hex(VOD_LireVersion(&p, &t)), "0xDF00");
  EXPECT_EQ(hex(VOD_TermLIB()), "0xDF00");
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0x0000");
  ASSERT_EQ(VOD_LireVersion(&p, &t), 0);
  VOD_LibererZoneMem(p);
}

// A failed initialisation leaves the frame as before the call: nothing loaded, no registry,
// nothing left allocated (the sanitizer's leak check runs at exit).
TEST_F(CadreVOD, a_failed_initialisation_leaves_nothing_loaded) {
  // Each case breaks one thing in an otherwise complete installation. The replacements given to
  // norme name a source file, the text to find and the text to put in its place. The case called
  // "no reference file" does have a file, holding the single byte "x", hence 0xD640; a file that
  // is really absent answers 0xD610 further down.
  struct Cas {
    const char* nom;
    Installation::Options options;
    const char* statut;
  } cas[] = {
      {"no [VOD] repertoiretable", options(false, true, true), "0xD680"},
      {"no reference file", options(true, true, true, "x"), "0xD640"},
      {"a field description with an unknown format letter",
       options(true, true, true, vod::test::norme({{"t051_champs.txt", "LIGNE C:\"A\" C:\"C\" S:7 S:7", "LIGNE C:\"Z\" C:\"C\" S:7 S:7"}})),
       "0xDFFE"},
      {"a field description with an unknown type letter",
       options(true, true, true, vod::test::norme({{"t051_champs.txt", "LIGNE C:\"A\" C:\"C\" S:7 S:7", "LIGNE C:\"A\" C:\"Q\" S:7 S:7"}})),
       "0xDFFE"},
      {"a description nested in itself",
       options(true, true, true, vod::test::norme(
           {{"t053_fils_super_groupes.txt", "GROUPE acte\nLIGNE P:050/g1000 S:65535 S:1 S:1",
             "GROUPE acte\nLIGNE S:65535 P:049/acte S:1 S:1"},
            {"t053_fils_super_groupes.txt", "GROUPE r1_CCAM-1\nLIGNE P:050/g3100 S:65535 S:1 S:1",
             "GROUPE r1_CCAM-1\nLIGNE S:65535 P:049/acte S:1 S:1"}})),
       "0xDFFE"},
  };
  for (const Cas& c : cas) {
    Installation inst(c.options);
    // The cases run one after another in the same process, so this status also shows that the
    // previous failure left nothing behind: a referential still loaded would answer 0xD600
    // instead.
    EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), c.statut) << c.nom;
    uint8_t* p = SENTINELLE;
    unsigned long t = 5;
    EXPECT_EQ(hex(VOD_LireVersion(&p, &t)), "0xDF00") << c.nom;
    // Termination is refused as well. A caller therefore has nothing to undo after one of these
    // failures and must not expect VOD_TermLIB to return 0.
    EXPECT_EQ(hex(VOD_TermLIB()), "0xDF00") << c.nom;
  }
  // The missing file itself: the referential cannot open it.
  Installation sansFichier;
  // The file is deleted once the installation has been built, so korum.ini still names a valid
  // folder and only the opening of table_v2.vod can fail.
  std::remove((sansFichier.tables() + "/table_v2.vod").c_str());
  EXPECT_EQ(hex(VOD_InitLIB2(sansFichier.korum().c_str())), "0xD610");
  // Without repertoireModification the table folder serves both.
  Installation sansModif(options(true, false, true));
  EXPECT_EQ(hex(VOD_InitLIB2(sansModif.korum().c_str())), "0x0000");
}

// Where a call carries two errors, the expected status tells which check comes first. The filter
// "ab" with null outputs gives 0xF802, so the filter is checked before the outputs; a date of
// seven digits with a null zone gives 0xF802 and not 0xF803, so the date is checked before the
// zone.
TEST_F(CadreVOD, arguments_are_checked_in_order_after_the_guard) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  std::vector<uint8_t> z = zone3100();
  uint8_t* p = nullptr;
  unsigned long t = 0;
  char r = '?';
  struct Cas {
    const char* nom;
    std::function<uint16_t()> appel;
    const char* statut;
  };
  // Neighbouring cases separate statuses that are easily confused. An unknown keyword answers
  // 0xD002, while a known one whose acts are all removed by the mask answers 0xD001. For a
  // function with input, a null zone of size 4 and a real zone of size 0 both give 0xF803; for one
  // without input, a size of 3 is enough for 0xA000 even though the pointer is null.
  const std::vector<Cas> cas = {
      {"keyword null", [&] { return VOD_RechercherParMotCle(nullptr, 0, &p, &t); }, "0xF802"},
      {"keyword empty", [&] { return VOD_RechercherParMotCle("", 0, &p, &t); }, "0xF802"},
      {"keyword canonically empty", [&] { return VOD_RechercherParMotCle("-- !", 0, &p, &t); }, "0xF802"},
      {"keyword without output pointer", [&] { return VOD_RechercherParMotCle("dent", 0, nullptr, &t); }, "0xF800"},
      {"keyword without size", [&] { return VOD_RechercherParMotCle("dent", 0, &p, nullptr); }, "0xF800"},
      {"keyword unknown", [&] { return VOD_RechercherParMotCle("inconnu", 0, &p, &t); }, "0xD002"},
      {"keyword whose acts miss the mask", [&] { return VOD_RechercherParMotCle("radiographie", 1, &p, &t); }, "0xD001"},
      {"filter null", [&] { return VOD_RechercherParFiltre(nullptr, &p, &t); }, "0xF802"},
      {"filter in lower case", [&] { return VOD_RechercherParFiltre("ab", &p, &t); }, "0xF802"},
      {"filter of five letters", [&] { return VOD_RechercherParFiltre("ABCDE", &p, &t); }, "0xF802"},
      {"filter with a digit", [&] { return VOD_RechercherParFiltre("AB1", &p, &t); }, "0xF802"},
      {"filter matching nothing", [&] { return VOD_RechercherParFiltre("ZZ", &p, &t); }, "0xD001"},
      {"filter before its output check", [&] { return VOD_RechercherParFiltre("ab", nullptr, nullptr); }, "0xF802"},
      {"consult: identifier null", [&] { return VOD_ConsulterDonnee(nullptr, "20200101", z.data(), z.size(), &p, &t); }, "0xF802"},
      {"consult: identifier empty", [&] { return VOD_ConsulterDonnee("", "20200101", z.data(), z.size(), &p, &t); }, "0xF802"},
      {"consult: date null", [&] { return VOD_ConsulterDonnee("CCAM-10", nullptr, z.data(), z.size(), &p, &t); }, "0xF802"},
      {"consult: 30 February", [&] { return VOD_ConsulterDonnee("CCAM-10", "20200230", z.data(), z.size(), &p, &t); }, "0xF802"},
      {"consult: 12 digits not ending 0000", [&] { return VOD_ConsulterDonnee("CCAM-10", "202001011200", z.data(), z.size(), &p, &t); }, "0xF802"},
      {"consult: no output", [&] { return VOD_ConsulterDonnee("CCAM-10", "20200101", z.data(), z.size(), nullptr, &t); }, "0xF800"},
      {"consult: no input for a function with input", [&] { return VOD_ConsulterDonnee("CCAM-10", "20200101", nullptr, 4, &p, &t); }, "0xF803"},
      {"consult: size 0 for a function with input", [&] { return VOD_ConsulterDonnee("CCAM-10", "20200101", z.data(), 0, &p, &t); }, "0xF803"},
      {"consult: input for a function without input", [&] { return VOD_ConsulterDonnee("TB12-1", "20200101", nullptr, 3, &p, &t); }, "0xA000"},
      {"modify: no input zone", [&] { return VOD_ModifierDonnee("CCAM-37", "20200101", nullptr, 0); }, "0xF803"},
      {"modify: bad date before the zone", [&] { return VOD_ModifierDonnee("CCAM-37", "2020010", nullptr, 0); }, "0xF802"},
      {"cancel: input for a function without input", [&] { return VOD_AnnulerModification("TB12", z.data(), z.size()); }, "0xA000"},
      {"control: no result address", [&] { return VOD_ControlerDonnees("C-Ccam", "20200101", z.data(), z.size(), nullptr); }, "0xF802"},
      {"control: no input zone", [&] { return VOD_ControlerDonnees("C-Ccam", "20200101", nullptr, 0, &r); }, "0xF803"},
      {"rule: no output", [&] { return VOD_AppliquerRegle("C-Pu", z.data(), z.size(), &p, nullptr); }, "0xF800"},
      {"full control: no input", [&] { return VOD_ControleComplet(nullptr, 0, &p, &t); }, "0xF803"},
      {"save: 201 characters", [&] { return VOD_SauvegarderReferentiel(std::string(201, 'x').c_str()); }, "0xF802"},
      {"version: no size", [&] { return VOD_LireVersion(&p, nullptr); }, "0xF800"},
  };
  for (const Cas& c : cas) {
    // The lambdas capture p and t by reference, so resetting them here changes what the next call
    // receives. The two cases that pass null outputs on purpose do not touch them.
    p = SENTINELLE;
    t = 9;
    EXPECT_EQ(hex(c.appel()), c.statut) << c.nom;
    // A failure never hands an output over.
    EXPECT_TRUE(p == nullptr || p == SENTINELLE) << c.nom;
  }
}

// No Installation is created, so these calls run without a loaded referential and still do not
// answer 0xDF00. A missing address gives 0xF800 and a size of 0 gives 0xF802.
TEST_F(CadreVOD, allocation_of_zones_needs_no_referential) {
  void* p = nullptr;
  EXPECT_EQ(hex(VOD_AllouerZoneMem(nullptr, 10)), "0xF800");
  EXPECT_EQ(hex(VOD_AllouerZoneMem(&p, 0)), "0xF802");
  EXPECT_EQ(hex(VOD_AllouerZoneMem(&p, 64)), "0x0000");
  ASSERT_NE(p, nullptr);
  // Writing the last of the 64 bytes lets the sanitizer catch a block shorter than the size asked
  // for.
  static_cast<uint8_t*>(p)[63] = 1;
  VOD_LibererZoneMem(p);
  // Releasing a null pointer must be harmless: callers release their output without looking at
  // whether the call delivered one.
  VOD_LibererZoneMem(nullptr);
}

TEST_F(CadreVOD, version_group_holds_the_header_values_and_the_software_version) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  uint8_t* p = nullptr;
  unsigned long t = 0;
  ASSERT_EQ(VOD_LireVersion(&p, &t), 0);
  // lire_zone turns the bytes into groups, each with its identifier and its fields as text. The
  // zone stays allocated after decoding and is released at the end.
  const auto g = lire_zone(p, t);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].identifiant, 3600);
  // No modifications file yet: the date of the last modification is not set, an empty field.
  const std::vector<std::string> attendus = {"1000", "06100", "", "NORME00001",
                                             "Norme d'essai du r\xE9" "f\xE9rentiel", "7", "0304"};
  // Fields are compared by position, and the save test below relies on the same positions: index 2
  // is the modification date, 4 the comment and 5 the revision. The expected literal is cut after
  // \xE9 because the f that follows is a hexadecimal digit and would be read as part of the
  // escape.
  EXPECT_EQ(g[0].champs, attendus);
  VOD_LibererZoneMem(p);
}

// The frame filters the answer: "lésion" gives two acts with frame 0 and only AAFA001 with frame
// 2. Spaces around the keyword and the case of its letters, accented ones included, do not change
// what is found.
TEST_F(CadreVOD, searches_by_keyword_answer_the_indexed_acts_within_the_frame) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  struct Cas {
    const char* motCle;
    unsigned long cadre;
    std::vector<std::string> codes;
  } cas[] = {
      // Accented Windows-1252, any case: the canonical form finds the keyword.
      {"l\xE9sion", 0, {"AAFA001", "BACA008"}},
      {"L\xC9SION", 2, {"AAFA001"}},
      {"  dent ", 0, {"HBGD035"}},
  };
  for (const Cas& c : cas) {
    uint8_t* p = nullptr;
    unsigned long t = 0;
    // An ASSERT is needed here, as lire_zone would otherwise read a zone that was not delivered.
    ASSERT_EQ(hex(VOD_RechercherParMotCle(c.motCle, c.cadre, &p, &t)), "0x0000") << c.motCle;
    const auto g = lire_zone(p, t);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].identifiant, 3000);
    // The group starts with the number of codes, then lists them: for "lésion" with frame 0 the
    // expected fields are "2", "AAFA001", "BACA008".
    std::vector<std::string> attendus = {std::to_string(c.codes.size())};
    attendus.insert(attendus.end(), c.codes.begin(), c.codes.end());
    EXPECT_EQ(g[0].champs, attendus) << c.motCle;
    VOD_LibererZoneMem(p);
  }
}

// The empty filter lists every act of the index, read back by an independent decoder.
TEST_F(CadreVOD, the_empty_filter_lists_every_act_of_the_norm) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  uint8_t* p = nullptr;
  unsigned long t = 0;
  ASSERT_EQ(VOD_RechercherParFiltre("", &p, &t), 0);
  thelvane::test::DossierTemporaire d;
  // The string is built with the explicit size t because a zone is binary and may contain zero
  // bytes. Once the copy is on disk the zone can be released, before the decoder runs.
  thelvane::test::ecrire_fichier(d / "zone", std::string(reinterpret_cast<char*>(p), t));
  VOD_LibererZoneMem(p);
  const std::string commande = std::string("python3 ") + THELVANE_ACTRULES_DECODEUR + " " + (d / "zone") + " > " + (d / "lu");
  // The Python decoder runs as a separate process, so an encoding error shared by the library and
  // lire_zone would still show. Its exit status is checked first, since a failed run would leave
  // an unusable output file.
  ASSERT_EQ(std::system(commande.c_str()), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(d / "lu"), "3000|14|AAFA001|BACA008|HBGD035|LAQK003|NZFA010|YYYY010|ZBAA001|ZBAA002|ZBAA003|ZBAA004|ZBAA005|ZBAA006|ZBAA007|ZBAA008\n");

  // With letters given, the filter keeps the codes that start with them: of the 14 acts only
  // HBGD035 starts with "HB".
  ASSERT_EQ(VOD_RechercherParFiltre("HB", &p, &t), 0);
  const auto g = lire_zone(p, t);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].champs, (std::vector<std::string>{"1", "HBGD035"}));
  VOD_LibererZoneMem(p);
}

// Identifiers are matched whatever their case: "c-pu", "ccam-37" and "dUMP" are all found. An
// identifier of another family is answered 0xD000 by consult, modify and cancel, but 0xD100 by
// control and rule.
TEST_F(CadreVOD, identifiers_are_found_in_their_own_family_only) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  std::vector<uint8_t> z = zone3100();
  uint8_t* p = nullptr;
  unsigned long t = 0;
  char r = '?';
  // Found: the request reaches its handler, whose controller misses the mandatory first group of
  // its description (3400 of the rule, 3102 of the consult query, 3200 of the control).
  EXPECT_EQ(hex(VOD_AppliquerRegle("c-pu", z.data(), z.size(), &p, &t)), "0xBD48");
  EXPECT_EQ(hex(VOD_ConsulterDonnee("ccam-37", "20200101", z.data(), z.size(), &p, &t)), "0xBC1E");
  EXPECT_EQ(hex(VOD_ControlerDonnees("C-CCAM", "20200101", z.data(), z.size(), &r)), "0xBC80");
  // The answer character is written once the handler was reached.
  EXPECT_EQ(r, 'N');
  // Another family's identifier is not found.
  EXPECT_EQ(hex(VOD_ConsulterDonnee("c-pu", "20200101", z.data(), z.size(), &p, &t)), "0xD000");
  EXPECT_EQ(hex(VOD_ConsulterDonnee("C-Ccam", "20200101", z.data(), z.size(), &p, &t)), "0xD000");
  EXPECT_EQ(hex(VOD_ModifierDonnee("CCAM-10", "20200101", z.data(), z.size())), "0xD000");
  EXPECT_EQ(hex(VOD_AnnulerModification("CCAM-10", z.data(), z.size())), "0xD000");
  // The character is set back to '?' because the call above left 'N' in it. It must stay '?' this
  // time, as an unknown identifier is refused before the handler that writes the answer.
  r = '?';
  EXPECT_EQ(hex(VOD_ControlerDonnees("CCAM-10", "20200101", z.data(), z.size(), &r)), "0xD100");
  EXPECT_EQ(r, '?');
  EXPECT_EQ(hex(VOD_AppliquerRegle("C-Ccam", z.data(), z.size(), &p, &t)), "0xD100");
  // A function without input accepts no zone at all, then reaches its handler.
  EXPECT_EQ(hex(VOD_ConsulterDonnee("TB12-1", "20200101", nullptr, 0, &p, &t)), "0x0000");
  EXPECT_NE(p, nullptr);
  VOD_LibererZoneMem(p);
  // The status 0xD005 differs from the 0xD000 of an unknown identifier, so the lower-case "tb12"
  // was recognised and the refusal comes from its handler.
  EXPECT_EQ(hex(VOD_AnnulerModification("tb12", nullptr, 0)), "0xD005");
  // The full control passes over the group 3100 and misses the practitioner's group 1120.
  EXPECT_EQ(hex(VOD_ControleComplet(z.data(), z.size(), &p, &t)), "0xB460");
  // Before the full control p still held the address released above, so a null here was written by
  // the failing call itself. A caller can then release its output without freeing the same zone
  // twice.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(t, 0u);
  // The dump answers at once, without output.
  p = SENTINELLE;
  // Success does not guarantee a zone: the status is 0 and the marker has been replaced by null,
  // so a caller must test the pointer before reading.
  EXPECT_EQ(hex(VOD_ConsulterDonnee("dUMP", "20200101", nullptr, 0, &p, &t)), "0x0000");
  EXPECT_EQ(p, nullptr);
}

// True for a file as well as for a folder. Any failure of stat counts as absence, an unreadable
// parent folder included.
bool existe(const std::string& chemin) {
  struct stat s{};
  return ::stat(chemin.c_str(), &s) == 0;
}

TEST_F(CadreVOD, save_writes_the_modifications_file_only_when_there_is_something_to_save) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  const std::string fichier = inst.modifs() + "/modrefv2.vod";
  // Nothing has been modified since the load, and a null or an empty comment adds nothing to save:
  // the call succeeds without creating the file.
  EXPECT_EQ(hex(VOD_SauvegarderReferentiel(nullptr)), "0x0000");
  EXPECT_EQ(hex(VOD_SauvegarderReferentiel("")), "0x0000");
  EXPECT_FALSE(existe(fichier));
  // A comment alone is enough to cause a write. 200 characters is the longest one accepted; the
  // argument test above sees 201 refused with 0xF802.
  EXPECT_EQ(hex(VOD_SauvegarderReferentiel(std::string(200, 'c').c_str())), "0x0000");
  EXPECT_TRUE(existe(fichier));
  // The second save replaces the comment of the first, which the reload below confirms by finding
  // "X" and not the 200 letters.
  EXPECT_EQ(hex(VOD_SauvegarderReferentiel("X")), "0x0000");
  // Read back after a new load: the comment and the revision, one more per save.
  ASSERT_EQ(VOD_TermLIB(), 0);
  ASSERT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0x0000");
  uint8_t* p = nullptr;
  unsigned long t = 0;
  ASSERT_EQ(VOD_LireVersion(&p, &t), 0);
  const auto g = lire_zone(p, t);
  VOD_LibererZoneMem(p);
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(g[0].champs.size(), 7u);
  EXPECT_EQ(g[0].champs[4], "X");
  // The save dated the modifications file: 12 digits.
  EXPECT_EQ(g[0].champs[2].size(), 12u);
  // The time part of the date is written as "0000", the same form that the consult function
  // requires of a 12-digit date.
  EXPECT_EQ(g[0].champs[2].substr(8), "0000");
  // The norm starts at revision 7, as the version test shows. The two real saves bring it to 9,
  // and the two empty ones at the start do not count.
  EXPECT_EQ(g[0].champs[5], "9");
}

// Initialisation itself writes these files; no other call is made before they are read. File 21
// holds the first field of the version group with "N" in front, file 23 its last field unchanged.
TEST_F(CadreVOD, component_files_hold_the_referential_and_software_versions) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  EXPECT_EQ(thelvane::test::lire_fichier(inst.travail() + "/21.adm"), "N1000");
  EXPECT_EQ(thelvane::test::lire_fichier(inst.travail() + "/23.adm"), "0304");
}

// Without a working folder component 21 is skipped and component 23 fails with 0xF6F1: the
// status is returned, the referential stays loaded.
TEST_F(CadreVOD, an_empty_working_folder_answers_its_warning_with_the_referential_loaded) {
  Installation inst(options(true, true, false));
  // A status other than 0 does not always mean a failed load. The 0xD600 of the next call and the
  // version read afterwards prove that the referential is there, so a caller that stops on every
  // non-zero status would give up a usable library and leave it loaded.
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0xF6F1");
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0xD600");
  uint8_t* p = nullptr;
  unsigned long t = 0;
  ASSERT_EQ(VOD_LireVersion(&p, &t), 0);
  VOD_LibererZoneMem(p);
}

// Retry settings of the version files out of range: both component files answer 0xFF2A, a
// warning like the others: the referential stays loaded.
TEST_F(CadreVOD, invalid_retry_settings_of_the_version_files_leave_the_referential_loaded) {
  Installation inst;
  // The section is appended to the configuration already written, so the other keys stay valid and
  // the text "abc" in place of a number is the only fault.
  thelvane::test::ecrire_fichier(inst.korum(), thelvane::test::lire_fichier(inst.korum()) +
                                                   "[kob]\r\nrepetitionaccesfichier=abc\r\n");
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0xFF2A");
  EXPECT_EQ(hex(VOD_InitLIB2(inst.korum().c_str())), "0xD600");
  // With invalid settings the component file is not written at all.
  EXPECT_FALSE(existe(inst.travail() + "/21.adm"));
}

// Key ActivationTracesLog4c of section COMMUN reading exactly "1" switches the traces on.
TEST_F(CadreVOD, the_configuration_switches_the_traces_on_with_exactly_one) {
  // The value "11" starts with the accepted character and must still leave the traces off, which
  // excludes a comparison of the first character only.
  for (const char* valeur : {"0", "11", "1"}) {
    Installation inst;
    thelvane::test::ecrire_fichier(inst.korum(), "[COMMUN]\r\nActivationTracesLog4c=" + std::string(valeur) + "\r\n" +
                                                     thelvane::test::lire_fichier(inst.korum()));
    // The flag is a global that outlives the load, so it is cleared before each initialisation; a
    // 1 found afterwards then comes from this configuration.
    bActivationTrace = 0;
    ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0) << valeur;
    EXPECT_EQ(bActivationTrace, std::string(valeur) == "1" ? 1 : 0) << valeur;
    // Without this termination the next turn of the loop would be answered 0xD600 and its
    // configuration would not be read.
    ASSERT_EQ(VOD_TermLIB(), 0);
  }
}

}  // namespace
