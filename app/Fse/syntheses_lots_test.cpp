/*
 * Checks the three lot sheet kinds from files to printed text. The fixture writes invoice images
 * and lot index files into its own directories, runs a kind into a text window and compares the
 * bytes left there, control sequences included. Images are written through the main workspace,
 * which is then emptied, so the sheets have to get their invoice data back from the files. Kinds
 * are run one after another on the same lots, because the print mark that each leaves in the index
 * is part of what is checked. The last test sends the sheets through the report runner and reads
 * the PDF text back.
 */
#include "syntheses_lots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cp1252.h"
#include "espace_facture.h"
#include "fenetres_texte.h"
#include "impression.h"
#include "purge.h"
#include "racine_lots_test.h"
#include "verification_pdf_test.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::ecrire_fichier;

constexpr int64_t kDocument = 77;

// The zones that vary between test invoices; image() fills the others with fixed values. Amounts
// are text, because the sheets print stored amounts as stored.
struct Facture {
  const char* id;
  const char* nom;
  const char* montant;
  const char* remb_amo;
  const char* paye_assu;
  char tp_o, tp_c;
};

struct Syntheses : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
  }
  void TearDown() override {
    // Selected first, so that a test stopped while the secondary workspace was current does not
    // hand that selection on to the next test.
    ZonesFacture_SelectionnerPrincipales();
    ZonesFacture_Vider(ZonesFacture_Principales());
    ZonesFacture_Vider(ZonesFacture_Secondaires());
    RacineLots::TearDown();
  }
  // The invoice's image, written from the main workspace and emptied again.
  void image(const Facture& f) {
    ZonesFacture& z = ZonesFacture_Principales();
    ZonesFacture_Vider(z);
    ZonesFacture_Definir(z.ps.civilite, "Dr");
    ZonesFacture_Definir(z.ps.nom, "MARTIN");
    ZonesFacture_Definir(z.ps.prenom, "Paul");
    ZonesFacture_Definir(z.ps.num, "751234567");
    ZonesFacture_Definir(z.assu.regime, "01");
    ZonesFacture_Definir(z.assu.caisse, "751");
    ZonesFacture_Definir(z.assu.centre, "0001");
    ZonesFacture_Definir(z.assu.num, "1620375123456");
    ZonesFacture_Definir(z.benef.nom, f.nom);
    ZonesFacture_Definir(z.benef.prenom, "Jean");
    ZonesFacture_Definir(z.benef.date_naissance, "05/03/1962");
    ZonesFacture_Definir(z.benef.mutuelle, "MUT-77");
    ZonesFacture_Definir(z.fse.fact_num, f.id);
    ZonesFacture_Definir(z.fse.fact_date, "10/06/26");
    ZonesFacture_Definir(z.fse.doss_num, "D1");
    z.fse.code_TP_O[0] = f.tp_o;
    z.fse.code_TP_C[0] = f.tp_c;
    ZonesFacture_Definir(z.hon.montant, f.montant);
    ZonesFacture_Definir(z.hon.remb_AMO, f.remb_amo);
    ZonesFacture_Definir(z.hon.paye_assu, f.paye_assu);
    // The call receives the directory alone, so the image's identity comes from the workspace:
    // fact_num has to be set before this line.
    ASSERT_EQ(FichierInf_Ecrire(fse().c_str()), 1);
    ZonesFacture_Vider(z);
  }
  void lot(const std::string& numero, const std::string& cles) {
    ecrire_fichier(hil(numero), "[" + numero + "]\r\n" + cles);
  }
  // Lot 001 mixes both list separators and names an unreadable image; 002 has an error, 003 was
  // never sent, 004 has a Type that merely begins with OSKA, and 005 is a degraded lot. The first
  // kind must therefore take 001, 004 and 005, and the degraded kind 005 alone.
  void lots_de_la_semaine() {
    image({"000000001", "DUPONT", "25.00", "17.50", "0.00", 'O', 'O'});
    image({"000000002", "DURAND", "30.00", "21.00", "9.00", 'N', 'O'});
    ecrire_fichier(fse() + "/File000000003.inf", "image coupee");
    const std::string envoye = "Date=202606100930\r\nEnvoi=202606111200\r\n";
    lot("001", envoye + "Liste=000000001+000000002,000000003\r\n");
    lot("002", envoye + "Erreur=0\r\nListe=000000001\r\n");
    lot("003", "Date=202606100930\r\nListe=000000001\r\n");
    lot("004", envoye + "Type=OSKA1\r\nListe=000000002\r\n");
    lot("005", envoye + "Type=DEGRADE\r\nListe=000000002\r\n");
  }
  // The sheets one kind writes into a fresh text window.
  std::string remplir(int32_t (*sorte)(int64_t)) {
    Fen_Ouvrir(kDocument);
    sorte(kDocument);
    std::string texte;
    for (int32_t i = 0; i < Fen_NombreLignes(kDocument); ++i) {
      char ligne[4096] = {};
      Fen_LireLigne(kDocument, i, ligne, sizeof ligne);
      // The added line feed lets a test pin a whole line, as "\n000000003\n" does for a row
      // without cells.
      texte += std::string(ligne) + "\n";
    }
    Fen_Fermer(kDocument);
    return texte;
  }
  static std::size_t compte(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (std::size_t p = texte.find(motif); p != std::string::npos; p = texte.find(motif, p + 1)) ++n;
    return n;
  }
};

// Takes the raw byte p, not the column: pos(102) is column 102 − 32 = 70.
std::string pos(int p) { return std::string("\xFF\x80") + static_cast<char>(p); }
// The " E" stands outside the enclosure. The blank before it also ends the escape \x82, which
// would otherwise take in the E as a hexadecimal digit.
std::string montant(const std::string& t) { return "\xFF\x83" + t + "\xFF\x82 E"; }

