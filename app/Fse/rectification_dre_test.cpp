#include "rectification_dre.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "amc_determination.h"
#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "commandes_facture.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "facture_courante.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "services_pont.h"
#include "tarif_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

constexpr const char* kAncien = "000000042";

// The DRE as it was formatted: head, a mutual's complementary part, acts of the three kinds with
// their AMC amounts and a marker, totals. `mode` is 1321/5.
std::string partie_dre(const std::string& mode) {
  return "1100||0||2||||||\n"
         "1110|000000042||202606140930|||\n"
         "1120|10000001|1|NOM|PRENOM||01|||||||||||\n"
         "1310|01|751|0751||\n"
         "1321|||||" + mode + "||||||||\n"
         "1330|||\n"
         "1410|2|\n"
         "1440|||\n"
         "1450||\n"
         "1511||\n"
         "1610|1|20260614|0|C||2500||||||2500||1750|750|\n"
         "2010|1|1\n"
         "1610|2|20260614|0|C||2500||||||2500||1750|750|\n"
         "1620|3|IK||800||||||300|\n"
         "1630|4|20260614|IFD|1|250||||||100|\n"
         "1910|4|6050|4200|1850|1900|1900\n";
}

// The marker group of a data file's block.
std::string marqueur(const std::string& texte) {
  const std::string t = thelvane::test::utf8_vers_w1252(texte);
  return std::string("\x00\x00", 2) + static_cast<char>(t.size() + 1) + static_cast<char>(t.size()) + t;
}
std::string octets(const std::string& texte) {
  const Octets z = depuis_texte(texte);
  return std::string(z.begin(), z.end());
}

// The annuaire of complementary insurers answers nothing.
int32_t annuaire_rechercher(int64_t) { return 1; }
void annuaire_terminer(int64_t) {}
int32_t annuaire_erreur() { return 0; }

class RectificationDRE : public essai_zuv::EssaiZUV {
 protected:
  void SetUp() override {
    EssaiZUV::SetUp();
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    ServicesPont pont;
    pont.mode_kob = [] { return Mode_KOB; };
    pont.boite_message = BoiteMessage;
    pont_avant_ = Pont_DefinirServices(pont);
    annuaire_avant_ = AnnuaireAMC_DefinirServices({annuaire_rechercher, annuaire_terminer, annuaire_erreur});
    thelvane::test::installer_norme_tab(dossier_.chemin(), {"Convention", "Regroup", "Correspond"});
    RepertoireCharge_Definir("Tables", dossier_.chemin().c_str());
    parametre("Date_du_jour", "15/06/26");
    parametre("Voir_table", "N");
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", fse().c_str(), Chemin_ProfilPrincipal());
    thelvane::test::creer_dossiers(fse());
    ASSERT_EQ(Charger_KOB(), 1);
    ps_ = depuis_texte("1|NOM\n2||||||||||||" "|1|01\n");
    droits_ = depuis_texte("101||||||||||01|751|0751\n104|NOM||PRENOM" + std::string(11, '|') + "|||\n" +
                           "107|87654321|OOOOOOOO|02|||\n108|202601010000|202612310000\n");
    droits_.resize(droits_.size() + 1024);
    ZonePS = ZoneGroupes{ps_.data(), ps_.size(), ps_.size(), 0};
    ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size() - 1024, 0};
    ZoneFacture = ZoneGroupes{};
    Mode_KOB = kModeCommandeHote | 0x20;
    IdFactureCourante_Definir(kAncien);
  }
  void TearDown() override {
    if (ZoneFacture.donnees != nullptr) Appel_KOB_LibererZoneMem(ZoneFacture.donnees);
    ZoneFacture = ZoneGroupes{};
    ZonePS = ZoneGroupes{};
    ZoneDroitsPatient = ZoneGroupes{};
    EXPECT_EQ(zones_en_cours_zuv(), 0);
    Terminer_KOB();
    Mode_KOB = 0;
    AnnuaireAMC_DefinirServices(annuaire_avant_);
    Pont_DefinirServices(pont_avant_);
    thelvane::coquille::installer(coquille_avant_);
    EssaiZUV::TearDown();
  }
  std::string fse() const { return dossier_ / "FSE"; }
  // The sent DRE's files: in a lot (.dr_), its index and its data file around the DRE part.
  void dre_envoyee(const std::string& partie, const std::string& num_ps = "", const std::string& envoi = "202606141200") {
    thelvane::test::ecrire_fichier(fse() + "/File000000042.dr_", "DRE");
    const std::string index = fse() + "/File000000042.hif";
    WritePrivateProfileString(kAncien, "NumPS", num_ps.empty() ? nullptr : num_ps.c_str(), index.c_str());
    WritePrivateProfileString(kAncien, "EnvoiDRE", envoi.empty() ? nullptr : envoi.c_str(), index.c_str());
    Ini_ViderSiModifie(index.c_str(), true);
    thelvane::test::ecrire_fichier(fse() + "/File000000042.kob", octets("101|carte\n") + marqueur("«««KOB") + partie +
                                                                      marqueur("KOB»»»"));
  }
  std::string facture_texte() const { return thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise); }
  std::vector<std::string> boites() const {
    std::vector<std::string> v;
    for (const auto& d : coquille_.dialogues()) v.push_back(d.titre + "|" + d.texte);
    return v;
  }

  thelvane::coquille::CoquilleSansEcran coquille_;
  Octets ps_, droits_;

 private:
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
  ServicesPont pont_avant_;
  ServicesAnnuaireAMC annuaire_avant_;
};

