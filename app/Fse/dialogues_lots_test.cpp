/*
 * Drives the dialogs through a screenless shell and checks what they leave in the main profile,
 * then tests attachment removal, the code of the day and the failure flag directly. Each dialog
 * test first writes profile keys, then queues answers under the dialog's title, then runs the
 * dialog through `sur_travailleur` and reads the keys back. Answers name fields by identifier, so
 * they depend on the bases 500 and 600 and on the order of the field table.
 */
#include "dialogues_lots.h"

#include <gtest/gtest.h>

#include <string>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "racine_lots_test.h"
#include "retour_dialogue.h"

namespace {

using namespace thelvane::cp1252;
using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using thelvane::test::boites_vues;
using thelvane::test::ecrire_fichier;

// Must match the title given to Dlg_Executer, Windows-1252 bytes included, since queued answers
// are filed under it.
const std::string kReclamation = "Rapport de réclamation"_w1252.c_str();

// The dialog model and the installed shell outlive a single test, so both are reset on each side
// of it. The previous shell is put back in TearDown because `coquille_` is destroyed with the
// fixture.
struct Dialogues : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    Dlg_Effacer();
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
  }
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    Dlg_Effacer();
    RacineLots::TearDown();
  }
  void profil(const char* section, const char* nom, const char* valeur) {
    WritePrivateProfileString(section, nom, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }
  std::string lu(const char* section, const char* nom) {
    return cle(Chemin_ProfilPrincipal(), section, nom);
  }
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

// Identifier 502 is the telephone, 504 the subject and 601 the AMC box. The AMO box is not in the
// answer, so its final "O" shows that the tick preset from the profile reached the confirmation.
// "ANCIEN" must give way to the name held in [PS].
TEST_F(Dialogues, the_claim_dialog_starts_with_the_practitioner_and_writes_what_is_confirmed) {
  profil("PS", "Nom", "NOUVEAU");
  profil("Standard", "NomPS", "ANCIEN");
  profil("Standard", "TelephonePS", "0102030405");
  profil("Standard", "AMO", "O");
  coquille_.ajouter_reponse_dialogue(
      kReclamation, confirmer({{502, ""}, {504, "Retard de paiement"}, {601, "1"}}));
  std::string nom_montre;
  const int32_t r = sur_travailleur(
      coquille_, [] { return Reclamation_DialogueDemandeur(); },
      [&] {
        // Read while the dialog is up, because the model is cleared once it returns.
        char t[256] = {};
        Dlg_LireSaisie(0, t, sizeof t);
        nom_montre = t;
      });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(nom_montre, "NOUVEAU");
  EXPECT_EQ(lu("Standard", "NomPS"), "NOUVEAU");
  EXPECT_EQ(lu("Standard", "TelephonePS"), "") << "an empty field deletes its key";
  EXPECT_EQ(lu("Standard", "ObjetReclamation"), "Retard de paiement");
  EXPECT_EQ(lu("Standard", "AMO"), "O");
  EXPECT_EQ(lu("Standard", "AMC"), "O");
}

// Two answers are queued for one run: the first unticks both parts and is refused, so the dialog
// is still open to take the Escape. The telephone emptied in the refused attempt must not reach
// the profile.
TEST_F(Dialogues, the_claim_dialog_refuses_no_part_and_a_cancel_keeps_the_keys) {
  profil("Standard", "TelephonePS", "0102030405");
  coquille_.ajouter_reponse_dialogue(
      kReclamation, confirmer({{502, ""}, {504, "Objet"}, {600, "0"}, {601, "0"}}));
  ReponseDialogue annuler;
  annuler.sorte = ReponseDialogue::Sorte::Echap;
  coquille_.ajouter_reponse_dialogue(kReclamation, annuler);
  EXPECT_EQ(sur_travailleur(coquille_, [] { return Reclamation_DialogueDemandeur(); }), 0);
  const std::string refus = "Aucune part renseignée, ni AMO, ni AMC"_w1252.c_str();
  EXPECT_STREQ(Dlg_LireMessageRefus(), refus.c_str());
  EXPECT_EQ(lu("Standard", "TelephonePS"), "0102030405");
  EXPECT_EQ(lu("Standard", "ObjetReclamation"), "");
}

TEST_F(Dialogues, the_care_acceptance_reference_is_written_or_deleted) {
  struct Cas {
    const char* saisie;
    const char* attendu;
  };
  for (const Cas& c : {Cas{"PEC-2026-0001", "PEC-2026-0001"}, Cas{"", ""}}) {
    // An old value is set before each case, so the empty answer proves that the key was deleted
    // and not merely never there.
    profil("AMC", "PEC", "ANCIENNE");
    coquille_.ajouter_reponse_dialogue("Prise en charge AMC", confirmer({{500, c.saisie}}));
    EXPECT_EQ(sur_travailleur(coquille_, [] { return AMC_DialoguePEC(0); }), 1);
    EXPECT_EQ(lu("AMC", "PEC"), c.attendu);
  }
}

// The third case has both companions but no PDF: the result is 0 and both files must still exist.
TEST_F(Dialogues, attachment_removal_needs_its_pdf) {
  const std::string pj = racine / "PJ";
  thelvane::test::creer_dossiers(pj);
  struct Cas {
    std::vector<const char*> fichiers;
    int32_t resultat;
    bool retires;
  };
  const Cas cas[] = {
      {{"P-123.pdf", "D-123.xml", "P-123.his"}, 1, true},
      {{"P-123.pdf"}, 1, true},
      {{"D-123.xml", "P-123.his"}, 0, false},
  };
  for (const Cas& c : cas) {
    for (const char* f : c.fichiers) ecrire_fichier(pj + "/" + f, "x");
    EXPECT_EQ(PJ_Supprimer(0, "123", pj.c_str()), c.resultat);
    for (const char* f : c.fichiers) EXPECT_EQ(existe(pj + "/" + f), !c.retires) << f;
    // Clears what a refused removal left, so that one case's files cannot affect the next.
    for (const char* f : c.fichiers) std::remove((pj + "/" + f).c_str());
  }
  // A missing directory counts as already removed, whereas an identifier containing a separator is
  // refused before any file is looked for.
  EXPECT_EQ(PJ_Supprimer(0, "123", (racine / "absent").c_str()), 1);
  EXPECT_EQ(PJ_Supprimer(0, "../123", pj.c_str()), 0);
}

// Text after the fourth character is ignored, and three characters are too few to compare.
TEST_F(Dialogues, the_maintenance_code_changes_with_the_day_and_the_failure_flag_follows_requests) {
  const std::string aujourdhui = thelvane::runtime::maintenant_compact().substr(0, 8);
  const std::string code = CodeMaintenance(static_cast<uint32_t>(std::stoul(aujourdhui)));
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(VerifierCodeMaintenance((code + "suite").c_str()), 1);
  EXPECT_EQ(VerifierCodeMaintenance(code.substr(0, 3).c_str()), 0);
  // One day more adds 7919 to the sum and one year more adds 31. Neither is a multiple of 10000,
  // so the codes must differ.
  EXPECT_NE(CodeMaintenance(20261216), CodeMaintenance(20261217));
  EXPECT_NE(CodeMaintenance(20261216), CodeMaintenance(20271216));
  ECV_DefinirEchec(1);
  EXPECT_EQ(ECV_EchecDernierAppel(), 1);
  ECV_DefinirEchec(0);
  EXPECT_EQ(ECV_EchecDernierAppel(), 0);
}

}  // namespace
