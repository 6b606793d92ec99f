/*
 * Checks how the tables of tablebin.kob are loaded and released through usGTChargerTables and
 * usGTSupprTables. The tables are process-wide globals, so the fixture releases them around each
 * test and compares the allocated memory before and after. The accepted file is compared with its
 * expected text view; the other tests feed altered files, null arguments, a refusing guard or a
 * failing allocation, then look at the status, the traces and whether a table still holds records.
 * Some failures must leave the tables empty by themselves, while after others the test calls
 * usGTSupprTables before looking.
 */
#include "chargeur_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "cadre_essai.h"
#include "statuts_kob.h"
#include "support_test.h"
#include "tables_reference.h"
#include "vue_tables_test.h"

namespace {

using thelvane::test::DossierTemporaire;

std::string norme() { return thelvane::test::dossier_fixtures() + "/norme"; }
// The loader takes a directory and opens tablebin.kob inside it, so a variant is named by its
// directory and not by a file name.
std::string cas(const std::string& nom) { return norme() + "/kob/" + nom; }

// Five bytes are copied so that the terminating zero goes with the four digits. The tables version
// starts at 0800 and the label as 16 blanks, which differ from what the norm gives (0812 and a
// 16-character label), so a test can tell whether the load wrote them.
VersionsPdT versions_initiales() {
  VersionsPdT v{};
  std::memcpy(v.szVersionKOB, "0812", 5);
  std::memset(v.szLibelleTables, ' ', 16);
  std::memcpy(v.szVersionTables, "0800", 5);
  return v;
}

// Every test starts and ends with the tables empty and the common allocator as it was.
class ChargeurTables : public ::testing::Test {
 protected:
  // The guard goes back to 0 before the release, because usGTSupprTables answers a non-zero guard
  // status as its own result. The memory baseline is read last, once the tables are empty; read
  // earlier, it would count what a previous test left.
  void SetUp() override {
    ASSERT_TRUE(kob::essai::lier_commun());
    kob::essai::definir_statut_garde(0);
    usGTSupprTables();
    memoire_avant_ = kob::essai::memoire_allouee();
  }
  void TearDown() override {
    usGTSupprTables();
    kob::essai::activer_traces(false);
    kob::essai::definir_statut_garde(0);
    EXPECT_EQ(kob::essai::memoire_allouee(), memoire_avant_) << "the tables leaked";
  }
  // Counts the records by visiting each entry of TABLES_KOB, then tests a few globals directly.
  // g_usDYNChampEntite needs its own test because it holds the first-field indexes that go with
  // table 400, which a count of records would not show.
  static bool toutes_vides() {
    for (const auto& t : kob::tables::TABLES_KOB) {
      kob::tables::essai::VueTable v(t.id);
      kob::tables::visiter_table(t.id, v);
      if (v.nombre != 0) return false;
    }
    return g_stComGrp == nullptr && g_usNbComGrp == 0 && g_stFACTCHIFCles == nullptr &&
           g_usDYNChampEntite == nullptr;
  }

