// End to end, the import of the practice's conventions (command 118) started by a host program
// with its sub-command letter 'î' (EXEC://Cî): the headless application with its TCP command
// server, the practitioner's CPS card read from its recorded case (billing number 75112345,
// category '1', speciality 01), the open panel and the confirmation questions answered by the
// dialog responder. The CSV is UTF-8 as the practice receives it; the practitioner's tables
// "75112345_Convention.tab" and "75112345_Regroup.tab" (without the prefix in a group practice)
// are Windows-1252 with CR LF and are read back byte for byte as the insurer determination reads
// them. Every answer of the host is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";
// The sub-command letter of the import, 'î' in Windows-1252.
const std::string kImport = "EXEC://C\xEE";

// The practitioner's conventions before the import (Windows-1252, CR LF): a row keyed with
// "Néant" (criterion and AMC organism), a row to delete, a row a refused line names.
const std::string kConventions =
    "Conventions AMC\r\nVersion: 2.4\r\n#DEBUT\r\n"
    "12345678,MUTUELLE UN,1,SP,CRI,T,11111111,MUT UN,0,4,1,N,N,N,R1,hote1,dom1,X\r\n"
    "45678901,MUTUELLE N\xC9" "ANT,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,1,N,N,N,R4,hote4,dom4,X\r\n"
    "56789012,MUTUELLE \xC0 SUPPRIMER,1,AB,CRA,H,22222222,MUT DEUX,0,8,1,N,N,N,R2,hote2,dom2,X\r\n"
    "#FIN\r\n";
const std::string kRegroupements =
    "Regroupements\r\nVersion: 2026.01\r\n#DEBUT\r\n"
    "45678901,GROUPE UN,RO,N\xE9" "ant,N\xE9" "ant,99000001,SIGNATAIRE,X\r\n"
    "#FIN\r\n";

// The practice's CSV (UTF-8, ';'): modify the "Néant" row, create an accented row, delete one,
// a line whose label holds ',' (refused), a delete naming no row, a line for practitioners of
// category 2 only, and the grouping keyed "Néant" modified.
const std::string kCsv =
    "M;;;x;x;45678901;MUTUELLE N\xC3\x89" "ANT MODIFI\xC3\x89" "E;1;RO;N\xC3\xA9" "ant;T;"
    "N\xC3\xA9" "ant;MUT;0;M;1;N;N;N;R4;hote4;dom4b\n"
    "C;1;01;x;x;67890123;MUTUELLE L\xE2\x80\x99" "AVENIR \xC5\x92UVRE;0;EF;CRE;T;66666666;"
    "MUT CR\xC3\x89\xC3\x89" "E;0;4;1;N;N;N;R6;6;dom6\n"
    "S;;;x;x;56789012;MUTUELLE \xC3\x80 SUPPRIMER;1;AB;CRA;H;22222222;MUT DEUX;0;8;1;N;N;N;R2;"
    "hote2;dom2\n"
    "M;;;x;x;12345678;VIRGULE, INTERDITE;1;SP;CRI;T;11111111;MUT UN;0;4;1;N;N;N;R1;hote1;dom1\n"
    "S;;;x;x;99999999;ABSENTE;1;ZZ;ZZZ;T;0;X;0;4;1;N;N;N;R;h;d\n"
    "M;2;;x;x;12345678;AUTRE CAT\xC3\x89GORIE;1;SP;CRI;T;11111111;MUT UN;0;4;1;N;N;N;R1;h;d\n"
    "M;;;45678901;GROUPE UN MODIFI\xC3\x89;RO;;;99000001;SIGNATAIRE\n";

class ImportConventionsHote : public ::testing::Test {
 protected:
  ImportConventionsHote()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur", "Recus"}),
        port_(thelvane::test::port_libre()) {}

  // Starts the application with the responder's answers (UTF-8 lines "title|answer").
  void demarrer(const std::string& profil_en_plus, const std::string& reponses) {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCapture_Erreurs=O\r\n" +
        profil_en_plus + "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nTables=" +
        dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
        "\r\n[PS]\r\nNom=DUPONT\r\nIdentifiant=75112345\r\n[FSE]\r\nType=G\r\n"
        "[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    ecrire_fichier(table_conventions(), kConventions);
    ecrire_fichier(table_regroupements(), kRegroupements);
    demarrage_ = thelvane::test::demarrer_avec_dialogues(dossier_, reponses);
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
    if (demarrage_.entree >= 0) close(demarrage_.entree);
  }

