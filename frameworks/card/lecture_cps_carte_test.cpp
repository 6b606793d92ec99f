// The CPS card read by the card management from the simulated card (tools/cardsim) in a reader
// terminal of our reader-access manager stand-in (resource "CPS1", coupler 1), the card's PKCS#11
// module stand-in (platform/p11proxy) serving the same reader name over the token of
// tools/jeton_cps: the read record and its text record, the couples and their billing
// identifiers, the checks, the shared reader context, the read control's statuses, the CPS
// access that protects a patient-card read, the power-up again, and the CPS cryptography reaching
// the reader as a resource of the card management.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "api_cartes.h"
#include "api_mgc.h"
#include "api_lecteurs.h"
#include "banc_trelm.h"
#include "codes_mgc.h"
#include "contexte_cps.h"
#include "controle_cps.h"
#include "cp1252.h"
#include "cryptolib_cps.h"
#include "essai_carte.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "lecture_cps.h"
#include "p11proxy_commun_test.h"
#include "poignees_mgc.h"
#include "services_cps_mgc.h"
#include "signature_cps.h"
#include "support_test.h"

namespace carte {
namespace {

namespace fs = std::filesystem;
using namespace thelvane::cp1252;

constexpr const char* RESSOURCE = "CPS1";

std::string remplacer(std::string t, const std::string& avant, const std::string& apres) {
  const auto p = t.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) t.replace(p, avant.size(), apres);
  return t;
}

// The rig's CPS card with a second type byte 00 (the rig's card has 01, which the card
// management refuses), a second practice situation (number 2) and a second billing situation of
// the same number whose identifier "2B1234567" comes from the billing situation itself (origin
// 2): two couples.
std::string deux_couples(const std::string& texte) {
  std::string t = remplacer(texte, "E6 28 80 02 00 01", "E6 28 80 02 00 00");
  auto remplacer = [&](const std::string& avant, const std::string& apres) { t = carte::remplacer(t, avant, apres); };
  remplacer("FICHIER 4011 DONNEES E8 19 80 01 07", "FICHIER 4011 DONNEES E8 1C 84 01 02 80 01 07");
  remplacer("EA 24 A0 16", "EA 2C A0 16");
  remplacer("A0 0A 81 00 82 03", "A0 12 80 01 02 81 05 22 B1 23 45 67 82 03");
  return t;
}

class LectureCPSCarte : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    jeton_ = std::make_unique<thelvane::test::DossierTemporaire>();
    ASSERT_TRUE(p11proxy::essai::copier_jeton(jeton_->chemin()));
  }
  static void TearDownTestSuite() { jeton_.reset(); }

  void SetUp() override {
    if (!jeton_ || !thelvane::test::existe(jeton_->chemin() + "/softhsm2.conf")) GTEST_SKIP() << "no token";
    // The manager's one resource: the reader terminal's CPS coupler.
    thelvane::test::ecrire_fichier(banc_.racine() / "Library/Preferences/trelm.ini",
                                   "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=CPS1\r\nNom=LECT1\r\nLAD=1\r\n"
                                   "PAD=0\r\nCoupleur=1\r\nType=1\r\n");
    // The PC/SC service is there, without readers: the name is the manager's.
    const std::string dossier = banc_.racine() / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(dossier);
    fs::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework", dossier + "/PCSC.framework");
    double_ = ::dlopen((dossier + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(double_, nullptr);
    reinterpret_cast<void (*)()>(::dlsym(double_, "factice_raz"))();
    reinterpret_cast<void (*)(const char*, size_t)>(::dlsym(double_, "factice_lecteurs"))("", 0);
    // The PKCS#11 module: the same reader, its token present while the presence file exists.
    const std::string lib = banc_.racine() / "usr/local/lib";
    thelvane::test::creer_dossiers(lib);
    module_ = lib + "/libcps3_pkcs11_osx.dylib";
    fs::copy_file(P11PROXY_MODULE, module_, fs::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(lib + "/p11proxy.conf", "softhsm_conf = " + jeton_->chemin() +
                                                              "/softhsm2.conf\nlecteur = " + RESSOURCE + " | " +
                                                              presence() + "\n");
    thelvane::test::ecrire_fichier(presence(), "");
  }
  void TearDown() override {
    MGC_Terminer();
    if (double_ != nullptr) ::dlclose(double_);
  }

  // The card inserted (the model's text, or the rig's CPS card), the module started.
  void inserer(const std::string& texte = "") {
    const std::string modele = maison_ / "cps.modele";
    thelvane::test::ecrire_fichier(modele, texte.empty() ? carte_du_banc() : texte);
    ASSERT_TRUE(banc_.inserer(modele));
    ListeInitMGC liste{};
    liste.lNombre = 1;
    liste.paires[0] = {"log4c_config", "/dossier/traces/"};
    ASSERT_EQ(MGC_Init(&liste), 0);
  }
  static std::string carte_du_banc() {
    return thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
  }
  std::string presence() const { return banc_.racine() / "cps.present"; }
  // The card taken out of the reader terminal, and so of the module's reader.
  void retirer() {
    ::unlink(presence().c_str());
    banc_.signaler(SIGUSR1);
  }
  bool trace(const std::string& texte) const {
    for (const essai::LigneTrace& l : traces_.lignes())
      if (l.texte.find(texte) != std::string::npos) return true;
    return false;
  }
  // The reader's shared context as its session holds it.
  mgc_stContexteCPS contexte(uint16_t lecteur) {
    mgc_stContexteCPS c{};
    uint16_t lg = sizeof c;
    const uint16_t session = etat_mgc().g_session_lecteur[lecteur - 1].usSession;
    EXPECT_EQ(GEST_LireContexte(lecteur, session, reinterpret_cast<uint8_t*>(&c), &lg), 0);
    EXPECT_EQ(lg, TAILLE_CONTEXTE_CPS);
    return c;
  }
  void injecter(const char* fonction, unsigned long valeur) {
    void* h = ::dlopen(module_.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto* f = reinterpret_cast<unsigned long (*)(const char*, unsigned long)>(::dlsym(h, "p11proxy_injecter_faute"));
    f(fonction, valeur);
    ::dlclose(h);
  }

  static std::unique_ptr<thelvane::test::DossierTemporaire> jeton_;
  essai::TracesCapturees traces_;
  essai::BancTrelm banc_;
  thelvane::test::DossierTemporaire maison_;
  std::string module_;
  void* double_ = nullptr;
};
std::unique_ptr<thelvane::test::DossierTemporaire> LectureCPSCarte::jeton_;

std::string champ(const uint8_t* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), ::strnlen(reinterpret_cast<const char*>(p), n));
}

TEST_F(LectureCPSCarte, LaLectureDonneLEnregistrementDeLaCarteEtSesCouples) {
  inserer(deux_couples(carte_du_banc()));
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_ENREGISTREMENT, 1, &sortie, &taille, &handle), 0);
  EXPECT_EQ(taille, 504u);
  EXPECT_NE(handle, 0u);
  const auto* l = static_cast<const LectureCPSMGC*>(sortie);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->usLecteur, 1);
  EXPECT_EQ(l->usNbSitExe, 2);
  EXPECT_EQ(l->usNbSitFact, 2);
  EXPECT_EQ(l->usNbCouples, 2);
  EXPECT_EQ(champ(l->infoCarte, 10), "8025000001");  // issuer number
  EXPECT_EQ(champ(l->infoCarte + 11, 4), "0001");    // application suffix
  EXPECT_EQ(champ(l->infoCarte + 135, 8), "20240115");
  EXPECT_EQ(champ(l->infoCarte + 144, 8), "20301231");
  EXPECT_EQ(champ(l->identPS + 8, 30), "10001234567");
  EXPECT_EQ(l->bourrage[0] | l->bourrage[1], 0);
  uint16_t type = 0;
  std::memcpy(&type, l->infoGen + 4, 2);
  EXPECT_EQ(type, 8);
  // Couple 1: origin 1, the practice situation's identifier; couple 2: origin 2, the billing
  // situation's "2B1234567" rewritten "2002" and its last five.
  const uint8_t* c = l->pCouples;
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(champ(c + 3, 10), "2345");
  EXPECT_EQ(c[14], 2);
  EXPECT_EQ(c[15], 1);
  EXPECT_EQ(c[16], 1);
  EXPECT_EQ(champ(c + 17, 10), "200234567");
  EXPECT_EQ(c[27], 0);

  // The shared context of the reader terminal: the control flags (general information read, three
  // tries left) with the reader's two state bits, its ATR, the issuer number and suffix packed.
  const mgc_stContexteCPS ctx = contexte(l->usLecteur);
  EXPECT_EQ(std::string(ctx.pcDenomination), "APICPS");
  EXPECT_EQ(ctx.usLg, 1076);
  EXPECT_EQ(ctx.usEtatCarte & 0xFFFC, 0xAF34);
  EXPECT_NE(ctx.usEtatCarte & 0x03, 0);
  EXPECT_EQ(ctx.usLgAtr, 17);
  EXPECT_EQ(ctx.Atr[0], 0x3B);
  EXPECT_EQ(ctx.usLgInfo, 7);
  const uint8_t iin[] = {0x80, 0x25, 0x00, 0x00, 0x01}, pix[] = {0x00, 0x01};
  EXPECT_EQ(std::memcmp(ctx.IIN, iin, 5), 0);
  EXPECT_EQ(std::memcmp(ctx.PIX, pix, 2), 0);

  // While the result is held, the reader gives no second one.
  void* autre = nullptr;
  uint64_t taille2 = 9, handle2 = 9;
  EXPECT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_TEXTE, 1, &autre, &taille2, &handle2), MGC_ERR_RESSOURCE);
  EXPECT_EQ(taille2, 0u);
  EXPECT_EQ(handle2, 0u);
  EXPECT_EQ(autre, nullptr);

  // Released, the text record: 95 characters and 117 per couple.
  const std::string info_gen(reinterpret_cast<const char*>(l->infoGen + 15), 4);
  ASSERT_EQ(LibererRessourceMGC(handle), 0);
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), 0);
  ASSERT_EQ(taille, 329u);
  const std::string t(static_cast<const char*>(sortie), taille);
  EXPECT_EQ(t[0], 'T');  // the card's application marks a test card
  EXPECT_EQ(t.substr(1, 4), info_gen);
  EXPECT_EQ(t.substr(5, 2), "00");
  EXPECT_EQ(t[7], '8');
  EXPECT_EQ(t.substr(8, 30), "10001234567" + std::string(19, ' '));
  EXPECT_EQ(t[38], '0');  // identification type 8: no check character
  EXPECT_EQ(t.substr(39, 2), "01");
  EXPECT_EQ(t.substr(41, 27), "JEAN DUPONT" + std::string(16, ' '));
  EXPECT_EQ(t.substr(68, 27), "AB" + std::string(25, ' '));
  const std::string g1 = t.substr(95, 117), g2 = t.substr(212, 117);
  EXPECT_EQ(g1[0], '\x01');
  EXPECT_EQ(g1.substr(1, 2), "01");
  EXPECT_EQ(g1.substr(25, 40), "CABINET DU CENTRE" + std::string(23, ' '));
  EXPECT_EQ(g1.substr(65, 9), "2345     ");
  EXPECT_EQ(g2[0], '\x02');
  EXPECT_EQ(g2.substr(1, 2), "07");
  EXPECT_EQ(g2.substr(65, 9), "200234567");
  EXPECT_EQ(g2.substr(74, 30), std::string(30, ' '));
  EXPECT_EQ(g2[104], '0');
}

