// The CPS card through the PKCS#11 module stand-in over SoftHSM2: slots by reader name, sessions,
// the holder code, certificates and signatures checked with OpenSSL, the card state and serial
// number, the module's faults, the crypto session of the secure client, and the lock between the
// card watch and the worker.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "essai_cps_test.h"
#include "fenetres_texte.h"

namespace {

using essai_cps::ModuleCps;

// The public key of a DER certificate.
EVP_PKEY* cle_publique(const uint8_t* der, uint16_t longueur) {
  const unsigned char* p = der;
  X509* x = d2i_X509(nullptr, &p, longueur);
  if (x == nullptr) return nullptr;
  EVP_PKEY* cle = X509_get_pubkey(x);
  X509_free(x);
  return cle;
}

std::vector<uint8_t> certificat(SessionCps* s, int32_t sorte) {
  uint16_t lg = 0;
  const uint8_t* c = nullptr;
  if (Cps_LireCertificat(s, sorte, &lg, &c) != 0) return {};
  return std::vector<uint8_t>(c, c + lg);
}

SessionCps* ouvrir_logue() {
  SessionCps* s = nullptr;
  if (Cps_OuvrirSession("Lecteur Essai", &s) != 0) return nullptr;
  if (Cps_PresenterCode(s, "1234") != 0) return nullptr;
  return s;
}

TEST_F(ModuleCps, ChargeUneFoisEtTrouveLeSlotParLeNomDuLecteur) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  EXPECT_EQ(Cps_ChargerCryptolib(), 0);
  unsigned long slot = 99;
  EXPECT_EQ(Cps_ChercherSlot("Lecteur Essai", &slot), 0);
  EXPECT_NE(slot, 99u);
  EXPECT_EQ(Cps_ChercherSlot("Lecteur essai", &slot), kCpsRessourceInconnue);  // exact name
  SessionCps* s = nullptr;
  EXPECT_EQ(Cps_OuvrirSession(std::string(65, 'L').c_str(), &s), kCpsRessourceInconnue);
  EXPECT_EQ(Cps_OuvrirSession("Lecteur Absent", &s), kCpsRessourceInconnue);
  EXPECT_EQ(Cps_FermerSession(nullptr), kCpsArgument);
}

TEST_F(ModuleCps, UnLecteurDecritVRMEstConnuParSonSeulNom) {
  installer("prefixe_vrm = 1\n");
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  unsigned long slot = 0;
  EXPECT_EQ(Cps_ChercherSlot("Lecteur Essai", &slot), 0);
  EXPECT_EQ(Cps_ChercherSlot("VRM Reader on Lecteur Essai", &slot), kCpsRessourceInconnue);
}

// The rebuilds of the slot table that `faire` caused: each one prints "MemorisationSlot" on
// standard output.
template <typename F>
int reconstructions(F&& faire) {
  ::testing::internal::CaptureStdout();
  faire();
  const std::string sortie = ::testing::internal::GetCapturedStdout();
  int n = 0;
  for (std::size_t p = sortie.find("MemorisationSlot\n"); p != std::string::npos;
       p = sortie.find("MemorisationSlot\n", p + 1))
    ++n;
  return n;
}

