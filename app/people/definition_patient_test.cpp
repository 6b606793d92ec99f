#include "definition_patient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_patient_essai_test.h"
#include "dossier_application.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "support_test.h"
#include "tables_tab.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;

class DefinitionPatient : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    thelvane::test::installer_norme_tab(dossier_.chemin(), {"Qualite"});
    thelvane::test::ecrire_fichier(dossier_ / "Regimes.tab",
                                   "Regimes\r\nVersion: 1\r\n#DEBUT\r\n01,Regime general\r\n"
                                   "03,Regime des independants\r\n#FIN\r\n");
  }
};

// The ten text fields of the definition dialog, with valid values.
struct Entree {
  std::vector<std::string> textes{"", "", "Enfant", "", "", "DUPONT", "JEAN",
                                  "1750569123456", "46", "Regime general"};
  std::vector<int32_t> entiers{1, 0, 0, 123};

  int32_t valider() {
    std::vector<std::vector<char>> tampons;
    std::vector<char*> pointeurs;
    for (const std::string& t : textes) tampons.emplace_back(t.begin(), t.end()), tampons.back().push_back('\0');
    for (auto& t : tampons) pointeurs.push_back(t.data());
    const int32_t r = DefinitionPatient_Valider(
        0, 1, pointeurs.data(), static_cast<int32_t>(pointeurs.size()), 0, nullptr, 0, 1,
        entiers.data(), static_cast<int32_t>(entiers.size()), 0, nullptr, 0, 0, nullptr, 0);
    return r;
  }
};

TEST_F(DefinitionPatient, the_entry_is_refused_for_a_bad_qualite_number_key_or_twin_rank) {
  struct Cas {
    const char* nom;
    int32_t champ;  // text field changed, or -1 for the twin rank
    const char* valeur;
    int32_t attendu;
    const char* refus;  // the refusal message's beginning, "" when accepted
  };
  const Cas cas[] = {
      {"valid", 2, "Enfant", 1, ""},
      {"unknown qualite", 2, "Cousin", 0, "Erreur de saisie qualité du bénéficiaire"},
      {"own number of a bad form", 3, "17505691234", 0,
       "Erreur de saisie du numéro de matricule certifié/individuel"},
      {"own key alone", 4, "46", 0, "Erreur de saisie du numéro de matricule certifié/individuel"},
      {"insured key wrong", 8, "47", 0, "Erreur de saisie de la clé ou du numéro de matricule assuré"},
      {"insured number empty", 7, "", 0, "Erreur de saisie du numéro de matricule assuré"},
      {"twin rank 0", -1, "0", 0, "Erreur de saisie Rang gémellaire bénéficiaire"},
      {"twin rank 10", -1, "10", 0, "Erreur de saisie Rang gémellaire bénéficiaire"},
      {"twin rank 1", -1, "1", 1, ""},
      {"twin rank 9", -1, "9", 1, ""},
  };
  for (const Cas& c : cas) {
    Entree e;
    if (c.champ >= 0)
      e.textes[static_cast<std::size_t>(c.champ)] = thelvane::test::utf8_vers_w1252(c.valeur);
    else
      e.entiers[0] = std::stoi(c.valeur);
    Dlg_DefinirMessageRefus("");
    EXPECT_EQ(e.valider(), c.attendu) << c.nom;
    EXPECT_EQ(std::string(Dlg_LireMessageRefus()).rfind(thelvane::test::utf8_vers_w1252(c.refus), 0), 0u)
        << c.nom << ": " << Dlg_LireMessageRefus();
  }
}

TEST_F(DefinitionPatient, an_insured_persons_other_number_is_shown_and_regime_03_centres_gain_a_digit) {
  // Qualité "Assuré" (00) with an own number that is not the insured number: shown, accepted.
  Entree e;
  e.textes[2] = thelvane::test::utf8_vers_w1252("Assuré");
  e.textes[3] = "2800675111222";
  e.textes[4] = "05";
  EXPECT_EQ(e.valider(), 1);
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  EXPECT_NE(coquille_.dialogues()[0].texte.find("incoherente"), std::string::npos);
  // Régime 03: a three-digit centre becomes four digits; four digits stay.
  struct Cas {
    const char* regime;
    int32_t centre;
    int32_t attendu;
  };
  for (const Cas& c : {Cas{"Regime des independants", 123, 1230},
                       Cas{"Regime des independants", 1234, 1234},
                       Cas{"Regime general", 123, 123}}) {
    Entree f;
    f.textes[9] = c.regime;
    f.entiers[3] = c.centre;
    EXPECT_EQ(f.valider(), 1);
    EXPECT_EQ(f.entiers[3], c.attendu) << c.regime << " " << c.centre;
  }
}

TEST_F(DefinitionPatient, a_new_qualite_empties_the_insured_persons_fields) {
  char nom[16] = "DUPONT", prenom[16] = "JEAN", autre[16] = "X";
  char* textes[10] = {autre, autre, autre, autre, autre, nom, prenom, autre, autre, autre};
  int64_t dates[2] = {20260101, 19600101};
  int32_t sortie[8] = {};
  auto changer = [&](int32_t controle, int32_t declare, int32_t taille) {
    return DefinitionPatient_SurChangement(controle, declare, 500, textes, 10, 0, 0, nullptr, 0, 0,
                                           0, nullptr, 0, 0, 0, nullptr, 0, 1, 900, dates, 2,
                                           reinterpret_cast<char*>(sortie), taille);
  };
  EXPECT_EQ(changer(503, 1, sizeof sortie), 0);  // another field
  EXPECT_EQ(changer(502, 0, sizeof sortie), 0);  // not a change of the qualité
  EXPECT_STREQ(nom, "DUPONT");
  EXPECT_EQ(changer(502, 1, sizeof sortie), 3);
  EXPECT_STREQ(nom, "");
  EXPECT_STREQ(prenom, "");
  EXPECT_EQ(dates[1], 0);
  EXPECT_EQ(dates[0], 20260101);
  EXPECT_EQ(sortie[0], -505);
  EXPECT_EQ(sortie[1], -506);
  EXPECT_EQ(sortie[2], -903);
  // A list with room for two lists two.
  EXPECT_EQ(changer(502, 1, 2 * sizeof(int32_t)), 2);
}

TEST_F(DefinitionPatient, the_amc_extension_writes_the_chosen_end_date) {
  struct Cas {
    const char* reponse;
    int32_t attendu;
    const char* date2;
  };
  const Cas cas[] = {{"Prolongation de droits AMC (par forçage)|900=31/12/2026|Annuler\n", 0, "-"},
                     {"Prolongation de droits AMC (par forçage)|900=31/12/2026|OK\n", 1, "31/12/2026"},
                     // The date already forced is the default.
                     {"Prolongation de droits AMC (par forçage)|OK\n", 1, "31/12/2026"}};
  for (const Cas& c : cas) {
    EXPECT_EQ(repondre(c.reponse, [] { return ProlongerDroitsAMC(0); }), c.attendu)
        << c.reponse;
    char t[32];
    GetPrivateProfileString("AMC", "Date2", "-", t, sizeof t, Chemin_ProfilPrincipal());
    EXPECT_STREQ(t, c.date2) << c.reponse;
  }
}

}  // namespace
