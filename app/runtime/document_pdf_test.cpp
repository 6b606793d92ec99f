#include "document_pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "support_test.h"
#include "verification_pdf_test.h"

using namespace thelvane::cp1252;
using thelvane::test::DossierTemporaire;
using thelvane::test::lire_fichier;

namespace {

int compter(const std::string& texte, const std::string& motif) {
  int n = 0;
  for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
  return n;
}

class DocumentPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    DocumentPDF_ReinitialiserPourTests();
  }
  void TearDown() override {
    LibererDocumentPDF(doc_);
    DocumentPDF_ReinitialiserPourTests();
  }

  // A one-page document opened as a print opens it, its page stream begun and the document
  // current.
  void commencer() {
    doc_ = EcrireProcSetPDF(
        EcrireOutlinesPDF(EcrireCatalogPDF(EcrireHeaderPDF(NouveauDocumentPDF()), 0, 0)));
    ASSERT_NE(doc_, nullptr);
    doc_ = DebutFluxPagePDF(doc_, 1);
    DocumentPDF_DefinirCourant(doc_);
  }

  std::string flux() const { return doc_->pages[0].flux.value_or(""); }

  // Ends the page and writes the document as a print closes it; the file's text.
  std::string terminer(const std::string& nom = "essai.pdf") {
    DocumentPDF* doc = FinFluxPagePDF(doc_, doc_->nombre_pages);
    doc = EcrirePagesPDF(doc, 1, 'm');
    doc = AjouterPolicePDF(doc, "Helvetica", "F1");
    doc = EcrireStartxrefPDF(EcrireTrailerPDF(EcrireXrefPDF(doc)));
    doc_ = nullptr;
    chemin_ = dossier_ / nom;
    EXPECT_EQ(EnregistrerDocumentPDF(doc, chemin_.c_str()), 1);
    return lire_fichier(chemin_);
  }

  DossierTemporaire dossier_;
  DocumentPDF* doc_ = nullptr;
  std::string chemin_;
};

