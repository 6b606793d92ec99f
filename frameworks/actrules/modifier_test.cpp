// Modifications and cancellations through VOD_ModifierDonnee and VOD_AnnulerModification on the
// test norm: the change seen by the consult queries from its date of effect on, the delivered
// value before it and again after a cancellation, the refusals of each row, the save read back by
// the independent python3 reader, and the writer lock refused while a read is held.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controles_python_test.h"
#include "essai_vod_test.h"
#include "essai_zones_test.h"
#include "etat_vod.h"
#include "fonctions_consulter.h"
#include "fonctions_modifier.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"

namespace {

using vod::test::CadreVOD;
using vod::test::GroupeZone;
using vod::test::Installation;
using vod::test::lire_zone;

std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

std::string modifier(const char* identifiant, const char* date, const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z = vod::test::zone(groupes);
  return hex(VOD_ModifierDonnee(identifiant, date, z.data(), z.size()));
}

std::string annuler(const char* identifiant, const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z = vod::test::zone(groupes);
  return hex(VOD_AnnulerModification(identifiant, z.empty() ? nullptr : z.data(), z.size()));
}

// The status, then each group as "identifier:field,field".
std::string consulter(const char* identifiant, const char* date, const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z = vod::test::zone(groupes);
  uint8_t* p = nullptr;
  unsigned long t = 0;
  std::string r = hex(VOD_ConsulterDonnee(identifiant, date, z.empty() ? nullptr : z.data(), z.size(), &p, &t));
  for (const auto& g : lire_zone(p, t)) {
    r += " " + std::to_string(g.identifiant) + ":";
    for (std::size_t i = 0; i < g.champs.size(); ++i) r += (i ? "," : "") + g.champs[i];
  }
  VOD_LibererZoneMem(p);
  return r;
}

const GroupeZone PHASE{3102, {"AAFA001", "1", "0"}};
const GroupeZone GRILLE1{3103, {"1", "1"}};
const GroupeZone GRILLE2{3103, {"2", "1"}};

TEST_F(CadreVOD, a_unit_price_modified_consulted_cancelled_and_cancelled_again) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  EXPECT_EQ(modifier("CCAM-37", "20230101", {PHASE, {3124, {"2500"}}, GRILLE1}), "0x0000");
  EXPECT_EQ(modifier("CCAM-37", "20230101", {PHASE, {3124, {"3000"}}, GRILLE2}), "0x0000");
  EXPECT_EQ(consulter("CCAM-37", "20230101", {PHASE, GRILLE1}), "0x0000 3117:2500 3130:202301010000");
  EXPECT_EQ(consulter("CCAM-37", "20230101", {PHASE, GRILLE2}), "0x0000 3117:3000 3130:202301010000");
  EXPECT_EQ(consulter("CCAM-37", "20221231", {PHASE, GRILLE1}), "0x0000 3117:20266");
  // The cancellation restores both grids; a second one finds nothing to cancel.
  EXPECT_EQ(annuler("CCAM-37", {PHASE}), "0x0000");
  EXPECT_EQ(consulter("CCAM-37", "20230101", {PHASE, GRILLE1}), "0x0000 3117:20266");
  EXPECT_EQ(consulter("CCAM-37", "20230101", {PHASE, GRILLE2}), "0x0000 3117:22050");
  EXPECT_EQ(annuler("CCAM-37", {PHASE}), "0xD005");
}

TEST_F(CadreVOD, modifications_refused_by_their_checks_change_nothing) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  struct Cas {
    const char* nom;
    const char* identifiant;
    const char* date;
    std::vector<GroupeZone> entree;
    const char* attendu;
  };
  const std::vector<Cas> cas = {
      {"a date of effect the day before the act's creation", "CCAM-37", "20091231",
       {PHASE, {3124, {"2500"}}, GRILLE1}, "0xD004"},
      {"a date of effect after the act's end", "CCAM-39", "20200101", {{3102, {"LAQK003", "1", "0"}}, {3124, {"100"}}},
       "0xD004"},
      {"contexts without a grid", "CCAM-37", "20230101", {PHASE, {3124, {"2500"}}, {3103, {"2", "2"}}}, "0xD002"},
      {"a grouping code that does not exist", "CCAM-42", "20230101", {{3101, {"AAFA001", "1"}}, {3127, {"ZZZ"}}},
       "0xD007"},
      {"a grouping code valid only at other dates", "CCAM-42", "20230101",
       {{3101, {"AAFA001", "1"}}, {3127, {"ADE"}}}, "0xD007"},
      {"a new grouping code that already exists", "TB13-1", "20230101", {{3126, {"ADC", "Autre"}}}, "0xD008"},
      {"a new grouping code that existed at other dates", "TB13-1", "20230101", {{3126, {"ADE", "Autre"}}}, "0xD008"},
      {"a new grouping code that is a nature of prestation", "TB13-1", "20230101", {{3126, {"ACO", "Autre"}}},
       "0xD009"},
      {"an overseas increase for a fund outside the overseas departments", "CCAM-47a", "20230101",
       {{3120, {"975"}}, PHASE, {3125, {"1200"}}}, "0xD006"},
      {"a field the description refuses", "TB07-1", "20230101", {{3120, {"97A"}}, {3124, {"100"}}}, "0x9001"},
  };
  for (const Cas& c : cas) EXPECT_EQ(modifier(c.identifiant, c.date, c.entree), c.attendu) << c.nom;
  // Nothing was changed: every cancellation finds nothing.
  EXPECT_EQ(annuler("CCAM-37", {PHASE}), "0xD005");
  EXPECT_EQ(annuler("CCAM-42", {{3101, {"AAFA001", "1"}}}), "0xD005");
  EXPECT_EQ(annuler("TB13-1", {}), "0xD005");
}

