// The rules' reports: each kind lands in Erreurs.par as python3's configparser reads it, shown
// or not by the interaction flags; a forcible error forced by the act flux leaves its letter on
// the invoice or the act, refused it is reported with its code; the rules switch; the act-flux
// reader's order of files; the act walk of a zone mixing act groups.
#include "rapport_regles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rapport_regles_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;

class RapportRegles : public essai_regles::EssaiRegles {};

struct CasRapport {
  const char* nom;
  uint64_t mode;
  int32_t attendu;              // the group's result after the report
  std::size_t boites;           // message boxes shown
  const char* code;             // [Erreur] Code ("-" no key, "" no error)
  const char* signalement;      // [Signalements] Message_1 ("" none)
};

TEST_F(RapportRegles, each_kind_reports_into_erreurs_par_and_shows_only_outside_automatic_mode) {
  const std::string texte = w("Nature d'assurance incompatible avec la qualité du bénéficiaire"_w1252.c_str());
  const std::string titre = "Erreur de tarification";
  using Rapport = int32_t (*)(const std::string&, const std::string&);
  struct Cas {
    CasRapport c;
    Rapport rapport;
  };
  const std::vector<Cas> cas = {
      {{"erreur", 0, 0, 1, "-", ""},
       [](const std::string& t, const std::string& ti) { return Regle_Erreur(0, t, ti); }},
      {{"erreur avec code", 0, 0, 1, "P2105", ""},
       [](const std::string& t, const std::string& ti) { return Regle_ErreurCode(0, 0x2105, t, ti); }},
      {{"signalement", 0, 1, 1, "",
        "Nature d'assurance incompatible avec la qualité du bénéficiaire"},
       [](const std::string& t, const std::string& ti) { return Regle_Signalement(0, t, ti); }},
      {{"signalement automatique", 0x20, 1, 0, "",
        "Nature d'assurance incompatible avec la qualité du bénéficiaire"},
       [](const std::string& t, const std::string& ti) { return Regle_Signalement(0, t, ti); }},
      {{"question automatique, Non par défaut", 0x20, 3, 0, "",
        "Nature d'assurance incompatible avec la qualité du bénéficiaire -> Non"},
       [](const std::string& t, const std::string& ti) {
         return Regle_Question(0, t, ti, kRegleIconeQuestion | kRegleNonParDefaut);
       }},
      {{"question automatique, Oui par défaut", 0x20, 2, 0, "",
        "Nature d'assurance incompatible avec la qualité du bénéficiaire -> Oui"},
       [](const std::string& t, const std::string& ti) {
         return Regle_Question(0, t, ti, kRegleIconeQuestion);
       }},
  };
  std::vector<std::string> fichiers;
  for (const Cas& k : cas) {
    SCOPED_TRACE(k.c.nom);
    essai_regles::monde().boites.clear();
    essai_regles::monde().mode = k.c.mode;
    EXPECT_EQ(k.rapport(texte, titre), k.c.attendu);
    EXPECT_EQ(essai_regles::monde().boites.size(), k.c.boites);
    fichiers.push_back(garder_erreurs());
  }
  const auto lus = relire(fichiers);
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const CasRapport& c = cas[i].c;
    SCOPED_TRACE(c.nom);
    const auto& e = lus[i];
    if (*c.code != '\0') {
      // Kind P without a code writes no code key; with one, "P" and four hex digits.
      const auto it = e.find("Erreur/Code");
      EXPECT_EQ(it == e.end() ? std::string("-") : it->second, c.code);
      EXPECT_EQ(e.at("Erreur/Message"), "Nature d'assurance incompatible avec la qualité du bénéficiaire");
      EXPECT_EQ(e.at("Erreur/Titre"), titre);
    }
    if (*c.signalement != '\0') {
      EXPECT_EQ(signalements(e), c.signalement);
    }
  }
}

TEST_F(RapportRegles, a_forcible_error_forced_by_the_act_flux_leaves_its_letter_else_fails_with_its_code) {
  facture({{1100, {"", "0"}},
           {1440, {"", "", ""}},
           {1600, {"1", "1610", "1"}},
           {1610, {"1", "20261214"}},
           {1600, {"2", "1610", "2"}},
           {1610, {"2", "20261214"}},
           {1820, {"2", ""}}});
  essai_regles::monde().mode = 0x21;  // a host program's command in automatic definition
  profil("Prestation", "Forcage", "N");
  flux("Forçage"_w1252.c_str(), "P2125", "O");
  const std::string texte = "Regle";

  // Forced on the invoice: letter in 1440/1, no report.
  EXPECT_EQ(Regle_ErreurForcable(0, 0x2125, texte, "Erreur de tarification", {'T', 0, 0, 0}), 1);
  EXPECT_EQ(champ(1440, 1, 1), "T");
  EXPECT_EQ(erreurs().count("Erreur/Code"), 0u);
  // Forced on act 2: its block takes a group 2000 (act number, letter).
  EXPECT_EQ(Regle_ErreurForcable(0, 0x2125, texte, "Erreur de tarification", {'C', 1610, 2, 2}), 1);
  EXPECT_EQ(champ(2000, 1, 1), "2");
  EXPECT_EQ(champ(2000, 1, 2), "C");
  // Another rule is not forced: reported with its code and the automatic mode's mention.
  EXPECT_EQ(Regle_ErreurForcable(0, 0x2126, texte, "Erreur de tarification", {'T', 0, 0, 0}), 0);
  const auto e = erreurs();
  EXPECT_EQ(e.at("Erreur/Code"), "P2126");
  EXPECT_EQ(e.at("Erreur/Message"), "Regle (cette règle peut être forcée)");
  // No forcing question was shown; the error itself is (the bridge's choice for errors).
  ASSERT_EQ(essai_regles::monde().boites.size(), 1u);
  EXPECT_EQ(essai_regles::monde().boites[0].titre, "Erreur de tarification [P2126]");
}