TEST_F(LectureCPSCarte, SansControleDesCouplesLIdentiteSeuleEtSansLeModule) {
  inserer(deux_couples(carte_du_banc()));
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "9999", FORMAT_CPS_ENREGISTREMENT, 0, &sortie, &taille, &handle), 0);
  const auto* l = static_cast<const LectureCPSMGC*>(sortie);
  EXPECT_EQ(l->usNbCouples, 0);
  EXPECT_EQ(l->pCouples, nullptr);
  EXPECT_EQ(champ(l->identPS + 8, 30), "10001234567");
  EXPECT_FALSE(trace("C_Login start"));  // the code is neither presented to the module nor to the card
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
}

TEST_F(LectureCPSCarte, SansSituationDeFacturationLesCouplesNOntPasDeCoteFacturation) {
  const std::string debut = "FICHIER 4000 DANS 7F01 DONNEES ";
  std::string t = deux_couples(carte_du_banc());
  const auto p = t.find(debut);
  ASSERT_NE(p, std::string::npos);
  t.replace(p, t.find('\n', p) - p, debut + "EA 00");
  inserer(t);
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_ENREGISTREMENT, 1, &sortie, &taille, &handle),
            MGC_WAR_SANS_SITUATION);
  const auto* l = static_cast<const LectureCPSMGC*>(sortie);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->usNbSitFact, 0);
  EXPECT_EQ(l->usNbCouples, 2);
  EXPECT_EQ(l->pCouples[0], 1);
  EXPECT_EQ(l->pCouples[14], 2);
  EXPECT_EQ(l->pCouples[14 + 1], 1);
  EXPECT_EQ(champ(l->pCouples + 3, 10), "");
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
  // The text record exports no group.
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), MGC_WAR_SANS_SITUATION);
  EXPECT_EQ(taille, 95u);
}

