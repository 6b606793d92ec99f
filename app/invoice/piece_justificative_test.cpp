/*
 * Runs the entry function against a table file, profile files and an invoice zone in memory, then
 * compares its result, group 1420 and, for the silent cases, the last message box. One test walks
 * a table of silent cases; the other two cover the choice between silent entry and dialog, and a
 * dialog answered by script. The fixture replaces the global zone for each test and puts it back
 * afterwards with the strict-syntax setting.
 */
#include "piece_justificative.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "configuration_demarrage.h"
#include "dates_nombres.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "zone_essai_test.h"

namespace {

using essai_praticiens::boites;
using thelvane::cp1252::operator""_w1252;
using Cles = std::vector<std::array<std::string, 3>>;  // file ("P" main profile, "F" flux), key, value

const std::string kTitre =
    "Champ de donnée Actes - Pièce Justificative AMO invalide"_w1252.c_str();

class PieceJustificative : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
    // There is no line X, so the nature proposed for a host flux without one has no label.
    thelvane::test::ecrire_fichier(
        dossier_ / "Tables/PJustif.tab",
        "Pieces justificatives\r\nVersion: 1\r\n#DEBUT\r\n0,Carte Vitale\r\n"
        "1,Attestation papier\r\n2,Carte europeenne\r\n4,Attestation de droits\r\n#FIN\r\n");
    avant_ = ZoneFacture;
    stricte_ = Configuration_Reglages().syntaxe_stricte;
    nouvelle_zone();
  }
  void TearDown() override {
    // The zone points into octets_, which dies with the fixture, so the global must be restored
    // first.
    ZoneFacture = avant_;
    Configuration_Reglages().syntaxe_stricte = stricte_;
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  // Group 1420 starts with nature 4, so a refused case that ends with 1420|0|| proves that the
  // function reset the field. The bytes beyond the text stay zero, with room for the fields to
  // grow.
  void nouvelle_zone() {
    octets_.assign(65536, 0);
    const auto debut = thelvane::test::depuis_texte("1100|0|0\n1420|4||\n");
    std::copy(debut.begin(), debut.end(), octets_.begin());
    ZoneFacture = ZoneGroupes{octets_.data(), octets_.size(), debut.size(), 0};
  }
  // Returns the group's line without its newline. Group 1420 must be present: otherwise find gives
  // npos and substr throws.
  std::string groupe1420() const {
    const std::string t = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
    const std::size_t d = t.find("1420");
    return t.substr(d, t.find('\n', d) - d);
  }
  std::string actes() { return interface("Actes.par"); }
  // Field 2 carries hours and minutes after the date, hence the four zeros.
  static std::string aujourd_hui() {
    char t[16] = {};
    DateDuJour(t);
    return std::string(t, 8) + "0000";
  }

  ZoneGroupes avant_;
  std::vector<uint8_t> octets_;
  int32_t stricte_ = 1;
};

