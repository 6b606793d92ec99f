// Whole requests of the provident-institution module: the input analysis and the first checks
// (mutual zone, tiers payant, supporting document), and the answer they give.
#include <cstdio>

#include "cp1252.h"
#include "essai_prevoyance.h"

namespace thelvane::tarif::prevoyance::essai {
namespace {

using namespace thelvane::cp1252;

class Tarification : public BancPrevoyance {
 protected:
  void SetUp() override {
    BancPrevoyance::SetUp();
    initialiser();
  }
};

const Groupe G109 = groupe109("1234", "", "");

TEST_F(Tarification, FirstChecksOfTheInvoice) {
  struct Cas {
    const char* nom;
    std::vector<Groupe> groupes;
    std::string attendu;
  } cas[] = {
      {"group 107 only", {{107, {"1"}}, groupe1321("0AX")}, "3750:280313|Zone mutuelle refusee|\n"},
      {"no zone 2", {G109, acte1610("1", "C", "100", "100", "70")},
       "3750:280300|Tiers payant AMC non precise|\n"},
      {"zone 2 too short", {G109, groupe1321("0A")}, "3750:280300|Tiers payant AMC non precise|\n"},
      {"blank third character", {G109, groupe1321("0A ")}, "3750:280300|Tiers payant AMC non precise|\n"},
      // "H" blocks before the supporting document: the mode stays 0, yet the module's identity is
      // written.
      {"third character H", {G109, groupe1321("0 H")},
       "1450:8|0110\n3750:280100|Facture hors tiers payant AMC|\n"},
      {"document 2 with a card zone", {G109, groupe1321("2AX"), {111, {"ABC"}}},
       "3750:280310|Piece justificative incoherente|\n"},
      // "4 X": no tiers-payant finding, card mode, and a card without provident guarantees.
      {"card mode without services", {G109, groupe1321("4 X")},
       "3750:280301|Pas de garanties de prevoyance en carte|\n"},
      {"no act at all", {G109, groupe1321("0AX")}, "1450:8|0110\n1910:||||0|0\n3750:180311|Total AMC nul|\n"},
      // A later group 1321 whose zone 2 is too long to read leaves zone 2 empty: nothing of the
      // earlier "0 H" remains, neither its "H" nor the module's identity that "H" brings.
      {"zone 2 read again, too long", {G109, groupe1321("0 H"), groupe1321("0 HXY")},
       "3750:280300|Tiers payant AMC non precise|\n"},
      {"zone 2 read again, absent", {G109, groupe1321("0 H"), {1321, {"", ""}}},
       "3750:280300|Tiers payant AMC non precise|\n"},
  };
  for (const auto& c : cas) {
    const auto r = demander(c.groupes);
    ASSERT_EQ(r.statut, 0) << c.nom;
    EXPECT_EQ(r.texte, c.attendu) << c.nom;
  }
}

TEST_F(Tarification, ReadsTheActsAndTheirGroups) {
  // 3710 before any act is ignored. After act 1, the pairs give the ceiling (1), TR% (3) and the
  // lump sum (7) that formula 002 expects, but 12 names no parameter: 0112 blocks act 1 only.
  // Act 2 (a 1620) takes formula 001, TM% 100.
  const auto r = demander({G109, groupe1321("0AX"), {3710, {"", "002", "1", "1", "9999"}},
                           acte1610("1", "C", "10000", "8000", "6000"),
                           {3710, {"1", "002", "4", "1", "3000", "3", "5000", "12", "7", "7", "100"}},
                           {1620, {"2", "", "K", "4000", "", "", "3000", "", "2000", "", "", ""}},
                           {3710, {"2", "001", "0"}}});
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte, "3750:280112|Parametre de formule errone : n° 12|1\n"_w1252.c_str() +
                         std::string("1620:2|||||||||1000||\n") +
                         "3715:2| 100% TM , plafonné à 20 euros\n"_w1252.c_str());
  // Without act 1's faulty pair: TR% 50 of 8000 plus 1 euro, under a ceiling of 30 euros.
  const auto s = demander({G109, groupe1321("0AX"), acte1610("1", "C", "10000", "8000", "6000"),
                           {3710, {"1", "002", "3", "1", "3000", "3", "5000", "7", "100"}}});
  EXPECT_EQ(s.texte, "1450:8|0110\n1610:1||||||||||||||3000|\n"
                     "3715:1| 50% TR +1 euros , plafonné à 30 euros\n"_w1252.c_str() +
                         std::string("1910:||||3000|3000\n"));
  // An amount "12.50" reads 12.
  const auto t = demander({G109, groupe1321("0AX"), acte1610("1", "C", "100", "100", "70", "12.50")});
  EXPECT_EQ(t.texte, "1450:8|0110\n1610:1||||||||||||||12|\n"
                     "3750:180304|Formule absente, montant transmis retenu|1\n1910:||||12|12\n");
  // A parameter number past 32 bits is named as it was given.
  const auto u = demander({G109, groupe1321("0AX"), acte1610("1", "C", "100", "100", "70"),
                           {3710, {"1", "001", "1", "4294967308", "5"}}});
  EXPECT_EQ(u.texte, "3750:280112|Parametre de formule errone : n° 4294967308|1\n"_w1252.c_str());
}

TEST_F(Tarification, CardModeActsAndInvoiceFindings) {
  const auto z = encoder_carte("services s 2 5\ncarte c\nentete 0 1\npourcent 2 0 100 1\n");
  auto requete = [&](std::vector<Groupe> suite, const Groupe& g1120) {
    std::vector<Groupe> g = {groupe109("1234", "7", z.at("s")), {111, {z.at("c")}}, g1120, groupe1321("1AX")};
    for (auto& s : suite) g.push_back(s);
    return g;
  };
  // Act "K" is guarantee 3, which the card does not carry; "XX  " has no guarantee at all; a
  // code of four spaces is no code.
  auto r = demander(requete({acte1610("1", "K", "100", "100", "70"), acte1610("2", "XX  ", "100", "100", "70"),
                             acte1610("3", "    ", "100", "100", "70")},
                            groupe1120("1", "1")));
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte,
            "1321:||||4AX\n1610:1||||||||||||||0|\n3750:180307|Pas de prise en charge AMC|1\n"
            "1610:2||||||||||||||0|\n3750:180307|Pas de prise en charge AMC|2\n"
            "3750:280306|Code prestation absent|3\n");
  // Without the professional's speciality and convention.
  r = demander(requete({acte1610("1", "C", "100", "100", "70")}, {1120, {"", "", "", ""}}));
  ASSERT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte, "1321:||||4AX\n3750:280308|Specialite absente|\n3750:280314|Convention absente|\n");
}

