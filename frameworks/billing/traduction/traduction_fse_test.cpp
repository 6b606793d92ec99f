// The invoice translation's engine over small norms laid out in memory: the tests of table 601
// (once flags, conditions), the assignments of table 605 (first value kept, blanks, dates), the
// count of act records, the super-group walk (group 1720, occurrence numbers); and the harness
// (traduction_fse_fuzz.cpp) over its seeds and their cuts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "essai_kob.h"
#include "essai_traduction_fse.h"
#include "support_test.h"
#include "traduction_fse_interne.h"

#define TRADUCTION_FSE_FUZZ_DANS_LES_TESTS
#include "traduction_fse_fuzz.cpp"

namespace {

using kob::test::vue_lisible;

// A 128-byte record: type, complement, values at their offsets, blanks elsewhere.
std::string enr(char type, char complement, const std::map<int, std::string>& valeurs = {}) {
  std::string r(128, ' ');
  r[0] = type;
  r[35] = complement;
  for (const auto& [pos, v] : valeurs) r.replace(static_cast<std::size_t>(pos), v.size(), v);
  return r;
}

std::vector<uint8_t> code(const std::string& v) {
  std::vector<uint8_t> c;
  kob::ajouter_longueur(v.size(), c);
  c.insert(c.end(), v.begin(), v.end());
  return c;
}

// A small norm in place of the loaded tables while the fixture lives.
class MoteurTRD : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    kob::parametres_trd() = {150, 1, 2, 3, 0, 0};
  }
  void TearDown() override { traduction_fse_fuzz::Norme::retirer(); }

  void groupe(uint16_t id, uint8_t champs) {
    n_.t100.push_back({id, 9, 0, champs, static_cast<uint16_t>(n_.t101.size())});
    for (uint8_t i = 0; i < champs; ++i) n_.t101.push_back({6, 0, 20, 2, 0, 0, 0, 0});
  }
  void ligne_600(uint16_t id, uint8_t sous_indice, uint8_t sorte, uint8_t placement,
                 const std::vector<TrdAff>& affectations) {
    n_.t600.push_back({id, sous_indice, sorte, placement, static_cast<uint8_t>(affectations.size()),
                       static_cast<uint16_t>(n_.t605.size())});
    n_.t605.insert(n_.t605.end(), affectations.begin(), affectations.end());
  }
  void test(const char* type, uint16_t id, uint8_t insertion, uint8_t une_fois,
            const std::vector<uint8_t>& conditions = {}) {
    n_.t601.push_back({{type[0], type[1]},
                       id,
                       0,
                       insertion,
                       une_fois,
                       0,
                       static_cast<uint8_t>(conditions.size()),
                       static_cast<uint16_t>(n_.t602.size())});
    n_.t602.insert(n_.t602.end(), conditions.begin(), conditions.end());
  }
  void installer() { n_.installer(); }

  // The work zone: group 150 holding the complement block, the destination block and records.
  kob::ZData travail(const std::string& complement, const std::string& enregistrements) {
    std::vector<uint8_t> contenu = code(complement), org = code("         "),
                         b2 = code(enregistrements);
    contenu.insert(contenu.end(), org.begin(), org.end());
    contenu.insert(contenu.end(), b2.begin(), b2.end());
    travail_ = {0, 150};
    const std::vector<uint8_t> g = code(std::string(contenu.begin(), contenu.end()));
    travail_.insert(travail_.end(), g.begin(), g.end());
    bloc_ = travail_.data();
    taille_ = travail_.size();
    return kob::ZData{1, &bloc_, &taille_};
  }

  // The skeleton, then up to `etapes` steps of the filling: 1 the groups of zero or one
  // occurrence, 2 the super-groups too.
  kob::Statut traduire(const std::string& complement, const std::string& enregistrements,
                       int etapes, std::string* vue) {
    const kob::ZData z = travail(complement, enregistrements);
    uint64_t capacite = 0;
    kob::Statut s = kob::usMEMCalculeTailleSortieTRD(z, &capacite);
    if (s != kob::KOB_OK) return s;
    sortie_.assign(capacite, 0);
    kob::SortieTRD o{sortie_.data(), capacite, 0};
    s = kob::usTRDCreerSqueletteGroupesOut(z, o);
    if (s == kob::KOB_OK && etapes >= 1) s = kob::usTRDRenseignerGroupesZeroUn(z, o);
    if (s == kob::KOB_OK && etapes >= 2) s = kob::usTRDRenseignerSuperGroupes(z, o);
    *vue = vue_lisible(
        std::vector<uint8_t>(sortie_.begin(), sortie_.begin() + static_cast<long>(o.fin)));
    return s;
  }

  kob::test::Lie lie_;
  traduction_fse_fuzz::Norme n_{{}, {}, {}, {}, {}, {}, {}, {}};
  std::vector<uint8_t> travail_, sortie_;
  uint8_t* bloc_ = nullptr;
  uint64_t taille_ = 0;
};

