#include "parcours_soins.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "configuration_demarrage.h"
#include "dialogue_essai_test.h"
#include "praticiens_essai_test.h"
#include "zone_groupes.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

const std::string kTitre = "Définir le contexte du parcours de soins";
const std::string kTitreChamp = "Champ de donnée Actes - MT invalide"_w1252.c_str();
const std::string kCle = "19800101/1/1800175123456";

class ParcoursSoins : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    // Situations of the pathway: 03 to 05 and 11 require the declaration (IPS T, R or O with
    // it, N or S without); 02 and 07 do not.
    thelvane::test::ecrire_fichier(
        dossier_ / "Tables/SitPdS.tab",
        "Situations du parcours de soins\r\nVersion: 1\r\n#DEBUT\r\n01,Acces direct specifique,0,A,A\r\n"
        "02,Urgence,0,U,U\r\n03,Medecin traitant,1,T,N\r\n04,Nouveau medecin traitant,1,T,N\r\n"
        "05,Medecin traitant remplace,1,R,N\r\n07,Hors residence,0,H,H\r\n"
        "11,Oriente par le MT,1,O,S\r\n12,Oriente par un autre medecin,0,M,M\r\n#FIN\r\n");
    // Emergency acts: the act code with the surcharge letter U.
    thelvane::test::ecrire_fichier(dossier_ / "Tables/Table5b.tab",
                                   "Urgences\r\nVersion: 1\r\n#DEBUT\r\nC,U,so\r\n#FIN\r\n");
    stricte_ = Configuration_Reglages().syntaxe_stricte;
    Configuration_Reglages().syntaxe_stricte = 1;
    facture("");
  }
  void TearDown() override {
    ZoneFacture = ZoneGroupes{};
    Configuration_Reglages().syntaxe_stricte = stricte_;
    PosteEssai::TearDown();
  }
  // An invoice with its patient (1130) and, when given, one act of that surcharge letter.
  void facture(const std::string& lettre) {
    std::string t = "1100" + std::string(10, '|') + "\n1130||1800175123456||19800101|1||||\n";
    if (!lettre.empty()) t += "1600|1|1610|1\n1610|1|202601050000||C|" + lettre + std::string(11, '|') + "\n";
    zone_ = depuis_texte(t);
    const uint64_t utilise = zone_.size();
    zone_.resize(utilise + 1024);
    ZoneFacture = ZoneGroupes{zone_.data(), zone_.size(), utilise, 0};
  }
  std::string flux() { return interface("Actes.par"); }
  // A new act flux: what the engine holds of the former one is written first, then dropped.
  void mt(const std::string& lignes) {
    Ini_ViderSiModifie(flux().c_str());
    thelvane::test::ecrire_fichier(flux(), "[MT]\r\n" + lignes);
    Ini_Revalider(flux().c_str());
  }
  std::string cle(const char* k) { return lire("MT", k, flux()); }
  int32_t cachee() {
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "-------H");
    boites().clear();
    return DialogueParcoursSoins(0);
  }
  // Shown; `geste` runs once while the dialog waits, as the user's live edits.
  int32_t montree(const std::string& reponse, const std::function<void()>& geste) {
    szParam_KOB[0] = '\0';
    boites().clear();
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(reponse))
      coquille_.ajouter_reponse_dialogue(titre, r);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(500));
    bool fait = false;
    return essai_dialogue::sur_travailleur(
        coquille_, [] { return DialogueParcoursSoins(0); },
        [&] {
          if (!fait && geste) geste();
          fait = true;
        });
  }
  static int32_t coche(int32_t i) {
    int32_t c = -1;
    Dlg_LireCase(i, &c);
    return c;
  }

  Octets zone_;
  int32_t stricte_ = 1;
};

TEST_F(ParcoursSoins, the_hidden_entry_checks_the_situation_and_writes_its_ips) {
  const std::string erreur = kTitreChamp + "|";
  struct Cas {
    std::string cles;
    std::string attendu;  // "" accepted, else the report's text
    std::string ips, top;
  };
  const Cas cas[] = {
      {"Code_PdS=03\r\nTop_MT=O\r\n", "", "T", "O"},
      {"Code_PdS=03\r\n", "La déclaration de médecin traitant n'est pas valorisée"_w1252.c_str(), "", ""},
      {"Code_PdS=03\r\nTop_MT=N\r\n",
       "La non déclaration de médecin traitant est valorisée à tort"_w1252.c_str(), "", ""},
      {"Code_PdS=02\r\nTop_MT=O\r\n",
       "La déclaration de médecin traitant est valorisée à tort"_w1252.c_str(), "", ""},
      {"Code_PdS=11\r\nTop_MT=O\r\n",
       "Nom et prénom du médecin ayant orienté obligatoires dans cette situation"_w1252.c_str(), "", ""},
      {"Code_PdS=11\r\nTop_MT=O\r\nNom=Martin\r\nPrenom=Paul\r\n", "", "O", "O"},
      // Without the declaration: column 4 of a situation that requires it, else column 3.
      {"Code_PdS=11\r\nTop_MT=N\r\nNom=Martin\r\nPrenom=Paul\r\n", "", "S", "N"},
      {"Code_PdS=07\r\nTop_MT=N\r\n", "", "H", "N"},
      {"Code_PdS=05\r\nTop_MT=O\r\nNom=Martin\r\n", "Erreur de saisie du nom ou prénom"_w1252.c_str(), "", ""},
      {"Code_PdS=99\r\n", "Erreur de saisie Situation PdS", "", ""},
      // Names from the flux are filtered before they are checked.
      {"Code_PdS=12\r\nNom=Martin\r\nPrenom=Jean-Paul\r\n", "", "M", "(none)"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cles);
    mt(c.cles);
    const int32_t r = cachee();
    if (c.attendu.empty()) {
      EXPECT_EQ(r, 1) << (boites().empty() ? "" : boites().back());
      EXPECT_EQ(cle("IPS"), c.ips);
      EXPECT_EQ(cle("Top_MT"), c.top);
      EXPECT_EQ(cle("Prenom"), "(none)");
    } else {
      EXPECT_EQ(r, 0);
      ASSERT_EQ(boites().size(), 1u);
      EXPECT_EQ(boites()[0], erreur + c.attendu + "|8");
    }
  }
  // A declaration neither "O" nor "N" under strict syntax makes the entry hidden, even without
  // the parameter, and fails on it.
  mt("Code_PdS=03\r\nTop_MT=X\r\n");
  szParam_KOB[0] = '\0';
  boites().clear();
  EXPECT_EQ(DialogueParcoursSoins(0), 0);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0], erreur + "Erreur de saisie Top MT|8");
}