// A search that misses the name rebuilds the table once, for a reader plugged since it was
// built; a table built by that very search is not built twice.
TEST_F(ModuleCps, UneRechercheManqueeReconstruitLaTableUneSeuleFois) {
  const std::string carte_ajoutee = application_ / "carte_ajoutee";
  thelvane::test::ecrire_fichier(carte_ajoutee, "carte");
  const std::string essai = "lecteur = Lecteur Essai | " + presence_ + "\n";
  const std::string deux = essai + "lecteur = Lecteur Ajoute | " + carte_ajoutee + "\n";
  const struct {
    const char* cas;
    bool table_faite;  // the table built by a search before the readers change
    std::string lecteurs;
    const char* nom;
    const char* faute;  // the module's slot list fails once at the rebuild
    uint16_t statut;
    int reconstructions;
  } cas[] = {
      {"known reader", true, essai, "Lecteur Essai", nullptr, 0, 0},
      {"plugged since the table was built", true, deux, "Lecteur Ajoute", nullptr, 0, 1},
      {"still absent after the rebuild", true, deux, "Lecteur Absent", nullptr, kCpsRessourceInconnue, 1},
      {"rebuild failing", true, deux, "Lecteur Ajoute", "C_GetSlotList", kCpsRessourceInconnue, 1},
      {"table built by this search", false, deux, "Lecteur Ajoute", nullptr, 0, 1},
      {"absent from the table built by this search", false, deux, "Lecteur Absent", nullptr,
       kCpsRessourceInconnue, 1},
      {"first build failing", false, deux, "Lecteur Essai", "C_GetSlotList", kCpsRessourceInconnue, 1},
  };
  installer();
  for (const auto& k : cas) {
    SCOPED_TRACE(k.cas);
    Cps_ReinitialiserPourTests();
    brancher(essai);
    ASSERT_EQ(Cps_ChargerCryptolib(), 0);
    unsigned long slot = 0;
    if (k.table_faite) {
      ASSERT_EQ(Cps_ChercherSlot("Lecteur Essai", &slot), 0);
    }
    brancher(k.lecteurs);
    if (k.faute != nullptr) injecter(k.faute, CKR_DEVICE_ERROR);
    uint16_t statut = 0xFFFF;
    EXPECT_EQ(reconstructions([&] { statut = Cps_ChercherSlot(k.nom, &slot); }), k.reconstructions);
    EXPECT_EQ(statut, k.statut);
  }
}

// The card in a reader plugged after the table was built: its state, its serial number and a
// session on it, at the cost of one rebuild; then the reader unplugged.
TEST_F(ModuleCps, LaCarteDUnLecteurBrancheApresCoupEstTrouvee) {
  ASSERT_TRUE(creer_jeton("CPS-777"));
  const std::string carte_ajoutee = application_ / "carte_ajoutee";
  thelvane::test::ecrire_fichier(carte_ajoutee, "carte");
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  unsigned long essai = 0;
  ASSERT_EQ(Cps_ChercherSlot("Lecteur Essai", &essai), 0);
  const std::string lecteur_essai = "lecteur = Lecteur Essai | " + presence_ + "\n";
  brancher(lecteur_essai + "lecteur = Lecteur Ajoute | " + carte_ajoutee + " | CPS-777\n");
  char serie[21] = {};
  int32_t etat = -1;
  EXPECT_EQ(reconstructions([&] { etat = Cps_LireEtatCarte("Lecteur Ajoute", serie); }), 1);
  EXPECT_EQ(etat, 1);
  EXPECT_STREQ(serie, "00000000000000000777");
  SessionCps* s = nullptr;
  uint16_t ouverture = 0xFFFF;
  EXPECT_EQ(reconstructions([&] { ouverture = Cps_OuvrirSession("Lecteur Ajoute", &s); }), 0);
  ASSERT_EQ(ouverture, 0);
  EXPECT_EQ(Cps_PresenterCode(s, "1234"), 0);
  unsigned long slot = 0;
  ASSERT_EQ(Cps_ChercherSlot("Lecteur Essai", &slot), 0);
  EXPECT_EQ(slot, essai);

  // Unplugged: the table still names the reader, which holds no card, and the session on it
  // is gone.
  brancher(lecteur_essai);
  EXPECT_EQ(reconstructions([&] { etat = Cps_LireEtatCarte("Lecteur Ajoute", nullptr); }), 0);
  EXPECT_EQ(etat, 0);
  EXPECT_EQ(Cps_EtatSession(s), kCpsSessionInvalide);
}

// The application started before any reader was plugged: the empty table is built again at
// each search until the reader is there.
TEST_F(ModuleCps, SansLecteurAuDemarrageLaTableSeFaitQuandIlEstBranche) {
  installer();
  brancher("");
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  EXPECT_EQ(MemorisationSlot(), kCpsArgument);
  SessionCps* s = nullptr;
  uint16_t statut = 0xFFFF;
  EXPECT_EQ(reconstructions([&] { statut = Cps_OuvrirSession("Lecteur Essai", &s); }), 1);
  EXPECT_EQ(statut, kCpsRessourceInconnue);
  brancher("lecteur = Lecteur Essai | " + presence_ + "\n");
  EXPECT_EQ(reconstructions([&] { statut = Cps_OuvrirSession("Lecteur Essai", &s); }), 1);
  ASSERT_EQ(statut, 0);
  EXPECT_EQ(Cps_PresenterCode(s, "1234"), 0);
}