  // A file of the tables folder named after the practitioner ("75112345_" before its name, none
  // in a group practice).
  std::string table(const std::string& nom) const {
    return dossier_.chemin("Tables/" + prefixe_ + nom);
  }
  std::string table_conventions() const { return table("Convention.tab"); }
  std::string table_regroupements() const { return table("Regroup.tab"); }
  std::string sortie() const { return contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  // The sha256 of every file of the tables folder, one line each.
  std::string empreintes_tables() const {
    std::string sortie;
    EXPECT_EQ(thelvane::test::executer_commande(
                  "cd " + thelvane::test::entre_apostrophes(dossier_.chemin("Tables")) +
                      " && sha256sum * | sort",
                  &sortie),
              0);
    return sortie;
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
  std::string prefixe_ = "75112345_";
};

// The responder's answer to the open panel: the file at `chemin`.
std::string panneau(const std::string& chemin) {
  return "Selectionner un fichier de convention|0=" + chemin + "\n";
}
// The responder's answer to the n-th question of an import: "OK" is "Oui", "Annuler" "Non".
std::string question(int n, const char* reponse) {
  return "Importation de conventions (" + std::to_string(n) + ")|" + reponse + "\n";
}

// A spreadsheet's UTF-8 CSV (its signature first) applied through the host: each row changed in
// place in Windows-1252, no second row for the "Néant" keys, the accented and typographic letters
// in the table's bytes, the questions showing the table's own labels. The line holding ',' is
// not applied and is reported among the host's warnings; the CSV is then kept, and its corrected
// run changes only what it asks and deletes it.
TEST_F(ImportConventionsHote, a_utf8_csv_modifies_creates_and_deletes_rows_in_place_in_cp1252) {
  const std::string csv = dossier_.chemin("Recus/conventions.csv");
  demarrer("", panneau(csv) + question(1, "OK") + question(2, "OK") + question(3, "OK") +
                   question(4, "OK") +
                   // The corrected run: 45678901 again ("Non": kept as the first run left it),
                   // then 12345678 and the grouping ("Oui").
                   panneau(csv) + question(1, "Annuler") + question(2, "OK") + question(3, "OK"));
  const std::string bom = "\xEF\xBB\xBF";
  ecrire_fichier(csv, bom + kCsv);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander(kImport), "OK/\xEE" + kFin);

  const std::string conventions =
      "Conventions AMC\r\nVersion: 2.4\r\n#DEBUT\r\n"
      "12345678,MUTUELLE UN,1,SP,CRI,T,11111111,MUT UN,0,4,1,N,N,N,R1,hote1,dom1,X\r\n"
      "45678901,MUTUELLE N\xC9" "ANT MODIFI\xC9" "E,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,1,N,N,N,R4,"
      "hote4,dom4b,X\r\n"
      "67890123,MUTUELLE L\x92" "AVENIR \x8CUVRE,0,EF,CRE,T,66666666,MUT CR\xC9\xC9" "E,0,4,1,N,N,N,"
      "R6,006,dom6,X\r\n"
      "#FIN";
  EXPECT_EQ(contenu_ou_vide(table_conventions()), conventions);
  EXPECT_EQ(contenu_ou_vide(table_regroupements()),
            "Regroupements\r\nVersion: 2026.01\r\n#DEBUT\r\n"
            "45678901,GROUPE UN MODIFI\xC9,RO,N\xE9" "ant,N\xE9" "ant,99000001,SIGNATAIRE,X\r\n#FIN");
  // The copies kept are the tables before the import.
  EXPECT_EQ(contenu_ou_vide(table("Convention.bak")), kConventions);
  EXPECT_EQ(contenu_ou_vide(table("Regroup.bak")), kRegroupements);
  // The last line applied was a grouping: its log holds every proposed change.
  EXPECT_EQ(contenu_ou_vide(table("Regroup_norme.log")),
            "Modifier la convention:45678901-MUTUELLE N\xC9" "ANT-RO-N\xE9" "ant-T-N\xE9" "ant ? O\r\n"
            "Cr\xE9" "er la convention:67890123-MUTUELLE L\x92" "AVENIR \x8CUVRE-EF-CRE-T-66666666 ? O\r\n"
            "Supprimer la convention:56789012-MUTUELLE \xC0 SUPPRIMER-AB-CRA-H-22222222 ? O\r\n"
            "Modifier le regroupement:45678901-GROUPE UN-RO-N\xE9" "ant-99000001 ? O\r\n");
  // The questions the user was asked, with the rows' own labels.
  const std::string journal = sortie();
  for (const std::string& q :
       {std::string("(1) : Voulez-vous modifier la convention : 45678901 - MUTUELLE N\xC9" "ANT... ?"),
        std::string("(2) : Voulez-vous cr\xE9" "er la convention : 67890123 - MUTUELLE L\x92" "AVENIR "
                    "\x8CUVRE... ?"),
        std::string("(3) : Voulez-vous supprimer la convention : 56789012 - MUTUELLE \xC0 SUPPRIMER"
                    "... ?"),
        std::string("(4) : Voulez-vous modifier le regroupement : 45678901 - GROUPE UN... ?")})
    EXPECT_NE(journal.find("[BoiteMessage] Importation de conventions " + q), std::string::npos)
        << q << "\n" << journal;
  // The trace window: the file imported and each field of the row created.
  EXPECT_NE(journal.find("\n\nImportation de : " + csv + "\n"), std::string::npos) << journal;
  EXPECT_NE(journal.find("\nConvention :\nChamp n\xB0 1 (8) = 67890123\nChamp n\xB0 2 (23) = "
                         "MUTUELLE L\x92" "AVENIR \x8CUVRE\n"),
            std::string::npos)
      << journal;
  EXPECT_NE(journal.find("Champ n\xB0 16 (3) = 006\n"), std::string::npos) << journal;
  // The refused line reaches the host among the command's warnings; the CSV stays as it came.
  const std::string erreurs = hote.demander("READ://Erreurs.par");
  EXPECT_NE(erreurs.find("Ligne 4 non import\xE9" "e : ',', '+', cl\xE9 en '#' ou valeur trop longue"),
            std::string::npos)
      << erreurs;
  EXPECT_EQ(contenu_ou_vide(csv), bom + kCsv);

  // The corrected file: every line applies again, the CSV is deleted.
  std::string corrige = bom + kCsv;
  corrige.replace(corrige.find("VIRGULE, INTERDITE"), 18, "VIRGULE CORRIG\xC3\x89" "E");
  ecrire_fichier(csv, corrige);
  EXPECT_EQ(hote.demander(kImport), "OK/\xEE" + kFin);
  std::string attendu = conventions;
  attendu.replace(attendu.find("MUTUELLE UN,"), 12, "VIRGULE CORRIG\xC9" "E,");
  EXPECT_EQ(contenu_ou_vide(table_conventions()), attendu);
  EXPECT_FALSE(existe(csv));
  EXPECT_EQ(hote.demander("READ://Erreurs.par").find("non import"), std::string::npos);
  // The copy kept is each table as the run found it.
  EXPECT_EQ(contenu_ou_vide(table("Convention.bak")), conventions);
}

// Without confirmation ([Paramètres] Conventions_confirmation=N) nothing is asked: "I" replaces
// the row, "C" of a row whose five keys exist changes nothing, "M" of a row that does not exist
// creates it before "#FIN" padded with "Néant", "S" deletes the grouping keyed "Néant". The CSV
// here was saved in Windows-1252 with CR LF: its "Néant" still matches the tables' rows. A group
// practice ([Paramètres] Cabinet_groupe=O) shares "Convention.tab" and "Regroup.tab".
TEST_F(ImportConventionsHote, without_confirmation_a_windows_1252_csv_is_applied_unasked) {
  const std::string csv = dossier_.chemin("Recus/conventions.CSV");
  prefixe_.clear();
  demarrer("Conventions_confirmation=N\r\nCabinet_groupe=O\r\n", panneau(csv));
  ecrire_fichier(
      csv,
      "I;;;x;x;45678901;MUTUELLE N\xC9" "ANT REMPLAC\xC9" "E;1;RO;N\xE9" "ant;T;N\xE9" "ant;MUT;0;M;1;"
      "N;N;N;R4;hote4;dom4\r\n"
      "C;;;x;x;12345678;MUTUELLE UN BIS;1;SP;CRI;T;11111111;MUT UN;0;4;1;N;N;N;R1;hote1;dom1\r\n"
      "M;;;x;x;90000000;MUTUELLE \xC9TUDIANTE;1;ET;;T;;MUT;0;M\r\n"
      "S;;;45678901;GROUPE UN;RO;;;99000001;SIGNATAIRE\r\n");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander(kImport), "OK/\xEE" + kFin);
  std::string neant7;
  for (int i = 0; i < 7; ++i) neant7 += "N\xE9" "ant,";
  EXPECT_EQ(contenu_ou_vide(table_conventions()),
            "Conventions AMC\r\nVersion: 2.4\r\n#DEBUT\r\n"
            "12345678,MUTUELLE UN,1,SP,CRI,T,11111111,MUT UN,0,4,1,N,N,N,R1,hote1,dom1,X\r\n"
            "45678901,MUTUELLE N\xC9" "ANT REMPLAC\xC9" "E,1,RO,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M,1,N,N,"
            "N,R4,hote4,dom4,X\r\n"
            "56789012,MUTUELLE \xC0 SUPPRIMER,1,AB,CRA,H,22222222,MUT DEUX,0,8,1,N,N,N,R2,hote2,dom2,"
            "X\r\n"
            "90000000,MUTUELLE \xC9TUDIANTE,1,ET,N\xE9" "ant,T,N\xE9" "ant,MUT,0,M," + neant7 + "X\r\n"
            "#FIN");
  EXPECT_EQ(contenu_ou_vide(table_regroupements()),
            "Regroupements\r\nVersion: 2026.01\r\n#DEBUT\r\n#FIN");
  EXPECT_EQ(contenu_ou_vide(table("Regroup_norme.log")),
            "Conserver la convention:45678901-MUTUELLE N\xC9" "ANT-RO-N\xE9" "ant-T-N\xE9" "ant ? N\r\n"
            "Cr\xE9" "er la convention:90000000-MUTUELLE \xC9TUDIANTE-ET-N\xE9" "ant-T-N\xE9" "ant ? O\r\n"
            "Supprimer le regroupement:45678901-GROUPE UN-RO-N\xE9" "ant-99000001 ? O\r\n");
  EXPECT_EQ(sortie().find("[BoiteMessage] Importation de conventions"), std::string::npos);
  EXPECT_FALSE(existe(csv));
}

