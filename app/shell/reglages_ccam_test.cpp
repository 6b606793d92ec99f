/*
 * Checks the control of a CCAM code and the two dialogs that set or delete an override in the main
 * profile. A test queues its answers by dialog title in a headless shell, runs the dialog through
 * sur_travailleur, then compares the result, the titles shown and the profile keys. Message boxes
 * pass through the bridge services, where the fixture records them in `boites`. Answers have to be
 * queued before the dialog starts, in the order in which the showings will use them.
 */
#include "reglages_ccam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;

// Kept at file scope because the message box hook is a lambda without captures; SetUp empties it
// so that one test does not see another's boxes.
std::vector<std::string> boites;

class ReglagesCCAM : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application folder is redirected before the test touches a profile, so that reads and
    // writes stay in the temporary folder.
    Chemin_DefinirDossierApplicationPourTests((dossier_.chemin() + "/").c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    boites.clear();
    ServicesPont s;
    // Records a box as "title|text" and answers 1 at once, so a refusal can be checked without
    // anyone closing a box.
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    avant_pont_ = Pont_DefinirServices(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
  }
  void TearDown() override {
    // The previous shell has to be back in place before the fixture is destroyed, since the
    // installed one is a member of it.
    thelvane::coquille::installer(avant_);
    Pont_DefinirServices(avant_pont_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string lire(const char* section, const char* cle) {
    char t[128];
    // The default "-" marks a missing key, which lets a test tell a deleted key from one stored
    // empty.
    GetPrivateProfileString(section, cle, "-", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
  void repondre(const std::string& titre, ReponseDialogue r) {
    coquille_.ajouter_reponse_dialogue(titre, std::move(r));
  }
  std::vector<std::string> titres_montres() {
    std::vector<std::string> t;
    for (const auto& [titre, reponse] : coquille_.dialogues_montres()) t.push_back(titre);
    return t;
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
};

const std::string kModification = "Modification d'acte CCAM";
const std::string kAnnulation = "Annulation modification d'acte CCAM";
const std::string kMontant = "Paramétrer un montant"_w1252.c_str();
const std::string kCode = "Paramétrer un code"_w1252.c_str();

TEST_F(ReglagesCCAM, a_code_must_hold_seven_characters_or_be_a_star) {
  struct Cas {
    const char* code;
    int32_t accepte;
  };
  const Cas cas[] = {{"YYYY010", 1}, {"*", 1}, {"YYYY01", 0}, {"YYYY0100", 0}, {"", 0},
                     {"**", 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    boites.clear();
    Dlg_Effacer();
    char code[16];
    // The control takes writable text, so the literal is copied first; 16 bytes hold the longest
    // case, eight characters and the terminator.
    std::snprintf(code, sizeof code, "%s", c.code);
    char* textes[] = {code};
    EXPECT_EQ(ControlerCodeCCAM(1, 1, textes, 1, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0,
                                nullptr, 0),
              c.accepte);
    if (c.accepte == 0) {
      // A refusal is reported twice: in a message box and as the refusal text held by the dialog
      // module.
      EXPECT_EQ(boites, std::vector<std::string>{"Code CCAM|Erreur de saisie du code"});
      EXPECT_STREQ(Dlg_LireMessageRefus(), "Erreur de saisie du code");
    } else {
      EXPECT_TRUE(boites.empty());
    }
  }
}

// "YYYY01" has six characters, so the first dialog is shown a second time; "YYYY010" has seven and
// leads on to the amount. The decimal comma of "1,5" is accepted and stored as a point.
TEST_F(ReglagesCCAM, a_refused_code_keeps_the_dialog_open_until_a_good_one) {
  repondre(kModification, confirmer({{500, "YYYY01"}, {501, "PU"}}));
  repondre(kModification, confirmer({{500, "YYYY010"}, {501, "PU"}}));
  repondre(kMontant, confirmer({{800, "1,5"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModificationActeCCAM(); }), 1);
  EXPECT_EQ(titres_montres(), (std::vector<std::string>{kModification, kModification, kMontant}));
  EXPECT_EQ(boites, std::vector<std::string>{"Code CCAM|Erreur de saisie du code"});
  EXPECT_EQ(lire("PU", "YYYY010"), "1.50") << "one decimal typed, two stored";
}

TEST_F(ReglagesCCAM, each_attribute_takes_its_own_value_dialog) {
  // These two stored values must come back as presets: "80" as the amount 80.00 and "4" as text.
  // The other rows start from a missing key and expect 0.00 or an empty field.
  ecrire("Taux", "*", "80");
  ecrire("ETM", "HBQK002", "4");
  struct Cas {
    const char* attribut;
    const char* code;
    std::string titre;
    std::pair<int32_t, std::string> saisie;
    std::string preset;
    const char* stocke;
  };
  // The amounts also pin the rounding to two decimals: 0.125 must give 0.13, where rounding a tie
  // to the even digit would give 0.12.
  const Cas cas[] = {
      {"Base_remboursement", "HBQK002", kMontant, {800, "12.345"}, "0.00", "12.35"},
      {"Taux", "*", kMontant, {800, "0.125"}, "80.00", "0.13"},
      {"PU", "*", kMontant, {800, "7"}, "0.00", "7.00"},
      {"ETM", "HBQK002", kCode, {500, "C"}, "4", "C"},
      {"Regroupement", "*", kCode, {500, "ADC"}, "", "ADC"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.attribut);
    repondre(kModification, confirmer({{500, c.code}, {501, c.attribut}}));
    repondre(c.titre, confirmer({c.saisie}));
    std::string preset = "?";
    EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModificationActeCCAM(); },
                              [&] {
                                // Both dialogs of the chain overwrite `preset`, so what remains
                                // for the comparison is the content of the last one, the value
                                // dialog.
                                char t[32] = {};
                                if (c.titre == kCode) {
                                  Dlg_LireSaisie(0, t, sizeof t);
                                } else {
                                  // Starts at -1 so that a read that sets nothing shows up as
                                  // "-1.00" and is not taken for a preset of 0.00.
                                  double v = -1;
                                  Dlg_LireNombre(0, &v);
                                  std::snprintf(t, sizeof t, "%.2f", v);
                                }
                                preset = t;
                              }),
              1);
    EXPECT_EQ(preset, c.preset);
    EXPECT_EQ(lire(c.attribut, c.code), c.stocke);
  }
}

TEST_F(ReglagesCCAM, no_choice_or_a_cancelled_value_changes_nothing) {
  ecrire("PU", "*", "3.00");
  // "Pas de choix" ends with 1 and opens no value dialog. A cancelled value dialog also ends with
  // 1, and only cancelling the first dialog gives 0.
  repondre(kModification, confirmer({{500, "*"}, {501, "Pas de choix"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModificationActeCCAM(); }), 1);
  repondre(kModification, confirmer({{500, "*"}, {501, "PU"}}));
  repondre(kMontant, ReponseDialogue{});
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModificationActeCCAM(); }), 1);
  repondre(kModification, ReponseDialogue{});
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgModificationActeCCAM(); }), 0);
  EXPECT_EQ(titres_montres(),
            (std::vector<std::string>{kModification, kModification, kMontant, kModification}));
  // Pending profile changes are flushed before the raw file is read; comparing its full text would
  // reveal a stray key or section.
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  EXPECT_EQ(thelvane::test::lire_fichier(Chemin_ProfilPrincipal()), "[PU]\r\n*=3.00\n");
}

TEST_F(ReglagesCCAM, cancelling_an_override_deletes_its_key_only) {
  ecrire("PU", "*", "3.00");
  ecrire("PU", "YYYY010", "4.00");
  repondre(kAnnulation, confirmer({{500, "*"}, {501, "PU"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgAnnulationActeCCAM(); }), 1);
  EXPECT_EQ(lire("PU", "*"), "-");
  EXPECT_EQ(lire("PU", "YYYY010"), "4.00");
  // An override that does not exist: nothing changes.
  repondre(kAnnulation, confirmer({{500, "HBQK002"}, {501, "Taux"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgAnnulationActeCCAM(); }), 1);
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  const std::string profil = thelvane::test::lire_fichier(Chemin_ProfilPrincipal());
  // Deleting a missing key must not leave an empty [Taux] section behind either, hence the search
  // in the whole file.
  EXPECT_EQ(profil.find("Taux"), std::string::npos) << profil;
  EXPECT_EQ(lire("PU", "YYYY010"), "4.00");
}

}  // namespace