TEST_F(CadreVOD, grouping_codes_added_then_used_then_cancelled) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  EXPECT_EQ(modifier("TB13-1", "20230101", {{3126, {"ZZA", "Nouveau A"}}}), "0x0000");
  EXPECT_EQ(modifier("TB13-1", "20240101", {{3126, {"ZZB", "Nouveau B"}}}), "0x0000");
  // A code added from a later date than the date of effect is not valid at it.
  EXPECT_EQ(modifier("CCAM-42", "20230601", {{3101, {"AAFA001", "1"}}, {3127, {"ZZB"}}}), "0xD007");
  EXPECT_EQ(modifier("CCAM-42", "20230601", {{3101, {"AAFA001", "1"}}, {3127, {"ZZA"}}}), "0x0000");
  EXPECT_EQ(consulter("CCAM-42", "20230601", {{3101, {"AAFA001", "1"}}}),
            "0x0000 3118:ZZA,Nouveau A 3130:202306010000");
  const std::string listes = consulter("TB13-1", "20240101", {});
  EXPECT_NE(listes.find("3118:ZZA,Nouveau A 3130:202301010000 3118:ZZB,Nouveau B 3130:202401010000"),
            std::string::npos)
      << listes;
  // Cancelling the new codes removes both and the modification that used one.
  EXPECT_EQ(annuler("TB13-1", {}), "0x0000");
  EXPECT_EQ(consulter("CCAM-42", "20230601", {{3101, {"AAFA001", "1"}}}), "0x0000 3118:ADC,Actes de chirurgie");
  EXPECT_EQ(consulter("TB13-1", "20240101", {}).find("ZZA"), std::string::npos);
}

TEST_F(CadreVOD, thresholds_are_cancelled_position_by_position) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  // 973 is threshold position 4; 974 position 3.
  EXPECT_EQ(modifier("TB07-1", "20230101", {{3120, {"973"}}, {3124, {"14000"}}}), "0x0000");
  EXPECT_EQ(consulter("TB07-1", "20230101", {{3120, {"973"}}}), "0x0000 3117:14000 3130:202301010000");
  EXPECT_EQ(consulter("TB07-1", "20230101", {{3120, {"974"}}}), "0x0000 3117:9650");
  EXPECT_EQ(annuler("TB07-1", {{3120, {"974"}}}), "0xD005");
  EXPECT_EQ(annuler("TB07-1", {{3120, {"973"}}}), "0x0000");
  EXPECT_EQ(consulter("TB07-1", "20230101", {{3120, {"973"}}}), "0x0000 3117:9700");
}

TEST_F(CadreVOD, the_saved_modifications_file_holds_the_change) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  EXPECT_EQ(modifier("CCAM-37", "20230101", {PHASE, {3124, {"2500"}}, GRILLE1}), "0x0000");
  ASSERT_EQ(VOD_SauvegarderReferentiel(""), 0);
  const std::string fichier = inst.modifs() + "/modrefv2.vod";
  std::string sortie;
  ASSERT_EQ(vod::test::python3({vod::test::script_controles(), "modifications", fichier}, sortie), 0) << sortie;
  EXPECT_EQ(sortie, "OK 1\n");
  sortie.clear();
  ASSERT_EQ(vod::test::python3({vod::test::script_controles(), "tables", fichier}, sortie), 0) << sortie;
  // Table 035 holds the one row, the bytes the builder writes for it from the layout.
  const vodbin::Octets ligne = vodbin::champs("F13:\"AAFA001\" C:\"1\" C:\"0\" S:1 J:20230101 D:25");
  std::string attendu = "035 1 ";
  for (uint8_t o : ligne) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", o);
    attendu += b;
  }
  EXPECT_NE(sortie.find(attendu + "\n"), std::string::npos) << sortie;
  // The change comes back with the referential.
  ASSERT_EQ(VOD_TermLIB(), 0);
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  EXPECT_EQ(consulter("CCAM-37", "20230101", {PHASE, GRILLE1}), "0x0000 3117:2500 3130:202301010000");
}

