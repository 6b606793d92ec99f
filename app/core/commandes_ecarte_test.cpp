// The electronic patient-card commands driven through the dispatcher, as host programs reach
// them (the '~' sub-commands) and as the menu does, with the teleservice, the scanner server
// and the NFC reader answered by doubles that record what they were asked.
#include "commandes_ecarte.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "configuration_demarrage.h"
#include "panneaux.h"
#include "ressources.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

std::string w(std::string_view t) { return std::string(t); }

// What the doubles were asked, in order, and what they answer.
struct Doubles {
  std::vector<std::string> appels;
  int32_t nfc = 0;      // status of the NFC exchange
  int32_t scanner = 1;  // 1 the scanner server gave a QR code
  bool vider_mode = false;  // the teleservice step leaves the command mode at 0
};
Doubles d;

void appel(const std::string& a) {
  d.appels.push_back(a);
  if (d.vider_mode) Mode_KOB = 0;
}

class CommandesECarte : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    d = Doubles{};
    EOB_ArreterMode();
    CommandesECarte_Installer();
    ServicesCommandesECarte s;
    s.ECarte_ContexteAuthentification = [](int64_t, int32_t a, int32_t b) {
      appel("contexte " + std::to_string(a) + std::to_string(b));
      return 0;
    };
    s.ECarte_Authentification = [](int64_t, int32_t forme) {
      appel("authentification " + std::to_string(forme));
      return 0;
    };
    s.ECarte_RestitutionContexte = [](int64_t) {
      appel("restitution");
      return 0;
    };
    s.ECarte_DestructionContexte = [](int64_t) {
      appel("destruction");
      return 0;
    };
    s.ECarte_SignatureDistante = [](int64_t) {
      appel("signature");
      return 0;
    };
    s.ECarte_LibererReponse = [] { d.appels.push_back("liberer"); };
    s.ECarte_ExecuterRapport = [](int64_t, const char* titre, const char* menu, EtapeECarte e,
                                  int32_t option) {
      appel(std::string("rapport ") + menu + " " + std::to_string(static_cast<int>(e)) + " " +
            std::to_string(option) + " [" + titre + "]");
      return 0;
    };
    s.Scanner_LireQrCode = [](int64_t) {
      d.appels.push_back("scanner");
      if (d.scanner != 0) ecrire_fichier(ECarte_CheminQrCode(), "<scanne/>");
      return d.scanner;
    };
    s.Nfc_LireCarteOrbile = [](int64_t) {
      d.appels.push_back("nfc");
      return d.nfc;
    };
    avant_ = CommandesECarte_DefinirServices(s);
    carte_ps();
  }
  void TearDown() override {
    CommandesECarte_DefinirServices(avant_);
    Commande_LibererZone(ZonePS);
    EOB_ArreterMode();
    Ressource_DefinirIdentifiantPourTests(nullptr);
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    CommandeEssai::TearDown();
  }

  static void carte_ps() {
    void* z = nullptr;
    Appel_KOB_AllouerZoneMem(&z, 16);
    ZonePS.donnees = static_cast<uint8_t*>(z);
    ZonePS.capacite = 16;
    ZonePS.utilise = 3;
  }
  // The command run with the command mode and the parameter given.
  static void commande(CodeCommande code, uint64_t mode, const char* parametre) {
    Mode_KOB = mode;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre);
    KOB_Command(0, code);
  }
  // A host program's command text, started as the servers start it.
  static void hote(const std::string& texte) {
    const uint64_t mode = CodeInteraction(0, static_cast<uint8_t>(texte[0]), kModeCommandeHote);
    Mode_KOB = mode;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", texte.c_str() + 1);
    ExecuterInteraction(0, static_cast<int32_t>(mode));
  }
  // The commands the dispatcher ran since the test began, by their start lines.
  static std::vector<int> commandes_lancees() {
    std::vector<int> codes;
    for (const auto& e : g.journal) {
      const auto p = e.texte.find(": id=");
      if (e.etiquette == "#" && p != std::string::npos) codes.push_back(std::stoi(e.texte.substr(p + 5)));
    }
    return codes;
  }
  static std::string appels() {
    std::string t;
    for (const auto& a : d.appels) t += a + "\n";
    return t;
  }
  static std::string qrcode() { return ECarte_CheminQrCode(); }
  // What a TCP client of the host program receives: the first answer of its request.
  static std::string reponse_tcp(const std::string& texte) {
    g.tcp.clear();
    g.tcp_actif = 1;
    ReponseTcpEnAttente = 1;
    hote(texte);
    g.tcp_actif = 0;
    return g.tcp.empty() ? std::string() : g.tcp.front();
  }

  ServicesCommandesECarte avant_;
};

