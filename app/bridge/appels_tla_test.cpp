// The portable reader terminal's wrappers: input cut into blocks, output blocks joined, the
// simulation case, and the loss of a joined output reported as such.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "appel_kob.h"
#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::KobosxEssai;
using thelvane::test::zone_essai;

namespace {

// The lengths sit on each side of a block boundary: B fills one block exactly, B + 1 spills a
// single byte into a second, and 3 * B + 7 fills three and leaves 7. Four full blocks are the last
// length accepted; one byte more is refused.
TEST(BlocsTLA, an_input_is_cut_into_blocks_of_at_most_4294967295_bytes) {
  constexpr uint64_t B = kBlocTLAMax;
  struct Cas {
    uint64_t longueur;
    std::vector<uint64_t> blocs;  // empty with `trop` for a refused length
    bool trop = false;
  };
  const Cas cas[] = {
      {0, {}},
      {1, {1}},
      {B, {B}},
      {B + 1, {B, 1}},
      {3 * B + 7, {B, B, B, 7}},
      {4 * B, {B, B, B, B}},
      {4 * B + 1, {}, true},
      {UINT64_MAX, {}, true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.longueur);
    uint64_t tailles[kBlocsTLAMax] = {};
    // The answer is the number of blocks used, 0 for an empty input, or -1 for a refused length,
    // in which case the sizes are not looked at.
    const int32_t n = TLA_TaillesBlocs(c.longueur, tailles);
    if (c.trop) {
      EXPECT_EQ(n, -1);
      continue;
    }
    // Only the first n sizes are compared, so a wrong count fails as surely as a wrong size.
    EXPECT_EQ(std::vector<uint64_t>(tailles, tailles + n), c.blocs);
  }
}

// Takes the place of the joined output's allocator through TLA_DefinirAllocationPourTests and
// fails whatever the size asked.
void* allocation_refusee(std::size_t) { return nullptr; }

// Makes a block that the join will own and release. The extra byte keeps the block of an empty
// string non-null, since malloc(0) may answer null; malloc matches the std::free that
// Appel_KOB_LibererZoneMem falls back to when kobosx is not open.
uint8_t* bloc(const std::string& octets) {
  auto* b = static_cast<uint8_t*>(std::malloc(octets.size() + 1));
  std::memcpy(b, octets.data(), octets.size());
  return b;
}

// Without kobosx, blocks are system blocks: what the join releases is checked by the leak
// checker.
TEST(BlocsTLA, the_join_reads_no_more_blocks_than_the_arrays_hold_and_releases_every_one) {
  uint8_t* blocs[kBlocsTLAMax] = {bloc("ab"), nullptr, bloc("c"), bloc("")};
  // The null second block carries a size of 99 that must count for nothing: "ab", no block, "c"
  // and an empty block join into 3 bytes.
  uint64_t tailles[kBlocsTLAMax] = {2, 99, 1, 0};
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  // A count past the room of the arrays is read as the room.
  ASSERT_EQ(TLA_JoindreBlocs(9, blocs, tailles, &sortie, &taille), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sortie), taille), "abc");
  Appel_KOB_LibererZoneMem(sortie);
  // The caller's own array is cleared, so a released block cannot be released a second time
  // through it.
  for (uint8_t* b : blocs) EXPECT_EQ(b, nullptr);
}

TEST(BlocsTLA, a_joined_output_that_cannot_be_allocated_is_a_memory_failure_not_an_empty_output) {
  TLA_DefinirAllocationPourTests(allocation_refusee);
  uint8_t* blocs[kBlocsTLAMax] = {bloc("xyz")};
  uint64_t tailles[kBlocsTLAMax] = {3};
  // The output starts as a non-null address, never dereferenced, and the size as 5: the checks
  // below pass only if the failing join clears both itself.
  auto* sortie = reinterpret_cast<uint8_t*>(1);
  uint64_t taille = 5;
  EXPECT_EQ(TLA_JoindreBlocs(1, blocs, tailles, &sortie, &taille), 0xF801);
  // The refusal is lifted before the checks, so that it does not outlive this test and make later
  // joins fail.
  TLA_DefinirAllocationPourTests(nullptr);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(taille, 0u);
  EXPECT_EQ(blocs[0], nullptr);  // released all the same
}