TEST_F(ModuleCps, SansModuleLaCarteEstIndisponible) {
  Fen_Ouvrir(Fen_Trace());
  ASSERT_EQ(Cps_ChargerCryptolib(), kCpsModule);
  std::string trace;
  char ligne[256];
  for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i) trace += ligne;
  Fen_Fermer(Fen_Trace());
  EXPECT_NE(trace.find("Erreur de chargement de la cryptolib V5"), std::string::npos) << trace;
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", nullptr), -1);
  SessionCps* s = nullptr;
  EXPECT_EQ(Cps_OuvrirSession("Lecteur Essai", &s), kCpsModule);
}

TEST_F(ModuleCps, UnCodeFauxEstRefuseEtLeBonCodeOuvreLaSession) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  SessionCps* s = nullptr;
  ASSERT_EQ(Cps_OuvrirSession("Lecteur Essai", &s), 0);
  EXPECT_EQ(Cps_EtatSession(s), kCpsSessionNonLoguee);
  EXPECT_EQ(Cps_PresenterCode(s, "9999"), 0xB0A0);
  EXPECT_EQ(s->logged, 0);
  // A code shorter than four characters is presented as it is, never read past its end.
  EXPECT_EQ(Cps_PresenterCode(s, "12"), 0xB0A0);
  EXPECT_EQ(Cps_PresenterCode(s, ""), kCpsArgument);
  EXPECT_EQ(Cps_PresenterCode(s, nullptr), kCpsArgument);
  EXPECT_EQ(Cps_PresenterCode(s, "1234"), 0);
  EXPECT_EQ(s->logged, 1);
  EXPECT_EQ(Cps_EtatSession(s), 0);
  // Presented again: logged out, then in.
  EXPECT_EQ(Cps_PresenterCode(s, "1234"), 0);
  EXPECT_EQ(s->logged, 1);
  EXPECT_EQ(Cps_FermerSession(s), 0);
}

TEST_F(ModuleCps, LesDeuxCertificatsEtLesSignaturesSeVerifientAvecOpenSSL) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  SessionCps* s = ouvrir_logue();
  ASSERT_NE(s, nullptr);
  const std::vector<uint8_t> sig = certificat(s, kCpsCertificatSignature);
  const std::vector<uint8_t> aut = certificat(s, kCpsCertificatAuthentification);
  ASSERT_FALSE(sig.empty());
  ASSERT_FALSE(aut.empty());
  EXPECT_NE(sig, aut);
  uint16_t lg = 0;
  const uint8_t* c = nullptr;
  EXPECT_EQ(Cps_LireCertificat(s, 3, &lg, &c), kCpsArgument);

  const std::string donnees = "Facture 000123 du 15/01/24";
  const auto* d = reinterpret_cast<const uint8_t*>(donnees.data());
  // SHA-256 with RSA by the signature key, in the two-call form (length, then signature).
  unsigned long taille = 0;
  ASSERT_EQ(Cps_SignerSignature(s, 1, donnees.size(), d, &taille, nullptr, 1), 0);
  ASSERT_EQ(taille, 256u);
  std::vector<uint8_t> signature(taille);
  ASSERT_EQ(Cps_SignerSignature(s, 1, donnees.size(), d, &taille, signature.data(), 0), 0);
  EVP_PKEY* cle = cle_publique(sig.data(), static_cast<uint16_t>(sig.size()));
  ASSERT_NE(cle, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, cle), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, signature.data(), taille, d, donnees.size()), 1);
  EVP_MD_CTX_free(ctx);
  // Any other choice than 1 signs with SHA-1, in one call.
  std::vector<uint8_t> sha1(256);
  taille = sha1.size();
  ASSERT_EQ(Cps_SignerSignature(s, 0, donnees.size(), d, &taille, sha1.data(), 1), 0);
  ctx = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, cle), 1);
  EXPECT_EQ(EVP_DigestVerify(ctx, sha1.data(), taille, d, donnees.size()), 1);
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(cle);

  // Raw RSA PKCS #1 by the authentication key over a DigestInfo the caller built.
  static const uint8_t kEnTeteSha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  std::vector<uint8_t> info(kEnTeteSha256, kEnTeteSha256 + sizeof kEnTeteSha256);
  uint8_t empreinte[SHA256_DIGEST_LENGTH];
  SHA256(d, donnees.size(), empreinte);
  info.insert(info.end(), empreinte, empreinte + sizeof empreinte);
  std::vector<uint8_t> brute(512);
  taille = brute.size();
  ASSERT_EQ(Cps_SignerAuthentification(s, info.size(), info.data(), &taille, brute.data(), 1), 0);
  cle = cle_publique(aut.data(), static_cast<uint16_t>(aut.size()));
  ASSERT_NE(cle, nullptr);
  EVP_PKEY_CTX* v = EVP_PKEY_CTX_new(cle, nullptr);
  ASSERT_EQ(EVP_PKEY_verify_init(v), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_signature_md(v, EVP_sha256()), 1);
  EXPECT_EQ(EVP_PKEY_verify(v, brute.data(), taille, empreinte, sizeof empreinte), 1);
  EVP_PKEY_CTX_free(v);
  EVP_PKEY_free(cle);
}

