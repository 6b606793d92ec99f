// The history exports read back by python3's csv reader, and the reimbursement report head.
#include "exports_tables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "chemins.h"
#include "configuration_api.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "historique_liste.h"
#include "historique_liste_test.h"

namespace {

using thelvane::test::ecrire_fichier;
using thelvane::test::profil;
using thelvane::test::lire_fichier;

// Runs each test on the history root supplied by RacineHistorique, and adds the path of an
// interface file and an outside reading of the CSV, so that the format is not checked by the code
// that wrote it.
struct ExportsTables : thelvane::test::RacineHistorique {
  std::string interface(const char* nom) { return Chemin_FichierInterfaceTexte(nom); }

  // python3's csv reader (';', cp1252) over the file: the header's cell count, then each
  // record's. The JSON cell keeps its own line breaks (the file is unquoted, as hosts read it):
  // a record's physical lines are joined (the JSON's line breaks held as 0x01, which the csv
  // reader does not take unquoted) while its JSON text has an object or array open.
  std::string lire_csv(const std::string& fichier) {
    const std::string script = racine / "lire.py";
    // Opening with newline='' keeps CR LF untranslated, so the split sees the real row ends, and
    // the assert requires the file to finish with one. The output has two lines: the cell counts,
    // header first, then the twelfth heading and the first cell of the first row, left empty when
    // there is no row.
    ecrire_fichier(script,
                   "import csv, sys\n"
                   "with open(sys.argv[1], encoding='cp1252', newline='') as f:\n"
                   "    lignes = f.read().split('\\r\\n')\n"
                   "assert lignes[-1] == ''\n"
                   "enregistrements, courant, ouverts = [], '', 0\n"
                   "for l in lignes[:-1]:\n"
                   "    courant += ('\\x01' if courant else '') + l\n"
                   "    ouverts += l.count('{') + l.count('[') - l.count('}') - l.count(']')\n"
                   "    if ouverts == 0:\n"
                   "        enregistrements.append(courant)\n"
                   "        courant = ''\n"
                   "r = [next(csv.reader([e], delimiter=';', quoting=csv.QUOTE_NONE)) for e in enregistrements]\n"
                   "print(len(r[0]), ' '.join(str(len(x)) for x in r[1:]))\n"
                   "print(r[0][11], r[1][0] if len(r) > 1 else '')\n");
    std::string sortie;
    // Both paths are quoted for the shell. A failed assert in the script gives a non-zero status,
    // and the script's output is then shown with the failure.
    const int statut = thelvane::test::executer_commande(
        "python3 " + thelvane::test::entre_apostrophes(script) + " " +
            thelvane::test::entre_apostrophes(fichier),
        &sortie);
    EXPECT_EQ(statut, 0) << sortie;
    return sortie;
  }
};

TEST_F(ExportsTables, the_history_export_has_its_header_and_rows_of_17_cells_read_by_python) {
  // Two invoices are written so that the row count and the separation between rows are checked as
  // well as the cells.
  for (const char* id : {"000000001", "000000002"})
    ecrire_fichier(hif(id), profil({std::string("[") + id + "]", "Info=X", "[Tarification]",
                                    "Total_honoraires=25.00"}));
  Fen_Ouvrir(-1);
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  Fen_Fermer(-1);
  ASSERT_EQ(HistoriqueFactures_ExporterCSV(fse().c_str()), 1);
  const std::string texte = lire_fichier(interface("Historique.csv"));
  // The header is spelled out here instead of taken from kEnteteHistoriqueCSV, so an unintended
  // change to the constant makes the test fail.
  const std::string entete =
      "N\xB0 facture;Dossier;Date facture;Nom;Pr\xE9nom;Date de naissance;NIR;Caisse AMO;"
      "Honoraires;Part AMO;Part AMC;Part Asssur\xE9;Somme r\xE9gl\xE9" "es;Mode de paiement\r\n";
  EXPECT_EQ(texte.substr(0, entete.size()), entete);
  EXPECT_EQ(texte.substr(texte.size() - 2), "\r\n");
  // The header has 14 cells and each of the two rows 17. The file holds é as the single byte E9,
  // while python prints it in UTF-8 as C3 A9, which is why the expected text differs from the
  // header above.
  EXPECT_EQ(lire_csv(interface("Historique.csv")), "14 17 17\nPart Asssur\xC3\xA9 000000001\n");
  struct stat e {};
  ASSERT_EQ(::stat(interface("Historique.csv").c_str(), &e), 0);
  // The mask keeps the permission bits alone; 0600 lets only the owner read and write the
  // patients' data.
  EXPECT_EQ(e.st_mode & 0777, 0600u);
}

// The same directory is exported first empty, then with one invoice of two acts. An export without
// invoices still counts as written and returns 1.
TEST_F(ExportsTables, the_acts_export_has_its_header_and_an_empty_history_only_the_header) {
  Fen_Ouvrir(-1);
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  Fen_Fermer(-1);
  ASSERT_EQ(HistoriqueFactures_ExporterCSV(fse().c_str()), 1);
  EXPECT_EQ(lire_fichier(interface("Historique.csv")), std::string(kEnteteHistoriqueCSV) + "\r\n");
  ecrire_fichier(hif("000000001"), profil({"[000000001]", "[Prestation]", "Code=C+K",
                                           "Code_affine=0+KE", "Date=01/02/24+02/02/24"}));
  // The cache is dropped before the second listing, so that the new invoice is found from its file
  // and not missed through what the empty directory's listing may have kept.
  CacheHistorique_Supprimer(fse().c_str());
  Fen_Ouvrir(-1);
  ASSERT_EQ(Historique_Lister(-1, fse().c_str(), "hif"), 0);
  Fen_Fermer(-1);
  ASSERT_EQ(HistoriquePrestations_ExporterCSV(fse().c_str()), 1);
  const std::string entete =
      "N\xB0 facture;Date facture;NIR assur\xE9;NIR b\xE9n\xE9" "ficiaire;Date et rang de naissance;"
      "R\xE9gime Caisse Centre;Code de prestation saisi;Code de remplacement;Date prestation;"
      "Code saisi;Code de rempl.;Date;Code saisi;Code de rempl.;Date;etc...";
  // Acts are separated by "+" in the profile. The first, C with "0" in Code_affine, gives "C" and
  // an empty replacement; the second, K with "KE", gives "KE" as the entered code and "K" as the
  // replacement.
  EXPECT_EQ(lire_fichier(interface("Export.csv")),
            entete + "\r\n000000001;;;;;--;C;;01/02/24;KE;K;02/02/24\r\n");
  struct stat e {};
  ASSERT_EQ(::stat(interface("Export.csv").c_str(), &e), 0);
  EXPECT_EQ(e.st_mode & 0777, 0600u);
}

TEST(HRiPeriode, the_period_goes_back_by_months_and_carries_the_extra_day) {
  // The cases cover a day past February's end (31 March less one month: day 32 - 28 = 4 March),
  // whole years, a borrow from the previous year, a leap February that holds the 29th, a carry
  // into January, and 29 February taken back to a common year, which ends on 1 March.
  struct Cas {
    int32_t jour, mois, debut;
  } cas[] = {{20250331, 1, 20250304}, {20250315, 24, 20230316}, {20250115, 1, 20241216},
             {20240329, 1, 20240229}, {20241231, 12, 20240101}, {20240229, 12, 20230301}};
  for (const auto& c : cas)
    EXPECT_EQ(HRi_DebutPeriode(c.jour, c.mois), c.debut) << c.jour << " - " << c.mois;
}

TEST_F(ExportsTables, the_report_head_names_the_beneficiary_and_records_the_period) {
  const std::string p = Chemin_ProfilPrincipal();
  WritePrivateProfileString("B\xE9n\xE9" "ficiaire", "Nom", "DUPONT", p.c_str());
  WritePrivateProfileString("B\xE9n\xE9" "ficiaire", "Pr\xE9nom", "JEAN", p.c_str());
  WritePrivateProfileString("M\xE9" "dico_administratif", "Code_r\xE9gime", "01", p.c_str());
  WritePrivateProfileString("M\xE9" "dico_administratif", "Caisse_gestionnaire", "751", p.c_str());
  WritePrivateProfileString("HRi", "P\xE9riode", "1", p.c_str());
  // Today by the clock: the insurer's history is asked up to the real day, whatever working
  // date the billing uses.
  parametre("Date_du_jour", "15/06/26");
  // Noon UTC keeps the date on the 31st in time zones from UTC-12 to UTC+11, so the test does not
  // hang on the machine's zone.
  const thelvane::test::HeureFixeUtc heure(1743422400);  // 31/03/2025 12:00:00 UTC
  Fen_Ouvrir(9);
  HRi_EnteteRapport(9);
  std::vector<std::string> l;
  // Fen_Ligne takes no window number, so the lines are copied out while window 9 is locked.
  // Unlocking comes before the next ASSERT, which would leave the test early and keep the lock.
  ASSERT_EQ(Fen_Verrouiller(9), 0);
  for (int32_t i = 0; i < Fen_NombreLignes(9); ++i) l.emplace_back(Fen_Ligne(i));
  Fen_Deverrouiller();
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[1], "\xFF\xC9\x20\x20\x26\x20\xFF\xCB\xFC\x20\x26\x20");
  EXPECT_EQ(l[2], "Donn\xE9" "es issues des Bases de l'Assurance Maladie pour le b\xE9n\xE9"
                  "ficiaire : DUPONT JEAN   r\xE9gime - caisse : 01 751");
  EXPECT_EQ(l[3], "Consultation de l'historique entre le 04/03/2025 et le 31/03/2025");
  Ini_ViderSiModifie(p.c_str());
  // The same day as in the window, 04/03/2025, here in the year-first form the profile stores.
  EXPECT_EQ(cle(p, "Standard", "Periode_debut"), "2025-03-04");
}

}  // namespace
