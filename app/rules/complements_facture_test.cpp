// The invoice complements: the start of care following the acts and prior agreements, the
// actderog and Tabcodrs classes, the régime and hospital-stay groups from the act flux (and a
// zone too full for them), the lone CCAM act's association code.
#include "complements_facture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cp1252.h"
#include "profils.h"
#include "rapport_regles_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::GroupeEssai;

// tables() names the two tables behind the class lookups tested below. flux_ini() is the one path
// given both to the profile writes and to the functions under test, so what a test writes is what
// they read.
class ComplementsFacture : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"actderog", "Tabcodrs"}; }
  std::string flux_ini() const { return actes_par(); }
};

// An act is two groups: 1600 carries its number, its group and its occurrence there, and the group
// named holds the date. A 1840 agreement is tied to an act by its first field and dated in its
// third. A start that moves is rewritten as an 8-digit date; one that stays keeps its 12 digits,
// so the length alone shows whether the field was written.
TEST_F(ComplementsFacture, the_start_of_care_moves_to_an_earlier_act_or_agreement) {
  struct Cas {
    const char* nom;
    std::vector<GroupeEssai> groupes;
    int32_t occurrence;
    const char* debut;  // 1212/1 after
  };
  // 14/12/2026 at 00:00. The agreement cases date their acts the same day, so only the agreement
  // could move the start.
  const GroupeEssai debut = {1212, {"202612140000"}};
  // With a start on the 14th, an act on the 9th gives "20261209" and one on the 16th changes
  // nothing. An agreement of the 5th moves the start for act 1 but not when its first field says
  // act 2. An unreadable start is kept as it is, and a missing one is not created from the act's
  // date.
  const std::vector<Cas> cas = {
      {"an act five days before", {debut, {1600, {"1", "1610", "1"}}, {1610, {"1", "202612090000"}}},
       1, "20261209"},
      {"an act two days after", {debut, {1600, {"1", "1610", "1"}}, {1610, {"1", "202612160000"}}},
       1, "202612140000"},
      {"an agreement nine days before",
       {debut, {1600, {"1", "1610", "1"}}, {1610, {"1", "202612140000"}}, {1840, {"1", "", "20261205"}}},
       1, "20261205"},
      {"the agreement of another act",
       {debut, {1600, {"1", "1610", "1"}}, {1610, {"1", "202612140000"}}, {1600, {"2", "1610", "2"}},
        {1610, {"2", "202612140000"}}, {1840, {"2", "", "20261205"}}},
       1, "202612140000"},
      {"a start of care that does not read",
       {{1212, {"2026x2140000"}}, {1600, {"1", "1610", "1"}}, {1610, {"1", "202612090000"}}}, 1,
       "2026x2140000"},
      {"no start of care", {{1600, {"1", "1610", "1"}}, {1610, {"1", "202612090000"}}}, 1,
       "<absent>"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    facture(c.groupes);
    // The answer is 1 even when nothing moved or there is no group 1212, so it cannot tell the
    // cases apart; the field checked next does.
    EXPECT_EQ(Facture_AjusterDebutSoins(c.occurrence), 1);
    EXPECT_EQ(champ(1212, 1, 1), c.debut);
  }
}

TEST_F(ComplementsFacture, act_code_classes_follow_their_tables) {
  struct Cas {
    const char* code;
    int32_t actderog, tabcodrs;
  };
  // Built-in option 26 is off in the test build: Tabcodrs answers no without its table.
  const std::vector<Cas> cas = {
      {"DRG", 1, 0}, {"DRZ", 0, 0}, {"DRY", 0, 0}, {"C", 0, 0}, {"PJC", 0, 0}, {"SEJ", 0, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    // The length excludes the terminating zero: 3 for "DRG", 1 for "C".
    EXPECT_EQ(EstCodeActderog(c.code, std::strlen(c.code)), c.actderog);
    EXPECT_EQ(EstCodeTabcodrs(c.code, std::strlen(c.code)), c.tabcodrs);
  }
  // Builds an invoice of one act. The code is field 4 of group 1610 but field 3 of the other
  // group, and a code put in the wrong place would make the search miss it.
  const auto acte = [](const char* groupe, const char* code) {
    std::vector<GroupeEssai> g = {{1600, {"1", groupe, "1"}}};
    if (std::string(groupe) == "1610")
      g.push_back({1610, {"1", "202612140000", "0", code}});
    else
      g.push_back({static_cast<uint16_t>(std::stoi(groupe)), {"1", "202612140000", code}});
    return g;
  };
  facture(acte("1610", "DRG"));
  EXPECT_EQ(Facture_ContientActeActderog(ZoneFacture.donnees, ZoneFacture.utilise), 1);
  facture(acte("1620", "DRG"));  // the act code's field of group 1620
  EXPECT_EQ(Facture_ContientActeActderog(ZoneFacture.donnees, ZoneFacture.utilise), 1);
  // "DRZ" sits where "DRG" was found in the first check, so the 0 comes from the code and not from
  // the layout.
  facture(acte("1610", "DRZ"));
  EXPECT_EQ(Facture_ContientActeActderog(ZoneFacture.donnees, ZoneFacture.utilise), 0);
}

TEST_F(ComplementsFacture, the_regime_group_needs_mode_3_and_takes_the_accented_key_first) {
  // The accented key is written as Windows-1252 bytes. In UTF-8 the é takes two bytes and would
  // name another key.
  WritePrivateProfileString("OSKA", "Régime_prestation"_w1252.c_str(), "01", flux_ini().c_str());
  WritePrivateProfileString("OSKA", "Regime_prestation", "02", flux_ini().c_str());
  WritePrivateProfileString("OSKA", "Code_PEC", "PEC1", flux_ini().c_str());
  // Another digit, an empty mode and a letter: each must give back the used length it received,
  // meaning that no group was added.
  for (const char* mode : {"4", "", "x"}) {
    SCOPED_TRACE(mode);
    facture({{1420, {mode}}});
    const uint64_t avant = ZoneFacture.utilise;
    EXPECT_EQ(Facture_AjouterRegimePrestation(ZoneFacture.donnees, ZoneFacture.capacite, avant,
                                              flux_ini().c_str()),
              avant);
  }
  facture({{1420, {"3"}}});
  // The new used length is returned, not stored. Without this assignment the added group would lie
  // past the end of the used zone.
  ZoneFacture.utilise = Facture_AjouterRegimePrestation(ZoneFacture.donnees, ZoneFacture.capacite,
                                                        ZoneFacture.utilise, flux_ini().c_str());
  EXPECT_EQ(champ(1430, 1, 1), "01");
  EXPECT_EQ(champ(1430, 1, 2), "PEC1");
  // The accented key is emptied, not removed, and "02" is still in the file: an empty value must
  // fall through to the unaccented key.
  WritePrivateProfileString("OSKA", "Régime_prestation"_w1252.c_str(), "", flux_ini().c_str());
  facture({{1420, {"3"}}});
  ZoneFacture.utilise = Facture_AjouterRegimePrestation(ZoneFacture.donnees, ZoneFacture.capacite,
                                                        ZoneFacture.utilise, flux_ini().c_str());
  EXPECT_EQ(champ(1430, 1, 1), "02");
}

TEST_F(ComplementsFacture, the_hospital_stay_takes_the_exit_hour_with_minutes_00) {
  struct Cas {
    const char* nom;
    std::vector<std::pair<std::string, std::string>> cles;  // [Hospitalisation]
    std::vector<std::string> champs;                         // 1190/1 to 6, "<absent>" when none
  };
  const std::string entree = "Numero_entrée"_w1252.c_str();
  const std::string date_entree = "Date_entrée"_w1252.c_str();
  // Two-digit and four-digit years give the same date. The exit hour keeps its first two digits:
  // "14:45" gives 1400 and "0930" gives 0900. An hour without an exit date is dropped, as "09h"
  // leaves field 4 empty, while an exit date without an hour gets 0000.
  const std::vector<Cas> cas = {
      {"no stay date", {{"Date_sortie", "20/12/26"}}, {}},
      {"a whole stay",
       {{"Date", "10/12/26"}, {entree, "E12"}, {date_entree, "11/12/2026"}, {"Date_sortie", "20/12/26"},
        {"Heure_sortie", "14:45"}, {"Nature_interruption", "1"}, {"Domaine_activite", "03"}},
       {"202612100000", "E12", "202612110000", "202612201400", "1", "03"}},
      {"defaults: the folder and the stay date",
       {{"Date", "10/12/2026"}, {"Heure_sortie", "09h"}},
       {"202612100000", "D77", "202612100000", "", "", ""}},
      {"an hour without separator", {{"Date", "10/12/26"}, {"Date_sortie", "20/12/26"}, {"Heure_sortie", "0930"}},
       {"202612100000", "D77", "202612100000", "202612200900", "", ""}},
      {"no hour", {{"Date", "10/12/26"}, {"Date_sortie", "20/12/26"}},
       {"202612100000", "D77", "202612100000", "202612200000", "", ""}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Keys left by the preceding case, such as Heure_sortie, would change the next one. The file
    // is therefore removed and the profile state reset before any new key is written.
    std::remove(flux_ini().c_str());
    Ini_ReinitialiserPourTests();
    // Present in every case, so "E12" in the whole stay shows that the entry number wins over the
    // folder.
    WritePrivateProfileString("Prestation", "Dossier", "D77", flux_ini().c_str());
    for (const auto& [cle, valeur] : c.cles)
      WritePrivateProfileString("Hospitalisation", cle.c_str(), valeur.c_str(), flux_ini().c_str());
    facture({{1180, {"S"}}});
    const uint64_t avant = ZoneFacture.utilise;
    ZoneFacture.utilise = Facture_AjouterHospitalisation(ZoneFacture.donnees, ZoneFacture.capacite,
                                                         avant, flux_ini().c_str());
    if (c.champs.empty()) {
      EXPECT_EQ(ZoneFacture.utilise, avant);
      continue;
    }
    // Fields count from 1: index 0 is checked against 1190/1.
    for (std::size_t i = 0; i < c.champs.size(); ++i)
      EXPECT_EQ(champ(1190, 1, static_cast<int32_t>(i) + 1), c.champs[i]) << "field " << i + 1;
  }
}

TEST_F(ComplementsFacture, a_zone_too_full_for_a_group_is_left_as_it_was) {
  WritePrivateProfileString("Hospitalisation", "Date", "10/12/26", flux_ini().c_str());
  WritePrivateProfileString("OSKA", "Code_PEC", "PEC1", flux_ini().c_str());
  facture({{1420, {"3"}}});
  // Room for 8 more bytes: neither group fits.
  ZoneFacture.capacite = ZoneFacture.utilise + 8;
  // The copy covers the used bytes and the 8 spare ones, hence plein.size() - 8 as the used length
  // expected back from both calls.
  const std::vector<uint8_t> plein(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.capacite);
  EXPECT_EQ(Facture_AjouterHospitalisation(ZoneFacture.donnees, ZoneFacture.capacite,
                                           ZoneFacture.utilise, flux_ini().c_str()),
            plein.size() - 8);
  EXPECT_EQ(Facture_AjouterRegimePrestation(ZoneFacture.donnees, ZoneFacture.capacite,
                                            ZoneFacture.utilise, flux_ini().c_str()),
            plein.size() - 8);
  // The used zone is unchanged (a group refused half-way is past the used length).
  EXPECT_TRUE(std::equal(plein.begin(), plein.end() - 8, facture_.begin()));
  EXPECT_EQ(champ(1190, 1, 1), "<absent>");
}

TEST_F(ComplementsFacture, only_a_lone_ccam_detail_loses_its_association_code_1) {
  struct Cas {
    const char* nom;
    std::vector<std::string> associations;  // 2100/10 of each group 2100
    int32_t attendu;
    const char* apres;  // 2100/10 of the first
  };
  const std::vector<Cas> cas = {
      {"one detail, code 1", {"1"}, 1, ""},
      {"one detail, code 12", {"12"}, 1, ""},
      {"one detail, code 2", {"2"}, 0, "2"},
      {"one detail, no code", {""}, 0, ""},
      {"two details", {"1", "1"}, 0, "1"},
      {"no detail", {}, 0, "<absent>"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<GroupeEssai> g;
    // The association code is the tenth field, so eight values separate it from the act number.
    // Each entry of the list adds one detail; an empty list adds none.
    for (const std::string& a : c.associations)
      g.push_back({2100, {"1", "AAFA001", "", "", "", "", "", "", "", a}});
    // Added in every case, so the invoice is not empty even without a detail.
    g.push_back({1910, {"1"}});
    facture(g);
    // 1 means that a code was erased. "1" and "12" both go while "2" stays: the first character
    // decides. With two details neither is touched.
    EXPECT_EQ(Facture_EffacerAssociationCCAMUnique(), c.attendu);
    // An erased code leaves an empty field, which differs from "<absent>", the mark of an invoice
    // without a group 2100.
    EXPECT_EQ(champ(2100, 1, 10), c.apres);
  }
}

}  // namespace