TEST_F(Tarification, TraceLinesAtTheirLevels) {
  // The journal keeps only the lines at or above the category's priority: INFO for level 1,
  // ERROR for level 5.
  std::string sans_0301 = source_package();
  sans_0301.erase(sans_0301.find("L 0301|"), sans_0301.find('\n', sans_0301.find("L 0301|")) + 1 -
                                                  sans_0301.find("L 0301|"));
  struct Cas {
    const char* priorite;
    std::string source;
    std::vector<Groupe> groupes;
    bool assistance;
    uint16_t statut;
    const char* ligne;
  } cas[] = {
      {"INFO", source_package(), {G109, groupe1321("0AX")}, true, 0,
       "usZUV8_Assistance >> IN cMotifAppel=0x50 usPorteeAppel=0"},
      // Card mode without provident services, and TD8 without that motive: the check fails.
      {"ERROR", sans_0301, {G109, groupe1321("4 X")}, false, ZUV8_ERR_INTERNE,
       "ERREUR usZUV8_VerifGarantiesEnCarte cr=0xDFE3"},
  };
  const std::string traces = dossier_ / "traces";
  thelvane::test::creer_dossiers(traces);
  for (const auto& c : cas) {
    reinitialiser(c.source);
    std::remove((traces + "/ZUV.log").c_str());
    ecrire_fichier(traces + "/log4crc.xml",
                   "<?xml version=\"1.0\"?>\n<log4c>\n  <category name=\"ZUV\" priority=\"" +
                       std::string(c.priorite) + "\" appender=\"" + traces + "/ZUV.log\"/>\n  <appender name=\"" +
                       traces + "/ZUV.log\" type=\"stream\" layout=\"basic\"/>\n</log4c>\n");
    ASSERT_EQ(ZUV8_InitTrace(traces.c_str(), "", 0, 0), 0);
    EXPECT_EQ(demander(c.groupes, c.assistance).statut, c.statut) << c.ligne;
    ZUV8_TermLIB();
    const std::string journal = lire_fichier(traces + "/ZUV.log");
    EXPECT_NE(journal.find(c.ligne), std::string::npos) << c.ligne << "\n" << journal;
  }
}

}  // namespace
}  // namespace thelvane::tarif::prevoyance::essai
