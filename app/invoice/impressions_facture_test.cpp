/*
 * Checks invoice printing along two routes. One prints real PDF files through the page callbacks
 * and reads their text back; the other calls the page or drawing functions directly, while a
 * substitute drawer records each text with its position and colour. Both work on the process-wide
 * main invoice workspace, which the fixture empties around each test and fills with sample acts.
 * The print cursor in that workspace carries from one page to the next, so it has to be 0 before a
 * new print starts. Expected positions are worked out for a 420 × 594 page, twice the 210 × 297
 * reference.
 */
#include "impressions_facture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "beneficiaire_courant.h"
#include "chemins.h"
#include "cp1252.h"
#include "dessin_texte.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "fenetre_principale.h"
#include "impression.h"
#include "mise_en_page.h"
#include "profils.h"
#include "support_test.h"
#include "verification_pdf_test.h"

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;

namespace {

// Texts drawn while the drawing target is the window, as the drawer received them.
struct TexteDessine {
  // A copy of the drawn bytes, so a record outlives the buffer the drawer was given. The bytes are
  // cp1252, hence the converted literals in the tests that look for accented texts.
  std::string texte;
  int32_t x, y, taille, couleur;
};
// One list shared by the whole process, because the drawer is a plain function with no context
// argument. Clear it before a drawing whose texts are to be judged alone.
std::vector<TexteDessine>& dessines() {
  static std::vector<TexteDessine> v;
  return v;
}
// Replaces the real drawer. It returns the x where the text ends, at a fixed 5 units a byte, so
// positions that follow from a text's width do not depend on a font: "Actes" drawn at 10 ends at
// 35.
int32_t capturer(const char* texte, int32_t x, int32_t y, int32_t taille, int32_t couleur,
                 int32_t, int32_t) {
  dessines().push_back({texte, x, y, taille, couleur});
  return x + static_cast<int32_t>(std::strlen(texte)) * 5;
}
// First exact match in drawing order, or null. The pointer leads into the shared list: the next
// drawing or clear may invalidate it.
const TexteDessine* trouve(const std::string& texte) {
  for (const TexteDessine& t : dessines())
    if (t.texte == texte) return &t;
  return nullptr;
}
int compte(const std::string& texte) {
  int n = 0;
  for (const TexteDessine& t : dessines()) n += t.texte == texte;
  return n;
}

template <std::size_t N>
void poser(char (&champ)[N], const std::string& valeur) {
  // Zeroing the whole field first removes the tail of a longer earlier value and supplies the
  // terminator; a value that is too long is cut to N - 1 bytes.
  std::memset(champ, 0, N);
  // A one-byte field holds one letter without a terminator.
  std::memcpy(champ, valeur.data(), std::min(valeur.size(), N == 1 ? N : N - 1));
}

// `n` items "<prefix><i>" joined by '+'.
std::string liste(int n, const std::string& prefixe) {
  // With n = 0 the list stays empty; with n = 3 and prefix "C" it is "C1+C2+C3". The separator
  // goes before each item but the first, so there is no trailing empty item.
  std::string l;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) l += '+';
    l += prefixe + std::to_string(i);
  }
  return l;
}

// The rendered text of each page.
std::vector<std::string> pages_rendues(const std::string& chemin) {
  // Cuts the text at form feeds. A page counts once its form feed is found, so anything after the
  // last one is dropped.
  std::vector<std::string> pages;
  const std::string texte = thelvane::test::texte_pdf(chemin);
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\f', debut)) != std::string::npos; debut = fin + 1)
    pages.push_back(texte.substr(debut, fin - debut));
  return pages;
}

