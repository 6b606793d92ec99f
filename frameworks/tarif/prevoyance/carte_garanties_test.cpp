// The card's guarantees: the packed card zone decoded into the card tables (zones written by the
// independent encoder carte_zcc.py), the services check, and the card's table version and level
// against the organisation's guarantee table.
#include <cstring>

#include "essai_prevoyance.h"

namespace thelvane::tarif::prevoyance::essai {
namespace {

class Carte : public BancPrevoyance {
 protected:
  void SetUp() override {
    BancPrevoyance::SetUp();
    initialiser();
  }
  // The invoice of a card zone decoded; its diagnostics released by the fixture.
  Facture8& decoder(const std::string& texte) {
    usZUV8_InitFacture(&f_, 0);
    std::memset(f_.ZCC, ' ', LONGUEUR_ZCC);
    std::memcpy(f_.ZCC, texte.data(), std::min(texte.size(), LONGUEUR_ZCC));
    f_.bZCCPresente = 1;
    EXPECT_EQ(usZUV8_DecodageZCC(&f_), 0);
    return f_;
  }
  void TearDown() override {
    usZUV8_LibererFacture(&f_);
    BancPrevoyance::TearDown();
  }
  static std::string codes(const Facture8& f) {
    std::string s;
    for (uint8_t i = 0; i < f.Diagnostics.NbreDiag; ++i) s += f.Diagnostics.Entrees[i].CodeDiagnostic + std::string(" ");
    return s;
  }
  Facture8 f_{};
};

TEST_F(Carte, DecodesPercentageAndAmountBlocks) {
  const auto z = encoder_carte(
      "carte carte\nentete 1 1\npourcent 2 0 50 1,3\npourcent 3 1 -100 2\npourcent 9 0 30 1\n"
      "montant 4 12 3\nmontant 5 40 1\nmontant 3 7 8\n");
  Facture8& f = decoder(z.at("carte"));
  EXPECT_EQ(codes(f), "");
  EXPECT_EQ(f.NatureContrat, 1);
  // Bit map 0x05: guarantees 1 and 3, DR% in the amount table.
  EXPECT_EQ(f.Montant[P_DR][0].bPresent, 1);
  EXPECT_EQ(f.Montant[P_DR][0].Valeur, 50);
  EXPECT_EQ(f.Montant[P_DR][2].Valeur, 50);
  EXPECT_EQ(f.Montant[P_DR][1].bPresent, 0);
  // 0xFF 0x9C is -100; the ceiling usage goes to the ceiling table.
  EXPECT_EQ(f.Plafond[P_TR][1].Valeur, -100);
  EXPECT_EQ(f.Montant[P_TR][1].bPresent, 0);
  // Type code 9 with the amount usage: MTM.
  EXPECT_EQ(f.Montant[P_MTM][0].Valeur, 30);
  EXPECT_EQ(f.Montant[FORFAIT][2].Valeur, 12);
  EXPECT_EQ(f.Plafond[FORFAIT][0].Valeur, 40);
  // Usage 3 marks its guarantee and stores nothing.
  EXPECT_EQ(f.GarantiesEnCarte[7], 1);
  for (int t = 0; t < NB_TYPES; ++t) EXPECT_EQ(f.Montant[t][7].bPresent + f.Plafond[t][7].bPresent, 0);
  const uint8_t attendues[NB_GARANTIES] = {1, 1, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(f.GarantiesEnCarte, attendues, NB_GARANTIES), 0);
}

TEST_F(Carte, WideBitMapsReachEveryGuarantee) {
  const auto z = encoder_carte("carte c\nentete 0 4\npourcent 2 0 10 1,9,17,25,32\n");
  Facture8& f = decoder(z.at("c"));
  EXPECT_EQ(codes(f), "");
  for (int g : {1, 9, 17, 25, 32}) EXPECT_EQ(f.Montant[P_DR][g - 1].Valeur, 10) << g;
  EXPECT_EQ(f.Montant[P_DR][1].bPresent, 0);
}

TEST_F(Carte, FaultsOfTheZoneAre0318) {
  std::string douze;  // 12 blocks of 7 bytes: 84, as much as the zone holds
  const int types[] = {2, 3, 4, 5, 6, 8, 11};
  for (int i = 0; i < 12; ++i)
    douze += "pourcent " + std::to_string(types[i % 7]) + " " + std::to_string(i / 7) + " 1 32\n";
  std::string tous = "1";
  for (int g = 2; g <= 32; ++g) tous += "," + std::to_string(g);
  struct Cas {
    const char* nom;
    std::string description;
    const char* codes;
  } cas[] = {
      {"12 blocks of 4-byte maps", "entete 0 4\n" + douze, ""},
      {"13 blocks: 91 bytes", "entete 0 4 13 0\n", "280318 "},
      {"nature 3", "entete 3 1\npourcent 2 0 50 1\n", "280318 "},
      {"invalid type", "entete 0 1\npourcent 7 0 50 1\n", "280318 "},
      {"MTM for the ceiling", "entete 0 1\npourcent 9 1 50 1\n", "280318 "},
      {"DNR for the ceiling", "entete 0 1\npourcent 10 1 50 1\n", "280318 "},
      {"twice the same entry", "entete 0 1\npourcent 2 0 50 1\npourcent 2 0 60 1,2\n", "280318 "},
      {"amount usage 6", "entete 0 1\nmontant 6 5 1\n", "280318 "},
      {"a block repeating 32 entries: one diagnostic", "entete 0 4\npourcent 2 0 1 " + tous +
       "\npourcent 2 0 2 " + tous + "\n", "280318 "},
      {"amount usage 4 twice", "entete 0 1\nmontant 4 5 1\nmontant 4 6 1\n", "280318 "},
      {"stray byte after the blocks", "entete 0 1\npourcent 2 0 50 1\noctet 6 1\n", "280318 "},
      {"stray byte, no block", "entete 0 1 0 0\noctet 2 128\n", "280318 "},
      {"stray byte at the last", "entete 0 1 0 0\noctet 85 1\n", "280318 "},
  };
  std::string description;
  for (std::size_t i = 0; i < std::size(cas); ++i)
    description += "carte c" + std::to_string(i) + "\n" + cas[i].description;
  const auto zones = encoder_carte(description);
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    usZUV8_LibererFacture(&f_);
    EXPECT_EQ(codes(decoder(zones.at("c" + std::to_string(i)))), cas[i].codes) << cas[i].nom;
  }
  // The decoding stops at the fault: a block after a refused one is not read, a value stored
  // before it stays.
  const auto z = encoder_carte(
      "carte c\nentete 0 1\npourcent 3 0 20 2\npourcent 7 0 50 1\npourcent 2 0 50 1\n"
      "carte r\nentete 0 1\npourcent 2 0 50 1\npourcent 2 0 60 1,2\n");
  usZUV8_LibererFacture(&f_);
  Facture8& f = decoder(z.at("c"));
  EXPECT_EQ(f.Montant[P_TR][1].Valeur, 20);
  EXPECT_EQ(f.Montant[P_DR][0].bPresent, 0);
  // A repeated entry stops only after its block: the block's other guarantees are stored.
  usZUV8_LibererFacture(&f_);
  Facture8& g = decoder(z.at("r"));
  EXPECT_EQ(g.Montant[P_DR][0].Valeur, 50);
  EXPECT_EQ(g.Montant[P_DR][1].Valeur, 60);
}

TEST_F(Carte, TheTraceGivesAStrayBytesPosition) {
  // Traces of category ZUV into traces/ZUV.log.
  const std::string traces = dossier_ / "traces";
  thelvane::test::creer_dossiers(traces);
  ecrire_fichier(traces + "/log4crc.xml",
                 "<?xml version=\"1.0\"?>\n<log4c>\n  <category name=\"ZUV\" priority=\"DEBUG\" "
                 "appender=\"" + traces + "/ZUV.log\"/>\n  <appender name=\"" + traces +
                     "/ZUV.log\" type=\"stream\" layout=\"basic\"/>\n</log4c>\n");
  ASSERT_EQ(ZUV8_InitTrace(traces.c_str(), "", 0, 0), 0);
  // One block of 6 bytes; the byte at offset 10 is the 11th.
  const auto z = encoder_carte("carte c\nentete 0 1\npourcent 2 0 50 1\noctet 10 4\n");
  EXPECT_EQ(codes(decoder(z.at("c"))), "280318 ");
  ZUV8_TermLIB();
  const std::string journal = lire_fichier(traces + "/ZUV.log");
  EXPECT_NE(journal.find("Bits positionnes inattendus apres decodage des blocs (a l'octet N\xB0" "11 apres decodage)"),
            std::string::npos)
      << journal;
}

TEST_F(Carte, UnpacksSixBitsFourCharactersAtATime) {
  // "!" is 1, "_" is 63: 000001 111111 000000 000000 -> 0x07 0xF0 0x00; a last group of two
  // characters still gives three bytes.
  uint8_t in[6] = {'!', '_', ' ', ' ', '_', '_'};
  uint8_t out[6] = {};
  usZUV8_TranscodeRuf(out, in, 6);
  const uint8_t attendu[6] = {0x07, 0xF0, 0x00, 0xFF, 0xF0, 0x00};
  EXPECT_EQ(std::memcmp(out, attendu, 6), 0);
}

// A whole request of the card mode over organisation `organisation` with the card's table
// version and level; the card gives guarantee 1 (acts C and V of G1) 100 % of DR.
// The encoder's texts for these requests, encoded once.
const std::map<std::string, std::string>& textes_carte() {
  static const auto z = encoder_carte(
      "services s0/0 0 0\nservices s2/3 2 3\nservices s2/5 2 5\nservices s2/6 2 6\n"
      "carte c\nentete 0 1\npourcent 2 0 100 1\n");
  return z;
}

std::vector<Groupe> requete_carte(const std::string& organisation, int version, int niveau,
                                  const std::string& type = "7", bool zcc = true) {
  const auto& z = textes_carte();
  const std::string services = "s" + std::to_string(version) + "/" + std::to_string(niveau);
  std::vector<Groupe> g = {groupe109(organisation, type, z.at(services)), groupe1120("1", "1"),
                           groupe1321("1AX"), acte1610("1", "C", "10000", "8000", "6000")};
  g.push_back({111, {zcc ? z.at("c") : std::string(115, ' ')}});
  return g;
}

TEST_F(Carte, VersionAndLevelAgainstTheGuaranteeTable) {
  struct Cas {
    const char* organisation;
    int version, niveau;
    std::vector<std::string> presents, absents;
  } cas[] = {
      // Same version, card level not above: zone 2 starts with "4", group 1321 written again.
      {"1234", 2, 5, {"1321:||||4AX\n", "1610:1|", "|4000|\n", "3750:180309|"}, {"280318", "280316"}},
      {"1234", 2, 3, {"1321:||||4AX\n", "3750:180312|"}, {"280318", "280316"}},
      // Card level above: no diagnostic at the check; the card has the act's guarantee, so the
      // update is only advised (zone 2 "4") and the total says the card is ahead.
      {"1234", 2, 6, {"1321:||||4AX\n", "|4000|\n", "3750:180315|"}, {"280318", "280316"}},
      {"3333", 2, 5, {"3750:280318|"}, {"1610:", "1321:"}},
      {"1111", 2, 5, {"3750:280316|"}, {"1610:", "1321:"}},
      {"1234", 0, 0, {"3750:280318|"}, {"1610:", "1321:"}},
      {"9999", 2, 5, {"3750:280316|"}, {"1610:"}},
  };
  for (const auto& c : cas) {
    const auto r = demander(requete_carte(c.organisation, c.version, c.niveau));
    ASSERT_EQ(r.statut, 0);
    for (const auto& p : c.presents) EXPECT_NE(r.texte.find(p), std::string::npos) << c.organisation << " " << c.niveau << " " << p << "\n" << r.texte;
    for (const auto& a : c.absents) EXPECT_EQ(r.texte.find(a), std::string::npos) << c.organisation << " " << c.niveau << " " << a << "\n" << r.texte;
  }
}

TEST_F(Carte, ServicesTypeAndEmptyZone) {
  struct Cas {
    const char* type;
    bool zcc;
    const char* code;
  } cas[] = {{"7", false, "3750:280318|"}, {"5", true, "3750:280301|"}, {"", true, "3750:280301|"}};
  for (const auto& c : cas) {
    const auto r = demander(requete_carte("1234", 2, 5, c.type, c.zcc));
    ASSERT_EQ(r.statut, 0);
    EXPECT_NE(r.texte.find(c.code), std::string::npos) << c.type << "\n" << r.texte;
    EXPECT_EQ(r.texte.find("1610:"), std::string::npos);
  }
}

}  // namespace
}  // namespace thelvane::tarif::prevoyance::essai
