/*
 * Runs the date dialogs, the invoice date checks and the history filter against a temporary
 * application folder, with the bridge services, the command parameter and the shell replaced by
 * in-memory ones. A test that needs a dialog queues an answer under the dialog's title, starts the
 * call through sur_travailleur, then checks what reached the profile or the caller's buffers.
 * Calls settled without a dialog are made directly, and their error boxes are collected in the
 * shared `pont`. The fuzz harness is included as source with its entry point left out, so that its
 * checks also run here on fixed lines and on the stored seeds.
 */
#include "dialogues_dates.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"

#define THELVANE_FUZZ_DANS_TEST
#include "dialogues_dates_fuzz.cpp"

namespace {

using essai_dialogue::confirmer;
using essai_dialogue::sur_travailleur;
using namespace thelvane::cp1252;

// What the replaced bridge services read and write. The lambdas that use it capture nothing, so it
// has to be reachable as a global; SetUp puts it back to its defaults before each test.
struct Pont {
  uint64_t mode = 0;
  std::vector<std::string> boites;
};
Pont pont;

class DialoguesDates : public ::testing::Test {
 protected:
  // The services, the parameter function and the shell that were installed before are kept,
  // because TearDown must put them back.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    Dlg_Effacer();
    pont = Pont{};
    ServicesPont s;
    s.mode_kob = [] { return pont.mode; };
    s.definir_mode_kob = [](uint64_t m) { pont.mode = m; };
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      pont.boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    avant_pont_ = Pont_DefinirServices(s);
    avant_parametre_ = DialoguesDates_InstallerParametreCommande([] { return parametre_; });
    avant_ = thelvane::coquille::installer(&coquille_);
    // A dialog with no queued answer ends as cancelled after this short delay instead of holding
    // the test; the preset test below relies on it.
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
  }
  // The installed shell is a member of this fixture, so the previous one must be back in place
  // before the fixture is destroyed.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    DialoguesDates_InstallerParametreCommande(avant_parametre_);
    Pont_DefinirServices(avant_pont_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }

  void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }
  // A key that is absent reads as "-", which tells a deleted key from one holding a value.
  std::string lire(const char* section, const char* cle) {
    char t[64];
    GetPrivateProfileString(section, cle, "-", t, sizeof t, Chemin_ProfilPrincipal());
    return t;
  }
  // Answers given under the same title are used in the order they were added, one for each showing
  // of the dialog.
  void repondre(const std::string& titre, ReponseDialogue r) {
    coquille_.ajouter_reponse_dialogue(titre, std::move(r));
  }

  // Static because the installed function is a captureless lambda. SetUp does not reset it, so a
  // test that changes it must set it back to "".
  static inline const char* parametre_ = "";
  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesPont avant_pont_;
  ParametreCommande_Fonction avant_parametre_ = nullptr;
};

const std::string kDateDuJour = "Redéfinir la date du jour"_w1252.c_str();

// With the box checked, 20240315 is stored as "15/03/24". With it unchecked, the validation
// callback writes a null value, which deletes the key even though another date was entered.
TEST_F(DialoguesDates, working_date_is_recorded_or_removed_by_its_box) {
  repondre(kDateDuJour, confirmer({{900, "20240315"}, {600, "1"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgDateDuJour(0); }), 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "Date_du_jour"), "15/03/24");
  EXPECT_EQ(DateDeTravail(), 20240315);

  repondre(kDateDuJour, confirmer({{900, "20250101"}, {600, "0"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgDateDuJour(0); }), 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "Date_du_jour"), "-") << "removed whatever was typed";
}

// The two-digit year 99 is not below 50, so "02/01/99" presets 19990102, and the box starts
// checked because the key has a value. The last check shows that cancelling leaves the profile as
// it was.
TEST_F(DialoguesDates, working_date_dialog_is_preset_from_the_profile) {
  ecrire(Ini_SectionParametres(), "Date_du_jour", "02/01/99");
  int64_t preset = 0;
  int32_t coche = -1;
  const int32_t r = sur_travailleur(
      coquille_, [] { return DlgDateDuJour(0); },
      [&] {
        Dlg_LireDate(0, &preset);
        Dlg_LireCase(0, &coche);
      });
  EXPECT_EQ(r, 0) << "unanswered: cancelled";
  EXPECT_EQ(preset, 19990102);
  EXPECT_EQ(coche, 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "Date_du_jour"), "02/01/99");
}