// What the import refuses leaves every table's bytes: the CPS card not read, the open panel
// escaped, a file that is not a ".csv", a ".csv" that cannot be read (missing, a folder). Each
// refusal is the host's answer, never the success of an import that read nothing.
TEST_F(ImportConventionsHote, a_refused_or_escaped_import_answers_its_error_and_changes_nothing) {
  const std::string texte = dossier_.chemin("Recus/conventions.txt");
  const std::string absent = dossier_.chemin("Recus/absent.csv");
  const std::string dossier_csv = dossier_.chemin("Recus/dossier.csv");
  demarrer("", "Selectionner un fichier de convention|Echap\n" + panneau(texte) + panneau(absent) +
                   panneau(dossier_csv));
  ecrire_fichier(texte, kCsv);
  thelvane::test::creer_dossiers(dossier_csv);
  const std::string avant = empreintes_tables();
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  EXPECT_EQ(hote.demander(kImport), "OK/ECarte CPS non lue" + kFin);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  EXPECT_EQ(hote.demander(kImport),
            "OK/EErreur de chargement convention - Aucun fichier s\xE9lectionn\xE9" + kFin);
  EXPECT_EQ(hote.demander(kImport),
            "OK/EErreur de chargement convention - Mauvaise extension de fichier (.csv uniquement)" +
                kFin);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(hote.demander(kImport), "OK/EErreur de chargement convention - Fichier illisible" + kFin);
  EXPECT_EQ(empreintes_tables(), avant);
  EXPECT_EQ(contenu_ou_vide(texte), kCsv);
}

}  // namespace