class AppelsTLA : public ::testing::Test {
 protected:
  // The korum.ini that names the tables directory must exist before Charger_KOB, which initialises
  // kobosx from it. Without a loaded framework nothing below has a meaning, hence the ASSERT.
  void SetUp() override {
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    essai_.reponses(essai_.dossier() / "reponses");
    thelvane::test::creer_dossiers(essai_.dossier() / "reponses");
    DefinirCasSimulation(0);
  }
  // Runs even when an ASSERT ends a test early, so neither a simulation case nor a refusing
  // allocator is carried into the next test.
  void TearDown() override {
    DefinirCasSimulation(0);
    TLA_DefinirAllocationPourTests(nullptr);
  }
  // Sets the whole output the double gives for one function, as <fonction>.zone in the folder
  // named in SetUp. It must be written before the call it is to answer.
  void reponse(const char* fonction, const std::string& octets) const {
    ecrire_fichier(essai_.dossier() / ("reponses/" + std::string(fonction) + ".zone"), octets);
  }

  KobosxEssai essai_;
};

// Copies by range and not as a C string, because zones contain zero bytes.
std::string texte(const std::vector<uint8_t>& z) { return std::string(z.begin(), z.end()); }

// Each wrapper whose output comes in blocks, with the whole output the double gives it.
struct AppelBlocs {
  // Used both to label the trace and as the key under which the double's status for the call is
  // set.
  const char* nom;
  std::function<uint16_t(uint8_t**, uint64_t*)> appeler;
  std::string attendu;
};

TEST_F(AppelsTLA, outputs_of_zero_to_four_blocks_are_joined_whole_with_the_frameworks_status) {
  const std::string beneficiaires = texte(zone_essai({{101, {"DUPONT", "JEAN"}}}));
  const std::string fse = texte(zone_essai({{72, {std::string(100, 'R'), "", "000000042"}}}));
  reponse("KOB_DechargerBeneficiaires", beneficiaires);
  reponse("KOB_DechargerFSETLA", fse);
  // No answer is stored for the two invoice calls: the double makes it from the input. The second
  // field "000000007FSE" of group 152 comes back in group 156 as "IMG000000007FSE" and
  // "000000007".
  const std::vector<uint8_t> factures =
      zone_essai({{152, {"x", "000000007FSE"}}, {162, {"x", "000000008DRE"}}});
  const std::string images = texte(zone_essai({{156, {"IMG000000007FSE", "", "000000007"}},
                                               {166, {"IMG000000008DRE", "", "000000008"}}}));
  // In the same way, "IMGabc" sent in group 156 is expected back as "SECabc" in group 153.
  const std::vector<uint8_t> a_decharger = zone_essai({{156, {"IMGabc", "G", "000000009"}}});
  const std::string securisees = texte(zone_essai({{153, {"SECabc", "G", "", "000000009"}}}));
  const AppelBlocs appels[] = {
      {"KOB_DechargerBeneficiaires",
       [](uint8_t** o, uint64_t* t) {
         return Appel_KOB_DechargerBeneficiaires("PS", "LEC", "1234", "123456789", o, t);
       },
       beneficiaires},
      {"KOB_DechargerFSETLA",
       [](uint8_t** o, uint64_t* t) {
         return Appel_KOB_DechargerFSETLA("PS", "LEC", "1234", "123456789", o, t);
       },
       fse},
      {"KOB_ChargerFacturesPdT",
       [&](uint8_t** o, uint64_t* t) {
         return Appel_KOB_ChargerFacturesPdT("LEC", "123456789", factures.data(),
                                             factures.size(), o, t);
       },
       images},
      {"KOB_DechargerFacturesPdT",
       [&](uint8_t** o, uint64_t* t) {
         return Appel_KOB_DechargerFacturesPdT("PS", "LEC", "1234", "123456789",
                                               a_decharger.data(), a_decharger.size(), o, t);
       },
       securisees},
  };
  for (const AppelBlocs& a : appels) {
    for (uint16_t blocs = 0; blocs <= 4; ++blocs) {
      SCOPED_TRACE(std::string(a.nom) + " en " + std::to_string(blocs) + " blocs");
      // BLOCS_SORTIE is no function: the double's status settings also carry the number of blocks
      // into which it cuts its output.
      essai_.definir_statut("BLOCS_SORTIE", blocs);
      // The unloads answer their status whatever they give; the loads' double answers blocks
      // only on success.
      const bool decharge = std::strstr(a.nom, "Decharger") != nullptr &&
                            std::strcmp(a.nom, "KOB_DechargerFacturesPdT") != 0;
      // Of the 20 rounds, two carry 0xF0A1: the beneficiary and FSE unloads in 2 blocks. The
      // output is still expected whole there, so a wrapper must not drop it because the status is
      // non-zero.
      const uint16_t statut = decharge && blocs == 2 ? 0xF0A1 : 0;
      essai_.definir_statut(a.nom, statut);
      uint8_t* sortie = nullptr;
      // With no block at all, this 77 must be overwritten by 0 for the comparison with an empty
      // string to hold.
      uint64_t taille = 77;
      EXPECT_EQ(a.appeler(&sortie, &taille), statut);
      ASSERT_NE(sortie, nullptr);  // an empty output is still a buffer of its own
      EXPECT_EQ(std::string(reinterpret_cast<char*>(sortie), taille),
                blocs == 0 ? std::string() : a.attendu);
      Appel_KOB_LibererZoneMem(sortie);
      // A wrapper must count its call as ended whatever the status and the number of blocks.
      EXPECT_EQ(AppelKOB_EnCours(), 0);
      essai_.definir_statut(a.nom, 0);
    }
  }
}

