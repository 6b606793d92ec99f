// The act-code classes over the test norm's class tables, the dental act tests of TablDent by
// speciality, and the tooth groups: the tooth text of act entry and their removal at closing.
#include "tables_dentaires.h"

#include <gtest/gtest.h>

#include <string>

#include "cloture_facture.h"
#include "controle_ccam.h"
#include "cp1252.h"
#include "plafonds_dentaires.h"
#include "regles_ccam_requetes.h"
#include "saisie_actes.h"
#include "tables_dentaires_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using essai_regles::boites;

class TablesDentaires : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with its own tables and an
  // empty list of message boxes, and the destructor puts the former invoice zone and bridge
  // services back.
  essai_regles::EnvironnementRegles env_;
};

TEST_F(TablesDentaires, class_tables_override_the_built_in_lists_code_by_code) {
  using Classe = int32_t (*)(const char*, uint64_t);
  // Each row names the function to call, so one loop covers the three classes and shows that they
  // differ in trimming.
  const struct {
    Classe classe;
    const char* code;
    int32_t attendu;
  } cas[] = {
      {EstCodeTablsej, "GHS", 1},    // built in, no line
      {EstCodeTablsej, "GHS  ", 1},  // trailing blanks ignored
      {EstCodeTablsej, "EXH", 0},    // taken out
      {EstCodeTablsej, "SEJ", 1},    // put in
      {EstCodeTablsej, "PJ", 1},     // "X" keeps the built-in yes
      {EstCodeTablsej, "PJX", 0},
      {EstCodeTablgh, "GHS", 1},
      {EstCodeTablgh, "GHS ", 0},  // no trimming for this class
      {EstCodeTablgh, "GHT", 0},
      {EstCodeTablgh, "GHX", 1},
      {EstCodeTabcodtr, "FDA", 0},
      {EstCodeTabcodtr, "FDC", 1},
      {EstCodeTabcodtr, "XYZ", 1},
      {EstCodeTabcodtr, "FD", 0},  // an item matches whole
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string("'") + c.code + "'");
    // The length includes the trailing blanks: "GHS " is passed with 4, which is why the trimming
    // and the exact classes answer differently.
    EXPECT_EQ(c.classe(c.code, std::string(c.code).size()), c.attendu);
  }
}

TEST_F(TablesDentaires, dental_acts_count_only_for_a_dental_practitioner) {
  // The first act is a plain C in all rows, so acte1 stays 0 and the result depends on the
  // speciality and the second act's code.
  const struct {
    const char* specialite;
    const char* code2;
    int32_t facture, acte1, acte2;
  } cas[] = {
      {"19", "SC", 1, 0, 1},   // a dentist and a TablDent act in second place
      {"19", "SPR", 0, 0, 0},  // listed with "0"
      {"53", "SC", 1, 0, 1},
      {"69", "SC", 0, 0, 0},  // not of the dental specialities of these tests
      {"01", "SC", 0, 0, 0},  // a physician: never a dental act
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.specialite) + " " + c.code2);
    // Six separators after 1120 leave fields 1 to 5 empty and put the speciality in field 6, where
    // the practitioner test reads it.
    env_.facture(std::string("1120||||||") + c.specialite +
                 "\n1600|1|1610|1\n1610|1|202612140000||C\n1600|2|1610|2\n1610|2|202612140000||" +
                 c.code2 + "\n");
    EXPECT_EQ(Facture_AActeDentaire(), c.facture);
    EXPECT_EQ(Acte_EstDentaire(1), c.acte1);
    EXPECT_EQ(Acte_EstDentaire(2), c.acte2);
  }
  // The bare table test does not look at the practitioner: the zone still holds speciality 01 from
  // the last row, and SC answers 1 all the same.
  EXPECT_EQ(TablDent_ActeDentaire("SC"), 1);
  EXPECT_EQ(TablDent_ActeDentaire(""), 0);
}