TEST_F(ModuleCps, UnLabelPorteParDeuxObjetsNeDesigneAucunCertificat) {
  ASSERT_TRUE(ecrire_objet("Certificat de Signature CPS", "pas un certificat", "--type data"));
  // A data object of the same label is no certificate: one certificate still matches.
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  SessionCps* s = ouvrir_logue();
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(certificat(s, kCpsCertificatSignature).empty());
  Cps_ReinitialiserPourTests();
  const std::string der = thelvane::test::dossier_fixtures() + "/jeton_cps/autorite/signature.der";
  ASSERT_TRUE(outil("--token-label CPS --login --pin 1234 --write-object " +
                    essai_cps::apostrophes(der) +
                    " --type cert --id 05 --label 'Certificat de Signature CPS'"));
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  s = ouvrir_logue();
  ASSERT_NE(s, nullptr);
  uint16_t lg = 0;
  const uint8_t* c = nullptr;
  EXPECT_EQ(Cps_LireCertificat(s, kCpsCertificatSignature, &lg, &c), kCpsObjetAbsent);
  EXPECT_FALSE(certificat(s, kCpsCertificatAuthentification).empty());
}

TEST_F(ModuleCps, LEtatDeLaCarteEtSonNumeroDeSerieSurVingtChiffres) {
  ASSERT_TRUE(creer_jeton("CPS-12345"));
  ASSERT_TRUE(creer_jeton("CPS-1"));
  const std::string autre = application_ / "autre_carte";
  thelvane::test::ecrire_fichier(autre, "carte");
  installer("lecteur = Lecteur Serie | " + presence_ + " | CPS-12345\nlecteur = Lecteur Un | " +
            autre + " | CPS-1\n");
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  char serie[21];
  std::strcpy(serie, "inchange");
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", serie), 1);
  EXPECT_STREQ(serie, "inchange");  // a label without '-' leaves the number as it was
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Serie", serie), 1);
  EXPECT_STREQ(serie, "00000000000000012345");
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Un", serie), 1);
  EXPECT_STREQ(serie, "00000000000000000001");
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Un", nullptr), 1);
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Inconnu", serie), -1);

  // The card out: no card, the session it had goes invalid, a new one finds no token.
  SessionCps* s = nullptr;
  ASSERT_EQ(Cps_OuvrirSession("Lecteur Essai", &s), 0);
  retirer();
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", serie), 0);
  EXPECT_EQ(Cps_EtatSession(s), kCpsSessionInvalide);
  SessionCps* t = nullptr;
  EXPECT_EQ(Cps_OuvrirSession("Lecteur Essai", &t), 0xB0E0);
  inserer();
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", nullptr), 1);
}

