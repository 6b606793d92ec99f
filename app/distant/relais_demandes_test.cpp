// The relayed terminal requests served with the test double of kobosx, and the relayed CPS card
// requests served by the CPS card through the application's card side and the PKCS#11 module
// stand-in; the answers are taken from the relay's send slot.
#include "relais_demandes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "cle_carte.h"
#include "cp1252.h"
#include "cps_pkcs11.h"
#include "essai_cps_test.h"
#include "fenetres_texte.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "services_cps.h"
#include "services_cps_essai_test.h"
#include "sockets_tcp.h"
#include "support_test.h"

using namespace thelvane::cp1252;

namespace {

// Filled by capter() and emptied by servir() before each request, so it holds the answers to the
// latest request only.
std::vector<std::string> g_envoyes;
// Copies by length rather than up to a terminator, because the answers contain zero bytes in their
// group headers.
uint16_t capter(const void* o, int64_t n) {
  g_envoyes.emplace_back(static_cast<const char*>(o), static_cast<std::size_t>(n));
  return 0;
}

// Joins the trace window's lines with "\n", so a search can span two lines, as the checks on
// "Crypto_Authent" and the length below it do. Lines that cannot be read are skipped.
std::string texte_trace() {
  std::string t;
  const int32_t n = Fen_NombreLignes(Fen_Trace());
  for (int32_t i = 0; i < n; ++i) {
    char ligne[4096];
    if (Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) >= 0) t += std::string(ligne) + "\n";
  }
  return t;
}

// The handler of the request's number run on the request record, and the one answer it sent.
std::string servir(int32_t fonction, const std::vector<ChampApiKW>& arguments,
                   bool avec_groupe2 = true) {
  // Emptied first, so that the count at the end concerns this request alone.
  g_envoyes.clear();
  const std::string r = ApiKW_Requete(fonction, arguments, avec_groupe2);
  const ServiceApiKW handler = Relais_Fonction(fonction);
  if (handler == nullptr) return "(aucun)";
  // A handler expects the bare record, so the pointer skips the request prefix and the length
  // leaves out both the prefix and the end marker.
  handler(reinterpret_cast<const uint8_t*>(r.data()) + kApiKWPrefixeRequete.size(),
          r.size() - kApiKWPrefixeRequete.size() - kApiKWFin.size());
  // Any count other than one comes back as that count in brackets, such as "(0)" or "(2)"; this
  // matches no expected answer and shows in the failure message.
  return g_envoyes.size() == 1 ? g_envoyes[0] : "(" + std::to_string(g_envoyes.size()) + ")";
}

ChampApiKW t(std::string_view s) { return ChampApiKW::texte(s); }

// A data answer: group 1 (function, status), group 2 (size, bytes) or two empty fields.
std::string avec_donnees(int32_t fonction, uint16_t statut, const std::string& donnees) {
  // Kept in a named string so that its characters are still there when the answer is built from
  // the field.
  const std::string taille = ApiKW_Decimal(donnees.size());
  const std::vector<ChampApiKW> g2 =
      donnees.empty() ? std::vector<ChampApiKW>{ChampApiKW(), ChampApiKW()}
                      : std::vector<ChampApiKW>{t(taille), t(donnees)};
  return ApiKW_Reponse(fonction, statut, &g2);
}

// These two names stand for the workstation's own resources; finding PS_LOCAL and LEC_LOCAL in the
// journal shows that the handlers asked the services for them.
void ressource_ps(char* nom, uint32_t taille) { std::snprintf(nom, taille, "PS_LOCAL"); }
void ressource_lecteur(char* nom, uint32_t taille) { std::snprintf(nom, taille, "LEC_LOCAL"); }