const std::string COMPLEMENT(199, ' ');

// Two rows with the once flag that create group 60 create it once in all, for the first record
// that matches either; a row without the flag creates 61 for every record it matches.
TEST_F(MoteurTRD, once_flag_creates_a_group_for_the_first_matching_record_only) {
  groupe(60, 1);
  groupe(61, 1);
  test("4A", 60, 0, 1);
  test("4S", 60, 0, 1);
  test("4A", 61, 0, 0);
  installer();
  std::string vue;
  const std::string e =
      enr('2', 'A') + enr('4', 'S') + enr('4', 'A') + enr('4', ' ') + enr('5', 'A');
  ASSERT_EQ(traduire(COMPLEMENT, e, 0, &vue), 0);
  EXPECT_EQ(vue, "60\n  1 ||\n61\n  1 ||\n61\n  1 ||\n");
}

TEST_F(MoteurTRD, conditions_compare_every_value) {
  // Three values of 2 bytes at offset 1: "AA", "BB", "CC".
  n_.t603 = {{1, 2, 3, 0, 1}, {1, 2, 3, 0, 0}, {127, 2, 1, 0, 1}, {1, 2, 4, 0, 1}};
  n_.t604 = {'A', 'A', 'B', 'B', 'C', 'C'};
  installer();
  struct Cas {
    const char* valeur;
    uint8_t condition;
    uint8_t attendu;  // 0 holds
  } const cas[] = {
      {"BB", 0, 0}, {"BB", 1, 1}, {"DD", 0, 1},
      {"DD", 1, 0}, {"BB", 2, 1},  // reaches past the record
      {"BB", 3, 1},                // values past table 604
      {"BB", 9, 1},                // no such condition
  };
  for (const Cas& c : cas) {
    const std::string r = enr('4', 'A', {{1, c.valeur}});
    EXPECT_EQ(kob::bTrdVerifieCondition(reinterpret_cast<const uint8_t*>(r.data()), c.condition),
              c.attendu)
        << c.valeur << " " << int(c.condition);
  }
}

// The records must end with a record "5": the sizing scan fails first, before any allocation.
TEST_F(MoteurTRD, records_without_an_end_record_fail_with_1) {
  groupe(60, 1);
  test("4A", 60, 0, 0);
  installer();
  std::string vue;
  EXPECT_EQ(traduire(COMPLEMENT, enr('2', 'A') + enr('4', 'A'), 0, &vue), 1);
  EXPECT_EQ(
      traduire(COMPLEMENT, enr('2', 'A') + enr('4', 'A') + enr('5', 'A').substr(0, 127), 0, &vue),
      1)
      << "a cut record is no record";
}

// Group 70 from the complement block: two rows on field 1 (the first kept), a copy unless blank
// of blanks, dates of six characters (39 and 40 as years, "000000") and of eight; group 71 from
// the first act record only (complement "A" or blank), while the count of act records reaches 3.
TEST_F(MoteurTRD, assignments_of_a_single_block) {
  groupe(70, 6);
  groupe(71, 1);
  n_.t604 = {'K', 'O'};
  ligne_600(70, 1, 2, 0,
            {{1, 1, {' ', ' '}, 0, 3, 1},
             {0, 1, {' ', ' '}, 0, 2, 1},
             {3, 1, {' ', ' '}, 10, 4, 2},
             {4, 1, {' ', ' '}, 20, 6, 3},
             {4, 1, {' ', ' '}, 30, 6, 4},
             {4, 1, {' ', ' '}, 40, 6, 5},
             {9, 1, {' ', ' '}, 50, 8, 6}});
  ligne_600(71, 1, 2, 0, {{1, 3, {'4', 'A'}, 1, 3, 1}});
  test("2A", 70, 0, 1);
  test("2A", 71, 0, 1);
  installer();
  std::string complement = COMPLEMENT;
  complement.replace(0, 3, "abc");
  complement.replace(20, 6, "390101");
  complement.replace(30, 6, "400101");
  complement.replace(40, 6, "000000");
  complement.replace(50, 8, "20261214");
  const std::string e = enr('2', 'A') + enr('4', 'A', {{1, "A01"}}) + enr('4', ' ', {{1, "A02"}}) +
                        enr('4', 'A', {{1, "A03"}}) + enr('5', 'A');
  std::string vue;
  ASSERT_EQ(traduire(complement, e, 1, &vue), 0);
  EXPECT_EQ(vue,
            "70\n  1 |abc|\n  2 ||\n  3 |203901010000|\n  4 |194001010000|\n  5 ||\n"
            "  6 |202612140000|\n71\n  1 |A01|\n");
  EXPECT_EQ(kob::ucNbrePresT(), 3);
}