TEST_F(ModuleCps, LesFautesDuModuleDonnentLeurResultat) {
  installer();
  // Already initialised (0x191) counts as initialised.
  initialiser_avant();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  // No token at the first try: one more opening; twice, the failure.
  injecter("C_OpenSession", CKR_TOKEN_NOT_PRESENT);
  SessionCps* s = nullptr;
  ASSERT_EQ(Cps_OuvrirSession("Lecteur Essai", &s), 0);
  injecter("C_OpenSession", CKR_TOKEN_NOT_PRESENT);
  injecter("C_OpenSession", CKR_TOKEN_NOT_PRESENT);
  SessionCps* t = nullptr;
  EXPECT_EQ(Cps_OuvrirSession("Lecteur Essai", &t), 0xB0E0);
  // Handle invalid.
  injecter("C_GetSessionInfo", CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(Cps_EtatSession(s), kCpsSessionInvalide);
  injecter("C_Login", CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(Cps_PresenterCode(s, "1234"), 0);
  EXPECT_EQ(s->logged, 1);
  injecter("C_Login", CKR_PIN_LOCKED);
  EXPECT_EQ(Cps_PresenterCode(s, "1234"), 0xB0A4);
  injecter("C_GetSlotInfo", CKR_GENERAL_ERROR);
  EXPECT_EQ(MemorisationSlot(), Cps_StatutPkcs11(CKR_GENERAL_ERROR));
  unsigned long slot = 0;
  EXPECT_EQ(Cps_ChercherSlot("Lecteur Essai", &slot), 0);  // rebuilt at the next search
}

// Vendor error codes of the card's module whose low bits are those of success (0x80000000) or
// of 0x5000 (which the status mapping shifts to 0): a refused login or a broken session must
// never read as accepted or valid.
TEST_F(ModuleCps, UneErreurPropreAuModuleNePassePasPourUnSucces) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  SessionCps* s = nullptr;
  ASSERT_EQ(Cps_OuvrirSession("Lecteur Essai", &s), 0);
  for (const unsigned long faute : {0x80000000UL, 0x80005000UL, 0x80010000UL}) {
    SCOPED_TRACE(faute);
    injecter("C_GetSessionInfo", faute);
    EXPECT_NE(Cps_EtatSession(s), 0);
    injecter("C_Login", faute);
    EXPECT_NE(Cps_PresenterCode(s, "1234"), 0);
    EXPECT_EQ(s->logged, 0);
    EXPECT_NE(Cps_StatutPkcs11(faute), 0);
  }
}

TEST_F(ModuleCps, UneInitialisationRateeResteRateePourLesChargementsSuivants) {
  installer();
  injecter("C_Initialize", CKR_GENERAL_ERROR);
  EXPECT_EQ(Cps_ChargerCryptolib(), kCpsModule);
  EXPECT_EQ(Cps_ChargerCryptolib(), kCpsModule);
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", nullptr), -1);
  SessionCps* s = nullptr;
  EXPECT_EQ(Cps_OuvrirSession("Lecteur Essai", &s), kCpsModule);
  EXPECT_EQ(MemorisationSlot(), kCpsModule);
  EXPECT_EQ(Cps_OuvrirSessionCourante(""), kCpsModule);
}

TEST_F(ModuleCps, LaSessionCouranteResteEnPlaceSurUnEchec) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  ASSERT_EQ(Cps_OuvrirSessionCourante(""), 0);
  SessionCps* courante = Cps_SessionCourante();
  ASSERT_NE(courante, nullptr);
  EXPECT_EQ(courante->logged, 0);
  EXPECT_EQ(Cps_OuvrirSessionCourante("9999"), 0xB0A0);
  EXPECT_EQ(Cps_SessionCourante(), courante);
  ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  courante = Cps_SessionCourante();
  EXPECT_EQ(courante->logged, 1);
  // Pulled out: the session is kept, being no longer valid.
  retirer();
  Cps_FermerSessionCourante();
  EXPECT_EQ(Cps_SessionCourante(), courante);
  inserer();
  ASSERT_EQ(Cps_OuvrirSessionCourante(""), 0);
  EXPECT_NE(Cps_SessionCourante(), courante);
  EXPECT_EQ(Cps_SessionCourante()->logged, 0);
  // A valid session is closed and forgotten.
  ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
  Cps_FermerSessionCourante();
  EXPECT_EQ(Cps_SessionCourante(), nullptr);
}

