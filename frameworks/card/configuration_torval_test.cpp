// The layer's start over real torval.ini files: its results and detail codes, the defaults of the
// exclusivity values, the single configuration and the end that makes it possible again.
#include "configuration_torval.h"

#include <gtest/gtest.h>

#include <string>

#include "essai_carte.h"
#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "configuration_torval_fuzz.cpp"

namespace carte {
namespace {

using essai::TracesCapturees;

// Each test gets its own temporary folder and trace capture. The helpers search the captured lines
// for a fragment, so a test need not know the whole line.
class ConfigurationTorval : public ::testing::Test {
 protected:
  void fichier(const std::string& contenu) { thelvane::test::ecrire_fichier(dossier_ / "torval.ini", contenu); }
  // The slash is needed because the layer appends "torval.ini" directly to the folder.
  std::string dossier() const { return dossier_.chemin() + "/"; }
  bool trace(const std::string& texte) const {
    for (const auto& l : traces_.lignes())
      if (l.texte.find(texte) != std::string::npos) return true;
    return false;
  }
  // Gives the priority of the first matching line, or -1 when there is none.
  int niveau(const std::string& texte) const {
    for (const auto& l : traces_.lignes())
      if (l.texte.find(texte) != std::string::npos) return l.priorite;
    return -1;
  }
  thelvane::test::DossierTemporaire dossier_;
  TracesCapturees traces_;
};

// Being a std::string, it lets the tables join it to literals with +, which two bare literals do
// not allow.
const std::string PCSC = "TypeLecteur=TORPCSC\n";

// Each row breaks one rule. A missing NbLecteur gives detail 3 when another section follows, but 4
// when its section is the last, since the empty default then reads as 0. Similarly, a second
// reader without its section ends as an unknown type.
TEST_F(ConfigurationTorval, refuses_each_wrong_file_with_its_detail) {
  const struct {
    const char* nom;
    std::string contenu;
    uint16_t resultat;
    uint16_t detail;
    const char* ligne;  // the error line, "" when none is written
  } cas[] = {
      {"nb_absent_before_section", "[CONFIG]\nAutre=1\n[LECTEUR01]\n" + PCSC, 1, 3, "Champ NbLecteur absent"},
      {"nb_absent_only_section", "[CONFIG]\nAutre=1\n", 1, 4, "Champ NbLecteur incorrect"},
      {"nb_zero", "[CONFIG]\nNbLecteur=0\n", 1, 4, "Champ NbLecteur incorrect"},
      {"nb_eleven", "[CONFIG]\nNbLecteur=11\n", 1, 4, "Champ NbLecteur incorrect"},
      // 65537 must not wrap into one reader.
      {"nb_beyond_16_bits", "[CONFIG]\nNbLecteur=65537\n[LECTEUR01]\n" + PCSC, 1, 4, "Champ NbLecteur incorrect"},
      {"reader_section_missing", "[CONFIG]\nNbLecteur=2\n[LECTEUR01]\n" + PCSC, 1, 7, "Type lecteur inconnu"},
      {"type_unknown", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=torpcsc\n", 1, 7, "Type lecteur inconnu"},
      {"type_absent", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTempoExclusivite=5\n[FIN]\n", 1, 8,
       "Champ Type lecteur absent"},
      {"coupler_absent", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=TORTRVRM\n[FIN]\n", 1, 9,
       "Champ NumCoupleur absent"},
      {"coupler_zero", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=TORTRVRM\nNumCoupleur=0\n", 1, 11, ""},
      {"coupler_257", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=TORTRVRM\nNumCoupleur=257\n", 1, 11, ""},
      {"resource_absent",
       "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\nTypeLecteur=TORTRVRM\nNumCoupleur=2\n[FIN]\n", 1, 10,
       "Champ NomRessource absent"},
      {"tempo_five_characters", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC + "TempoExclusivite=10000\n", 1, 5,
       "TempoExclusivite mal renseign"},
      {"repetitions_four_characters",
       "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC + "RepetionExclusivite=1000\n", 1, 6,
       "RepetionExclusivite mal renseign"},
      // Past the file's reading, refused by the configuration itself, without an error line.
      {"tempo_1500", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC + "TempoExclusivite=1500\n", 1, 5, ""},
      {"tempo_zero_with_repetitions",
       "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC + "TempoExclusivite=0\nRepetionExclusivite=3\n", 1, 5, ""},
      {"repetitions_100", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC + "RepetionExclusivite=100\n", 1, 6, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    fichier(c.contenu);
    // The capture lasts for the whole table, so an error line left by the previous row would
    // otherwise be matched against this one.
    essai::capture().lignes.clear();
    // No detail code has this value, so the check below also proves that the call wrote one.
    uint16_t detail = 0xFFFF;
    EXPECT_EQ(ConfigTORVAL(&detail, dossier().c_str()), c.resultat);
    EXPECT_EQ(detail, c.detail);
    bool erreur = false;
    for (const auto& l : traces_.lignes())
      if (l.priorite == PRIORITE_ERREUR && l.texte.find("ERREUR =") != std::string::npos) {
        erreur = true;
        if (c.ligne[0] != '\0') {
          EXPECT_NE(l.texte.find(c.ligne), std::string::npos) << l.texte;
        }
      }
    // This works both ways: a row with a text must produce an error line, and a row with "" must
    // produce none.
    EXPECT_EQ(erreur, c.ligne[0] != '\0');
    // A refused configuration can be tried again.
    EXPECT_EQ(etat_torval().G_usNombreConfigTORVAL, 0);
  }
}

TEST_F(ConfigurationTorval, a_folder_without_the_file_or_too_long_gives_2_with_detail_1) {
  uint16_t detail = 0;
  EXPECT_EQ(ConfigTORVAL(&detail, dossier().c_str()), 2);
  EXPECT_EQ(detail, 1);
  EXPECT_TRUE(trace("fichier Torval.ini absent ou chemin du fichier Torval.ini incorrect"));
  // Cleared so that the second check cannot pass on the detail of the first call.
  detail = 0;
  // One character beyond the longest folder accepted, so it is refused by its length before a file
  // is looked for.
  const std::string long_dossier(1025, 'd');
  EXPECT_EQ(ConfigTORVAL(&detail, long_dossier.c_str()), 2);
  EXPECT_EQ(detail, 1);
}

// With a section after it, a missing key is reported as an error and the layer fills in 100 and 10
// with warnings. In the last section the reader returns the same defaults itself, and no warning
// appears.
TEST_F(ConfigurationTorval, missing_exclusivity_values_take_their_defaults_warned_only_before_another_section) {
  const struct {
    const char* nom;
    std::string contenu;
    bool avertissements;
  } cas[] = {
      {"followed_by_a_section", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC + "[AUTRE]\nX=1\n", true},
      {"last_section", "[CONFIG]\nNbLecteur=1\n[LECTEUR01]\n" + PCSC, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    fichier(c.contenu);
    essai::capture().lignes.clear();
    uint16_t detail = 0xFFFF;
    // The PC/SC transport picks the reader; without the PC/SC library that is no fault either.
    EXPECT_EQ(ConfigTORVAL(&detail, dossier().c_str()), 0);
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(trace("ConfigTORVAL : Tempo exclu : 100"));
    EXPECT_TRUE(trace("ConfigTORVAL : Repetition exclu : 10"));
    EXPECT_TRUE(trace("tempo_exclu : 100, repetition_exclu : 10"));
    // The fragments stop before the é, which the trace holds as a single cp1252 byte.
    EXPECT_EQ(trace("TempoExclusivite non renseign"), c.avertissements);
    EXPECT_EQ(trace("RepetionExclusivite  non renseign"), c.avertissements);
    if (c.avertissements) {
      EXPECT_EQ(niveau("TempoExclusivite non renseign"), PRIORITE_AVERTISSEMENT);
    }
    EXPECT_EQ(etat_torval().G_sModeInitTORVAL, 2);
    // A successful start counts, so without this the next row would get 3 instead of 0.
    EXPECT_EQ(FinTORVAL(), 0);
  }
}

// Follows the count through a whole cycle: 1 after the first start, 2 after the refused one, 0
// after FinTORVAL, then a start that succeeds again.
TEST_F(ConfigurationTorval, configures_once_until_the_end) {
  EXPECT_EQ(ConfigTORVAL(nullptr, nullptr), 0);
  // A reference to the shared state, so the checks further down see what the later calls changed.
  const EtatTorval& e = etat_torval();
  EXPECT_EQ(e.G_sModeInitTORVAL, 1);
  EXPECT_EQ(e.G_usCompteurLecteurs, 1);
  EXPECT_EQ(e.G_sErreurGest_LectNonInit, 0xFFFF);
  ASSERT_EQ(std::string(e.G_acApplication).size(), 8u);
  EXPECT_EQ(std::string(e.G_acApplication).substr(0, 3), "TOR");
  // The search begins after "TOR", so the five remaining characters must all be digits.
  EXPECT_EQ(std::string(e.G_acApplication).find_first_not_of("0123456789", 3), std::string::npos);
  EXPECT_TRUE(trace("TORVAL Version = 5.24.03"));
  EXPECT_TRUE(trace("utilCarte Version = 2.00.23"));
  EXPECT_TRUE(trace("Initialisation sans fichier de configuration."));

  essai::capture().lignes.clear();
  essai::capture().demarrages.clear();
  uint16_t detail = 0x1234;
  // This file would give 1 with detail 4 if it were read; getting 3 with the detail untouched
  // shows that the repeated call is refused first.
  fichier("[CONFIG]\nNbLecteur=0\n");
  EXPECT_EQ(ConfigTORVAL(&detail, dossier().c_str()), 3);
  EXPECT_EQ(detail, 0x1234);  // untouched
  EXPECT_TRUE(trace("ConfigTORVAL ne peut \xEAtre appel\xE9 qu'une seule fois"));
  EXPECT_EQ(e.G_sModeInitTORVAL, 1);
  EXPECT_EQ(e.G_usNombreConfigTORVAL, 2);
  EXPECT_TRUE(essai::capture().demarrages.empty());  // the trace is not reopened

  EXPECT_EQ(FinTORVAL(), 0);
  EXPECT_EQ(e.G_sModeInitTORVAL, 0);
  EXPECT_EQ(e.G_usNombreConfigTORVAL, 0);
  EXPECT_EQ(e.FLAG_TORVAL_INIT, 0);
  EXPECT_EQ(ConfigTORVAL(nullptr, nullptr), 0);
}

// The out-of-range rows reach 0xFFFF by different paths: "65536" by the bound, the twenty-digit
// text by strtoul's overflow and "-1" by its sign. "65535" gives the same number as a genuine
// value, so a caller can't tell them apart and must keep its own limit below it.
TEST_F(ConfigurationTorval, decimal_values_outside_16_bits_are_never_wrapped) {
  const struct {
    const char* texte;
    uint16_t valeur;
  } cas[] = {{"12", 12}, {" 7", 7}, {"", 0}, {"abc", 0}, {"65535", 65535}, {"65536", 0xFFFF},
             {"99999999999999999999", 0xFFFF}, {"-1", 0xFFFF}, {"100x", 100}};
  for (const auto& c : cas) EXPECT_EQ(valeur_decimale(c.texte), c.valeur) << c.texte;
}

// Replays the stored seeds through the harness function without the fuzzer. A broken rule there
// calls abort, which ends the whole test program rather than failing this test alone.
TEST(ConfigurationTorvalFuzz, seeds_run_clean) {
  for (const std::string& g :
       thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/configuration_torval_fuzz"))
    configuration_torval_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

}  // namespace
}  // namespace carte
