// End to end: a remote workstation has a desynchronised invoice part secured by the portable
// reader terminal of a card-holding workstation, over its reader relay. The workstation is the
// headless application with the real kobosx on the test norm; its practitioner card read
// (command 42) goes through the remote card-system API (a loopback peer of the test) and starts
// the relay towards the cloud peer that the test plays. The terminal is the portable-terminal
// simulator (tools/terminalsim) behind the reader-access manager's resource LECT1 (platform/trelm),
// its CPS card the card simulator (tools/cardsim) in the same resource, the patient-card
// resource VIT0 the same terminal. What the terminal received is read from the simulator's
// journal byte for byte, the secured part from the relay's answer field by field, the digest
// with OpenSSL, and the call sequence and the kobosx traces from their files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "banc_terminal_essai.h"
#include "carte_cps_test.h"
#include "dates_nombres.h"
#include "echange_apikw.h"
#include "module_pkcs11_essai.h"
#include "nuage_pair_test.h"
#include "protocole_apikw.h"
#include "relais_apikw_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::CarteCPS;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::relais::attendre;
using thelvane::test::relais::lire_reponse;
using thelvane::test::relais::Pair;
using thelvane::test::relais::Reponse;
using thelvane::test::relais::requete;
using thelvane::test::relais::ServeurApiDistante;

constexpr std::string_view kFin = "\r\n.\r\n";


// A data zone read from its layout: groups (identifier on two bytes, coded length) of fields
// (coded length, bytes). Empty when the bytes do not follow it.
struct Groupe {
  uint16_t id = 0;
  std::vector<std::string> champs;
};
std::optional<uint64_t> longueur_codee(const std::string& z, std::size_t& i) {
  if (i >= z.size()) return std::nullopt;
  const auto premier = static_cast<uint8_t>(z[i++]);
  if (premier < 0x80) return premier;
  const int n = premier - 0x80;
  if (n < 1 || n > 4 || i + n > z.size()) return std::nullopt;
  uint64_t v = 0;
  for (int k = 0; k < n; ++k) v = (v << 8) | static_cast<uint8_t>(z[i++]);
  return v;
}
std::vector<Groupe> lire_zone(const std::string& z) {
  std::vector<Groupe> groupes;
  std::size_t i = 0;
  while (i < z.size()) {
    if (i + 2 > z.size()) return {};
    Groupe g;
    g.id = static_cast<uint16_t>((static_cast<uint8_t>(z[i]) << 8) | static_cast<uint8_t>(z[i + 1]));
    i += 2;
    const auto lg = longueur_codee(z, i);
    if (!lg || i + *lg > z.size()) return {};
    const std::size_t fin = i + *lg;
    while (i < fin) {
      const auto lc = longueur_codee(z, i);
      if (!lc || i + *lc > fin) return {};
      g.champs.push_back(z.substr(i, *lc));
      i += *lc;
    }
    groupes.push_back(g);
  }
  return groupes;
}

std::string sha1(const std::string& octets) {
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(octets.data(), octets.size(), h, &n, EVP_sha1(), nullptr);
  return std::string(reinterpret_cast<const char*>(h), n);
}

// A 128-byte B2 record of the test norm: its type at 0, the practitioner's billing number at 1,
// its complement at 35, then the given texts at their offsets, blanks elsewhere.
std::string enregistrement(char type, char complement,
                           std::initializer_list<std::pair<std::size_t, std::string>> textes) {
  std::string e(128, ' ');
  e[0] = type;
  e.replace(1, 8, "12345678");
  e[35] = complement;
  for (const auto& [position, texte] : textes) e.replace(position, texte.size(), texte);
  return e;
}

// The FSE 000000042 as the workstation formatted it and left it unsecured: beneficiary,
// identification, one act and the end record, whose last 32 bytes are the certification zone
// ("ALEA" its random value, its marks at 124 to 127 still zeros).
std::string fse_desynchronisee() {
  return enregistrement('2', 'A', {{11, "1840275123456"}, {37, "MARTIN"}}) +
         enregistrement('1', 'A', {{11, "000000042"}, {20, "261218"}, {28, "1"}}) +
         enregistrement('4', 'A', {{11, "C    "}, {16, "00002500"}, {119, "001"}}) +
         enregistrement('5', ' ', {{96, "ALEA"}, {124, "0000"}});
}
// Its CRL zone as the formatting made it: scheme, fund and centre at 9, mode at 18, "U" at 19.
const std::string kCrl = std::string(9, ' ') + "017510000" + "3U" + std::string(20, ' ');