TEST_F(ParcoursSoins, an_emergency_act_opens_on_situation_02) {
  facture("U");
  mt("");
  ASSERT_EQ(cachee(), 1) << (boites().empty() ? "" : boites().back());
  EXPECT_EQ(cle("Code_PdS"), "02");
  EXPECT_EQ(cle("IPS"), "U");
  facture("N");
  mt("");
  EXPECT_EQ(cachee(), 0);  // no situation
}

TEST_F(ParcoursSoins, choosing_a_situation_sets_the_boxes_and_they_exclude_each_other) {
  mt("");
  int32_t oui_apres_choix = -1;
  // The page submits the boxes as the change left them.
  EXPECT_EQ(montree(kTitre + "|500=Medecin traitant|600=1|OK\n",
                    [&] {
                      Dlg_AppliquerValeur(500, "Medecin traitant");
                      Dlg_NotifierSaisie(0);
                      oui_apres_choix = coche(0);
                    }),
            1);
  EXPECT_EQ(oui_apres_choix, 1);
  EXPECT_EQ(cle("Code_PdS"), "03");
  EXPECT_EQ(cle("Top_MT"), "O");
  EXPECT_EQ(cle("IPS"), "T");
  // "Non" checked after the choice unchecks "Oui"; the entry is refused, then cancelled: the
  // keys go.
  std::vector<int32_t> cases;
  EXPECT_EQ(montree(kTitre + "|500=Medecin traitant|600=0|601=1|OK\n",
                    [&] {
                      Dlg_AppliquerValeur(500, "Medecin traitant");
                      Dlg_NotifierSaisie(0);
                      Dlg_Case(1, 1);
                      Dlg_NotifierCase(1);
                      cases = {coche(0), coche(1)};
                    }),
            0);
  EXPECT_EQ(cases, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(cle("Code_PdS"), "(none)");
  EXPECT_EQ(cle("Top_MT"), "(none)");
}

TEST_F(ParcoursSoins, the_referring_doctor_file_is_taken_for_its_patient_and_consumed) {
  struct Cas {
    std::string cle_patient;
    int32_t attendu;
    std::string nom, prenom;
  };
  const Cas cas[] = {{kCle, 1, "DURAND", "LEA"},
                     {"", 1, "DURAND", "LEA"},
                     {"19800101/2/1800175123456", 0, "", ""}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cle_patient);
    mt("");
    thelvane::test::ecrire_fichier(interface("Actes_MT.par"),
                                   "[MT]\r\nCle_patient=" + c.cle_patient +
                                       "\r\nNom=DURAND\r\nPrenom=LEA\r\n");
    // The page submits the names the change put in the fields.
    std::string champs;
    const std::string noms = c.nom.empty() ? "" : "|501=" + c.nom + "|502=" + c.prenom;
    EXPECT_EQ(montree(kTitre + "|500=Oriente par le MT|600=1" + noms + "|OK\n",
                      [&] {
                        Dlg_AppliquerValeur(500, "Oriente par le MT");
                        Dlg_NotifierSaisie(0);
                        char n[64] = {}, p[64] = {};
                        Dlg_LireSaisie(1, n, sizeof n);
                        Dlg_LireSaisie(2, p, sizeof p);
                        champs = std::string(n) + "/" + p;
                      }),
              c.attendu);
    EXPECT_EQ(champs, c.nom + "/" + c.prenom);
    EXPECT_FALSE(thelvane::test::existe(interface("Actes_MT.par")));
    if (c.attendu == 1) {
      EXPECT_EQ(cle("Nom"), c.nom);
      EXPECT_EQ(cle("Prénom"_w1252.c_str()), c.prenom);
      EXPECT_EQ(cle("IPS"), "O");
    }
  }
}

}  // namespace
