// The teleservice exchange against the loopback HTTPS server of tests/support, verified with the
// test authority of tools/autorite_tls: the treating-physician request and its decoded answer,
// the request as sent (read back by xmllint), the answer forms (chunked, multipart, 404, cut
// short, too long, silence), the certificate of another host, the test route without
// connection, the trace files and what they withhold, and the relay's settings.
#include "echange_soap.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chemins.h"
#include "cle_carte.h"
#include "client_tls.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "dossier_application.h"
#include "essai_cps_test.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "relais_client.h"
#include "serveur_http.h"
#include "serveur_https_test.h"
#include "services_cps.h"
#include "services_cps_essai_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;
using thelvane::test::ServeurHttps;
namespace fs = std::filesystem;

// The tests search for these marked values. The assertion must reach the request body, but neither
// it nor kNirDemande may appear in the result text, and none of the three may appear in a trace
// file.
constexpr const char* kAssertion = "ASSERTION-SECRETE-7Q";
constexpr const char* kNirDemande = "2850399123456";
constexpr const char* kNirReponse = "1750475123456";

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}
std::string source(const std::string& relatif) {
  return thelvane::test::dossier_sources() + "/" + relatif;
}

// The length stays a marker for the test server because the fixture body holds {{MessageID}},
// which is replaced by the request's identifier before the answer arrives, so the final size is
// not known here. Extra headers go in the middle of the block, so each one in `entetes` must end
// with its own CRLF.
std::string reponse_http(const std::string& corps, const std::string& entetes = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n" + entetes +
         "Content-Length: {{Content-Length}}\r\n\r\n" + corps;
}

// The profile path is asked for at each call, so the setting lands in the application folder
// chosen last. That folder must therefore be set before the first write.
void ecrire(const char* section, const char* nom, const std::string& valeur) {
  WritePrivateProfileString(section, nom, valeur.c_str(), Chemin_ProfilPrincipal());
}
// The default is empty, so a missing key and an empty one read the same here.
std::string lire(const char* section, const char* nom) {
  return Ini_LireCle(section, nom, "", Chemin_ProfilPrincipal());
}
std::string imt() { return lire_fichier(source("fixtures/teleservices/echange_imt.xml")); }

// The treating-physician service's settings as a service writes them before its call, in the
// application folder `app` (templates beside the profile, the interface and logs folders of
// their own, the assertion file), for the server on `port`.
void preparer_service(const std::string& app, int port) {
  // The folders come first, since the certificate and the assertion are written into them below.
  for (const char* d : {"Certificats", "Interface", "Logs"})
    thelvane::test::creer_dossiers(app + "/" + d);
  // The file name must match the Host/Rootcert value set further down.
  ecrire_fichier(app + "/Certificats/RootcertC_TLSi.pem",
                 lire_fichier(autorite("RootcertC_TLSi.pem")));
  for (const char* m : {"IMTenv.txt", "IMTbody.txt"})
    ecrire_fichier(app + "/" + m,
                   lire_fichier(source(std::string("fixtures/web/teleservice/") + m)));
  ecrire_fichier(
      app + "/Interface/AssertionCPS.xml",
      std::string("<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\">") +
          kAssertion + "</saml:Assertion>");
  const char* r = Ini_SectionRepertoires();
  WritePrivateProfileString(r, "Interface", (app + "/Interface").c_str(), Chemin_ProfilPrincipal());
  WritePrivateProfileString(r, "Logs", (app + "/Logs").c_str(), Chemin_ProfilPrincipal());
  // The host name takes part in the certificate check, so it has to be the one that serveur.pem is
  // made for. The port alone selects which test server is reached.
  ecrire("Host", "Host", "localhost");
  ecrire("Host", "Port", std::to_string(port));
  // Written without its slash: the request line still comes out as "POST /lps".
  ecrire("Host", "URL", "lps");
  ecrire("Host", "Rootcert", "RootcertC_TLSi.pem");
  ecrire("Host", "Timeout", "10");
  ecrire("Requete", "Envelope", "IMTenv.txt");
  ecrire("Requete", "Body", "IMTbody.txt");
  // The patient and the practitioner as the card reads leave them in the main profile.
  ecrire("Assur\xe9", "Num\xe9ro", kNirDemande);
  ecrire("Assur\xe9", "Cl\xe9", "");
  // The literal is split in two because 'f' is a hexadecimal digit: in one piece, the escape would
  // swallow it and read \xe9f instead of \xe9 followed by "ficiaire". The name carries '&', '<'
  // and quotes so that a request built without escaping would not be well-formed.
  ecrire("B\xe9n\xe9" "ficiaire", "Nom", "D&<UPONT \"A\"");
  ecrire("B\xe9n\xe9" "ficiaire", "Pr\xe9nom", "Jean");
  // Day first here, while the request must carry it as 1975-04-30.
  ecrire("B\xe9n\xe9" "ficiaire", "Date_de_naissance", "30/04/1975");
  ecrire("B\xe9n\xe9" "ficiaire", "Rang_g\xe9mellaire", "1");
  ecrire("PS", "ADELI", "101234567");
}