// 2024 is a leap year: 30 February is refused and 29 February accepted. The count of two showings
// proves that the first answer did not close the dialog for good.
TEST_F(DialoguesDates, an_impossible_date_is_refused_until_a_calendar_date_comes) {
  repondre(kDateDuJour, confirmer({{900, "20240230"}, {600, "1"}}));
  repondre(kDateDuJour, confirmer({{900, "20240229"}, {600, "1"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [] { return DlgDateDuJour(0); }), 1);
  EXPECT_EQ(lire(Ini_SectionParametres(), "Date_du_jour"), "29/02/24");
  EXPECT_EQ(coquille_.dialogues_montres().size(), 2u);
}

// The answer sets the box alone, so the date written back is the preset itself, 20231010 as
// "10/10/23".
TEST_F(DialoguesDates, prescription_date_goes_to_its_own_section) {
  ecrire("Prescription", "Date", "10/10/23");
  int64_t preset = 0;
  repondre("Définir la date de début des soins"_w1252.c_str(), confirmer({{600, "1"}}));
  EXPECT_EQ(sur_travailleur(
                coquille_, [] { return DlgDatePrescription(0); },
                [&] { Dlg_LireDate(0, &preset); }),
            1);
  EXPECT_EQ(preset, 20231010);
  EXPECT_EQ(lire("Prescription", "Date"), "10/10/23");
}

// Mode 0x30 joins the flux bit 0x10 and the no-dialog bit 0x20. The last case has the flux bit
// alone, and the "H" at index 9 of the parameter is what forbids the dialog. A refused date leaves
// the caller's buffer empty, since the validation callback is not run.
TEST_F(DialoguesDates, invoice_date_without_dialog_follows_the_flux_file) {
  struct Cas {
    const char* nom;
    uint64_t mode;
    const char* parametre;
    const char* date_flux;
    int32_t resultat;
    const char* date;
  };
  const Cas cas[] = {
      {"31 February refused", 0x30, "", "31/02/24", 0, ""},
      {"a valid date settled", 0x30, "", "15/03/24", 1, "15/03/24"},
      {"H at the tenth character", 0x10, "123456789H", "01/12/23", 1, "01/12/23"},
  };
  for (const Cas& c : cas) {
    pont = Pont{};
    pont.mode = c.mode;
    parametre_ = c.parametre;
    thelvane::test::ecrire_fichier(dossier_ / "Actes.par",
                                   std::string("[Facture]\r\nDate=") + c.date_flux + "\r\n");
    // The flux file has just been rewritten without going through the profile functions, so their
    // state is reset before the new date is read.
    Ini_ReinitialiserPourTests();
    char date[9] = {};
    EXPECT_EQ(Facture_ControlerDate(0, date), c.resultat) << c.nom;
    EXPECT_STREQ(date, c.date) << c.nom;
    EXPECT_EQ(Dlg_Largeur(), 0) << c.nom << ": the model is cleared";
    if (c.resultat == 0) {
      ASSERT_EQ(pont.boites.size(), 1u) << c.nom;
      EXPECT_NE(pont.boites[0].find("Erreur de saisie de la date de facture"), std::string::npos);
    }
  }
  parametre_ = "";
  EXPECT_TRUE(coquille_.dialogues_montres().empty()) << "no dialog shown";
}

// Bits 0x10 and 0x40 are cleared once neither flux file is found, and the date then comes from the
// main profile. Bit 0x20 survives, which is why the call still settles without a dialog.
TEST_F(DialoguesDates, invoice_date_without_flux_file_clears_the_flux_bits) {
  pont.mode = 0x10 | 0x40 | 0x20;
  ecrire("Facture", "Date", "05/06/24");
  char date[9] = {};
  EXPECT_EQ(Facture_ControlerDate(0, date), 1);
  EXPECT_STREQ(date, "05/06/24");
  EXPECT_EQ(pont.mode, 0x20u);
}

TEST_F(DialoguesDates, invoice_date_dialog_writes_the_confirmed_date) {
  char date[9] = {};
  repondre("Date d'elaboration de la facture", confirmer({{900, "20240704"}}));
  EXPECT_EQ(sur_travailleur(coquille_, [&] { return Facture_ControlerDate(0, date); }), 1);
  EXPECT_STREQ(date, "04/07/24");
}

// Three lines give a height of 12 * 3 + 44 = 80 and put the date field at 12 * 3 + 6 = 42, under
// the third line at 12 * 2 + 4 = 28. No "AMC" date is stored, so the buffer's own date is the
// preset, and confirming it unchanged writes the same text back.
TEST_F(DialoguesDates, insurer_reference_date_lays_its_lines_above_the_date) {
  const char* lignes[] = {"Ligne 1", "Ligne 2", "Ligne 3"};
  char date[9] = "01/01/24";
  int32_t hauteur = 0;
  Dlg_Position position{};
  Dlg_Position ligne3{};
  int64_t preset = 0;
  repondre("Date de référence AMC"_w1252.c_str(), confirmer({}));
  const int32_t r = sur_travailleur(
      coquille_, [&] { return Facture_ControlerDateReferenceAMC(0, date, 3, lignes); },
      [&] {
        hauteur = Dlg_Hauteur();
        position = Dlg_LirePosition('D', 0);
        ligne3 = Dlg_LirePosition('X', 2);
        Dlg_LireDate(0, &preset);
      });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(hauteur, 80);
  EXPECT_GT(position.y, ligne3.y);
  EXPECT_EQ(position.y, 42);
  EXPECT_EQ(preset, 20240101);
  EXPECT_STREQ(date, "01/01/24");
}

// The stored "AMC" date takes precedence over the working date that an empty buffer would give, so
// the impossible day 32 reaches the check. A null line array is accepted with a count of 0.
TEST_F(DialoguesDates, insurer_reference_date_refused_without_dialog) {
  pont.mode = 0x20;
  ecrire("AMC", "Date", "32/01/24");
  char date[9] = "";
  EXPECT_EQ(Facture_ControlerDateReferenceAMC(0, date, 0, nullptr), 0);
  ASSERT_EQ(pont.boites.size(), 1u);
  EXPECT_NE(pont.boites[0].find("Erreur de saisie de la date de référence AMC"_w1252.c_str()),
            std::string::npos);
}

// For a choice without limit, `jours` keeps the -1 it had before the call: the callback writes the
// days only when the text is one of the known periods.
TEST_F(DialoguesDates, search_period_gives_its_days) {
  struct Cas {
    const char* choix;
    int32_t limitee, jours;
  };
  const Cas cas[] = {{"Une semaine", 1, 8},
                     {"Les trois derniers mois", 1, 93},
                     {"Durant l'année dernière"_w1252.c_str(), 1, 366},
                     {"Sans limite de dates", 0, -1},
                     {"Autre chose", 0, -1}};
  for (const Cas& c : cas) {
    repondre("Recherche dans l'historique", confirmer({{500, c.choix}}));
    int32_t limitee = -1, jours = -1;
    EXPECT_EQ(sur_travailleur(coquille_, [&] { return DlgPeriodeRecherche(0, &limitee, &jours); }),
              1);
    EXPECT_EQ(limitee, c.limitee) << c.choix;
    EXPECT_EQ(jours, c.jours) << c.choix;
  }
}

// Eight days before 15/03/2024 is 07/03/2024, and that day is included. Mode 1 therefore keeps the
// 15th, the 7th and the 20th and drops the 6th, while mode 0 keeps all six lines.
TEST_F(DialoguesDates, history_cache_is_filtered_by_date) {
  ecrire(Ini_SectionParametres(), "Date_du_jour", "15/03/24");
  // Invoice lines as the listing writes them: key, two blanks, the parts' states, the date
  // column FF 80 3C. A ten-character key (a number an acts file imposed) moves the date; a line
  // without the date column, or with a date at another place, is no dated line.
  const auto ligne_facture = [](const std::string& cle, const std::string& date) {
    // The two blanks and the nine state bytes make the 11 bytes the reader skips after the key.
    return cle + "  \xFF\x01 \xFF\x80\x36\xFF\x01 \xFF\x80\x3C" + date;
  };
  const std::string prefixe = ligne_facture("000000101", "");
  // The line of dots has its first blank after the date, so the whole start counts as its key and
  // no date column follows. "courte" has no blank at all.
  thelvane::test::ecrire_fichier(
      dossier_ / "cache",
      prefixe + "15/03/2024 du jour\n" + ligne_facture("1234567890", "07/03/2024") +
          " huit jours avant\n" + ligne_facture("000000103", "06/03/2024") +
          " neuf jours avant\n" + ligne_facture("000000104", "20/03/2024") +
          " plus tard\ncourte\n" + std::string(21, '.') + "15/03/2024 sans colonne de date\n");
  struct Cas {
    int32_t mode;
    int32_t nombre;
  };
  const int64_t fenetre = 4242;
  for (const Cas& c : {Cas{1, 3}, Cas{0, 6}, Cas{2, 0}}) {
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(fenetre);
    EXPECT_EQ(Historique_FiltrerCacheParDate(fenetre, dossier_.chemin().c_str(), nullptr,
                                             c.mode, 8),
              c.nombre)
        << c.mode;
    EXPECT_EQ(Fen_NombreLignes(fenetre), c.nombre + 1) << c.mode << ": and the line being written";
  }
  // A folder without a cache gives 0 even in mode 0, which would otherwise keep every line.
  EXPECT_EQ(Historique_FiltrerCacheParDate(fenetre, (dossier_ / "absent").c_str(), nullptr, 0, 8),
            0);
  // The cache as the history listing keeps it, scrambled on disk: filtered alike, and left in
  // its form.
  const std::string clair = thelvane::test::lire_fichier(dossier_ / "cache");
  const int32_t slot = MemFichier_Creer("cache");
  ASSERT_GE(slot, 0);
  MemFichier_Ecrire(slot, clair.data(), static_cast<int64_t>(clair.size()));
  ASSERT_EQ(MemFichier_EnregistrerBrouille(slot, (dossier_ / "cache").c_str()), 0);
  const std::string brouille = thelvane::test::lire_fichier(dossier_ / "cache");
  // If the text were still readable on disk, the filtering below would prove nothing about the
  // scrambled form.
  ASSERT_EQ(brouille.find("du jour"), std::string::npos);
  FenetresTexte_ReinitialiserPourTests();
  Fen_Ouvrir(fenetre);
  EXPECT_EQ(Historique_FiltrerCacheParDate(fenetre, dossier_.chemin().c_str(), nullptr, 1, 8), 3);
  char ligne[128];
  ASSERT_EQ(Fen_LireLigne(fenetre, 0, ligne, sizeof ligne), 0);
  EXPECT_EQ(std::string(ligne), prefixe + "15/03/2024 du jour");
  // Comparing the bytes on disk shows that filtering did not rewrite the cache in clear.
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "cache"), brouille);
  // TearDown does not reset the text windows, so the test clears its own.
  FenetresTexte_ReinitialiserPourTests();
}