// Gives each test its own application folder, an empty invoice workspace and the recording drawer,
// then puts the process-wide state back in order for the next test.
class ImpressionsFacture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is set before any profile is read or written, so layout files are looked up in
    // the temporary folder and not in a real installation.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    DocumentPDF_ReinitialiserPourTests();
    // The main profile holds no layout section. A test that writes no layout file therefore gets
    // the built-in geometry.
    ecrire_fichier(dossier_ / "ThelvaneOSX.ini", "[FSE]\nType=S\n");
    BeneficiaireCourant_Definir("DUPONT", "Jean", "05/03/1962", "1620375123456");
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture_Vider(ZonesFacture_Principales());
    dessines().clear();
    // Keeps the previous drawer so that TearDown can reinstall it.
    avant_ = DessinerTexte_Installer(capturer);
  }
  void TearDown() override {
    DessinerTexte_Installer(avant_);
    ZonesFacture_Vider(ZonesFacture_Principales());
    BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
    Ini_ReinitialiserPourTests();
    DocumentPDF_ReinitialiserPourTests();
  }

  // Writes a layout file or profile of the application folder, after dropping the profile state
  // left by earlier reads. Call it before reading the layout it is meant to change.
  void fichier(const std::string& nom, const std::string& contenu) {
    Ini_ReinitialiserPourTests();
    ecrire_fichier(dossier_ / nom, contenu);
  }

  // An invoice of `actes` act lines with its totals.
  ZonesFacture& facture(int actes) {
    // Sets the fields below and no others: exoneration, ALD and code lists and the print cursor
    // keep what an earlier call left, so a test that loops must set them itself.
    ZonesFacture& z = ZonesFacture_Principales();
    z.ps.etat = kEtatValide;
    poser(z.ps.nom, "MARTIN");
    poser(z.ps.prenom, "Paul");
    poser(z.benef.nom, "DUPONT");
    poser(z.benef.prenom, "Jean");
    poser(z.benef.num, "162037512345678");
    poser(z.benef.mutuelle, "MUTUELLE-12345678");
    z.fse.etat = kEtatValide;
    poser(z.fse.fact_num, "000000042");
    poser(z.fse.fact_date, "15/12/26");
    poser(z.fse.code_assurance, " ");
    poser(z.fse.code_TP_O, "O");
    poser(z.fse.code_TP_C, "O");
    poser(z.fse.num, liste(actes, ""));
    std::string dates, hono;
    // Act i is dated day i of November, which keeps dates real up to 30 acts, and costs 20 + i:
    // act 1 gives 01/11/2026 and 21.00. Numbers, dates, acts and fees must hold the same count of
    // items, as they are matched by position.
    for (int i = 1; i <= actes; ++i) {
      char d[32];
      std::snprintf(d, sizeof d, "%02d/11/2026", i);
      dates += (i > 1 ? "+" : "") + std::string(d);
      hono += (i > 1 ? "+" : "") + std::to_string(20 + i) + ".00";
    }
    poser(z.fse.dates, dates);
    poser(z.fse.actes, liste(actes, "C"));
    poser(z.fse.hono, hono);
    // Deliberately not the sum of the acts, and equal to no act's fee, so finding 777.77 on a page
    // proves that the totals were printed there.
    poser(z.hon.montant, "777.77");
    poser(z.hon.remb_AMO, "500.00");
    poser(z.hon.paye_assu, "0.00");
    return z;
  }

  // Prints with the page callback; the PDF's path.
  std::string imprimer(const char* prefixe, PagePDF_Fonction page) {
    // The cursor counts the acts already printed. Left above 0, it would make the print start in
    // the middle of the list; it is cleared again afterwards for the next print.
    ZonesFacture_Principales().fse.etat_impression = 0;
    EXPECT_EQ(ImprimerPagesPDF(prefixe, page, &DispositionFeuille_Impression()), 1);
    ZonesFacture_Principales().fse.etat_impression = 0;
    char chemin[1024];
    // The path is derived from the prefix alone, so two prints with the same prefix in one test
    // should not be expected to leave two files.
    Impression_CheminFichier(prefixe, chemin, sizeof chemin);
    return chemin;
  }

  DossierTemporaire dossier_;
  DessinerTexte_Fonction avant_ = nullptr;
};