TEST(SansKobosx, terminal_calls_fail_with_no_output_when_the_framework_is_not_open) {
  thelvane::test::DossierTemporaire dossier;
  Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str());
  Ini_ReinitialiserPourTests();
  // Another test of the same process may have left kobosx open; with the handles forgotten, a
  // lookup in it finds nothing.
  ChargementFrameworks_ReinitialiserPourTests();
  const std::function<uint16_t(uint8_t**, uint64_t*)> appels[] = {
      [](uint8_t** o, uint64_t* t) { return Appel_KOB_DechargerFSETLA("PS", "LEC", "1", "", o, t); },
      [](uint8_t** o, uint64_t* t) {
        return Appel_KOB_DechargerBeneficiaires("PS", "LEC", "1", "", o, t);
      },
      [](uint8_t** o, uint64_t* t) {
        // The smallest zone: group number 51 on two bytes, high byte first, then a content length
        // of 0.
        const uint8_t z[] = {0, 51, 0};
        return Appel_KOB_ChargerFacturesPdT("LEC", "123456789", z, sizeof z, o, t);
      },
  };
  for (const auto& appel : appels) {
    auto* sortie = reinterpret_cast<uint8_t*>(1);
    uint64_t taille = 3;
    EXPECT_EQ(appel(&sortie, &taille), KOB_APPEL_NON_OUVERT_LECTURE);
    EXPECT_EQ(sortie, nullptr);
    EXPECT_EQ(taille, 0u);
  }
  Ini_ReinitialiserPourTests();
}

TEST_F(AppelsTLA, an_unload_whose_join_fails_answers_0xF801_with_no_output) {
  reponse("KOB_DechargerFSETLA", texte(zone_essai({{72, {"R"}}})));
  essai_.definir_statut("BLOCS_SORTIE", 3);
  // The framework itself succeeds here, so 0xF801 can come only from the join. TearDown puts the
  // allocator back.
  TLA_DefinirAllocationPourTests(allocation_refusee);
  auto* sortie = reinterpret_cast<uint8_t*>(1);
  uint64_t taille = 9;
  EXPECT_EQ(Appel_KOB_DechargerFSETLA("PS", "LEC", "1234", "123456789", &sortie, &taille),
            0xF801);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(taille, 0u);
  EXPECT_EQ(AppelKOB_EnCours(), 0);
}