TEST_F(CadreVOD, a_modification_is_refused_while_a_read_is_held) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  LectureDonnees lecture(etatVOD().referentiel);
  ASSERT_EQ(lecture.verrouillerLecture(), 0);
  EXPECT_EQ(modifier("CCAM-37", "20230101", {PHASE, {3124, {"2500"}}, GRILLE1}), "0xDF01");
  EXPECT_EQ(annuler("TB12", {}), "0xDF01");
  lecture.libererAcces();
  EXPECT_EQ(consulter("CCAM-37", "20230101", {PHASE, GRILLE1}), "0x0000 3117:20266");
}

TEST_F(CadreVOD, the_acts_life_bounds_reference_dates_and_dates_of_effect_both_ends_included) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  SuperGroupe sansEntree(1, "X", 0);
  ModificationDonnees ecrivain(etatVOD().referentiel);
  ASSERT_EQ(ecrivain.verrouillerEcriture(), 0);
  struct Cas {
    const char* acte;
    Date date;
    const char* attenduEffet;
    const char* attenduReference;
  };
  // AAFA001 from 01/01/2010, no end; LAQK003 ends on 31/12/2019.
  const std::vector<Cas> cas = {
      {"AAFA001", Date(2010, 1, 1), "0x0000", "0x0000"},
      {"AAFA001", Date(2009, 12, 31), "0xD004", "0xD003"},
      {"LAQK003", Date(2019, 12, 31), "0x0000", "0x0000"},
      {"LAQK003", Date(2020, 1, 1), "0xD004", "0xD003"},
      {"ZZZZ999", Date(2020, 1, 1), "0xD002", "0xD002"},
  };
  for (const Cas& c : cas) {
    FonctionsModifier m(c.date, nullptr, sansEntree, ecrivain);
    EXPECT_EQ(hex(m.controlerDateEffet(Code(c.acte))), c.attenduEffet) << c.acte;
    FonctionsConsulter f(c.date, nullptr, sansEntree, ecrivain);
    uint16_t cr = 0;
    f.controlerDateReference(cr, Code(c.acte));
    EXPECT_EQ(hex(cr), c.attenduReference) << c.acte;
  }
  ecrivain.libererAcces();
}

}  // namespace

namespace {

// An invoice of one act-coding line as the workstation sends it to the full control: the suture
// of the eyelid (BACA008, activity 1, phase 0) on 15 June 2026, priced 41.80 on grid 1.
std::vector<GroupeZone> facture_suture(const char* regroupement) {
  const char* D = "202606150000";
  return {{1100, {"0", "0", "0", "2", "", "", "03", "", "", ""}},
          {1110, {"000000001", "1", D, "\x01", "", ""}},
          {1120, {"75112345", "2", "DUPONT", "JEAN", "1", "01", "24", "01", "0", "0", "0", "L", "0001234567", "", "PR",
                  "N", "ER"}},
          {1130, {"01", "1750569123456", "46", "197506010000", "1", "0", "0", "0100", ""}},
          {1310, {"01", "751", "1234", "751", "000"}},
          {1511, {"", "N"}},
          {1600, {"1", "1610", "1", "0", "0", "0", "", "", "0", "4180", "", "", ""}},
          {1610, {"1", D, "0", regroupement, "", "4180", "", "100", "1", "1", "4180", "4180", "0", "0", "", "0"}},
          {1820, {"1", "0"}},
          {2020, {"1", "4180"}},
          {2100, {"1", "BACA008", "", "1", "0", "", "", "", "", "", "O", "", ""}},
          {3470, {"1", "1", "1"}},
          {3500, {"751"}}};
}

// The status of the full control, then each answer group as "identifier:field,field".
std::string controle_complet(const std::vector<GroupeZone>& groupes) {
  std::vector<uint8_t> z = vod::test::zone(groupes);
  uint8_t* p = nullptr;
  unsigned long t = 0;
  std::string r = hex(VOD_ControleComplet(z.data(), z.size(), &p, &t));
  for (const auto& g : lire_zone(p, t)) {
    r += " " + std::to_string(g.identifiant) + ":";
    for (std::size_t i = 0; i < g.champs.size(); ++i) r += (i ? "," : "") + g.champs[i];
  }
  VOD_LibererZoneMem(p);
  return r;
}

// A line whose checks use values the user modified is marked for each of them (G its grouping
// code among the regulatory data, S the exoneration threshold), the marks combined by their
// priorities: the full control passes the invoice after each modification of the suture's data,
// the line keeping the mark it had first.
TEST_F(CadreVOD, a_line_using_several_modified_values_passes_the_full_control_with_its_marks_combined) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  EXPECT_EQ(controle_complet(facture_suture("ATM")), "0x0000");
  EXPECT_EQ(modifier("CCAM-42", "20260615", {{3101, {"BACA008", "1"}}, {3110, {"ADA"}}}), "0x0000");
  EXPECT_EQ(controle_complet(facture_suture("ADA")), "0x0000 2000:1,G");
  EXPECT_EQ(modifier("CCAM-39", "20260615", {{3102, {"BACA008", "1", "0"}}, {3117, {"325"}}}), "0x0000");
  EXPECT_EQ(controle_complet(facture_suture("ADA")), "0x0000 2000:1,G");
  EXPECT_EQ(modifier("TB07-1", "20260615", {{3120, {"751"}}, {3117, {"15000"}}}), "0x0000");
  EXPECT_EQ(controle_complet(facture_suture("ADA")), "0x0000 2000:1,G");
  // The threshold alone marks the line S.
  EXPECT_EQ(annuler("CCAM-42", {{3101, {"BACA008", "1"}}}), "0x0000");
  EXPECT_EQ(controle_complet(facture_suture("ATM")), "0x0000 2000:1,S");
}

}  // namespace