constexpr uint64_t kHoteSousCommande = kModeCommandeHote | kBitCommandesECarte;

// Command 420 by its option letter: "V", "W" and "K" take the QR code already there (and do
// nothing without it), any other letter asks the scanner server; then the authentication (425),
// its second form for 'W' in command mode, or the context restored (426) for 'K' in command mode.
TEST_F(CommandesECarte, QrCodeAcquisitionByOptionLetter) {
  struct Cas {
    const char* nom;
    uint64_t mode;
    const char* parametre;
    bool qrcode;
    int32_t scanner;
    std::vector<std::string> appels;
    std::vector<int> commandes;
  } cas[] = {
      {"V sans fichier", kHoteSousCommande, "RV", false, 1, {}, {420}},
      {"V", kHoteSousCommande, "RV", true, 1, {"authentification 1", "liberer"}, {420, 425}},
      {"W hote", kHoteSousCommande, "RW", true, 1, {"authentification 2", "liberer"}, {420, 425}},
      {"W menu", 0, "RW", true, 1, {"authentification 1", "liberer"}, {420, 425}},
      {"K hote", kHoteSousCommande, "RK", true, 1, {"restitution", "liberer"}, {420, 426}},
      {"K menu", 0, "RK", true, 1, {"authentification 1", "liberer"}, {420, 425}},
      {"scanner", 0, "R", false, 1, {"scanner", "authentification 1", "liberer"}, {420, 425}},
      {"scanner en echec", kHoteSousCommande, "RS", true, 0, {"scanner"}, {420}},
  };
  for (const Cas& c : cas) {
    d = Doubles{};
    d.scanner = c.scanner;
    g.journal.clear();
    ::unlink(qrcode().c_str());
    if (c.qrcode) ecrire_fichier(qrcode(), "<qr/>");
    commande(420, c.mode, c.parametre);
    EXPECT_EQ(d.appels, c.appels) << c.nom << "\n" << appels();
    EXPECT_EQ(commandes_lancees(), c.commandes) << c.nom;
    if (c.scanner == 0) {
      EXPECT_EQ(coquille_.champ(3), "Abandon de l'acquisition") << c.nom;
    }
  }
}

// A host program's "C~RD" followed by an escaped text: the text, decoded (UTF-8 folded to single
// bytes), replaces qrcode.xml, and nothing more runs; "D" alone only removes the file.
TEST_F(CommandesECarte, AHostsEscapedTextBecomesQrCodeXmlAndStopsThere) {
  ecrire_fichier(qrcode(), "<ancien patient/>");
  const std::string texte = "%3Cpatient%20nom%3D%22L%C3%A9a%22%2F%3E+fin";
  EXPECT_EQ(reponse_tcp("C~RD" + texte), "OK/~RD" + texte + "\r\n.\r\n");
  EXPECT_EQ(lire_fichier(qrcode()), w("<patient nom=\"Léa\"/>+fin"_w1252));
  EXPECT_TRUE(d.appels.empty()) << appels();
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{11, 420}));
  // The patient's text is the user's alone.
  struct stat s;
  ASSERT_EQ(::stat(qrcode().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 077, 0u);

  hote("C~RD");
  EXPECT_FALSE(existe(qrcode()));
  // The longest text a host program can give fits whole.
  const std::string long_texte(kTailleParamKOB - 6, 'x');
  hote("C~RD" + long_texte);
  EXPECT_EQ(lire_fichier(qrcode()), long_texte);
  // A longer text is refused whole and the file stays as it was.
  EXPECT_EQ(ECarte_EcrireQrCode(std::string(3000, 'y').c_str(), 3000), 0);
  EXPECT_EQ(lire_fichier(qrcode()), long_texte);
}

