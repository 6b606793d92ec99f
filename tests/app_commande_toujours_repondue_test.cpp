// End to end: every command a host starts gets exactly one answer, also when the command ends
// without giving one itself. The headless application runs with its TCP command server and its
// web server; the host's requests go over TCP (EXEC), by URL (thelvaneshow?) and as SOAP calls
// (KOB_Command), the last two through python's http.client (and xml.dom.minidom for SOAP), each
// read with a bound: a request left unanswered shows up as a missing answer, not as a hang.
// The cases: a card read whose status is the configured simulated error (Erreur_CPS, Erreur_OB),
// the sub-command L (a post with no answer of its own), the letter B with no terminal
// sub-command, and T and N whose next file cannot be prepared (the simulation case of the CPS
// read stays set). The failures answer 'E' and what failed; the others their letter.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;

const std::string kFin = "\r\n.\r\n";

// A host's HTTP side: "url <target>" GETs the target, "soap <command>" calls KOB_Command; prints
// the status and the page, or the SOAP return's text; "SANS REPONSE" when nothing came in time.
constexpr const char* kClientHttp = R"(import sys, http.client, xml.dom.minidom
port, voie, argument = int(sys.argv[1]), sys.argv[2], sys.argv[3]
c = http.client.HTTPConnection("127.0.0.1", port, timeout=15)
try:
    if voie == "url":
        c.request("GET", argument)
        r = c.getresponse()
        print(r.status)
        sys.stdout.write(r.read().decode("latin-1"))
    else:
        corps = ('<?xml version="1.0"?><SOAP-ENV:Envelope '
                 'xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"><SOAP-ENV:Body>'
                 '<NS1:KOB_Command xmlns:NS1="urn:Thelvane-IThelvane"><cmdShow>9</cmdShow>'
                 '<szCommand>' + argument + '</szCommand></NS1:KOB_Command>'
                 '</SOAP-ENV:Body></SOAP-ENV:Envelope>')
        c.request("POST", "/Thelvane.exe/soap/IThelvane", corps.encode(),
                  {"Content-Type": "text/xml",
                   "SOAPAction": "urn:Thelvane-IThelvane#KOB_Command"})
        r = c.getresponse()
        retour = xml.dom.minidom.parseString(r.read()).getElementsByTagName("return")[0]
        print(r.status)
        sys.stdout.write("".join(n.data for n in retour.childNodes))
except Exception as e:
    print("SANS REPONSE", type(e).__name__)
)";

enum class Voie { tcp, url, soap };

struct Cas {
  Voie voie;
  std::string requete;
  // TCP: the whole answer before its end mark. URL: the status, a blank, a text of the page.
  // SOAP: the return's text.
  std::string attendu;
  // Before the case: the recorded CPS card is taken away (later reads find no case).
  bool sans_carte_ps = false;
};

class CommandeToujoursRepondue : public ::testing::Test {
 protected:
  CommandeToujoursRepondue()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "Pages"}),
        port_tcp_(thelvane::test::port_libre()),
        port_web_(thelvane::test::port_libre()) {}

  void SetUp() override {
    ASSERT_NE(port_tcp_, port_web_);
    // The reads take recorded cases: CPS case 3 (present), patient case 1 (absent). A missing
    // case answers the configured simulated error, here 0x1234 for the CPS card and 0xF011 (the
    // patient case's absence) for the patient card.
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_tcp_) + "\r\nServeur_Web=O\r\n"
        "Web_serveur_port=" + std::to_string(port_web_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
        "Erreur_CPS=4660\r\nErreur_OB=61457\r\nCode_au_lecteur=O\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nTables=" +
        dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\nPages=" + dossier_.chemin("Pages") + "\r\n[FSE]\r\nType=S\r\n");
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    ecrire_fichier(dossier_.chemin("Pages/ThelvaneL.htm"), "<p>lettre L</p>");
    ecrire_fichier(dossier_.chemin("client_http.py"), kClientHttp);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    if (demarrage_.entree >= 0) close(demarrage_.entree);
  }

  // The HTTP side's output for one request.
  std::string http(Voie voie, const std::string& argument) const {
    std::string sortie;
    thelvane::test::executer_commande(
        "python3 " + thelvane::test::entre_apostrophes(dossier_.chemin("client_http.py")) + " " +
            std::to_string(port_web_) + (voie == Voie::url ? " url " : " soap ") +
            thelvane::test::entre_apostrophes(argument),
        &sortie);
    return sortie;
  }

  thelvane::test::DossierApplication dossier_;
  int port_tcp_;
  int port_web_;
  thelvane::test::Demarrage demarrage_;
};

TEST_F(CommandeToujoursRepondue, every_command_a_host_starts_gets_one_answer) {
  const Cas cas[] = {
      // The CPS card read; its answer is the command's own, unchanged.
      {Voie::tcp, "EXEC://P", "OK/P75112345200012345678"},
      {Voie::tcp, "EXEC://CL", "OK/L"},
      {Voie::tcp, "EXEC://B", "OK/B"},
      {Voie::tcp, "EXEC://b", "OK/B"},
      {Voie::tcp, "EXEC://T", "OK/ETraduction des ARL impossible"},
      {Voie::tcp, "EXEC://N", "OK/ETraduction des fichiers NOEMIE impossible"},
      {Voie::tcp, "EXEC://V", "OK/EErreur lecture carte Orbile"},
      // Answers given by the commands themselves stay as they were, and come once.
      {Voie::tcp, "EXEC://CP", "OK/P"},
      {Voie::tcp, "EXEC://", "OK/"},
      {Voie::url, "/thelvaneshow?CL", "200 <p>lettre L</p>"},
      {Voie::url, "/thelvaneshow?T", "500 Traduction des ARL impossible"},
      {Voie::soap, "CL", "200 L"},
      {Voie::soap, "B", "200 B"},
      {Voie::soap, "T", "200 ETraduction des ARL impossible"},
      {Voie::soap, "", "200 "},
      {Voie::tcp, "EXEC://P", "OK/EErreur lecture carte PS", true},
      {Voie::url, "/thelvaneshow?P", "500 Erreur lecture carte PS"},
      {Voie::soap, "P", "200 EErreur lecture carte PS"},
      {Voie::tcp, "EXEC://CP", "OK/P"},
  };
  thelvane::test::ClientBoucleLocale hote(port_tcp_, 30s, 15s);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.requete);
    if (c.sans_carte_ps) std::filesystem::remove(dossier_.chemin("Simulateur/CPS003.sim"));
    switch (c.voie) {
      case Voie::tcp:
        // The answer up to its end mark, within the bound; nothing else after it (the next
        // request's answer would otherwise be the leftover).
        EXPECT_EQ(hote.demander(c.requete), c.attendu + kFin);
        break;
      case Voie::url: {
        const std::string sortie = http(c.voie, c.requete);
        const std::string statut = c.attendu.substr(0, 3);
        EXPECT_EQ(sortie.substr(0, 4), statut + "\n") << sortie;
        EXPECT_NE(sortie.find(c.attendu.substr(4)), std::string::npos) << sortie;
        break;
      }
      case Voie::soap:
        EXPECT_EQ(http(c.voie, c.requete), c.attendu.substr(0, 3) + "\n" + c.attendu.substr(4));
        break;
    }
  }
  // The connection holds nothing more: each request above had one answer.
  EXPECT_EQ(hote.demander("ECHO://fin"), "OK/fin" + kFin);
  EXPECT_EQ(contenu_ou_vide(dossier_.chemin("sortie.txt")).find("non disponible dans cette version"),
            std::string::npos);
}

}  // namespace