// The new DRE: a new number and the working day at 00:00, the old number and date kept in
// 1110/5-6, the acts' AMC amounts, markers and totals emptied, no act head left, the rectified
// invoice's reference and rectification code in 1321, the invoice kind D.
TEST_F(RectificationDRE, TheSentDREBecomesANewRectifyingDRE) {
  struct Cas {
    std::string mode, code;
  };
  for (const Cas& c : {Cas{"4 T1", "4 TA"}, Cas{"12", "  12"}}) {
    SCOPED_TRACE(c.mode);
    IdFactureCourante_Definir(kAncien);
    dre_envoyee(octets(partie_dre(c.mode)));
    ASSERT_EQ(DRE_Rectifier(0, 0), 0);
    char courant[16] = {};
    IdFactureCourante_Lire(courant);
    const std::string t = facture_texte();
    EXPECT_NE(std::string(courant), kAncien);
    EXPECT_NE(t.find("1110|" + std::string(courant) + "||202606150000||000000042|202606140930\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("\n1600|"), std::string::npos) << t;
    EXPECT_EQ(t.find("\n2010|"), std::string::npos) << t;
    EXPECT_NE(t.find("1610|1|20260614|0|C||2500||||||2500||1750||\n"), std::string::npos) << t;
    EXPECT_NE(t.find("1620|3|IK||800||||||"), std::string::npos) << t;
    EXPECT_NE(t.find("1910|4|6050|4200|1850||\n"), std::string::npos) << t;
    const std::string reference = "000000042       ";
    EXPECT_NE(t.find("1321||87654321|"), std::string::npos) << t;
    EXPECT_NE(t.find("|" + reference + "|" + c.code + "|"), std::string::npos) << t;
    EXPECT_EQ(Ini_LireCle("Facture", "Type", "", Chemin_ProfilPrincipal()), "D");
    // The tariff front was not asked: the invoice's case (AMO-only payment) takes the local path.
    EXPECT_EQ(nombre_appels_zuv(), 0);
  }
}

// A DRE sent outside the AMC's tiers payant ("12H…") to an insurer the card's group 109 names
// with its period, an indicator allowing it (12) and its complete DRE addressing: the insurer is
// determined again with the letter 'N', group 1321 stays, the front prices it, and the
// rectification code becomes "12HA".
TEST_F(RectificationDRE, AnInsurerOutsideTiersPayantKeepsItsGroupAndItsCodeEndsInA) {
  droits_ = depuis_texte("101||||||||||01|751|0751\n104|NOM||PRENOM" + std::string(11, '|') + "|||\n" +
                         "109|12345678|ASSUREUR||12|20260101|20261231|AB|123|dre.assureur.fr|\n");
  droits_.resize(droits_.size() + 1024);
  ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size() - 1024, 0};
  profil("Tarifs", "PMSS", "3864");
  repondre_zuv("Tarification", 0, {{1910, {"", "", "", "", "1500", "1500"}}});
  dre_envoyee(octets(partie_dre("12HB")));
  ASSERT_EQ(DRE_Rectifier(0, 0), 0);
  const std::string t = facture_texte();
  EXPECT_NE(t.find("|000000042       |12HA|"), std::string::npos) << t;
  EXPECT_EQ(t.find("\n1600|"), std::string::npos) << t;
  EXPECT_EQ(t.find("\n2010|"), std::string::npos) << t;
  EXPECT_EQ(Ini_LireCle("Facture", "Type", "", Chemin_ProfilPrincipal()), "D");
  ASSERT_EQ(nombre_appels_zuv(), 1);
  // The front saw the rectified DRE's insurer group before its code was set.
  EXPECT_NE(appel_zuv(0).requete.find("\n1321|"), std::string::npos);
}

// Refusals before anything is built, each with its message; a simulation case builds nothing.
TEST_F(RectificationDRE, RefusalsAndSimulation) {
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    std::string boite;
  };
  const std::string relecture = "Erreur relecture DRE|";
  std::string grande = octets(partie_dre("4 T1"));
  grande += octets("1720|" + std::string(100, 'x') + "\n");
  while (grande.size() <= 65536) grande += octets("1720|" + std::string(100, 'x') + "\n");
  const std::vector<Cas> cas = {
      {"not in a lot", [] {},
       relecture + "La DRE sélectionnée n'existe pas, ou n'est pas mise en lot (voire pas de DRE sélectionnée)"_w1252.c_str()},
      {"another practitioner's",
       [this] {
         dre_envoyee(octets(partie_dre("4 T1")), "99999999");
         WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
       },
       std::string("Erreur sélection DRE|"_w1252.c_str()) + "La DRE sélectionnée n'appartient pas au PS en cours"_w1252.c_str()},
      {"not sent", [this] { dre_envoyee(octets(partie_dre("4 T1")), "", ""); },
       relecture + "La DRE sélectionnée n'a pas été envoyée"_w1252.c_str()},
      {"larger than the invoice zone", [this, &grande] { dre_envoyee(grande); },
       relecture + "La DRE sélectionnée est trop volumineuse pour être rectifiée"_w1252.c_str()},
  };
  Mode_KOB = 0;  // every refusal shown
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    for (const char* ext : {".dr_", ".hif", ".kob"}) std::remove((fse() + "/File000000042" + ext).c_str());
    WritePrivateProfileString("PS", "Identifiant", nullptr, Chemin_ProfilPrincipal());
    WritePrivateProfileString("Facture", "Type", "F", Chemin_ProfilPrincipal());
    c.preparer();
    const std::size_t avant = coquille_.dialogues().size();
    EXPECT_EQ(DRE_Rectifier(0, 0), 1);
    ASSERT_EQ(coquille_.dialogues().size(), avant + 1);
    EXPECT_EQ(boites().back(), c.boite);
    char courant[16] = {};
    IdFactureCourante_Lire(courant);
    EXPECT_EQ(std::string(courant), kAncien);
    EXPECT_EQ(Ini_LireCle("Facture", "Type", "", Chemin_ProfilPrincipal()), "F");
  }
  dre_envoyee(octets(partie_dre("4 T1")));
  EXPECT_EQ(DRE_Rectifier(3, 0), 0);
  EXPECT_EQ(ZoneFacture.utilise, 0u);
  DefinirCasSimulation(0);
}

// Command 63 runs the rectification in place of its not-yet-available re-read.
TEST_F(RectificationDRE, CommandSixtyThreeUsesIt) {
  const ServicesCommandesFacture avant = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(avant);
  RectificationDRE_Installer();
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  EXPECT_EQ(s.DRE_RelireRectification, &DRE_Rectifier);
  CommandesFacture_DefinirServices(avant);
}

}  // namespace
