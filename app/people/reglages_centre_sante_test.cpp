/*
 * Checks the dialog that records a salaried practitioner's codes, from the entry rule on the
 * billing number to the section written in CS.par. The fixture seeds a health centre's number,
 * `repondre` queues one typed answer under the dialog's title, and `executer` runs the dialog on a
 * worker thread. The tests then compare its result with the message boxes and the file left
 * behind.
 */
#include "reglages_centre_sante.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "praticiens_essai_test.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;

const std::string kTitre =
    "Définition des données conventionnelles d'un praticien salarié"_w1252.c_str();

class ReglagesCentreSante : public essai_praticiens::PosteEssai {
 protected:
  // The third character of 75012345 is "0", which marks a health centre's number; the tests that
  // expect the dialog to open rely on it.
  void SetUp() override {
    PosteEssai::SetUp();
    ecrire("PS", "Numéro"_w1252.c_str(), "75012345");
    ecrire("PS", "ADELI", "8/0001234");
    ecrire("PS", "Nom", "MARTIN");
  }
  std::string cs() { return (dossier_ / "CS.par"); }
  int32_t executer() {
    return sur_travailleur(coquille_, [] { return DlgDonneesCS(0); });
  }
  // The integer fields as typed: convention, speciality, tariff zone, mileage zone.
  void repondre(const std::vector<const char*>& v, const char* national = "0") {
    // Boxes 600 and 601 are answered as opposites, so exactly one section is chosen: `national`
    // "1" gives 600 "0" and 601 "1".
    coquille_.ajouter_reponse_dialogue(
        kTitre, confirmer({{700, v[0]}, {701, v[1]}, {702, v[2]}, {703, v[3]},
                           {600, national[0] == '1' ? "0" : "1"}, {601, national}}));
  }
};

TEST_F(ReglagesCentreSante, only_a_health_centre_number_opens_the_dialog) {
  // The third character is now "1", so the dialog must be refused before it is shown.
  ecrire("PS", "Numéro"_w1252.c_str(), "75112345");
  EXPECT_EQ(executer(), 0);
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_NE(boites()[0].find("Le PS n'est pas un PS salarié"_w1252.c_str()), std::string::npos);
}

TEST_F(ReglagesCentreSante, each_failing_rule_is_reported_and_the_file_is_left_alone) {
  struct Cas {
    std::vector<const char*> valeurs;
    std::vector<std::string> messages;  // reported in this order
  };
  const std::string zone = "Le code de zone tarifaire est incorrect";
  // Zone 30 fails for speciality 24 only, as the next test accepts it with speciality 1. The last
  // row breaks three rules at once and expects three messages from a single validation.
  const Cas cas[] = {
      {{"1", "24", "30", "0"}, {zone + " pour un infirmier"}},
      {{"1", "1", "21", "0"}, {zone}},
      {{"1", "24", "21", "0"}, {zone}},
      {{"2", "50", "10", "3"},
       {"Le code est différent de 1"_w1252.c_str(), "Le PS est pharmacien",
        "Le code de zone IK est incorrect"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.messages.back());
    boites().clear();
    repondre(c.valeurs);  // refused, then the dialog is cancelled
    EXPECT_EQ(executer(), 0);
    ASSERT_EQ(boites().size(), c.messages.size());
    // The "|" appended to the expected text pins the end of the message: "incorrect|" does not
    // match "incorrect pour un infirmier|", so the general refusal and the nurses' one stay
    // distinct.
    for (std::size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_NE(boites()[i].find(c.messages[i] + "|"), std::string::npos) << boites()[i];
    EXPECT_EQ(fichier(cs()), "");
  }
}

TEST_F(ReglagesCentreSante, the_chosen_section_receives_the_codes_and_the_other_goes) {
  repondre({"1", "1", "30", "2"});
  EXPECT_EQ(executer(), 1);
  EXPECT_TRUE(boites().empty()) << "zone 30 is accepted outside nurses";
  EXPECT_EQ(lire("75012345", "Code_convention", cs()), "1");
  // A single typed digit is padded to the two digits of the key: "1" is stored as "01".
  EXPECT_EQ(lire("75012345", "Code_spécialité"_w1252.c_str(), cs()), "01");
  EXPECT_EQ(lire("75012345", "Code_zone_tarifaire", cs()), "30");
  EXPECT_EQ(lire("75012345", "Code_zone_IK", cs()), "2");
  struct stat s{};
  ASSERT_EQ(::stat(cs().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 077, 0u) << "CS.par names practitioners";

  // The national identifier chosen: its section written, the billing number's removed; the
  // next showing presets that choice.
  repondre({"1", "7", "10", "0"}, "1");
  EXPECT_EQ(executer(), 1);
  EXPECT_EQ(lire("8.0001234", "Code_spécialité"_w1252.c_str(), cs()), "07");
  EXPECT_EQ(fichier(cs()).find("[75012345]"), std::string::npos) << fichier(cs());
  // Starting from -1 keeps a box that was never read from passing for an unchecked one.
  int32_t national = -1;
  sur_travailleur(
      coquille_, [] { return DlgDonneesCS(0); }, [&] { Dlg_LireCase(1, &national); });
  EXPECT_EQ(national, 1);
}

}  // namespace