// Serves terminal requests against the framework's test double, with the resource names, the send
// slot and the trace window all under the test's control. The services and the stream table are
// global, so they are saved in SetUp and put back in TearDown.
class RelaisTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    essai_.korum(true);
    // The handlers call into the framework, so the test stops here if the double could not be
    // loaded.
    ASSERT_EQ(Charger_KOB(), 1);
    thelvane::test::creer_dossiers(reponses_.chemin());
    essai_.reponses(reponses_.chemin());
    Fen_Ouvrir(Fen_Trace());
    Fen_Vider(Fen_Trace());
    Fen_ActiverTexte(Fen_Trace(), 1);
    ServicesLecteurServi s;
    s.lire_ressource_ps = ressource_ps;
    s.lire_ressource_lecteur = ressource_lecteur;
    services_avant_ = Servir_DefinirServices(s);
    // The whole table is saved before its send slot is replaced, otherwise TearDown would put
    // capter back.
    table_avant_ = TcpClient_TableFlux;
    TcpClient_TableFlux.envoyer = capter;
  }
  void TearDown() override {
    TcpClient_TableFlux = table_avant_;
    Servir_DefinirServices(services_avant_);
  }
  // Writes the file the double returns as the output of the named call, for example
  // "KOB_TraduireFSE.zone".
  void reponse(const char* fonction, const std::string& zone) {
    thelvane::test::ecrire_fichier(reponses_ / (std::string(fonction) + ".zone"), zone);
  }

  thelvane::test::KobosxEssai essai_;
  thelvane::test::DossierTemporaire reponses_;
  ServicesLecteurServi services_avant_;
  TcpClient_OperationsFlux table_avant_{};
};

// In the first answer, 0x05 is the length of group 1's body: 0x02 "13" 0x01 "0", each field led by
// its own length. The literals are split because a hex escape would swallow the digits that follow
// it, and the explicit size 16 is needed because the fourth byte is zero.
TEST_F(RelaisTerminal, ReponsesOctetParOctet) {
  // Two answers written out byte by byte: group 1 only, and group 2 with the output.
  EXPECT_EQ(servir(kApiKWChargerDonneesTLA, {t("3"), t("abc")}),
            std::string("OK/\x00\x01\x05\x02" "13\x01" "0\r\n.\r\n", 16));
  reponse("KOB_IdentifierTLA", "IDENT");
  // Here 0x08 covers 0x01 "5" 0x05 "IDENT", that is 1 + 1 + 1 + 5 bytes, and the complete answer
  // has 27.
  EXPECT_EQ(servir(kApiKWIdentifierTLA, {t("KW140200")}),
            std::string("OK/\x00\x01\x05\x02" "11\x01" "0"
                        "\x00\x02\x08\x01" "5\x05" "IDENT\r\n.\r\n",
                        27));

  reponse("KOB_DechargerBeneficiaires", "BENEF");
  reponse("KOB_DechargerFSETLA", "FSETLA");
  reponse("KOB_TraduireFSE", "TRAD");
  reponse("KOB_DechargerFacturesPdT", "DECH");
  // No zone is prepared for KOB_ChargerFacturesPdT: the double makes its output from the input. A
  // group 152 holding "FACT00001xyz" is expected to come back as a group 156 holding
  // "IMGFACT00001xyz" and "FACT00001".
  std::string factures;
  ApiKW_AjouterGroupe(factures, 152, {ChampApiKW(), t("FACT00001xyz")});
  std::string image;
  ApiKW_AjouterGroupe(image, 156, {t("IMGFACT00001xyz"), ChampApiKW(), t("FACT00001")});
  // Computed from the built group, so the size field still agrees if the invoice text is changed.
  const std::string taille_factures = ApiKW_Decimal(factures.size());
  struct Cas {
    int32_t fonction;
    std::vector<ChampApiKW> arguments;
    std::string reponse;
    const char* journal;  // the call as the framework saw it
  };
  // Each case gives the request, the exact answer and the line expected in the journal. The
  // card-holder code is sent in functions 12, 16, 17 and 19 but does not figure in their journal
  // lines.
  const Cas cas[] = {
      {12, {t("1234"), t("TXT")}, avec_donnees(12, 0, "BENEF"),
       "KOB_DechargerBeneficiaires PS_LOCAL LEC_LOCAL TXT"},
      {14, {t("4"), t("APPL")}, ApiKW_Reponse(14, 0, nullptr), "KOB_ChargerAppli LEC_LOCAL 1"},
      {15, {t("NF1"), t(taille_factures), t(factures)}, avec_donnees(15, 0, image),
       "KOB_ChargerFacturesPdT LEC_LOCAL NF1 1"},
      {16, {t("1234"), t("NF2"), t("2"), t("ZZ")}, avec_donnees(16, 0, "DECH"),
       "KOB_DechargerFacturesPdT PS_LOCAL LEC_LOCAL NF2"},
      {17, {t("1234"), t("ABC")}, avec_donnees(17, 0, "FSETLA"),
       "KOB_DechargerFSETLA PS_LOCAL LEC_LOCAL ABC"},
      {18, {t("3"), t("B2X")}, avec_donnees(18, 0, "TRAD"), "KOB_TraduireFSE 3"},
      // Texts cut to their room: 15 characters, then 3.
      {19, {t("1234"), t("0123456789ABCDEFGH"), t("PDTX")}, ApiKW_Reponse(19, 0, nullptr),
       "KOB_EffacerTLA PS_LOCAL LEC_LOCAL 0123456789ABCDE PDT"},
      // No data field nor size: no data loaded.
      {13, {}, ApiKW_Reponse(13, 0, nullptr), "KOB_ChargerDonneesTLA LEC_LOCAL"},
  };
  for (const Cas& c : cas) {
    // A case without arguments is sent with no group 2 at all, which exercises the defaults for
    // missing fields.
    EXPECT_EQ(servir(c.fonction, c.arguments, !c.arguments.empty()), c.reponse) << c.fonction;

    EXPECT_NE(essai_.journal().find(c.journal), std::string::npos) << c.journal;
  }
  // Function 13 ran twice, first with "abc" and last without data; the empty entry shows that the
  // second call passed nothing on.
  EXPECT_EQ(essai_.derniere_entree("KOB_ChargerDonneesTLA"), "");
  EXPECT_EQ(essai_.derniere_entree("KOB_TraduireFSE"), "B2X");
  EXPECT_EQ(essai_.derniere_entree("KOB_ChargerAppli"), "APPL");
  EXPECT_EQ(essai_.dernier_code(), "1234");  // the code reached the framework
  // The outputs were dumped to the trace window after their result line.
  const std::string trace = texte_trace();
  EXPECT_NE(trace.find("Identifier TLA = 0  (taille=5)"), std::string::npos);
  EXPECT_NE(trace.find("CdC KW : KW140200"), std::string::npos);
  EXPECT_NE(trace.find("NumFact : NF2"), std::string::npos);
  EXPECT_NE(trace.find("Effacer TLA = 0"), std::string::npos);
}

