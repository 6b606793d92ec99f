// The card's coverage zone: its structure test and its translation into rule records, on zones
// written by the python encoder from the card's layout (or by hand for the broken ones).
#include <cstring>

#include "essai_pricing.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

class ZoneRufAssureurs : public BancAssureurs {
 protected:
  void SetUp() override {
    BancAssureurs::SetUp();
    initialiser();
  }

  // The rule records a request's card zone gives: "illisible" when the zone is unreadable, else
  // one line per record: DPC, display, formula, contract-type code, the conditions (indicator
  // and value digits), the described parameters (number=value).
  std::string regles(const std::string& texte) {
    std::string in = zone(facture({acte("1", "C", "10000", "8000", "7000"), {111, {texte}}}));
    ContexteZone zin{}, zout{};
    EXPECT_EQ(usZUV4_InitZones(reinterpret_cast<uint8_t*>(in.data()), in.size(), &zin, &zout), 0);
    EXPECT_EQ(usZUV4_InitNbCriteres(), 0);
    Facture4 f{};
    EXPECT_EQ(usZUV4_InitFacture(&f), 0);
    EXPECT_EQ(usZUV4_AnalyserFacture(&f, &zin), 0);
    std::string r;
    if (f.bZCCIllisible) {
      r = "illisible";
    } else if (f.ZCC.Texte[0] == '\0') {
      r = "vide";
    } else {
      const uint16_t cr = usZUV4_TraductionZoneRUF(&f);
      if (cr != 0) r = "cr=" + std::to_string(cr);
      else if (f.bZCCIllisible) r = "illisible";
      const bool lisible = r.empty();
      for (const DAF4* d = f.DAFs; d != nullptr && lisible; d = d->Suivant) {
        char ligne[64];
        std::snprintf(ligne, sizeof ligne, "%u %c %s %s ", unsigned(d->IdDPC),
                      d->IndicateurAffichage != 0 ? d->IndicateurAffichage : '-',
                      d->DescFormule->NumFormule, d->bContratType ? d->CodeContratType : "-");
        std::string l = ligne;
        for (unsigned i = 0; i < d->NbConditions; ++i)
          l += char('0' + d->Conditions[2 * i + 1]), l += char('0' + d->Conditions[2 * i]);
        for (const auto& p : d->DescFormule->Parametres)
          if (p.Numero != 0) l += " " + std::to_string(p.Numero) + "=" + std::to_string(p.Valeur);
        r += l + "\n";
      }
      // Every record lives in the invoice's list, which the release takes back.
    }
    usZUV4_LibererFacture(&f);
    cadre().liberer_zone_mem(zout.buffer);
    return r;
  }
};

std::string regle(const char* version, int dpc, const char* aff, int formule, const std::string& extra = "") {
  return std::string("{\"version\":\"") + version + "\",\"entrees\":[{\"regle\":{\"dpc\":" +
         std::to_string(dpc) + ",\"affichage\":\"" + aff +
         "\",\"conditions\":[[1,1],[1,1],[1,0],[1,0],[1,0],[1,0],[0,0],[1,1]],\"formule\":" +
         std::to_string(formule) + "}}]" + extra + "}";
}