// A forcing the invoice cannot carry is no forcing: with no room left for the act's group 2000
// the forced rule fails, and the zone is as it was.
TEST_F(RapportRegles, a_forcing_that_does_not_fit_the_invoice_fails_the_rule) {
  facture({{1100, {"", "0"}},
           {1440, {"", "", ""}},
           {1600, {"1", "1610", "1"}},
           {1610, {"1", "20261214"}}});
  ZoneFacture.capacite = ZoneFacture.utilise;
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  essai_regles::monde().mode = 0x21;
  profil("Prestation", "Forcage", "N");
  flux("For\xE7" "age", "P2125", "O");
  EXPECT_EQ(Regle_ErreurForcable(0, 0x2125, "Regle", "Erreur de tarification", {'C', 1610, 1, 1}), 0);
  EXPECT_EQ(std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise),
            avant);
}

TEST_F(RapportRegles, the_rules_switch_and_the_act_number_suffix) {
  EXPECT_EQ(Regles_Resultat(0), 0);
  profil("FSE", "Règles"_w1252.c_str(), "n");
  EXPECT_EQ(Regles_Resultat(0), 1);
  profil("FSE", "Règles"_w1252.c_str(), "O");
  EXPECT_EQ(Regles_Resultat(0), 0);
  // A profile given by the caller decides instead of the main one.
  const std::string autre = dossier_ / "autre.ini";
  WritePrivateProfileString("FSE", "Règles"_w1252.c_str(), "N", autre.c_str());
  EXPECT_EQ(Regles_Resultat(0, autre.c_str()), 1);
  EXPECT_EQ(Regle_TexteActe("Prescription nécessaire", 3), "Prescription nécessaire [3]");
}

TEST_F(RapportRegles, the_act_flux_reader_takes_actes_par_then_obactes_par_over_the_main_profile) {
  char v[8];
  EXPECT_EQ(FluxActes_LireChaine("AT", "Ajout_risque", v, sizeof v), 0);
  profil("AT", "Ajout_risque", "04");
  EXPECT_EQ(FluxActes_Lire("AT", "Ajout_risque"), "04");
  WritePrivateProfileString("AT", "Ajout_risque", "05", ob_actes_par().c_str());
  EXPECT_EQ(FluxActes_Lire("AT", "Ajout_risque"), "05");
  flux("AT", "Autre", "x");  // Actes.par exists now, without the key: the main profile's value
  EXPECT_EQ(FluxActes_Lire("AT", "Ajout_risque"), "04");
  flux("AT", "Ajout_risque", "0123456789");
  // Cut to the buffer, terminated.
  EXPECT_EQ(FluxActes_LireChaine("AT", "Ajout_risque", v, sizeof v), 7);
  EXPECT_STREQ(v, "0123456");
}

TEST_F(RapportRegles, the_act_walk_follows_the_index_and_finds_each_acts_block) {
  facture({{1100, {"", "0"}},
           {1600, {"1", "1630", "1"}},
           {1630, {"1", "20261201", "IK"}},
           {1820, {"1", "X1"}},
           {1600, {"2", "1610", "1"}},
           {1610, {"2", "20261202", "", "CCAM", "", "", "G"}},
           {2100, {"", "AAFA001"}},
           {1600, {"x", "16", ""}},  // no occurrence: left out
           {1600, {"4", "1610", "2"}},
           {1610, {"4", "20261203", "", "C"}},
           {1820, {"4", "X4"}}});
  const auto actes = Regles_Actes(ZoneFacture.donnees, ZoneFacture.utilise);
  ASSERT_EQ(actes.size(), 3u);
  const uint8_t* z = ZoneFacture.donnees;
  const uint64_t u = ZoneFacture.utilise;
  EXPECT_EQ(actes[0].groupe, 1630);
  EXPECT_EQ(actes[0].champ(z, u, zone_facture::Role::code), "IK");
  EXPECT_EQ(actes[0].champ_bloc(z, u, 1820, 2), "X1");
  EXPECT_EQ(actes[0].champ_bloc(z, u, 2100, 2), "");
  EXPECT_EQ(actes[1].numero, 2);
  EXPECT_EQ(actes[1].champ(z, u, zone_facture::Role::qualificatif), "G");
  EXPECT_EQ(actes[1].champ_bloc(z, u, 2100, 2), "AAFA001");
  EXPECT_EQ(actes[1].occurrence_bloc(z, u, 1820), 0);  // its block has none
  EXPECT_EQ(actes[2].index, 4);
  EXPECT_EQ(actes[2].occurrence_bloc(z, u, 1820), 2);
  EXPECT_EQ(actes[2].champ_bloc(z, u, 1820, 2), "X4");
}

}  // namespace
