#include "ps_origine_executant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cles_numeros.h"
#include "praticiens_essai_test.h"
#include "zone_groupes.h"

namespace {

using namespace std::string_literals;
using essai_praticiens::boites;
using essai_praticiens::cle_luhn;
using essai_praticiens::carte_ps;
using essai_praticiens::Octets;
using essai_praticiens::Situation;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::groupe;

class PSOrigineExecutant : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    facture_.assign(65536, 0);
    avant_ = ZoneFacture;
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), 0, 0};
  }
  void TearDown() override {
    ZoneFacture = avant_;
    PosteEssai::TearDown();
  }
  Octets utilise() const { return Octets(facture_.begin(), facture_.begin() + ZoneFacture.utilise); }

  std::vector<uint8_t> facture_;
  ZoneGroupes avant_;
};

TEST_F(PSOrigineExecutant, each_act_takes_its_executing_practitioner_from_the_act_flux) {
  const std::string flux = dossier_ / "Actes.par";
  const std::string cle = cle_luhn("00123456");
  thelvane::test::ecrire_fichier(flux, "[PS_sous_traitant]\r\nCode_sp\xE9" "cialit\xE9=7+21\r\n"
                                       "Num\xE9ro=00123456\r\nCle=" + cle +
                                       "\r\nCode_zone_tarifaire=24\r\n");
  Mode_KOB = 0x20;  // acts without display: no information box
  Ini_ViderSiModifie(flux.c_str());
  for (int32_t a = 1; a <= 3; ++a) EXPECT_EQ(Acte_DefinirPSSousTraitant(0, a, 0, flux.c_str()), 1);
  Octets attendu;
  for (const char* acte : {"1", "2", "3"}) {
    const std::string specialite = acte[0] == '1' ? "07" : "21";
    groupe(attendu, 1870, {acte, "00123456", cle, specialite, "24", "L", "0", "", "", ""});
    groupe(attendu, 1871, {acte, "991"});
  }
  EXPECT_EQ(utilise(), attendu);
  EXPECT_TRUE(boites().empty()) << boites()[0];

  // A fund of the flux, shown to the user with the speciality's label.
  Mode_KOB = 0;
  ZoneFacture.utilise = 0;
  Ini_ViderSiModifie(flux.c_str());
  thelvane::test::ecrire_fichier(flux, "[PS_sous_traitant]\r\nCode_specialite=07\r\n"
                                       "Numero=00123456\r\nCle=" + cle +
                                       "\r\nCode_zone_tarifaire=24\r\nCaisse=5\r\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Acte_DefinirPSSousTraitant(0, 1, 0, flux.c_str()), 1);
  const std::string sortie = testing::internal::GetCapturedStdout();
  Octets avec_caisse;
  groupe(avec_caisse, 1870, {"1", "00123456", cle, "07", "24", "L", "0", "", "", ""});
  groupe(avec_caisse, 1871, {"1", "05"});
  EXPECT_EQ(utilise(), avec_caisse);
  // The information box, as the headless shell prints it.
  EXPECT_NE(sortie.find("[BoiteMessage] "s + "Prestation effectuée par un PS sous-traitant : "
                                               "Spécialité Gynécologie obstétrique - Numéro "
                                               "d'identification 00123456"_w1252.c_str() + cle),
            std::string::npos)
      << sortie;
}

TEST_F(PSOrigineExecutant, refuses_an_act_whose_executing_practitioner_does_not_check) {
  const std::string flux = dossier_ / "Actes.par";
  struct Cas {
    const char* cles;
    int32_t resultat;
    std::string message;
  };
  const std::string titre = "Champ de donnée Actes - PS sous-traitant invalide"_w1252.c_str();
  const std::string titre_refus = "Champ de donnée PS sous-traitant invalide"_w1252.c_str();
  const Cas cas[] = {
      {"Code_specialite=0\r\n", 1, ""},
      {"Code_specialite=x\r\n", 0, titre + "|" + "Erreur de saisie Code spécialité"_w1252.c_str()},
      {"Code_specialite=07\r\nCode_zone_tarifaire=24\r\nMode_exercice=2\r\n", 0,
       titre_refus + "|Erreur de saisie de la condition (ou mode) d'exercice"},
      {"Code_specialite=07\r\nCode_zone_tarifaire=30\r\n", 0,
       titre_refus + "|" +
           "Le code de zone tarifaire est incorrect, vis à vis de la spécialité"_w1252.c_str()},
      // No label for 99: the mandatory speciality field is empty.
      {"Code_specialite=99\r\nCode_zone_tarifaire=24\r\n", 0,
       titre + "|" + "Erreur de saisie Spécialité"_w1252.c_str()},
  };
  Mode_KOB = 0x20;
  for (const Cas& c : cas) {
    boites().clear();
    ZoneFacture.utilise = 0;
    Ini_ViderSiModifie(flux.c_str());
    thelvane::test::ecrire_fichier(flux, std::string("[PS_sous_traitant]\r\n") + c.cles);
    EXPECT_EQ(Acte_DefinirPSSousTraitant(0, 1, 0, flux.c_str()), c.resultat) << c.cles;
    if (c.message.empty()) {
      EXPECT_TRUE(boites().empty()) << c.cles;
      EXPECT_EQ(ZoneFacture.utilise, 0u);
    } else {
      ASSERT_EQ(boites().size(), 1u) << c.cles;
      EXPECT_EQ(boites()[0], c.message + "|8") << c.cles;
    }
  }
}

TEST_F(PSOrigineExecutant, an_rpps_number_without_its_key_leaves_the_rpps_fields_empty) {
  const std::string flux = dossier_ / "Actes.par";
  const std::string cle = cle_luhn("00123456");
  Ini_ViderSiModifie(flux.c_str());
  thelvane::test::ecrire_fichier(flux, "[PS_sous_traitant]\r\nCode_specialite=07\r\n"
                                       "Numero=00123456\r\nCle=" + cle +
                                       "\r\nCode_zone_tarifaire=24\r\nNumero_RPPS=1000123456\r\n");
  Mode_KOB = 0x20;
  // The groups are in the zone when the check refuses the RPPS number without its key (the act
  // entry then drops them).
  EXPECT_EQ(Acte_DefinirPSSousTraitant(0, 1, 0, flux.c_str()), 0);
  Octets attendu;
  groupe(attendu, 1870, {"1", "00123456", cle, "07", "24", "L", "0", "", "", ""});
  groupe(attendu, 1871, {"1", "991"});
  EXPECT_EQ(utilise(), attendu);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0], "Champ de donnée PS sous-traitant invalide|"
                         "Erreur de saisie de la clé ou du numéro RPPS|8"_w1252.c_str());
}

