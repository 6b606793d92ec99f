// The electronic patient card's requests over the real exchange: our request templates
// expanded, posted over TLS to the loopback service, the answers decoded and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "client_tls.h"
#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "echange_soap.h"
#include "eob_contextes.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "serveur_https_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::test::lire_fichier;
using thelvane::test::ServeurHttps;

namespace {

constexpr int64_t kMaintenant = 1781517600;  // 15/06/26 10:00:00 UTC
// Must be the token of the authentication fixture: the destruction request is expected to carry
// it, and the traces are searched for it whole.
constexpr const char* kJeton = "JETON-SECRET-eyJhbGciOiJSUzI1NiJ9.c2VjcmV0";

std::string autorite(const char* nom) { return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom; }
std::string source(const std::string& relatif) { return thelvane::test::dossier_sources() + "/" + relatif; }
// The length is left as a {{Content-Length}} marker, so a test can pass a body of any size without
// counting its bytes.
std::string reponse_http(const std::string& corps) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
         "Content-Length: {{Content-Length}}\r\n\r\n" + corps;
}
std::string soap(const std::string& corps) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope "
         "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>" + corps +
         "</soap:Body></soap:Envelope>";
}
void ecrire(const char* section, const char* nom, const std::string& valeur) {
  WritePrivateProfileString(section, nom, valeur.c_str(), Chemin_ProfilPrincipal());
}
int32_t un() { return 1; }
// The real exchange, with the same 0x80008 options that the decoder test passes to
// Teleservice_DecoderTexte.
int echanger(int64_t f, char* r, int32_t t) { return Teleservice_Appeler(f, 0, 0x80008, r, t); }

class EchangeEOB : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    heure_ = std::make_unique<thelvane::test::HeureFixeUtc>(kMaintenant);
    // Client settings and any open connection from an earlier test are dropped, as each test has
    // its own server.
    QelcomClient_ReinitialiserPourTests();
    QelcomClient_Fermer();
    const std::string app = dossier_.chemin();
    for (const char* d : {"Certificats", "Interface", "Logs"}) thelvane::test::creer_dossiers(app + "/" + d);
    // The certificate comes from the same test authority folder as the server's own, so the client
    // can accept the loopback service.
    thelvane::test::ecrire_fichier(app + "/Certificats/RootcertC_DigiCert.pem",
                                   lire_fichier(autorite("RootcertC_DigiCert.pem")));
    // Copies eight templates, an envelope and a body for each of the four requests: "EOB" + "3" +
    // "env" gives EOB3env.txt. They sit directly in the test folder, which is why Scripts points
    // there below.
    for (const char* n : {"", "2", "3", "4"})
      for (const char* p : {"env", "body"}) {
        const std::string m = std::string("EOB") + n + p + ".txt";
        thelvane::test::ecrire_fichier(app + "/" + m, lire_fichier(source("fixtures/web/teleservice/" + m)));
      }
    thelvane::test::ecrire_fichier(app + "/Interface/AssertionCPS.xml",
                                   "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\">"
                                   "A</saml:Assertion>");
    const char* r = Ini_SectionRepertoires();
    ecrire(r, "Interface", app + "/Interface");
    ecrire(r, "Logs", app + "/Logs");
    ecrire(r, "Scripts", app + "/");
    // Each request has its own section and so its own host, while the port and the timeout are
    // common to the four.
    for (const char* s : {"EOB", "EOB2", "EOB3", "EOB4"}) ecrire(s, "Host", "localhost");
    // The port is asked of the running server, since it is not a fixed number here.
    ecrire("Host", "Port", std::to_string(serveur_.port()));
    ecrire("Host", "Timeout", "10");
    ecrire("TLSi", "Niv_trace", "4");
    ecrire("PS", "ADELI", "123456789");
    EOB_ReinitialiserPourTests();
    EOB_DefinirMode(0);
    avant_ = EOB_DefinirServices(ServicesEOB{un, un, echanger});
    // Answers are chosen by path and action together: the requests share one path, and what
    // follows "#" tells them apart.
    serveur_.repondre("/wssoap/ecv10#AuthentifierUtilisateurProximite",
                      reponse_http(lire_fichier(source("fixtures/teleservices/eob_authentification_soap.xml"))));
    serveur_.repondre("/wssoap/ecv10#DetruireContexteApOB",
                      reponse_http(soap("<DetruireContexteApOBRep><CodeStatut>0</CodeStatut></DetruireContexteApOBRep>")));
  }
  void TearDown() override {
    // Closed while the server is still alive: serveur_ is a member and goes only after TearDown
    // has returned.
    QelcomClient_Fermer();
    EOB_DefinirServices(avant_);
    EOB_ReinitialiserPourTests();
    EOB_DefinirMode(0);
    Commande_LibererZone(ZoneCartePatient);
    Commande_LibererZone(ZoneDroitsPatient);
    heure_.reset();
    EssaiDialoguePatient::TearDown();
  }
  std::string erreur() {
    char t[1024];
    Chemin_FichierInterface("Erreurs.par", t, sizeof t);
    return Ini_LireCle("Erreur", "Message", "", t, 4096);
  }
  // The request bodies the service received, in order.
  std::string recu(std::size_t n) {
    // Asking for a request that never arrived gives an empty text, so the search in it fails and
    // the test reports it instead of reading past the end.
    const auto r = serveur_.requetes();
    return n < r.size() ? r[n] : std::string();
  }

  std::unique_ptr<thelvane::test::HeureFixeUtc> heure_;
  // Built with the fixture, before SetUp runs, so its port is already known when the profile is
  // written.
  ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
  ServicesEOB avant_;
};

