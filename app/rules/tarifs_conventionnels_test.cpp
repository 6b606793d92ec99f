#include "tarifs_conventionnels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cp1252.h"
#include "oracle_python_test.h"
#include "support_test.h"
#include "tarifs_essai_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;

using essai_tarifs::titres;

// The test norm's tariff tables, a working date of 15 June 2026 and an invoice whose
// practitioner (convention, speciality, tariff zone) and patient's birth date each case sets.
class TarifsConventionnels : public essai_tarifs::EssaiTarifs {
 protected:
  void SetUp() override {
    preparer({"Tarifcv", "Tarifcv_011", "Tarifncv", "categspe", "TableB6", "Specialx"});
    facture("01", "", "20000101");
  }
  void facture(const std::string& specialite, const std::string& zone_tarif,
               const std::string& naissance) {
    zone_ = thelvane::test::depuis_texte("1120|||||1|" + specialite + "|" + zone_tarif +
                                         std::string(10, '|') + "\n1130||||" + naissance +
                                         "|||||\n");
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), zone_.size(), 0};
  }
  // What a lookup gave: the amount, or "A" / "B" by the title of the failure reported; the
  // tariff-known flag must say the same.
  static std::string issue(int64_t montant) {
    if (titres().empty()) return Tarif_EstConnu() == 1 ? std::to_string(montant) : "flag?";
    const std::string t = titres().back();
    titres().clear();
    if (montant != 0 || Tarif_EstConnu() != 0) return "no-fail?";
    if (t == "Tarif non connu") return "A";
    if (t == "Plage de dates de tarifs ou d'acte non reconnue"_w1252.c_str()) return "B";
    return "title?" + t;
  }

  thelvane::test::Octets zone_;
};

struct CasTarif {
  bool conventionnel;
  std::string code;
  uint32_t date;
  int32_t specialite;
  int32_t caisse_ou_zone;  // the fund (conventional) or the tariff zone code
  int32_t nature;
  std::string naissance;  // the patient's birth date: age at 15/06/2026
  std::string attendu;
};

// Every lookup of the matrix against the python3 model of the same sources, and against the
// values the norm was written for.
TEST_F(TarifsConventionnels, the_lookups_answer_as_the_python_model_of_the_tables) {
  const std::string age10 = "20160101", age16 = "20100101", age15 = "20100616";
  const std::vector<CasTarif> cas = {
      // Fund 11 reads Tarifcv_011; fund 12 has no table of its own; no fund reads Tarifcv.
      {true, "C", 20260105, 1, 11, 1, age10, "2600"},
      {true, "C", 20260105, 1, 11, 3, age10, "1960"},
      {true, "C", 20260105, 1, 12, 1, age10, "2500"},
      {true, "C", 20260105, 1, 0, 2, age10, "1000"},
      {true, "C", 20260105, 1, 0, 7, age10, "2500"},  // an unknown kind reads as kind 1
      // Speciality rows: listed on the first row, on a later row, on the "Autre" row.
      {true, "K", 20260105, 2, 0, 1, age10, "1000"},
      {true, "K", 20260105, 3, 0, 1, age10, "1100"},
      {true, "K", 20260105, 5, 0, 1, age10, "1200"},
      {true, "Z", 20260105, 1, 0, 1, age10, "900"},
      {true, "Z", 20260105, 2, 0, 1, age10, "A"},
      {true, "NONE", 20260105, 1, 0, 1, age10, "A"},
      // Age limit Tout&<16: 10 and 15 years on the first row, 16 on the next whatever it lists.
      {true, "CS", 20260105, 1, 0, 1, age10, "3000"},
      {true, "CS", 20260105, 1, 0, 1, age15, "3000"},
      {true, "CS", 20260105, 1, 0, 1, age16, "2300"},
      {true, "CA", 20260105, 1, 0, 1, age16, "3100"},
      // Blocks: 2020 in the first; 2021 and 2019 in the second, whose bounds are no dates.
      {true, "B2", 20200615, 1, 0, 1, age10, "1000"},
      {true, "B2", 20210301, 1, 0, 1, age10, "2000"},
      {true, "B2", 20210301, 1, 0, 3, age10, "400"},
      {true, "B2", 20190301, 1, 0, 2, age10, "300"},
      {true, "BF", 20190301, 1, 0, 1, age10, "B"},
      {true, "BF", 20201231, 1, 0, 1, age10, "1500"},
      {true, "DC", 20210101, 1, 0, 1, age10, "1100"},
      {true, "NX", 20260105, 1, 0, 1, age10, "0"},
      // Not under convention: zone 41 kind 2 reads column 5 of the first block; each zone group
      // its own three prices; zones below 40 and from 80 have no tariff.
      {false, "C", 20200615, 1, 41, 2, age10, "1802"},
      {false, "C", 20200615, 1, 41, 1, age10, "1801"},
      {false, "C", 20200615, 1, 55, 3, age10, "1903"},
      {false, "C", 20200615, 1, 69, 1, age10, "2001"},
      {false, "C", 20200615, 1, 79, 3, age10, "2103"},
      {false, "C", 20210615, 1, 41, 2, age10, "2802"},
      {false, "C", 20210615, 1, 70, 1, age10, "3101"},
      {false, "C", 20200615, 1, 39, 1, age10, "B"},
      {false, "C", 20200615, 1, 80, 1, age10, "B"},
      {false, "C", 20200615, 1, 0, 1, age10, "B"},
      {false, "K", 20200615, 1, 50, 1, age10, "901"},
      {false, "K", 20200615, 7, 50, 1, age10, "951"},
      {false, "Z2", 20200615, 2, 40, 1, age10, "A"},
      {false, "NONE", 20200615, 1, 40, 1, age10, "A"},
  };

  std::ostringstream entree;
  entree << thelvane::test::dossier_sources() << "/fixtures/norme_tab\n";
  std::vector<std::string> systeme;
  for (const CasTarif& c : cas) {
    facture("01", c.conventionnel ? "" : std::to_string(c.caisse_ou_zone), c.naissance);
    const int64_t m =
        c.conventionnel
            ? Tarif_Conventionnel(c.code.data(), c.code.size(), c.date, c.specialite,
                                  c.caisse_ou_zone, c.nature, 1)
            : Tarif_NonConventionnel(c.code.data(), c.code.size(), c.date, c.specialite, c.nature, 1);
    systeme.push_back(issue(m));
    const int age = c.naissance == age10 ? 10 : c.naissance == age16 ? 16 : 15;
    if (c.conventionnel)
      entree << "conv|" << c.code << "|" << c.date << "|" << c.specialite << "|" << c.caisse_ou_zone
             << "|" << c.nature << "|" << age << "\n";
    else
      entree << "ncv|" << c.code << "|" << c.date << "|" << c.specialite << "|" << c.caisse_ou_zone
             << "|" << c.nature << "\n";
  }
  std::ifstream script(thelvane::test::dossier_sources() + "/app/rules/tarifs_oracle.py");
  std::stringstream source;
  source << script.rdbuf();
  const auto sortie = thelvane::test::executer_python(source.str(), entree.str());
  ASSERT_TRUE(sortie.has_value());
  const std::vector<std::string> modele = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(modele.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) {
    EXPECT_EQ(systeme[i], modele[i]) << cas[i].code << " " << cas[i].date << " case " << i;
    EXPECT_EQ(systeme[i], cas[i].attendu) << cas[i].code << " " << cas[i].date << " case " << i;
  }
}