// The professional data of the card: a TLV whose first element holds tag 0x85 (category) in
// CPS_INFO_PS, 0x85 (structure) and 0x86 (speciality) in the activity of the situation.
std::string tlv(uint8_t etiquette, const std::string& valeur) {
  return std::string(1, static_cast<char>(etiquette)) + static_cast<char>(valeur.size()) + valeur;
}

TEST_F(ModuleCps, LaSessionDuClientSecuriseEcritLesDonneesDuProfessionnel) {
  ASSERT_TRUE(ecrire_objet("CPS_INFO_PS", tlv(0x30, tlv(0x80, "01") + tlv(0x85, "10  ")),
                           "--type data"));
  ASSERT_TRUE(ecrire_objet("CPS_ACTIVITY_02_PS",
                           tlv(0x30, tlv(0x85, "1123456789 ") + tlv(0x86, "41")),
                           "--type data --private"));
  installer();
  WritePrivateProfileString("PS", "Situation", "2", Chemin_ProfilPrincipal());
  const std::string fichier = application_ / "InfosPS.par";
  EXPECT_EQ(SessionCrypto_LireInfosPS(fichier.c_str()), 1);  // not open
  SessionCrypto_MemoriserCode("1234");
  ASSERT_EQ(SessionCrypto_Ouvrir(), 0);
  EXPECT_EQ(SessionCrypto_Ouvrir(), 0);
  EXPECT_EQ(SessionCrypto_LireInfosPS(nullptr), 0);
  ASSERT_EQ(SessionCrypto_LireInfosPS(fichier.c_str()), 0);
  EXPECT_EQ(profil("CPS", "Categ", fichier.c_str()), "10");
  EXPECT_EQ(profil("CPS", "IdStruct", fichier.c_str()), "1123456789");
  EXPECT_EQ(profil("CPS", "Spec", fichier.c_str()), "41");

  // The authentication certificate: a buffer too small gets the length and stays untouched.
  uint8_t petit[8] = {};
  uint16_t lg = sizeof petit;
  ASSERT_EQ(SessionCrypto_LireCertificat(petit, &lg), 0);
  EXPECT_GT(lg, sizeof petit);
  EXPECT_EQ(petit[0], 0);
  std::vector<uint8_t> grand(lg);
  ASSERT_EQ(SessionCrypto_LireCertificat(grand.data(), &lg), 0);
  EXPECT_EQ(grand[0], 0x30);
  SessionCrypto_Fermer();
  // The code is kept for the run: opened again, the session logs in with it and the private
  // activity object is read again without the code being given anew.
  ASSERT_EQ(SessionCrypto_Ouvrir(), 0);
  EXPECT_EQ(SessionCrypto_LireInfosPS(fichier.c_str()), 0);
  SessionCrypto_Fermer();
  // Emptied: the next opening is not logged in and the private object stays out of reach.
  SessionCrypto_MemoriserCode("");
  ASSERT_EQ(SessionCrypto_Ouvrir(), 0);
  EXPECT_EQ(SessionCrypto_LireInfosPS(fichier.c_str()), 1);
  SessionCrypto_Fermer();
}

// The kept code read back: only whole, with its terminator.
TEST_F(ModuleCps, LeCodeGardeSeRelitEntierOuPasDuTout) {
  char code[8];
  std::strcpy(code, "xxxxxxx");
  EXPECT_EQ(SessionCrypto_RestituerCode(code, sizeof code), 0);  // nothing kept yet
  EXPECT_STREQ(code, "");
  SessionCrypto_MemoriserCode("1234");
  EXPECT_EQ(SessionCrypto_RestituerCode(nullptr, 5), 0);
  std::strcpy(code, "xxxxxxx");
  EXPECT_EQ(SessionCrypto_RestituerCode(code, 4), 0);  // no room for the terminator
  EXPECT_STREQ(code, "");
  EXPECT_EQ(SessionCrypto_RestituerCode(code, 5), 1);
  EXPECT_STREQ(code, "1234");
  SessionCrypto_MemoriserCode(nullptr);
  EXPECT_EQ(SessionCrypto_RestituerCode(code, sizeof code), 0);
}

