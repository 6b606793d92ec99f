/*
 * Runs the page operations on a worker thread against a shell without a screen, whose answers are
 * queued beforehand by page title. Loaders and the page generator are replaced by functions that
 * only write to a shared journal, so a test compares the exact order of loads, exports and pages.
 * The tests of written pages use the real writer in a temporary directory. A last test stands
 * apart and checks the page templates themselves.
 */
#include "pages_resultats.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "dialogue_web.h"
#include "dossier_application.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "support_test.h"

namespace {

using essai_dialogue::sur_travailleur;

// What the pages asked for, in order: "load lots", "load invoices 000042", "page ThelvaneIX.htm".
std::vector<std::string>& journal() {
  // Reached through a function because the replacement services are plain function pointers: their
  // lambdas cannot capture the fixture.
  static std::vector<std::string> j;
  return j;
}

// Answers 0, which the page operations take as loaded.
int32_t charger(const char* quoi) {
  journal().push_back(std::string("load ") + quoi);
  return 0;
}

class PagesResultats : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    journal().clear();
    // The replacement generator records the template and writes no file, so the tests that need a
    // real Dialog.html write it themselves.
    avant_web_ = DialogueWeb_Installer(ServicesDialogueWeb{
        [](const char* modele) {
          journal().push_back(std::string("page ") + modele);
          return 1;
        },
        nullptr});
    // The payment, practitioner, patient and attachment loaders are left null and so keep their
    // fallback.
    ServicesPagesResultats s;
    s.HistoriqueLots_Charger = [](int64_t) { return charger("lots"); };
    s.HistoriqueLots_ChargerFactures = [](int64_t, const char* lot) {
      return charger((std::string("invoices ") + lot).c_str());
    };
    s.HistoriqueFactures_Charger = [](int64_t) { return charger("invoices"); };
    s.HistoriqueFactures_ChargerLignes = [](int64_t, const char* f) {
      return charger((std::string("lines ") + f).c_str());
    };
    s.Tableau_ExporterCSV = [](int64_t) { return charger("csv"); };
    s.ListeBeneficiairesHtml = [](int64_t) { return charger("beneficiaries"); };
    avant_pages_ = PagesResultats_Installer(s);
    avant_ = thelvane::coquille::installer(&coquille_);
    // A page with no queued answer ends as Escape after this delay, which keeps the tests short.
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
  }
  // The previous shell is put back first, because `coquille_` is a member and is destroyed with
  // the fixture. The services are global too and would otherwise stay replaced for later tests.
  void TearDown() override {
    thelvane::coquille::installer(avant_);
    PagesResultats_Installer(avant_pages_);
    DialogueWeb_Installer(avant_web_);
    Dlg_Effacer();
    Ini_ReinitialiserPourTests();
  }
  // A click on a link of the page that returns `commande`.
  void lien(const std::string& page, const std::string& commande) {
    // The command follows the "?" of the URL. Answers queued for the same title are used in the
    // order they were added.
    ReponseDialogue r;
    r.sorte = ReponseDialogue::Sorte::Url;
    r.url = "file://" + dossier_.chemin() + "/thelvanehide?" + commande;
    coquille_.ajouter_reponse_dialogue(page, r);
  }

  thelvane::test::DossierTemporaire dossier_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
  ServicesDialogueWeb avant_web_;
  ServicesPagesResultats avant_pages_;
};

TEST_F(PagesResultats, batch_history_browses_from_the_list_to_a_batch_and_back) {
  lien("ThelvaneIX.htm", "IY000042");
  lien("ThelvaneIY.htm", "IX");
  lien("ThelvaneIX.htm", "Z");  // anything else ends the browse
  // The list is loaded twice: "IX" from the detail page reloads it instead of reusing the first
  // table. "Z" is too short to be a command, and the result is 1 since pages were shown.
  EXPECT_EQ(sur_travailleur(coquille_, [] { return boxfexp_proc_hist_lot_html(0); }), 1);
  const std::vector<std::string> attendu = {
      "load lots", "page ThelvaneIX.htm", "load invoices 000042", "page ThelvaneIY.htm",
      "load lots", "page ThelvaneIX.htm"};
  EXPECT_EQ(journal(), attendu);
}

