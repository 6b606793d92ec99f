// The CPS card's PKCS#11 layer over our module stand-in (platform/p11proxy) installed under a
// test root, with the card's token made by tools/jeton_cps: readers of the module's own
// configuration whose card is in while a presence file exists.
#include "cryptolib_cps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "cp1252.h"
#include "essai_carte.h"
#include "gestion_cartes.h"
#include "informations_carte.h"
#include "lecture_cps.h"
#include "p11proxy_commun_test.h"
#include "poignees_mgc.h"
#include "signature_cps.h"
#include "support_test.h"

namespace carte {
namespace {

using namespace thelvane::cp1252;

using p11proxy::essai::executer;

TEST(CodesPKCS11, ChaqueValeurDonneSonStatut) {
  essai::TracesCapturees traces;
  const struct {
    unsigned long rv;
    uint16_t statut;
  } cas[] = {
      {0x00, 0xA142},  {0x02, 0xA107},  {0x150, 0xA107}, {0x06, 0xA137},  {0x50, 0xA137},  {0x51, 0xA137},
      {0x54, 0xA137},  {0x100, 0xA137}, {0x105, 0xA137}, {0x200, 0xA137}, {0x07, 0xA136},  {0x10, 0xA136},
      {0x13, 0xA136},  {0x82, 0xA136},  {0x20, 0xA134},  {0x21, 0xA134},  {0x30, 0xA00D},  {0x31, 0xA00D},
      {0x32, 0xA00D},  {0x40, 0xA139},  {0x41, 0xA139},  {0x120, 0xA139}, {0x121, 0xA139}, {0x190, 0xA139},
      {0x191, 0xA139}, {0x60, 0xA138},  {0x62, 0xA138},  {0x63, 0xA138},  {0x64, 0xA138},  {0x68, 0xA138},
      {0x69, 0xA138},  {0x6A, 0xA138},  {0xF0, 0xA138},  {0xF2, 0xA138},  {0xA0, 0xA002},  {0xA1, 0xA002},
      {0xA2, 0xA002},  {0xA4, 0xA001},  {0xB0, 0xA133},  {0xB3, 0xA133},  {0xB4, 0xA133},  {0xC0, 0xA135},
      {0xC1, 0xA135},  {0xE0, 0xA000},  {0xE1, 0xA000},  {0x110, 0xA141}, {0x112, 0xA141}, {0x115, 0xA141},
      // Neighbours outside the ranges, and values the standard leaves to the vendors.
      {0x01, 0xA142},  {0x14, 0xA142},  {0x61, 0xA142},  {0xA3, 0xA142},  {0x111, 0xA142}, {0xF3, 0xA142},
      {0x106, 0xA142}, {0x1000, 0xA142}, {0x80000000UL, 0xA142},
  };
  for (const auto& c : cas) EXPECT_EQ(getErrMGC(c.rv), c.statut) << std::hex << c.rv;
  const auto& lignes = traces.lignes();
  EXPECT_TRUE(std::any_of(lignes.begin(), lignes.end(),
                          [](const auto& l) { return l.texte == "Code de retour cryptolib inconnu"; }));
}

TEST(IdentifiantSignature, UnIdentifiantDeVersionQuatre) {
  char a[38], b[38];
  pelv::genereUUID(a);
  pelv::genereUUID(b);
  const std::string s = a;
  ASSERT_EQ(s.size(), 37u);
  EXPECT_EQ(s[0], '_');
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) EXPECT_EQ(s[i], '-') << s;
    else EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(s[i])) && !std::isupper(static_cast<unsigned char>(s[i]))) << s;
  }
  EXPECT_EQ(s[15], '4');
  EXPECT_NE(std::string("89ab").find(s[20]), std::string::npos);
  EXPECT_NE(s, std::string(b));
}