// A failing call is answered with its status and no data; its output is not dumped.
TEST_F(RelaisTerminal, EchecSansDonnees) {
  // The double still has five bytes to return, so the empty fields in the answer come from the
  // failing status and not from a lack of output.
  reponse("KOB_IdentifierTLA", "IDENT");
  essai_.definir_statut("KOB_IdentifierTLA", 0xF052);
  EXPECT_EQ(servir(kApiKWIdentifierTLA, {t("KW")}), avec_donnees(11, 0xF052, ""));
  // Function 13 has no output, so its failure is a status with no group 2, not two empty fields.
  essai_.definir_statut("KOB_ChargerDonneesTLA", 0x0A01);
  EXPECT_EQ(servir(kApiKWChargerDonneesTLA, {t("1"), t("x")}), ApiKW_Reponse(13, 0x0A01, nullptr));
  // The trace keeps the size reported by the failed call, 5 for "IDENT", although the answer
  // carries none.
  EXPECT_NE(texte_trace().find("Identifier TLA = F052  (taille=5)"), std::string::npos);
}

// A size field that disagrees with its data refuses the request before anything runs.
TEST_F(RelaisTerminal, TailleIncoherenteRefusee) {
  struct Cas {
    int32_t fonction;
    std::vector<ChampApiKW> arguments;
    const char* appel;
  };
  // The sizes are in turn too large, too small, without data, not a number, empty, beyond 32 bits,
  // too small after other arguments, and zero. 4294967299 is 2^32 + 3, which would pass for 3 if
  // the number were cut to 32 bits.
  const Cas cas[] = {
      {13, {t("5"), t("abc")}, "KOB_ChargerDonneesTLA"},
      {13, {t("2"), t("abc")}, "KOB_ChargerDonneesTLA"},
      {13, {t("3")}, "KOB_ChargerDonneesTLA"},
      {14, {t("x3"), t("abc")}, "KOB_ChargerAppli"},
      {14, {ChampApiKW(), t("abc")}, "KOB_ChargerAppli"},
      {15, {t("NF"), t("4294967299"), t("abc")}, "KOB_ChargerFacturesPdT"},
      {16, {t("1234"), t("NF"), t("1"), t("abc")}, "KOB_DechargerFacturesPdT"},
      {18, {t("0"), t("abc")}, "KOB_TraduireFSE"},
  };
  for (const Cas& c : cas) {
    // Functions 13 and 14 answer with a status only, so their refusals do too; the others keep the
    // two empty data fields.
    const bool donnees = c.fonction != 13 && c.fonction != 14;
    EXPECT_EQ(servir(c.fonction, c.arguments),
              donnees ? avec_donnees(c.fonction, kRelaisTailleIncoherente, "")
                      : ApiKW_Reponse(c.fonction, kRelaisTailleIncoherente, nullptr))
        << c.fonction;
    // No case in this test is meant to reach the framework, so the name is searched for in the
    // whole journal.
    EXPECT_EQ(essai_.journal().find(c.appel), std::string::npos) << c.appel;
  }
  // Comes from the first case, size "5" with the three bytes of "abc".
  EXPECT_NE(texte_trace().find("Taille annoncée 5 pour 3 octets reçus : demande refusée"_w1252),
            std::string::npos);
}