TEST_F(AppelsTLA, inputs_reach_the_framework_in_blocks_and_a_too_large_one_is_refused) {
  const std::vector<uint8_t> appli = zone_essai({{51, {"\x01\xFF\xFF", "0112", "IMAGE"}}});
  ASSERT_EQ(Appel_KOB_ChargerAppli("LEC", appli.data(), appli.size()), 0);
  // The number that ends the journal line is the count of blocks received: this short input fits
  // in 1.
  EXPECT_NE(essai_.journal().find("KOB_ChargerAppli LEC 1\n"), std::string::npos);
  EXPECT_EQ(essai_.derniere_entree("KOB_ChargerAppli"), texte(appli));

  // No data: no block.
  ASSERT_EQ(Appel_KOB_ChargerDonneesTLA("LEC", nullptr, 0), 0);
  EXPECT_NE(essai_.journal().find("KOB_ChargerDonneesTLA LEC 0\n"), std::string::npos);

  // Above four blocks: 1, and the framework is not called (the bytes are never read).
  const std::string avant = essai_.journal();
  EXPECT_EQ(Appel_KOB_ChargerDonneesTLA("LEC", appli.data(), kEntreeTLAMax + 1), 1);
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  EXPECT_EQ(Appel_KOB_ChargerFacturesPdT("LEC", "123456789", appli.data(), kEntreeTLAMax + 1,
                                         &sortie, &taille),
            1);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(essai_.journal(), avant);
  EXPECT_EQ(AppelKOB_EnCours(), 0);
}

TEST_F(AppelsTLA, a_simulation_case_answers_without_the_terminal_except_the_erasure) {
  WritePrivateProfileString("Paramètres"_w1252.c_str(), "Erreur_lecteur", "1500",
                            Chemin_ProfilPrincipal());
  // An answer is ready for the identification, so the null output expected below shows that the
  // double was not asked.
  reponse("KOB_IdentifierTLA", texte(zone_essai({{40, {"TLA"}}})));
  DefinirCasSimulation(2);
  const std::string avant = essai_.journal();
  const std::vector<uint8_t> z = zone_essai({{51, {"A"}}});
  // The loads without an output answer the Erreur_lecteur value of the profile, while the calls
  // below that have an output answer 0 and leave it empty.
  EXPECT_EQ(Appel_KOB_ChargerAppli("LEC", z.data(), z.size()), 1500);
  EXPECT_EQ(Appel_KOB_ChargerDonneesTLA("LEC", z.data(), z.size()), 1500);
  const std::function<uint16_t(uint8_t**, uint64_t*)> vides[] = {
      [](uint8_t** o, uint64_t* t) { return Appel_KOB_IdentifierTLA("LEC", "1.40", o, t); },
      [&](uint8_t** o, uint64_t* t) {
        return Appel_KOB_ChargerFacturesPdT("LEC", "123456789", z.data(), z.size(), o, t);
      },
      [&](uint8_t** o, uint64_t* t) {
        return Appel_KOB_DechargerFacturesPdT("PS", "LEC", "1", "123456789", z.data(), z.size(),
                                              o, t);
      },
      [](uint8_t** o, uint64_t* t) { return Appel_KOB_DechargerFSETLA("PS", "LEC", "1", "", o, t); },
      [](uint8_t** o, uint64_t* t) {
        return Appel_KOB_DechargerBeneficiaires("PS", "LEC", "1", "", o, t);
      },
      [&](uint8_t** o, uint64_t* t) { return Appel_KOB_TraduireFSE(z.data(), z.size(), o, t); },
  };
  for (const auto& appel : vides) {
    auto* sortie = reinterpret_cast<uint8_t*>(1);
    uint64_t taille = 3;
    EXPECT_EQ(appel(&sortie, &taille), 0);
    EXPECT_EQ(sortie, nullptr);
    EXPECT_EQ(taille, 0u);
  }
  EXPECT_EQ(essai_.journal(), avant);
  // The erasure is made last, after the journal was found unchanged, because it does reach the
  // framework and adds a line.
  EXPECT_EQ(Appel_KOB_EffacerTLA("PS", "LEC", "1", "123456789", "BEN"), 0);
  EXPECT_NE(essai_.journal().find("KOB_EffacerTLA PS LEC 123456789 BEN"), std::string::npos);
  EXPECT_EQ(AppelKOB_EnCours(), 0);
}

}  // namespace
