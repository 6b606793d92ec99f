#include "tarification_complementaire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "amc_determination.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fichier_donnees.h"
#include "profils.h"
#include "rapports_pont_essai_test.h"
#include "services_pont.h"
#include "tarif_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

// Every report of the pricing, captured warnings told "|shown" or "|hidden".
using essai_rapports::rapports;

// The practitioner card (two situations) and the rights (a head, two beneficiaries).
constexpr const char* kCartePS =
    "1|DUPONT\n"
    "2|s1|||||||premiere\n"
    "2|s2|||||||seconde\n";
constexpr const char* kDroits =
    "101|a|b|c|cle|e|f|g|h|5|j|k|7\n"
    "104|b1\n"
    "107|11111111|x|\n"
    "104|b2|||||||||z\n"
    "107|123|x|\n";

// An invoice of two acts: `drapeaux` is 1100/2, `tp` 1100/4.
std::string facture_texte(const std::string& drapeaux, const std::string& tp, const std::string& specialite = "01") {
  return "1100||" + drapeaux + "||" + tp + "||\n" +
         "1110|000000042||202612160000|||\n"
         "1120||||||" + specialite + "\n"
         "1180||\n"
         "1321||||||||||123|||\n"
         "1330|||\n"
         "1410|4|\n"
         "1440||L|\n"
         "1450|p|q\n"
         "1600|1|1610|1\n"
         "1610|1|20261216|0|C||2500||||||2500||1750||\n"
         "1720|x|y\n"
         "2010|1|1\n"
         "1600|2|1610|2\n"
         "1610|2|20261216|0|C||2500||||||2500||1750||\n"
         "1910|2|5000|3500|1500|100|250\n";
}

class Tarification : public essai_zuv::EssaiZUV {
 protected:
  void SetUp() override {
    EssaiZUV::SetUp();
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    pont_avant_ = essai_rapports::installer(true);
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    ZUV_Actives = 1;
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", (dossier_ / "FSE").c_str(), Chemin_ProfilPrincipal());
    thelvane::test::creer_dossiers(dossier_ / "FSE");
    profil("Tarifs", "PMSS", "3864");
    ps_ = depuis_texte(kCartePS);
    droits_ = depuis_texte(kDroits);
  }
  void TearDown() override {
    // Every zone the front handed out was given back, each once.
    EXPECT_EQ(zones_en_cours_zuv(), 0);
    EXPECT_EQ(liberations_inconnues_zuv(), 0);
    EXPECT_EQ(TarificationZUV_Etat().requete.donnees, nullptr);
    EXPECT_EQ(TarificationZUV_Etat().reponse.donnees, nullptr);
    Pont_DefinirServices(pont_avant_);
    thelvane::coquille::installer(coquille_avant_);
    Mode_KOB = 0;
    ZUV_Actives = 1;
    EssaiZUV::TearDown();
  }
  void facture_de(const std::string& texte) {
    const Octets z = depuis_texte(texte);
    facture_.assign(65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), 65536, z.size(), 0};
  }
  int32_t tarifer() { return TarificationComplementaire(0, ps_.data(), ps_.size(), droits_.data(), droits_.size()); }
  std::string champ(int32_t g, int32_t o, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  std::string kob() const { return dossier_ / "FSE/File000000042.kob"; }
  static std::vector<std::string> lignes(const std::string& t) {
    std::vector<std::string> v;
    std::istringstream s(t);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
  }

  // The boxes the pricing shows itself (through the shell): "<title>|<text>|<flags>".
  std::vector<std::string> boites_coquille() const {
    std::vector<std::string> v;
    for (const auto& d : coquille_.dialogues()) v.push_back(d.titre + "|" + d.texte + "|" + std::to_string(d.drapeaux));
    return v;
  }

  Octets ps_, droits_;
  thelvane::coquille::CoquilleSansEcran coquille_;

 private:
  ServicesPont pont_avant_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
};

