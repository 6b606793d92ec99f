/*
 * Checks the duplicates end to end on a temporary application folder: each test sets up the main
 * workspace, the profile and an invoice index, prints, then reads back the index, the export file,
 * the part files and the PDF. Message boxes are captured in a list in place of being shown, so
 * refusals can be compared as text. The profile state is reset between writing and reading, which
 * makes flushing after direct profile writes part of each preparation.
 */
#include "duplicatas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "beneficiaire_courant.h"
#include "chemins.h"
#include "cp1252.h"
#include "document_pdf.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "impression.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_pont.h"
#include "support_test.h"
#include "verification_pdf_test.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;
namespace fs = std::filesystem;

namespace {

constexpr const char* kId = "000000042";

// Fills a fixed field of the workspace: zeroes first, then at most N - 1 characters so that a
// terminating zero remains. A one-character field has no room for one and takes its single
// character.
template <std::size_t N>
void poser(char (&champ)[N], const std::string& valeur) {
  std::memset(champ, 0, N);
  std::memcpy(champ, valeur.data(), std::min(valeur.size(), N == 1 ? N : N - 1));
}

// Static because the message service installed in SetUp captures nothing; the list therefore
// outlives a test and is cleared in SetUp.
std::vector<std::string>& boites() {
  static std::vector<std::string> b;
  return b;
}

class Duplicatas : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application folder must be set first, since the main profile's path and all the settings
    // written below depend on it.
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    DocumentPDF_ReinitialiserPourTests();
    fs::create_directories(dossier_ / "FSE");
    fs::create_directories(dossier_ / "Interf");
    ecrire(Ini_SectionRepertoires(), "FSE", fse().c_str());
    ecrire(Ini_SectionRepertoires(), "Interface", (dossier_ / "Interf").c_str());
    // Fixes the day, so that the export line can be expected to start with 20261214.
    ecrire(Ini_SectionParametres(), "Date_du_jour", "14/12/26");
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    BeneficiaireCourant_Definir("DUPONT", "Jean", "05/03/1962", "1620375123456");
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Vider(z);
    z.fse.etat = kEtatValide;
    poser(z.ps.nom, "MARTIN");
    poser(z.benef.nom, "DUPONT");
    poser(z.fse.fact_num, kId);
    poser(z.fse.fact_date, "14/12/26");
    poser(z.fse.num, "1+2");
    poser(z.fse.dates, "01/12/2026+02/12/2026");
    poser(z.fse.actes, "C+V");
    poser(z.fse.hono, "25.00+35.00");
    poser(z.hon.montant, "60.00");
    boites().clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
      // One box becomes "title|text|flags", the form in which the expected messages are written.
      boites().push_back(std::string(titre) + "|" + texte + "|" + std::to_string(drapeaux));
      return 1;
    };
    // The previous services are kept, for TearDown to put back.
    avant_pont_ = Pont_DefinirServices(s);
  }
  void TearDown() override {
    Pont_DefinirServices(avant_pont_);
    ZonesFacture_Vider(ZonesFacture_Principales());
    BeneficiaireCourant_Definir(nullptr, nullptr, nullptr, nullptr);
    Ini_ReinitialiserPourTests();
    DocumentPDF_ReinitialiserPourTests();
  }

  static void ecrire(const std::string& section, const std::string& cle, const char* valeur,
                     const std::string& fichier = Chemin_ProfilPrincipal()) {
    WritePrivateProfileString(section.c_str(), cle.c_str(), valeur, fichier.c_str());
  }
  // Resets the profile state before reading. "(none)" is the default value, so an absent key can
  // be told from one that was written.
  static std::string lire(const std::string& cle, const std::string& index) {
    Ini_ReinitialiserPourTests();
    char t[512];
    GetPrivateProfileString(kId, cle.c_str(), "(none)", t, sizeof t, index.c_str());
    return t;
  }
  // Info is kept scrambled, so it is read through Ini_LireBrouille; a plain profile read would not
  // give the text.
  static std::string info(const std::string& index) {
    Ini_ReinitialiserPourTests();
    char t[512] = {};
    Ini_LireBrouille(kId, "Info", "", t, sizeof t, index.c_str());
    return t;
  }
  std::string fse() const { return dossier_ / "FSE"; }
  std::string index(const std::string& dossier) const { return dossier + "/File" + kId + ".hif"; }
  std::string export_fse() const { return dossier_ / "Interf/FSE.par"; }
  std::string pdf(const char* prefixe) const {
    char chemin[1024];
    Impression_CheminFichier(prefixe, chemin, sizeof chemin);
    return chemin;
  }
  void ecrire_index(const std::string& chemin,
                    const std::vector<std::pair<const char*, const char*>>& cles) {
    fs::create_directories(fs::path(chemin).parent_path());
    for (const auto& [k, v] : cles) ecrire(kId, k, v, chemin);
    Ini_ViderSiModifie(chemin.c_str());
  }
  void reglages(const char* exporter, const char* acquitter) {
    ecrire(Ini_SectionParametres(), "Export_FSE", exporter);
    ecrire(Ini_SectionParametres(), "Marque_acquitte", acquitter);
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont avant_pont_;
};