TEST_F(EchangeEOB, context_then_destruction_over_tls_with_the_token_in_no_trace) {
  ASSERT_EQ(EOB_Requete(-1, 1, 0), 1);
  uint64_t u = 0;
  const uint8_t* z = EOB_ZonePatient(&u);
  // The same expected record as with canned answers: going through TLS, the templates and the
  // decoder must change nothing in the patient.
  EXPECT_EQ(thelvane::test::vers_texte(z, u), lire_fichier(source("fixtures/teleservices/eob_zone_patient.attendu")));
  // The value comes from the ADELI key of the [PS] section, which shows that the template was
  // filled in from the profile.
  EXPECT_NE(recu(0).find("<IdPS>123456789</IdPS>"), std::string::npos) << recu(0);
  EXPECT_EQ(EOB_ModeActif(), 1);

  ASSERT_EQ(ECarte_DetruireContexte(-1), 1);
  // The service must get the token in clear, so this also proves that the scrambled copy in the
  // profile is turned back before sending.
  EXPECT_NE(recu(1).find(std::string("<Identifiant>ctx-7f3a91</Identifiant><Token>") + kJeton), std::string::npos)
      << recu(1);
  EXPECT_EQ(EOB_ModeActif(), 0);

  // Traces: the exchange's files and the trace window.
  for (const auto& f : std::filesystem::directory_iterator(dossier_.chemin() + "/Logs"))
    EXPECT_EQ(lire_fichier(f.path().string()).find(kJeton), std::string::npos) << f.path();
  std::string trace;
  // Large enough for a long traced line, so that a token far into it is not cut off before the
  // search.
  std::vector<char> l(70000);
  for (int32_t i = 0; i < Fen_NombreLignes(Fen_Trace()); ++i)
    if (Fen_LireLigne(Fen_Trace(), i, l.data(), static_cast<int64_t>(l.size())) >= 0) trace += l.data();
  EXPECT_EQ(trace.find(kJeton), std::string::npos);
}

TEST_F(EchangeEOB, signature_sends_the_hashes_and_puts_the_returned_signatures_in) {
  // No context request is made here, so the identifier it would have left is written directly.
  ecrire("EOB", "Identifiant", "ctx-7f3a91");
  // Repeated bytes make the base64 easy to recognise: three 0x11 give "ERER" and three 0x22 give
  // "IiIi". Different values show which hash went into which element.
  std::string h1(32, '\x11'), h2(32, '\x22');
  thelvane::test::Octets zone;
  thelvane::test::groupe(zone, 150, {"F", "", "", h1});
  thelvane::test::groupe(zone, 160, {"D", "", "", h2});
  EOB_DefinirZoneSignature(zone.data(), zone.size());
  // Both signatures come back in one answer, and each must end in its own group: the FSE in 170,
  // the DRE in 180.
  serveur_.repondre("/wssoap/ecv10#SignerOrbile",
                    reponse_http(soap("<SignerOrbileRep><CodeStatut>0</CodeStatut><SignatureFacture occurrence=\"1\">"
                                      "<SignatureFSE>MIIBAQID</SignatureFSE><SignatureDRE>BAUG</SignatureDRE>"
                                      "</SignatureFacture></SignerOrbileRep>")));
  ASSERT_EQ(EOB_SignatureDistante(-1), 1) << erreur() << recu(0);
  EXPECT_NE(recu(0).find("<HashFSE>ERERERERERERERERERERERERERERERERERERERERERE=</HashFSE>"), std::string::npos)
      << recu(0);
  EXPECT_NE(recu(0).find("<HashDRE>IiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiIiI=</HashDRE>"), std::string::npos);
  uint64_t n = 0;
  uint8_t* z = EOB_PrendreZoneSignature(&n);
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  char par[1024];
  Chemin_FichierInterface("Patient_EOB.par", par, sizeof par);
  ASSERT_EQ(KOB_Find_field(170, 1, 1, z, n, &v, &l), 1) << lire_fichier(par);
  // The zone holds the decoded bytes, not the base64 text: "MIIB" gives 30 82 01 and "AQID" gives
  // 01 02 03.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l), std::string("\x30\x82\x01\x01\x02\x03", 6));
  ASSERT_EQ(KOB_Find_field(180, 1, 1, z, n, &v, &l), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(v), l), "\x04\x05\x06");
  // The zone was handed over by EOB_PrendreZoneSignature, so the test releases it.
  std::free(z);
}

}  // namespace