// The card-holder code never reaches a trace, in the window or the analysis file.
TEST_F(RelaisTerminal, CodePorteurJamaisTrace) {
  // These are the four requests that carry a code. "9876" occurs in none of the other arguments,
  // so finding it in a trace could only mean the code itself.
  servir(12, {t("9876"), t("A")});
  // The size agrees with "z"; a mismatch would refuse the request before the code's masked line is
  // written, and the count below would be 3.
  servir(16, {t("9876"), t("NF"), t("1"), t("z")});
  servir(17, {t("9876"), t("A")});
  servir(19, {t("9876"), t("A"), t("PDT")});
  // Shows that the code did reach the framework, without which its absence from the traces would
  // prove nothing.
  EXPECT_EQ(essai_.dernier_code(), "9876");
  const std::string trace = texte_trace();
  EXPECT_EQ(trace.find("9876"), std::string::npos);
  std::size_t masques = 0;
  // Counts the masked lines by searching again from one character past the last hit; four requests
  // must give four.
  for (std::size_t p = trace.find("Code porteur : ****"); p != std::string::npos;
       p = trace.find("Code porteur : ****", p + 1))
    ++masques;
  EXPECT_EQ(masques, 4u);
  EXPECT_EQ(essai_.analyse().find("9876"), std::string::npos);
  EXPECT_EQ(essai_.journal().find("9876"), std::string::npos);
}

TEST_F(RelaisTerminal, IdentiteDuPraticien) {
  const std::vector<ChampApiKW> vides{ChampApiKW(), ChampApiKW(), ChampApiKW(), ChampApiKW()};
  // Nothing has been written to the profile yet, so the four values are empty, yet each still has
  // its field.
  EXPECT_EQ(servir(kApiKWIdentitePS, {}, false), ApiKW_Reponse(26, 0, &vides));
  const char* profil = Chemin_ProfilPrincipal();
  WritePrivateProfileString("PS", "CN", "DUPONT", profil);
  WritePrivateProfileString("PS", "Spec_Ord", "01", profil);
  // 200 characters, beyond the 127 that are kept. Struct_Id_Nat is deliberately not written, which
  // leaves a gap between filled values.
  WritePrivateProfileString("PS", "Struct_Sect_Act", std::string(200, 'x').c_str(), profil);
  // Each value at most 127 characters; an empty one an empty field.
  const std::string long_texte(127, 'x');
  // The third field stays empty in its place, so the values after a missing one do not shift.
  const std::vector<ChampApiKW> valeurs{t("DUPONT"), t("01"), ChampApiKW(), t(long_texte)};
  EXPECT_EQ(servir(kApiKWIdentitePS, {}, false), ApiKW_Reponse(26, 0, &valeurs));
}