// Gives each test an empty application folder and a server of its own, ready for a successful
// exchange. A test then changes the few settings it is about, calls appeler(), and looks at
// resultat_, the answer files and what the server received.
class Echange : public ::testing::Test {
 protected:
  // The application folder is set before preparer_service, which writes the profile found through
  // it. The client is reset and closed so that no connection from an earlier test can carry this
  // one's request.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(app_.chemin().c_str());
    QelcomClient_ReinitialiserPourTests();
    QelcomClient_Fermer();
    preparer_service(app_.chemin(), serveur_.port());
    // An answer is registered under the path, then '#', then the name of the body's root element:
    // a body <Autre> sent to the same path needs "/lps#Autre", and a second path needs its own
    // entry.
    serveur_.repondre("/lps#SI_INFOMT_REQ", reponse_http(imt()));
  }
  void TearDown() override { QelcomClient_Fermer(); }

  std::string interface(const std::string& nom) const { return app_ / ("Interface/" + nom); }

  // Calls without a window (-1), with the text going to resultat_. The buffer is filled with zeros
  // beforehand and cut at the first one afterwards, so searches see only the text written. The
  // default 0x8 is a plain call; tests add 0x200 to keep the connection and use 0x1 for a
  // shared-record call.
  int appeler(uint32_t drapeaux = 0x8) {
    resultat_.assign(16384, '\0');
    const int r = Teleservice_Appeler(-1, 0, drapeaux, resultat_.data(),
                                      static_cast<int32_t>(resultat_.size()));
    resultat_.resize(std::strlen(resultat_.c_str()));
    return r;
  }
  // Reads the answer files numbered from 1 and stops at the first missing number. Their name comes
  // from the body template with its dot turned into '_' (IMTbody.txt gives IMTbody_txt), so a test
  // that changes the template cannot count its answers with this.
  std::vector<std::string> reponses() const {
    std::vector<std::string> r;
    for (int n = 1; fs::exists(interface("Reponse_IMTbody_txt_" + std::to_string(n) + ".par")); ++n)
      r.push_back(lire_fichier(interface("Reponse_IMTbody_txt_" + std::to_string(n) + ".par")));
    return r;
  }

  thelvane::test::DossierTemporaire app_;
  ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  std::string resultat_;
};

// Keeps only the permission bits, without the file type. A file that cannot be examined gives -1,
// which equals no expected mode, so a missing file fails the comparison.
int mode(const std::string& chemin) {
  struct stat s {};
  return ::stat(chemin.c_str(), &s) == 0 ? static_cast<int>(s.st_mode & 0777) : -1;
}

TEST_F(Echange, sends_the_treating_physician_request_and_decodes_its_answer) {
  ASSERT_EQ(appeler(), ECHANGE_OK) << resultat_;
  const std::vector<std::string> r = reponses();
  // An assertion that stops the test, because r[0] is read just below.
  ASSERT_EQ(r.size(), 1u);
  // The answer echoes the request's identifier; it is decoded into the result.
  EXPECT_NE(r[0].find("<wsa:RelatesTo>uuid:" + lire("Standard", "MessageID") + "</wsa:RelatesTo>"),
            std::string::npos);
  // The answer holds a patient's data, so its file is readable and writable by its owner alone.
  EXPECT_EQ(mode(interface("Reponse_IMTbody_txt_1.par")), 0600);
  // The result is in Windows-1252 while this source is in UTF-8, so the expected text is converted
  // first: 'é' is the single byte E9 in the result but C3 A9 in the source.
  EXPECT_NE(resultat_.find("Médecin traitant : 101234567 (A)"_w1252.c_str()), std::string::npos)
      << resultat_;
  // The connection is not kept.
  EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);

  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  const std::string& q = requetes[0];
  // The blank line separates headers from body. The 4 added below is the length of that separator,
  // which is kept with the headers and left out of the body.
  const std::size_t fin = q.find("\r\n\r\n");
  ASSERT_NE(fin, std::string::npos);
  const std::string corps = q.substr(fin + 4);
  // The headers are compared whole, so a change in their order or an added one fails here.
  // Content-Length has to equal the bytes that actually arrived after the blank line.
  EXPECT_EQ(q.substr(0, fin + 4),
            "POST /lps HTTP/1.1\r\nUser-Agent: brastoln\r\nHost: localhost\r\n"
            "Connection: Keep-Alive\r\nContent-Length: " +
                std::to_string(corps.size()) +
                "\r\nContent-Type: application/soap+xml; charset=utf-8\r\n\r\n");
  // A name holding '&', '<' and '"' still gives a well-formed request, read back by xmllint.
  EXPECT_NE(corps.find("<NomUsage>D&amp;&lt;UPONT &quot;A&quot;</NomUsage>"), std::string::npos);
  EXPECT_NE(corps.find("<DateNai>1975-04-30</DateNai>"), std::string::npos);
  // The assertion must really be sent: its absence from the texts and traces would prove nothing
  // if it never left.
  EXPECT_NE(corps.find(kAssertion), std::string::npos);
  const std::string fichier = app_ / "requete.xml";
  ecrire_fichier(fichier, corps);
  std::string sortie;
  EXPECT_EQ(thelvane::test::executer_commande(
                "xmllint --noout " + thelvane::test::entre_apostrophes(fichier), &sortie),
            0)
      << sortie;
  std::string nom;
  EXPECT_EQ(thelvane::test::executer_commande(
                "xmllint --xpath 'string(//*[local-name()=\"NomUsage\"])' " +
                    thelvane::test::entre_apostrophes(fichier),
                &nom),
            0);
  // xmllint ends its output with a newline, which is cut before comparing. Reading the name back
  // unescaped shows that the escaping loses nothing.
  EXPECT_EQ(nom.substr(0, nom.find_last_not_of('\n') + 1), "D&<UPONT \"A\"");
  // Action: the body's namespace and root element, written for this exchange.
  EXPECT_EQ(lire("Standard", "Action"), "http://www.ameli.fr/asi/imt:SI_INFOMT_REQ");
  EXPECT_EQ(lire("Standard", "OID"), "2.25.270245944024485409197374730589661676827");
  // The exchange's text holds sizes and identifiers, not the request.
  EXPECT_NE(resultat_.find("Envoyé : "_w1252.c_str() + std::to_string(q.size())),
            std::string::npos);
  EXPECT_EQ(resultat_.find(kAssertion), std::string::npos);
  EXPECT_EQ(resultat_.find(kNirDemande), std::string::npos);

  // The next exchange derives Action from its own body.
  ecrire_fichier(app_ / "IMTbody.txt", "<Autre xmlns=\"urn:autre\"><a>1</a></Autre>");
  serveur_.repondre("/lps#Autre", reponse_http(imt()));
  ASSERT_EQ(appeler(), ECHANGE_OK);
  // The namespace, a colon and the root element: "urn:autre" and "Autre" give "urn:autre:Autre". A
  // value left over from the first call would still name SI_INFOMT_REQ.
  EXPECT_EQ(lire("Standard", "Action"), "urn:autre:Autre");
}

