#include "statistiques_adri.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "support_test.h"
#include "traces.h"

using thelvane::cp1252::operator""_w1252;

namespace {

class StatistiquesADRi : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    profil("ADRi.csv");
  }
  void TearDown() override {
    Trace_Fermer();
    Ini_ReinitialiserPourTests();
  }
  void profil(const std::string& trace) {
    Ini_ReinitialiserPourTests();
    thelvane::test::ecrire_fichier(Chemin_ProfilPrincipal(),
                                   std::string("[Paramètres]\nDate_du_jour=01/02/25\n[ADRi]\nTrace="_w1252.c_str()) +
                                       trace + "\n");
  }
  // One request's line as the request writes it.
  static void requete(std::initializer_list<std::string_view> champs, std::string_view fin) {
    StatistiqueADRi s;
    s.ouvrir();
    for (auto c : champs) s.champ(c);
    s.ecrire(fin);
  }
  std::string fichier() const { return dossier_.chemin() + "/ADRi_20250201.csv"; }
  thelvane::test::DossierTemporaire dossier_;
};

const std::string kEntete(kEnteteStatistiquesADRi);

TEST_F(StatistiquesADRi, the_day_file_starts_with_its_header_and_gets_one_line_per_request) {
  EXPECT_EQ(ADRi_CheminStatistiques(), fichier());
  requete({"MSG1", "20250201101500", "000000250", "", "", "", "123456789", "1.75", "1.2.3.123456789",
           "THELVANEOSX", "1234567890", "0", "OK", ""},
          "1");
  // A reused answer starts at field 13.
  requete({"OK", ""}, "0");
  EXPECT_EQ(thelvane::test::lire_fichier(fichier()),
            kEntete + "\r\nMSG1;20250201101500;000000250;;;;123456789;1.75;1.2.3.123456789;THELVANEOSX;"
                      "1234567890;0;OK;;1\r\nOK;;0");
  struct stat st{};
  ASSERT_EQ(::stat(fichier().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // An outside reader sees 15 columns in the header and the request's line.
  std::string sortie;
  EXPECT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\"),delimiter=\";\"));"
                "print(len(r[0]), len(r[1]), r[1][12])' " + thelvane::test::entre_apostrophes(fichier()),
                &sortie),
            0);
  EXPECT_EQ(sortie, "15 15 OK\n");
}

TEST_F(StatistiquesADRi, the_invoice_fills_fields_four_to_six_of_the_last_line) {
  requete({"MSG1", "20250201101500", "000000250", "", "", "", "123456789", "1.75", "I", "N", "S", "0",
           "OK", ""},
          "1");
  ADRi_TracerFacture("000000042", "20250201", "123456789");
  const std::string avant = kEntete + "\r\nMSG1;20250201101500;000000250;";
  EXPECT_EQ(thelvane::test::lire_fichier(fichier()),
            avant + "000000042;20250201;123456789;123456789;1.75;I;N;S;0;OK;;1;");
  // A second invoice after the same request writes its own numbers; one more ';'.
  ADRi_TracerFacture("000000043", "20250202", "987654321");
  EXPECT_EQ(thelvane::test::lire_fichier(fichier()),
            avant + "000000043;20250202;987654321;123456789;1.75;I;N;S;0;OK;;1;;");
  struct stat st{};
  ASSERT_EQ(::stat(fichier().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left beside it.
  std::string sortie;
  thelvane::test::executer_commande("ls -A " + thelvane::test::entre_apostrophes(dossier_.chemin()), &sortie);
  EXPECT_EQ(sortie.find(".thv~"), std::string::npos) << sortie;
}

TEST_F(StatistiquesADRi, short_lines_missing_files_and_an_empty_name_are_handled_as_they_come) {
  // A reused answer's line (three fields) comes back with one more ';' only.
  requete({"OK", ""}, "0");
  ADRi_TracerFacture("1", "2", "3");
  EXPECT_EQ(thelvane::test::lire_fichier(fichier()), kEntete + "\r\nOK;;0;");
  // Leading blanks of the last line are dropped, fields trimmed.
  thelvane::test::ecrire_fichier(fichier(), kEntete + "\r\n  a ; b ;c;;;;g");
  ADRi_TracerFacture("1", "2", "3");
  EXPECT_EQ(thelvane::test::lire_fichier(fichier()), kEntete + "\r\na;b;c;1;2;3;g;");
  // No file of the day: nothing is created.
  std::remove(fichier().c_str());
  ADRi_TracerFacture("1", "2", "3");
  EXPECT_FALSE(thelvane::test::existe(fichier()));
  // Without a name, no statistics at all and the open trace stays open.
  profil("");
  EXPECT_EQ(ADRi_CheminStatistiques(), "");
  ASSERT_GE(Trace_Ouvrir("autre.txt"), 0);
  requete({"OK"}, "0");
  EXPECT_EQ(Trace_EstOuverte(), 1);
  EXPECT_FALSE(thelvane::test::existe(fichier()));
  // A name without extension takes the date at its end.
  profil("stats");
  EXPECT_EQ(ADRi_CheminStatistiques(), dossier_.chemin() + "/stats_20250201");
}

}  // namespace
