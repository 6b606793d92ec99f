#include "import_conventions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "panneaux_fichiers.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "tables_essai_test.h"
#include "zone_essai_test.h"

namespace {

namespace coq = thelvane::coquille;
using essai_tables::differences;
using essai_tables::poser;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

class ImportConventions : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    std::filesystem::create_directories(tables_);
    RepertoireCharge_Definir("Tables", tables_.c_str());
    avant_ = coq::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
    WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
    poser("Import_Convention.txt", tables_ + "/12345678_Convention.tab");
    poser("Import_Regroup.txt", tables_ + "/12345678_Regroup.tab");
    std::filesystem::copy_file(essai_tables::source("import.csv"), csv_);
  }
  void TearDown() override {
    coq::installer(avant_);
    RepertoireCharge_Definir("Tables", "");
    Ini_ReinitialiserPourTests();
  }
  // The practitioner card: situation 1 of category '1' (third character of the billing
  // number), speciality 01.
  std::vector<uint8_t> carte() {
    std::vector<std::string> g2(14);
    g2[8] = "011234567";
    g2[13] = "01";
    return thelvane::test::zone_essai({{2, g2}});
  }
  int32_t importer() {
    const std::vector<uint8_t> zone = carte();
    return Conventions_ImporterFichier(0, csv_.c_str(), zone.data(), zone.size());
  }
  // The import on a worker thread while this thread serves the shell's main queue, where the
  // open panel is answered.
  int32_t importer_par_panneau() {
    const std::vector<uint8_t> zone = carte();
    std::atomic<bool> fini{false};
    int32_t r = 0;
    std::thread travailleur([&] {
      r = Conventions_Importer(0, zone.data(), zone.size());
      fini = true;
    });
    while (!fini) {
      coquille_.servir_file_principale();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    travailleur.join();
    return r;
  }
  std::vector<std::string> titres() {
    std::vector<std::string> t;
    for (const auto& d : coquille_.dialogues()) t.push_back(d.titre);
    return t;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string tables_ = dossier_ / "Tables";
  std::string csv_ = dossier_ / "import.csv";
  coq::CoquilleSansEcran coquille_;
  coq::Coquille* avant_ = nullptr;
};

TEST_F(ImportConventions, applies_each_line_with_its_answer_and_deletes_the_csv) {
  // Keep 23456789 → "Non" replaces it; modify, create, create, delete, create → "Oui".
  for (int32_t r : {coq::kReponseNon, coq::kReponseOui, coq::kReponseOui, coq::kReponseOui,
                    coq::kReponseOui, coq::kReponseOui})
    coquille_.ajouter_reponse(r);
  const std::string avant = lire_fichier(tables_ + "/12345678_Convention.tab");
  EXPECT_EQ(importer(), 1);
  EXPECT_EQ(differences("Import_Convention_importe.txt", tables_ + "/12345678_Convention.tab"), "");
  EXPECT_EQ(differences("Import_Regroup_importe.txt", tables_ + "/12345678_Regroup.tab"), "");
  // The last line that applied was a grouping: its log.
  EXPECT_EQ(differences("Import_Regroup_norme.log", tables_ + "/12345678_Regroup_norme.log"), "");
  EXPECT_FALSE(existe(tables_ + "/12345678_Convention_norme.log"));
  // The copy kept is the table before the import. The line holding ',' was not applied: the
  // file read is kept, as it was, for a corrected run.
  EXPECT_EQ(lire_fichier(tables_ + "/12345678_Convention.bak"), avant);
  EXPECT_EQ(lire_fichier(csv_), lire_fichier(essai_tables::source("import.csv")));
  // One numbered question per proposed change.
  std::vector<std::string> attendus;
  for (int n = 1; n <= 6; ++n)
    attendus.push_back("Importation de conventions (" + std::to_string(n) + ")");
  EXPECT_EQ(titres(), attendus);
  EXPECT_EQ(coquille_.dialogues()[0].texte,
            "Voulez-vous conserver la convention : 23456789 - MUTUELLE DEUX... ?");
}

TEST_F(ImportConventions, without_confirmation_nothing_is_asked) {
  WritePrivateProfileString("Param\xE8tres", "Conventions_confirmation", "N",
                            Chemin_ProfilPrincipal());
  EXPECT_EQ(importer(), 1);
  EXPECT_TRUE(coquille_.dialogues().empty());
  const std::string table = lire_fichier(tables_ + "/12345678_Convention.tab");
  // "I" replaced the existing row without asking.
  EXPECT_NE(table.find("23456789,MUTUELLE DEUX NOUVELLE,"), std::string::npos) << table;
  EXPECT_EQ(table.find("VIRGULE"), std::string::npos) << table;
}

// The CSV is UTF-8 and the table Windows-1252: a key written "Néant" in the CSV is the table's
// "Néant", so the modification replaces that row (no second row), and the row written holds the
// table's encoding only.
TEST_F(ImportConventions, a_utf8_key_matches_the_tables_row_and_the_row_is_written_in_cp1252) {
  WritePrivateProfileString("Param\xE8tres", "Conventions_confirmation", "N",
                            Chemin_ProfilPrincipal());
  thelvane::test::ecrire_fichier(
      tables_ + "/12345678_Convention.tab",
      "Conventions AMC\r\nVersion: 2.4\r\n#DEBUT\r\n"
      "45678901,MUTUELLE NEANT,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,1,N,N,N,R4,hote4,dom4,X\r\n#FIN\r\n");
  thelvane::test::ecrire_fichier(csv_, "M;;;x;x;45678901;MUTUELLE N\xC3\x89" "ANT MODIFI\xC3\x89" "E;1;RO;N\xC3\xA9" "ant;T;"
                                       "N\xC3\xA9" "ant;MUT;0;M;1;N;N;N;R4;hote4;dom4\n");
  EXPECT_EQ(importer(), 1);
  const std::string table = lire_fichier(tables_ + "/12345678_Convention.tab");
  EXPECT_NE(table.find("45678901,MUTUELLE N\xC9" "ANT MODIFI\xC9" "E,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,"),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find("MUTUELLE NEANT,"), std::string::npos) << table;
  EXPECT_EQ(table.find("\xC3"), std::string::npos) << table;
}

// What a practice's spreadsheet writes: a UTF-8 signature before the first line (an "M" stays a
// modification, never the delete of an unknown action), letters that Windows-1252 holds outside
// Latin-1 (’ Œ €), and a label saved in Windows-1252 itself, which is not UTF-8 and keeps its
// bytes. The question shows the table row's own label as it is. A blank line closes the file.
TEST_F(ImportConventions, a_signature_windows_1252_letters_and_bytes_keep_their_meaning) {
  thelvane::test::ecrire_fichier(
      tables_ + "/12345678_Convention.tab",
      "Conventions AMC\r\nVersion: 2.4\r\n#DEBUT\r\n"
      "45678901,MUTUELLE \xC9TAPE,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,1,N,N,N,R4,h,d,X\r\n#FIN\r\n");
  thelvane::test::ecrire_fichier(
      csv_, "\xEF\xBB\xBFM;;;x;x;45678901;L\xE2\x80\x99\xC5\x92UVRE \xE2\x82\xAC;1;RO;;T;;MUT;0;M\r\n"
            "C;;;x;x;56789012;MUTUELLE R\xC9GION;1;RO;;T;;MUT;0;M\r\n\r\n");
  EXPECT_EQ(importer(), 1);
  EXPECT_EQ(lire_fichier(tables_ + "/12345678_Convention.tab"),
            "Conventions AMC\r\nVersion: 2.4\r\n#DEBUT\r\n"
            "45678901,L\x92\x8CUVRE \x80,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,N\xE9" "ant,N\xE9" "ant,"
            "N\xE9" "ant,N\xE9" "ant,N\xE9" "ant,N\xE9" "ant,N\xE9" "ant,X\r\n"
            "56789012,MUTUELLE R\xC9GION,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,N\xE9" "ant,N\xE9" "ant,"
            "N\xE9" "ant,N\xE9" "ant,N\xE9" "ant,N\xE9" "ant,N\xE9" "ant,X\r\n#FIN");
  ASSERT_EQ(coquille_.dialogues().size(), 2u);
  EXPECT_EQ(coquille_.dialogues()[0].texte,
            "Voulez-vous modifier la convention : 45678901 - MUTUELLE \xC9TAPE... ?");
  EXPECT_EQ(coquille_.dialogues()[1].texte,
            "Voulez-vous cr\xE9" "er la convention : 56789012 - MUTUELLE R\xC9GION... ?");
  EXPECT_FALSE(existe(csv_));
  // The blank line at the end is no grouping: the log is the conventions'.
  EXPECT_TRUE(existe(tables_ + "/12345678_Convention_norme.log"));
  EXPECT_FALSE(existe(tables_ + "/12345678_Regroup_norme.log"));
}

// A table that cannot be rewritten (a file may not grow past its size here) keeps its bytes; the
// error is reported (Erreurs.par, what a host is answered) and the CSV stays for another run.
TEST_F(ImportConventions, a_table_that_cannot_be_written_is_reported_and_the_csv_kept) {
  WritePrivateProfileString("Param\xE8tres", "Conventions_confirmation", "N",
                            Chemin_ProfilPrincipal());
  const std::string table = tables_ + "/12345678_Convention.tab";
  const std::string avant = lire_fichier(table);
  thelvane::test::ecrire_fichier(
      csv_, "C;;;x;x;90000000;NOUVELLE;1;SP;CRI;T;11111111;MUT UN;0;4;1;N;N;N;R1;h;d\n");
  {
    const thelvane::test::TailleFichierLimitee limite(avant.size() + 8);
    EXPECT_EQ(importer(), 1);
  }
  EXPECT_EQ(lire_fichier(table), avant);
  EXPECT_TRUE(existe(csv_));
  const std::string erreurs = lire_fichier(Chemin_FichierInterfaceTexte("Erreurs.par"));
  EXPECT_NE(erreurs.find("Message=Erreur d'\xE9" "criture de " + table), std::string::npos)
      << erreurs;
  EXPECT_NE(erreurs.find("Titre=Importation de conventions"), std::string::npos) << erreurs;
}

// Lines whose row cannot be made are reported among the warnings and keep the CSV: a creation
// in a table without "#FIN", an import into a missing table (not created). A delete in a missing
// table has nothing to do and says nothing.
TEST_F(ImportConventions, lines_that_cannot_make_their_row_are_reported_and_keep_the_csv) {
  WritePrivateProfileString("Param\xE8tres", "Conventions_confirmation", "N",
                            Chemin_ProfilPrincipal());
  const std::string table = tables_ + "/12345678_Convention.tab";
  thelvane::test::ecrire_fichier(
      table, "12345678,MUTUELLE UN,1,SP,CRI,T,11111111,MUT UN,0,4,1,N,N,N,R1,h,d,X\r\n");
  std::filesystem::remove(tables_ + "/12345678_Regroup.tab");
  const std::string lignes =
      "C;;;x;x;90000000;NOUVELLE;1;SP;CRI;T;11111111;MUT UN;0;4;1;N;N;N;R1;h;d\n"
      "I;;;45678902;GROUPE DEUX;RO;;CRG;99000001;SIGNATAIRE\n"
      "S;;;45678901;GROUPE UN;RO;;CRG;99000001;SIGNATAIRE\n";
  thelvane::test::ecrire_fichier(csv_, lignes);
  // The warnings through the bridge's capture, recorded in Erreurs.par.
  ServicesPont services;
  services.capturer_signalement = ErreursKOB_CapturerSignalement;
  const ServicesPont avant = Pont_DefinirServices(services);
  ErreursKOB_ReinitialiserPourTests();
  EXPECT_EQ(importer(), 1);
  Pont_DefinirServices(avant);
  EXPECT_EQ(lire_fichier(table),
            "12345678,MUTUELLE UN,1,SP,CRI,T,11111111,MUT UN,0,4,1,N,N,N,R1,h,d,X");
  EXPECT_FALSE(existe(tables_ + "/12345678_Regroup.tab"));
  EXPECT_EQ(lire_fichier(csv_), lignes);
  const std::string erreurs = lire_fichier(Chemin_FichierInterfaceTexte("Erreurs.par"));
  EXPECT_NE(erreurs.find("Ligne 1 non import\xE9" "e : pas de ligne #FIN dans 12345678_Convention.tab"),
            std::string::npos)
      << erreurs;
  EXPECT_NE(erreurs.find("Ligne 2 non import\xE9" "e : table 12345678_Regroup.tab absente"),
            std::string::npos)
      << erreurs;
  EXPECT_EQ(erreurs.find("Ligne 3"), std::string::npos) << erreurs;
}

TEST_F(ImportConventions, refuses_a_missing_or_wrong_file_and_keeps_other_files) {
  const std::string autre = dossier_ / "import.txt";
  thelvane::test::ecrire_fichier(autre, "C;;;x;x;1;2;3;4;5;6;7\n");
  const std::vector<uint8_t> zone = carte();
  EXPECT_EQ(Conventions_ImporterFichier(0, "", zone.data(), zone.size()), 0);
  EXPECT_EQ(Conventions_ImporterFichier(0, autre.c_str(), zone.data(), zone.size()), 0);
  EXPECT_TRUE(existe(autre));
  // A ".csv" that is missing, or a folder, cannot be read: refused, no log written.
  const std::string dossier_csv = dossier_ / "dossier.csv";
  std::filesystem::create_directories(dossier_csv);
  for (const std::string& illisible : {std::string(dossier_ / "absent.csv"), dossier_csv})
    EXPECT_EQ(Conventions_ImporterFichier(0, illisible.c_str(), zone.data(), zone.size()), 0)
        << illisible;
  EXPECT_FALSE(existe(tables_ + "/12345678_Convention_norme.log"));
  EXPECT_FALSE(existe(tables_ + "/12345678_Regroup_norme.log"));
  // A billing identifier that is not a bare name never names the tables.
  WritePrivateProfileString("PS", "Identifiant", "../x", Chemin_ProfilPrincipal());
  EXPECT_EQ(importer(), 0);
  EXPECT_TRUE(existe(csv_));
}

TEST_F(ImportConventions, the_file_is_chosen_in_the_open_panel) {
  WritePrivateProfileString("Param\xE8tres", "Conventions_confirmation", "N",
                            Chemin_ProfilPrincipal());
  for (const auto& [titre, r] : coq::lire_reponses_dialogues(
           std::string(kInviteConvention) + "|0=" + csv_ + "\n" + kInviteConvention + "|Echap\n"))
    coquille_.ajouter_reponse_dialogue(titre, r);
  // Every line applied: the file read is deleted.
  thelvane::test::ecrire_fichier(csv_, "S;;;x;x;99999999;ABSENTE;1;ZZ;ZZZ;T;0;X;0;4;1\n");
  EXPECT_EQ(importer_par_panneau(), 1);
  EXPECT_FALSE(existe(csv_));
  // A cancelled panel: no file chosen.
  EXPECT_EQ(importer_par_panneau(), 0);
}

}  // namespace