TEST_F(Syntheses, a_sheet_lists_the_invoices_of_each_sent_lot_once_per_kind) {
  lots_de_la_semaine();
  const std::string texte = remplir(Bordereaux_ImprimerLots);
  const std::string entete = "Dr MARTIN Paul (n\xB0 751234567)" + pos(102) +
                             "Lot n\xB0 001 du 10/06/2026 - envoy\xE9 le 11/06/2026 - destinataire : 01, 751, 0001";
  EXPECT_NE(texte.find(entete), std::string::npos) << texte;
  EXPECT_NE(texte.find("000000001" + pos(52) + "10/06/26" + pos(68) + "DUPONT"), std::string::npos);
  // TP on both parts: AMO as stored, AMC part = 25.00 - 17.50 - 0.00.
  EXPECT_NE(texte.find(pos(187) + montant("25.00") + pos(210) + montant("17.50") + pos(232) +
                       montant("7.50") + pos(242) + "D1"),
            std::string::npos);
  // No AMO third party: no AMO cell, AMC part = 30.00 - 9.00.
  EXPECT_NE(texte.find(montant("30.00") + pos(232) + montant("21.00") + pos(242)), std::string::npos);
  EXPECT_NE(texte.find("\n000000003\n"), std::string::npos) << "an unreadable image: the identifier alone";
  // Totals of lot 001: 25.00 + 30.00 = 55.00; 17.50 from the first invoice alone, as the second
  // has no AMO third party; 7.50 + 21.00 = 28.50. The unreadable invoice is counted but adds no
  // amount.
  EXPECT_NE(texte.find("Nombre de factures : 3" + pos(149) + "TOTAUX :" + pos(187) + montant("55.00") +
                       pos(210) + montant("17.50") + pos(232) + montant("28.50")),
            std::string::npos);
  EXPECT_EQ(texte.find("Lot n\xB0 002"), std::string::npos) << "answered in error";
  EXPECT_EQ(texte.find("Lot n\xB0 003"), std::string::npos) << "not sent";
  EXPECT_EQ(compte(texte, "Lot n\xB0 "), 3u);
  EXPECT_EQ(compte(texte, "\xFF\xB2"), 2u) << "a page break before each sheet but the first";
  EXPECT_EQ(cle(hil("001"), "001", "PrintL"), "O");

  // Depends on the marks left by the run above; the other kinds still print below because each
  // looks at its own key.
  EXPECT_EQ(remplir(Bordereaux_ImprimerLots).find("Lot"), std::string::npos)
      << "each lot printed once by a kind";
  const std::string degrades = remplir(Bordereaux_ImprimerDegrades);
  EXPECT_EQ(compte(degrades, "Lot n\xB0 "), 1u);
  EXPECT_NE(degrades.find("Lot n\xB0 005"), std::string::npos) << "OSKA1 is not OSKA";

  const std::string ordonnances = remplir(Bordereaux_ImprimerOrdonnances);
  // The literal is cut after \xE9 because the c that follows is a hexadecimal digit and would join
  // the escape.
  EXPECT_NE(ordonnances.find("Bordereau r\xE9" "capitulatif des ordonnances de : 01" + pos(142) +
                             "Dr MARTIN Paul (n\xB0 751234567) - Lot n\xB0 001 du 10/06/2026"),
            std::string::npos)
      << ordonnances;
  EXPECT_NE(ordonnances.find(pos(206) + "P.S." + pos(224) + "01751"), std::string::npos);
  EXPECT_NE(ordonnances.find(pos(206) + "Assur\xE9" + pos(224)), std::string::npos);
  EXPECT_NE(ordonnances.find("Nombre d'ordonnances : 3" + pos(104) + "Nombre de factures : 3"),
            std::string::npos);
}

TEST_F(Syntheses, a_complementary_insurer_lot_names_the_insurer_and_its_payer) {
  // The obligatory part is off and the complementary one on: the recipient becomes MUT-77 instead
  // of the scheme codes, and the prescription sheet's payer cell holds MUT.
  image({"000000001", "DUPONT", "25.00", "17.50", "0.00", 'N', 'O'});
  lot("A01", "Envoi=202606111200\r\nListe=000000001\r\n");
  const std::string texte = remplir(Bordereaux_ImprimerLots);
  EXPECT_NE(texte.find("destinataire : MUT-77\n"), std::string::npos) << texte;
  const std::string ordonnances = remplir(Bordereaux_ImprimerOrdonnances);
  EXPECT_NE(ordonnances.find(pos(206) + "P.S." + pos(224) + "MUT" + pos(242)), std::string::npos)
      << ordonnances;
}

TEST_F(Syntheses, the_sheets_print_as_a_pdf_that_outside_readers_accept) {
  lots_de_la_semaine();
  ASSERT_EQ(Rapport_Executer([](int64_t d) { Bordereaux_ImprimerLots(d); }), 1);
  std::string pdf;
  // The runner does not return the file's name, so it is found by pattern; the last match is kept,
  // and none leaves the empty string refused below.
  for (const std::string& f : thelvane::fse::lister_noms(racine.chemin(), "Tab*.pdf")) pdf = f;
  ASSERT_FALSE(pdf.empty());
  const auto verification = thelvane::test::verifier_pdf(pdf);
  EXPECT_EQ(verification.statut, 0) << verification.sortie;
  const std::string texte = thelvane::test::texte_pdf(pdf);
  EXPECT_NE(texte.find("Lot n° 001 du 10/06/2026"), std::string::npos) << texte;
  EXPECT_NE(texte.find("Nombre de factures : 3"), std::string::npos) << texte;
  EXPECT_NE(texte.find("55.00"), std::string::npos) << texte;
}

}  // namespace
