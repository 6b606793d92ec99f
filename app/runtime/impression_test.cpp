#include "impression.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "beneficiaire_courant.h"
#include "chemins.h"
#include "cp1252.h"
#include "dessin_texte.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "ressources.h"
#include "support_test.h"
#include "verification_pdf_test.h"

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

constexpr int64_t kFenetre = 7;

// The rendered text of each page.
std::vector<std::string> pages_rendues(const std::string& chemin) {
  std::vector<std::string> pages;
  const std::string texte = thelvane::test::texte_pdf(chemin);
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\f', debut)) != std::string::npos; debut = fin + 1)
    pages.push_back(texte.substr(debut, fin - debut));
  return pages;
}

void verifier_lisible(const std::string& chemin) {
  const auto verification = thelvane::test::verifier_pdf(chemin);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
}

std::string ligne_numero(int i) {
  char ligne[32];
  std::snprintf(ligne, sizeof ligne, "Ligne %03d", i);
  return ligne;
}

// A temporary application folder (interface and prints directory by default) and window 7.
class Impression : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    DocumentPDF_ReinitialiserPourTests();
    Rapport_ReinitialiserPourTests();
    BeneficiaireCourant_Definir("DUPONT", "Jean", "05/03/1962", "1620375123456");
  }
  void TearDown() override {
    FenetresTexte_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
    DocumentPDF_ReinitialiserPourTests();
    BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
  }

  void profil(const std::string& contenu) {
    Ini_ReinitialiserPourTests();
    ecrire_fichier(dossier_ / "ThelvaneOSX.ini", contenu);
  }

  // Window 7 with `n` numbered lines; `saut` (when not negative) is a page-break line.
  void fenetre(int n, int saut = -1) {
    ASSERT_EQ(Fen_Ouvrir(kFenetre), FEN_OK);
    for (int i = 0; i < n; ++i) {
      const std::string ligne = i == saut ? std::string("\xFF\xB2") : ligne_numero(i);
      Fen_AjouterChaine(kFenetre, (ligne + "\n").c_str());
    }
  }

  DossierTemporaire dossier_;
};

TEST_F(Impression, a_120_line_window_prints_on_three_pages_of_49_lines_at_most) {
  fenetre(120);
  ASSERT_EQ(ImprimerDocumentPDF(kFenetre, 0), 1);
  const std::string chemin = dossier_ / "Document.pdf";
  verifier_lisible(chemin);
  EXPECT_EQ(thelvane::test::pages_pdf(chemin), "3\n");
  EXPECT_NE(lire_fichier(chemin).find("\t/F1 12 Tf\n"), std::string::npos);

  const auto pages = pages_rendues(chemin);
  ASSERT_EQ(pages.size(), 3u);
  const int premieres[] = {0, 49, 98, 120};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    for (int i = premieres[p]; i < premieres[p + 1]; ++i)
      EXPECT_NE(pages[p].find(ligne_numero(i)), std::string::npos) << i;
    EXPECT_EQ(pages[p].find(ligne_numero(premieres[p + 1])), std::string::npos);
  }
}

TEST_F(Impression, small_mode_prints_69_lines_per_page_in_size_8) {
  fenetre(150);
  ASSERT_EQ(ImprimerDocumentPDF(kFenetre, 1), 1);
  const std::string chemin = dossier_ / "Document.pdf";
  verifier_lisible(chemin);
  EXPECT_EQ(thelvane::test::pages_pdf(chemin), "3\n");
  const std::string texte = lire_fichier(chemin);
  EXPECT_NE(texte.find("\t/F1 8 Tf\n"), std::string::npos);
  EXPECT_EQ(texte.find("\t/F1 12 Tf\n"), std::string::npos);
  const auto pages = pages_rendues(chemin);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find(ligne_numero(68)), std::string::npos);
  EXPECT_EQ(pages[0].find(ligne_numero(69)), std::string::npos);
  EXPECT_NE(pages[1].find(ligne_numero(69)), std::string::npos);
}

TEST_F(Impression, a_page_break_line_ends_the_page_and_is_not_printed) {
  fenetre(30, 10);
  DocumentPDF* doc = DebutFluxPagePDF(NouveauDocumentPDF(), 1);
  Impression_DefinirMode(0);
  EXPECT_EQ(RemplirPagePDF(kFenetre, doc, 0), 11);
  EXPECT_EQ(RemplirPagePDF(kFenetre, doc, 11), 0);  // 19 lines and the empty last one: finished
  EXPECT_EQ(RemplirPagePDF(99, doc, 0), -1);
  LibererDocumentPDF(doc);

  ASSERT_EQ(ImprimerDocumentPDF(kFenetre, 0), 1);
  const auto pages = pages_rendues(dossier_ / "Document.pdf");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find(ligne_numero(9)), std::string::npos);
  EXPECT_EQ(pages[0].find(ligne_numero(11)), std::string::npos);
  EXPECT_EQ(pages[1].find(ligne_numero(11)), pages[1].find_first_not_of(" \n"));
}

TEST_F(Impression, an_unknown_window_prints_nothing) {
  EXPECT_EQ(ImprimerDocumentPDF(99, 0), -1);
  EXPECT_FALSE(existe(dossier_ / "Document.pdf"));
  EXPECT_EQ(DocumentPDF_Courant(), nullptr);
}