// Builds a multipart body whose parts each hold a complete envelope, closed by the final
// "--frontiere--". The boundary is also spelled out in the Content-Type header given by the
// caller, and the two must stay the same.
std::string multipart(int parties) {
  std::string corps;
  for (int i = 0; i < parties; ++i)
    corps += "--frontiere\r\nContent-Type: application/xop+xml\r\nContent-ID: <p" +
             std::to_string(i) + ">\r\n\r\n" +
             lire_fichier(source("fixtures/teleservices/echange_imt.xml")) + "\r\n";
  return corps + "--frontiere--\r\n";
}

// Cuts the body into chunks of at most 700 bytes, each preceded by its size in hexadecimal, then
// ends with the zero chunk. A body of 1500 bytes gives sizes 2bc, 2bc and 64, then 0. An empty
// body gives the zero chunk alone.
std::string morceaux(const std::string& corps) {
  std::string r;
  for (std::size_t i = 0; i < corps.size(); i += 700) {
    const std::string m = corps.substr(i, 700);
    char taille[16];
    std::snprintf(taille, sizeof taille, "%zx\r\n", m.size());
    r += taille + m + "\r\n";
  }
  return r + "0\r\n\r\n";
}

TEST_F(Echange, answers_give_their_parts_or_their_failure) {
  // One answer with the way the server ends it. `parties` is the number of answer files expected,
  // and zero means that a failed exchange must leave none. An empty `taille_max` gives the size
  // setting no value.
  struct Cas {
    const char* nom;
    std::string reponse;
    ServeurHttps::Fin fin;
    const char* taille_max;
    int attendu;
    std::size_t parties;
  };
  const std::string imt_ = imt();
  // Chunk sizes are counted on the bytes sent: no identifier echoed there.
  std::string sans_echo = imt_;
  // 13 is the length of "{{MessageID}}". If the fixture lost that marker, find would return npos
  // and replace would throw, rather than let the case run with wrong chunk sizes.
  sans_echo.replace(sans_echo.find("{{MessageID}}"), 13, "uuid:fixe");
  // The last three failures differ by cause. A body that ends before its announced 90000 bytes, or
  // exceeds the limit, is a reception error, while a server that stays connected but sends nothing
  // more ends in a connection error once the wait is over. A body with no announced length is
  // complete when the connection ends.
  const Cas cas[] = {
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + morceaux(sans_echo),
       ServeurHttps::Fin::Fermer, "", ECHANGE_OK, 1},
      {"to the end of the connection", "HTTP/1.1 200 OK\r\n\r\n" + imt_, ServeurHttps::Fin::Fermer,
       "", ECHANGE_OK, 1},
      {"three parts",
       reponse_http(multipart(3), "Content-Type: multipart/related; boundary=frontiere\r\n"),
       ServeurHttps::Fin::Fermer, "", ECHANGE_OK, 3},
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", ServeurHttps::Fin::Fermer, "",
       ECHANGE_ABSENT, 0},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\n" + imt_,
       ServeurHttps::Fin::Couper, "", ECHANGE_RECEPTION, 0},
      {"over the limit", reponse_http(imt_), ServeurHttps::Fin::Fermer, "500", ECHANGE_RECEPTION,
       0},
      {"silence", "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\n<a>", ServeurHttps::Fin::Silence,
       "", ECHANGE_CONNEXION, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The cases share one folder, so files from the previous case would be counted in this one.
    // Three is the largest number of parts in the table.
    for (int n = 1; n <= 3; ++n)
      fs::remove(interface("Reponse_IMTbody_txt_" + std::to_string(n) + ".par"));
    ecrire("Host", "Taille_max_reponse", c.taille_max);
    // A one-second wait for the silent server; ten for the others, however loaded the machine.
    ecrire("Host", "Timeout", c.fin == ServeurHttps::Fin::Silence ? "1" : "10");
    serveur_.repondre("/lps#SI_INFOMT_REQ", c.reponse, c.fin);
    EXPECT_EQ(appeler(), c.attendu) << resultat_;
    const std::vector<std::string> r = reponses();
    EXPECT_EQ(r.size(), c.parties);
    for (const std::string& p : r) EXPECT_NE(p.find("<S:Envelope"), std::string::npos);
    // Whatever the end, no connection is left open.
    EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);
    // Each part is decoded in turn.
    std::size_t decodees = 0;
    // Counts the occurrences by searching again one character past the last hit. The loop ends on
    // npos before `i` is incremented.
    for (std::size_t i = 0;
         (i = resultat_.find("Médecin traitant : 101234567"_w1252.c_str(), i)) != std::string::npos;
         ++i)
      ++decodees;
    EXPECT_EQ(decodees, c.parties);
    // Both causes of a reception error must give this text. The silent server is left out because
    // it returns ECHANGE_CONNEXION.
    if (c.attendu == ECHANGE_RECEPTION) {
      EXPECT_NE(resultat_.find("Erreur de réception"_w1252.c_str()), std::string::npos);
    }
  }
}