// Layout files: the defaults, then each key family's scaling rule.
TEST_F(ImpressionsFacture, layout_files_scale_and_shift_as_their_keys_say) {
  // Both scales are 2 here, so the default PS x of 8 gives 16. Origin 5 gives (8 + 5) × 2 = 26 but
  // leaves the width at 180. Extent 420 gives 8 × 420 / 420 = 8. For dy the division by 3
  // truncates first: 13 / 3 = 4, then 8, while 15 / 3 = 5, then 10.
  struct Cas {
    const char* nom;
    std::string imprim;  // content of Imprim.par ("" = no file: the main profile's defaults)
    int32_t ps_x, ps_y, ps_cx, ligne, prev_x;
  } cas[] = {
      {"defaults", "", 16, 170, 180, 8, 394},
      {"origin x=5 moves only x", "[DuplicataOrigine]\nx=5\n", 26, 170, 180, 8, 404},
      {"extent cx=420 halves x and cx", "[DuplicataEchelle]\ncx=420\n", 8, 170, 90, 8, 197},
      {"police dy 13 reads as 12", "[DuplicataPolice]\ndy=13\n", 16, 170, 180, 8, 394},
      {"police dy 15 reads as 15", "[DuplicataPolice]\ndy=15\n", 16, 170, 180, 10, 394},
      {"extent cx 0 falls back to A4", "[DuplicataEchelle]\ncx=0\ncy=0\n", 16, 170, 180, 8, 394},
      {"extent not a number reads 0: A4", "[DuplicataEchelle]\ncx=abc\n", 16, 170, 180, 8, 394},
      {"one PREV point for all three", "[DuplicataPREV]\nx=100\ny=130\n", 16, 170, 180, 8, 200},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Without this, a case that has no file would read the one written by the case before it.
    std::remove((dossier_ / "Imprim.par").c_str());
    if (!std::string(c.imprim).empty()) fichier("Imprim.par", c.imprim);
    // Cases without a file do not go through fichier(), so the profile state is dropped here for
    // them too.
    Ini_ReinitialiserPourTests();
    DispositionFeuille d;
    Duplicata_LireDisposition(d, 210, 420, 297, 594, "Imprim.par");
    EXPECT_EQ(d.ps.x, c.ps_x);
    EXPECT_EQ(d.ps.y, c.ps_y);
    EXPECT_EQ(d.ps.cx, c.ps_cx);
    EXPECT_EQ(static_cast<int32_t>(d.hauteur_ligne), c.ligne);
    EXPECT_EQ(d.prev3.x, c.prev_x);
    EXPECT_EQ(d.nb_lignes, 10);
    // A single section moves the three points together: x = 100 and y = 130 become 200 and 260,
    // where the defaults are separate.
    if (std::string(c.nom) == "one PREV point for all three") {
      EXPECT_EQ(d.prev1.x, 200);
      EXPECT_EQ(d.prev2.x, 200);
      EXPECT_EQ(d.prev1.y, 260);
    }
  }
}

// The PS box starts at (16, 170) on this page, so its title is expected 10 units to the right of
// that corner and 2 below it.
TEST_F(ImpressionsFacture, default_titles_sit_where_the_built_in_geometry_puts_them) {
  DispositionFeuille d;
  Duplicata_LireDisposition(d, 210, 420, 297, 594, "Imprim.par");
  Duplicata_TitresFSE(d, "Imprim.par");
  const TexteDessine* praticien = trouve("Praticien : ");
  ASSERT_NE(praticien, nullptr);
  EXPECT_EQ(praticien->x, 26);
  EXPECT_EQ(praticien->y, 172);
  const TexteDessine* actes = trouve("Actes");
  ASSERT_NE(actes, nullptr);
  EXPECT_EQ(actes->y, 400);
  EXPECT_NE(trouve("Copie délivrée à la demande de l'assuré - DUPLICATA"_w1252.c_str()), nullptr);
}

TEST_F(ImpressionsFacture, the_mention_switch_belongs_to_its_own_layout_file) {
  const std::string mention = "Copie délivrée à la demande de l'assuré - DUPLICATA"_w1252.c_str();
  fichier("Imprim.par", "[Paramètres]\nDuplicataMention=N\n"_w1252.c_str());
  DispositionFeuille d;
  Duplicata_LireDisposition(d, 210, 420, 297, 594, "Imprim.par");
  Duplicata_TitresFSE(d, "Imprim.par");
  Duplicata_TitresDRE(d);
  // The count runs over both calls above: the FSE titles read the switch from the file they are
  // given, the DRE titles from Imprim.par without being told.
  EXPECT_EQ(compte(mention), 0);
  // Imprim2.par does not exist here and the main profile has no such key, so the default O applies
  // and the mention appears once.
  Duplicata_TitresFSE(d, "Imprim2.par");
  EXPECT_EQ(compte(mention), 1);
}