TEST_F(LectureCPSCarte, LaCarteDuBancSansLaBonneDeuxiemeOctetDeTypeEstInvalide) {
  inserer();
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  EXPECT_EQ(LireCPSMGC(RESSOURCE, nullptr, FORMAT_CPS_ENREGISTREMENT, 0, &sortie, &taille, &handle),
            MGC_ERR_CPS_INVALIDE);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(taille, 0u);
  EXPECT_TRUE(trace("[SCPS_ctrlTypeCarte code retour : 0xa004]"));
  // Nothing held: the next read is not refused for a handle.
  EXPECT_EQ(LireCPSMGC(RESSOURCE, nullptr, FORMAT_CPS_ENREGISTREMENT, 0, &sortie, &taille, &handle),
            MGC_ERR_CPS_INVALIDE);
}

TEST_F(LectureCPSCarte, LaValiditeDUneCarteReelleEtDUneCarteDeTest) {
  const std::string reelle = remplacer(deux_couples(carte_du_banc()), "82 01 00 83 04", "82 01 01 83 04");
  const struct {
    const char* nom;
    bool carte_reelle;
    time_t instant;
    uint16_t attendu;
  } cas[] = {
      {"real card within its dates", true, 1797336000 /* 2026-12-15 */, 0},
      {"real card on its last day", true, 1924948800 /* 2030-12-31 12:00 */, 0},
      {"real card one day after its end", true, 1925035200 /* 2031-01-01 12:00 */, MGC_ERR_CPS_INVALIDE},
      {"real card before its start", true, 1704067200 /* 2024-01-01 */, MGC_ERR_CPS_INVALIDE},
      {"test card after its end", false, 1925035200, 0},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.nom);
    inserer(k.carte_reelle ? reelle : deux_couples(carte_du_banc()));
    thelvane::test::HorlogeFixeUtc horloge({k.instant, 0});
    void* sortie = nullptr;
    uint64_t taille = 0, handle = 0;
    EXPECT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), k.attendu);
    if (k.attendu == 0) {
      ASSERT_NE(sortie, nullptr);
      EXPECT_EQ(static_cast<const char*>(sortie)[0], k.carte_reelle ? 'R' : 'T');
      EXPECT_EQ(LibererRessourceMGC(handle), 0);
    } else {
      EXPECT_EQ(handle, 0u);
    }
    MGC_Terminer();
  }
}