class CryptolibCPS : public ::testing::Test {
 protected:
  // Each case has its own card: the code's try counter stays with the card, so a case that
  // blocks the code must not leave it blocked for the next one.
  void SetUp() override {
    jeton_ = std::make_unique<thelvane::test::DossierTemporaire>();
    if (!p11proxy::essai::copier_jeton(jeton_->chemin()) || !thelvane::test::existe(jeton_->chemin() + "/softhsm2.conf"))
      GTEST_SKIP() << "no token in " << p11proxy::essai::jeton_de_la_construction();
  }
  void TearDown() override {
    CRYPTO_FermerSessions();
    liberer_toutes_ressources();
    jeton_.reset();
  }
  // The module and its configuration under the test's root; the card of reader A is in.
  void installer(const std::string& en_plus = "") {
    const std::string dossier = racine_.chemin() + "/usr/local/lib";
    thelvane::test::creer_dossiers(dossier);
    module_ = dossier + "/libcps3_pkcs11_osx.dylib";
    std::filesystem::copy_file(P11PROXY_MODULE, module_, std::filesystem::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(dossier + "/p11proxy.conf",
                                   "softhsm_conf = " + jeton_->chemin() + "/softhsm2.conf\n" + "lecteur = " + LECTEUR_A +
                                       " | " + carte_a() + "\nlecteur = " + LECTEUR_B + " | " + carte_b() + "\n" + en_plus);
    thelvane::test::ecrire_fichier(carte_a(), "");
  }
  std::string carte_a() const { return racine_ / "a.present"; }
  std::string carte_b() const { return racine_ / "b.present"; }
  // The module's own table, from the same loaded copy (after CRYPTO_InitLib).
  CK_FUNCTION_LIST_PTR module() {
    void* h = ::dlopen(module_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr);
    auto* liste = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(h, "C_GetFunctionList"));
    injecter_ = reinterpret_cast<CK_RV (*)(const char*, CK_RV)>(::dlsym(h, "p11proxy_injecter_faute"));
    CK_FUNCTION_LIST_PTR f = nullptr;
    liste(&f);
    ::dlclose(h);
    return f;
  }
  void injecter(const char* fonction, CK_RV valeur) {
    module();
    injecter_(fonction, valeur);
  }
  SessionCPS* session_connectee(const char* lecteur = LECTEUR_A) {
    SessionCPS* s = nullptr;
    EXPECT_EQ(CRYPTO_InitLib(), 0);
    EXPECT_EQ(CRYPTO_SessionLecteur(lecteur, 1, &s), 0);
    if (s != nullptr) {
      EXPECT_EQ(CRYPTO_Login(s, "1234"), 0);
    }
    return s;
  }
  bool trace(const std::string& texte) const {
    const auto& l = traces_.lignes();
    return std::any_of(l.begin(), l.end(), [&](const auto& x) { return x.texte == texte; });
  }
  // The public key of the certificate the layer reads by its label, in PEM.
  std::string cle_publique(int type) {
    SessionCPS* s = session_connectee();
    uint16_t taille = 0;
    uint8_t* certificat = nullptr;
    uint64_t handle = 0;
    EXPECT_EQ(CRYPTO_LireCertificat(s, type, &taille, &certificat, &handle), 0);
    EXPECT_NE(handle, 0u);
    const std::string der = racine_ / ("certificat" + std::to_string(type) + ".der");
    thelvane::test::ecrire_fichier(der, std::string(reinterpret_cast<char*>(certificat), taille));
    EXPECT_EQ(LibererRessourceMGC(handle), 0);
    const std::string pem = racine_ / ("publique" + std::to_string(type) + ".pem");
    std::string sortie;
    EXPECT_EQ(executer("openssl x509 -inform DER -in " + der + " -noout -pubkey -out " + pem, &sortie), 0) << sortie;
    return pem;
  }

  static constexpr const char* LECTEUR_A = "Lecteur Simule CPS 01";
  static constexpr const char* LECTEUR_B = "Lecteur Simule CPS 02";
  std::unique_ptr<thelvane::test::DossierTemporaire> jeton_;
  essai::TracesCapturees traces_;
  thelvane::test::RacineTemporaire racine_;
  std::string module_;
  CK_RV (*injecter_)(const char*, CK_RV) = nullptr;
};

TEST_F(CryptolibCPS, UneSeuleInitialisationEtLesVersions) {
  installer();
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  EXPECT_TRUE(CRYPTO_DetectionAuto());
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  char interface[16] = {}, version[16] = {};
  ASSERT_EQ(CRYPTO_LireConfig(interface, version, sizeof interface), 0);
  EXPECT_STREQ(interface, "2.40");
  EXPECT_STREQ(version, "5.0");
  // The application name handed to every session: "MGC", a random identifier, "_S".
  const auto& l = traces_.lignes();
  const auto nom = std::find_if(l.begin(), l.end(), [](const auto& x) {
    return x.texte.rfind("Nom d application pour ouverture session crypto = ", 0) == 0;
  });
  ASSERT_NE(nom, l.end());
  const std::string application = nom->texte.substr(nom->texte.find("= ") + 2);
  EXPECT_EQ(application.size(), 3u + 36u + 2u) << application;
  EXPECT_EQ(application.substr(0, 3), "MGC");
  EXPECT_EQ(application.substr(39), "_S");

  // Closed, then started again.
  EXPECT_EQ(CRYPTO_FermerSessions(), 0);
  EXPECT_EQ(CRYPTO_LireConfig(interface, version, sizeof interface), 0xA00E);
  EXPECT_EQ(CRYPTO_InitLib(), 0);
}