// Runs the four combinations of part and error key with both settings on. Only the FSE without an
// error leaves FSE.par absent and its part file under the old name.
TEST_F(Duplicatas, a_printed_duplicate_is_recorded_in_the_index_as_its_part_says) {
  struct Cas {
    const char* nom;
    bool dre;
    const char* erreur;        // the part's error key before ("" none)
    const char* erreur_apres;  // after
    std::string export_;       // FSE.par afterwards
    const char* part_avant;    // the part file present before
    const char* part_apres;    // the part file present after
    std::string info;
  };
  // The literals are split after \xe9 because a hexadecimal escape takes in every hexadecimal
  // digit that follows, and the next letter, 'c' or 'e', is one.
  const std::string fse_info =
      "Facture s\xe9"
      "curis\xe9"
      "e - Duplicata FSE imprim\xe9";
  const std::string dre_info =
      "Facture s\xe9"
      "curis\xe9"
      "e - Duplicata DRE imprim\xe9";
  const std::vector<Cas> cas = {
      {"fse_with_an_error_closes_exports_and_acknowledges", false, "1", "0",
       "20261214,000000042,A\r\n", ".fs_", ".f__", fse_info},
      {"fse_without_error_neither_exports_nor_acknowledges", false, "", "(none)", "", ".fs_",
       ".fs_", fse_info},
      {"dre_without_error_still_exports_and_acknowledges", true, "", "(none)",
       "20261214,000000042,B\r\n", ".dr_", ".d__", dre_info},
      {"dre_with_an_error", true, "2", "0", "20261214,000000042,B\r\n", ".dr_", ".d__", dre_info},
  };
  reglages("O", "O");
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case starts from an empty invoice directory and no export file; otherwise a line or a
    // renamed part left by the previous case would satisfy or spoil the checks.
    fs::remove_all(fse());
    fs::remove(export_fse());
    Ini_ReinitialiserPourTests();
    const std::string i = index(fse());
    // Both parts are marked as formed, so only the error key and the part asked for vary between
    // cases.
    ecrire_index(i, {{"RegroupFSE", "1"}, {"RegroupDRE", "1"}});
    if (*c.erreur != '\0') ecrire_index(i, {{c.dre ? "ErreurDRE" : "ErreurFSE", c.erreur}});
    Ini_EcrireBrouille(kId, "Info",
                       "Facture s\xe9"
                       "curis\xe9"
                       "e",
                       i.c_str());
    Ini_ViderSiModifie(i.c_str());
    ecrire_fichier(fse() + "/File" + kId + c.part_avant, "partie");
    // The PDF's name depends only on the prefix here, so an earlier case's file is removed to make
    // sure the one verified below comes from this print.
    fs::remove(pdf(c.dre ? "DRE" : "FSE"));

    EXPECT_EQ(c.dre ? ImprimerDuplicataDRE(0) : ImprimerDuplicataFSE(0), 0);
    EXPECT_EQ(info(i), c.info);
    EXPECT_EQ(lire(c.dre ? "ErreurDRE" : "ErreurFSE", i), c.erreur_apres);
    EXPECT_EQ(fs::exists(export_fse()) ? thelvane::test::lire_fichier(export_fse()) : "",
              c.export_);
    EXPECT_TRUE(fs::exists(fse() + "/File" + kId + c.part_apres));
    EXPECT_EQ(thelvane::test::verifier_pdf(pdf(c.dre ? "DRE" : "FSE")).statut, 0);
    EXPECT_TRUE(boites().empty());
  }
}