TEST_F(LectureCPSCarte, UnMauvaisCodeEstRefuseParLeModulePuisLaCarteProtectriceAverti) {
  inserer(deux_couples(carte_du_banc()));
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  // The module refuses the code before the card is read.
  EXPECT_EQ(LireCPSMGC(RESSOURCE, "0000", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), MGC_ERR_CPS_CODE_FAUX);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), 0);
  ASSERT_EQ(LibererRessourceMGC(handle), 0);

  // Protecting a patient-card read, the card's problems are warnings: the card refuses the code
  // and says two tries are left.
  char nature = 0;
  uint16_t lecteur = 0;
  EXPECT_EQ(CPS_AccesCarte(RESSOURCE, 4, "0000", &nature, &lecteur, 1), MGC_WAR_CPS_CODE_FAUX);
  EXPECT_EQ(lecteur, 1);
  ASSERT_EQ(CPS_AccesCarte(RESSOURCE, 3, "1234", &nature, &lecteur, 1), 0);
  EXPECT_EQ(nature, 'T');
  // The context carries the tries left after the right code: three.
  EXPECT_EQ(contexte(lecteur).usEtatCarte & 0xFFFC, 0xAF34);
  // A code longer than the card takes is refused before anything is sent.
  EXPECT_EQ(CPS_AccesCarte(RESSOURCE, 3, "123456789", &nature, &lecteur, 1), MGC_ERR_PARAMETRE);
  EXPECT_EQ(LireCPSMGC(RESSOURCE, "123456789", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), MGC_ERR_CPS_CODE_FAUX);
  EXPECT_EQ(LireCPSMGC(std::string(256, 'L').c_str(), "1234", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle),
            MGC_ERR_NOM_CPS);

  // The card taken out: a warning for the protected read, an error for the CPS read.
  retirer();
  EXPECT_EQ(CPS_AccesCarte(RESSOURCE, 3, "1234", &nature, &lecteur, 1) & 0xFF00, 0xA200);
  EXPECT_EQ(LireCPSMGC(RESSOURCE, nullptr, FORMAT_CPS_TEXTE, 0, &sortie, &taille, &handle) & 0xFF00, 0xA000);
  EXPECT_EQ(handle, 0u);
}