// What ends the keeping of the holder code and what does not. Each case starts with the code
// kept and, unless it presents a code (a card logged in by one session takes any code on the
// others), a practitioner session opened with it on the card of the practitioner's reader;
// "Lecteur Patient" is another reader, without a CPS card.
TEST_F(ModuleCps, LeCodeGardeDureJusquAuRetraitALaFinDeSessionOuAUnCodeRefuse) {
  const std::string patient = application_ / "carte_patient";  // never created: no card
  installer("lecteur = Lecteur Patient | " + patient + "\n");
  const uint8_t donnees[] = {1, 2, 3, 4};
  uint8_t signature[260] = {};
  unsigned long lg = 0;
  const struct {
    const char* cas;
    std::function<void()> faire;
    bool garde;
    bool session = true;
  } cas[] = {
      {"two signatures of the secure client, each opening and closing its session",
       [&] {
         EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &lg), 1);
         EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &lg), 1);
       },
       true},
      {"crypto session closed",
       [] {
         ASSERT_EQ(SessionCrypto_Ouvrir(), 0);
         SessionCrypto_Fermer();
       },
       true},
      {"card state read with the card in", [] { EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", nullptr), 1); },
       true},
      {"another reader found without a card",
       [] { EXPECT_EQ(Cps_LireEtatCarte("Lecteur Patient", nullptr), 0); }, true},
      {"practitioner session still valid", [] { EXPECT_EQ(Cps_EtatSession(Cps_SessionCourante()), 0); },
       true},
      {"card out, seen by the card watch",
       [&] {
         retirer();
         EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", nullptr), 0);
       },
       false},
      {"card out, the practitioner session found invalid",
       [&] {
         retirer();
         EXPECT_EQ(Cps_EtatSession(Cps_SessionCourante()), kCpsSessionInvalide);
       },
       false},
      {"card out, the crypto session finds no card",
       [&] {
         retirer();
         EXPECT_EQ(SessionCrypto_Ouvrir(), 2);
       },
       false},
      {"card out, then the practitioner session ended",
       [&] {
         retirer();
         Cps_FermerSessionCourante();
       },
       false},
      {"practitioner session ended",
       [] {
         Cps_FermerSessionCourante();
         EXPECT_EQ(Cps_SessionCourante(), nullptr);
       },
       false},
      {"a kept code the card refuses",
       [] {
         SessionCrypto_MemoriserCode("9999");
         EXPECT_EQ(SessionCrypto_Ouvrir(), 3);
       },
       false, false},
      {"a wrong code typed at an opening",
       [] { EXPECT_EQ(Cps_OuvrirSessionCourante("9999"), 0xB0A0); }, false, false},
      {"the kept code taken by the card",
       [] { EXPECT_EQ(SessionCrypto_Ouvrir(), 0); }, true, false},
      {"an empty code", [] { SessionCrypto_MemoriserCode(""); }, false},
      {"module unloaded", [] { Cps_ReinitialiserPourTests(); }, false},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.cas);
    Cps_ReinitialiserPourTests();
    inserer();
    ASSERT_EQ(Cps_ChargerCryptolib(), 0);
    if (k.session) {
      ASSERT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
    }
    SessionCrypto_MemoriserCode("1234");
    k.faire();
    char code[5] = {};
    EXPECT_EQ(SessionCrypto_RestituerCode(code, sizeof code), k.garde ? 1 : 0);
    EXPECT_STREQ(code, k.garde ? "1234" : "");
  }
  // A refused kept code is never presented again: the next opening is not logged in, and the
  // card counted one wrong try only, so a second wrong code typed is the second of its three
  // tries, not the last (which would block the card).
  Cps_ReinitialiserPourTests();
  inserer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  SessionCrypto_MemoriserCode("9999");
  EXPECT_EQ(SessionCrypto_Ouvrir(), 3);
  EXPECT_EQ(SessionCrypto_Ouvrir(), 0);
  EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &lg), 0);
  EXPECT_EQ(Cps_OuvrirSessionCourante("9999"), 0xB0A0);
  EXPECT_EQ(Cps_OuvrirSessionCourante("1234"), 0);
}

