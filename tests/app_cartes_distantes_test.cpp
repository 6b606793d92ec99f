// End to end: the application answers the card services of the teleservices (functions 20 to
// 23) on its relays from start-up: they are installed with the card side's assertion builders,
// and the relay's own installation that follows keeps them.
// Then two headless instances: a card-holding workstation whose CPS read (command 42, the card
// in its recorded case, its token behind our PKCS#11 module stand-in) starts its reader relay to
// the TCP command server of a teleservice workstation (`Accept_APIKW` on, the act-coding
// framework loaded); that workstation's own CPS read goes through its reader peer and asks it
// the CPS card's state and serial number (function 20), which come from the peer's token.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "module_pkcs11_essai.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;

TEST(ApplicationCartesDistantes, the_answers_of_the_remote_card_services_are_installed_at_start_up) {
  const std::string analyse = thelvane::test::rapport_services_non_installes();
  ASSERT_NE(analyse.rfind("ECHEC", 0), 0u) << analyse;  // the program started
  for (const char* service :
       {"RelaisClient.RelaisKW_EtatCarteCPS", "RelaisClient.RelaisKW_AssertionCPS",
        "RelaisClient.RelaisKW_PresenceCarteOrbile", "RelaisClient.RelaisKW_AssertionOrbile",
        "Assertions."})
    EXPECT_EQ(analyse.find(service), std::string::npos) << service;
}

// ---------------------------------------------------------------------------------------------
// Two instances.

// The token's label on the card-holding workstation: the card management takes the CPS card's
// serial number from the part between "-" and the next blank, padded with zeros to 20 digits.
constexpr const char* kLibelleJeton = "CPS-8000123456 ESSAI";
constexpr const char* kSerieAttendue = "00000000008000123456";

// A zone group of short fields: the group's number on two bytes, then coded lengths (one byte
// below 128, 0x81 and one byte up to 255) before the group and each field.
std::string longueur(std::size_t n) {
  return n < 0x80 ? std::string(1, static_cast<char>(n))
                  : std::string{'\x81', static_cast<char>(static_cast<unsigned char>(n))};
}
std::string groupe(int numero, std::initializer_list<const char*> champs) {
  std::string contenu;
  for (const char* c : champs) contenu += longueur(std::char_traits<char>::length(c)) + c;
  return std::string{static_cast<char>(numero >> 8), static_cast<char>(numero & 0xFF)} +
         longueur(contenu.size()) + contenu;
}

// A practitioner card of one situation: the holder, then the situation.
std::string carte_praticien() {
  return groupe(1, {"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"}) +
         groupe(2, {"\x01", "0", "", "31", "4", "75123456700014", "0", "CABINET", "12345678", "2",
                    "", "", "1", "24", "24", "01", "0", "0", "0", "1", "1"});
}

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (std::size_t i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) ++n;
  return n;
}

template <typename Condition>
bool attendre(Condition condition, std::chrono::seconds limite = 60s) {
  for (auto fin = std::chrono::steady_clock::now() + limite; !condition();
       std::this_thread::sleep_for(20ms))
    if (std::chrono::steady_clock::now() >= fin) return false;
  return true;
}

// One instance on its folder, its commands typed on its standard input; stopped when it goes.
class Instance {
 public:
  explicit Instance(std::initializer_list<const char*> repertoires) : dossier_(repertoires) {}
  ~Instance() {
    if (demarrage_.entree >= 0) ::close(demarrage_.entree);
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const thelvane::test::DossierApplication& dossier() const { return dossier_; }
  std::string chemin(std::string_view nom) const { return dossier_.chemin(nom); }
  std::string demarrer() {
    // pcsc-lite's client looks for no daemon: another test's pcscd is none of ours. The code
    // panel a read shows is closed at once: neither card here asks for a code.
    ::setenv("PCSCLITE_CSOCK_NAME", chemin("sans_pcscd").c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "0", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ::unsetenv("PCSCLITE_CSOCK_NAME");
    return demarrage_.echec;
  }
  // The program's output: its trace window and message boxes.
  std::string sortie() const { return contenu_ou_vide(chemin("sortie.txt")); }
  std::string analyse() const { return contenu_ou_vide(chemin("Analyse.txt")); }
  bool taper(int commande) const {
    const std::string ligne = std::to_string(commande) + "\n";
    return ::write(demarrage_.entree, ligne.data(), ligne.size()) ==
           static_cast<ssize_t>(ligne.size());
  }
  // How many times the command has ended so far.
  std::size_t fins(int commande) const {
    return occurrences(sortie(), ">> KOB_Command fin : id=" + std::to_string(commande) + ",");
  }

 private:
  thelvane::test::DossierApplication dossier_;
  thelvane::test::Demarrage demarrage_;
};

class DeuxPostes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(preparer_poste_services());
    ASSERT_NO_FATAL_FAILURE(preparer_poste_cartes());
  }