TEST_F(LectureCPSCarte, LeCodeEstPresenteAuModuleSousLeNomDonneAussiApresUneLecture) {
  inserer(deux_couples(carte_du_banc()));
  EXPECT_EQ(MGC_PresenterCodeCPS(RESSOURCE, "1234"), 0);
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  ASSERT_EQ(LireCPSMGC(RESSOURCE, "1234", FORMAT_CPS_TEXTE, 1, &sortie, &taille, &handle), 0);
  ASSERT_EQ(LibererRessourceMGC(handle), 0);
  // The reader terminal now initialised, the card layer answers with the reader's own name (LECT1)
  // behind the alias: the module still knows the reader by the alias.
  EXPECT_EQ(MGC_PresenterCodeCPS(RESSOURCE, "1234"), 0);
  EXPECT_EQ(MGC_PresenterCodeCPS(RESSOURCE, "0000"), MGC_ERR_CPS_CODE_FAUX);
}

TEST_F(LectureCPSCarte, LaMiseSousTensionDuTerminalSuitLeContextePartage) {
  inserer(deux_couples(carte_du_banc()));
  void* sortie = nullptr;
  uint64_t taille = 0, handle = 0;
  ASSERT_EQ(LireCPSMGC(RESSOURCE, nullptr, FORMAT_CPS_ENREGISTREMENT, 0, &sortie, &taille, &handle), 0);
  const uint16_t n = 1;
  ASSERT_EQ(ouvrirSession(n, 1), 0);
  const uint16_t session = etat_mgc().g_session_lecteur[n - 1].usSession;
  auto ecrire = [&](const mgc_stContexteCPS& c, uint16_t lg) {
    ASSERT_EQ(GEST_EcrireContexte(n, session, reinterpret_cast<const uint8_t*>(&c), lg), 0);
  };
  // The context says the card was powered: it is powered again with the context's ATR, and the
  // context stays as it was.
  mgc_stContexteCPS c = contexte(n);
  c.usNumVersionAPIs = 7;
  c.usEtatCarte = 0x1233;
  ecrire(c, sizeof c);
  essai::capture().lignes.clear();
  EXPECT_EQ(miseSousTensionCarteCPS(n, 3), 0);
  EXPECT_TRUE(trace("API = M_Mst avec ATR end ... code retour : 0x0"));
  EXPECT_EQ(contexte(n).usEtatCarte, 0x1233);
  // Without those two bits: the plain power-up, and the context written with 0xAF30 and the
  // reader's bits, what this module does not write kept.
  c.usEtatCarte = 0x1230;
  ecrire(c, sizeof c);
  essai::capture().lignes.clear();
  EXPECT_EQ(miseSousTensionCarteCPS(n, 3), 0);
  EXPECT_FALSE(trace("avec ATR"));
  EXPECT_EQ(contexte(n).usEtatCarte & 0xFFFC, 0xAF30);
  EXPECT_EQ(contexte(n).usNumVersionAPIs, 7);
  // A context of 100 bytes is replaced by the default one.
  ecrire(c, 100);
  EXPECT_EQ(miseSousTensionCarteCPS(n, 3), 0);
  const mgc_stContexteCPS d = contexte(n);
  EXPECT_EQ(d.usNumVersionAPIs, 0);
  EXPECT_EQ(d.usNumLAD, 1);
  EXPECT_EQ(d.usEtatCarte & 0xFFFC, 0xAF30);
  // The card out of a terminal that remembers it powered: 0x42, which the read converts.
  c = d;
  c.usEtatCarte = 0xAF33;
  ecrire(c, sizeof c);
  banc_.signaler(SIGUSR1);
  EXPECT_EQ(miseSousTensionCarteCPS(n, 3), TOR_CARTE_ABSENTE);
  finExclu(n);
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
}

