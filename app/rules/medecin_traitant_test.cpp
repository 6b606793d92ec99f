/*
 * Runs the treating-doctor transfer on INI files in a temporary folder and compares the resulting
 * invoice groups as text. The fixture redirects the application and interface folders there, and
 * each test builds a small invoice in memory that the global zone points to. A table of fluxes
 * covers the codes, the first-name keys and the convention; two further tests cover the fallback
 * to the main profile and a beneficiary without rights.
 */
#include "medecin_traitant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

class MedecinTraitant : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(dossier_ / "Interf");
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", (dossier_ / "Interf").c_str(),
                              Chemin_ProfilPrincipal());
  }
  void TearDown() override {
    // ZoneFacture still points into zone_, which dies with the fixture, so the global is reset
    // before the next test.
    ZoneFacture = ZoneGroupes{};
    Ini_ReinitialiserPourTests();
  }
  // Groups 1100, 1120 (convention in field 5) and 1180, all fields empty but the convention.
  void facture(const std::string& convention) {
    // Five bars precede the convention, which puts it in field 5 of 1120; the ten bars of 1100
    // leave room for fields 7 and 8.
    zone_ = depuis_texte("1100" + std::string(10, '|') + "\n1120|||||" + convention +
                         std::string(12, '|') + "\n1180" + std::string(7, '|') + "\n");
    const uint64_t utilise = zone_.size();
    // The used length is taken before the buffer grows; the 1024 spare bytes are the capacity that
    // the field writes expand into.
    zone_.resize(utilise + 1024);
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), utilise, 0};
  }
  // Gives the first group with this number, without its line end, or an empty string when there is
  // none.
  std::string groupe(int32_t g) const {
    const std::string t = vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
    const std::string debut = std::to_string(g) + "|";
    const std::size_t p = t.find(debut);
    return p == std::string::npos ? "" : t.substr(p, t.find('\n', p) - p);
  }
  std::string interface(const std::string& nom) { return dossier_ / ("Interf/" + nom); }

  thelvane::test::DossierTemporaire dossier_;
  Octets zone_;
};

TEST_F(MedecinTraitant, the_flux_keys_go_into_the_invoice_once) {
  struct Cas {
    std::string cles;        // lines of [MT]
    std::string convention;  // 1120/5
    std::string g1100, g1180;
  };
  const Cas cas[] = {
      // Situation 01: the code only, never the treating doctor.
      {"Code_PdS=01\r\nIPS=S\r\nTop_MT=O\r\nNom=Martin\r\n", "1", "1100|||||||01|||",
       "1180|||||||"},
      // IPS S sets 1100/8; the plain first name wins over the accented one; convention 1.
      {"Code_PdS=03\r\nIPS=S\r\nTop_MT=O\r\nNom=Le Gall\r\n" + std::string("Prénom"_w1252.c_str()) +
           "=" + "Élise"_w1252.c_str() + "\r\nPrenom=Anne\r\n",
       "1", "1100|||||||03|H||", "1180|S|O|||LE GALL|ANNE|O"},
      // The accented key alone, folded; no contract and convention 2: 1180/7 empty.
      {"Code_PdS=05\r\nIPS=A\r\nTop_MT=N\r\nNom=d'Arc\r\n" + std::string("Prénom"_w1252.c_str()) +
           "=" + "élise"_w1252.c_str() + "\r\n",
       "2", "1100|||||||05|||", "1180|A|N|||D ARC|ELISE|"},
      // No IPS: the code alone; no code: 1100/7 written empty.
      {"Code_PdS=04\r\nTop_MT=O\r\nNom=Martin\r\n", "1", "1100|||||||04|||", "1180|||||||"},
      {"", "1", "1100||||||||||", "1180|||||||"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cles);
    thelvane::test::ecrire_fichier(interface("Actes.par"), "[MT]\r\n" + c.cles + "[Autre]\r\nA=1\r\n");
    // The file has just been written directly and not through the profile functions, so their view
    // of it is refreshed before the call; the cases reuse one path.
    Ini_ViderSiModifie(interface("Actes.par").c_str());
    facture(c.convention);
    EXPECT_EQ(Facture_DefinirMedecinTraitant(), 1);
    EXPECT_EQ(groupe(1100), c.g1100);
    EXPECT_EQ(groupe(1180), c.g1180);
    // Every [MT] key is gone from the act flux, the rest of it kept.
    WritePrivateProfileString(nullptr, nullptr, nullptr, interface("Actes.par").c_str());
    const std::string reste = thelvane::test::lire_fichier(interface("Actes.par"));
    EXPECT_EQ(reste.find("Code_PdS"), std::string::npos) << reste;
    EXPECT_EQ(reste.find("Nom"), std::string::npos) << reste;
    // The two letters before the accent catch both spellings of the first-name key.
    EXPECT_EQ(reste.find("Pr"), std::string::npos) << reste;
    EXPECT_NE(reste.find("A=1"), std::string::npos) << reste;
  }
}

TEST_F(MedecinTraitant, without_an_act_flux_the_main_profile_is_read) {
  WritePrivateProfileString("MT", "Code_PdS", "07", Chemin_ProfilPrincipal());
  WritePrivateProfileString("MT", "IPS", "T", Chemin_ProfilPrincipal());
  facture("2");
  Facture_DefinirMedecinTraitant();
  EXPECT_EQ(groupe(1100), "1100|||||||07|||");
  // Without Top_MT, names or contract, and with convention 2, IPS is the only filled field.
  EXPECT_EQ(groupe(1180), "1180|T||||||");
  char t[16];
  // The default "-" comes back only if the key has been deleted from the main profile too.
  GetPrivateProfileString("MT", "IPS", "-", t, sizeof t, Chemin_ProfilPrincipal());
  EXPECT_STREQ(t, "-");
}

TEST_F(MedecinTraitant, a_beneficiary_without_rights_adds_no_flag) {
  // A null zone of length 0 must leave the incoming bits 0x21 as they were.
  EXPECT_EQ(Facture_DrapeauxDroitsBeneficiaire(0x21, nullptr, 0), 0x21);
}

}  // namespace