TEST_F(CryptolibCPS, SansModuleOuNonInitialise) {
  SessionCPS* s = nullptr;
  EXPECT_EQ(CRYPTO_OuvrirSession(LECTEUR_A, 1, &s), 0xA00E);
  EXPECT_EQ(CRYPTO_Login(s, "1234"), 0xA142);
  EXPECT_TRUE(trace("Erreur interne, cryptolib non initialisee"));
  EXPECT_EQ(CRYPTO_InitLib(), 0xA013);
}

TEST_F(CryptolibCPS, LesSlotsSeTrouventParLeNomDuLecteur) {
  installer("prefixe_vrm = 1\n");
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  unsigned long slot = 99;
  // "VRM Reader on <reader>": found under the reader's name alone.
  ASSERT_EQ(CRYPTO_RechercheSlot(LECTEUR_B, &slot), 0);
  EXPECT_EQ(slot, 1u);
  EXPECT_TRUE(trace(std::string("Memorisation du slot 0 avec comme nom de ressource ") + LECTEUR_A));
  EXPECT_EQ(CRYPTO_RechercheSlot("Lecteur Inconnu", &slot), 0xA100);
  EXPECT_TRUE(trace("Nom de ressource inconnu, on remet la liste de slot a jour"));
  SessionCPS* s = nullptr;
  EXPECT_EQ(CRYPTO_OuvrirSession("Lecteur Inconnu", 1, &s), 0xA100);
  EXPECT_EQ(CRYPTO_OuvrirSession(nullptr, 1, &s), 0xA100);
}

TEST_F(CryptolibCPS, LaSignatureSeVerifieAvecLeCertificatLuParSonLabel) {
  installer();
  const std::string publique = cle_publique(CERTIFICAT_SIGNATURE);
  const std::string donnees = "FSE 0123456789 du 15/12/2026";
  const std::string fichier_donnees = racine_ / "donnees";
  thelvane::test::ecrire_fichier(fichier_donnees, donnees);
  for (const auto& [algo, empreinte] : {std::pair{ALGO_SHA256, "-sha256"}, std::pair{ALGO_SHA1, "-sha1"}}) {
    SessionCPS* s = session_connectee();
    unsigned long lg = 256;
    ASSERT_EQ(CRYPTO_Signer(s, algo, donnees.size(), reinterpret_cast<const uint8_t*>(donnees.data()), &lg, nullptr, 1), 0);
    EXPECT_EQ(lg, 256u);
    uint8_t signature[256] = {};
    ASSERT_EQ(CRYPTO_Signer(s, algo, donnees.size(), reinterpret_cast<const uint8_t*>(donnees.data()), &lg, signature, 0), 0);
    const std::string fichier = racine_ / "signature";
    thelvane::test::ecrire_fichier(fichier, std::string(reinterpret_cast<char*>(signature), lg));
    std::string sortie;
    EXPECT_EQ(executer(std::string("openssl dgst ") + empreinte + " -verify " + publique + " -signature " + fichier + " " +
                           fichier_donnees,
                       &sortie),
              0)
        << empreinte << ": " << sortie;
    EXPECT_NE(sortie.find("Verified OK"), std::string::npos) << sortie;
  }

  // The card management's signature: an in length of 0 asks the module, the block has exactly
  // the length it gives, under a signature handle; the authentication key does not sign.
  unsigned long lg = 0;
  uint8_t* signature = nullptr;
  uint64_t handle = 0;
  ASSERT_EQ(SignatureCPSLecteur(LECTEUR_A, 1, "1234", ALGO_SHA256, donnees.size(),
                                reinterpret_cast<const uint8_t*>(donnees.data()), &lg, &signature, &handle),
            0);
  EXPECT_EQ(lg, 256u);
  ASSERT_NE(signature, nullptr);
  EXPECT_EQ(testHandle(handle), 0);
  const std::string fichier = racine_ / "signature_mgc";
  thelvane::test::ecrire_fichier(fichier, std::string(reinterpret_cast<char*>(signature), lg));
  std::string sortie;
  EXPECT_EQ(executer("openssl dgst -sha256 -verify " + publique + " -signature " + fichier + " " + fichier_donnees, &sortie), 0)
      << sortie;
  EXPECT_NE(executer("openssl dgst -sha256 -verify " + cle_publique(CERTIFICAT_AUTHENTIFICATION) + " -signature " +
                         fichier + " " + fichier_donnees,
                     &sortie),
            0);
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
}

