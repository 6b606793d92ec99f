// The CCAM modification and search commands against the real act-coding framework on its test
// norm, with the norm's modifications file in the framework's modification folder: a price typed
// 12.5 is recorded, the file saved changes, and the framework loaded again consults the new
// price; a grouping code likewise; the cancel drops a price again; the keyword search lists the
// acts the norm indexes under it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "chemins.h"
#include "configuration_demarrage.h"
#include "commandes_ccam.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "norme_tab_test.h"
#include "norme_vod_essai_test.h"
#include "profils.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;

class CommandesCCAMNorme : public essai_vod::NormeVODReelle {
 protected:
  void SetUp() override {
    NormeVODReelle::SetUp();
    // The framework again, now with a modification folder holding the norm's modifications file.
    Terminer_VOD();
    modifs_ = kob_.api() + "/Modifs";
    thelvane::test::creer_dossiers(modifs_);
    thelvane::test::ecrire_fichier(
        fichier_modifs(),
        thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/vod/norme/modrefv2.vod"));
    thelvane::test::ecrire_fichier(kob_.conf() + "/korum.ini",
                                   "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nrepertoiretable=" +
                                       kob_.api() + "/Tables\r\nRepertoireModification=" + modifs_ +
                                       "\r\n");
    ASSERT_EQ(Charger_VOD(), 1);

    tables_contextes_grille();  // sector class 2, coverage class 1: grid 2
    thelvane::test::installer_norme_tab(kob_.api() + "/TablesApplication", {"CCAMTables"});
    parametre("Date_du_jour", "15/06/26");
    const std::string interface = kob_.api() + "/Interf";
    thelvane::test::creer_dossiers(interface);
    profil(Ini_SectionRepertoires(), "Interface", interface.c_str());
    sortie_ = interface + "/Output.par";
    facture_ = thelvane::test::zone_essai({{1100, {"1", "0"}}});
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), facture_.size(), 0};

    CommandesCCAM_Installer();
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(3000));
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
  }
  void TearDown() override {
    thelvane::coquille::installer(coquille_avant_);
    Dlg_Effacer();
    RepertoireCharge_Definir("Tables", "");
    NormeVODReelle::TearDown();
  }
  std::string fichier_modifs() const { return modifs_ + "/modrefv2.vod"; }
  int32_t avec_dialogues(const std::string& reponses, const std::function<int32_t()>& travail) {
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, travail, {});
  }
  // The price the consultation shows, with the framework loaded again from its files.
  std::string prix_recharge(const char* code) {
    Terminer_VOD();
    EXPECT_EQ(Charger_VOD(), 1);
    char texte[64] = "x";
    CCAM_ConsulterDonnee(0, "Prix unitaire", code, nullptr, "1", "", "", texte, sizeof texte);
    return texte;
  }

  std::string modifs_, sortie_;
  std::vector<uint8_t> facture_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
};

TEST_F(CommandesCCAMNorme, a_price_typed_12_5_is_saved_reloaded_then_cancelled) {
  const std::string livre = prix_recharge("ZBAA001");
  ASSERT_NE(livre, "12.50");
  ASSERT_NE(livre.find('.'), std::string::npos) << livre;
  const std::string fichier_avant = thelvane::test::lire_fichier(fichier_modifs());

  EXPECT_EQ(avec_dialogues("Paramétrer un montant|800=12.5|OK\n", [] {
              return CCAM_ModifierDonnee(0, "Prix modifiable", "ZBAA001", "1");
            }),
            1);
  EXPECT_NE(thelvane::test::lire_fichier(fichier_modifs()), fichier_avant);
  EXPECT_EQ(prix_recharge("ZBAA001"), "12.50");

  EXPECT_EQ(avec_dialogues("", [] { return CCAM_AnnulerModification(0, "Prix modifiable", "ZBAA001", "1"); }),
            1);
  EXPECT_EQ(prix_recharge("ZBAA001"), livre);
  // Nothing left to cancel: the framework's refusal is reported and the command answers 0.
  EXPECT_EQ(avec_dialogues("Erreur d'annulation pour :|OK\n", [] {
              return CCAM_AnnulerModification(0, "Prix modifiable", "ZBAA001", "1");
            }),
            0);
}

TEST_F(CommandesCCAMNorme, a_grouping_code_typed_is_saved_and_found_after_a_reload) {
  const auto regroupement = [] {
    ReponseVOD r;
    VOD_ConsulterGroupes("CCAM-42", DateTravailVOD(), {{3101, {"ZBAA001", "1"}}}, r);
    return r.champ(3118, 1, 1).value_or("");
  };
  EXPECT_EQ(regroupement(), "ADC");
  EXPECT_EQ(avec_dialogues("Paramétrer un code|500=ADA|OK\n", [] {
              return CCAM_ModifierDonnee(0, "Code de regroupement", "ZBAA001", "1");
            }),
            1);
  Terminer_VOD();
  ASSERT_EQ(Charger_VOD(), 1);
  EXPECT_EQ(regroupement(), "ADA");
  // A code the norm does not know is refused and reported.
  EXPECT_EQ(avec_dialogues("Paramétrer un code|500=ZZZ|OK\nErreur d'enregistrement pour :|OK\n", [] {
              return CCAM_ModifierDonnee(0, "Code de regroupement", "ZBAA001", "1");
            }),
            0);
  EXPECT_EQ(regroupement(), "ADA");
}