namespace {

// Every modification the framework serves beyond the price and the grouping code, through its
// own request groups: made at a date of effect, seen by its consult query from that date on and
// not the day before, undone by its cancel, which then has nothing left to cancel.
TEST_F(CadreVOD, each_table_and_phase_value_is_modified_consulted_and_cancelled) {
  Installation inst;
  ASSERT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  struct Cas {
    const char* identifiant;
    std::vector<GroupeZone> cle;     // the value's groups, consulted and cancelled by them
    std::vector<GroupeZone> valeur;  // the new value's groups, after the key's
    std::vector<GroupeZone> apres;   // consulted after the key's groups (a grid's contexts)
    const char* annulation;          // the cancel's identifier (given the key's groups)
    const char* livre;               // the delivered value consulted
    const char* modifie;             // the new value consulted from the date of effect
  };
  const std::vector<Cas> cas = {
      {"CCAM-47a", {{3120, {"972"}}, PHASE}, {{3125, {"1250"}}}, {}, "CCAM-47a", "0x0000 3114:1300",
       "0x0000 3114:1250 3130:202301010000"},
      {"CCAM-39", {PHASE}, {{3117, {"325"}}}, {}, "CCAM-39", "0x0000 3117:000",
       "0x0000 3117:325 3130:202301010000"},
      {"TB02-1", {{3122, {"2"}}}, {{3125, {"0600"}}}, {GRILLE1}, "TB02-1", "0x0000 3114:0500",
       "0x0000 3114:0600 3130:202301010000"},
      {"TB11-1", {{3121, {"F"}}}, {{3124, {"2000"}}}, {GRILLE1}, "TB11", "0x0000 3117:1906",
       "0x0000 3117:2000 3130:202301010000"},
      {"TB11-2", {{3121, {"F"}}}, {{3125, {"1100"}}}, {GRILLE1}, "TB11", "0x0000 3114:1000",
       "0x0000 3114:1100 3130:202301010000"},
      {"TB12-1", {}, {{3124, {"500"}}}, {}, "TB12", "0x0000 3117:000", "0x0000 3117:500 3130:202301010000"},
      {"TB12-2", {}, {{3125, {"0900"}}}, {}, "TB12", "0x0000 3114:0700", "0x0000 3114:0900 3130:202301010000"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.identifiant);
    std::vector<GroupeZone> consultation = c.cle, modification = c.cle;
    consultation.insert(consultation.end(), c.apres.begin(), c.apres.end());
    modification.insert(modification.end(), c.valeur.begin(), c.valeur.end());
    modification.insert(modification.end(), c.apres.begin(), c.apres.end());
    EXPECT_EQ(consulter(c.identifiant, "20230101", consultation), c.livre);
    EXPECT_EQ(modifier(c.identifiant, "20230101", modification), "0x0000");
    EXPECT_EQ(consulter(c.identifiant, "20230101", consultation), c.modifie);
    EXPECT_EQ(consulter(c.identifiant, "20221231", consultation), c.livre);
    EXPECT_EQ(annuler(c.annulation, c.cle), "0x0000");
    EXPECT_EQ(consulter(c.identifiant, "20230101", consultation), c.livre);
    EXPECT_EQ(annuler(c.annulation, c.cle), "0xD005");
  }
}

}  // namespace