TEST_F(CryptolibCPS, LesDeuxCertificatsEtUnTypeInconnu) {
  installer();
  SessionCPS* s = session_connectee();
  for (const auto& [type, unite] : {std::pair{CERTIFICAT_SIGNATURE, "OU = signature"},
                                    std::pair{CERTIFICAT_AUTHENTIFICATION, "OU = authentification"}}) {
    uint16_t taille = 0;
    uint8_t* certificat = nullptr;
    uint64_t handle = 0;
    ASSERT_EQ(CRYPTO_LireCertificat(s, type, &taille, &certificat, &handle), 0);
    const std::string der = racine_ / "c.der";
    thelvane::test::ecrire_fichier(der, std::string(reinterpret_cast<char*>(certificat), taille));
    std::string sortie;
    ASSERT_EQ(executer("openssl x509 -inform DER -in " + der + " -noout -subject -issuer", &sortie), 0) << sortie;
    EXPECT_NE(sortie.find(unite), std::string::npos) << sortie;
    EXPECT_NE(sortie.find("Autorite de test des cartes CPS"), std::string::npos) << sortie;
    EXPECT_EQ(LibererRessourceMGC(handle), 0);
  }
  uint16_t taille = 1;
  uint8_t* certificat = nullptr;
  uint64_t handle = 1;
  EXPECT_EQ(CRYPTO_LireCertificat(s, 3, &taille, &certificat, &handle), 0xA00E);
  EXPECT_TRUE(trace("Erreur type certificat(3) incorrect."));
  EXPECT_EQ(taille, 0);
  EXPECT_EQ(handle, 0u);
}

TEST_F(CryptolibCPS, DeuxClesDeSignatureFontEchouerLaSignature) {
  installer();
  SessionCPS* s = session_connectee();
  // A second key under the signature key's label, put on the card through the module.
  CK_FUNCTION_LIST_PTR f = module();
  CK_SESSION_HANDLE rw = 0;
  ASSERT_EQ(f->C_OpenSession(0, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &rw), CKR_OK);
  CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
  char label[] = "CPS_PRIV_SIG";
  CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe}, {CKA_LABEL, label, sizeof label - 1}};
  CK_OBJECT_HANDLE cle = 0, copie = 0;
  CK_ULONG n = 0;
  ASSERT_EQ(f->C_FindObjectsInit(rw, modele, 2), CKR_OK);
  ASSERT_EQ(f->C_FindObjects(rw, &cle, 1, &n), CKR_OK);
  ASSERT_EQ(f->C_FindObjectsFinal(rw), CKR_OK);
  ASSERT_EQ(n, 1u);
  CK_BYTE id_copie = 0x99;
  CK_ATTRIBUTE autre_id[] = {{CKA_ID, &id_copie, 1}};
  ASSERT_EQ(f->C_CopyObject(rw, cle, autre_id, 1, &copie), CKR_OK);

  const uint8_t donnees[] = {1, 2, 3};
  unsigned long lg = 256;
  EXPECT_EQ(CRYPTO_Signer(s, ALGO_SHA256, sizeof donnees, donnees, &lg, nullptr, 1), 0xA004);
  EXPECT_TRUE(trace(std::string("Erreur, 2 clés de signature CPS ont été trouvées"_w1252.c_str())));
  uint8_t* signature = nullptr;
  uint64_t handle = 0;
  lg = 0;
  EXPECT_EQ(SignatureCPSLecteur(LECTEUR_A, 1, "1234", ALGO_SHA1, sizeof donnees, donnees, &lg, &signature, &handle), 0xA004);
  EXPECT_EQ(lg, 0u);
  EXPECT_EQ(signature, nullptr);
  EXPECT_EQ(handle, 0u);
  // The copy goes (found again: the logins in between renew the handles of private objects).
  CK_ATTRIBUTE de_la_copie[] = {{CKA_CLASS, &classe, sizeof classe}, {CKA_ID, &id_copie, 1}};
  ASSERT_EQ(f->C_FindObjectsInit(rw, de_la_copie, 2), CKR_OK);
  ASSERT_EQ(f->C_FindObjects(rw, &copie, 1, &n), CKR_OK);
  ASSERT_EQ(f->C_FindObjectsFinal(rw), CKR_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(f->C_DestroyObject(rw, copie), CKR_OK);
  f->C_CloseSession(rw);
  lg = 256;
  EXPECT_EQ(CRYPTO_Signer(s, ALGO_SHA256, sizeof donnees, donnees, &lg, nullptr, 1), 0);
}