TEST_F(PagesResultats, invoice_history_exports_each_table_and_escape_ends_it) {
  // Only the list page gets an answer; the detail page is left to time out.
  lien("ThelvaneHX.htm", "HY123456789");
  EXPECT_EQ(sur_travailleur(coquille_, [] { return boxfexp_proc_hist_fse_html(0); }), 1);
  const std::vector<std::string> attendu = {"load invoices", "load csv", "page ThelvaneHX.htm",
                                            "load lines 123456789", "load csv",
                                            "page ThelvaneHY.htm"};
  EXPECT_EQ(journal(), attendu) << "the unanswered detail page ends as Escape";
}

TEST_F(PagesResultats, a_page_whose_loader_is_not_available_is_not_shown) {
  // Installing an empty table puts the fallbacks back in place of SetUp's recording loaders, which
  // is why the journal stays empty. No page is shown, so the operations can be called directly
  // without a worker.
  PagesResultats_Installer(ServicesPagesResultats{});
  for (auto page : {boxfexp_proc_hist_rsp_html, boxfexp_proc_hist_prat_html,
                    boxfexp_proc_hist_pat_html, boxfexp_proc_hist_sco_html,
                    boxfexp_proc_hist_lot_html, boxfexp_proc_hist_fse_html})
    EXPECT_EQ(page(0), 0);
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  EXPECT_TRUE(journal().empty());
}

TEST_F(PagesResultats, a_teleservice_page_uses_its_own_template_and_leaves_Dialog_par_alone) {
  WritePrivateProfileString("Dialogue", "Titre", "garde", (dossier_ / "Dialog.par").c_str());
  // The entry has to be on disk before the file is read for the comparison.
  Ini_ViderSiModifie((dossier_ / "Dialog.par").c_str());
  const std::string avant = thelvane::test::lire_fichier(dossier_ / "Dialog.par");
  // The returned command has no effect here, as a teleservice page drops it.
  lien("DRE.htm", "fin");
  EXPECT_EQ(sur_travailleur(coquille_, [] { return boxfexp_proc_tlsi("DRE.htm", 0); }), 1);
  EXPECT_EQ(journal(), std::vector<std::string>{"page DRE.htm"});
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "Dialog.par"), avant);
}

std::string& beneficiaire_choisi() {
  static std::string s;
  return s;
}

// "R2" picks the second of three names. "R9" is past the end, so the field keeps its value while
// the dialog still concludes. "RX" has no digit after the letter and Escape returns nothing: both
// answer 0 without concluding.
TEST_F(PagesResultats, the_beneficiaries_page_puts_the_chosen_rank_into_the_field) {
  struct Cas {
    const char* commande;  // null: Escape
    int32_t resultat;
    const char* choisi;
  };
  const Cas cas[] = {{"R2", 1, "DURAND Paul"}, {"R9", 1, "(garde)"}, {"RX", 0, "-"},
                     {nullptr, 0, "-"}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.commande ? c.commande : "escape");
    // The dash survives only if the validation callback never ran, which tells "not concluded"
    // apart from "concluded with the field unchanged".
    beneficiaire_choisi() = "-";
    Dlg_Saisies(1, 500);
    Dlg_Saisie(0, "(garde)");
    Dlg_SaisieListe(0, "DUPONT Marie+DURAND Paul+MARTIN Luc");
    Dlg_SurValidation([](int64_t, int32_t, char** t, int32_t, int32_t, int32_t*, int32_t, int32_t,
                         int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                         int32_t) {
      beneficiaire_choisi() = t[0];
      return 1;
    });
    // Escape is played by queuing no answer.
    if (c.commande != nullptr) lien("Dialog.html", c.commande);
    EXPECT_EQ(sur_travailleur(coquille_, [] { return boxfexp_proc_ob_html(0); }), c.resultat);
    EXPECT_EQ(beneficiaire_choisi(), c.choisi);
    Dlg_Effacer();
  }
}

