// The patient card's reading protected by a CPS card: the patient card in the reader terminal
// SESAM1 (reader LECT1, coupler 2), the CPS card in a second reader terminal CPS1 (reader LECT2,
// coupler 1) that our PKCS#11 module stand-in (platform/p11proxy) serves under the same name over
// the token of tools/jeton_cps. The code presented to the module, the CPS card accessed, its type
// against the patient card's nature, and the protected read (the exoneration zones, the whole
// beneficiaries); the read going on unprotected, with its warning, when the CPS card cannot
// protect it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "banc_orbile.h"
#include "codes_mgc.h"
#include "cp1252.h"
#include "droits_orbile.h"
#include "lecture_orbile.h"
#include "p11proxy_commun_test.h"
#include "poignees_mgc.h"

namespace carte {
namespace {

namespace fs = std::filesystem;
using namespace thelvane::cp1252;
using essai::OptionsCarte;

constexpr const char* CPS = "CPS1";

std::string remplacer(std::string t, const std::string& avant, const std::string& apres) {
  const auto p = t.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) t.replace(p, avant.size(), apres);
  return t;
}

// The rig's CPS card with the second type byte the card management accepts (00), a test card
// ('T'), or a real one ('R').
std::string carte_cps(bool reelle) {
  std::string t = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
  t = remplacer(t, "E6 28 80 02 00 01", "E6 28 80 02 00 00");
  if (reelle) t = remplacer(t, "82 01 00 83 04", "82 01 01 83 04");
  return t;
}

struct Lecture {
  Statut statut = 0xFFFF;
  uint8_t* donnees = nullptr;
  std::size_t taille = 0;
  uint64_t handle = 0;
  std::string texte() const { return std::string(reinterpret_cast<const char*>(donnees), taille); }
};

class LectureOrbileProtegee : public essai::BancMGC {
 protected:
  static void SetUpTestSuite() {
    jeton_ = std::make_unique<thelvane::test::DossierTemporaire>();
    ASSERT_TRUE(p11proxy::essai::copier_jeton(jeton_->chemin()));
  }
  static void TearDownTestSuite() { jeton_.reset(); }