TEST_F(TablesDentaires, a_tooth_text_is_one_number_or_nothing) {
  // The caught boxes are kept as title, bar, text, and in Windows-1252, so the expected text is
  // converted too.
  const std::string erreur = "Champ de donnée Actes invalide|Erreur de saisie Numéro de dent"_w1252.c_str();
  const struct {
    const char* dents;
    int32_t resultat;
    const char* groupe;  // the group appended, "" when none
  } cas[] = {
      {"11", 1, "1860|2|11\n"},
      {"", 1, "1860|2|0\n"},
      {"011", 1, "1860|2|11\n"},
      {"11-12", 0, ""},
      {"11+", 0, ""},
      {"1a", 0, ""},
      {"-", 0, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string("'") + c.dents + "'");
    // The only act has number 2 but is occurrence 1, so an appended "1860|2|..." proves that the
    // act number is written and not its position.
    env_.facture("1600|2|1610|1\n1610|2|202612140000||SC\n");
    const std::string avant = env_.texte();
    // Emptied for each row, so the count below concerns this call alone.
    boites().clear();
    EXPECT_EQ(Acte_AjouterNumerosDent(0, 2, c.dents), c.resultat);
    // Comparing the whole zone shows both that the group lands at the very end and that a refused
    // text changes nothing.
    EXPECT_EQ(env_.texte(), avant + c.groupe);
    if (c.resultat == 0) {
      ASSERT_EQ(boites().size(), 1u);
      EXPECT_EQ(boites()[0], erreur);
    } else {
      EXPECT_TRUE(boites().empty());
    }
  }
}

TEST_F(TablesDentaires, a_tooth_group_the_zone_cannot_hold_is_refused_and_reported) {
  // Six spare bytes make the append fail, which exercises the path that puts the old length back.
  env_.facture("1600|1|1610|1\n1610|1|202612140000||SC\n", 6);  // room for less than a group
  const std::string avant = env_.texte();
  const uint64_t utilise = ZoneFacture.utilise;
  EXPECT_EQ(Acte_AjouterNumerosDent(0, 1, "11"), 0);
  // The used length is checked by itself because it is what the failed append has to restore.
  EXPECT_EQ(ZoneFacture.utilise, utilise);
  EXPECT_EQ(env_.texte(), avant);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_NE(boites()[0].find("Zone facture pleine"), std::string::npos);
}

TEST_F(TablesDentaires, tooth_groups_go_only_when_every_one_carries_tooth_zero) {
  const struct {
    const char* dents;  // the tooth groups behind one act
    bool supprimes;
  } cas[] = {
      {"1860|1|0\n1860|1|14\n", false},
      {"1860|1|0\n1860|1|0\n", true},
      {"1860|1|0\n2200|1|0\n", true},
      {"1860|1|0\n2200|1|11\n", false},
      {"", false},  // no tooth group: nothing to remove
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.dents);
    const std::string acte = "1600|1|1610|1\n1610|1|202612140000||SC\n";
    // The 1910 group behind the tooth groups shows that a removal closes the gap and keeps what
    // follows.
    env_.facture(acte + c.dents + "1910|1\n");
    const std::string avant = env_.texte();
    Facture_SupprimerDentsVides();
    EXPECT_EQ(env_.texte(), c.supprimes ? acte + "1910|1\n" : avant);
  }
}

TEST_F(TablesDentaires, the_installer_hands_the_dental_services_to_their_callers) {
  // Emptying the four service sets first means that whatever is found below was put there by the
  // installer; the former sets are kept to be restored.
  const ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  const ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  const ServicesControleCCAM controle = ControleCCAM_DefinirServices(ServicesControleCCAM{});
  const ServicesPlafondsDentaires plafonds =
      PlafondsDentaires_DefinirServices(ServicesPlafondsDentaires{});
  TablesDentaires_Installer();
  env_.facture("1600|2|1610|1\n1610|2|202612140000||SC\n");
  // Putting the former set back returns the installed one, so a single call restores and gives
  // access to it. The arguments 1 and 2 differ on purpose: act number 2 has to reach the group.
  EXPECT_EQ(SaisieActes_DefinirServices(saisie).Acte_AjouterNumerosDent(0, 1, 2, "11"), 1);
  EXPECT_EQ(env_.champ(1860, 1, 2).value_or(""), "11");
  EXPECT_EQ(ClotureFacture_DefinirServices(cloture).Facture_EffacerGroupesDentsNuls,
            &Facture_SupprimerDentsVides);
  // Kept in a variable because two members are checked and a second call would return the restored
  // set instead.
  const ServicesControleCCAM installes = ControleCCAM_DefinirServices(controle);
  EXPECT_EQ(installes.Facture_AActeDentaire, &Facture_AActeDentaire);
  EXPECT_EQ(installes.TablDent_ActeDentaire, &TablDent_ActeDentaire);
  EXPECT_EQ(PlafondsDentaires_DefinirServices(plafonds).BaseRemboursementCCAM,
            &AppliquerRegleCBaseModificateurs);
}

}  // namespace