// The date reader's harness on lines of every shape: the listing's own, a longer key, a line cut
// inside the date or the mark, a mark one byte off, no blank at all, an empty line.
TEST(DialoguesDatesFuzz, the_cache_date_reader_holds_on_lines_of_every_shape) {
  const std::string etats = "  \xFF\x01 \xFF\x80\x36\xFF\x01 ";
  // The mark and the date are separate literals because a hexadecimal escape would otherwise take
  // the date's digits as its own.
  const std::string lignes[] = {"000000101" + etats + "\xFF\x80\x3C" "15/06/2026 Info",
                                "1234567890" + etats + "\xFF\x80\x3C" "07/06/2026",
                                "000000101" + etats + "\xFF\x80\x3C" "15/06/2",
                                "000000101" + etats + "\xFF\x80",
                                "000000101" + etats + " \xFF\x80\x3C" "15/06/2026",
                                "sans_blanc\xFF\x80\x3C" "15/06/2026",
                                ""};
  // The harness aborts the whole process on a mismatch, so these calls need no expectation.
  for (const std::string& l : lignes)
    dialogues_dates_fuzz::exercer(reinterpret_cast<const uint8_t*>(l.data()), l.size());
  std::size_t graines = 0;
  const std::filesystem::path dossier =
      std::filesystem::path(THELVANE_SOURCE_DIR) / "app/shell/graines_fuzz/dialogues_dates_fuzz";
  for (const auto& f : std::filesystem::directory_iterator(dossier)) {
    const std::string graine = thelvane::test::lire_fichier(f.path().string());
    dialogues_dates_fuzz::exercer(reinterpret_cast<const uint8_t*>(graine.data()), graine.size());
    ++graines;
  }
  // Without a minimum, an empty seed folder would let the loop pass with nothing exercised.
  EXPECT_GE(graines, 4u);
  EXPECT_EQ(HistoriqueCache_DateFacture(lignes[0]), std::optional<std::string>("15/06/2026"));
  EXPECT_EQ(HistoriqueCache_DateFacture(lignes[1]), std::optional<std::string>("07/06/2026"));
  for (std::size_t i = 2; i < std::size(lignes); ++i)
    EXPECT_EQ(HistoriqueCache_DateFacture(lignes[i]), std::nullopt) << i;
}

}  // namespace