// One super-group occurrence: 1600 from the first act record, then six 1720 whose sub-indexes
// run 1, 2, 3, 4, 5, 1 (field 3, a constant per sub-index): the first five from the next act
// record, the sixth from the one after; group 60 before the first 1600 is not touched.
TEST_F(MoteurTRD, group_1720_takes_five_occurrences_per_record) {
  groupe(60, 1);
  groupe(1600, 2);
  groupe(1720, 3);
  groupe(1900, 1);
  n_.t604 = {'1', '2', '3', '4', '5'};
  ligne_600(60, 1, 1, 1, {{1, 3, {'4', 'A'}, 1, 2, 1}});
  ligne_600(1600, 1, 3, 0, {{1, 3, {'4', 'A'}, 1, 2, 2}});
  for (uint8_t k = 1; k <= 5; ++k)
    ligne_600(1720, k, 3, 0,
              {{1, 3, {'4', 'A'}, 1, 2, 2}, {0, 3, {'4', 'A'}, static_cast<uint8_t>(k - 1), 1, 3}});
  ligne_600(1900, 1, 1, 3, {});
  installer();
  const std::string e = enr('2', 'A') + enr('4', 'A', {{1, "R1"}}) + enr('4', 'A', {{1, "R2"}}) +
                        enr('4', 'A', {{1, "R3"}}) + enr('5', 'A');
  const kob::ZData z = travail(COMPLEMENT, e);
  sortie_.assign(512, 0);
  kob::SortieTRD o{sortie_.data(), sortie_.size(), 0};
  ASSERT_EQ(kob::usTRDAddSqGrpDsDataOut(60, o), 0);
  ASSERT_EQ(kob::usTRDAddSqGrpDsDataOut(1600, o), 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(kob::usTRDAddSqGrpDsDataOut(1720, o), 0);
  ASSERT_EQ(kob::usTRDAddSqGrpDsDataOut(1900, o), 0);
  ASSERT_EQ(kob::usTRDRenseignerSuperGroupes(z, o), 0);
  std::string attendu = "60\n  1 ||\n1600\n  1 |1|\n  2 |R1|\n";
  for (const char* s :
       {"R2|\n  3 |1", "R2|\n  3 |2", "R2|\n  3 |3", "R2|\n  3 |4", "R2|\n  3 |5", "R3|\n  3 |1"})
    attendu += std::string("1720\n  1 |1|\n  2 |") + s + "|\n";
  attendu += "1900\n  1 ||\n";
  const std::vector<uint8_t> donnees(sortie_.begin(), sortie_.begin() + static_cast<long>(o.fin));
  EXPECT_EQ(vue_lisible(donnees), attendu);
}

// One occurrence per act record: field 1 holds the occurrence number, "3" in the third and "12"
// in the twelfth.
TEST_F(MoteurTRD, occurrence_numbers_of_the_super_groups) {
  groupe(1600, 2);
  groupe(1900, 1);
  ligne_600(1600, 1, 3, 0, {{1, 3, {'4', 'A'}, 1, 3, 2}});
  ligne_600(1900, 1, 1, 3, {});
  test("4A", 1600, 0, 0);
  installer();
  std::string e = enr('2', 'A');
  std::string attendu;
  for (int i = 1; i <= 12; ++i) {
    const std::string n = (i < 10 ? "A0" : "A") + std::to_string(i);
    e += enr('4', 'A', {{1, n}});
    attendu += "1600\n  1 |" + std::to_string(i) + "|\n  2 |" + n + "|\n";
  }
  std::string vue;
  ASSERT_EQ(traduire(COMPLEMENT, e + enr('5', 'A'), 2, &vue), 0);
  EXPECT_EQ(vue, attendu + "1900\n  1 ||\n");
}

TEST(TraductionFSEMoteur, fuzz_seeds_run) {
  kob::test::Lie lie;
  ASSERT_EQ(lie.statut(), 0);
  const std::vector<std::string> graines = thelvane::test::graines_du_dossier(
      std::string(GRAINES_TRADUCTION_FSE) + "/traduction_fse_fuzz");
  ASSERT_GE(graines.size(), 5u);
  int traduites = 0;
  for (const std::string& g : graines) {
    traduites +=
        traduction_fse_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size()) == 0;
    for (std::size_t coupe = 0; coupe < g.size(); coupe += 37)
      traduction_fse_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), coupe);
  }
  // The whole invoices among the seeds translate to the end.
  EXPECT_GE(traduites, 2);
}

}  // namespace