// A connection kept (0x200) carries the next request to the same server while the server keeps
// it too; one the server has closed in the meantime is replaced by a new one. Without 0x200 the
// connection goes after the answer.
TEST_F(Echange, keeps_the_connection_only_when_asked_and_reuses_it_while_the_server_does) {
  // `connexions` gives, for each request in order, the number of the connection that carried it:
  // {1, 1} means the second request reused the first connection, {1, 2} that a new one was opened.
  struct Cas {
    ServeurHttps::Fin fin;
    std::vector<int> connexions;
  };
  for (const Cas& c : {Cas{ServeurHttps::Fin::Garder, {1, 1}}, Cas{ServeurHttps::Fin::Fermer, {1, 2}}}) {
    // A new server for each case, so that its connection numbers start again at 1. The settings
    // are then rewritten because its port differs.
    ServeurHttps serveur(autorite("serveur.pem"), autorite("serveur.key"));
    preparer_service(app_.chemin(), serveur.port());
    serveur.repondre("/lps#SI_INFOMT_REQ", reponse_http(imt()), c.fin);
    // 0x208 is the plain call 0x8 with the keep flag 0x200.
    ASSERT_EQ(appeler(0x208), ECHANGE_OK);
    EXPECT_NE(QelcomClient_ConnexionCourante(), nullptr);
    // Waits at most 200 turns of 10 ms, about 2 seconds. Without the wait, the second request
    // could leave before the close arrives, and the outcome would depend on timing.
    if (c.fin == ServeurHttps::Fin::Fermer) {
      // The server's end of the connection reaches the client before its next request.
      for (int i = 0; i < 200 && serveur.connexions_fermees() < 1; ++i) ::usleep(10000);
    }
    // This call has no keep flag: it may use the connection kept by the first, but must close it
    // afterwards. That also leaves nothing open for the next case.
    ASSERT_EQ(appeler(0x8), ECHANGE_OK) << resultat_;
    EXPECT_EQ(QelcomClient_ConnexionCourante(), nullptr);
    EXPECT_EQ(serveur.connexions(), c.connexions);
  }
}

// A template named past 31 characters, as the shared medical record's are, is found whole.
TEST_F(Echange, a_long_template_name_is_read_whole) {
  // The name has 37 characters. Cut at 31 it would be "TD3.1_GetSubmissionSetAndConten", which
  // names no file in the folder, so the request would lack its body.
  const std::string nom = "TD3.1_GetSubmissionSetAndContents.txt";
  ecrire_fichier(app_ / nom, lire_fichier(app_ / "IMTbody.txt"));
  ecrire("Requete", "Body", nom);
  ASSERT_EQ(appeler(), ECHANGE_OK) << resultat_;
  const std::vector<std::string> requetes = serveur_.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_NE(requetes[0].find("<SI_INFOMT_REQ"), std::string::npos) << requetes[0];
}