TEST_F(ImpressionsFacture, a_25_act_fse_duplicate_takes_three_pages_and_totals_end_it) {
  // At 10 lines a page, 25 acts split into 1-10, 11-20 and 21-25.
  facture(25);
  const std::string chemin = imprimer("FSE", Duplicata_PageFSE);
  const auto verification = thelvane::test::verifier_pdf(chemin);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
  EXPECT_EQ(thelvane::test::pages_pdf(chemin), "3\n");
  const std::vector<std::string> pages = pages_rendues(chemin);
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(pages[i].find("Page " + std::to_string(i + 1)), std::string::npos);
    // The total's amount belongs to the last page, while its label, checked next, is on each of
    // the three. The label is cut before its accented letter, so the search does not depend on how
    // that letter is extracted.
    EXPECT_EQ(pages[i].find("777.77") != std::string::npos, i == 2);
    EXPECT_NE(pages[i].find("Total des honoraires factur"), std::string::npos);
  }
  // Act 21 opens page 3, act 11 page 2.
  EXPECT_NE(pages[1].find("C11"), std::string::npos);
  EXPECT_EQ(pages[1].find("C21"), std::string::npos);
  EXPECT_NE(pages[2].find("C21"), std::string::npos);
  EXPECT_EQ(ZonesFacture_Principales().fse.etat_impression, 0);
}

// The same pages drawn to the window's drawer: the direct-payment marks end the last page only.
TEST_F(ImpressionsFacture, direct_payment_marks_appear_on_the_last_page_only) {
  ZonesFacture& z = facture(25);
  DispositionFeuille d;
  Duplicata_LireDisposition(d, 210, 420, 297, 594, "Imprim.par");
  std::vector<bool> marques;
  int32_t suite = 1;
  // Follows the callback's return value as the PDF printer would; the limit of 5 ends the loop if
  // the callback never returns 0.
  for (int page = 0; suite == 1 && page < 5; ++page) {
    dessines().clear();
    suite = Duplicata_PageFSE(nullptr, &d, 420, 594);
    bool tpo = false, tpc = false;
    for (const TexteDessine& t : dessines()) {
      // A mark is an "X" drawn one unit right of and below its layout point. Comparing positions
      // tells these marks from the other crosses on the sheet.
      tpo |= t.texte == "X" && t.x == d.tpo.x + 1 && t.y == d.tpo.y + 1;
      tpc |= t.texte == "X" && t.x == d.tpc.x + 1 && t.y == d.tpc.y + 1;
    }
    EXPECT_EQ(tpo, tpc);
    marques.push_back(tpo);
  }
  EXPECT_EQ(marques, (std::vector<bool>{false, false, true}));
  // The cursor moves by 10 after each page that has a successor. The last page leaves it at 20, so
  // whoever drives the callback directly has to reset it.
  EXPECT_EQ(z.fse.etat_impression, 20);
}

TEST_F(ImpressionsFacture, twenty_act_lines_make_exactly_two_pages) {
  // The boundary case: the second page is exactly full, and the totals must go on it instead of
  // opening an empty third page.
  facture(20);
  const std::string chemin = imprimer("FSE", Duplicata_PageFSE);
  EXPECT_EQ(thelvane::test::pages_pdf(chemin), "2\n");
  const std::vector<std::string> pages = pages_rendues(chemin);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].find("777.77"), std::string::npos);
  EXPECT_NE(pages[1].find("777.77"), std::string::npos);
}