TEST_F(CryptolibCPS, LaCarteDonneDesOctetsAleatoires) {
  installer();
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  uint8_t* a = nullptr;
  uint8_t* b = nullptr;
  uint64_t ha = 0, hb = 0;
  ASSERT_EQ(genererDonneesAleatoireLecteur(LECTEUR_A, 1, 32, &a, &ha), 0);
  ASSERT_EQ(genererDonneesAleatoireLecteur(LECTEUR_A, 1, 32, &b, &hb), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(ha, hb);
  EXPECT_NE(std::memcmp(a, b, 32), 0);
  EXPECT_TRUE(trace(std::string("C_GenerateRandom OK, un buffer de taille 32 a été crée"_w1252.c_str())));
  EXPECT_EQ(LibererRessourceMGC(ha), 0);
  EXPECT_EQ(LibererRessourceMGC(hb), 0);

  // The module failing: no data, no handle left behind.
  injecter("C_GenerateRandom", CKR_DEVICE_ERROR);
  EXPECT_EQ(genererDonneesAleatoireLecteur(LECTEUR_A, 1, 16, &a, &ha), 0xA00D);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(ha, 0u);
  EXPECT_EQ(handlelist() == nullptr ? 0 : handlelist()->nombre, 0);
}

TEST_F(CryptolibCPS, UnMauvaisCodeBaisseLeCompteurEtLeTroisiemeLeBloque) {
  installer();
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  SessionCPS* s = nullptr;
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &s), 0);
  CK_FUNCTION_LIST_PTR f = module();
  auto essais = [&] {
    CK_TOKEN_INFO t{};
    f->C_GetTokenInfo(0, &t);
    return t.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
  };
  EXPECT_EQ(CRYPTO_Login(s, "0000"), 0xA002);
  EXPECT_EQ(essais(), CKF_USER_PIN_COUNT_LOW);
  EXPECT_EQ(CRYPTO_Login(s, "9999"), 0xA002);
  EXPECT_EQ(essais(), CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
  EXPECT_EQ(s->iConnecte, 0);
  EXPECT_EQ(CRYPTO_Login(s, "4321"), 0xA001);
  EXPECT_EQ(essais(), CKF_USER_PIN_LOCKED);
  EXPECT_EQ(CRYPTO_Login(s, "1234"), 0xA001);
  EXPECT_EQ(CRYPTO_Login(s, nullptr), 0xA001);
}

TEST_F(CryptolibCPS, SansCodeLeCodeEstSaisiSurLeLecteurUneSeuleFois) {
  installer("code_lecteur = 1234\n");
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  SessionCPS* s = nullptr;
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &s), 0);
  ASSERT_EQ(CRYPTO_Login(s, ""), 0);
  EXPECT_EQ(s->iConnecte, 1);
  EXPECT_TRUE(trace(std::string("Code porteur correctement présenté à la crypto"_w1252.c_str())));
  // Already presented: C_Login is not called again (it would fail here).
  injecter("C_Login", CKR_DEVICE_ERROR);
  EXPECT_EQ(CRYPTO_Login(s, nullptr), 0);
  EXPECT_TRUE(trace(std::string("Code porteur deja presenté à la crypto"_w1252.c_str())));
  const uint8_t donnees[] = {'x'};
  unsigned long lg = 256;
  EXPECT_EQ(CRYPTO_Signer(s, ALGO_SHA1, 1, donnees, &lg, nullptr, 1), 0);
}

TEST_F(CryptolibCPS, UnMauvaisCodeSaisiSurLeLecteur) {
  installer("code_lecteur = 0000\n");
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  SessionCPS* s = nullptr;
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &s), 0);
  EXPECT_EQ(CRYPTO_Login(s, nullptr), 0xA003);
}