TEST_F(TarifsConventionnels, a_silent_lookup_reports_nothing_but_clears_the_flag) {
  const std::string code = "Z";
  EXPECT_EQ(Tarif_Conventionnel(code.data(), code.size(), 20260105, 2, 0, 1, 0), 0);
  EXPECT_TRUE(titres().empty());
  EXPECT_EQ(Tarif_EstConnu(), 0);
  // The next lookup sets the flag again; a saved flag can be put back.
  EXPECT_EQ(Tarif_Conventionnel(code.data(), code.size(), 20260105, 1, 0, 1, 0), 900);
  EXPECT_EQ(Tarif_EstConnu(), 1);
  Tarif_RetablirConnu(0);
  EXPECT_EQ(Tarif_EstConnu(), 0);
}

TEST_F(TarifsConventionnels, the_surcharge_category_comes_from_the_speciality_and_the_act) {
  struct Cas {
    std::string specialite, code;
    int32_t coefficient;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"30", "V", 150, 1},  // class LB: 1 without any table
      {"24", "V", 150, 1},  // class AM
      {"01", "V", 150, 2},  {"22", "VN", 100, 2}, {"01", "V", 200, 2},
      {"01", "V", 250, 1},  // beyond the interval: the next row of the category
      {"01", "C", 900, 1},  {"01", "K", 100, 0},  // a result neither 1 nor 2
      {"01", "X", 100, 0},  // no row lists the act
      {"12", "V", 150, 0},  // category PED has no rows
      {"07", "V", 150, 0},  // in no category
      {"1", "V", 150, 0},   // not two characters
  };
  for (const Cas& c : cas) {
    facture(c.specialite, "", "20000101");
    EXPECT_EQ(Acte_CategorieMajoration(c.code.data(), c.code.size(), c.coefficient), c.attendu)
        << c.specialite << " " << c.code << " " << c.coefficient;
  }
}

TEST_F(TarifsConventionnels, the_patients_age_is_taken_at_the_working_date) {
  struct Cas {
    std::string naissance;
    int32_t attendu;
  };
  for (const Cas& c : {Cas{"20100615", 16}, Cas{"20100616", 15}, Cas{"20101399", 16},
                       Cas{"20270101", 0}, Cas{"abc", 0}, Cas{"", 0}}) {
    facture("01", "", c.naissance);
    EXPECT_EQ(Beneficiaire_AgeAnnees(ZoneFacture.donnees, ZoneFacture.utilise), c.attendu)
        << c.naissance;
  }
}

}  // namespace