// What the terminal answers: its configuration and state for fleet tracking's article, and the
// securing message (header 01 02 03 2E, first zone 0x2F) accepted with the context block it
// was given (offset 7, 43 bytes), the securing mode "3", its certificate and version 3.
constexpr const char* kScenario =
    "quand 01 02 03 0D : 00 \"LECTEUR SIMULE \" \"TERMINAL DE TEST              \" "
    "\"00000000000000000042\" \"01\" \"LOGICIEL SIMULE               \" \"0300\" \"0140\" "
    "\"TABLES.KOB  \" \"0800\" \"0401\" \"0402\" \"0403\" \"0404\" \"0001APPLI1  \" "
    "\"0002APPLI2  \" \"0003APPLI3  \" \"0004APPLI4  \"\n"
    "quand 01 02 03 2B : 00 00 20*112 \"0104\" \"0207\"\n"
    "quand 01 02 03 2E 2F : 00 [7+43] \"3\" \"CERTIFICATTL0042\" 03\n";
// The same terminal refusing the first securing message with reason 0x12, then accepting.
const std::string kScenarioRefusPuisAccord =
    std::string("quand 01 02 03 2E 2F : 01 12 fois 1\n") + kScenario;

class SecurisationParLeTerminal : public ::testing::Test {
 protected:
  void demarrer(const std::string& scenario) {
    thelvane::test::installer_kobosx(dossier_, dossier_.chemin("cinematique.txt"));
    const std::string racine = dossier_.chemin("racine");
    // kobosx's own traces, module KOB, into traces/KOB.log.
    ecrire_fichier(dossier_.chemin("traces/log4crc.xml"),
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
                   "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize>"
                   "</config>\n  <category name=\"KOB\" priority=\"TRACE\" appender=\"" +
                       dossier_.chemin("traces/KOB.log") + "\"/>\n  <appender name=\"" +
                       dossier_.chemin("traces/KOB.log") +
                       "\" type=\"stream\" layout=\"dated\"/>\n</log4c>\n");
    // The card management reads its trace settings from the same folder.
    std::string korum = lire_fichier(dossier_.chemin("korum.ini"));
    korum.replace(korum.find("[commun]\r\n") + 10, 0,
                  "ActivationTracesLog4c=1\r\nRepertoireConfigTrace=" + dossier_.chemin("traces") +
                      "\r\n");
    const std::string mgc = "[mgc]\r\nRepertoireConfigTrace=" + dossier_.chemin("mgc");
    korum.replace(korum.find(mgc), mgc.size(),
                  "[mgc]\r\nRepertoireConfigTrace=" + dossier_.chemin("traces"));
    ecrire_fichier(dossier_.chemin("korum.ini"), korum);

    thelvane::test::installer_module_pkcs11(racine);
    thelvane::test::installer_jeton_cps(dossier_);
    fs::create_symlink(
        thelvane::test::dossier_sortie() + "/essais/lib/pelv_essai.framework/pelv_essai",
        racine + "/usr/local/lib/libpelv.dylib");
    // The reader-access manager: LECT1 the terminal's CPS coupler, VIT0 its patient-card one.
    thelvane::test::creer_dossiers(racine + "/Library/Frameworks");
    for (const char* nom : {"trelmclosx", "trelminosx"})
      fs::create_directory_symlink(std::string(TRELM_DOSSIER) + "/" + nom + ".framework",
                                   racine + "/Library/Frameworks/" + nom + ".framework");
    thelvane::test::creer_dossiers(racine + "/Library/Preferences");
    ecrire_fichier(racine + "/Library/Preferences/trelm.ini",
                   "[TRELM]\r\nVersion=0401\r\n"
                   "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=1\r\n"
                   "Canal=1\r\nType=1\r\n"
                   "[Ressource2]\r\nAlias=VIT0\r\nNom=VIT0\r\nLAD=0\r\nPAD=0\r\nCoupleur=2\r\n"
                   "Canal=1\r\nType=1\r\n");
    const std::string trelm = racine + "/Library/Application Support/trelm";
    thelvane::test::creer_dossiers(trelm);
    thelvane::test::creer_dossiers(racine + "/System/Library/Frameworks");
    fs::create_directory_symlink(PCSC_SHIM, racine + "/System/Library/Frameworks/PCSC.framework");

    ecrire_fichier(dossier_.chemin("scenario/securisation.txt"), scenario);
    ASSERT_TRUE(simulateur_.demarrer(trelm + "/LECT1.terminal", "securisation.txt",
                                     dossier_.chemin("terminal.journal")));
    fs::create_symlink(trelm + "/LECT1.terminal", trelm + "/VIT0.terminal");
    ASSERT_TRUE(carte_.inserer(trelm + "/LECT1.carte", dossier_.chemin("cps.modele"),
                               dossier_.chemin("carte.journal")));

    std::string appli = dossier_.chemin("");
    while (appli.size() > 1 && appli.back() == '/') appli.pop_back();
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=O\r\nVOD_lib=N\r\nZUV_lib=N\r\nCode_au_lecteur=O\r\n"
        "Mode_APIKW=O\r\nApplication_QelcomClient=none\r\nQelcomClient_Timeout=30\r\n"
        "QelcomClient_Period=1\r\nQelcomClient_Detect=O\r\nInstance_identificateur=POSTE9\r\n"
        "[RozArude]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(cloud_.port()) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") + "\r\nAppli=" + appli +
        "\r\n[Terminal]\r\nAnalyse=O\r\n"
        "[KORUM-Orbile]\r\nConnect_APIKW=O\r\nServeur_APIKW=O\r\nAdresse_serveur_APIKW=127.0.0.1:" +
        std::to_string(api_.port()) + "\r\nNomRessourcePS=LECT1\r\nNomRessourceLecteur=VIT0\r\n"
        "[PS]\r\nNum\xE9ro_s\xE9rie=SERIE42\r\n");
    ::setenv("PCSCLITE_CSOCK_NAME", dossier_.chemin("sans_pcscd").c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "0", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ::unsetenv("PCSCLITE_CSOCK_NAME");
    ASSERT_EQ(demarrage_.echec, "");
    api_.lancer();

    // Command 42: the card read through the remote API, then the relay's link test and greeting.
    const std::string ligne = "42\n";
    ASSERT_EQ(::write(demarrage_.entree, ligne.data(), ligne.size()),
              static_cast<ssize_t>(ligne.size()));
    ASSERT_TRUE(cloud_.accepter()) << sortie();
    ASSERT_EQ(cloud_.message(), "TEST://");
    char version[16] = {};
    VersionApplication(nullptr, version);
    cloud_.envoyer(thelvane::test::reponse_test_serveur("ThelvaneOSX", version, 0) +
                   std::string(kFin));
    ASSERT_TRUE(cloud_.message().starts_with("READER://POSTE9")) << sortie();
    // From now on the card-system calls go to this workstation's own kobosx.
    const std::vector<ChampApiKW> champs{
        ChampApiKW::texte("KORUM-Orbile"), ChampApiKW::texte("Connect_APIKW"),
        ChampApiKW::texte("ThelvaneOSX.ini"), ChampApiKW::texte("Appli"), ChampApiKW("N", 2)};
    ASSERT_EQ(lire_reponse(cloud_.demander(ApiKW_Requete(kApiKWEcrireProfil, champs, true))).resultat,
              0);
  }
  void TearDown() override {
    if (demarrage_.entree >= 0) ::close(demarrage_.entree);
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  // The remote workstation's request (relay function 4): the CPS code, the situation, the
  // invoice number and the zone holding the part as `groupe` (number, records, CRL zone).
  Reponse securiser(uint16_t groupe, const std::string& numero, const std::string& parties) {
    thelvane::test::Octets z;
    thelvane::test::groupe(z, groupe, {numero, parties, kCrl});
    const std::string zone(z.begin(), z.end());
    return lire_reponse(cloud_.demander(
        requete(kApiKWSecuriserFacture,
                {"1234", std::string(1, '\x01'), numero, ApiKW_Decimal(zone.size()), zone})));
  }
  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  std::string traces() const { return contenu_ou_vide(dossier_.chemin("traces/KOB.log")); }
  // The securing messages the terminal received (header of 46, first zone 0x2F).
  std::vector<kob::essai_terminal::Octets> messages_securisation() const {
    std::vector<kob::essai_terminal::Octets> r;
    for (const auto& m : simulateur_.messages())
      if (m.size() > 4 && m[0] == 0x01 && m[1] == 0x02 && m[2] == 0x03 && m[3] == 0x2E &&
          m[4] == 0x2F)
        r.push_back(m);
    return r;
  }

  thelvane::test::DossierApplication dossier_{
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "lib", "travail", "mgc", "traces", "scenario"}};
  Pair cloud_{120000};
  ServeurApiDistante api_{"12345678", 120000};
  kob::essai_terminal::Simulateur simulateur_{TERMINALSIM, dossier_.chemin("scenario")};
  CarteCPS carte_;
  thelvane::test::Demarrage demarrage_;
};

