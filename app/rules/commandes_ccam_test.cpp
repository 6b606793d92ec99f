// The CCAM commands' framework side: what a modification and a cancel send for each type of data
// (the new value's group behind the first, the sector group last), the save that follows whatever
// the status, "Pas de choix" and a cancelled value dialog sending nothing, the code check of the
// dialogs, and a search's lines. Requests are decoded by frameworks/actrules/decodeur_zone.py.
#include "commandes_ccam.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "configuration_demarrage.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "fenetres_texte.h"
#include "norme_tab_test.h"
#include "profils.h"
#include "requetes_vod_essai_test.h"

namespace {

// What the framework's modification services were asked, in order.
struct Demandes {
  std::vector<std::string> appels;    // "modifier <id> <date>", "annuler <id>", "sauvegarder <c>"
  std::vector<std::string> requetes;  // the request zones' bytes
  uint16_t statut = 0;
  uint16_t statut_sauvegarde = 0;
  std::vector<std::string> codes;     // the keyword search's answer
};
Demandes& demandes() {
  static Demandes d;
  return d;
}

class CommandesCCAM : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    tables_ = dossier_.chemin() + "/Tables";
    thelvane::test::installer_norme_tab(tables_, {"CCAMTables"});
    RepertoireCharge_Definir("Tables", tables_.c_str());
    parametre("Date_du_jour", "15/06/26");
    demandes() = Demandes{};
    ServicesModificationCCAM s;
    s.modifier = [](const char* id, const char* date, const RequeteVOD& r) -> uint16_t {
      demandes().appels.push_back(std::string("modifier ") + id + " " + date);
      demandes().requetes.emplace_back(reinterpret_cast<const char*>(r.donnees()), r.longueur());
      return demandes().statut;
    };
    s.annuler = [](const char* id, const RequeteVOD& r) -> uint16_t {
      demandes().appels.push_back(std::string("annuler ") + id);
      demandes().requetes.emplace_back(reinterpret_cast<const char*>(r.donnees()), r.longueur());
      return demandes().statut;
    };
    s.sauvegarder = [](const char* c) -> uint16_t {
      demandes().appels.push_back(std::string("sauvegarder ") + c);
      return demandes().statut_sauvegarde;
    };
    s.recharger = []() -> int32_t {
      demandes().appels.push_back("recharger");
      return 1;
    };
    avant_ = ModificationCCAM_DefinirServices(s);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(3000));
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    charger();
  }
  void TearDown() override {
    thelvane::coquille::installer(coquille_avant_);
    ModificationCCAM_DefinirServices(avant_);
    Dlg_Effacer();
    RepertoireCharge_Definir("Tables", "");
    EssaiVOD::TearDown();
  }
  int32_t avec_dialogues(const std::string& reponses, const std::function<int32_t()>& travail) {
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, travail, {});
  }
  std::string requete(std::size_t i) const { return decoder(demandes().requetes.at(i)); }

  std::string tables_;
  ServicesModificationCCAM avant_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
};

TEST_F(CommandesCCAM, an_amount_typed_12_5_is_sent_as_1250_behind_the_first_group_then_saved) {
  const int32_t r = avec_dialogues("Paramétrer un montant|800=12.5|OK\n", [] {
    return CCAM_ModifierDonnee(0, "Prix modifiable", "HBLD001", "1");
  });
  EXPECT_EQ(r, 1);
  ASSERT_EQ(demandes().appels,
            (std::vector<std::string>{"modifier CCAM-37 20260615", "sauvegarder HBLD001"}));
  const std::string q = requete(0);
  const std::size_t premier = q.find("3102|HBLD001|1|0"), valeur = q.find("3117|1250"),
                    secteur = q.find("3103|");
  EXPECT_NE(premier, std::string::npos) << q;
  EXPECT_NE(valeur, std::string::npos) << q;
  EXPECT_NE(secteur, std::string::npos) << q;
  EXPECT_LT(premier, valeur);
  EXPECT_LT(valeur, secteur);
}

