/*
 * Exercises the call marker against a real profile in a temporary folder, with the clock fixed and
 * the warning service replaced by one that stores its arguments. A crash is played by dropping the
 * profile cache, so whether the record survives depends on whether the cache was written back
 * first. The tests follow both outcomes, and the ordinary one where the call ends and its record
 * goes.
 */
#include "appel_kob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chemins.h"
#include "configuration_api.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "heure_fixe_test.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::lire_fichier;

namespace {

// 2024-03-11 14:04:05 UTC.
constexpr int64_t kInstant = 1710165845;

struct Capture {
  int64_t fenetre;
  std::string message;
  std::string titre;
  int32_t type;
  int32_t afficher;
};
// Outside the fixture because the service lambdas capture nothing; SetUp resets both so that no
// test sees another's captures.
std::vector<Capture> g_captures;
uint64_t g_mode = 0;

class AppelKOB : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    g_captures.clear();
    g_mode = 0;
    // The services in place before the test come back from this call and are restored by TearDown.
    services_ = Pont_DefinirServices(ServicesPont{
        [](int64_t fenetre, const char* message, const char* titre, int32_t type,
           int32_t afficher) { g_captures.push_back({fenetre, message, titre, type, afficher}); },
        [] { return g_mode; }});
  }
  void TearDown() override {
    Pont_DefinirServices(services_);
    Ini_ReinitialiserPourTests();
    Configuration_ReinitialiserPourTests();
  }

  static std::string enregistrement() {
    // Room for the fourteen digits and the null; an empty result means that the key is absent.
    char valeur[32];
    GetPrivateProfileString("KORUM-Orbile", "AppelKOB_encours", "", valeur, sizeof valeur,
                            Chemin_ProfilPrincipal());
    return valeur;
  }
  // A run that stops here: the cached profile is dropped without being written back.
  static void arret_brutal() { Ini_ReinitialiserPourTests(); }
  // The profile engine writes the main profile back when another file is asked for.
  void autre_fichier_demande() {
    char v[4];
    GetPrivateProfileString("s", "k", "", v, sizeof v, (dossier_ / "autre.par").c_str());
  }

  thelvane::test::HeureFixeUtc heure_{kInstant};
  thelvane::test::DossierTemporaire dossier_;
  ServicesPont services_;
};

TEST_F(AppelKOB, the_marker_is_set_and_cleared_around_a_call) {
  EXPECT_EQ(AppelKOB_EnCours(), 0);
  AppelKOB_Debut();
  EXPECT_EQ(AppelKOB_EnCours(), 1);
  EXPECT_EQ(enregistrement(), "20240311140405");
  // 1 is the result of the profile write that deletes the key.
  EXPECT_EQ(AppelKOB_Fin(), 1);
  EXPECT_EQ(AppelKOB_EnCours(), 0);
  EXPECT_EQ(enregistrement(), "");
  EXPECT_EQ(AppelKOB_SignalerIncident(0), 1);
  EXPECT_TRUE(g_captures.empty());
}

TEST_F(AppelKOB, a_record_left_by_an_interrupted_call_is_reported_then_deleted_at_start) {
  AppelKOB_Debut();
  autre_fichier_demande();  // the record reaches the disk
  arret_brutal();
  // Read from the file itself, as the cache has just been dropped.
  EXPECT_NE(lire_fichier(Chemin_ProfilPrincipal()).find("AppelKOB_encours=20240311140405"),
            std::string::npos);

  // Next run.
  EXPECT_EQ(AppelKOB_SignalerIncident(42), 0);
  ASSERT_EQ(g_captures.size(), 1u);
  const Capture& c = g_captures[0];
  EXPECT_EQ(c.fenetre, 42);
  EXPECT_EQ(c.message,
            std::string(
                "Détection d'un incident sur le poste de travail :\n>> Le 11/03/2024 14:04:05 "
                "Thelvane a été bloqué de manière intempestive dans une fonction essentielle.\n"
                ">>Si le problème subsiste, essayez d'identifier si une application tierce peut "
                "entrer en conflit, pour éventuellement la désinstaller."_w1252.c_str()));
  EXPECT_EQ(c.titre, std::string("Anomalie détectée dans l'accès au lecteur"_w1252.c_str()));
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(c.afficher, 1);

  g_mode = kModeKOBCommandeHote;  // a host program drives the application: no message box
  // The first report left the record in place, so the same one is reported again, this time
  // without a window handle.
  EXPECT_EQ(AppelKOB_SignalerIncident(0), 0);
  ASSERT_EQ(g_captures.size(), 2u);
  EXPECT_EQ(g_captures[1].afficher, 0);

  EXPECT_EQ(ChargerConfiguration(0), 1);  // the start-up deletes the record without a report
  // With all arguments null the call names no key: it writes the cached profile back, so that the
  // file can be checked next.
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(lire_fichier(Chemin_ProfilPrincipal()).find("AppelKOB_encours"), std::string::npos);
  EXPECT_EQ(AppelKOB_SignalerIncident(0), 1);
  EXPECT_EQ(g_captures.size(), 2u);
}

TEST_F(AppelKOB, a_record_never_written_back_leaves_nothing_at_the_next_start) {
  AppelKOB_Debut();
  arret_brutal();
  // Unlike the test above, no other file was asked for, so the start time lived only in the cache.
  EXPECT_EQ(AppelKOB_SignalerIncident(0), 1);
  EXPECT_TRUE(g_captures.empty());
}

}  // namespace