// A shared-record call naming a second request sends it after the first answer, to its own path
// with its own body; without the shared-record flag, or without both keys, only the first goes.
TEST_F(Echange, a_shared_record_call_sends_its_second_request) {
  ecrire_fichier(app_ / "Second.txt", lire_fichier(app_ / "IMTbody.txt"));
  serveur_.repondre("/lps2#SI_INFOMT_REQ", reponse_http(imt()));
  // Each row gives the flags, the two keys of the second request and the paths expected in sending
  // order. Only the first row has the shared-record flag 0x1 and both keys filled; each of the
  // others lacks one of these conditions.
  struct Cas {
    uint32_t drapeaux;
    const char* url_bis;
    const char* corps_bis;
    std::vector<std::string> chemins;
  };
  const Cas cas[] = {
      {0x1, "lps2", "Second.txt", {"/lps", "/lps2"}},
      {0x8, "lps2", "Second.txt", {"/lps"}},
      {0x1, "", "Second.txt", {"/lps"}},
      {0x1, "lps2", "", {"/lps"}},
  };
  // The server keeps its requests from one case to the next, so `avant` remembers how many were
  // already seen and only the new ones are compared.
  std::size_t avant = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::to_string(c.drapeaux) + c.url_bis + c.corps_bis);
    ecrire("Host", "URLbis", c.url_bis);
    ecrire("Requete", "Bodybis", c.corps_bis);
    ASSERT_EQ(appeler(c.drapeaux), ECHANGE_OK) << resultat_;
    const std::vector<std::string> requetes = serveur_.requetes();
    std::vector<std::string> chemins;
    // Takes the path out of the request line: 5 skips "POST ", and the next space ends it. For
    // "POST /lps2 HTTP/1.1" that space is at 10, which leaves the 5 characters "/lps2".
    for (std::size_t i = avant; i < requetes.size(); ++i)
      chemins.push_back(requetes[i].substr(5, requetes[i].find(' ', 5) - 5));
    avant = requetes.size();
    EXPECT_EQ(chemins, c.chemins);
  }
}

TEST_F(Echange, refuses_a_server_certificate_of_another_host) {
  ServeurHttps autre(autorite("autre.pem"), autorite("autre.key"));
  autre.repondre("/lps#SI_INFOMT_REQ", reponse_http(imt()));
  // Only the port changes. The requested name is still "localhost", which is not the name in this
  // server's certificate.
  ecrire("Host", "Port", std::to_string(autre.port()));
  EXPECT_EQ(appeler(), ECHANGE_CONNEXION);
  EXPECT_NE(resultat_.find("Connexion réseau impossible au serveur distant : le certificat serveur "
                           "est incohérent avec le dommaine serveur requis"_w1252.c_str()),
            std::string::npos)
      << resultat_;
  // The refusal must come before anything is sent: the request carries the assertion and the
  // patient's number, and the other host must receive neither.
  EXPECT_TRUE(autre.requetes().empty());
  EXPECT_TRUE(reponses().empty());
  // A root that does not sign the server's chain: its own text.
  ecrire_fichier(app_ / "Certificats/RootcertC_TLSi.pem", lire_fichier(autorite("inconnue.pem")));
  // Back to the server whose name is right, so that only the unknown root can make the connection
  // fail.
  ecrire("Host", "Port", std::to_string(serveur_.port()));
  EXPECT_EQ(appeler(), ECHANGE_CONNEXION);
  EXPECT_NE(resultat_.find("échec dans la vérification du certificat serveur"_w1252.c_str()),
            std::string::npos)
      << resultat_;
  EXPECT_TRUE(serveur_.requetes().empty());
}

TEST_F(Echange, a_response_file_is_decoded_without_connection) {
  ecrire_fichier(app_ / "essai.xml", imt());
  ecrire("Reponse", "File", "essai.xml");
  // Names under .invalid never resolve, so any attempt to connect would fail. The ECHANGE_OK
  // expected below is thus only possible if the file replaces the exchange.
  ecrire("Host", "Host", "teleservice.invalid");
  EXPECT_EQ(appeler(), ECHANGE_OK);
  EXPECT_NE(resultat_.find("Médecin traitant : 101234567 (A)"_w1252.c_str()), std::string::npos);
  EXPECT_TRUE(serveur_.requetes().empty());
}

// A small result buffer takes the whole lines that fit, in order, and skips the others.
TEST_F(Echange, a_small_result_takes_only_the_lines_that_fit) {
  ecrire_fichier(app_ / "essai.xml", imt());
  ecrire("Reponse", "File", "essai.xml");
  // Filled with 'X' to reveal a missing terminator: if the call wrote no zero within its 10 bytes,
  // the text read back would be 10 characters long and exceed the 9 allowed.
  std::string petit(10, 'X');
  EXPECT_EQ(Teleservice_Appeler(-1, 0, 0x8, petit.data(), 10), ECHANGE_OK);
  const std::string texte = petit.c_str();
  EXPECT_LE(texte.size(), 9u);
  EXPECT_FALSE(texte.empty());
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1)
    EXPECT_LE(fin - debut, 7u) << texte;
  // After the loop `debut` is just past the last newline. Equality with the size means that the
  // text ends on a whole line, whereas a line cut in the middle would leave a tail.
  EXPECT_EQ(debut, texte.size()) << texte;
  // Without a result, the text goes to the handle's window and ends with "FIN".
  ASSERT_EQ(Fen_Ouvrir(41), FEN_OK);
  EXPECT_EQ(Teleservice_Appeler(41, 0, 0x8, nullptr, 0), ECHANGE_OK);
  std::vector<char> ligne(4096);
  // "FIN" is expected in the last line but one, so the count must be at least 2 for the index n -
  // 2 to be valid.
  const int32_t n = Fen_NombreLignes(41);
  ASSERT_GE(n, 2);
  ASSERT_EQ(Fen_LireLigne(41, n - 2, ligne.data(), static_cast<int64_t>(ligne.size())), FEN_OK);
  EXPECT_STREQ(ligne.data(), "FIN");
  Fen_Fermer(41);
}