TEST_F(ZoneRufAssureurs, TheStructureAndEntryCodesDecideWhatIsReadable) {
  const std::string ct0 = "1 - 123 CT0 0000000000000000000000 1=2000 3=5000\n";
  // Conditions of contract type 0: indicators 2 to 5, value of condition 2.
  const std::string ct0_conditions = "1 3 123 CT0 0011101010000000000000 1=2000 3=5000\n";
  std::string ct0_15;
  for (int i = 0; i < 15; ++i) ct0_15 += ct0_conditions;
  struct Cas {
    const char* nom;
    std::string zone;
    std::string attendu;
  } cas[] = {
      {"N = 22", "06    ", "illisible"},
      {"N = 15", "0/" + std::string(15 * 2, ' ').replace(0, 30, [] {
         std::string s;
         for (int i = 0; i < 15; ++i) s += "_Q";
         return s;
       }()) + "  ",
       ct0_15},
      {"blank zone", "     ", "vide"},
      {"version 2", "2!_Q  ", "illisible"},
      {"_P is a rule of 6", "0!_P3( \"  ", "4080 3 002 - 0011101010000000000000 1=0 2=0 7=0\n"},
      {"_Q is contract type 0", "0!_Q  ", ct0_conditions},
      {"__ is contract type 14", "0!__  ", "1 3 001 C14 0011101010000000000000\n"},
      {"_` is unreadable", "0!_`  ", "illisible"},
      {"5C57 is a rule of 8", "1!\x5c\x57" "3(   \"" "  ", "3895 3 002 - 0011101010000000000000 1=0 2=0 7=0\n"},
      {"5C58 is contract type 0", "1!\x5c\x58  ", ct0_conditions},
      {"5F5F is contract type 199", "1!\x5f\x5f  ", "1 3 001 CZZ 0011101010000000000000\n"},
      {"a contract type on three lines", "0!_T  ",
       "1 3 001 CT3 0011101010000000000000\n2 3 001 CT3 0011101010000000000000\n"
       "3 3 001 CT3 0011101010000000000000\n"},
      {"a display indicator 5 in T10A", "0!_V  ", "illisible"},
      {"a contract type absent from T10A", "0!_U  ", "illisible"},
      {"a display character 5 on the card", zcc(regle("0", 7, "5", 2)), "illisible"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(regles(c.zone), c.attendu);
  }
}

TEST_F(ZoneRufAssureurs, CardParametersComeFromTheValuesOrTheRateTable) {
  // Formula 030 (identifier 30) takes parameters 1 and 2 from the contract.
  const std::string conditions = " 1111101010100011000000";
  struct Cas {
    const char* nom;
    std::string extra;
    std::string attendu;
  } cas[] = {
      {"!   and   ! are 4096 and 1", ",\"references\":[32,33],\"valeurs\":[4096,1]",
       "7 3 030 -" + conditions + " 1=4096 2=1\n"},
      {"# with K = 4 takes the fourth value", ",\"references\":[35,32],\"valeurs\":[5,6,7,262143]",
       "7 3 030 -" + conditions + " 1=262143 2=5\n"},
      {"# with K = 3", ",\"references\":[35,32],\"valeurs\":[5,6,7]", "illisible"},
      {"the rate table", ",\"references\":[65,66],\"valeurs\":[]", "7 3 030 -" + conditions + " 1=500 2=7000\n"},
      {"a rate absent from the table", ",\"references\":[64,65],\"valeurs\":[]", "illisible"},
      {"a reference outside the ranges", ",\"references\":[48,32],\"valeurs\":[1]", "illisible"},
      {"section 2 exhausted", ",\"references\":[32],\"valeurs\":[1]", "illisible"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(regles(zcc(regle("0", 7, "3", 30, c.extra))), c.attendu);
  }
  // A rule with a coverage-agreement formula takes nothing from the card.
  EXPECT_EQ(regles(zcc(regle("1", 1000, "2", 2))), "1000 2 002 - 1111101010100011000000 1=0 2=0 7=0\n");
}

TEST_F(ZoneRufAssureurs, AVersionOneFormulaIdentifierJoinsItsTwoDigitsWithOr) {
  // Formulas 066 (identifier 66) and 130: the last two characters of a version "1" rule give
  // d6 x 64 OR d7, so that a d7 of 64 or more overlaps the low bit of d6 instead of adding to it.
  ZUV4_TermLIB();
  poser_package([](zuv::Package& p) {
    std::string t7a = "TABLE T7A CLE 1\nCOLONNES A3";
    for (int i = 0; i < 13; ++i) t7a += " I4";
    t7a += " U2";
    for (int i = 0; i < 15; ++i) t7a += " E*60";
    const std::string libelles = "|a|b|1|2|3|4|5|6|7|8|9|10|11|12|13\n";
    t7a += "\nL 066|0|20000|0|0|0|0|0|0|0|0|0|0|0|132" + libelles;
    t7a += "L 130|0|20000|0|0|0|0|0|0|0|0|0|0|0|260" + libelles;
    remplacer_table(p, t7a);
  });
  initialiser();
  const std::string conditions = " 0011101010000000000000\n";
  struct Cas {
    const char* d6_d7;
    std::string attendu;
  } cas[] = {
      {"!b", "8 3 066 -" + conditions},    // 1 and 66: 64 | 66 = 66
      {" b", "8 3 066 -" + conditions},    // 0 and 66
      {"!\"", "8 3 066 -" + conditions},  // 1 and 2: 64 | 2 = 66
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.d6_d7);
    EXPECT_EQ(regles(std::string("1! (3(  ") + c.d6_d7 + "  "), c.attendu);
  }
}

TEST_F(ZoneRufAssureurs, NothingOfTheZoneLiesPastItsLength) {
  // Fifteen rules of 6 characters, fifteen references: the values start at the 110th
  // character, so two fit and a third would end past the 115th.
  std::string entrees;
  for (int i = 0; i < 15; ++i) entrees += std::string(i ? "," : "") + "{\"brut\":\" !3( \\\"\"}";
  const std::string refs = ",\"references\":[32,32,32,32,32,32,32,32,32,32,32,32,32,32,32]";
  const std::string deux = zcc("{\"version\":\"0\",\"entrees\":[" + entrees + "]" + refs + ",\"valeurs\":[1,2]}");
  ASSERT_EQ(deux.size(), 115u);
  EXPECT_NE(regles(deux), "illisible");
  std::string trois = zcc("{\"version\":\"0\",\"entrees\":[" + entrees + "]" + refs + ",\"valeurs\":[1,2,3]}");
  trois.resize(115);
  EXPECT_EQ(regles(trois), "illisible");
  // The answer of an unreadable zone: an empty group 111 and the blocking diagnostic.
  const Reponse r = tarifer(facture({acte("1", "C", "10000", "8000", "7000"), {111, {trois}}}));
  EXPECT_EQ(r.statut, 0);
  EXPECT_EQ(r.texte, "111:\n3750:240505|Zone de couverture complementaire illisible|\n");
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
