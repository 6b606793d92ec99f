/*
 * Tests the simulation dialogs, the virtual card mode, the coefficient and the "MSORB" decision,
 * then command 931 through the dispatcher. A screenless shell stands in for the user: a test
 * queues an answer under a dialog's title, then runs the dialog through sur_travailleur, whose
 * optional callback looks at the fields while the dialog is shown. Profiles live in a temporary
 * folder and are read back to see what was saved. Since the code under test keeps process-wide
 * state, the fixtures put it back around each test.
 */
#include "simulation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commande_essai_test.h"
#include "configuration_api.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "ressources.h"
#include "services_commande.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;

// Message boxes shown, as "title|text". It is global because the service is a plain function
// pointer, so the lambda that fills it cannot capture the fixture.
std::vector<std::string> g_boites;

class Simulation : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application folder is moved to the temporary one before anything touches a profile, so
    // the main profile read and written by the tests is a throwaway file.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    g_boites.clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      g_boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    avant_pont_ = Pont_DefinirServices(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    // The numbers are process-wide: without this, a test would start from those left by the one
    // before.
    Simulation_Cas() = CasSimulation{};
  }
  void TearDown() override {
    // `coquille_` is a member and dies with the fixture, so the previous shell must be back in
    // place before then.
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(avant_pont_);
    Configuration_ReinitialiserPourTests();
    // Undoes the "TEST-1" identifier, which would otherwise leave later tests running as a test
    // build.
    Ressource_DefinirIdentifiantPourTests(nullptr);
    Simulation_Cas() = CasSimulation{};
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  // The card-system configuration in APIConf, its working folder `travail`.
  std::string korum() {
    thelvane::test::creer_dossiers(dossier_ / "conf");
    thelvane::test::creer_dossiers(dossier_ / "travail");
    // Both configuration paths are writable buffers filled directly. They must be set before the
    // code under test looks for the card-system profile.
    std::strcpy(Configuration_Api(), dossier_.chemin().c_str());
    std::strcpy(Configuration_ApiConf(), (dossier_ / "conf").c_str());
    const std::string k = dossier_ / "conf/korum.ini";
    ecrire_fichier(k, "[COMMUN]\r\nRepertoireTravail=" + (dossier_ / "travail") + "\r\n");
    return k;
  }
  // The default "-" tells a removed key, read as "-", from a key present with an empty value, read
  // as "".
  static std::string cle(const std::string& fichier, const char* c) {
    char t[128];
    GetPrivateProfileString("Testkob", c, "-", t, sizeof t, fichier.c_str());
    return t;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
};

// The titles are also the keys under which answers are queued, so they must match, byte for byte
// in Windows-1252, those the dialogs pass.
const std::string kTitreCas = "Définir un cas de simulation"_w1252.c_str();
const std::string kTitreCarte = "Définir une carte virtuelle"_w1252.c_str();

TEST_F(Simulation, the_case_dialog_is_preset_from_the_profile_and_its_zeros_turn_simulation_off) {
  ecrire_fichier(Chemin_ProfilPrincipal(),
                 "[Param\xE8tres]\r\nCas_PS=3\r\nCas_OB=4\r\nCas_FSE=5\r\nCas_Config=6\r\n");
  Ini_ReinitialiserPourTests();
  Simulation_LireCas();
  // A negative number is refused by the field and the dialog comes back.
  coquille_.ajouter_reponse_dialogue(
      kTitreCas, confirmer({{700, "-1"}, {701, "0"}, {702, "0"}, {703, "0"}}));
  // Second answer, used when the dialog comes back after the refusal; its four zeros are accepted.
  coquille_.ajouter_reponse_dialogue(
      kTitreCas, confirmer({{700, "0"}, {701, "0"}, {702, "0"}, {703, "0"}}));
  std::vector<int32_t> presets;
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DialogueCasSimulation(0); },
                [&] {
                  // The callback may run again once answers have been typed, so only the first
                  // look, which holds the presets, is kept.
                  if (!presets.empty()) return;
                  for (int32_t i = 0; i < 4; ++i) {
                    // A value no preset has, so a field that could not be read would show up in
                    // the comparison.
                    int32_t v = -9;
                    Dlg_LireEntier(i, &v);
                    presets.push_back(v);
                  }
                }),
            1);
  EXPECT_EQ(presets, (std::vector<int32_t>{3, 4, 5, 6}));
  // Two showings prove that -1 was refused and the dialog reopened, not that the first answer was
  // taken.
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u);
  const CasSimulation& c = Simulation_Cas();
  // The fields refuse negative numbers, so a sum of 0 means that all four are 0.
  EXPECT_EQ(c.ps + c.ob + c.fse + c.config, 0);
  // The profile is not written.
  char t[8];
  GetPrivateProfileString("Param\xE8tres", "Cas_PS", "", t, sizeof t, Chemin_ProfilPrincipal());
  EXPECT_STREQ(t, "3");
}