// A refused modification changed nothing: it is reported and the modifications file is not
// saved (a save would rewrite it and raise its revision for nothing).
TEST_F(CommandesCCAM, a_code_goes_into_3110_and_a_refusal_is_reported_and_nothing_saved) {
  demandes().statut = 0xD001;
  const int32_t r = avec_dialogues("Paramétrer un code|500=ADC|OK\nErreur d'enregistrement pour :|OK\n", [] {
    return CCAM_ModifierDonnee(0, "Code de regroupement", "HBLD001", "1");
  });
  EXPECT_EQ(r, 0);
  ASSERT_EQ(demandes().appels, (std::vector<std::string>{"modifier CCAM-42 20260615"}));
  EXPECT_NE(requete(0).find("3101|HBLD001|1"), std::string::npos) << requete(0);
  EXPECT_NE(requete(0).find("3110|ADC"), std::string::npos) << requete(0);
}

TEST_F(CommandesCCAM, no_choice_or_a_cancelled_value_sends_nothing) {
  EXPECT_EQ(CCAM_ModifierDonnee(0, "Pas de choix", "HBLD001", "1"), 0);
  EXPECT_EQ(CCAM_AnnulerModification(0, "Pas de choix", "HBLD001", "1"), 0);
  EXPECT_EQ(avec_dialogues("Paramétrer un montant|Annuler\n", [] {
              return CCAM_ModifierDonnee(0, "Prix modifiable", "HBLD001", "1");
            }),
            0);
  EXPECT_TRUE(demandes().appels.empty());
}

TEST_F(CommandesCCAM, a_cancel_sends_the_first_group_alone_then_saves) {
  EXPECT_EQ(CCAM_AnnulerModification(0, "Prix modifiable", "HBLD001", "1"), 1);
  ASSERT_EQ(demandes().appels, (std::vector<std::string>{"annuler CCAM-37", "sauvegarder HBLD001"}));
  EXPECT_EQ(requete(0), "3102|HBLD001|1|0");
}

// A change the framework applied in memory but could not save would price the next invoices
// and be lost at the next start: the referential is read again from its files and the change is
// reported as failed, a modification and a cancel alike.
TEST_F(CommandesCCAM, a_change_whose_save_fails_is_undone_and_reported_as_failed) {
  demandes().statut_sauvegarde = 0xD700;
  EXPECT_EQ(avec_dialogues("Paramétrer un montant|800=52.5|OK\nErreur d'enregistrement pour :|OK\n", [] {
              return CCAM_ModifierDonnee(0, "Prix modifiable", "HBLD001", "1");
            }),
            0);
  EXPECT_EQ(avec_dialogues("Erreur d'annulation pour :|OK\n", [] {
              return CCAM_AnnulerModification(0, "Prix modifiable", "HBLD001", "1");
            }),
            0);
  EXPECT_EQ(demandes().appels,
            (std::vector<std::string>{"modifier CCAM-37 20260615", "sauvegarder HBLD001", "recharger",
                                      "annuler CCAM-37", "sauvegarder HBLD001", "recharger"}));
}

TEST_F(CommandesCCAM, the_code_check_takes_seven_characters_or_a_star_alone) {
  struct Cas {
    const char* code;
    int32_t accepte;
  } cas[] = {{"HBLD001", 1}, {"*", 1}, {"AB12", 0}, {"AB*", 0}, {"", 0}, {"HBLD0012", 0}};
  for (const Cas& c : cas) EXPECT_EQ(CCAM_ValiderCode(0, c.code), c.accepte) << c.code;
}

TEST_F(CommandesCCAM, a_search_finding_three_codes_shows_four_lines) {
  // The result shown is also appended to Output.par of the interface directory.
  const std::string interface = dossier_.chemin() + "/Interf";
  thelvane::test::creer_dossiers(interface);
  profil(Ini_SectionRepertoires(), "Interface", interface.c_str());
  repondre("Filtre:HBLD", 0, {{3000, {"3", "HBLD001", "HBLD002", "HBLD003"}}});
  repondre("CCAM-8", 0, {{3112, {"Couronne"}}});
  EXPECT_EQ(avec_dialogues("", [] { return CCAM_RechercherParFiltre(0, "HBLD"); }), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(interface + "/Output.par"),
            "* R\xE9sultat :\nRecherche par filtre (HBLD) :\nHBLD001 - Couronne\nHBLD002 - Couronne\n"
            "HBLD003 - Couronne\n");
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(CommandesCCAM, the_modification_list_offers_no_choice_then_the_modifiable_types) {
  EXPECT_EQ(TypesDonneeCCAM_Liste("26+27+30+40"),
            "Code de regroupement+Prix modifiable+Suppl\xE9ment de charges+Seuil d'exon\xE9ration");
}

}  // namespace