// Commands 421, 422 and 429 through the contactless reader: a failed exchange stops with its
// status line; a read one is announced, then 421 ends, 422 authenticates and 429 asks for the
// authentication context (423).
TEST_F(CommandesECarte, NfcAcquisitionThenItsNextStep) {
  struct Cas {
    CodeCommande code;
    int32_t nfc;
    std::vector<std::string> appels;
    std::vector<int> commandes;
  } cas[] = {
      {421, 1, {"nfc"}, {421}},
      {422, 3, {"nfc"}, {422}},
      {429, 1, {"nfc"}, {429}},
      {421, 0, {"nfc"}, {421}},
      {422, 0, {"nfc", "authentification 1", "liberer"}, {422, 425}},
      {429, 0, {"nfc", "contexte 00", "liberer"}, {429, 423}},
  };
  for (const Cas& c : cas) {
    d = Doubles{};
    d.nfc = c.nfc;
    g.journal.clear();
    Fen_Vider(Fen_Trace());
    commande(c.code, 0, "T");
    EXPECT_EQ(d.appels, c.appels) << c.code << "/" << c.nfc << "\n" << appels();
    EXPECT_EQ(commandes_lancees(), c.commandes) << c.code << "/" << c.nfc;
    if (c.nfc != 0) {
      EXPECT_EQ(coquille_.champ(3), "Abandon de la lecture");
    } else if (c.code == 421) {
      // Announced, then the status line cleared.
      EXPECT_EQ(coquille_.champ(2),
                w("NFC Application CarteOrbile importé, créez les actes puis la FSE..."_w1252));
      EXPECT_STREQ(Panneaux_Lire().etat_texte.data(), "");
    }
  }
  // 422 names its parameter in the trace before it starts.
  d = Doubles{};
  commande(422, 0, "T-param");
  bool trace = false;
  for (const auto& l : g.sortie) trace = trace || l.find("IDM_EOB_NFC:szParam_KOB=T-param") != std::string::npos;
  EXPECT_TRUE(trace);
}

// Commands 423 to 428 need the practitioner card: without it, the state light, the status line
// and the report titled "Application CarteOrbile", and no teleservice step.
TEST_F(CommandesECarte, WithoutTheCpsCardNoTeleserviceStepRuns) {
  Commande_LibererZone(ZonePS);
  for (CodeCommande code = 423; code <= 428; ++code) {
    g.boites.clear();
    commande(code, 0, "");
    EXPECT_EQ(coquille_.champ(3), "Il faut lire la carte CPS") << code;
    EXPECT_EQ(g.boites, std::vector<std::string>{"Application CarteOrbile|Carte CPS non lue"}) << code;
  }
  EXPECT_TRUE(d.appels.empty()) << appels();
  // In command mode the caller receives the report.
  EXPECT_EQ(reponse_tcp("C~V"), "OK/ECarte CPS non lue\r\n.\r\n");
}

// Each step runs directly and its answer is released; in the workstation's test mode it runs
// inside its report window, menu "ARLMenu", under the step's title.
TEST_F(CommandesECarte, TeleserviceStepsAndTheirReportWindowsInTestMode) {
  struct Cas {
    CodeCommande code;
    const char* direct;
    const char* rapport;
  } cas[] = {
      {423, "contexte 00", "rapport ARLMenu 0 0 [ Application CarteOrbile - Contexte d'authentification]"},
      {424, "contexte 11", "rapport ARLMenu 0 1 [ Application CarteOrbile - Contexte d'authentification]"},
      {425, "authentification 1",
       "rapport ARLMenu 1 0 [ Application CarteOrbile - Contexte d'authentification]"},
      {426, "restitution",
       "rapport ARLMenu 3 0 [ Application CarteOrbile - Restitution du contexte d'authentification]"},
      {427, "destruction",
       "rapport ARLMenu 4 0 [ Application CarteOrbile - Destruction du contexte d'authentification]"},
      {428, "signature", "rapport ARLMenu 5 0 [ Application CarteOrbile - Signature]"},
  };
  for (const Cas& c : cas) {
    d = Doubles{};
    commande(c.code, 0, "");
    EXPECT_EQ(d.appels, (std::vector<std::string>{c.direct, "liberer"})) << c.code;
  }
  Ressource_DefinirIdentifiantPourTests("TEST-1");
  WritePrivateProfileString("Terminal", "Debug", "O", Chemin_ProfilPrincipal());
  for (const Cas& c : cas) {
    d = Doubles{};
    commande(c.code, 0, "");
    EXPECT_EQ(d.appels, std::vector<std::string>{c.rapport}) << c.code;
  }
}