TEST_F(Simulation, cancelling_the_case_dialog_keeps_the_numbers) {
  Simulation_Cas() = CasSimulation{1, 2, 3, 4};
  // No answer is queued, so the dialog ends unconfirmed and 0 is expected.
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DialogueCasSimulation(0); }), 0);
  EXPECT_EQ(Simulation_Cas().fse, 3);
}

TEST_F(Simulation, a_virtual_card_must_be_a_file_of_the_card_system_working_folder) {
  const std::string k = korum();
  ecrire_fichier(dossier_ / "travail/carte1.bin", "image");
  // This file really exists beside the working folder, so refusing "../ailleurs.bin" proves that
  // the path is rejected, not that the file is missing.
  ecrire_fichier(dossier_ / "ailleurs.bin", "image");
  struct Cas {
    const char* nom;
    bool accepte;
  };
  // The order matters: the refused names come first, while both keys are still absent, and the
  // accepted one last, because the removal step below starts from "carte1.bin".
  for (const Cas& c : {Cas{"absente.bin", false}, Cas{"../ailleurs.bin", false},
                       Cas{"carte1.bin", true}}) {
    SCOPED_TRACE(c.nom);
    g_boites.clear();
    coquille_.ajouter_reponse_dialogue(kTitreCarte, confirmer({{500, c.nom}}));
    EXPECT_EQ(sur_travailleur(coquille_, [] { return DialogueCarteVirtuelle(0); }),
              c.accepte ? 1 : 0);
    Ini_ReinitialiserPourTests();
    EXPECT_EQ(cle(k, "Nomfichierorbile1"), c.accepte ? "carte1.bin" : "-");
    EXPECT_EQ(cle(k, "Numerofichierorbile"), c.accepte ? "1" : "-");
    // The literals are split after \xE9 because a hexadecimal escape takes every hex digit that
    // follows: "\xE9e" would be read as one escape, swallowing the letter e.
    EXPECT_EQ(g_boites, c.accepte ? std::vector<std::string>{}
                                  : std::vector<std::string>{
                                        "Erreur utilisateur ou d'installation|Carte virtuelle "
                                        "s\xE9lectionn\xE9" "e non trouv\xE9" "e"});
  }
  // The dialog shows the name in use; emptying it removes both keys.
  std::string preset;
  coquille_.ajouter_reponse_dialogue(kTitreCarte, confirmer({{500, ""}}));
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DialogueCarteVirtuelle(0); },
                [&] {
                  char t[64] = {};
                  Dlg_LireSaisie(0, t, sizeof t);
                  // Keeps the first non-empty text seen, the preset, before the queued empty
                  // answer replaces it.
                  if (preset.empty()) preset = t;
                }),
            1);
  EXPECT_EQ(preset, "carte1.bin");
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(cle(k, "Nomfichierorbile1"), "-");
  EXPECT_EQ(cle(k, "Numerofichierorbile"), "-");
}

// The conditions are added one at a time: name alone 0, test identifier added 0, Debug added 1.
// Removing the name then brings it back to 0 with the test mode still on.
TEST_F(Simulation, the_virtual_card_mode_needs_the_test_mode_and_a_name) {
  const std::string k = korum();
  WritePrivateProfileString("Testkob", "Nomfichierorbile1", "carte1.bin", k.c_str());
  EXPECT_EQ(ModeTest_FichierCarteOrbile(), 0);  // not a test build
  Ressource_DefinirIdentifiantPourTests("TEST-1");
  EXPECT_EQ(ModeTest_FichierCarteOrbile(), 0);  // test build, no Debug
  WritePrivateProfileString("Terminal", "Debug", "O", Chemin_ProfilPrincipal());
  EXPECT_EQ(ModeTest_FichierCarteOrbile(), 1);
  WritePrivateProfileString("Testkob", "Nomfichierorbile1", nullptr, k.c_str());
  EXPECT_EQ(ModeTest_FichierCarteOrbile(), 0);
}

TEST_F(Simulation, no_typed_coefficient_reads_as_one) {
  EXPECT_EQ(DefinirCoefficient(1.5), 1.5);
  EXPECT_EQ(LireCoefficient(), 1.5);
  // Checks the zero case and also leaves the process-wide coefficient at "none" for the tests that
  // follow.
  DefinirCoefficient(0);
  EXPECT_EQ(LireCoefficient(), 1.0);
}

// The "MSORB" test over its services: which classes and LPP answers give the type.
struct Reponses {
  // The table below fills these by position: {0, 1, 0, 0} means that only the LPP types service
  // answers 1.
  int32_t lb = 0, types = 0, derogations = 0, acte = 0;
};
// Global for the same reason as the message boxes: the services are plain function pointers and
// their lambdas cannot capture the current row.
Reponses g_reponses;