TEST_F(ModuleCps, UneSignatureDuClientSecuriseOuvreEtFermeLaSession) {
  installer();
  SessionCrypto_MemoriserCode("1234");
  const uint8_t donnees[] = {1, 2, 3, 4};
  uint8_t signature[260] = {};
  unsigned long lg = 0;
  ASSERT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &lg), 1);
  EXPECT_EQ(lg, 256u);
  EXPECT_EQ(profil("CPS", "En_cours"), "N");
  // The same step under the TLS client's card-key shape.
  SessionCrypto_MemoriserCode("1234");
  uint32_t lg32 = 0;
  ASSERT_EQ(Cps_SignerCondensat(donnees, sizeof donnees, signature, &lg32), 1);
  EXPECT_EQ(lg32, 256u);
  EXPECT_EQ(profil("CPS", "En_cours"), "N");
  // A refused code: the signing fails, the mark stays "O".
  SessionCrypto_MemoriserCode("9999");
  EXPECT_EQ(SessionCrypto_Signer(donnees, sizeof donnees, signature, &lg), 0);
  EXPECT_EQ(profil("CPS", "En_cours"), "O");
}

// The card watch asks the card state from the main thread, and empties the slot table when the
// card is out, while the worker opens sessions on the same table.
TEST_F(ModuleCps, LaSurveillanceEtLeTravailleurPartagentLEtatDuModule) {
  installer();
  ASSERT_EQ(Cps_ChargerCryptolib(), 0);
  std::atomic<bool> fin{false};
  std::thread surveillance([&] {
    while (!fin) {
      Cps_LireEtatCarte("Lecteur Essai", nullptr);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 100; ++i) {
    if (i % 10 == 0) retirer();
    if (i % 10 == 5) inserer();
    SessionCps* s = nullptr;
    if (Cps_OuvrirSession("Lecteur Essai", &s) == 0) Cps_FermerSession(s);
  }
  fin = true;
  surveillance.join();
  inserer();
  EXPECT_EQ(Cps_LireEtatCarte("Lecteur Essai", nullptr), 1);
}

TEST(ValeurTLV, PrendLaPremiereValeurDeLEtiquetteDansLesDonneesRendues) {
  char v[129];
  const std::string infos = tlv(0x30, tlv(0x80, "x") + tlv(0x85, "AB  ") + tlv(0x85, "CD"));
  EXPECT_TRUE(Cps_ValeurTLV(reinterpret_cast<const uint8_t*>(infos.data()), infos.size(), 0x85, v));
  EXPECT_STREQ(v, "AB");
  EXPECT_FALSE(Cps_ValeurTLV(reinterpret_cast<const uint8_t*>(infos.data()), infos.size(), 0x86, v));
  // A length that says more than the card returned: nothing is read past it.
  const std::string coupe = infos.substr(0, 7);
  EXPECT_FALSE(Cps_ValeurTLV(reinterpret_cast<const uint8_t*>(coupe.data()), coupe.size(), 0x85, v));
  // An element of zero length ends the walk.
  const std::string zero = tlv(0x30, tlv(0x84, "") + tlv(0x85, "A"));
  EXPECT_FALSE(Cps_ValeurTLV(reinterpret_cast<const uint8_t*>(zero.data()), zero.size(), 0x85, v));
  // A value of more than 128 bytes is cut.
  std::string longue = std::string(1, '\x30') + "\x81\x8a" + "\x85\x81\x87" + std::string(135, 'S');
  ASSERT_TRUE(Cps_ValeurTLV(reinterpret_cast<const uint8_t*>(longue.data()), longue.size(), 0x85, v));
  EXPECT_EQ(std::strlen(v), 128u);
}

}  // namespace