TEST_F(Impression, a_window_is_printed_under_the_beneficiary_and_the_date_of_the_day) {
  const std::string impressions = dossier_ / "Impr";
  thelvane::test::creer_dossiers(impressions);
  profil(std::string("[") + "Répertoires"_w1252.c_str() + "]\r\nImpressions=" + impressions +
         "/\r\n[" + "Paramètres"_w1252.c_str() + "]\r\nDate_du_jour=14/12/26\r\n");
  // A '/' or '\' brought by a field never leads out of the prints directory.
  BeneficiaireCourant_Definir("DUPONT/../..", "Jean\\Luc", "05/03/1962/xyz", "1620375123456");
  fenetre(3);
  ASSERT_EQ(ImprimerFenetrePDF(kFenetre, "Fact", 0), 1);
  const std::string chemin =
      impressions + "/Fact_DUPONT .. .._Jean Luc_05 03 1962 x_1620375123456_14 12 26.pdf";
  ASSERT_TRUE(existe(chemin));
  verifier_lisible(chemin);
  struct stat st {};
  ASSERT_EQ(stat(chemin.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~thelvane::plateforme::masque_creation());

  char calcule[1024];
  Impression_CheminFichier("Fact", calcule, sizeof calcule);
  EXPECT_EQ(calcule, chemin);
}

// A page handler drawing through the main window's text drawing, as the result sheets do.
int32_t page_dessinee(DocumentPDF* doc, void* argument, int32_t largeur, int32_t hauteur) {
  auto* pages = static_cast<std::vector<int32_t>*>(argument);
  EXPECT_EQ(Dessin_LireModePdf(), 1);
  EXPECT_EQ(DocumentPDF_Courant(), doc);
  EXPECT_EQ(largeur, 420);
  EXPECT_EQ(hauteur, 594);
  const std::string texte =
      "Feuille " + std::to_string(pages->size() + 1) + " (soins) \\ " + "réglée"_w1252.c_str();
  pages->push_back(DessinerTexte(texte.c_str(), 40, 20, 12, 0, 255, 0));
  return pages->size() < 2 ? 1 : 0;
}

int32_t dessin_fenetre(const char*, int32_t x, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return x + 1000;
}

TEST_F(Impression, a_page_handler_draws_each_page_with_the_drawing_redirect_on) {
  std::vector<int32_t> retours;
  ASSERT_EQ(ImprimerPagesPDF("Res", page_dessinee, &retours), 1);
  EXPECT_EQ(Dessin_LireModePdf(), 0);
  // x plus the advance: the text's length times the character width (5).
  const int32_t attendu =
      40 +
      5 * static_cast<int32_t>(std::string("Feuille 1 (soins) \\ réglée"_w1252.c_str()).size());
  EXPECT_EQ(retours, (std::vector<int32_t>{attendu, attendu}));

  char chemin[1024];
  Impression_CheminFichier("Res", chemin, sizeof chemin);
  verifier_lisible(chemin);
  const auto pages = pages_rendues(chemin);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(pages[0].find("Feuille 1 (soins) \\ réglée"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("Feuille 2 (soins) \\ réglée"), std::string::npos) << pages[1];

  // Outside a print the text goes to the main window's drawer, when the shell installed one.
  EXPECT_EQ(DessinerTexte("x", 40, 20, 12, 0, 255, 0), 40);
  const DessinerTexte_Fonction avant = DessinerTexte_Installer(dessin_fenetre);
  EXPECT_EQ(DessinerTexte("x", 40, 20, 12, 0, 255, 0), 1040);
  DessinerTexte_Installer(avant);
}

int32_t appels_apres = 0;
void remplir_rapport(int64_t fenetre) {
  for (int i = 0; i < 80; ++i) Fen_AjouterChaine(fenetre, (ligne_numero(i) + "\n").c_str());
}
void apres_rapport(int64_t fenetre) {
  EXPECT_GT(Fen_NombreLignes(fenetre), 80);
  ++appels_apres;
}

TEST_F(Impression, a_report_fills_the_scratch_window_and_prints_it_in_the_small_layout) {
  profil(std::string("[") + "Paramètres"_w1252.c_str() + "]\r\nDate_du_jour=01/02/27\r\n");
  EXPECT_EQ(Rapport_EnCours(), 0);
  appels_apres = 0;
  ASSERT_EQ(Rapport_ExecuterAvecSuite(remplir_rapport, "Titre", "Menu", apres_rapport, nullptr), 1);
  EXPECT_EQ(Rapport_EnCours(), 1);
  EXPECT_EQ(appels_apres, 1);
  EXPECT_EQ(Fen_NombreLignes(-1), FEN_INCONNUE);  // the scratch window is closed

  const std::string chemin = dossier_ / "Tab_DUPONT_Jean_05 03 1962_1620375123456_01 02 27.pdf";
  ASSERT_TRUE(existe(chemin));
  verifier_lisible(chemin);
  EXPECT_EQ(thelvane::test::pages_pdf(chemin), "2\n");  // 69 lines, then 11 and the empty last
  EXPECT_NE(lire_fichier(chemin).find("\t/F1 8 Tf\n"), std::string::npos);

  std::remove(chemin.c_str());
  ASSERT_EQ(
      Rapport_ExecuterSansImpression(remplir_rapport, "Titre", "Menu", apres_rapport, nullptr), 1);
  EXPECT_EQ(appels_apres, 2);
  EXPECT_FALSE(existe(chemin));
}

}  // namespace