// The remote workstation asks for the FSE 000000042 to be secured (relay function 4: the CPS
// code, the situation, the invoice number, the zone holding the part as group 154). The
// terminal receives one securing message laid out as the norm's tables say, and the part comes
// back as group 150 with the terminal's certification in its records, the HMAC and an empty
// field 4.
TEST_F(SecurisationParLeTerminal, secures_a_desynchronised_fse_through_the_terminal_over_the_relay) {
  ASSERT_NO_FATAL_FAILURE(demarrer(kScenario));
  const std::string fse = fse_desynchronisee();
  const Reponse r = securiser(154, "000000042", fse);
  ASSERT_TRUE(r.ok) << sortie();
  EXPECT_EQ(r.fonction, kApiKWSecuriserFacture);
  EXPECT_EQ(r.resultat, 0) << traces() << simulateur_.journal();

  // The securing message, as the terminal received it.
  const auto messages = messages_securisation();
  ASSERT_EQ(messages.size(), 1u) << simulateur_.journal() << traces();
  const std::string m(messages[0].begin(), messages[0].end());
  ASSERT_GE(m.size(), 88u);
  EXPECT_EQ(m.substr(0, 5), std::string("\x01\x02\x03\x2E\x2F", 5));
  EXPECT_EQ(m[5], 0) << "PAD of LECT1";
  EXPECT_EQ(m[6], 1) << "LAD of LECT1";
  EXPECT_EQ(m.substr(50, 12), "1234        ") << "the CPS code on 12 characters";
  EXPECT_EQ(m[62], 1) << "the logical situation number";
  EXPECT_EQ(m[63], 5) << "the FSE's constant";
  EXPECT_EQ(m.substr(64, 4), "ALEA") << "the certification zone's first 4 bytes";
  // The digest: the records without the header record and without the certification zone.
  EXPECT_EQ(m.substr(68, 20), sha1(fse.substr(128, fse.size() - 128 - 32)));

  // The secured part: group 150, its CRL zone, the records certified, the HMAC, an empty field 4.
  const std::vector<Groupe> sortie_zone = lire_zone(r.valeur);
  ASSERT_EQ(sortie_zone.size(), 1u) << r.valeur.size();
  const Groupe& g = sortie_zone[0];
  EXPECT_EQ(g.id, 150);
  ASSERT_EQ(g.champs.size(), 4u);
  EXPECT_EQ(g.champs[0], kCrl);
  ASSERT_GE(g.champs[1].size(), fse.size());
  std::string attendu = fse;
  attendu[3 * 128 + 99] = '3';                          // the terminal's securing mode
  attendu.replace(3 * 128 + 100, 16, "CERTIFICATTL0042");  // its certificate
  attendu[3 * 128 + 124] = '3';                         // its version, as a digit
  EXPECT_EQ(g.champs[1].substr(0, fse.size()), attendu);
  EXPECT_FALSE(g.champs[2].empty()) << "the invoice HMAC";
  EXPECT_TRUE(g.champs[3].empty());

  // The call sequence and the traces the securing writes.
  const std::string cinematique = contenu_ou_vide(dossier_.chemin("cinematique.txt"));
  EXPECT_NE(cinematique.find("\tDEBUT\tKOB_SecuriserFacture\n"), std::string::npos) << cinematique;
  const std::string t = traces();
  for (const char* ligne :
       {"KOB_SecuriserFacture >> IN", "usLECSecuriserFact >> IN", "usLECSecuriserFactAvecTL >> IN",
        "Ajoute le PAD", "Ajoute le LAD", "Ajoute le code porteur",
        "Ajoute le numero logique de situation", "usSECURMajCertif >> IN",
        "usLECSecuriserFactAvecTL << OUT", "usLECSecuriserFact << OUT",
        "KOB_SecuriserFacture << OUT"})
    EXPECT_NE(t.find(ligne), std::string::npos) << ligne;
  // The CPS code never reaches the traces.
  EXPECT_EQ(t.find("1234        "), std::string::npos);
}