// Uses no fixture: these functions send nothing and call neither the framework nor the card.
TEST(Relais, PairAuthentifieEtCondensats) {
  struct Pair {
    bool tls;
    const char* hote;
    bool authentifie;
  };
  // The same remote host appears with and without TLS, so that pair of cases differs by the flag
  // alone.
  for (const Pair p : {Pair{false, "127.0.0.1", true}, Pair{false, "localhost", true},
                       Pair{false, "192.0.2.7", false}, Pair{true, "192.0.2.7", true},
                       Pair{false, nullptr, false}})
    EXPECT_EQ(Relais_PairAuthentifieSelon(p.tls, p.hote), p.authentifie) << p.hote;

  const std::vector<uint8_t> sha256(32, 0x5A);
  const std::vector<uint8_t> info = CleCarte_Condensat(NID_sha256, sha256.data(), 32);
  EXPECT_TRUE(Relais_EstDigestInfo(info.data(), info.size()));
  const std::vector<uint8_t> sha1(20, 1);
  const std::vector<uint8_t> info1 = CleCarte_Condensat(NID_sha1, sha1.data(), 20);
  EXPECT_TRUE(Relais_EstDigestInfo(info1.data(), info1.size()));
  // A digest of another size under the algorithm, raw bytes, an MD5 DigestInfo, nothing.
  const std::vector<uint8_t> court = CleCarte_Condensat(NID_sha256, sha256.data(), 31);
  EXPECT_FALSE(Relais_EstDigestInfo(court.data(), court.size()));
  EXPECT_FALSE(Relais_EstDigestInfo(sha256.data(), sha256.size()));
  // Well formed, but for an algorithm outside the accepted list. Only the first 16 of the 20 bytes
  // in sha1 are used.
  const std::vector<uint8_t> md5 = CleCarte_Condensat(NID_md5, sha1.data(), 16);
  EXPECT_FALSE(Relais_EstDigestInfo(md5.data(), md5.size()));
  EXPECT_FALSE(Relais_EstDigestInfo(nullptr, 0));
}

// ---------------------------------------------------------------------------------------------
// The CPS card requests.

std::string jeton(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/" + nom;
}

class RelaisCarte : public essai_cps::ModuleCps {
 protected:
  void SetUp() override {
    ModuleCps::SetUp();
    installer();
    services_avant_ = ServicesCps_Definir(thelvane::test::services_cps_de_la_carte());
    table_avant_ = TcpClient_TableFlux;
    TcpClient_TableFlux.envoyer = capter;
    Fen_Ouvrir(Fen_Trace());
    Fen_Vider(Fen_Trace());
    Fen_ActiverTexte(Fen_Trace(), 1);
    // Authenticated by default, so that a refusal in a test comes from the check it aims at; a
    // test about the peer clears the flag itself.
    Relais_DefinirPairAuthentifie(true);
  }
  void TearDown() override {
    // The flag is global to the process and would otherwise carry over to later tests. The session
    // is closed next, while the card services it belongs to are still in place.
    Relais_DefinirPairAuthentifie(false);
    Cps_FermerSessionCourante();
    TcpClient_TableFlux = table_avant_;
    ServicesCps_Definir(services_avant_);
    ModuleCps::TearDown();
  }
  // The record's group 2 of an answer.
  static RecordApiKW lire(const std::string& reponse) {
    RecordApiKW r;
    // Takes off the three characters "OK/" and the end marker, which are not part of the record.
    const std::string record = reponse.substr(3, reponse.size() - 3 - kApiKWFin.size());
    EXPECT_TRUE(r.lire(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    return r;
  }
  // True when `signature` is the PKCS#1 v1.5 SHA-256 signature of `message` by the certificate.
  static bool verifier(const std::string& certificat, const std::string& message,
                       const ChampApiKW& signature) {
    FILE* f = std::fopen(certificat.c_str(), "r");
    X509* x = f != nullptr ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f != nullptr) std::fclose(f);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // The certificate is tested first, so a missing or unreadable file gives false instead of
    // reaching the key lookup. For an RSA key, EVP_DigestVerify uses PKCS#1 v1.5 padding by
    // default and hashes the message itself.
    const bool ok = x != nullptr &&
                    EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr,
                                         X509_get0_pubkey(x)) == 1 &&
                    EVP_DigestVerify(md, signature.octets, signature.longueur,
                                     reinterpret_cast<const uint8_t*>(message.data()),
                                     message.size()) == 1;
    EVP_MD_CTX_free(md);
    // Frees the public key too, since X509_get0_pubkey only lends it; a null certificate is
    // accepted.
    X509_free(x);
    return ok;
  }

  ServicesCps services_avant_;
  TcpClient_OperationsFlux table_avant_{};
};