// Each print after the first adds 24 characters, the separator and 21 of text: 21, 45 and so on up
// to 237 after ten. The eleventh would reach 261 and is cut to 255, so the fourteen prints made
// here end at the limit.
TEST_F(Duplicatas, printed_twice_the_text_is_appended_twice_and_info_keeps_its_newest_255) {
  reglages("N", "N");
  const std::string i = index(fse());
  ecrire_index(i, {{"RegroupFSE", "1"}});
  ASSERT_EQ(ImprimerDuplicataFSE(0), 0);
  EXPECT_EQ(info(i), "Duplicata FSE imprim\xe9");
  ASSERT_EQ(ImprimerDuplicataFSE(0), 0);
  EXPECT_EQ(info(i), "Duplicata FSE imprim\xe9 - Duplicata FSE imprim\xe9");
  EXPECT_FALSE(fs::exists(export_fse()));
  for (int k = 0; k < 12; ++k) ASSERT_EQ(ImprimerDuplicataFSE(0), 0);
  const std::string plein = info(i);
  EXPECT_EQ(plein.size(), 255u);
  // The last 24 characters are a whole separator and text, which shows that the cut was made at
  // the old end.
  EXPECT_EQ(plein.substr(plein.size() - 24), " - Duplicata FSE imprim\xe9");
}

// The index exists only in the directory whose path ends in "bak". It must be updated there,
// without a second index appearing in the invoice directory.
TEST_F(Duplicatas, an_index_in_the_backup_folder_is_found_and_updated_there) {
  reglages("N", "N");
  const std::string bak = index(fse() + "bak");
  ecrire_index(bak, {{"RegroupDRE", "1"}, {"ErreurDRE", "5"}});
  ASSERT_EQ(ImprimerDuplicataDRE(0), 0);
  EXPECT_EQ(info(bak), "Duplicata DRE imprim\xe9");
  EXPECT_EQ(lire("ErreurDRE", bak), "0");
  EXPECT_FALSE(fs::exists(index(fse())));
}

TEST_F(Duplicatas, nothing_is_printed_without_an_invoice_or_its_part) {
  struct Cas {
    const char* nom;
    bool facture;
    bool dre;
    std::string message;
  };
  const std::vector<Cas> cas = {
      {"fse_part_never_formed", true, false,
       "Impression feuille de soin|Il manque la FSE correspondante|8"},
      {"dre_part_never_formed", true, true,
       "Impression demande de remboursement|Il manque la DRE correspondante|8"},
      {"no_invoice", false, false,
       "Impression feuille de soin|Il manque la facture correspondante|8"},
  };
  const std::string i = index(fse());
  // An unrelated key makes the index exist, so the refusals come from the missing part keys and
  // not from a missing file.
  ecrire_index(i, {{"Dossier", "1"}});
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    boites().clear();
    ZonesFacture_Principales().fse.etat = c.facture ? kEtatValide : kEtatVide;
    EXPECT_EQ(c.dre ? ImprimerDuplicataDRE(0) : ImprimerDuplicataFSE(0), 1);
    ASSERT_EQ(boites().size(), 1u);
    EXPECT_EQ(boites()[0], c.message);
    EXPECT_FALSE(fs::exists(pdf(c.dre ? "DRE" : "FSE")));
    EXPECT_EQ(info(i), "");
  }
  // The care sheet needs only the invoice.
  boites().clear();
  // The last case of the loop left the workspace without a valid invoice, which is what this first
  // refusal relies on.
  EXPECT_EQ(ImprimerFeuilleSoins(0), 1);
  EXPECT_EQ(boites().at(0), "Impression feuille de soin|Il manque la facture correspondante|8");
  ZonesFacture_Principales().fse.etat = kEtatValide;
  EXPECT_EQ(ImprimerFeuilleSoins(0), 0);
  EXPECT_EQ(thelvane::test::verifier_pdf(pdf("Fact")).statut, 0);
  EXPECT_EQ(info(i), "");
}

// With the directory missing, the duplicate prints even though no index shows that the part was
// formed, and the directory must not be created as a side effect.
TEST_F(Duplicatas, without_an_invoice_directory_the_duplicate_prints_and_writes_nothing) {
  ecrire(Ini_SectionRepertoires(), "FSE", (dossier_ / "absent").c_str());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  EXPECT_EQ(ImprimerDuplicataFSE(0), 0);
  EXPECT_EQ(thelvane::test::verifier_pdf(pdf("FSE")).statut, 0);
  EXPECT_FALSE(fs::exists(dossier_ / "absent"));
}

}  // namespace