TEST_F(LectureCPSCarte, LaCryptographieTrouveLeLecteurCommeRessourceDeLaGestionDesCartes) {
  inserer(deux_couples(carte_du_banc()));
  const uint8_t donnees[] = "facture";
  unsigned long lg = 0;
  uint8_t* signature = nullptr;
  uint64_t handle = 0;
  ASSERT_EQ(SignatureCPSMGC(RESSOURCE, "1234", ALGO_SHA256, sizeof donnees, donnees, &lg, &signature, &handle), 0);
  EXPECT_EQ(lg, 256u);
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
  uint16_t taille = 0;
  uint8_t* certificat = nullptr;
  ASSERT_EQ(LireCertificatCPSMGC(RESSOURCE, CERTIFICAT_SIGNATURE, &taille, &certificat, &handle), 0);
  EXPECT_EQ(certificat[0], 0x30);
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
  uint8_t* alea = nullptr;
  ASSERT_EQ(genererDonneesAleatoireCPS(RESSOURCE, 16, &alea, &handle), 0);
  EXPECT_EQ(LibererRessourceMGC(handle), 0);
  // A name no reader carries is the CPS name error.
  uint16_t mode = 9;
  EXPECT_EQ(rechercheRessourceCPSCrypto("CPS9", &mode), MGC_ERR_NOM_CPS);
  EXPECT_EQ(SignatureCPSMGC("CPS9", "1234", ALGO_SHA1, sizeof donnees, donnees, &lg, &signature, &handle),
            MGC_ERR_NOM_CPS);
  EXPECT_EQ(lg, 0u);
  EXPECT_EQ(rechercheRessourceCPSCrypto(RESSOURCE, &mode), 0);
  EXPECT_EQ(mode, 3);

  // The module showing no token while the terminal holds the card (powered up again here): still
  // no CPS card, never a success without a session. The card out of the terminal too: absent.
  ASSERT_EQ(RemiseSousTensionCPS(RESSOURCE, 3), 0);
  uint16_t etat = 0;
  EXPECT_EQ(etatLecteurCPSCrypto(RESSOURCE, 3, &etat), 0);
  EXPECT_EQ(etat, ETAT_SOUS_TENSION);
  EXPECT_EQ(getErrMGCWithNomRessourceCPS(RESSOURCE, 3, 0xE0), MGC_ERR_CPS_ABSENTE);
  retirer();
  EXPECT_EQ(etatLecteurCPSCrypto(RESSOURCE, 3, &etat), MGC_ERR_CARTE_ABSENTE);
  EXPECT_EQ(getErrMGCWithNomRessourceCPS(RESSOURCE, 3, 0xE0), MGC_ERR_CPS_ABSENTE);
  EXPECT_EQ(SignatureCPSMGC(RESSOURCE, "1234", ALGO_SHA256, sizeof donnees, donnees, &lg, &signature, &handle) & 0xFF00,
            0xA000);
  EXPECT_EQ(handle, 0u);
}