  void SetUp() override {
    BancMGC::SetUp();
    if (HasFatalFailure()) return;
    if (!jeton_ || !thelvane::test::existe(jeton_->chemin() + "/softhsm2.conf")) GTEST_SKIP() << "no token";
    thelvane::test::ecrire_fichier(
        banc_.racine() / "Library/Preferences/trelm.ini",
        "[TRELM]\r\nVersion=0401\r\n"
        "[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=2\r\nType=1\r\n"
        "[Ressource2]\r\nAlias=SESAM1\r\nNom=LECT1\r\nLAD=1\r\nPAD=0\r\nCoupleur=2\r\nType=1\r\n"
        "[Ressource3]\r\nAlias=CPS1\r\nNom=LECT2\r\nLAD=2\r\nPAD=0\r\nCoupleur=1\r\nType=1\r\n");
    const std::string lib = banc_.racine() / "usr/local/lib";
    thelvane::test::creer_dossiers(lib);
    fs::copy_file(P11PROXY_MODULE, lib + "/libcps3_pkcs11_osx.dylib", fs::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(lib + "/p11proxy.conf", "softhsm_conf = " + jeton_->chemin() +
                                                              "/softhsm2.conf\nlecteur = " + CPS + " | " +
                                                              presence() + "\n");
  }

  // The CPS card in its reader terminal (and so in the module's reader), then the patient card of
  // the options in its own, the module started.
  void cartes(bool cps_reelle, const OptionsCarte& o) {
    thelvane::test::ecrire_fichier(presence(), "");
    const std::string modele = maison_ / "cps.modele";
    thelvane::test::ecrire_fichier(modele, carte_cps(cps_reelle));
    ASSERT_TRUE(banc_.inserer_second("LECT2", modele));
    zones_ = essai::zones_carte(o);
    inserer_texte(essai::modele_orbile(zones_));
  }
  // The CPS card taken out of its reader terminal and of the module's reader.
  void retirer_cps() {
    ::unlink(presence().c_str());
    banc_.signaler_second(SIGUSR1);
  }
  std::string presence() const { return banc_.racine() / "cps.present"; }

  Lecture lire(uint16_t format, const char* code = "1234", uint16_t protection = 1) {
    Lecture l;
    l.statut = LireOrbileMGC("SESAM1", CPS, code, format, protection, 0, nullptr, nullptr, &l.donnees, &l.taille,
                             &l.handle);
    return l;
  }
  bool trace(const std::string& texte) const {
    for (const auto& l : essai::capture().lignes)
      if (l.texte.find(texte) != std::string::npos) return true;
    return false;
  }

  static std::unique_ptr<thelvane::test::DossierTemporaire> jeton_;
  std::vector<essai::ZoneModele> zones_;
};
std::unique_ptr<thelvane::test::DossierTemporaire> LectureOrbileProtegee::jeton_;

OptionsCarte deux_exoneres() {
  OptionsCarte o;
  o.beneficiaires = 2;
  o.exoneration = '4';
  return o;
}

TEST_F(LectureOrbileProtegee, UneCPSDeTestProtegeLaLectureDUneCarteDeTest) {
  thelvane::test::HorlogeFixeUtc horloge({1797336000 /* 2026-12-15 */, 0});
  cartes(false, deux_exoneres());
  Lecture m = lire(1);
  ASSERT_EQ(m.statut, 0) << traces_mgc();
  ASSERT_NE(m.handle, 0u);
  // The CPS card was accessed and its type accepted the patient card's nature.
  EXPECT_TRUE(trace("[CPS_AccesCarte  code retour: 0x0]"));
  EXPECT_TRUE(trace("Format donnée sortie protégé"_w1252.c_str()));
  ASSERT_GE(m.taille, 5u);
  EXPECT_EQ(m.donnees[0], 'T');
  // The protected message: the "ETM" zone, and beneficiaries of 83 characters with their
  // exoneration code.
  EXPECT_EQ(m.texte().substr(5), essai::items_attendus(zones_, true));
  EXPECT_NE(m.texte().substr(5), essai::items_attendus(zones_, false));
  EXPECT_EQ(LibererRessourceMGC(m.handle), 0);

  // The record form, read protected again on the same two readers: the card's exoneration code.
  Lecture d = lire(0);
  ASSERT_EQ(d.statut, 0) << traces_mgc();
  EXPECT_EQ(d.taille, 578u + 482u * 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(d.donnees + carte_part::CODE_ETM), "04");
  EXPECT_EQ(LibererRessourceMGC(d.handle), 0);

  // Unprotected, the same card gives neither: the code stays "15".
  d = lire(0, "1234", 0);
  ASSERT_EQ(d.statut, 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(d.donnees + carte_part::CODE_ETM), "15");
  EXPECT_EQ(LibererRessourceMGC(d.handle), 0);
}

TEST_F(LectureOrbileProtegee, UneCPSReelleNeProtegePasUneCarteDeTest) {
  thelvane::test::HorlogeFixeUtc horloge({1797336000 /* 2026-12-15 */, 0});
  cartes(true, deux_exoneres());
  for (const uint16_t format : {1, 0}) {
    Lecture l = lire(format);
    // The data are given, unprotected, with the warning.
    ASSERT_EQ(l.statut, MGC_WAR_TYPE_CPS) << traces_mgc();
    EXPECT_NE(l.handle, 0u);
    if (format == 1) {
      EXPECT_EQ(l.texte().substr(5), essai::items_attendus(zones_, false));
    } else {
      EXPECT_EQ(l.taille, 578u + 482u * 2);
      EXPECT_STREQ(reinterpret_cast<const char*>(l.donnees + carte_part::CODE_ETM), "15");
    }
    EXPECT_EQ(LibererRessourceMGC(l.handle), 0);
  }
  EXPECT_EQ(lignes("Le type de Carte PS utilisée ne correspond pas à celui de la Carte Orbile"_w1252.c_str()), 2u);
}

TEST_F(LectureOrbileProtegee, SansLaCPSOuAvecUnMauvaisCodeLaLectureSeFaitSansProtection) {
  thelvane::test::HorlogeFixeUtc horloge({1797336000 /* 2026-12-15 */, 0});
  cartes(false, deux_exoneres());
  // The module refuses the code: a warning of the code's family, the card never accessed.
  Lecture l = lire(1, "0000");
  EXPECT_EQ(l.statut & 0xFFF0, 0xA200) << std::hex << l.statut << "\n" << traces_mgc();
  EXPECT_NE(l.statut, 0xA200);
  EXPECT_FALSE(trace("[CPS_AccesCarte]"));
  ASSERT_NE(l.handle, 0u);
  EXPECT_EQ(l.texte().substr(5), essai::items_attendus(zones_, false));
  EXPECT_EQ(LibererRessourceMGC(l.handle), 0);

  // The CPS card out of its reader: the CPS warning, the data unprotected.
  retirer_cps();
  l = lire(1);
  EXPECT_EQ(l.statut, MGC_WAR_CPS_ABSENTE) << std::hex << l.statut << "\n" << traces_mgc();
  ASSERT_NE(l.handle, 0u);
  EXPECT_EQ(l.texte().substr(5), essai::items_attendus(zones_, false));
  EXPECT_EQ(LibererRessourceMGC(l.handle), 0);
}

}  // namespace
}  // namespace carte