// The signing request is otherwise acceptable: authenticated peer, matching size, proper
// DigestInfo. The status 0xA00E can therefore only come from the lack of a session.
TEST_F(RelaisCarte, SansSessionValide) {
  EXPECT_EQ(servir(kApiKWLireCertificatCPS, {t("2")}), avec_donnees(27, 0xA00E, ""));
  const std::vector<uint8_t> h(32, 1);
  const std::vector<uint8_t> info = CleCarte_Condensat(NID_sha256, h.data(), 32);
  const std::string donnees(info.begin(), info.end());
  EXPECT_EQ(servir(kApiKWSignerCPS, {t("2"), t(ApiKW_Decimal(donnees.size())), t(donnees)}),
            avec_donnees(28, 0xA00E, ""));
  EXPECT_NE(texte_trace().find("Crypto_LireCertificat = A00E\nLongueur certificat : 0"),
            std::string::npos);
}

TEST_F(RelaisCarte, CertificatsEtSignatures) {
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  // The handlers never open a session, so the test has to open one before any certificate or
  // signature can be obtained.
  ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  // The two certificates, as the card holds them.
  struct Certificat {
    const char* sorte;
    const char* fichier;
  };
  for (const Certificat c :
       {Certificat{"1", "signature.der"}, Certificat{"2", "authentification.der"}}) {
    const RecordApiKW r = lire(servir(kApiKWLireCertificatCPS, {t(c.sorte)}));
    // Group 1 holds the function, then the status, so field 2 is the status.
    EXPECT_EQ(r.nombre(1, 2), 0u);
    const std::string der = thelvane::test::lire_fichier(jeton(c.fichier));
    // Group 2 holds the size, then the bytes; both are compared with the certificate file.
    EXPECT_EQ(r.nombre(2, 1), der.size());
    ASSERT_TRUE(r.champ(2, 2));
    EXPECT_EQ(r.champ(2, 2)->vue(), der) << c.fichier;
  }

  // Authentication key: the DigestInfo of a SHA-256 digest, signed as given.
  uint8_t h[32];
  EVP_Digest("abc", 3, h, nullptr, EVP_sha256(), nullptr);
  const std::vector<uint8_t> info = CleCarte_Condensat(NID_sha256, h, 32);
  const std::string donnees(info.begin(), info.end());
  // The size "51" is the 19-byte SHA-256 prefix plus the 32-byte digest.
  RecordApiKW r = lire(servir(kApiKWSignerCPS, {t("2"), t("51"), t(donnees)}));
  EXPECT_EQ(r.nombre(1, 2), 0u);
  EXPECT_EQ(r.nombre(2, 1), 256u);
  ASSERT_TRUE(r.champ(2, 2));
  // The check hashes "abc" itself, so it succeeds only if the card signed the given DigestInfo
  // without hashing it again.
  EXPECT_TRUE(verifier(jeton("authentification.pem"), "abc", *r.champ(2, 2)));
  // Signature key: the card hashes the data.
  r = lire(servir(kApiKWSignerCPS, {t("1"), t("5"), t("hello")}));
  EXPECT_EQ(r.nombre(1, 2), 0u);
  ASSERT_TRUE(r.champ(2, 2));
  // Verified with the other certificate, which shows that selector 1 really changed the key.
  EXPECT_TRUE(verifier(jeton("signature.pem"), "hello", *r.champ(2, 2)));
  EXPECT_NE(texte_trace().find("Crypto_Authent= 0\nLongueur signature : 256"), std::string::npos);

  // Refused without signing: raw data for the authentication key, a size that disagrees, a peer
  // that is not authenticated.
  EXPECT_EQ(servir(kApiKWSignerCPS, {t("2"), t("5"), t("hello")}), avec_donnees(28, 0xA00E, ""));
  // Selector 1 accepts raw data, so only the size, 4 for the five bytes of "hello", can cause this
  // refusal.
  EXPECT_EQ(servir(kApiKWSignerCPS, {t("1"), t("4"), t("hello")}), avec_donnees(28, 0xA00E, ""));
  // The session is still open and the next request repeats one that succeeded above, so the flag
  // alone makes the difference.
  Relais_DefinirPairAuthentifie(false);
  EXPECT_EQ(servir(kApiKWSignerCPS, {t("2"), t("51"), t(donnees)}),
            avec_donnees(28, kRelaisSignatureRefusee, ""));
  // The certificates stay public.
  EXPECT_EQ(lire(servir(kApiKWLireCertificatCPS, {t("2")})).nombre(1, 2), 0u);
}

}  // namespace
