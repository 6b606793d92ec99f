/*
 * Checks how ini text becomes the reader table and how its entries are then looked up and written
 * out. The parsing tests hand literal text to lire_table, so what they expect does not hang on an
 * installed trelm.ini, and no state passes between tests. The terminal test feeds a parsed table
 * to ressource_du_coupleur, while the record test builds its resource by hand, which keeps the
 * byte layout apart from parsing.
 */
#include "ressources_trelm.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "trelm_api.h"

namespace {

TEST(TableTrelm, reads_the_resources_in_order_and_the_version) {
  // The first section uses CRLF and capitalised keys, the second bare LF and lower case, so both
  // line endings and either case must read alike.
  const auto t = trelm::lire_table(
      "[TRELM]\r\nVersion=0512\r\n[Ressource1]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=2\r\n"
      "Coupleur=3\r\nType=1\r\n[ressource2]\nnom=PCSC1\nlad=9\npad=0\ncoupleur=0\ntype=3\n");
  EXPECT_EQ(t.version, "0512");
  // ASSERT rather than EXPECT: a shorter table ends the test here instead of being indexed past
  // its end.
  ASSERT_EQ(t.ressources.size(), 2u);
  EXPECT_EQ(t.ressources[0].alias, "SESAM1");
  EXPECT_EQ(t.ressources[0].pad, 2);
  EXPECT_EQ(t.ressources[1].alias, "PCSC1");  // no alias: the name
  EXPECT_EQ(t.ressources[1].type, 3);
}

TEST(TableTrelm, pads_short_versions_and_lists_protocols_up_to_the_first_that_does_not_read) {
  struct Cas {
    const char* trelm;
    const char* version;
    std::vector<std::pair<uint32_t, std::string>> protocoles;
  } const cas[] = {
      {"Version=12\nProtocoles=0:0300, 100:1\n", "12  ", {{0, "0300"}, {100, "1   "}}},
      {"Version=04011\nProtocoles=7:0700,x:0100,9:0900\n", "0400", {{7, "0700"}}},
      {"Protocoles=4294967295:9999,4294967296:0100\n", "0400", {{4294967295u, "9999"}}},
      {"Protocoles=5:,6:0600\n", "0400", {}},
      {"Protocoles=:0100\n", "0400", {}},
      {"", "0400", {}},
  };
  // A five-character version leaves the default in place. 4294967295 is the largest 32-bit type,
  // so 4294967296 ends the list, and "x:0100" drops the valid 9:0900 after it.
  for (const Cas& c : cas) {
    const auto t = trelm::lire_table(std::string("[TRELM]\n") + c.trelm);
    EXPECT_EQ(t.version, c.version) << c.trelm;
    // Protocole has no equality operator, so the entries are copied into pairs that EXPECT_EQ can
    // compare.
    std::vector<std::pair<uint32_t, std::string>> lus;
    for (const auto& p : t.protocoles) lus.emplace_back(p.type, p.version);
    EXPECT_EQ(lus, c.protocoles) << c.trelm;
  }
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
    // Ressource3 is valid on purpose: skipping only the bad section would give 2, accepting it 3,
    // and stopping there gives 1.
    EXPECT_EQ(trelm::lire_table(texte).ressources.size(), 1u) << c.ressource2;
  }
}

// A reader terminal on channel 4 (PAD 0) with its CPS card on coupler 1 and its patient card on
// coupler 2, the second resource's channel given as its coupler; a terminal of another PAD.
TEST(TableTrelm, a_message_reaches_the_card_of_the_coupler_it_names_in_its_terminal) {
  const auto t = trelm::lire_table(
      "[Ressource1]\nNom=LECT1\nLAD=1\nPAD=0\nCoupleur=1\nCanal=4\nType=1\n"
      "[Ressource2]\nNom=VIT1\nLAD=0\nPAD=0\nCoupleur=2\nCanal=4\nType=1\n"
      "[Ressource3]\nNom=LECT2\nLAD=1\nPAD=1\nCoupleur=1\nCanal=4\nType=1\n"
      "[Ressource4]\nNom=VIT3\nLAD=0\nPAD=0\nCoupleur=3\nType=1\n");
  ASSERT_EQ(t.ressources.size(), 4u);
  EXPECT_EQ(t.ressources[1].canal, 4);
  EXPECT_EQ(t.ressources[3].canal, 3) << "without Canal, the channel is the coupler";
  struct Cas {
    // Index into t.ressources, from 0, so 2 is the sender [Ressource3].
    std::size_t par;
    uint8_t coupleur;
    const char* carte;  // the resource whose card answers, null when refused
  } const cas[] = {
      {0, 1, "LECT1"}, {0, 2, "VIT1"}, {1, 1, "LECT1"}, {1, 2, "VIT1"},
      {0, 3, nullptr},  // a coupler the terminal has not (VIT3 is on channel 3)
      {2, 2, nullptr},  // another PAD, another terminal: no patient card there
      {2, 1, "LECT2"},
  };
  for (const Cas& c : cas) {
    const trelm::Ressource* r = trelm::ressource_du_coupleur(t, t.ressources[c.par], c.coupleur);
    EXPECT_EQ(r != nullptr ? r->nom : "<none>", c.carte != nullptr ? c.carte : "<none>")
        << t.ressources[c.par].nom << " coupler " << int(c.coupleur);
  }
}

TEST(TableTrelm, lays_a_record_out_on_its_26_bytes) {
  // Left uninitialised, so the zeros expected at 24 and 25 have to be written by the call.
  uint8_t e[trelm::TAILLE_RESSOURCE];
  // The values follow the field order of Ressource, where canal comes last: coupler 2, type 1,
  // channel 9.
  trelm::ecrire_enregistrement({"SESAM1", "LECT1", 7, 8, 2, 1, 9}, e);
  EXPECT_STREQ(reinterpret_cast<char*>(e), "SESAM1");
  EXPECT_STREQ(reinterpret_cast<char*>(e + 9), "LECT1");
  EXPECT_EQ(e[18], 7);
  EXPECT_EQ(e[19], 8);
  EXPECT_EQ(e[20], 9) << "the channel index, not the card's coupler";
  EXPECT_EQ(e[21], 1);
  EXPECT_EQ(e[24], 0);
  EXPECT_EQ(e[25], 0);
}

}  // namespace