 private:
  uint64_t memoire_avant_ = 0;
};

// The expected view cut into its tables: "TABLE <id> <count>" and the lines that follow it.
std::map<uint16_t, std::string> vues_attendues(const std::string& attendu) {
  std::map<uint16_t, std::string> vues;
  std::istringstream in(attendu);
  std::string ligne;
  uint16_t id = 0;
  while (std::getline(in, ligne)) {
    // Skips the six characters of "TABLE "; std::stoul then stops at the blank before the count,
    // so "TABLE 211 5" gives 211.
    if (ligne.rfind("TABLE ", 0) == 0) id = static_cast<uint16_t>(std::stoul(ligne.substr(6)));
    vues[id] += ligne + "\n";
  }
  return vues;
}

TEST_F(ChargeurTables, loads_the_norm_and_holds_every_record_as_the_builder_wrote_it) {
  VersionsPdT v = versions_initiales();
  ASSERT_EQ(usGTChargerTables(norme().c_str(), &v), 0);
  // Table by table, so that a difference names its table; every table of the norm has records.
  const auto attendues =
      vues_attendues(thelvane::test::lire_fichier(norme() + "/tablebin.kob.attendu"));
  ASSERT_EQ(attendues.size(), std::size_t{kob::tables::NOMBRE_TABLES_KOB});
  for (const auto& t : kob::tables::TABLES_KOB) {
    SCOPED_TRACE(t.id);
    // A list of one entry limits the view to this table.
    const kob::tables::TableFichier une[] = {t};
    EXPECT_EQ(kob::tables::essai::vue(une), attendues.count(t.id) ? attendues.at(t.id) : "");
    kob::tables::essai::VueTable vue(t.id);
    kob::tables::visiter_table(t.id, vue);
    EXPECT_GT(vue.nombre, 0u) << "the norm gives the table no record";
  }
  // The load writes into the caller's structure: the 16 blanks become the label and, on the next
  // line, 0800 becomes 0812.
  EXPECT_EQ(std::string(v.szLibelleTables), "NORME THELVANE 1");
  EXPECT_EQ(std::string(v.szVersionTables), "0812");
  EXPECT_EQ(std::string(v.szVersionKOB), "0812");
  EXPECT_EQ(usGTSupprTables(), 0) << "every table was loaded";
  EXPECT_TRUE(toutes_vides());
  EXPECT_EQ(usGTSupprTables(), 1) << "no table is loaded any more";
}

TEST_F(ChargeurTables, a_directory_ending_with_a_slash_names_the_same_file) {
  VersionsPdT v = versions_initiales();
  EXPECT_EQ(usGTChargerTables((norme() + "/").c_str(), &v), 0);
}

TEST_F(ChargeurTables, refuses_broken_files_and_leaves_every_table_empty_once_released) {
  // Two of these directories must load with KOB_OK. The caller passes 0812, so the directories
  // named for a minimum of 0813 and of 0812 sit on either side of the limit: an equal version is
  // accepted.
  struct Cas {
    std::string dossier;
    uint16_t statut;
  } cas_[] = {
      {cas("version_0799"), kob::KOB_ERR_VERSION_KOB},
      {cas("minimale_0813"), kob::KOB_ERR_VERSION_KOB},
      {cas("version_0800_minimale_0812"), kob::KOB_OK},
      {cas("cinquante_tables"), kob::KOB_ERR_LECTURE_KOB},
      {cas("table_inconnue"), kob::KOB_OK},
      {cas("table_zero"), kob::KOB_ERR_LISTE_TABLES},
      // 106 distinct tables and a second copy of table 100 in place of the last one.
      {cas("table_en_double"), kob::KOB_ERR_LISTE_TABLES},
      {norme() + "/absent", kob::KOB_ERR_FICHIER_KOB},
  };
  for (const auto& c : cas_) {
    SCOPED_TRACE(c.dossier);
    VersionsPdT v = versions_initiales();
    EXPECT_EQ(usGTChargerTables(c.dossier.c_str(), &v), c.statut);
    // After these two refusals the caller's field must still hold its starting value; for the
    // other statuses the test leaves its content open.
    if (c.statut == kob::KOB_ERR_VERSION_KOB || c.statut == kob::KOB_ERR_FICHIER_KOB) {
      EXPECT_EQ(std::string(v.szVersionTables), "0800") << "versions are kept before the check";
    }
    // The result is not tested because it depends on the case: 0 when tables were loaded, 1 when
    // there are none.
    usGTSupprTables();
    EXPECT_TRUE(toutes_vides());
  }
}

TEST_F(ChargeurTables, a_bit_changed_after_the_crc_digits_fails_the_crc) {
  DossierTemporaire d;
  std::string octets = thelvane::test::lire_fichier(norme() + "/tablebin.kob");
  // Byte 4 is the first one after the CRC digits; the middle and the last byte show that the check
  // covers the file to its end. A CRC detects every single-bit change.
  for (std::size_t position : {std::size_t{4}, octets.size() / 2, octets.size() - 1}) {
    SCOPED_TRACE(position);
    // Starts again from the good bytes each time, so exactly one bit differs from the norm.
    std::string altere = octets;
    altere[position] = static_cast<char>(altere[position] ^ 0x01);
    thelvane::test::ecrire_fichier(d / "tablebin.kob", altere);
    VersionsPdT v = versions_initiales();
    EXPECT_EQ(usGTChargerTables(d.chemin().c_str(), &v), kob::KOB_ERR_CRC_KOB);
    // No usGTSupprTables call comes first: a CRC failure must leave the tables empty by itself.
    EXPECT_TRUE(toutes_vides());
  }
}

TEST_F(ChargeurTables, a_file_of_another_name_in_its_header_is_refused) {
  DossierTemporaire d;
  // The bytes of tablebin.smc are saved under the name the loader opens, so the file is found and
  // the refusal comes from its content.
  thelvane::test::ecrire_fichier(d / "tablebin.kob",
                                 thelvane::test::lire_fichier(norme() + "/tablebin.smc"));
  VersionsPdT v = versions_initiales();
  EXPECT_EQ(usGTChargerTables(d.chemin().c_str(), &v), kob::KOB_ERR_NOM_KOB);
}

TEST_F(ChargeurTables, refuses_missing_arguments_and_an_unbound_sibling) {
  VersionsPdT v = versions_initiales();
  kob::essai::activer_traces(true);
  // Emptied just before the call, so the trace found below can only come from it.
  kob::essai::vider_traces();
  EXPECT_EQ(usGTChargerTables(nullptr, &v), kob::KOB_ERR_ARGUMENT);
  const auto& t = kob::essai::traces();
  EXPECT_NE(std::find(t.begin(), t.end(), "pcRepertoireTablesPar NULL"), t.end());
  EXPECT_EQ(usGTChargerTables(norme().c_str(), nullptr), kob::KOB_ERR_ARGUMENT);

  // Both entry points must hand back the guard's status unchanged, even with valid arguments.
  kob::essai::definir_statut_garde(kob::KOB_ERR_LIAISON_COMMUN);
  EXPECT_EQ(usGTChargerTables(norme().c_str(), &v), kob::KOB_ERR_LIAISON_COMMUN);
  EXPECT_EQ(usGTSupprTables(), kob::KOB_ERR_LIAISON_COMMUN);
  kob::essai::definir_statut_garde(0);
  EXPECT_TRUE(toutes_vides());
}

TEST_F(ChargeurTables, a_failed_allocation_in_the_middle_of_the_load_is_reported_and_released) {
  // The ranks fall early and late in the load, so the release is tried with different amounts of
  // tables already filled.
  for (int rang : {1, 5, 40, 108}) {
    SCOPED_TRACE(rang);
    kob::essai::echouer_allocation(rang);
    VersionsPdT v = versions_initiales();
    const uint16_t s = usGTChargerTables(norme().c_str(), &v);
    // Disarmed before anything else runs, so that the checks and the release cannot meet the
    // simulated failure.
    kob::essai::echouer_allocation(0);
    EXPECT_EQ(s, kob::KOB_ERR_MEMOIRE);
    // Unlike the coherence failures tested below, this one is followed by an explicit release
    // before the tables are expected to be empty.
    usGTSupprTables();
    EXPECT_TRUE(toutes_vides());
  }
}

// Each file breaks one rule of what a loaded tablebin.kob must keep; the builder wrote it from
// the norm with one field changed (tools/CMakeLists.txt).
TEST_F(ChargeurTables, refuses_tables_that_do_not_hold_together_and_keeps_nothing_of_them) {
  // The two index cases come from derived fields that are running sums: ucIndPremierGroupe has 8
  // bits and usIndPremFicat 16, so sums of 256 and 65536 would both be stored as 0 and point at
  // the wrong children.
  struct Cas {
    const char* dossier;
    // Record numbers count from 0. In enfants_242_243, table 243 has 89 records, 0 to 88, so a
    // parent claiming 88 to 89 goes one too far. In condition_213 the index is ucNumCondition - 1,
    // so record 2 stands for condition 3 when only two exist.
    const char* trace;
  } cas_[] = {
      {"enfants_211_293", "Table 211, enregistrement 2 : enregistrements 1 a 3 hors de la table 293 (3 enregistrements)"},
      {"condition_213", "Table 211, enregistrement 3 : enregistrements 2 a 2 hors de la table 213 (2 enregistrements)"},
      {"enfants_240_241", "Table 240, enregistrement 3 : enregistrements 3 a 4 hors de la table 241 (4 enregistrements)"},
      {"enfants_240_244", "Table 240, enregistrement 3 : enregistrements 1 a 1 hors de la table 244 (1 enregistrements)"},
      {"enfants_241_242", "Table 241, enregistrement 3 : enregistrements 3 a 8 hors de la table 242 (8 enregistrements)"},
      {"enfants_242_243", "Table 242, enregistrement 7 : enregistrements 88 a 89 hors de la table 243 (89 enregistrements)"},
      {"enfants_244_245", "Table 244, enregistrement 0 : enregistrements 1 a 2 hors de la table 245 (2 enregistrements)"},
      {"enfants_400_401", "Table 400, enregistrement 3 : enregistrements 5 a 8 hors de la table 401 (8 enregistrements)"},
      {"enfants_610_611", "Table 610, enregistrement 1 : enregistrements 2 a 3 hors de la table 611 (3 enregistrements)"},
      {"enfants_611_612", "Table 611, enregistrement 2 : enregistrements 2 a 4 hors de la table 612 (4 enregistrements)"},
      {"enfants_614_615", "Table 614, enregistrement 0 : enregistrements 0 a 2 hors de la table 615 (2 enregistrements)"},
      {"enfants_617_618", "Table 617, enregistrement 1 : enregistrements 1 a 2 hors de la table 618 (2 enregistrements)"},
      {"indice_501_8_bits", "Table 501, enregistrement 2 : l'index ucIndPremierGroupe (256) depasse 255"},
      {"indice_617_16_bits", "Table 617, enregistrement 2 : l'index usIndPremFicat (65536) depasse 65535"},
      {"drapeaux_613", "Table 613 : 2 enregistrements, 3 au moins"},
      {"texte_610", "Table 610, enregistrement 0 : pcTexte1 de 256 caracteres, 255 au plus"},
  };
  const uint64_t memoire_avant = kob::essai::memoire_allouee();
  kob::essai::activer_traces(true);
  for (const auto& c : cas_) {
    SCOPED_TRACE(c.dossier);
    // Emptied for each file, so that a trace left by an earlier case cannot satisfy the search.
    kob::essai::vider_traces();
    VersionsPdT v = versions_initiales();
    EXPECT_EQ(usGTChargerTables(cas(std::string("incoherentes/") + c.dossier).c_str(), &v),
              kob::KOB_ERR_COHERENCE_KOB);
    EXPECT_TRUE(toutes_vides()) << "released by the load itself";
    EXPECT_EQ(kob::essai::memoire_allouee(), memoire_avant);
    const auto& t = kob::essai::traces();
    // The whole text must match, which pins the table, the record and the bounds and not just the
    // status.
    EXPECT_NE(std::find(t.begin(), t.end(), c.trace), t.end()) << "expected trace: " << c.trace;
  }
}

// There is no release between the two loads. If the second one did not free the first set, the
// memory check in TearDown would fail; if it added to it, the view would differ.
TEST_F(ChargeurTables, loading_again_replaces_the_tables_without_losing_memory) {
  VersionsPdT v = versions_initiales();
  ASSERT_EQ(usGTChargerTables(norme().c_str(), &v), 0);
  ASSERT_EQ(usGTChargerTables(norme().c_str(), &v), 0);
  EXPECT_EQ(kob::tables::essai::vue(kob::tables::TABLES_KOB),
            thelvane::test::lire_fichier(norme() + "/tablebin.kob.attendu"));
}

}  // namespace