TEST_F(CommandesCCAMNorme, the_keyword_search_lists_the_acts_indexed_under_the_keyword) {
  EXPECT_EQ(avec_dialogues("", [] { return CCAM_RechercherParMotCle(0, "l\xE9sion"); }), 1);
  const std::string sortie = thelvane::test::lire_fichier(sortie_);
  EXPECT_NE(sortie.find("\nAAFA001 - "), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("\nBACA008 - "), std::string::npos) << sortie;
  EXPECT_EQ(sortie.find("HBGD035"), std::string::npos) << sortie;
}

// Every type of amount the modification dialog offers (the grouping code has its own test above)
// is modified by an amount typed at the working date (15 June 2026): the framework accepts it (the price on the grid of the
// practitioner's sector and coverage classes, the coverage class the one Table42 gives), the
// modifications file is saved, the framework loaded again consults the new value, and the
// cancel gives back the delivered one.
TEST_F(CommandesCCAMNorme, every_modifiable_type_is_modified_saved_reloaded_and_cancelled) {
  struct Cas {
    const char* type;   // the type name of CCAMTables, consulted under the same name
    const char* code;   // the act the dialog asks (the threshold is the practitioner's fund's)
    const char* saisie; // the dialog's answer
    const char* lu;     // the value consulted after the reload
  };
  const std::vector<Cas> cas = {
      {"Prix modifiable", "ZBAA001", "Paramétrer un montant|800=12.5|OK\n", "12.50"},
      {"Supplément de charges"_w1252.c_str(), "ZBAA001", "Paramétrer un montant|800=3.25|OK\n", "3.25"},
      {"Seuil d'exonération"_w1252.c_str(), "ZBAA001", "Paramétrer un montant|800=150|OK\n", "150.00"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.type);
    const std::string type = c.type;
    const auto consulter = [&] {
      Terminer_VOD();
      EXPECT_EQ(Charger_VOD(), 1);
      char texte[64] = "x";
      CCAM_ConsulterDonnee(0, type.c_str(), c.code, nullptr, "1", "", "", texte, sizeof texte);
      return std::string(texte);
    };
    const std::string livre = consulter();
    ASSERT_NE(livre, c.lu);
    ASSERT_EQ(livre.rfind("Erreur", 0), std::string::npos) << livre;
    const std::string fichier_avant = thelvane::test::lire_fichier(fichier_modifs());
    EXPECT_EQ(avec_dialogues(c.saisie, [&] { return CCAM_ModifierDonnee(0, type.c_str(), c.code, "1"); }), 1);
    EXPECT_NE(thelvane::test::lire_fichier(fichier_modifs()), fichier_avant);
    EXPECT_EQ(consulter(), c.lu);
    EXPECT_EQ(avec_dialogues("", [&] { return CCAM_AnnulerModification(0, type.c_str(), c.code, "1"); }), 1);
    EXPECT_EQ(consulter(), livre);
  }
}

// A modification the framework refuses (a price typed for an act the norm does not hold) is
// reported and leaves the modifications file as it was: nothing was changed, nothing is saved.
TEST_F(CommandesCCAMNorme, a_refused_modification_saves_nothing) {
  const std::string avant = thelvane::test::lire_fichier(fichier_modifs());
  EXPECT_EQ(avec_dialogues("Paramétrer un montant|800=12.5|OK\nErreur d'enregistrement pour :|OK\n", [] {
              return CCAM_ModifierDonnee(0, "Prix modifiable", "ZZZZ999", "1");
            }),
            0);
  EXPECT_EQ(thelvane::test::lire_fichier(fichier_modifs()), avant);
}

// The consultation dialog answered with the code and the type of data alone, its two optional
// codes left empty, as a form comes back: it is confirmed and the consultation reaches the result
// window (Output.par), the long label of the act under the type's name.
TEST_F(CommandesCCAMNorme, the_consultation_dialog_is_confirmed_with_its_optional_codes_empty) {
  EXPECT_EQ(avec_dialogues("Acte CCAM|500=BACA008|503=Libellé long|OK\n", [] { return CCAM_DialogueConsulter(0); }),
            1);
  const std::string sortie = thelvane::test::lire_fichier(sortie_);
  EXPECT_NE(sortie.find("Libell\xE9 long (BACA008) :\nSuture de plaie cutanee de paupiere\n"), std::string::npos)
      << sortie;
}

}  // namespace
