#include "ressources_trelm.h"

#include <gtest/gtest.h>

#include "trelm_api.h"

namespace {

TEST(TableTrelm, reads_the_resources_in_order_and_the_version) {
  const auto t = trelm::lire_table(
      "[TRELM]\r\nVersion=0512\r\n[Ressource1]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=2\r\n"
      "Coupleur=3\r\nType=1\r\n[ressource2]\nnom=PCSC1\nlad=9\npad=0\ncoupleur=0\ntype=3\n");
  EXPECT_EQ(t.version, "0512");
  ASSERT_EQ(t.ressources.size(), 2u);
  EXPECT_EQ(t.ressources[0].alias, "SESAM1");
  EXPECT_EQ(t.ressources[0].pad, 2);
  EXPECT_EQ(t.ressources[1].alias, "PCSC1");  // no alias: the name
  EXPECT_EQ(t.ressources[1].type, 3);
}

TEST(TableTrelm, stops_at_the_first_resource_that_does_not_read) {
  struct Cas {
    const char* ressource2;
  } cas[] = {{"Nom=NEUFCARAC\nLAD=1\nPAD=0\nCoupleur=0\nType=1\n"},
             {"Nom=L2\nLAD=256\nPAD=0\nCoupleur=0\nType=1\n"},
             {"Nom=L2\nLAD=1a\nPAD=0\nCoupleur=0\nType=1\n"},
             {"LAD=1\nPAD=0\nCoupleur=0\nType=1\n"},
             {"Nom=L2\nLAD=1\nPAD=0\nType=1\n"}};
  for (const auto& c : cas) {
    const std::string texte = std::string("[Ressource1]\nNom=L1\nLAD=1\nPAD=0\nCoupleur=0\nType=1\n") +
                              "[Ressource2]\n" + c.ressource2 + "[Ressource3]\nNom=L3\nLAD=1\nPAD=0\nCoupleur=0\nType=1\n";
    EXPECT_EQ(trelm::lire_table(texte).ressources.size(), 1u) << c.ressource2;
  }
}

TEST(TableTrelm, lays_a_record_out_on_its_26_bytes) {
  uint8_t e[trelm::TAILLE_RESSOURCE];
  trelm::ecrire_enregistrement({"SESAM1", "LECT1", 7, 8, 9, 1}, e);
  EXPECT_STREQ(reinterpret_cast<char*>(e), "SESAM1");
  EXPECT_STREQ(reinterpret_cast<char*>(e + 9), "LECT1");
  EXPECT_EQ(e[18], 7);
  EXPECT_EQ(e[19], 8);
  EXPECT_EQ(e[20], 9);
  EXPECT_EQ(e[21], 1);
  EXPECT_EQ(e[24], 0);
  EXPECT_EQ(e[25], 0);
}

}  // namespace