TEST_F(ImpressionsFacture, a_dre_duplicate_prints_the_amc_reimbursement_under_the_total) {
  ZonesFacture& z = facture(3);
  // The AMC share is what remains of the total: 50.00 - 35.00 - 0.00 = 15.00. The act fees are
  // 21.00 to 23.00, so neither amount can be mistaken for one of them.
  poser(z.hon.montant, "50.00");
  poser(z.hon.remb_AMO, "35.00");
  poser(z.hon.paye_assu, "0.00");
  const std::string chemin = imprimer("DRE", Duplicata_PageDRE);
  EXPECT_EQ(thelvane::test::verifier_pdf(chemin).statut, 0);
  const std::string texte = thelvane::test::texte_pdf(chemin);
  EXPECT_NE(texte.find("15.00"), std::string::npos);
  EXPECT_NE(texte.find("Total remb. AMC"), std::string::npos);
  // Its AMC identification holds a "-": the DRE shows it.
  EXPECT_NE(texte.find("MUTUELLE-12345678"), std::string::npos);

  // The same page drawn to the window's drawer: 15.00 one line below the total.
  DispositionFeuille d;
  // Starts again at the first act. The layout record may be passed unfilled because the page
  // callback reads the layout file into it, which also gives the line height used below.
  z.fse.etat_impression = 0;
  EXPECT_EQ(Duplicata_PageDRE(nullptr, &d, 420, 594), 0);
  const TexteDessine* total = trouve("50.00");
  const TexteDessine* amc = trouve("15.00");
  ASSERT_NE(total, nullptr);
  ASSERT_NE(amc, nullptr);
  EXPECT_EQ(amc->x, total->x);
  EXPECT_EQ(amc->y, total->y + static_cast<int32_t>(d.hauteur_ligne));
}

// What an FSE print marks and omits, case by case, on the window's drawer.
TEST_F(ImpressionsFacture, fse_print_marks_follow_the_invoice) {
  DispositionFeuille d;
  Duplicata_LireDisposition(d, 210, 420, 297, 594, "Imprim.par");
  // The expected points are copied when the table is built, so the layout must already have been
  // read. The first point varies with the exoneration and ALD lists; the second is the same in the
  // four cases.
  struct Cas {
    const char* nom;
    std::string exo, ald;
    PointFeuille attendu1, attendu2;
  } cas[] = {
      {"illness without exoneration list", "", "", d.prev3, d.etm2},
      {"exoneration 5", "5+5", " + ", d.prev2, d.etm2},
      {"exoneration 7", "7", " ", d.prev1, d.etm2},
      {"every act under ALD", "0+0", "o+o", d.aldg, d.etm2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ZonesFacture& z = facture(2);
    poser(z.fse.exo, c.exo);
    poser(z.fse.ald, c.ald);
    dessines().clear();
    EXPECT_EQ(ImprimerFacture(z, d, 1, 0), 0);
    bool un = false, deux = false;
    // Looks for both marks among all the crosses. It proves that they are present, not that other
    // boxes stay empty.
    for (const TexteDessine& t : dessines()) {
      if (t.texte != "X") continue;
      un |= t.x == c.attendu1.x + 1 && t.y == c.attendu1.y + 1;
      deux |= t.x == c.attendu2.x + 1 && t.y == c.attendu2.y + 1;
    }
    EXPECT_TRUE(un);
    EXPECT_TRUE(deux);
    // The AMC identification holds a "-": the FSE omits it; the number gets its key's "-".
    EXPECT_EQ(trouve("MUTUELLE-12345678"), nullptr);
    EXPECT_NE(trouve("1620375123456-78"), nullptr);
  }
}

// The window shows NbLignes lines: the first N - 2, "..." and the last act.
TEST_F(ImpressionsFacture, the_window_shortens_long_act_lists) {
  // Filled by hand instead of from a file: the act numbers start at (38, 186), and that x later
  // picks their column out of everything drawn.
  DispositionFeuille d;
  d.num = {38, 186, 18, 1000, 0, 0, 12.5f, 0};
  d.nb_lignes = 17;
  struct Cas {
    int actes;
    std::vector<std::string> vus;
  } cas[] = {
      {30, {}},
      {17, {}},
  };
  // With 17 lines, 30 acts give 1 to 15, "..." and 30. Exactly 17 acts fit, so nothing is
  // shortened.
  for (int i = 1; i <= 15; ++i) cas[0].vus.push_back(std::to_string(i));
  cas[0].vus.push_back("...");
  cas[0].vus.push_back("30");
  for (int i = 1; i <= 17; ++i) cas[1].vus.push_back(std::to_string(i));
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.actes);
    ZonesFacture& z = facture(c.actes);
    dessines().clear();
    EXPECT_EQ(ImprimerFacture(z, d, 0, 0), 0);
    std::vector<std::string> colonne;
    for (const TexteDessine& t : dessines())
      if (t.x == 38 && t.y >= 186) colonne.push_back(t.texte);
    EXPECT_EQ(colonne, c.vus);
  }
}

