// The patient-card reader search (command 825) through the dispatcher with the card-signature
// library the build lays out beside the bundle (out/libpelv.dylib), on the reader rig: pcsc-lite's
// daemon with vpcd's virtual reader and its two slots, the card simulator holding a first-generation
// patient card in the first, and the platform's PC/SC shim as the system's framework under a
// temporary root. The search records the first reader whose card the library finds present
// (status 0), and says that none was found when every reader answers that its card is absent
// (0xA007). Only one pcscd runs on a machine: these cases share the lock "pcscd" and are skipped,
// saying why, where the daemon cannot run.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "banc_pcscd.h"
#include "chargement.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "commandes_lecteurs.h"
#include "lecteurs_pcsc.h"

namespace {

using namespace thelvane::cp1252;
using namespace thelvane::test::banc;
using essai_commande::g;
namespace fs = std::filesystem;

constexpr const char* kSection = "KORUM-Orbile";
constexpr uint16_t kCarteAbsente = 0xA007;

class BancCommandesLecteurs : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    if (const std::string raison = empechement(); !raison.empty()) GTEST_SKIP() << raison;
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 19u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(std::string(CARTES_SIMULEES) + "/scot300.modele")) << banc_.erreur();
    thelvane::test::creer_dossiers(racine_ / "System/Library/Frameworks");
    fs::create_directory_symlink(std::string(BANC_SORTIES) + "/pcsc/PCSC.framework",
                                 racine_ / "System/Library/Frameworks/PCSC.framework");

    CommandesLecteurs_Installer();
    // No CPS card here: the library's loader finds the card's cryptographic library loaded.
    ServicesPont pont = Pont_DefinirServices(ServicesPont{});
    pont.charger_cryptolib = []() -> uint32_t { return 0; };
    Pont_DefinirServices(pont);
    ChargementFrameworks_ReinitialiserPourTests();
    fs::create_symlink(std::string(BANC_SORTIES) + "/libpelv.dylib", dossier_ / "libpelv.dylib");
    ASSERT_EQ(Charger_PELV(), 1) << "target libpelv";
    WritePrivateProfileString(kSection, "NomRessourceLecteur", "Ancien Orbile", Chemin_ProfilPrincipal());
  }
  void TearDown() override {
    // The library stays mapped for the process: ended here, so that the next case starts it anew.
    if (Handle_PELV() != nullptr)
      reinterpret_cast<uint16_t (*)()>(thelvane::plateforme::symbole(Handle_PELV(), "PELV_Terminer"))();
    ChargementFrameworks_ReinitialiserPourTests();
    banc_.arreter();
    CommandeEssai::TearDown();
  }

  // The library's presence status of the rig's reader, once it has settled on `attendu` (a card
  // just put in the virtual reader may answer mute for a moment after its power-on).
  static uint16_t presence(uint16_t attendu) {
    uint16_t statut = 0;
    attendre(
        [&] {
          char serie[32] = {};
          uint8_t etat = 0;
          statut = PELV_ControlePresenceCarteOrbile(NOM_LECTEUR, serie, &etat);
          return statut == attendu;
        },
        std::chrono::seconds(5));
    return statut;
  }
  static std::string profil(const char* cle) {
    char v[128] = {};
    GetPrivateProfileString(kSection, cle, "", v, sizeof v, Chemin_ProfilPrincipal());
    return v;
  }

  thelvane::test::RacineTemporaire racine_;
  Banc banc_{dossier_.chemin(), std::string(BANC_SORTIES) + "/bin/cardsim"};
};

TEST_F(BancCommandesLecteurs, the_patient_card_search_records_the_reader_holding_the_card) {
  struct Cas {
    const char* nom;
    int signal;         // to the simulator: SIGUSR1 takes the card out, SIGUSR2 puts it back
    uint16_t presence;  // the library's status for the rig's reader
    const char* ressource;  // NomRessourceLecteur afterwards
    bool aucune;            // "Aucune ressource Carte Orbile identifiée" on the status line
  };
  const Cas cas[] = {
      {"card absent from every reader", SIGUSR1, kCarteAbsente, "Ancien Orbile", true},
      {"card present", SIGUSR2, 0, NOM_LECTEUR, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ::kill(banc_.cardsim(), c.signal);
    ASSERT_TRUE(attendre([&] { return carte_vue(c.signal == SIGUSR2); }));
    ASSERT_EQ(presence(c.presence), c.presence);
    AfficherChampPanneau(0, 3, "");
    KOB_Command(0, 825);
    EXPECT_EQ(profil("NomRessourceLecteur"), c.ressource);
    EXPECT_EQ(coquille_.champ(3),
              c.aucune ? "Aucune ressource Carte Orbile identifiée"_w1252.c_str() : "");
  }
  EXPECT_TRUE(g.boites.empty());
}

}  // namespace