TEST_F(LectureCPSCarte, UneSessionPerdueParUnTerminalRedemarreEstRemplaceeApresLaRemiseSousTension) {
  inserer(deux_couples(carte_du_banc()));
  SessionCPS* session = nullptr;
  ASSERT_EQ(PresentationCodeCPSMGC("1234", &session, RESSOURCE, 3), 0);
  ASSERT_NE(session, nullptr);
  // The module loses its session once (a restarted terminal): the card is powered up again through
  // the card access layer and a new session opened and logged in; the warning says so.
  injecter("C_GetSessionInfo", 0x30 /* CKR_DEVICE_ERROR */);
  SessionCPS* nouvelle = nullptr;
  EXPECT_EQ(PresentationCodeCPSMGC("1234", &nouvelle, RESSOURCE, 3), MGC_WAR_TERMINAL_REDEMARRE);
  EXPECT_TRUE(trace("[RemiseSousTensionCPS]"));
  EXPECT_TRUE(trace("[miseSousTensionCarteCPS code retour :0x0]"));
  ASSERT_NE(nouvelle, nullptr);
  EXPECT_EQ(nouvelle->iConnecte, 1);
  // The power-up again of a reader the card layer does not know: the CPS name error, converted.
  EXPECT_EQ(RemiseSousTensionCPS("CPS9", 3), MGC_ERR_NOM_CPS);
  EXPECT_EQ(RemiseSousTensionCPS(std::string(300, 'x').c_str(), 3), MGC_ERR_PARAMETRE);
}

// The read control's rules on the card layer's results, mode by mode (0 protecting, 1 with the
// code, 3 without).
TEST(ControleCPS, LeRechargementDuCacheEnStatuts) {
  const struct {
    Statut resultat;
    bool code;
    uint16_t me1me2;
    Statut mode0, mode1, mode3;
  } cas[] = {
      {0x0000, true, 0, 0, 0, 0},
      {0x0042, false, 0, MGC_WAR_CPS_ARRACHEE, MGC_ERR_CPS_ARRACHEE, MGC_ERR_CPS_ARRACHEE},
      {0x0042, true, 0, MGC_WAR_CPS_ARRACHEE, MGC_ERR_CPS_ARRACHEE, MGC_ERR_CPS_ARRACHEE},
      {0x0020, false, 0x9804, MGC_WAR_CPS_CODE_REFUSE, MGC_ERR_CPS_CODE_REFUSE, 0x0020},
      {0x0020, false, 0x6982, 0x0020, 0x0020, 0x0020},
      {0x0065, true, 0, MGC_WAR_CODE_CACHE_CPS, MGC_ERR_CODE_CACHE_CPS, 0x0065},
      // A refused code: the tries left in the high byte.
      {0x0220, true, 0, MGC_WAR_CPS_CODE_FAUX, MGC_ERR_CPS_CODE_FAUX, 0x0220},
      {0x0120, true, 0, MGC_WAR_CPS_CODE_FAUX, MGC_ERR_CPS_CODE_FAUX, 0x0120},
      {0x0020, true, 0, MGC_WAR_CPS_BLOQUEE, MGC_ERR_CPS_BLOQUEE, 0x0020},
      {0x0041, true, 0, 0x0041, 0x0041, 0x0041},
      {MGC_ERR_GENERALE, true, 0, MGC_ERR_GENERALE, MGC_ERR_GENERALE, MGC_ERR_GENERALE},
  };
  for (const auto& k : cas) {
    EXPECT_EQ(statutChargementCPS(k.resultat, k.code, 0, k.me1me2), k.mode0) << std::hex << k.resultat << " " << k.code;
    EXPECT_EQ(statutChargementCPS(k.resultat, k.code, 1, k.me1me2), k.mode1) << std::hex << k.resultat << " " << k.code;
    EXPECT_EQ(statutChargementCPS(k.resultat, k.code, 3, k.me1me2), k.mode3) << std::hex << k.resultat << " " << k.code;
  }
}