TEST_F(ImpressionsFacture, the_installed_window_display_draws_the_main_workspace) {
  ImpressionsFacture_Installer();
  // Swaps in an empty set of services and gets back the one just installed, so the display can be
  // called directly and does not stay installed for later tests.
  const ServicesFenetre en_place = Fenetre_DefinirServices(ServicesFenetre{});
  ASSERT_NE(en_place.imprimer_facture, nullptr);
  ZonesFacture& z = facture(2);
  poser(z.hon.paye_assu, "12.34");
  MiseEnPage m;
  m.lignes_par_page = 17;
  m.marques[1] = {38, 401, 20, 20};
  en_place.imprimer_facture(m);
  const TexteDessine* part = trouve("12.34");
  ASSERT_NE(part, nullptr);
  // The mark's x of 38 plus its size of 20. The amount 12.34 differs from both act fees, so the
  // text found is the insured's share.
  EXPECT_EQ(part->x, 58);
  EXPECT_EQ(part->couleur, 9);
  EXPECT_NE(trouve("MARTIN"), nullptr);
}

TEST_F(ImpressionsFacture, a_laboratory_page_keeps_its_biology_fees_on_the_page) {
  DispositionFeuille d;
  Duplicata_LireDispositionLabo(d, 210, 420, 297, 594);
  EXPECT_EQ(d.nb_lignes, 24);
  ZonesFacture& z = facture(0);
  // The lists are matched by position. The first act, KB, has a blank code; its fee is expected in
  // the code column, whereas a B act's fee goes to the tooth column's x shifted by the code
  // column's offset.
  poser(z.fse.actes, "KB+B1+B2");
  poser(z.fse.dates, "01/12/2026+02/12/2026+03/12/2026");
  poser(z.fse.codes, " +0322+1104");
  poser(z.fse.hono, "3.00+11.11+22.22");
  EXPECT_EQ(ImprimerFactureLabo(z, d, 1, 0), 0);
  for (const char* honoraire : {"3.00", "11.11", "22.22"}) {
    SCOPED_TRACE(honoraire);
    const TexteDessine* t = trouve(honoraire);
    ASSERT_NE(t, nullptr);
    EXPECT_GE(t->x, 0);
    EXPECT_LT(t->x, 420);
  }
  EXPECT_EQ(trouve("11.11")->x, d.den.x + d.cod.retrait);
  EXPECT_EQ(trouve("B1")->x, d.fse2.x);
  EXPECT_EQ(trouve("3.00")->x, d.cod.x);

  // Thirty biology acts: 22 codes, "..." and the last one, 24 lines in all.
  poser(z.fse.actes, liste(30, "B"));
  // The three-item lists from above must go, or the first of the thirty acts would still carry
  // their dates, codes and fees.
  poser(z.fse.dates, "");
  poser(z.fse.codes, "");
  poser(z.fse.hono, "");
  dessines().clear();
  ImprimerFactureLabo(z, d, 1, 0);
  std::vector<std::string> codes;
  for (const TexteDessine& t : dessines())
    if (t.x == d.fse2.x) codes.push_back(t.texte);
  // Counting from 0, entry 21 is the 22nd code, 22 the ellipsis and 23 the last act, which fills
  // the 24 lines.
  ASSERT_EQ(codes.size(), 24u);
  EXPECT_EQ(codes[21], "B22");
  EXPECT_EQ(codes[22], "...");
  EXPECT_EQ(codes[23], "B30");
}

}  // namespace
