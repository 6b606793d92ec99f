// The reader commands through the dispatcher, over the tests' PCSC framework double listing the
// readers, the CPS card's PKCS#11 module stand-in (over SoftHSM2) holding its card in
// "Lecteur Essai" and the double of kobosx: 925 records the reader it finds or says that none was
// found, 825 finds none without the card-signature library (with it, on the reader rig:
// commandes_lecteurs_banc_test.cpp), 924 runs the reader choice dialog answered by the headless
// shell's responder, 949 is refused without a patient and otherwise hands the scanned datamatrix
// to IDM_OB_AMC.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "chargement.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "commandes_lecteurs.h"
#include "cps_pkcs11.h"
#include "dialogue_essai_test.h"
#include "kobosx_essai_test.h"
#include "scanner.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;
namespace fs = std::filesystem;
namespace plateforme = thelvane::plateforme;

// Shared by the module's configuration, the PCSC list and the expected profile values: the three
// must hold the same text for the card's reader to be matched with a listed one.
constexpr const char* kLecteurCps = "Lecteur Essai";
constexpr const char* kSection = "KORUM-Orbile";

class CommandesLecteurs : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    CommandesLecteurs_Installer();
    // The first call hands back the set in place; one member is changed and the set installed
    // again, so the bridge's other services stay as the base fixture left them.
    ServicesPont pont = Pont_DefinirServices(ServicesPont{});
    pont.charger_cryptolib = []() -> uint32_t { return Cps_ChargerCryptolib(); };
    Pont_DefinirServices(pont);
    installer_module_cps();
    installer_pcsc();
    // Both keys start with a former reader, so a test can tell a recorded choice from a profile
    // left untouched: an empty or unchanged key would otherwise look the same.
    for (const auto& [cle, valeur] : {std::pair{"NomRessourcePS", "Ancien CPS"},
                                      std::pair{"NomRessourceLecteur", "Ancien Orbile"}})
      WritePrivateProfileString(kSection, cle, valeur, Chemin_ProfilPrincipal());
  }
  void TearDown() override {
    // What the tests loaded is reset first, while the PCSC library is still open and the base
    // fixture's environment still stands.
    Cps_ReinitialiserPourTests();
    ChargementFrameworks_ReinitialiserPourTests();
    plateforme::fermer_bibliotheque(pcsc_);
    CommandeEssai::TearDown();
  }

  // The module under the system root, with the reader "Lecteur Essai" holding the card while
  // the presence file exists.
  void installer_module_cps() {
    std::error_code erreur;
    // The token is worked on as a copy in the test's own temporary folder, so nothing written to
    // it during a test reaches the fixture. The error code overload turns a failed copy into the
    // assertion below instead of an exception.
    fs::copy(thelvane::test::dossier_fixtures() + "/jeton_cps/jetons", jeton_ / "jetons",
             fs::copy_options::recursive, erreur);
    ASSERT_FALSE(erreur) << erreur.message() << " (target fixture_jeton_cps)";
    thelvane::test::ecrire_fichier(jeton_ / "softhsm2.conf",
                                   "directories.tokendir = " + (jeton_ / "jetons") +
                                       "\nobjectstore.backend = file\nlog.level = ERROR\n");
    const std::string lib = racine_ / "usr/local/lib";
    thelvane::test::creer_dossiers(lib);
    fs::copy_file(thelvane::test::dossier_sortie() + "/p11proxy/libcps3_pkcs11_osx.dylib",
                  lib + "/libcps3_pkcs11_osx.dylib", erreur);
    ASSERT_FALSE(erreur) << erreur.message() << " (target p11proxy)";
    // Written beside the copied module. The reader line joins the reader's name and the path of
    // the presence file with " | ", which is how a test can insert or remove the card without
    // reloading the module.
    thelvane::test::ecrire_fichier(lib + "/p11proxy.conf",
                                   "softhsm_conf = " + (jeton_ / "softhsm2.conf") +
                                       "\njeton = CPS\nlecteur = " + kLecteurCps + " | " +
                                       presence() + "\n");
    carte_cps(true);
  }
  std::string presence() const { return jeton_ / "carte_presente"; }
  // The card's presence is the existence of one file. Repeating a state is harmless: writing again
  // leaves the file there, and removing an absent file is no error for fs::remove.
  void carte_cps(bool inseree) {
    if (inseree) thelvane::test::ecrire_fichier(presence(), "carte");
    else fs::remove(presence());
  }

  // The PCSC double as the system's framework, listing "Lecteur 1" then "Lecteur Essai".
  void installer_pcsc() {
    const std::string dossier = racine_ / "System/Library/Frameworks/PCSC.framework";
    thelvane::test::creer_dossiers(dossier);
    fs::create_symlink(thelvane::test::dossier_sortie() + "/carte_pcsc_essai/PCSC.framework/PCSC",
                       dossier + "/PCSC");
    pcsc_ = plateforme::ouvrir_bibliotheque(dossier + "/PCSC");
    ASSERT_NE(pcsc_, nullptr) << "target carte_pcsc_essai";
    reinterpret_cast<void (*)()>(plateforme::symbole(pcsc_, "essai_raz"))();
    // A PCSC multi-string: each name ends with a NUL and one more NUL closes the list. Here that
    // is 9 + 1 + 13 + 1 + 1 = 25 bytes. The NULs are appended as characters because a C string
    // literal would be cut at the first one, and the size is passed along for the same reason.
    const std::string multi = std::string("Lecteur 1") + '\0' + kLecteurCps + '\0' + '\0';
    reinterpret_cast<void (*)(const char*, size_t)>(plateforme::symbole(pcsc_, "essai_lecteurs"))(
        multi.data(), multi.size());
  }

  // An absent key reads as an empty string, which differs from both the seeded values and the
  // reader names.
  static std::string profil(const char* cle) {
    char v[128] = {};
    GetPrivateProfileString(kSection, cle, "", v, sizeof v, Chemin_ProfilPrincipal());
    return v;
  }
  // Empties the message field (2) and the error field (3), so that an expectation cannot be met by
  // text left from an earlier command.
  void vider_ligne_etat() {
    AfficherChampPanneau(0, 2, "");
    AfficherChampPanneau(0, 3, "");
  }

  thelvane::test::KobosxEssai essai_;
  thelvane::test::RacineTemporaire racine_;
  thelvane::test::DossierTemporaire jeton_;
  void* pcsc_ = nullptr;
};