TEST_F(Echange, trace_levels_write_their_files_private_and_withheld) {
  // The order matters: level n writes the first n of these files, so level 2 gives the answer and
  // the request but neither raw file. The '%' stands where the trace key goes.
  const char* const tous[] = {"Reponse_IMTbody.txt_%_1.xml", "Requete_IMTbody.txt_%.xml",
                              "Reponse_brute_IMTbody.txt_%.txt", "Requete_brute_IMTbody.txt_%.txt"};
  for (int niveau = 0; niveau <= 4; ++niveau) {
    SCOPED_TRACE(niveau);
    // The folder is emptied at each level, so that files from the level before cannot pass for
    // this one's.
    fs::remove_all(app_ / "Logs");
    thelvane::test::creer_dossiers(app_ / "Logs");
    // Any of the services' sections sets the level.
    ecrire("SELAMC", "Niv_trace", std::to_string(niveau));
    ASSERT_EQ(appeler(), ECHANGE_OK);
    // Read after the call because the exchange itself writes the identifier. No Standard/Key is
    // set in this fixture, so the identifier serves as the trace key.
    const std::string cle = lire("Standard", "MessageID");
    std::vector<std::string> attendus;
    for (int i = 0; i < niveau; ++i) {
      std::string n = tous[i];
      n.replace(n.find('%'), 1, cle);
      attendus.push_back(n);
    }
    std::vector<std::string> trouves;
    for (const auto& e : fs::directory_iterator(app_ / "Logs")) {
      trouves.push_back(e.path().filename());
      EXPECT_EQ(mode(e.path()), 0600) << e.path();
      const std::string texte = lire_fichier(e.path());
      // The raw files are held to the same rule as the others: even the highest level may not
      // write these values.
      for (const char* secret : {kAssertion, kNirDemande, kNirReponse})
        EXPECT_EQ(texte.find(secret), std::string::npos) << e.path() << " " << secret;
    }
    // A directory is listed in no particular order, so both lists are sorted. Comparing them whole
    // also catches a file too many, and at level 0 any file at all.
    std::sort(attendus.begin(), attendus.end());
    std::sort(trouves.begin(), trouves.end());
    EXPECT_EQ(trouves, attendus);
  }
}

TEST(CleTrace, joins_the_listed_values) {
  thelvane::test::DossierTemporaire app;
  Chemin_DefinirDossierApplicationPourTests(app.chemin().c_str());
  const char* p = Chemin_ProfilPrincipal();
  WritePrivateProfileString("Standard", "A", "", p);
  WritePrivateProfileString("Standard", "B", "x", p);
  WritePrivateProfileString("Standard", "C", "y", p);
  WritePrivateProfileString("Standard", "MessageID", "m/1", p);
  // An empty value after the first adds neither text nor separator, so B+A+C gives "x_y", but an
  // empty first value still leaves the separator of the next, hence "_x". A list that names
  // nothing gives "undef". With no list, the message identifier is used.
  const std::pair<const char*, const char*> cas[] = {
      {"A+B", "_x"}, {"B+C", "x_y"}, {"+", "undef"}, {nullptr, "m/1"}, {"B+A+C", "x_y"}};
  for (const auto& [liste, attendu] : cas) {
    WritePrivateProfileString("Standard", "Key", liste, p);
    EXPECT_EQ(Teleservice_CleTrace(), attendu) << (liste ? liste : "(none)");
  }
}