TEST(ControleCPS, LEtatDeLaCarteEnStatutsDrapeauxEtNature) {
  essai::TracesCapturees traces;
  const struct {
    Statut resultat;
    Statut mode0, mode1;
    uint16_t drapeaux;  // after a success, or the flags the state sets
    char nature;
  } cas[] = {
      {0x0300, 0, 0, 0xAF30, 'R'},                   // three tries left
      {0x2300, 0, 0, 0xAF30, 'T'},                   // a test card
      {0x0200, MGC_WAR_CPS_CODE_FAUX, MGC_ERR_CPS_CODE_FAUX, 0xAF30, 0},
      {0x0100, MGC_WAR_CPS_CODE_FAUX, MGC_ERR_CPS_CODE_FAUX, 0xAF30, 0},
      {0x0000, MGC_WAR_CPS_BLOQUEE, MGC_ERR_CPS_BLOQUEE, 0xAF30, 0},  // none left
      {0x0B00, MGC_WAR_CPS_INVALIDE, MGC_ERR_CPS_INVALIDE, 0xAF38, 0},
      {0x1300, MGC_WAR_CPS_INVALIDE, MGC_ERR_CPS_INVALIDE, 0xAF38, 0},
      {0x0700, MGC_WAR_CPS_INVALIDE, MGC_ERR_CPS_INVALIDE, 0xAF30, 0},
      {0x0042, MGC_WAR_CPS_ARRACHEE, MGC_ERR_CPS_ARRACHEE, 0xAF30, 0},
      {0x0043, MGC_WAR_CPS_ARRACHEE, MGC_ERR_CPS_ARRACHEE, 0xAF30, 0},
      {0x0090, MGC_WAR_CPS_INVALIDE, MGC_ERR_CPS_INVALIDE, 0xAF30, 0},
      {0x00D5, MGC_WAR_CPS_INVALIDE, MGC_ERR_CPS_INVALIDE, 0xAF30, 0},
      {0x0061, 0x0061, 0x0061, 0xAF30, 0},
  };
  for (const auto& k : cas) {
    for (const uint16_t mode : {0, 1}) {
      uint16_t drapeaux = 0xAF30;
      char nature = 0;
      EXPECT_EQ(statutEtatCPS(k.resultat, mode, &drapeaux, &nature), mode == 0 ? k.mode0 : k.mode1)
          << std::hex << k.resultat << " mode " << mode;
      EXPECT_EQ(drapeaux, k.drapeaux) << std::hex << k.resultat;
      EXPECT_EQ(nature, k.nature) << std::hex << k.resultat;
    }
  }
  // Mode 3: the wrong-code states pass, the tries left into the flags.
  uint16_t drapeaux = 0xAF30;
  char nature = 0;
  EXPECT_EQ(statutEtatCPS(0x0100, 3, &drapeaux, &nature), 0);
  EXPECT_EQ(drapeaux, 0xAF10);
  EXPECT_EQ(nature, 'R');
  EXPECT_TRUE(std::any_of(traces.lignes().begin(), traces.lignes().end(), [](const auto& l) {
    return l.texte == "Erreur CPS invalide (MGC_WAR_CPS_INVALIDE) N°12"_w1252.c_str();
  }));
}

}  // namespace
}  // namespace carte