  // The teleservice workstation: TCP command server on, the card-system calls to its reader
  // peer, the act-coding framework loaded (with it the CPS read asks the card's serial number),
  // and our PKCS#11 stand-in with no token: its own card management sees no card at all.
  void preparer_poste_services() {
    const std::string lib = services_.chemin("lib");
    for (const char* nom : {"actrulesosx", "sessionosx", "kobcommonosx", "kobosx"}) {
      creer_dossiers(lib + "/" + nom + ".framework");
      fs::create_symlink(thelvane::test::dossier_sortie() + "/lib/" + nom + ".framework/" + nom,
                         lib + "/" + nom + ".framework/" + nom);
    }
    ecrire_fichier(services_.chemin("Tables/table_v2.vod"),
                   thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() +
                                                "/vod/norme/table_v2.vod"));
    ecrire_fichier(services_.chemin("korum.ini"), "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\n"
                                                  "repertoiretable=" + services_.chemin("Tables") + "\r\n");
    thelvane::test::installer_module_pkcs11(services_.chemin("racine"));
    services_.dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=O\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nServeur_delai=60\r\n"
        "[R\xE9pertoires]\r\nInterface=" + services_.chemin("Interf") + "\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nAccept_APIKW=O\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n");
  }

  // The card-holding workstation: its practitioner card read from its recorded case 3, the
  // CPS card's token (label kLibelleJeton) in reader LECT1 of the PKCS#11 stand-in while
  // racine/cps.present exists, the reader relay started by a successful read, to the other
  // workstation's command server, ended by the card's withdrawal.
  void preparer_poste_cartes() {
    const std::string racine = cartes_.chemin("racine");
    thelvane::test::installer_module_pkcs11(racine);
    const std::string conf = racine + "/etc/softhsm/softhsm2.conf";
    std::string sortie;
    ASSERT_EQ(thelvane::test::executer_commande(
                  "SOFTHSM2_CONF=" + thelvane::test::entre_apostrophes(conf) +
                      " softhsm2-util --init-token --free --label " +
                      thelvane::test::entre_apostrophes(kLibelleJeton) +
                      " --so-pin 12345678 --pin 1234 2>&1",
                  &sortie),
              0)
        << sortie;
    ecrire_fichier(racine + "/cps.present", "");
    ecrire_fichier(racine + "/usr/local/lib/p11proxy.conf",
                   "softhsm_conf = " + conf + "\nlecteur = LECT1 | " + racine + "/cps.present | " +
                       kLibelleJeton + "\n");
    ecrire_fichier(cartes_.chemin("Simulateur/CPS003.sim"), carte_praticien());
    // The card-signature library (its double, which needs no PC/SC) where the system keeps it:
    // once it is loaded, the CPS card's module is.
    fs::create_symlink(thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/pelv_essai",
                       racine + "/usr/local/lib/libpelv.dylib");
    cartes_.dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "Cas_PS=3\r\nCode_au_lecteur=O\r\nMode_APIKW=O\r\n"
        "Application_QelcomClient=none\r\nQelcomClient_Timeout=30\r\nQelcomClient_Period=1\r\n"
        "QelcomClient_Detect=O\r\nInstance_identificateur=POSTECARTES\r\n"
        "[RozArude]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port_) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + cartes_.chemin("Interf") +
        "\r\nSimulateur=" + cartes_.chemin("Simulateur") + "\r\n"
        "[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[PS]\r\nIdentifiant=12345678\r\n");
  }

  int port_ = thelvane::test::port_libre();
  Instance services_{{"Tables", "FSE", "Lots", "B2", "ARL", "lib", "Interf"}};
  Instance cartes_{{"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}};
};

// The card state line either side writes: the card present (1) and its serial number.
std::string ligne_etat_carte(const char* serie) {
  return std::string("Crypto_EtatCarte = 1\nNum. de s\xE9rie : ") + serie + "\n";
}

// The teleservice workstation's CPS read goes to its reader peer: the card read there, then the
// card's state and serial number asked by function 20 and answered from the peer's token (its
// own module has none). The peer's answer is traced on its side too; the relay ends when the
// card is withdrawn. No assertion is ever built on this route, and none reaches a trace.
TEST_F(DeuxPostes, a_teleservice_workstation_gets_the_cps_state_and_serial_number_from_its_reader_peer) {
  ASSERT_EQ(services_.demarrer(), "");
  ASSERT_EQ(cartes_.demarrer(), "");

  // The relay's greeting read by the teleservice workstation's command server, as its analysis
  // trace counts the bytes (the card-holding workstation's output waits in its buffer while the
  // relay runs).
  const std::string salut = "READER://POSTECARTES[1]\r\n.\r\n";
  ASSERT_TRUE(cartes_.taper(42));
  ASSERT_TRUE(attendre([&] {
    return services_.analyse().find("Read TCP (" + std::to_string(salut.size()) + ")") !=
           std::string::npos;
  })) << services_.analyse();

  // The peer is registered once the greeting is handled, just after it is read: a read that
  // found no peer yet is typed again.
  bool servi = false;
  for (int essai = 0; essai < 3 && !servi; ++essai) {
    const std::size_t avant = services_.fins(42);
    ASSERT_TRUE(services_.taper(42));
    ASSERT_TRUE(attendre([&] { return services_.fins(42) > avant; })) << services_.sortie();
    servi = services_.sortie().find(ligne_etat_carte(kSerieAttendue)) != std::string::npos;
  }
  EXPECT_TRUE(servi) << services_.sortie();
  // The card was read on the peer (its recorded case), through the relay.
  EXPECT_NE(services_.sortie().find("DUPONT JEAN"), std::string::npos);

  // The token's label as SoftHSM2's own tool reads it, whose part after "-" is the serial.
  std::string slots;
  ASSERT_EQ(thelvane::test::executer_commande(
                "SOFTHSM2_CONF=" +
                    thelvane::test::entre_apostrophes(cartes_.chemin("racine/etc/softhsm/softhsm2.conf")) +
                    " softhsm2-util --show-slots 2>&1",
                &slots),
            0);
  EXPECT_NE(slots.find(std::string("Label:            ") + kLibelleJeton), std::string::npos) << slots;

  // The card withdrawn: the relay ends and the card-holding workstation's read is over.
  const std::size_t fins = cartes_.fins(42);
  fs::remove(cartes_.chemin("racine/cps.present"));
  EXPECT_TRUE(attendre([&] { return cartes_.fins(42) > fins; })) << cartes_.sortie();
  const std::string sortie_cartes = cartes_.sortie();
  EXPECT_NE(sortie_cartes.find("Interruption sur \xE9tat carte"), std::string::npos);
  // The peer answered function 20 from its own token.
  EXPECT_NE(sortie_cartes.find(ligne_etat_carte(kSerieAttendue)), std::string::npos) << sortie_cartes;

  for (const Instance* poste : {&services_, &cartes_}) {
    for (const std::string& texte : {poste->sortie(), poste->analyse()}) {
      for (const char* motif : {"<saml", "Assertion ID", "urn:oasis:names:tc:SAML", "<Issuer"})
        EXPECT_EQ(texte.find(motif), std::string::npos) << motif;
    }
  }
}

}  // namespace