TEST_F(PieceJustificative, silent_entries_store_group_1420_or_report_the_first_fault) {
  struct Cas {
    const char* nom;
    Cles cles;
    bool flux_hote;
    int32_t stricte;
    int32_t resultat;
    std::string groupe, message;
  };
  // Several cases pin down a rule through their input: m shows that the type is read without
  // regard to case, 01/02/26 that the day comes first (202602010000), and 1 and 2 under the two
  // spellings that the plain key wins.
  const std::vector<Cas> cas = {
      {"mode_G_main_profile_proposes_0_without_date", {{"P", "Type", "G"}}, false, 1, 1,
       "1420|0||", ""},
      {"mode_M_proposes_4_at_the_working_date",
       {{"P", "Type", "m"}, {"P", "Date_du_jour", "01/02/26"}}, false, 1, 1,
       "1420|4|202602010000|", ""},
      {"host_flux_without_nature_proposes_X", {}, true, 1, 0, "1420|0||",
       kTitre + "|Erreur de saisie Nature|8"},
      {"nature_2_needs_an_origin", {{"F", "Nature_piece_justificative", "2"}}, true, 1, 0,
       "1420|0||", kTitre + "|Erreur de saisie Code origine|8"},
      {"nature_2_with_origin_and_date",
       {{"F", "Nature_pièce_justificative"_w1252.c_str(), "1"},
        {"F", "Nature_piece_justificative", "2"}, {"F", "Origine", "12"},
        {"F", "Date", "15/01/2026"}},
       true, 1, 1, "1420|2|202601150000|12", ""},
      {"origin_not_a_number", {{"F", "Nature_piece_justificative", "1"}, {"F", "Origine", "1x"}},
       true, 1, 0, "1420|0||", kTitre + "|Erreur de saisie Code origine|8"},
      {"strict_syntax_refuses_an_unreadable_date",
       {{"F", "Nature_piece_justificative", "1"}, {"F", "Date", "demain"}}, true, 1, 0,
       "1420|0||", kTitre + "|Erreur de saisie Date|8"},
      {"loose_syntax_takes_today_for_an_unreadable_date",
       {{"F", "Nature_piece_justificative", "1"}, {"F", "Date", "demain"}}, true, 0, 1,
       "1420|1|" + aujourd_hui() + "|", ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    nouvelle_zone();
    // The acts file and the two main profile keys outlive a case, so they are cleared before the
    // next one writes its own.
    std::remove(actes().c_str());
    Ini_ReinitialiserPourTests();
    ecrire("FSE", "Type", nullptr);
    ecrire(Ini_SectionParametres(), "Date_du_jour", nullptr);
    for (const auto& [f, k, v] : c.cles) {
      if (f == "P")
        ecrire(k == "Type" ? "FSE" : Ini_SectionParametres(), k, v.c_str());
      else
        ecrire("OSKA", k, v.c_str(), actes());
    }
    Configuration_Reglages().syntaxe_stricte = c.stricte;
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    // 0x30 sets both the acts bit and the no-display bit, so no case opens the dialog.
    Mode_KOB = 0x30;
    const std::string flux = c.flux_hote ? actes() : Chemin_ProfilPrincipal();
    EXPECT_EQ(Facture_SaisirPieceJustificative(0, flux.c_str()), c.resultat);
    EXPECT_EQ(groupe1420(), c.groupe);
    EXPECT_EQ(boites().empty() ? "" : boites().back(), c.message);
  }
}

TEST_F(PieceJustificative, position_5_of_the_parameter_selects_the_silent_entry) {
  ecrire("FSE", "Type", "G");
  // The acts bit alone leaves the choice to the parameter, whose index 5 must be H.
  Mode_KOB = 0x10;
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "VVVVVH");
  EXPECT_EQ(Facture_SaisirPieceJustificative(0, Chemin_ProfilPrincipal()), 1);
  // Five characters: the dialog is shown, and abandoned when nobody answers.
  std::snprintf(szParam_KOB, kTailleParamKOB, "%s", "VVVVH");
  coquille_.ajouter_reponse_dialogue("Pièce justificative AMO"_w1252.c_str(),
                                     thelvane::coquille::lire_reponses_dialogues(
                                         "Pièce justificative AMO|Echap\n")[0].second);
  EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_, [] {
              return Facture_SaisirPieceJustificative(0, Chemin_ProfilPrincipal());
            }),
            0);
  // The abandoned dialog leaves the nature at 0 and the other fields empty.
  EXPECT_EQ(groupe1420(), "1420|0||");
}

TEST_F(PieceJustificative, the_dialog_stores_the_chosen_nature_date_and_origin) {
  ecrire("FSE", "Type", "G");
  // The answers are keyed by control number: 500 is the nature label, 900 the date, 700 the
  // origin.
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           "Pièce justificative AMO|500=Carte europeenne|900=10/01/2026|700=7|OK\n"))
    coquille_.ajouter_reponse_dialogue(titre, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
  EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_, [] {
              return Facture_SaisirPieceJustificative(0, Chemin_ProfilPrincipal());
            }),
            1);
  EXPECT_EQ(groupe1420(), "1420|2|202601100000|7");
}

}  // namespace