TEST(Masquer, withholds_assertions_tokens_and_nirs) {
  // The withheld element keeps its tags, prefix and attributes, and only its content becomes
  // "***". Nested elements of the same name are counted: stopping at the first closing tag would
  // leave "b" readable. An element never closed is withheld to the end of the text, and an empty
  // one like <Nir/> is left alone.
  const std::pair<std::string, std::string> cas[] = {
      {"<a><saml:Assertion ID=\"1\"><x>s</x></saml:Assertion><b>v</b></a>",
       "<a><saml:Assertion ID=\"1\">***</saml:Assertion><b>v</b></a>"},
      {"<ns2:Nir><ns2:Num>1</ns2:Num></ns2:Nir><Nir/>", "<ns2:Nir>***</ns2:Nir><Nir/>"},
      {"<wsse:BinarySecurityToken>abc</wsse:BinarySecurityToken>",
       "<wsse:BinarySecurityToken>***</wsse:BinarySecurityToken>"},
      {"<Assertion><Assertion>a</Assertion>b</Assertion>c", "<Assertion>***</Assertion>c"},
      {"<NIR>123", "<NIR>***"},
      {"HTTP/1.1 200 OK\r\n\r\n<Nom>x</Nom>", "HTTP/1.1 200 OK\r\n\r\n<Nom>x</Nom>"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(Teleservice_Masquer(texte), attendu);
}

TEST(RozArude, configures_the_second_host) {
  thelvane::test::DossierTemporaire app;
  Chemin_DefinirDossierApplicationPourTests(app.chemin().c_str());
  const char* p = Chemin_ProfilPrincipal();
  const char* s = Ini_SectionParametres();
  WritePrivateProfileString("RozArude", "Host_2", "relais2.invalid", p);
  WritePrivateProfileString("RozArude", "Port_2", "8443", p);
  WritePrivateProfileString(s, "QelcomClient_Host", "relais1.invalid", p);
  WritePrivateProfileString(s, "QelcomClient_Port", "443", p);
  WritePrivateProfileString(s, "Application_QelcomClient", "none", p);
  // With "none" as the secure client, the second host and port from the RozArude section replace
  // the first ones in the parameters.
  EXPECT_EQ(RozArude_Configurer(), 1);
  EXPECT_EQ(Ini_LireCle(s, "QelcomClient_Host", "", p), "relais2.invalid");
  EXPECT_EQ(Ini_LireCle(s, "QelcomClient_Port", "", p), "8443");

  // Another secure client with a second host: the relay's root certificate is installed.
  WritePrivateProfileString(s, "QelcomClient_Host", "relais1.invalid", p);
  // The first host was put back just above, so the check below can show that this path leaves it
  // untouched.
  WritePrivateProfileString(s, "Application_QelcomClient_2", "integre", p);
  WritePrivateProfileString(s, "QelcomClient_Host_2", "relais2.invalid", p);
  thelvane::test::creer_dossiers(app / "Certificats");
  ecrire_fichier(app / "Certificats/RootcertC_Rozarude.pem",
                 lire_fichier(autorite("RootcertC_Rozarude.pem")));
  EXPECT_EQ(RozArude_Configurer(), 1);
  EXPECT_EQ(Ini_LireCle(s, "QelcomClient_Host", "", p), "relais1.invalid");
  EXPECT_EQ(lire_fichier(app / "RootcertC.pem"), lire_fichier(autorite("ac.pem")));
}

TEST(RequetePost, puts_the_slash_in_front_of_the_path) {
  for (const char* url : {"lps", "/lps"}) {
    // The body goes in as a buffer, and only the returned one is released here. Content-Length is
    // 4, the bytes of "<a/>", and both spellings of the path must give the same request.
    Tampon* t = Http_RequetePostSoap(NouveauTamponChaine("<a/>"), url, "h.invalid");
    EXPECT_EQ(std::string(TexteTampon(t)),
              "POST /lps HTTP/1.1\r\nUser-Agent: brastoln\r\nHost: h.invalid\r\n"
              "Connection: Keep-Alive\r\nContent-Length: 4\r\n"
              "Content-Type: application/soap+xml; charset=utf-8\r\n\r\n<a/>");
    LibererTampon(t);
  }
}

TEST_F(Echange, get_https_gives_the_body) {
  // The page fetch is verified with RootcertC.pem in the application folder, which
  // preparer_service does not write: it only installs the teleservice's root under Certificats.
  ecrire_fichier(app_ / "RootcertC.pem", lire_fichier(autorite("ac.pem")));
  serveur_.fichier("/page", "<html>page distante</html>");
  Tampon* t = NouveauTampon();
  // The call is given no port: it comes from Host/Port in the profile, which is why changing that
  // key below leads to the other server.
  EXPECT_EQ(Teleservice_GetHttps(-1, "page", "localhost", 0, t), ECHANGE_OK);
  EXPECT_EQ(std::string(TexteTampon(t)), "<html>page distante</html>");
  AffecterTampon(t, "");
  EXPECT_EQ(Teleservice_GetHttps(-1, "absente", "localhost", 0, t), ECHANGE_ABSENT);
  LibererTampon(t);
  const std::vector<std::string> q = serveur_.requetes();
  // The missing page was requested as well, so ECHANGE_ABSENT comes from the server's answer and
  // not from a check before sending.
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0], "GET /page HTTP/1.1\r\nUser-Agent: brastoln\r\nHost: localhost\r\n\r\n");

  // An opening that fails writes its text into the window: another host's certificate.
  ServeurHttps autre(autorite("autre.pem"), autorite("autre.key"));
  ASSERT_EQ(Fen_Ouvrir(42), FEN_OK);
  ecrire("Host", "Port", std::to_string(autre.port()));
  EXPECT_EQ(Teleservice_GetHttps(42, "page", "localhost", 0, nullptr), ECHANGE_CONNEXION);
  std::vector<char> ligne(4096);
  ASSERT_EQ(Fen_LireLigne(42, 0, ligne.data(), static_cast<int64_t>(ligne.size())), FEN_OK);
  EXPECT_STREQ(ligne.data(), "Erreur de connexion SSL (erreur dans la vérification du certificat "
                             "serveur distant)"_w1252.c_str());
  Fen_Fermer(42);
  EXPECT_TRUE(autre.requetes().empty());
}

