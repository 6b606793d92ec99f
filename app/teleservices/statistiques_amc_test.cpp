/*
 * Tests the [SELAMC] statistics lines by writing them into a temporary folder and comparing the
 * resulting file. The fixture fixes the working day at 1 February 2025, which makes the file name
 * predictable, and patient() replaces the Patient.par the lines draw on. The tests cover the
 * shared file and its mode, the header chosen by prefix, the missing `Trace`, and the row as an
 * outside CSV reader sees it.
 */
#include "statistiques_amc.h"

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

class StatistiquesAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    // `Interface` points at the same temporary folder, so the Patient.par written by patient() is
    // the one the lines read.
    thelvane::test::ecrire_fichier(
        Chemin_ProfilPrincipal(),
        std::string("[Paramètres]\nDate_du_jour=01/02/25\n[Répertoires]\nInterface="_w1252.c_str()) +
            dossier_.chemin() + "\n[SELAMC]\nTrace=AMC.csv\n[Standard]\nMessageID=uuid-1\n");
  }
  void TearDown() override {
    Trace_Fermer();
    Ini_ReinitialiserPourTests();
  }
  void patient(const std::string& texte) {
    thelvane::test::ecrire_fichier(dossier_.chemin() + "/Patient.par", texte);
    // The reset follows the write because a test may replace a Patient.par that has already been
    // read.
    Ini_ReinitialiserPourTests();
  }
  std::string fichier() const { return dossier_.chemin() + "/AMC_20250201.csv"; }
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(StatistiquesAMC, the_first_service_of_the_day_writes_its_header_then_each_request_its_line) {
  EXPECT_EQ(AMC_CheminStatistiques(), fichier());
  // The plain section name first, the accented one when it is missing; 10 characters at most.
  patient("[Beneficiaire]\nIdentifiant_AMC=12345678901\n");
  {
    StatistiqueAMC s;
    s.ouvrir("AMCDRE;");
    s.champs_communs("20250201101500", 250);
    s.champ("123456789");
    // The text has its own ';', so it goes through ecrire; champ would write "1,;".
    s.ecrire("1;");
  }
  patient("[Bénéficiaire]\nIdentifiant_AMC=87654321\n"_w1252.c_str());
  {
    StatistiqueAMC s;
    s.ouvrir("IDB;");
    // Ten digits exceed the nine of the format and are expected whole, not cut.
    s.champs_communs("20250201101600", 1234567890L);
    // Closed by hand to check ouvert(); the first line above is closed by its destructor at the
    // end of the block.
    s.fermer();
    EXPECT_FALSE(s.ouvert());
  }
  // One header for both lines: the second service finds the file present and adds no header of its
  // own.
  const std::string attendu = std::string(kEnteteStatistiquesAMCDRE) +
                              "\r\nAMCDRE;uuid-1;20250201101500;000000250;1234567890;123456789;1;"
                              "\r\nIDB;uuid-1;20250201101600;1234567890;87654321;";
  EXPECT_EQ(thelvane::test::lire_fichier(fichier()), attendu);
  struct stat st{};
  ASSERT_EQ(::stat(fichier().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StatistiquesAMC, each_service_has_its_header_and_no_name_means_no_file) {
  struct Cas {
    std::string_view prefixe, entete;
  };
  for (const Cas& c : {Cas{"AMCDRE;", kEnteteStatistiquesAMCDRE}, Cas{"IDB;", kEnteteStatistiquesAMCIDB},
                       Cas{"AMCIDB;", kEnteteStatistiquesAMCIDB}, Cas{"AMCCLC;", kEnteteStatistiquesAMCIDB},
                       Cas{"CLC;", kEnteteStatistiquesAMCCLC}}) {
    // Without this removal the header of the previous case would stay and the comparison would
    // fail.
    std::remove(fichier().c_str());
    StatistiqueAMC s;
    s.ouvrir(c.prefixe);
    s.fermer();
    // The line break appears even in a new file, since the header has already made its size more
    // than zero.
    EXPECT_EQ(thelvane::test::lire_fichier(fichier()), std::string(c.entete) + "\r\n" + std::string(c.prefixe))
        << c.prefixe;
  }
  std::remove(fichier().c_str());
  // A null value deletes the key, which then reads as empty.
  WritePrivateProfileString("SELAMC", "Trace", nullptr, Chemin_ProfilPrincipal());
  EXPECT_EQ(AMC_CheminStatistiques(), "");
  StatistiqueAMC s;
  s.ouvrir("AMCDRE;");
  // Called on a closed writer to check that it does nothing.
  s.champs_communs("20250201101500", 1);
  EXPECT_FALSE(s.ouvert());
  EXPECT_FALSE(thelvane::test::existe(fichier()));
}

// A commitment request's line while the request runs the insurer determination, which writes
// its trace with the application's trace functions, and a service error whose text holds a line
// end and a ';': the file stays one CSV row per request with the header's columns, read back by
// Python's CSV reader, and the determination's trace lands in no statistics line.
TEST_F(StatistiquesAMC, a_line_is_one_csv_row_whatever_the_request_traces_or_the_server_says) {
  patient("[Beneficiaire]\nIdentifiant_AMC=12345678\n");
  {
    StatistiqueAMC s;
    s.ouvrir("CLC;");
    // Traced while the statistics line is open, between its prefix and its fields, where a shared
    // descriptor would mix the two.
    Trace_Ecrire("\nN\xB0 AMC = 12345678\nMUTNUM = 99999997");
    s.champs_communs("20250201101500", 250);
    Trace_Ecrire("\nRoutage en support = RT");
    // The literal is split after \xE9 because the following "e" is a hexadecimal digit and would
    // be read as part of the escape.
    s.champ("Requ\xEAte refus\xE9" "e; motif 3\r\nErreur ERR_1");
  }
  {
    StatistiqueAMC s;
    s.ouvrir("CLC;");
    s.champs_communs("20250201101600", 300);
    s.champ("ENG-0099");
  }
  const std::string t = thelvane::test::lire_fichier(fichier());
  EXPECT_EQ(t.find("MUTNUM"), std::string::npos) << t;
  EXPECT_EQ(t.find("Routage"), std::string::npos) << t;
  std::string lu;
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 -c 'import csv,sys; r=list(csv.reader(open(sys.argv[1],newline=\"\",encoding=\"cp1252\"),"
                "delimiter=\";\")); [print(len(l), \"|\".join(l)) for l in r]' " +
                    thelvane::test::entre_apostrophes(fichier()),
                &lu),
            0)
      << lu;
  // Each request row counts seven cells: the prefix, the four common fields, the message, and an
  // empty one after the last ';'. In the message the ';' has become ',' and CR LF two blanks.
  EXPECT_EQ(lu,
            "5 Service|MessageId|DateHeureRequete|DeltaDateHeureReponse|IdNationalPS\n"
            "7 CLC|uuid-1|20250201101500|000000250|12345678|Requ\u00eate refus\u00e9e, motif 3  Erreur ERR_1|\n"
            "7 CLC|uuid-1|20250201101600|000000300|12345678|ENG-0099|\n");
}

}  // namespace