// Command 425 starts a new patient: both patient zones freed, the patient and invoice panels
// cleared; in the eOB mode the online rights request (406) follows, unless a host program asked
// for the second form ('W').
TEST_F(CommandesECarte, AuthenticationDefinesANewPatientThenAsksForTheRights) {
  struct Cas {
    bool eob;
    uint64_t mode;
    const char* parametre;
    std::vector<int> commandes;
  } cas[] = {
      {false, 0, "V", {425}},
      {true, 0, "V", {425, 406}},
      {true, kHoteSousCommande, "VW", {425}},
      {true, 0, "VW", {425, 406}},
  };
  for (const Cas& c : cas) {
    void* z = nullptr;
    Appel_KOB_AllouerZoneMem(&z, 8);
    ZoneCartePatient = ZoneGroupes{static_cast<uint8_t*>(z), 8, 4};
    AfficherChampPanneau(0, 21, "");
    c.eob ? EOB_DefinirMode(1) : EOB_ArreterMode();
    g.journal.clear();
    commande(425, c.mode, c.parametre);
    EXPECT_EQ(ZoneCartePatient.utilise, 0u);
    EXPECT_EQ(ZoneCartePatient.donnees, nullptr);
    EXPECT_EQ(commandes_lancees(), c.commandes) << c.eob << " " << c.parametre;
  }
  EXPECT_EQ(coquille_.champ(2), w("Définition d'un patient en cours..."_w1252));
}

// A host program's "C~K" on an existing QR code: 420 restores the context (426), which asks for
// the rights in the eOB mode; whatever the nested commands did to the command mode, 420 finds
// it as it was.
TEST_F(CommandesECarte, KInCommandModeRestoresTheContextAndKeepsTheCommandMode) {
  ecrire_fichier(qrcode(), "<qr/>");
  EOB_DefinirMode(1);
  d.vider_mode = true;
  commande(420, kHoteSousCommande, "RK");
  EXPECT_EQ(d.appels, (std::vector<std::string>{"restitution", "liberer"})) << appels();
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{420, 426}));
  EXPECT_EQ(Mode_KOB, kHoteSousCommande);

  // 426 itself, with 'K' in command mode and the mode active: the rights follow.
  g.journal.clear();
  d.vider_mode = false;
  commande(426, kHoteSousCommande, "KK");
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{426, 406}));
  EXPECT_EQ(Mode_KOB, kHoteSousCommande);
  // 429 keeps it too around its context request.
  g.journal.clear();
  d.vider_mode = true;
  commande(429, kHoteSousCommande, "");
  EXPECT_EQ(commandes_lancees(), (std::vector<int>{429, 423}));
  EXPECT_EQ(Mode_KOB, kHoteSousCommande);
}

// Until the teleservice is installed its steps fail visibly: named in the report, an error for
// a host program. The NFC reading is the reader layer's: without a PC/SC framework it fails, and
// the previous patient's text does not stay to be taken for the new one's.
TEST_F(CommandesECarte, WithoutItsServicesAStepFailsVisibly) {
  CommandesECarte_DefinirServices(ServicesCommandesECarte{});
  EXPECT_EQ(reponse_tcp("C~V"),
            "OK/EECarte_Authentification non disponible dans cette version\r\n.\r\n");
  ecrire_fichier(qrcode(), "<ancien patient/>");
  commande(422, 0, "");
  EXPECT_EQ(coquille_.champ(3), "Abandon de la lecture");
  EXPECT_FALSE(existe(qrcode()));
  EXPECT_EQ(commandes_lancees().back(), 422);
}

}  // namespace