TEST_F(PagesResultats, a_page_built_whole_is_written_in_place_of_the_former_one_and_shown) {
  const std::string html = dossier_ / "Dialog.html";
  thelvane::test::ecrire_fichier(html, "ancienne page");
  // The beneficiaries' loader as the application installs it: the list written as Dialog.html.
  ServicesPagesResultats s;
  // Replaces only the beneficiaries' loader, with one that goes through the real
  // PageResultat_Ecrire, so the page read back below is the one the operation shows.
  s.ListeBeneficiairesHtml = [](int64_t) -> int32_t {
    const std::string page = "<form action=\"thelvanehide\"><input name=\"K\" value=\"2\">";
    return PageResultat_Ecrire(page.data(), page.size());
  };
  PagesResultats_Installer(s);
  Dlg_Saisies(1, 500);
  Dlg_SaisieListe(0, "DUPONT Marie+DURAND Paul");
  // The letter is free: "K2" selects rank 2 just as "R2" does.
  lien("Dialog.html", "K2");
  std::string vue;
  EXPECT_EQ(sur_travailleur(coquille_, [] { return boxfexp_proc_ob_html(0); },
                            [&] { vue = thelvane::test::lire_fichier(html); }),
            1);
  EXPECT_EQ(vue, "<form action=\"thelvanehide\"><input name=\"K\" value=\"2\">");
  struct stat st{};
  ASSERT_EQ(::stat(html.c_str(), &st), 0);
  // The mask keeps only the permission bits. The expected mode is computed by the same function as
  // in the writer, not written as a constant.
  EXPECT_EQ(st.st_mode & 0777, thelvane::plateforme::mode_sous_masque(0600));
}

TEST_F(PagesResultats, a_page_that_cannot_be_written_leaves_the_former_file) {
  const std::string html = dossier_ / "Dialog.html";
  thelvane::test::ecrire_fichier(html, "ancienne page");
  // A null page is refused before any file is touched.
  EXPECT_EQ(PageResultat_Ecrire(nullptr, 0), 1);
  // The application directory now points to a folder that was not created, so the write has
  // nowhere to go. `html` was computed before and still names the former file.
  Chemin_DefinirDossierApplicationPourTests((dossier_ / "absent").c_str());
  EXPECT_EQ(PageResultat_Ecrire("x", 1), 1);
  EXPECT_EQ(thelvane::test::lire_fichier(html), "ancienne page");
}

// Needs no fixture: it reads the templates from the source tree and calls xmllint, which must be
// installed where the tests run.
TEST(ModelesPagesResultats, each_page_template_is_well_formed_and_links_its_browse) {
  struct Cas {
    const char* modele;
    std::vector<std::string> liens;  // the commands its links return
  };
  const std::vector<Cas> cas = {
      {"ThelvaneIX.htm", {"thelvanehide?IY%#1", "thelvanehide?FIN"}},
      {"ThelvaneIY.htm", {"thelvanehide?IX", "thelvanehide?FIN"}},
      {"ThelvaneHX.htm", {"thelvanehide?HY%#1", "thelvanehide?FIN"}},
      {"ThelvaneHY.htm", {"thelvanehide?HX", "thelvanehide?FIN"}},
      {"ThelvaneHP.htm", {"thelvanehide?FIN"}},
      {"ThelvaneC_I.htm", {"thelvanehide?FIN"}},
      {"ThelvaneYH.htm", {"thelvanehide?FIN"}},
  };
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/web/pages/";
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.modele);
    const std::string chemin = dossier + c.modele;
    ASSERT_TRUE(thelvane::test::existe(chemin));
    std::string sortie;
    EXPECT_EQ(thelvane::test::executer_commande(
                  "xmllint --noout " + thelvane::test::entre_apostrophes(chemin), &sortie),
              0)
        << sortie;
    const std::string texte = thelvane::test::lire_fichier(chemin);
    // The closing quote is part of the search, so a longer command that merely starts the same
    // does not match.
    for (const std::string& lien : c.liens)
      EXPECT_NE(texte.find("href=\"" + lien + "\""), std::string::npos) << lien;
    // The rows repeat in a table of their own: the headings stay once above them.
    EXPECT_NE(texte.find("<tr class=\"l%_3\">"), std::string::npos);
  }
}

}  // namespace