TEST_F(Simulation, msorb_settlement_follows_speciality_lpp_lines_and_derogation_acts) {
  ServicesSimulation s;
  s.est_specialite_lb = [](int32_t) { return g_reponses.lb; };
  s.lpp_classer_types = [](const uint8_t*, uint64_t) { return g_reponses.types; };
  s.lpp_classer_derogations = [](const uint8_t*, uint64_t) { return g_reponses.derogations; };
  s.contient_acte_derogation = [](const uint8_t*, uint64_t) { return g_reponses.acte; };
  // Keeps the services that were in place, so that the end of the test can put them back.
  const ServicesSimulation avant = Simulation_DefinirServices(s);
  struct Cas {
    const char* specialite;
    Reponses r;
    int32_t attendu;
  };
  const Cas cas[] = {
      {"37", {}, 1},
      {"38", {}, 1},
      {"30", {1, 0, 0, 0}, 1},  // laboratory class
      {"60", {0, 1, 0, 0}, 1},  // every LPP line of type S or L
      {"67", {0, 0, 1, 0}, 1},  // every LPP code a derogation
      {"60", {}, 0},            // mixed types, not all derogations
      {"60", {0, 0, 0, 1}, 1},  // unless a derogation act
      {"01", {0, 1, 1, 0}, 0},  // LPP classes count only for 60, 61, 62, 66, 67
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.specialite));
    g_reponses = c.r;
    // The speciality is the sixth value of group 1120, the field the function reads. Group 1100 in
    // front makes the lookup find the right group rather than the first one.
    const auto z =
        thelvane::test::zone_essai({{1100, {"x"}}, {1120, {"a", "b", "c", "d", "e", c.specialite}}});
    EXPECT_EQ(Facture_ReglementMSORB(z.data(), z.size()), c.attendu);
  }
  Simulation_DefinirServices(avant);
}

}  // namespace

// Command 931 through the dispatcher: the virtual-card dialog, then the patient card's zones are
// freed and the invoice in progress ended, the card they came from being replaced.
class CommandeCarteVirtuelle : public essai_commande::CommandeEssai {
 protected:
  // The command services go back before the base fixture is torn down, so the counting lambda does
  // not outlive its test.
  void TearDown() override {
    Configuration_ReinitialiserPourTests();
    Commande_DefinirServices(avant_);
    CommandeEssai::TearDown();
  }
  ServicesCommande avant_{};
};

TEST_F(CommandeCarteVirtuelle, choosing_the_virtual_card_frees_the_patient_card_and_ends_the_invoice) {
  // Static, so the lambda can reach it without a capture and still convert to a function pointer;
  // the reset on the next line keeps the count right if the test is repeated in one process.
  static int factures_terminees = 0;
  factures_terminees = 0;
  Simulation_Installer();
  // Installing an empty set is a way to get the previous services. They are copied and put back
  // with one member changed, so the other services stay as they were.
  avant_ = Commande_DefinirServices(ServicesCommande{});
  ServicesCommande s = avant_;
  s.terminer_facture = [] { ++factures_terminees; };
  Commande_DefinirServices(s);
  thelvane::test::creer_dossiers(dossier_ / "conf");
  thelvane::test::creer_dossiers(dossier_ / "travail");
  ecrire_fichier(dossier_ / "travail/carte1.bin", "image");
  std::strcpy(Configuration_Api(), dossier_.chemin().c_str());
  std::strcpy(Configuration_ApiConf(), (dossier_ / "conf").c_str());
  const std::string k = dossier_ / "conf/korum.ini";
  ecrire_fichier(k, "[COMMUN]\r\nRepertoireTravail=" + (dossier_ / "travail") + "\r\n");
  // All three zones are filled so that the test can tell what the command frees from what it must
  // leave: ZonePS is the control. The blocks come from the allocator because the command will
  // really release them.
  for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient}) {
    void* bloc = nullptr;
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&bloc, 64), 0);
    *z = {static_cast<uint8_t*>(bloc), 64, 10, 1};
  }

  coquille_.ajouter_reponse_dialogue(kTitreCarte, confirmer({{500, "carte1.bin"}}));
  // The command goes through KOB_Command, so its registration is tested along with the dialog. The
  // returned 0 is just a value for the worker helper, and is not checked.
  sur_travailleur(coquille_, [] {
    KOB_Command(0, 931);
    return 0;
  });
  Ini_ReinitialiserPourTests();
  char nom[64] = {};
  GetPrivateProfileString("Testkob", "Nomfichierorbile1", "", nom, sizeof nom, k.c_str());
  // The saved name shows that the dialog was confirmed and that the zones were not simply freed
  // after a refusal.
  EXPECT_STREQ(nom, "carte1.bin");
  EXPECT_EQ(ZoneCartePatient.donnees, nullptr);
  EXPECT_EQ(ZoneDroitsPatient.donnees, nullptr);
  EXPECT_NE(ZonePS.donnees, nullptr);  // the practitioner's card stays read
  EXPECT_EQ(factures_terminees, 1);
  // The command left this block allocated, so the test frees it itself.
  Commande_LibererZone(ZonePS);
}