TEST_F(CryptolibCPS, LaSessionDUneCarteRetireeEstRemplacee) {
  installer();
  SessionCPS* s = session_connectee();
  const unsigned long avant = s->hSession;
  int valide = 0;
  ASSERT_EQ(CRYPTO_TestSession(s, &valide), 0);
  EXPECT_EQ(valide, 1);

  ::unlink(carte_a().c_str());
  ASSERT_EQ(CRYPTO_TestSession(s, &valide), 0);
  EXPECT_EQ(valide, 0);
  EXPECT_TRUE(trace(std::string("Handle session invalide (carte arrachée ou lecteur débranché)"_w1252.c_str())));

  // The card back: the reader's session is replaced, and the code must be presented again.
  thelvane::test::ecrire_fichier(carte_a(), "");
  SessionCPS* nouvelle = nullptr;
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &nouvelle), 0);
  EXPECT_NE(nouvelle->hSession, avant);
  EXPECT_EQ(nouvelle->iConnecte, 0);
  SessionCPS* trouvee = nullptr;
  ASSERT_EQ(CRYPTO_ChercheSession(LECTEUR_A, &trouvee), 0);
  EXPECT_EQ(trouvee, nouvelle);

  // A reader terminal that restarted: the first question fails, the second one answers.
  injecter("C_GetSessionInfo", CKR_DEVICE_ERROR);
  EXPECT_EQ(CRYPTO_TestSession(nouvelle, &valide), 0xA211);
  EXPECT_EQ(valide, 0);
  EXPECT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &trouvee), 0);
}

// A module that refuses to finalise stays initialised without its list of sessions: a session
// opened afterwards cannot be recorded and is refused (0xA00E), never written to a missing list.
TEST_F(CryptolibCPS, UneFinaliseRefuseeNeLaissePasDeListeManquante) {
  installer();
  ASSERT_NE(session_connectee(), nullptr);
  injecter("C_Finalize", CKR_FUNCTION_FAILED);
  CRYPTO_FermerSessions();
  EXPECT_TRUE(trace("Erreur lors de l'appel à C_Finalize"_w1252.c_str()));
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  SessionCPS* s = nullptr;
  EXPECT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &s), 0xA00E);
  EXPECT_EQ(s, nullptr);
  EXPECT_TRUE(trace("Erreur interne, probleme lors de l'ajout de la session dans la liste"));
}

// The configuration names the PKCS#11 module while it is loaded, and none once it is unloaded.
TEST_F(CryptolibCPS, LeModuleDechargeNEstPlusNomme) {
  installer();
  auto charge = [] {
    const char* noms[] = {"VER_CHARGE", nullptr};
    ReponseMGC* r = nullptr;
    uint64_t h = 0;
    EXPECT_EQ(LireConfigMGC(noms, &r, &h), 0);
    const std::string v = r != nullptr && r[0].pcValeur != nullptr ? r[0].pcValeur : "";
    LibererRessourceMGC(h);
    return v;
  };
  ASSERT_EQ(CRYPTO_RechercheLib(), 0);
  EXPECT_EQ(charge(), CHEMIN_CRYPTOLIB);
  CRYPTO_FermerSessions();
  EXPECT_EQ(charge(), "");
}

TEST_F(CryptolibCPS, ChaqueLecteurASaSession) {
  installer();
  thelvane::test::ecrire_fichier(carte_b(), "");
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  SessionCPS* a = nullptr;
  SessionCPS* b = nullptr;
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &a), 0);
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_B, 1, &b), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->nom, LECTEUR_A);
  EXPECT_EQ(b->nom, LECTEUR_B);
  SessionCPS* trouvee = nullptr;
  // Names that share their first 30 and last 31 characters stay apart: the key is the whole name.
  const std::string long_a = std::string(30, 'L') + "-premier-lecteur-" + std::string(31, 'R');
  const std::string long_b = std::string(30, 'L') + "-deuxieme-lecteur" + std::string(31, 'R');
  a->nom = long_a;
  EXPECT_EQ(CRYPTO_ChercheSession(long_b.c_str(), &trouvee), 1);
  EXPECT_EQ(CRYPTO_ChercheSession(long_a.c_str(), &trouvee), 0);
  EXPECT_EQ(trouvee, a);
  EXPECT_EQ(CRYPTO_FermerSession(a), 0);
  EXPECT_EQ(CRYPTO_ChercheSession(long_a.c_str(), &trouvee), 1);
}

TEST_F(CryptolibCPS, UneCarteAbsenteALOuvertureDeSession) {
  installer();
  ::unlink(carte_a().c_str());
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  SessionCPS* s = nullptr;
  // The module answers "no token"; the reader's state, asked of the card access layer, decides.
  EXPECT_NE(CRYPTO_OuvrirSession(LECTEUR_A, 1, &s), 0);
  EXPECT_TRUE(trace("[getErrMGC  conversion code erreur crypto :0xe0 en code retour : 0xa000]"));
}

