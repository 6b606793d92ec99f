// Offline authentication of the second-generation patient card on simulated cards made by the
// test authority (tools/autorite_cartes, generated under the fixture tree's cartes_authentifiees):
// genuine cards of both generations, each tampering, the test and real authorities, and the
// checks of certificate files, recovered messages and the first generation's answer.
#include "authentification_v2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "essai_carte.h"
#include "ob2_commandes.h"
#include "orbile2.h"
#include "reglages_carte.h"
#include "support_test.h"
#include "utilitaires_carte.h"

#define FUZZ_EXERCER_SEUL
#include "authentification_fuzz.cpp"

namespace carte {
namespace {

using Octets = std::vector<uint8_t>;

// The sixteen bytes are all different, and the two values share no byte, so a swapped order, a
// shifted copy or one value used twice shows up in the commands and blocks compared below.
const uint8_t DEFI[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
const uint8_t SECONDE[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

std::string autorite() { return thelvane::test::dossier_fixtures() + "/cartes_authentifiees"; }

// Each test gets its own home folder, simulator and trace capture. The anchors' text is kept in a
// member so that a test can alter a copy of it and load that instead.
class Authentification : public ::testing::Test {
 protected:
  // Test mode is turned on here because most of the generated cards come from the test authority.
  // A case that needs it off sets it after this, before authenticating.
  void SetUp() override {
    essai::remplacer_dossier_personnel(maison_.chemin().c_str());
    ancres_ = thelvane::test::lire_fichier(autorite() + "/ancres.txt");
    ASSERT_TRUE(ChargerAncres(ancres_));
    definir_mode_essai_authentification(true);
  }
  // Anchors and mode outlive the fixture object, so they are put back here; otherwise the next
  // test would start with this one's settings.
  void TearDown() override {
    FinTORVAL();
    retablir_reglages_carte();
    essai::remplacer_dossier_personnel(nullptr);
  }
  // The card powered, recognised as the patient card and registered with its card information file.
  void inserer(const std::string& modele) {
    // A bare file name is looked up in the authority's folder, while a name with a slash, such as
    // the path returned by variante, is taken as it stands.
    ASSERT_TRUE(banc_.inserer(modele.find('/') == std::string::npos ? autorite() + "/" + modele : modele));
    // Each card starts a fresh layer: the simulator restarts its state counter, so the layer
    // would take a new card for the one it powered before.
    FinTORVAL();
    ASSERT_EQ(ConfigTORVAL(nullptr), 0);
    ASSERT_EQ(L_Init("LECT1", essai::BancTrelm::COUPLEUR, 0, 0, &n_), TOR_OK);
    uint8_t atr[40];
    uint16_t lg = 0;
    ASSERT_EQ(L_On(n_, atr, &lg), TOR_OK);
    ASSERT_EQ(OnOB2(n_), TOR_OK);
    // The reader's state is filled in by hand with the application identifier, its length and the
    // card model. This comes after power-up and before OnORBILE2, which works on the same reader
    // number.
    std::memcpy(lecteur(n_).G_sAIDCarte, AID_CARTE_ORBILE_2, sizeof AID_CARTE_ORBILE_2);
    lecteur(n_).G_sLgAIDCarte = sizeof AID_CARTE_ORBILE_2;
    lecteur(n_).G_sModeleCarte = 20;
    const uint8_t etat[3] = {0, 0, 0};
    // Just the low byte is compared, so anything reported in the high byte doesn't fail the
    // insertion.
    ASSERT_EQ(OnORBILE2(n_, etat) & 0xFF, TOR_OK);
    // Power-up and registration commands are dropped, so what a test later finds in the list was
    // sent by the authentication itself.
    banc_.oublier_commandes();
  }
  // Every call inserts the card again, so no result depends on a card authenticated earlier in the
  // same test.
  Statut authentifier(const std::string& modele) {
    inserer(modele);
    return AuthentificationOfflineV2(n_, DEFI, SECONDE);
  }
  // A generated model with some of its text replaced.
  std::string variante(const std::string& modele, const std::string& avant, const std::string& apres) {
    // Only the first occurrence is replaced, so the searched text must be specific enough to hit
    // the intended line. A text that isn't found fails the test instead of letting an unchanged
    // card pass for an altered one. The counter gives each variant its own file, which lets a
    // table build several before any is used.
    std::string texte = thelvane::test::lire_fichier(autorite() + "/" + modele);
    const auto p = texte.find(avant);
    EXPECT_NE(p, std::string::npos) << avant;
    if (p != std::string::npos) texte.replace(p, avant.size(), apres);
    const std::string chemin = dossier_ / ("variante" + std::to_string(++variantes_) + ".modele");
    thelvane::test::ecrire_fichier(chemin, texte);
    return chemin;
  }

  thelvane::test::DossierTemporaire maison_;
  thelvane::test::DossierTemporaire dossier_;
  essai::BancTrelm banc_;
  essai::TracesCapturees traces_;
  std::string ancres_;
  uint16_t n_ = 0;
  int variantes_ = 0;
};

// The expected status tells which kind of alteration was met: a changed certificate or certificate
// signature gives TOR_ERR_AUTHENTIFICATION, a changed card key or data gives TOR_ERR_SIGNATURE.
// Both generations must make the same distinction.
TEST_F(Authentification, LesCartesDesDeuxGenerationsSontAuthentiquesEtChaqueAlterationRefusee) {
  struct Cas {
    const char* modele;
    Statut attendu;
  };
  for (const char* g : {"sha1", "sha256"}) {
    for (const Cas& c : {Cas{"_essai", TOR_OK}, Cas{"_certificat_altere", TOR_ERR_AUTHENTIFICATION},
                         Cas{"_signature_alteree", TOR_ERR_AUTHENTIFICATION}, Cas{"_cle_alteree", TOR_ERR_SIGNATURE},
                         Cas{"_donnees_alterees", TOR_ERR_SIGNATURE}}) {
      const std::string modele = std::string(g) + c.modele + ".modele";
      EXPECT_EQ(authentifier(modele), c.attendu) << modele;
    }
  }
  // The card signed what it was given: P1 2 for the first generation, 0 for the second.
  ASSERT_EQ(authentifier("sha1_essai.modele"), TOR_OK);
  // These are the 8 bytes of DEFI followed by the 8 of SECONDE, which is why the expected command
  // announces a length of hexadecimal 10, or 16 bytes.
  const std::string defi = "10 11 12 13 14 15 16 17 A0 A1 A2 A3 A4 A5 A6 A7";
  bool vu = false;
  for (const std::string& c : banc_.commandes()) vu = vu || c == "00 88 02 00 10 " + defi;
  EXPECT_TRUE(vu);
  EXPECT_EQ(is_SHA2(n_), 0);
  const Statut dbg = authentifier("sha256_essai.modele");
  // The status is kept in a variable so that traces and commands can be printed before the
  // assertion below leaves the test. At three characters a byte, 60 characters show the first 20
  // bytes of a command.
  if (dbg != 0) { for (const auto& l : traces_.lignes()) std::printf("TRACE %s\n", l.texte.c_str()); for (const auto& c : banc_.commandes()) std::printf("CMD %s\n", c.substr(0,60).c_str()); }
  ASSERT_EQ(dbg, TOR_OK);
  // Without this reset, the match found for the first generation would satisfy the second check
  // too.
  vu = false;
  for (const std::string& c : banc_.commandes()) vu = vu || c == "00 88 00 00 10 " + defi;
  EXPECT_TRUE(vu);
  EXPECT_EQ(is_SHA2(n_), 1);
}

TEST_F(Authentification, UneAncreAltereeNeValidePlusRien) {
  std::string texte = ancres_;
  // The trailing space is part of the searched role, so a longer role name starting the same way
  // can't match. Both alterations accumulate in the same text, and the second load carries them
  // together.
  for (const char* role : {"CarteTest ", "CarteAESTest "}) {
    const auto p = texte.find(role);
    ASSERT_NE(p, std::string::npos);
    // A digit in the middle of the modulus changed.
    char& chiffre = texte[p + std::strlen(role) + 17 + 200];
    // The result is a different but still valid hexadecimal digit, so the anchors must still load
    // and the refusal can only come later, at authentication.
    chiffre = chiffre == '0' ? '1' : '0';
    ASSERT_TRUE(ChargerAncres(texte));
  }
  EXPECT_EQ(authentifier("sha1_essai.modele"), TOR_ERR_AUTHENTIFICATION);
  EXPECT_EQ(authentifier("sha256_essai.modele"), TOR_ERR_AUTHENTIFICATION);
  // Without any anchor no authority is known.
  oublier_ancres();
  // The loop above left the real card's anchor alone, so this refusal comes from the anchors being
  // forgotten, not from an altered one.
  EXPECT_EQ(authentifier("sha1_reelle.modele"), TOR_ERR_AUTHENTIFICATION);
}

TEST_F(Authentification, LesAutoritesDeTestNeValentQuEnModeTest) {
  struct Cas {
    const char* nom;
    std::string modele;
    bool mode_essai;
    Statut attendu;
  };
  // Each variant changes one value and leaves the certificates as they were. In DF48, the real
  // card's model holds F0 and the test and valid models hold D2; swapping that byte sets a card's
  // declared kind against its authority. The valid authority accepts a real card in test mode,
  // whereas the test authority refuses one.
  const std::vector<Cas> cas = {
      {"carte reelle, autorite reelle", "sha1_reelle.modele", false, TOR_OK},
      {"carte reelle seconde generation", "sha256_reelle.modele", false, TOR_OK},
      {"carte de test hors mode test", "sha1_essai.modele", false, TOR_ERR_AUTHENTIFICATION},
      {"carte de test seconde generation hors mode test", "sha256_essai.modele", false, TOR_ERR_AUTHENTIFICATION},
      {"autorite valid hors mode test", "sha1_valid.modele", false, TOR_ERR_AUTHENTIFICATION},
      {"autorite valid en mode test", "sha1_valid.modele", true, TOR_OK},
      {"carte reelle sous l'autorite valid", variante("sha1_valid.modele", "DONNEE DF48 D2", "DONNEE DF48 F0"), true,
       TOR_OK},
      {"carte de test sous l'autorite reelle", variante("sha1_reelle.modele", "DONNEE DF48 F0", "DONNEE DF48 E1"), true,
       TOR_ERR_AUTHENTIFICATION},
      {"carte reelle sous l'autorite de test", variante("sha256_essai.modele", "DONNEE DF48 D2", "DONNEE DF48 F0"), true,
       TOR_ERR_AUTHENTIFICATION},
      {"numero de serie autre que celui du certificat",
       variante("sha1_essai.modele", "DONNEE 025A 01 23", "DONNEE 025A 01 24"), true, TOR_ERR_AUTHENTIFICATION},
      {"objet d'authentification d'un autre type", variante("sha256_essai.modele", "81 0D 41 55 54", "82 0D 41 55 54"),
       true, TOR_ERR_AUTHENTIFICATION},
  };
  for (const Cas& c : cas) {
    definir_mode_essai_authentification(c.mode_essai);
    EXPECT_EQ(authentifier(c.modele), c.attendu) << c.nom;
  }
}

// Builds 00 01, `ff` bytes FF, the separator, then the challenge and the second value.
Octets bloc(std::size_t ff, uint8_t separateur = 0x00) {
  // With 237 bytes FF the block is 2 + 237 + 1 + 16 = 256 bytes, the size of a 2048-bit RSA
  // result. The separator is then at index 239, the challenge at 240 to 247 and the second value
  // at 248 to 255.
  Octets b{0x00, 0x01};
  b.insert(b.end(), ff, 0xFF);
  b.push_back(separateur);
  b.insert(b.end(), DEFI, DEFI + 8);
  b.insert(b.end(), SECONDE, SECONDE + 8);
  return b;
}

TEST(AuthentificationReponse, LeBlocDeLaPremiereGenerationEstExact) {
  struct Cas {
    const char* nom;
    Octets b;
    Statut attendu;
  };
  Octets sans_separateur = bloc(237);
  // Everything after the header is overwritten, challenge included, so no 00 is left anywhere to
  // end the padding.
  std::fill(sans_separateur.begin() + 2, sans_separateur.end(), 0xFF);
  Octets separateur_tot = bloc(237);
  separateur_tot[20] = 0x00;  // a 00 early, then FF again: the signed bytes are not where a 00 is first met
  Octets autre_defi = bloc(237);
  // Index 245 is the sixth byte of the challenge, which goes from 15 to 14.
  autre_defi[245] ^= 0x01;
  Octets autre_seconde = bloc(237);
  autre_seconde.back() ^= 0x01;
  Octets entete = bloc(237);
  entete[1] = 0x02;
  // Eight bytes FF are the minimum PKCS #1 padding: bloc(8), 27 bytes long, is accepted and
  // bloc(7) refused. The short block also shows that the length isn't required to be 256.
  for (const Cas& c : {Cas{"exact", bloc(237), TOR_OK}, Cas{"huit FF suffisent", bloc(8), TOR_OK},
                       Cas{"sept FF", bloc(7), TOR_ERR_SIGNATURE}, Cas{"sans separateur", sans_separateur, TOR_ERR_SIGNATURE},
                       Cas{"FF clos par 01", bloc(237, 0x01), TOR_ERR_SIGNATURE},
                       Cas{"00 au milieu des FF", separateur_tot, TOR_ERR_SIGNATURE},
                       Cas{"autre defi", autre_defi, TOR_ERR_SIGNATURE}, Cas{"autre seconde valeur", autre_seconde, TOR_ERR_SIGNATURE},
                       Cas{"entete 00 02", entete, TOR_ERR_SIGNATURE}}) {
    EXPECT_EQ(VerifierReponsePkcs1(c.b.data(), static_cast<uint16_t>(c.b.size()), DEFI, SECONDE), c.attendu) << c.nom;
  }
}

TEST(AuthentificationCertificat, LesElementsDuFichierEtLeCorpsSontBornes) {
  // Wraps contents in the 7F21 tag with a BER length: one byte below 128, otherwise 82 and two
  // bytes. The complete case has 261 + 10 = 271 bytes, written 82 01 0F.
  const auto fichier = [](Octets contenu) {
    Octets f{0x7F, 0x21};
    if (contenu.size() < 0x80) {
      f.push_back(static_cast<uint8_t>(contenu.size()));
    } else {
      f.push_back(0x82);
      f.push_back(static_cast<uint8_t>(contenu.size() >> 8));
      f.push_back(static_cast<uint8_t>(contenu.size()));
    }
    f.insert(f.end(), contenu.begin(), contenu.end());
    return f;
  };
  // The declared length, 0101, matches the 257 bytes present, so the element is well formed and
  // can be refused for its size alone.
  Octets signature_257{0x5F, 0x37, 0x82, 0x01, 0x01};
  signature_257.insert(signature_257.end(), 257, 0xAA);
  Octets signature_256{0x5F, 0x37, 0x82, 0x01, 0x00};
  signature_256.insert(signature_256.end(), 256, 0xAA);
  const Octets reference_8{0x42, 0x08, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Cas {
    const char* nom;
    Octets f;
    Statut attendu;
  };
  Octets complet = signature_256;
  complet.insert(complet.end(), reference_8.begin(), reference_8.end());
  Octets neuf = reference_8;
  // Both the length and the contents grow to 9, again leaving size as the sole reason to refuse.
  neuf[1] = 9;
  neuf.push_back(9);
  for (const Cas& c : {Cas{"complet", fichier(complet), TOR_OK}, Cas{"signature de 257", fichier(signature_257), TOR_ERR_AUTHENTIFICATION},
                       Cas{"reference de 9", fichier(neuf), TOR_ERR_AUTHENTIFICATION},
                       Cas{"element inconnu", fichier({0x5F, 0x39, 0x01, 0x00}), TOR_ERR_AUTHENTIFICATION},
                       Cas{"element coupe", fichier({0x42, 0x08, 1, 2}), TOR_ERR_AUTHENTIFICATION},
                       Cas{"autre etiquette", Octets{0x7F, 0x4E, 0x00}, TOR_ERR_AUTHENTIFICATION}}) {
    ElementsCertificat e;
    EXPECT_EQ(InterpreteCertificat(c.f.data(), static_cast<uint16_t>(c.f.size()), &e), c.attendu) << c.nom;
    if (c.attendu == TOR_OK) {
      EXPECT_EQ(e.lg_signature, 256);
      EXPECT_EQ(e.lg_reference, 8);
    }
  }
  // A body: CPI C0 with a 7-byte OID reads; C2 is no known profile.
  const uint8_t reference[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ElementsCertificat e;
  e.reference = reference;
  e.lg_reference = 8;
  // The body has no length fields: 1 profile byte, 8 of reference, 26 zero bytes, 16 of modulus
  // and 4 of exponent (65537), 55 in all. The lengths checked below must therefore be worked out
  // from the profile and the total.
  Octets corps{0xC0, 1, 2, 3, 4, 5, 6, 7, 8};
  corps.insert(corps.end(), 12 + 7 + 7, 0x00);
  corps.insert(corps.end(), 16, 0x33);
  corps.insert(corps.end(), {0x00, 0x01, 0x00, 0x01});
  CertificatCVC c{};
  ASSERT_EQ(VerifierCVC(corps.data(), static_cast<uint16_t>(corps.size()), e, &c), TOR_OK);
  EXPECT_EQ(c.lg_module, 16);
  EXPECT_EQ(c.lg_oid, 7);
  corps[0] = 0xC2;
  EXPECT_EQ(VerifierCVC(corps.data(), static_cast<uint16_t>(corps.size()), e, &c), TOR_ERR_AUTHENTIFICATION);
  // The valid profile is put back first, so that the next refusal has the changed reference as its
  // single cause.
  corps[0] = 0xC0;
  corps[3] = 0x99;  // CAR other than the file's reference
  EXPECT_EQ(VerifierCVC(corps.data(), static_cast<uint16_t>(corps.size()), e, &c), TOR_ERR_AUTHENTIFICATION);
}

TEST(AuthentificationReglages, LesAncresSeChargentEntieresOuPasDuTout) {
  retablir_reglages_carte();
  EXPECT_FALSE(mode_essai_authentification());
  // 512 digits make a 256-byte modulus, and each pair AA must read as the byte AA.
  const std::string module(512, 'A');
  ASSERT_TRUE(ChargerAncres("# commentaire\nCarteTest 0102030405060708 " + module + "\n"));
  EXPECT_TRUE(ancre(RoleAncre::carte_test).definie);
  EXPECT_EQ(ancre(RoleAncre::carte_test).module[0], 0xAA);
  EXPECT_FALSE(ancre(RoleAncre::carte_reelle).definie);
  // In turn: a reference one byte short, an unknown role, a modulus one byte short, text after the
  // modulus, and a correct line followed by an incomplete one. The last proves that a good line
  // isn't kept when a later one fails.
  for (const std::string& faux : {"CarteTest 01020304050607 " + module, "CarteAutre 0102030405060708 " + module,
                                  "CarteReelle 0102030405060708 " + module.substr(2),
                                  "CarteReelle 0102030405060708 " + module + " reste",
                                  "CarteReelle 0102030405060708 " + module + "\nCarteValid 01"}) {
    EXPECT_FALSE(ChargerAncres(faux)) << faux.substr(0, 30);
    EXPECT_FALSE(ancre(RoleAncre::carte_reelle).definie);
  }
  retablir_reglages_carte();
  EXPECT_FALSE(ancre(RoleAncre::carte_test).definie);
}

TEST(AuthentificationGraines, LesGrainesDuHarnaisPassent) {
  // The loop states no expectation of its own; it replays the harness's stored inputs through the
  // same entry point in an ordinary test run.
  for (const std::string& g : thelvane::test::graines_du_dossier(std::string(GRAINES_CARTE) + "/authentification_fuzz"))
    authentification_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

}  // namespace
}  // namespace carte