// With 0x400 the connection is authenticated by the CPS card of the PKCS#11 module stand-in:
// the server, which asks for a certificate of the card's authority, logs the card's
// authentication certificate. The relay's "PROXY?HTTPS://" query goes the same way.
class EchangeCarte : public essai_cps::ModuleCps {
 protected:
  void SetUp() override {
    ModuleCps::SetUp();
    installer();
    QelcomClient_ReinitialiserPourTests();
    services_avant_ = ServicesCps_Definir(thelvane::test::services_cps_de_la_carte());
    signataire_avant_ = CleCarte_DefinirSignataire(Cps_SignerCondensat);
    // Saved before relayer_page can install the teleservices' own relay services.
    relais_avant_ = RelaisClient_Services();
    serveur_.exiger_certificat(thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/ac.pem");
    preparer_service(application_.chemin(), serveur_.port());
    serveur_.repondre("/lps#SI_INFOMT_REQ", reponse_http(imt()));
    // The code is memorised in advance because the calls in these tests do not pass one.
    SessionCrypto_MemoriserCode("1234");
  }
  void TearDown() override {
    // The connection is closed while the card services are still in place. The saved services are
    // then restored in the reverse order of their replacement, and the module goes last.
    QelcomClient_Fermer();
    QelcomClient_ReinitialiserPourTests();
    RelaisClient_DefinirServices(relais_avant_);
    CleCarte_DefinirSignataire(signataire_avant_);
    ServicesCps_Definir(services_avant_);
    ModuleCps::TearDown();
  }

  // The relay served by the teleservices, "localhost" allowed, its page on the server.
  void relayer_page() {
    Teleservices_InstallerEchanges();
    serveur_.fichier("/page", "<html>page distante</html>");
    // Without the overwrite option, copy_file would throw if the folder already held a
    // RootcertC.pem.
    std::filesystem::copy_file(autorite("ac.pem"), Chemin_DossierProfil("RootcertC.pem"),
                               std::filesystem::copy_options::overwrite_existing);
    WritePrivateProfileString(Ini_SectionParametres(), "Proxy_HotesAutorises", "localhost",
                              Chemin_ProfilPrincipal());
  }

  ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  ServicesCps services_avant_;
  SignataireCarte signataire_avant_ = nullptr;
  ServicesRelaisClient relais_avant_{};
};

TEST_F(EchangeCarte, the_server_logs_the_card_authentication_certificate) {
  std::string resultat(16384, '\0');
  ASSERT_EQ(Teleservice_Appeler(-1, 0, 0x408, resultat.data(), 16384), ECHANGE_OK) << resultat;
  // Exactly one certificate, and its OU must say "authentification", so that presenting another of
  // the card's certificates would fail the test.
  const std::vector<std::string> clients = serveur_.certificats_clients();
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_NE(clients[0].find("CN=DOCTEUR JEAN DUPONT"), std::string::npos) << clients[0];
  EXPECT_NE(clients[0].find("OU=authentification"), std::string::npos) << clients[0];
  EXPECT_EQ(serveur_.requetes().size(), 1u);
  // Without the flag the server, which wants a card, refuses the connection.
  resultat.assign(16384, '\0');
  // The first call did not keep its connection (no 0x200), so this one must open its own and
  // cannot benefit from the card's. The request count staying at 1 shows that the refusal comes
  // before any request.
  EXPECT_EQ(Teleservice_Appeler(-1, 0, 0x8, resultat.data(), 16384), ECHANGE_CONNEXION);
  EXPECT_EQ(serveur_.requetes().size(), 1u);
}

TEST_F(EchangeCarte, the_relay_fetches_an_allowed_host_page_with_the_card) {
  relayer_page();
  EXPECT_EQ(Relais_RequeteHttps(0, "proxy?https://localhost/page"), "<html>page distante</html>");
  EXPECT_EQ(serveur_.certificats_clients().size(), 1u);
  // A host outside the list: no fetch at all.
  EXPECT_EQ(Relais_RequeteHttps(0, "proxy?https://127.0.0.1/page"), "");
  EXPECT_EQ(serveur_.requetes().size(), 1u);
}

// The local web server's "PROXY?HTTPS://" request answers the remote page.
TEST_F(EchangeCarte, the_web_server_proxy_request_answers_the_remote_page) {
  relayer_page();
  const int ecoute = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, so the system picks a free one at bind. getsockname then reads it back into
  // `a` for the connect below.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(ecoute, 4), 0);
  socklen_t taille = sizeof a;
  ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&a), &taille);
  // `pair` is the browser's end and `client` the web server's. One thread can do both, because
  // connect completes in the listening queue before accept is called.
  const int pair = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(pair, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int client = ::accept(ecoute, nullptr, nullptr);
  Web_ServirPourTests(ecoute, 5000, 1 << 20);
  // The request is handed over directly as text, so nothing is sent through `pair`, which only
  // receives the answer. The prefix is in capitals here and in small letters in the relay test:
  // both spellings must work.
  std::string requete = "GET /PROXY?HTTPS://localhost/page HTTP/1.1\r\n\r\n";
  Web_TraiterRequete(0, client, requete.data(), requete.size(),
                     static_cast<int32_t>(requete.size()));
  std::string recu;
  char morceau[4096];
  pollfd p{pair, POLLIN, 0};
  // Collects the answer until the other end closes, or until 2 seconds pass without data, so a
  // connection left open cannot block the test.
  while (::poll(&p, 1, 2000) > 0) {
    const ssize_t n = ::recv(pair, morceau, sizeof morceau, 0);
    if (n <= 0) break;
    recu.append(morceau, static_cast<std::size_t>(n));
  }
  Web_Arreter();
  ::close(pair);
  // rfind from position 0 only matches at the very start, so this checks that the answer begins
  // with the status line.
  EXPECT_EQ(recu.rfind("HTTP/1.1 200", 0), 0u) << recu;
  EXPECT_EQ(recu.substr(recu.find("\r\n\r\n") + 4), "<html>page distante</html>");
  EXPECT_EQ(serveur_.certificats_clients().size(), 1u);
}

}  // namespace