// The DRE, "the same end record" of the norm after 2A, 3A and 1A.
std::string dre_desynchronisee() {
  return enregistrement('2', 'A', {{11, "1840275123456"}, {37, "MARTIN"}}) +
         enregistrement('3', 'A', {{1, "123456782"}, {10, "1"}, {11, "24"}}) +
         enregistrement('1', 'A', {{11, "000000043"}, {20, "261218"}, {28, "2"}}) +
         enregistrement('5', ' ', {{96, "ALEB"}, {124, "0000"}});
}

// What the workstation answers before and after the terminal: a refusal of the terminal comes
// back as 0xF000 plus its reason with no output, a part already signed on the workstation and an
// invoice number that is not 9 characters never reach it, and a DRE is secured as group 160
// (constant 6, neither masked nor given fleet-tracking records).
TEST_F(SecurisationParLeTerminal, answers_the_terminals_refusal_what_cannot_be_secured_and_a_dre) {
  ASSERT_NO_FATAL_FAILURE(demarrer(kScenarioRefusPuisAccord));
  const std::string fse = fse_desynchronisee();
  std::string signee = fse;
  signee[3 * 128 + 124] = '~';
  struct Cas {
    const char* nom;
    uint16_t groupe;
    std::string numero;
    std::string parties;
    int32_t resultat;
    std::size_t messages;  // securing messages the terminal has received after the case
  };
  const Cas cas[] = {
      {"refused by the terminal", 154, "000000042", fse, 0xF012, 1},
      {"signed on the workstation", 154, "000000042", signee, 0xFF27, 1},
      {"number of 8 characters", 154, "00000042", fse, 0xF802, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const Reponse r = securiser(c.groupe, c.numero, c.parties);
    ASSERT_TRUE(r.ok) << sortie();
    EXPECT_EQ(r.resultat, c.resultat) << traces();
    EXPECT_EQ(r.valeur, "");
    EXPECT_EQ(messages_securisation().size(), c.messages) << simulateur_.journal();
  }
  EXPECT_NE(traces().find("ERREUR : premi\xE8re s\xE9" "curisation r\xE9" "alis\xE9" "e par un lecteur non TL"),
            std::string::npos);

  const std::string dre = dre_desynchronisee();
  const Reponse r = securiser(164, "000000043", dre);
  ASSERT_TRUE(r.ok) << sortie();
  EXPECT_EQ(r.resultat, 0) << traces() << simulateur_.journal();
  const auto messages = messages_securisation();
  ASSERT_EQ(messages.size(), 2u) << simulateur_.journal();
  const std::string m(messages[1].begin(), messages[1].end());
  EXPECT_EQ(m[63], 6) << "the DRE's constant";
  EXPECT_EQ(m.substr(64, 4), "ALEB");
  EXPECT_EQ(m.substr(68, 20), sha1(dre.substr(128, dre.size() - 128 - 32)));
  const std::vector<Groupe> z = lire_zone(r.valeur);
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].id, 160);
  ASSERT_EQ(z[0].champs.size(), 4u);
  EXPECT_EQ(z[0].champs[0], kCrl + std::string(31, ' '));
  std::string attendu = dre;
  attendu[3 * 128 + 99] = '3';
  attendu.replace(3 * 128 + 100, 16, "CERTIFICATTL0042");
  attendu[3 * 128 + 124] = '3';
  EXPECT_EQ(z[0].champs[1], attendu) << "the records alone, certified";
  EXPECT_FALSE(z[0].champs[2].empty());
  EXPECT_TRUE(z[0].champs[3].empty());
}

}  // namespace