TEST_F(CryptolibCPS, PresentationDuCodeSurLaSessionDuLecteur) {
  installer();
  SessionCPS* s = nullptr;
  EXPECT_EQ(PresentationCodeCPSMGC("0000", &s, LECTEUR_A, 1), 0xA002);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(PresentationCodeCPSMGC("1234", &s, LECTEUR_A, 1), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->iConnecte, 1);
  SessionCPS* encore = nullptr;
  ASSERT_EQ(PresentationCodeCPSMGC(nullptr, &encore, LECTEUR_A, 1), 0);
  EXPECT_EQ(encore, s);  // found again and tested; the code already presented
  // A restarted reader terminal: the session is replaced after the card is powered up again
  // through the card access layer, which does not know this reader of the module alone (the
  // layer is not even started here): that failure, converted, is the result.
  injecter("C_GetSessionInfo", CKR_DEVICE_ERROR);
  EXPECT_EQ(PresentationCodeCPSMGC("1234", &encore, LECTEUR_A, 1), 0xA00E);
  EXPECT_TRUE(trace("[RemiseSousTensionCPS]"));
  EXPECT_TRUE(trace("la session est plus valide : Remise de la carte CPs sous tension."));
  // A code or a name longer than its buffer is refused before anything is sent.
  injecter("C_Login", CKR_DEVICE_ERROR);
  EXPECT_EQ(PresentationCodeCPSMGC("123456789", nullptr, LECTEUR_A, 1), 0xA002);
  EXPECT_EQ(PresentationCodeCPSMGC("1234", nullptr, std::string(256, 'L').c_str(), 1), 0xA100);
  EXPECT_EQ(PresentationCodeCPSMGC("1234", nullptr, LECTEUR_A, 1), 0xA00D);  // the fault was still there
  EXPECT_EQ(PresentationCodeCPSMGC("1234", nullptr, LECTEUR_A, 1), 0);
}

TEST_F(CryptolibCPS, LeCertificatDuLecteur) {
  installer();
  ASSERT_EQ(CRYPTO_InitLib(), 0);
  uint16_t taille = 0;
  uint8_t* certificat = nullptr;
  uint64_t handle = 0;
  ASSERT_EQ(LireCertificatCPSLecteur(LECTEUR_A, 1, CERTIFICAT_AUTHENTIFICATION, &taille, &certificat, &handle), 0);
  EXPECT_GT(taille, 500);
  EXPECT_EQ(certificat[0], 0x30);  // a DER sequence
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
  // A restarted reader terminal: no certificate, no handle.
  injecter("C_GetSessionInfo", CKR_DEVICE_ERROR);
  EXPECT_EQ(LireCertificatCPSLecteur(LECTEUR_A, 1, CERTIFICAT_SIGNATURE, &taille, &certificat, &handle), 0xA211);
  EXPECT_EQ(taille, 0);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(certificat, nullptr);
  // The reader as a CPS resource of the card management: a reader of the module alone is no
  // reader of the card access layer (whose PC/SC service is not installed here); the layer's
  // result, which the entry point converts, and no certificate.
  EXPECT_EQ(LireCertificatCPSMGC(LECTEUR_A, CERTIFICAT_SIGNATURE, &taille, &certificat, &handle), TOR_PCSC_ABSENT);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(certificat, nullptr);
}