// The front's calls through the double: each zone handed out (request, answer) is given back once,
// and a call without the front makes none.
TEST_F(Tarification, FrontCallsGiveEveryZoneBackOnce) {
  repondre_zuv("Tarification", 0, {{3750, {"10001", "vu"}}});
  sans_reponse_zuv("Assistance", 0x0301);
  ZoneRequeteZUV requete;
  ASSERT_EQ(FrontZUV_Allouer(100, requete), 0);
  ASSERT_NE(requete.donnees, nullptr);
  EXPECT_EQ(requete.capacite, 100u);
  requete.utilise = 3;
  std::memcpy(requete.donnees, "\x0d\xac\x00", 3);
  ZoneRequeteZUV reponse;
  EXPECT_EQ(FrontZUV_Tarification('P', requete, reponse), 0);
  ASSERT_NE(reponse.donnees, nullptr);
  EXPECT_EQ(decoder(std::string(reinterpret_cast<char*>(reponse.donnees), reponse.utilise)), "3750|10001|vu");
  ZoneRequeteZUV assistance;
  EXPECT_EQ(FrontZUV_Assistance('E', 3, requete, assistance), 0x0301);
  EXPECT_EQ(assistance.donnees, nullptr);
  EXPECT_EQ(zones_en_cours_zuv(), 2);
  FrontZUV_Liberer(reponse);
  FrontZUV_Liberer(reponse);  // emptied: nothing given back twice
  FrontZUV_Liberer(requete);
  EXPECT_EQ(zones_en_cours_zuv(), 0);
  ASSERT_EQ(nombre_appels_zuv(), 2);
  const essai_zuv::AppelZUV a = appel_zuv(1, false);
  EXPECT_EQ(a.fonction, "Assistance");
  EXPECT_EQ(a.motif, 'E');
  EXPECT_EQ(a.selection, 3);
  EXPECT_EQ(a.octets, std::string("\x0d\xac\x00", 3));

  echec_allocation(3, 0x0302);  // the request and the answer were the first two
  ZoneRequeteZUV refusee;
  EXPECT_EQ(FrontZUV_Allouer(10, refusee), 0x0302);
  EXPECT_EQ(refusee.donnees, nullptr);
  Terminer_ZUV();
  EXPECT_EQ(FrontZUV_Charge(), 0);
  EXPECT_EQ(FrontZUV_Allouer(10, refusee), kStatutZUVAbsent);
  EXPECT_EQ(FrontZUV_Tarification('P', requete, reponse), kStatutZUVAbsent);
  EXPECT_EQ(nombre_appels_zuv(), 2);
}