TEST_F(PSOrigineExecutant, the_origin_practitioner_of_an_invoice_and_of_a_batch) {
  Situation s;
  s.numero_rp = "75154321";
  s.cle_rp = "9";
  const Octets ps = carte_ps({s});
  ecrire("PS", "Nom_origine", "MARTIN");
  ecrire("PS", "Prénom_origine"_w1252.c_str(), "PAUL");
  struct Cas {
    const char* idnat;
    bool groupe_1151;
  };
  for (const Cas& c : {Cas{"810001234567", true}, Cas{"0751543219", false}}) {
    ecrire("PS", "Idnat_origine", c.idnat);
    Octets attendu;
    groupe(attendu, 1150, {"75154321", "9", "MARTIN", "PAUL", "2"});
    if (c.groupe_1151) groupe(attendu, 1151, {"1000123456", "7"});
    Octets z(attendu.size() + 3, 0xEE);
    const uint64_t u = Facture_AjouterPSOrigine(1, ps.data(), ps.size(), z.data(), z.size(), 0);
    EXPECT_EQ(Octets(z.begin(), z.begin() + u), attendu) << c.idnat;
    // A target without room for a group gets nothing of it.
    Octets petite(10, 0);
    EXPECT_EQ(Facture_AjouterPSOrigine(1, ps.data(), ps.size(), petite.data(), petite.size(), 0),
              0u);
  }

  Octets lot;
  groupe(lot, 7, {"", "", "X"});
  const uint64_t avant = lot.size();
  Octets attendu;
  groupe(attendu, 7, {"75154321", "9", "X"});
  lot.resize(64);
  const uint64_t u =
      Lot_AjouterPSRemplace(7, 1, ps.data(), ps.size(), lot.data(), lot.size(), avant);
  EXPECT_EQ(Octets(lot.begin(), lot.begin() + u), attendu);
  // A situation without the replaced practitioner's fields leaves the group as it was.
  Octets sans;
  groupe(sans, 1, {"0"});
  groupe(sans, 2, {"\x01", "0"});
  EXPECT_EQ(Lot_AjouterPSRemplace(7, 1, sans.data(), sans.size(), lot.data(), lot.size(), u),
            u + 0);
}

}  // namespace