TEST_F(DocumentPdf, a_one_page_document_has_seven_objects_and_eight_xref_entries) {
  commencer();
  ASSERT_EQ(EcrireTextePDF(doc_, 20, 280, "F1", 12, "Une page", 0, "0 0 0", 'm'), 1);
  const std::string texte = terminer();

  EXPECT_EQ(texte.rfind("%PDF-1.7\n", 0), 0u);
  EXPECT_EQ(compter(texte, " 0 obj\n"), 7);
  for (int k = 1; k <= 7; ++k)
    EXPECT_NE(texte.find(std::to_string(k) + " 0 obj\n"), std::string::npos);
  EXPECT_NE(texte.find("\nxref\n0 8\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(texte.find("/Size 8\n"), std::string::npos);
  EXPECT_NE(texte.find("\t\t/F1 7 0 R\n"), std::string::npos);
  EXPECT_NE(texte.find("\t/Contents 6 0 R\n"), std::string::npos);
  EXPECT_NE(texte.find("\t/MediaBox [0 0 630 891]\n"), std::string::npos);
  // startxref names the offset of the "xref" keyword.
  const std::size_t startxref = texte.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const std::size_t offset = std::stoul(texte.substr(startxref + 10));
  EXPECT_EQ(texte.compare(offset, 5, "xref\n"), 0);
  EXPECT_EQ(texte.substr(texte.size() - 6), "%%EOF\n");

  const auto verification = thelvane::test::verifier_pdf(chemin_);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
  EXPECT_NE(thelvane::test::texte_pdf(chemin_).find("Une page"), std::string::npos);
}

TEST_F(DocumentPdf, parentheses_backslashes_and_accented_letters_stay_readable) {
  commencer();
  const std::string brut = "Réglé (100 €) \\ reçu )( fin"_w1252.c_str();
  ASSERT_EQ(EcrireTextePDF(doc_, 20, 280, "F1", 12, brut.c_str(), 0, "0 0 0", 'm'), 1);
  const std::string ligne = "Crochets ((\\)) \rà"_w1252.c_str();
  EcrireLignePDF(0, 60, 10, 0, ligne.c_str(), static_cast<int32_t>(ligne.size()));
  // The delimiters and the escape character are escaped; Windows-1252 bytes stay as they are.
  EXPECT_NE(
      flux().find("\t(" + std::string("Réglé \\(100 €\\) \\\\ reçu \\)\\( fin"_w1252.c_str()) +
                  ") Tj\n"),
      std::string::npos);
  EXPECT_NE(flux().find("(Crochets \\(\\(\\\\\\)\\) \\r\xE0) Tj"), std::string::npos);
  terminer();

  const auto verification = thelvane::test::verifier_pdf(chemin_);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
  const std::string rendu = thelvane::test::texte_pdf(chemin_);
  EXPECT_NE(rendu.find("Réglé (100 €) \\ reçu )( fin"), std::string::npos) << rendu;
  EXPECT_NE(rendu.find("Crochets ((\\))"), std::string::npos) << rendu;
}

// Normal layout: character width 5, line height 12, divisor 2; content in the 'm' scale (x3).
TEST_F(DocumentPdf, control_codes_position_draw_and_move_the_text_cursor) {
  struct Cas {
    const char* nom;
    std::string ligne;
    std::string attendu;  // found in the page stream
    int32_t avance;
  };
  const Cas cas[] = {
      // 202 with digits 20 and 8: from (0, 0) to the grid point (50, 24).
      {"line_1_byte",
       "\xFF\xCA"
       "4(",
       "\t0 0 0 RG\n\t0 891 m\n\t75 855 l\n\tS\n", 0},
      // 200 to (25, 12), then 213 to (75, 36): the rectangle from the lower corner upward.
      {"rectangle_1_byte", "\xFF\xC8*$\xFF\xD5>,", "\t36 837 75 36 re\n\tS\n", 0},
      // 201 to x 300 = 76 + 224 x 1 (750), y 2 (6); 203 back to (0, 0).
      {"line_2_bytes", "\xFF\xC9l!\" \xFF\xCB    ", "\t1125 882 m\n\t0 891 l\n", 0},
      // 128 to column 20 (50): "C" starts at 50, its baseline one line height down.
      {"column",
       "AB\xFF\x80"
       "4C",
       "\t75 873 Td\n\t0 0 0 rg\n\t(C) Tj\n", 55},
      // 133 to column 2 x 224 + 0 = 448 (1 120).
      {"column_2_bytes", "A\xFF\x85 \"B", "\t1680 873 Td\n", 1125},
      // 129 with width 8 (20): from 5 to 20.
      {"tab", "A\xFF\x81(B", "\t30 873 Td\n", 25},
      // A cursor already on a tab stop goes to the next one.
      {"tab_on_a_stop", "AAAA\xFF\x81(B", "\t60 873 Td\n", 45},
      // A tab width of 0 leaves the cursor where it is.
      {"tab_of_width_0", "A\xFF\x81 B", "\t6 873 Td\n", 10},
      // Attributes and unknown codes are skipped with their 0xFF.
      {"attributes_and_unknown",
       "A\xFF\x82\xFF\x83\xFF\x10"
       "B",
       "\t6 873 Td\n\t0 0 0 rg\n\t(B)", 10},
      // A code whose operands are cut by the line end stops the line.
      {"cut_operand",
       "A\xFF\xCA"
       "4",
       "\t(A) Tj\n", 5},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    DocumentPDF_ReinitialiserPourTests();
    commencer();
    EXPECT_EQ(EcrireLignePDF(0, 0, 0, 0, c.ligne.data(), static_cast<int32_t>(c.ligne.size())),
              c.avance);
    EXPECT_NE(flux().find(c.attendu), std::string::npos) << flux();
    if (std::string(c.nom) == "cut_operand") {
      EXPECT_EQ(flux().find(" l\n"), std::string::npos);
    }
    LibererDocumentPDF(doc_);
    doc_ = nullptr;
  }
}

TEST_F(DocumentPdf, the_current_position_is_kept_from_one_line_to_the_next) {
  commencer();
  const std::string premiere = "\xFF\xC8*$";  // to (25, 12)
  const std::string seconde = "\xFF\xCA>,";   // line to (75, 36)
  EcrireLignePDF(0, 0, 0, 0, premiere.data(), 4);
  EcrireLignePDF(0, 12, 0, 0, seconde.data(), 4);
  EXPECT_NE(flux().find("\t36 873 m\n\t111 837 l\n"), std::string::npos) << flux();
}

TEST_F(DocumentPdf, a_run_longer_than_255_bytes_is_drawn_in_pieces) {
  commencer();
  const std::string ligne(300, 'x');
  EXPECT_EQ(EcrireLignePDF(0, 0, 0, 0, ligne.data(), 300), 1500);
  EXPECT_EQ(compter(flux(), " Tj\n"), 2);
  EXPECT_NE(flux().find("\t1911 873 Td\n"), std::string::npos);  // 255 x 5 / 2 = 637, x3
}

TEST_F(DocumentPdf, a_font_size_above_96_is_refused_and_traced) {
  commencer();
  EXPECT_EQ(EcrireTextePDF(doc_, 0, 0, "F1", 97, "trop grand", 0, "0 0 0", 'm'), 0);
  EXPECT_EQ(flux(), "stream\n");
  EXPECT_EQ(EcrireTextePDF(doc_, 0, 0, "F1", 96, "permis", 0, "0 0 0", 'm'), 1);
  EXPECT_NE(flux().find("\t/F1 96 Tf\n"), std::string::npos);
  EXPECT_NE(
      lire_fichier(dossier_ / "Analyse.txt")
          .find("taille police trop grande - doit être inférieure ou égale à 96\n"_w1252.c_str()),
      std::string::npos);
}

TEST_F(DocumentPdf, a_page_is_drawn_only_between_the_start_and_end_of_its_stream) {
  commencer();
  EXPECT_EQ(TracerLignePDF(doc_, 0, 0, 1, 1, 2, "0 0 0", 'm'), 0);  // no page 2
  doc_ = AjouterPagePDF(doc_);
  EXPECT_EQ(TracerLignePDF(doc_, 0, 0, 1, 1, 2, "0 0 0", 'm'), 0);  // its stream not begun
  doc_ = FinFluxPagePDF(doc_, 1);
  EXPECT_EQ(TracerRectanglePDF(doc_, 0, 0, 1, 1, 1, "0 0 0", 'm'), 0);  // ended
  EXPECT_EQ(flux(), "stream\n\nendstream\n");
  doc_ = DebutFluxPagePDF(doc_, 2);
  EXPECT_EQ(TracerRectanglePDF(doc_, 1, 2, 3, 4, 0, "1 0 0", 'u'), 1);
  EXPECT_EQ(doc_->pages[1].flux, "stream\n\t1 0 0 RG\n\t1 2 3 4 re\n\tS\n");
}

TEST_F(DocumentPdf, a_hundredth_page_is_refused) {
  commencer();
  for (int i = 0; i < 98; ++i) doc_ = AjouterPagePDF(doc_);
  EXPECT_EQ(doc_->nombre_pages, 99);
  doc_ = AjouterPagePDF(doc_);
  ASSERT_NE(doc_, nullptr);
  EXPECT_EQ(doc_->nombre_pages, 99);
  EXPECT_EQ(doc_->pages.size(), 99u);
  EXPECT_NE(lire_fichier(dossier_ / "Analyse.txt").find("AjouterPagePDF - Maximum: 99\n"),
            std::string::npos);
}

TEST_F(DocumentPdf, a_page_left_without_stream_keeps_the_file_readable) {
  commencer();
  doc_ = AjouterPagePDF(doc_);  // page 2 never begun
  doc_ = FinFluxPagePDF(doc_, 1);
  DocumentPDF* doc = EcrirePagesPDF(doc_, 1, 'm');
  doc =
      EcrireStartxrefPDF(EcrireTrailerPDF(EcrireXrefPDF(AjouterPolicePDF(doc, "Helvetica", "F1"))));
  doc_ = nullptr;
  const std::string chemin = dossier_ / "trou.pdf";
  ASSERT_EQ(EnregistrerDocumentPDF(doc, chemin.c_str()), 1);
  const std::string texte = lire_fichier(chemin);
  EXPECT_EQ(texte.find("8 0 obj"), std::string::npos);  // the second stream
  EXPECT_NE(texte.find("9 0 obj"), std::string::npos);  // the font keeps its number
  EXPECT_NE(texte.find("0 10\n"), std::string::npos);
  const auto verification = thelvane::test::verifier_pdf(chemin);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
}

TEST_F(DocumentPdf, a_document_is_written_through_a_replaced_file_readable_by_its_owner_only) {
  commencer();
  thelvane::test::ecrire_fichier(dossier_ / "essai.pdf", "ancien contenu");
  terminer();
  struct stat st {};
  ASSERT_EQ(stat(chemin_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~thelvane::plateforme::masque_creation());
  EXPECT_EQ(lire_fichier(chemin_).rfind("%PDF-1.7\n", 0), 0u);

  // A folder that does not exist: nothing written, the document released all the same.
  commencer();
  EXPECT_EQ(EnregistrerDocumentPDF(doc_, (dossier_ / "absent/essai.pdf").c_str()), 0);
  doc_ = nullptr;
  EXPECT_EQ(DocumentPDF_Courant(), nullptr);
}

}  // namespace