// The card's objects are searched once per card session: the signature key's handle and the
// certificate are kept with the reader's session, and searched or read again when the session is
// replaced (the card taken out and put back); the key also when a login renews the private
// objects, or when the module answers that the kept handle no longer names it.
TEST_F(CryptolibCPS, LesObjetsDeLaCarteSontCherchesUneFoisParSessionDeCarte) {
  installer("code_lecteur = 1234\n");
  const auto appels = [&](const char* texte) {
    const auto& l = traces_.lignes();
    return std::count_if(l.begin(), l.end(), [&](const auto& x) { return x.texte == texte; });
  };
  const auto recherches = [&] { return appels("C_FindObjectsInit start ..."); };
  long avant = recherches();
  // The certificate's public key, read in the reader's session: its search is the session's.
  const std::string publique = cle_publique(CERTIFICAT_SIGNATURE);
  const std::string donnees = "FSE 0123456789 du 17/12/2026";
  const std::string fichier_donnees = racine_ / "donnees";
  thelvane::test::ecrire_fichier(fichier_donnees, donnees);
  // A signature of the card management (the code already presented), checked with the card's
  // public key; and the signature certificate read.
  const auto signer = [&] {
    unsigned long lg = 0;
    uint8_t* signature = nullptr;
    uint64_t handle = 0;
    EXPECT_EQ(SignatureCPSLecteur(LECTEUR_A, 1, nullptr, ALGO_SHA256, donnees.size(),
                                  reinterpret_cast<const uint8_t*>(donnees.data()), &lg, &signature, &handle),
              0);
    if (signature == nullptr) return false;
    const std::string fichier = racine_ / "signature";
    thelvane::test::ecrire_fichier(fichier, std::string(reinterpret_cast<char*>(signature), lg));
    EXPECT_EQ(LibererRessourceMGC(handle), 0);
    std::string sortie;
    return executer("openssl dgst -sha256 -verify " + publique + " -signature " + fichier + " " + fichier_donnees,
                    &sortie) == 0;
  };
  std::string premier;
  const auto certificat = [&] {
    uint16_t taille = 0;
    uint8_t* c = nullptr;
    uint64_t handle = 0;
    EXPECT_EQ(LireCertificatCPSLecteur(LECTEUR_A, 1, CERTIFICAT_SIGNATURE, &taille, &c, &handle), 0);
    const std::string der = c != nullptr ? std::string(reinterpret_cast<char*>(c), taille) : std::string();
    LibererRessourceMGC(handle);
    if (premier.empty()) premier = der;
    return !der.empty() && der == premier;
  };
  ASSERT_NE(session_connectee(), nullptr);
  // Two invoices' worth: the key and the certificate searched once each; the session's state
  // asked once a signature (its test, whose answer the login without code takes).
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(certificat());
    const long etats = appels("C_GetSessionInfo start ...");
    EXPECT_TRUE(signer());
    EXPECT_EQ(appels("C_GetSessionInfo start ...") - etats, 1);
  }
  EXPECT_EQ(recherches() - avant, 2);

  // The card taken out and put back: a new session, whose objects are searched and certificate
  // read again (and the code presented again).
  ::unlink(carte_a().c_str());
  thelvane::test::ecrire_fichier(carte_a(), "");
  ASSERT_NE(session_connectee(), nullptr);
  avant = recherches();
  const long lues = appels("C_GetAttributeValue start ...");
  EXPECT_TRUE(certificat());
  EXPECT_EQ(appels("C_GetAttributeValue start ...") - lues, 1);
  EXPECT_TRUE(signer());
  EXPECT_TRUE(signer());
  EXPECT_EQ(recherches() - avant, 2);

  // A kept handle the module no longer knows: searched again once, and the signature goes on.
  avant = recherches();
  injecter("C_SignInit", CKR_KEY_HANDLE_INVALID);
  EXPECT_TRUE(signer());
  EXPECT_EQ(recherches() - avant, 1);
  // The certificate read in the session is handed again without asking the module for it.
  avant = recherches();
  const long lectures = appels("C_GetAttributeValue start ...");
  EXPECT_TRUE(signer());
  EXPECT_TRUE(certificat());
  EXPECT_EQ(recherches() - avant, 0);
  EXPECT_EQ(appels("C_GetAttributeValue start ...") - lectures, 0);

  // A code presented again renews the login: the private key is searched again, the certificate
  // (a public object) is not.
  SessionCPS* s = nullptr;
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &s), 0);
  ASSERT_EQ(CRYPTO_Login(s, "1234"), 0);
  avant = recherches();
  EXPECT_TRUE(signer());
  EXPECT_TRUE(certificat());
  EXPECT_EQ(recherches() - avant, 1);

  // The code no longer presented (the token logged out elsewhere): the session's test sees it,
  // the code is typed on the reader and the private key searched again.
  ASSERT_EQ(CRYPTO_SessionLecteur(LECTEUR_A, 1, &s), 0);
  ASSERT_EQ(module()->C_Logout(s->hSession), CKR_OK);
  avant = recherches();
  EXPECT_TRUE(signer());
  EXPECT_TRUE(trace("Code porteur non presenté à la crypto, il faut le presenter"_w1252.c_str()));
  EXPECT_EQ(recherches() - avant, 1);

  // A module failing otherwise: its status, as before.
  injecter("C_SignInit", CKR_DEVICE_ERROR);
  unsigned long lg = 0;
  uint8_t* signature = nullptr;
  uint64_t handle = 0;
  EXPECT_EQ(SignatureCPSLecteur(LECTEUR_A, 1, nullptr, ALGO_SHA256, donnees.size(),
                                reinterpret_cast<const uint8_t*>(donnees.data()), &lg, &signature, &handle),
            0xA00D);
  EXPECT_EQ(handle, 0u);
  EXPECT_TRUE(signer());
}

}  // namespace
}  // namespace carte
