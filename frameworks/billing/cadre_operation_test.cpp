/*
 * Runs a small one-output operation and the allocation pair through the operation frame, then
 * checks the statuses, the output zones, the trace lines and the call-sequence file. The fixture
 * binds the siblings and opens a call-sequence file in a temporary directory before each test.
 * Because the initialisation state and the replaced allocator are shared by the process, whatever
 * changes them has to put them back.
 */
#include "cadre_operation.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "cinematique.h"
#include "controles_arguments.h"
#include "essai_kob.h"
#include "support_test.h"

namespace {

using kob::test::CaptureTraces;
using kob::test::Lie;
using thelvane::test::DossierTemporaire;
using thelvane::test::lire_fichier;

// A call-sequence file for the test, and an initialisation state that the test sets.
class Cadre : public ::testing::Test {
 protected:
  // Binding comes first: with an unbound sibling the guard would return its code before the frame
  // writes a line, and each expectation below would fail for the wrong reason.
  void SetUp() override {
    ASSERT_EQ(lie_.statut(), 0);
    ASSERT_EQ(initCinematiqueTrace(fichier_.c_str()), 0);
  }
  // The state outlives the fixture, so it goes back to 0xF600; the test of the uninitialised
  // framework relies on finding it so.
  void TearDown() override {
    endCinematiqueTrace();
    kob::etat_initialisation().usEtatInitialisation = kob::KOB_ERR_NON_INITIALISE;
  }
  // The kinds and names of the call-sequence lines written so far.
  std::vector<std::string> lignes() const {
    std::vector<std::string> l;
    const std::string texte = lire_fichier(fichier_);
    // The timestamp varies from run to run, so it is matched but not captured: what remains is for
    // example "DEBUT|KOB_Essai".
    const std::regex ligne(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3}\t([^\t]*)\t([^\n]*)\n)");
    for (auto it = std::sregex_iterator(texte.begin(), texte.end(), ligne);
         it != std::sregex_iterator(); ++it)
      l.push_back((*it)[1].str() + "|" + (*it)[2].str());
    return l;
  }

  Lie lie_;
  DossierTemporaire dossier_;
  std::string fichier_ = dossier_ / "cinematique.txt";
};

// An operation with one output zone: it allocates its output, then gives `statut`.
kob::Statut operation_essai(uint8_t** sortie, uint64_t* taille, kob::Statut statut) {
  return kob::operation(
      "KOB_Essai", [&] { kob::usIARAZParametresSortieMono(sortie, taille); },
      [&]() -> kob::Statut {
        if (kob::Statut s = kob::usIAControleParametresSortieMono(sortie, taille); s != 0) return s;
        *sortie = static_cast<uint8_t*>(kob::allouer(8));
        *taille = 8;
        // 0xEEEE is this test's own marker for an exception, thrown after the allocation so that
        // the reset has a block to free.
        if (statut == 0xEEEE) throw std::runtime_error("panne");
        return statut;
      });
}

TEST_F(Cadre, a_framework_not_initialised_resets_the_outputs_and_gives_its_state) {
  uint8_t* sortie = nullptr;
  // Starts at 5 so that the 0 expected below proves a reset took place.
  uint64_t taille = 5;
  CaptureTraces capture;
  EXPECT_EQ(operation_essai(&sortie, &taille, 0), 0xF600);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(taille, 0u);
  EXPECT_EQ(lignes(), (std::vector<std::string>{"DEBUT|KOB_Essai", "FIN  |KOB_Essai"}));
  EXPECT_EQ(capture.textes(kob::NIVEAU_INFO),
            (std::vector<std::string>{"KOB_Essai >> IN", "KOB_Essai << OUT"}));
  for (const auto& l : capture.lignes()) {
    if (l.niveau == kob::NIVEAU_INFO) {
      EXPECT_EQ(l.module, 7);
    }
  }
}

TEST_F(Cadre, a_failing_operation_frees_its_outputs_and_a_warning_keeps_them) {
  kob::etat_initialisation().usEtatInitialisation = 0;
  struct Cas {
    kob::Statut statut;
    kob::Statut attendu;
    bool garde;
  };
  // 0xFE01 is a warning, so the 8-byte block stays; 0xF802 is a failure and resets the outputs;
  // the exception behind 0xEEEE is no bad_alloc, so it becomes 0xFFFF.
  for (const Cas& c : {Cas{0, 0, true}, Cas{0xFE01, 0xFE01, true}, Cas{0xF802, 0xF802, false},
                       Cas{0xEEEE, 0xFFFF, false}}) {
    SCOPED_TRACE(c.statut);
    uint8_t* sortie = nullptr;
    uint64_t taille = 0;
    EXPECT_EQ(operation_essai(&sortie, &taille, c.statut), c.attendu);
    EXPECT_EQ(sortie != nullptr, c.garde);
    EXPECT_EQ(taille, c.garde ? 8u : 0u);
    KOB_LibererZoneMem(sortie);
  }
}

TEST_F(Cadre, the_allocation_pair_writes_call_sequence_lines_only) {
  CaptureTraces capture;
  void* zone = nullptr;
  EXPECT_EQ(KOB_AllouerZoneMem(&zone, 0), 0);  // a size of 0 gives a valid block too
  EXPECT_NE(zone, nullptr);
  EXPECT_EQ(KOB_LibererZoneMem(zone), 0);
  EXPECT_EQ(KOB_LibererZoneMem(nullptr), 0);
  EXPECT_EQ(KOB_AllouerZoneMem(nullptr, 8), 0xF800);
  EXPECT_TRUE(capture.lignes().empty());
  // Four calls give eight lines: the refused call with a null address is framed like the others.
  EXPECT_EQ(lignes(), (std::vector<std::string>{
                          "DEBUT|KOB_AllouerZoneMem", "FIN  |KOB_AllouerZoneMem",
                          "DEBUT|KOB_LibererZoneMem", "FIN  |KOB_LibererZoneMem",
                          "DEBUT|KOB_LibererZoneMem", "FIN  |KOB_LibererZoneMem",
                          "DEBUT|KOB_AllouerZoneMem", "FIN  |KOB_AllouerZoneMem"}));
}

TEST_F(Cadre, an_exhausted_allocator_gives_0xF801_and_a_null_block) {
  kob::Allocateur epuise{[](uint64_t) -> void* { return nullptr; }, [](void*) {}, nullptr};
  kob::essai::remplacer_allocateur(&epuise);
  // A non-null start value shows that the failing call itself writes the null.
  void* zone = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(KOB_AllouerZoneMem(&zone, 64), 0xF801);
  EXPECT_EQ(zone, nullptr);
  // Without this the following tests would allocate from the exhausted allocator.
  kob::essai::remplacer_allocateur(nullptr);
}

}  // namespace