TEST_F(CommandesLecteurs, the_cps_search_records_the_reader_holding_the_card_or_says_none_was_found) {
  struct Cas {
    const char* nom;
    bool kob_charge, carte;
    const char* ressource;  // NomRessourcePS afterwards
    std::string message, erreur;
  };
  // The cases share one fixture and their order matters. The second records "Lecteur Essai"; the
  // third, with the card out, expects that same name because a failed search leaves the profile
  // alone.
  const Cas cas[] = {
      {"no billing framework: nothing searched", false, true, "Ancien CPS", "", ""},
      {"card in the second reader", true, true, kLecteurCps,
       "Ressource PCSC de CPS \"Lecteur Essai\" sélectionnée"_w1252.c_str(), ""},
      {"card taken out", true, false, kLecteurCps, "",
       "Aucune ressource CPS identifiée"_w1252.c_str()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    vider_ligne_etat();
    // The first case needs the framework unloaded, so loading waits for the first case that asks
    // for it; the handle check keeps the third from loading it again.
    if (c.kob_charge && Handle_KOB() == nullptr) {
      essai_.korum(true);
      ASSERT_EQ(Charger_KOB(), 1);
    }
    carte_cps(c.carte);
    KOB_Command(0, 925);
    EXPECT_EQ(profil("NomRessourcePS"), c.ressource);
    EXPECT_EQ(coquille_.champ(2), c.message);
    EXPECT_EQ(coquille_.champ(3), c.erreur);
  }
  EXPECT_TRUE(g.boites.empty()) << "the command is not reported as unavailable";
}

TEST_F(CommandesLecteurs, without_the_card_signature_library_the_patient_card_search_finds_none) {
  vider_ligne_etat();
  KOB_Command(0, 825);
  // The seeded value survives: a search that finds nothing does not blank the former reader.
  EXPECT_EQ(profil("NomRessourceLecteur"), "Ancien Orbile");
  EXPECT_EQ(coquille_.champ(3), "Aucune ressource Carte Orbile identifiée"_w1252.c_str());
  EXPECT_TRUE(g.boites.empty());
}

TEST_F(CommandesLecteurs, the_reader_dialog_records_what_works_then_asks_for_the_cps_card) {
  const std::string titre = "Définir des ressources lecteur"_w1252.c_str();
  const std::string invite = "Introduisez et lisez une carte PS...";
  // Both runs go through the worker helper, since the command waits for the dialog's answer, which
  // must be queued before each launch.
  auto lancer = [this] {
    essai_dialogue::sur_travailleur(coquille_, [] {
      KOB_Command(0, 924);
      return 0;
    });
  };

  // Cancelled: nothing recorded, nothing asked.
  coquille_.ajouter_reponse_dialogue(titre, ReponseDialogue{});
  lancer();
  EXPECT_EQ(profil("NomRessourcePS"), "Ancien CPS");
  EXPECT_EQ(coquille_.champ(2), "");

  // Confirmed: the CPS reader answers and is recorded; without the card-signature library the
  // patient-card reader cannot be checked and the former one stays.
  coquille_.ajouter_reponse_dialogue(
      titre, essai_dialogue::confirmer({{500, kLecteurCps}, {501, "Lecteur 1"}}));
  lancer();
  // The two readers are judged separately: the CPS choice from control 500 is kept even though the
  // patient-card choice from control 501 is refused.
  EXPECT_EQ(profil("NomRessourcePS"), kLecteurCps);
  EXPECT_EQ(profil("NomRessourceLecteur"), "Ancien Orbile");
  EXPECT_EQ(coquille_.champ(2), invite);
  EXPECT_EQ(coquille_.champ(3), "Ressource PCSC Orbile sélectionnée en erreur"_w1252.c_str());
  // Fatal on purpose, as the next line indexes the first box. An entry holds the title and the
  // text joined by "|".
  ASSERT_EQ(g.boites.size(), 1u);
  EXPECT_EQ(g.boites[0], "Erreur de paramétrage|La ressource PCSC sélectionnée pour la Orbile "
                         "et/ou le lecteur ne semblent pas fonctionner"_w1252.c_str());
}

TEST_F(CommandesLecteurs, the_datamatrix_entry_needs_a_patient) {
  // An answer ready for the dialog, which must not be shown.
  coquille_.ajouter_reponse_dialogue("Acquérir une chaine datamatrix"_w1252.c_str(),
                                     ReponseDialogue{});
  // In host-command mode the refusal is also returned as a result, read below as the letter E
  // followed by the message.
  Mode_KOB = kModeCommandeHote;
  essai_dialogue::sur_travailleur(coquille_, [] {
    KOB_Command(0, 949);
    return 0;
  });
  EXPECT_STREQ(Retour_DernierResultat(), "ECarte Orbile non lue");
  EXPECT_EQ(g.boites, std::vector<std::string>{"Saisie des données AMC|Carte Orbile non lue"_w1252.c_str()});
  EXPECT_EQ(coquille_.champ(3), "Il faut lire la carte Orbile");
  EXPECT_EQ(coquille_.etat(20), std::make_pair(2, 2));
  EXPECT_TRUE(coquille_.dialogues_montres().empty()) << "no dialog without a patient";
}

TEST_F(CommandesLecteurs, the_scanned_datamatrix_runs_the_amc_command_at_once_and_the_mode_comes_back) {
  // One byte per zone is enough to count as a patient being read. The zones point at this local,
  // so they must be emptied before the test returns.
  uint8_t octet = 0;
  ZoneCartePatient = {&octet, 1, 1, 1};
  ZoneDroitsPatient = {&octet, 1, 1, 1};
  struct Vu {
    int executions = 0;
    uint64_t mode = 0;
    std::string parametre;
  };
  // Static because the handlers are lambdas without captures, which can still reach static locals.
  // The assignment after it clears what a repeated run of the test would have left.
  static Vu vu;
  vu = Vu{};
  static uint64_t copie_actes = 0;
  copie_actes = 0x2002;
  Scanner_DefinirEtatCommande({&Mode_KOB, &Interact_en_cours, szParam_KOB, sizeof szParam_KOB});
  const ServicesScanner avant = Scanner_DefinirServices(
      {[] { return copie_actes; }, [](uint64_t m) { copie_actes = m; }});
  Commande_DefinirGestionnaire(49, [](int64_t, CodeCommande) {
    ++vu.executions;
    vu.mode = Mode_KOB;
    vu.parametre = szParam_KOB;
    // Both values differ from the starting 0x1001 and 0x2002, so the final checks pass only if 949
    // puts the mode and the acts' copy back after the nested command.
    Mode_KOB = 0x55;  // what the AMC command leaves behind
    copie_actes = 0x66;
  });

  Mode_KOB = 0x1001;
  coquille_.ajouter_reponse_dialogue("Acquérir une chaine datamatrix"_w1252.c_str(),
                                     essai_dialogue::confirmer({{500, "AMC1|9876"}}));
  essai_dialogue::sur_travailleur(coquille_, [] {
    KOB_Command(0, 949);
    return 0;
  });
  EXPECT_EQ(vu.executions, 1);
  // The nested command sees a mode of its own, with none of the caller's 0x1001 bits.
  EXPECT_EQ(vu.mode, 0x8000000u);
  // The scanned text "AMC1|9876" arrives with a D put in front of it.
  EXPECT_EQ(vu.parametre, "DAMC1|9876");
  EXPECT_EQ(Mode_KOB, 0x1001u);
  EXPECT_EQ(copie_actes, 0x2002u);
  // Run inside 949, not queued after it: its end line comes before 949's.
  std::vector<std::string> fins;
  // Keeps the end lines up to their first comma, dropping the details that follow the command
  // number; a line without a comma is kept whole.
  for (const auto& e : g.journal)
    if (e.etiquette == "*") fins.push_back(e.texte.substr(0, e.texte.find(',')));
  EXPECT_EQ(fins, (std::vector<std::string>{">> KOB_Command fin : id=49",
                                            ">> KOB_Command fin : id=949"}));
  EXPECT_TRUE(g.boites.empty());

  // The scanner's services, its pointers to the command state and the patient zones are global and
  // outlive the fixture, so they are put back here for the tests that follow.
  Scanner_DefinirServices(avant);
  Scanner_DefinirEtatCommande({});
  ZoneCartePatient = {};
  ZoneDroitsPatient = {};
}

}  // namespace