// A routed request of two acts (AMC type 3): the chosen situation and beneficiary, the card
// corrections, the invoice less its 1720 and empty 1180, a formula group closing each act's
// block, then the fund, coverage switch, PMSS and PR rates groups. The answer's amounts go into
// the invoice, and the request and answer are appended whole to the invoice data file, which
// stays its owner's alone.
TEST_F(Tarification, RoutedRequestCarriesTheChosenCardDataAndItsAnswerIsKept) {
  profil("PS", "Situation", "2");
  profil("PS", "Caisse", "7");
  profil("Bénéficiaire"_w1252.c_str(), "Rang", "2");
  profil("AMC", "Rang", "1");
  facture_de(facture_texte("8192", ""));
  const std::string ancien = "ancien contenu";
  thelvane::test::ecrire_fichier(kob(), ancien);
  repondre_zuv("Tarification", 0,
               {{1321, {"", "", "", "", "AB"}},
                {1450, {"X", "Y"}},
                {1610, {"1", "", "", "", "", "", "", "", "", "", "", "", "", "", "1200"}},
                {1610, {"2", "", "", "", "", "", "", "", "", "", "", "", "", "", "800"}},
                {1910, {"2", "", "", "", "2000", "2000"}}});

  ASSERT_EQ(tarifer(), 1);

  ASSERT_EQ(nombre_appels_zuv(), 1);
  const essai_zuv::AppelZUV a = appel_zuv(0);
  EXPECT_EQ(a.fonction, "Tarification");
  EXPECT_EQ(a.motif, 'P');
  const std::vector<std::string> l = lignes(a.requete);
  std::vector<std::string> ids;
  for (const std::string& x : l) ids.push_back(x.substr(0, x.find('|')));
  const std::vector<std::string> attendus = {"1",    "2",    "101",  "104",  "107",  "1100", "1110",
                                             "1120", "1321", "1330", "1410", "1440", "1450", "1600",
                                             "1610", "2010", "3710", "1600", "1610", "3710", "1910",
                                             "3500", "3700", "3730", "3740"};
  ASSERT_EQ(ids, attendus) << a.requete;
  EXPECT_EQ(l[0], "1|DUPONT");
  EXPECT_EQ(l[1], "2|s2|||||||SECONDE");
  EXPECT_EQ(l[2], "101|a|b|c||e|f|g|h|05|j|k|0007");
  EXPECT_EQ(l[3], "104|b2|||||||||");
  EXPECT_EQ(l[4], "107|00000123|x|12");
  EXPECT_EQ(l[16].rfind("3710|1|", 0), 0u) << l[16];
  EXPECT_EQ(l[19].rfind("3710|2|", 0), 0u) << l[19];
  EXPECT_EQ(l[21], "3500|07");
  EXPECT_EQ(l[22], "3700|1|");
  EXPECT_EQ(l[23], "3730|3864");
  EXPECT_EQ(l[24].rfind("3740|1750|1500|", 0), 0u) << l[24];
  EXPECT_EQ(std::count(l[24].begin(), l[24].end(), '|'), 9);

  EXPECT_EQ(champ(1321, 1, 5), "AB");
  EXPECT_EQ(champ(1450, 1, 1) + champ(1450, 1, 2), "XY");
  EXPECT_EQ(champ(1610, 1, 15) + "/" + champ(1610, 2, 15), "1200/800");
  EXPECT_EQ(champ(1910, 1, 5) + "/" + champ(1910, 1, 6), "2000/2000");
  EXPECT_EQ(Ini_LireCle("AMC", "Rang", "aucune", Chemin_ProfilPrincipal()), "aucune");
  EXPECT_NE(trace().find("ZUV_Tarification = 0  (taille="), std::string::npos);

  std::string contenu;
  ASSERT_TRUE(FichierDonnees_Charger(kob(), contenu));
  const std::string reponse = contenu.substr(ancien.size());
  const std::string debut = std::string("\x00\x00\x07\x06", 4) + "«««ZUV"_w1252.c_str();
  const std::string fin = std::string("\x00\x00\x07\x06", 4) + "ZUV»»»"_w1252.c_str();
  ASSERT_EQ(contenu.substr(0, ancien.size()), ancien);
  ASSERT_EQ(reponse.substr(0, debut.size()), debut);
  ASSERT_EQ(reponse.substr(debut.size(), a.octets.size()), a.octets);
  const std::string corps = reponse.substr(debut.size() + a.octets.size());
  ASSERT_GE(corps.size(), fin.size());
  EXPECT_EQ(corps.substr(corps.size() - fin.size()), fin);
  EXPECT_EQ(decoder(corps.substr(0, corps.size() - fin.size())).rfind("1321|||||AB\n1450|X|Y\n1610|1|", 0), 0u);
  struct stat s {};
  ASSERT_EQ(::stat(kob().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
}

// The beneficiary of a card holding one group 101 per beneficiary; the fund "000" without a
// setting; no 3740 for a speciality outside PR; an empty 107/3 without 1321/10 becomes "01".
TEST_F(Tarification, OneHeadPerBeneficiaryAndDefaults) {
  droits_ = depuis_texte("101|un\n107|1|x|\n101|deux\n107|2|x|\n");
  profil("Bénéficiaire"_w1252.c_str(), "Rang", "2");
  profil("Tarifs", "PMSS", nullptr);
  std::string f = facture_texte("8192", "", "24");
  f.replace(f.find("|123|"), 5, "||");
  facture_de(f);
  repondre_zuv("Tarification", 0, {{1910, {"2", "", "", "", "0", "0"}}});
  ASSERT_EQ(tarifer(), 1);
  const std::vector<std::string> l = lignes(appel_zuv(0).requete);
  ASSERT_GE(l.size(), 5u);
  EXPECT_EQ(l[2], "101|deux");
  EXPECT_EQ(l[3], "107|00000002|x|01");
  // Neither 3730 (no PMSS set, with its warning) nor 3740 (speciality 24) follow.
  EXPECT_EQ(l[l.size() - 2], "3500|000");
  EXPECT_EQ(l.back(), "3700|1|");
  EXPECT_EQ(boites_coquille(),
            std::vector<std::string>{std::string("Avertissement|") + "La valeur du PMSS n'est pas paramétrée"_w1252.c_str() + "|3"});
}

// The answer's diagnostics: what is reported, what is kept in 1100/6, the last code, and what
// an error leaves undone (no amounts, no block in the data file).
TEST_F(Tarification, DiagnosticsAreReportedByTheirWorstSeverity) {
  struct Cas {
    const char* nom;
    std::vector<thelvane::test::GroupeEssai> diagnostics;
    const char* niveau;
    int32_t resultat;
    std::string diagnostic_facture;
    std::string rapport;
    int64_t code;
  };
  const std::string titre = "Diagnostic Services de Tarification Spécifiques"_w1252.c_str();
  const std::vector<Cas> cas = {
      {"error first", {{3750, {"30042", "Refus", "Detail du refus"}}, {3750, {"10001", "Note"}}}, "0", 0,
       "Detail du refus", "boite|" + titre + "|1/ erreur 30042 : Refus [Detail du refus]\n2/ remarque 10001 : Note|8",
       100001},
      {"warning then remark above level 1", {{3750, {"20007", "Attention"}}, {3750, {"10003", "Info"}}}, "2", 1,
       "Attention", "signalement|" + titre + "|1/ avertissement 20007 : Attention|2|shown", 100003},
      {"remark then warning above level 1", {{3750, {"10003", "Info"}}, {3750, {"20007", "Attention", ""}}}, "2", 1,
       "", "signalement|" + titre + "|2/ avertissement 20007 : Attention|2|shown", 200007},
      {"remark alone", {{3750, {"10005", "Info", "plus"}}}, "0", 1, "plus",
       "signalement|" + titre + "|1/ remarque 10005 : Info [plus]|4|shown", 100005},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    rapports().clear();
    facture_de(facture_texte("8192", ""));
    thelvane::test::ecrire_fichier(kob(), "x");
    parametre("NivDiagZUV", c.niveau);
    std::vector<thelvane::test::GroupeEssai> reponse = c.diagnostics;
    reponse.push_back({1610, {"1", "", "", "", "", "", "", "", "", "", "", "", "", "", "1200"}});
    reponse.push_back({1910, {"2", "", "", "", "1200", "1200"}});
    std::string octets;
    for (const auto& g : reponse) {
      const Octets o = thelvane::test::zone_essai({g});
      octets.append(o.begin(), o.end());
    }
    repondre_zuv_octets("Tarification", 0, octets);
    EXPECT_EQ(tarifer(), c.resultat);
    EXPECT_EQ(champ(1100, 1, 6), c.diagnostic_facture);
    ASSERT_EQ(rapports().size(), 1u);
    EXPECT_EQ(rapports()[0], c.rapport);
    EXPECT_EQ(TarificationZUV_DernierDiagnostic(), c.code);
    std::string contenu;
    ASSERT_TRUE(FichierDonnees_Charger(kob(), contenu));
    EXPECT_EQ(contenu.size() > 1, c.resultat == 1);
    EXPECT_EQ(champ(1610, 1, 15), c.resultat == 1 ? "1200" : "");
    // The totals' field 5 follows field 6 only where the front did not answer for a routed case.
    EXPECT_EQ(champ(1910, 1, 5), c.resultat == 1 ? "1200" : "100");
  }
}

// Failures before and at the call: each reported once, the invoice untouched, every zone given
// back (the request too, after a refused status has named its groups).
TEST_F(Tarification, FailuresReportAndGiveEveryZoneBack) {
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    std::string rapport;
    int32_t appels;
  };
  const std::vector<Cas> cas = {
      {"status with an answer", [this] { repondre_zuv("Tarification", 0x0A01, {{3750, {"30001", "x"}}}); },
       "boite|Erreur ZUV [S0A01]|Erreur ZUV n\xB0 0A01|8", 1},
      {"status without answer", [this] { sans_reponse_zuv("Tarification", 0x0A02); },
       "boite|Erreur ZUV [S0A02]|Erreur ZUV n\xB0 0A02|8", 1},
      {"request not allocated", [this] { echec_allocation(1, 0x0301); },
       "boite|Fonction Korum|Erreur allocation Assistance ZUV|8", 0},
      {"front not loaded", [] { Terminer_ZUV(); },
       std::string("boite|Fonction Korum|") + "Tarification complémentaire impossible en l'absence des ZUV"_w1252.c_str() + "|8",
       0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    zuv<void (*)()>("TarifEssai_Reinitialiser")();
    if (FrontZUV_Charge() == 0) {
      ASSERT_EQ(Charger_ZUV(), 1);
    }
    rapports().clear();
    facture_de(facture_texte("8192", ""));
    const std::string avant = facture_octets();
    c.preparer();
    EXPECT_EQ(tarifer(), 0);
    EXPECT_EQ(nombre_appels_zuv(), c.appels);
    ASSERT_FALSE(rapports().empty());
    EXPECT_EQ(rapports().back(), c.rapport);
    EXPECT_EQ(facture_octets(), avant);
    EXPECT_EQ(zones_en_cours_zuv(), 0);
  }
}

// The front switched off: no call, the amounts stay the invoice's, the warning captured (not
// shown unattended), the totals' field 5 takes field 6, the card's 1450 dropped.
TEST_F(Tarification, FrontSwitchedOffTakesTheLocalPath) {
  Configuration_Reglages().zuv = 0;
  Mode_KOB = 0x20;
  facture_de(facture_texte("0", "2"));
  ASSERT_EQ(tarifer(), 1);
  EXPECT_EQ(nombre_appels_zuv(), 0);
  EXPECT_EQ(champ(1910, 1, 5), "250");
  EXPECT_EQ(champ(1450, 1, 1), "<absent>");
  ASSERT_GE(rapports().size(), 1u);
  EXPECT_EQ(rapports()[0],
            std::string("signalement|") + "Tarification part complémentaire avec des ZUV désactivées"_w1252.c_str() + "|" +
                "Attention, les montants de la part complémentaire proposés ne sont pas issus des moteurs de "
                "tarification KORUM-Orbile"_w1252.c_str() +
                "|2|hidden");
}

// An answer whose AMC total is 0 with AMC tiers payant drops the complementary part: a DRE asked
// for becomes an FSE with its warning; an FSE paid AMO and AMC becomes paid AMO only.
TEST_F(Tarification, NothingForTheInsurerDropsTheComplementaryPart) {
  struct Cas {
    const char* type;
    std::string type_apres, paiement, marqueur;
    size_t boites;
  };
  // The boxes add up from one case to the next: the second shows none more.
  for (const Cas& c : {Cas{"2", "F", "4", "1", 1}, Cas{"F", "F", "1", "<absent>", 1}}) {
    SCOPED_TRACE(c.type);
    rapports().clear();
    profil("Facture", "Type", c.type);
    facture_de(facture_texte("8192", "4"));
    repondre_zuv("Tarification", 0, {{1910, {"2", "", "", "", "0", "0"}}});
    ASSERT_EQ(tarifer(), 1);
    EXPECT_EQ(Ini_LireCle("Facture", "Type", "", Chemin_ProfilPrincipal()), c.type_apres);
    EXPECT_EQ(champ(1410, 1, 1), c.paiement);
    EXPECT_EQ(champ(2010, 1, 2), c.marqueur);
    for (int32_t g : {1321, 1330, 1450}) EXPECT_EQ(champ(g, 1, 1), "<absent>") << g;
    EXPECT_EQ(champ(1440, 1, 2), "");
    const std::vector<std::string> b = boites_coquille();
    ASSERT_EQ(b.size(), c.boites);
    if (c.boites == 1) {
      EXPECT_EQ(b.back(), std::string("Avertissement|") + "La DRE demandée est inutile et n'est donc pas crée"_w1252.c_str() + "|3");
    }
  }
}

}  // namespace
