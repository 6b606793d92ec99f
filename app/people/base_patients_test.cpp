/*
 * Exercises the patient base end to end on a temporary folder: saving, indexing, rebuilding,
 * listing, filtering, selecting and deleting. A flux text and a card zone are built for the same
 * patient, the save turns them into a base file, and its identifier, recomputed from the card
 * zone, tells the test which file to look for. The index is then read back in plain form and
 * compared line by line. The profile engine, the OB directory, the history table, the practitioner
 * zone and the shell are shared by the whole process, so what a test sets in them is put back
 * before the next one runs.
 */
#include "base_patients.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chemins.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "identifiant_patient.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "support_test.h"
#include "table_historique.h"
#include "tla.h"
#include "bases_essai_test.h"
#include "historique_web_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::test::zone_essai;
using Octets = std::vector<uint8_t>;

// A patient-card zone of one beneficiary, the insured person himself.
Octets carte(const char* prenom, const char* nir, const char* naissance) {
  return thelvane::test::carte_un_assure(prenom, nir, naissance);
}

// The identifier the application computes for the same patient, INS-C of the card zone.
std::string insc(const Octets& z) {
  // Twenty digits and the terminator fit in 32 bytes; the zeroed buffer reads as an empty string
  // if nothing is written to it.
  char id[32] = {};
  IdentifiantPatientRang(1, z.data(), z.size(), id, sizeof id);
  return id;
}

// The birth date is expected as DD/MM/YYYY here, whereas the card zone takes YYYYMMDD. An empty
// `individuel` still writes the line "Numero_individuel=", which lets a test check that the save
// drops an empty value.
std::string flux(const std::string& nom, const std::string& prenom, const std::string& naissance,
                 const std::string& nir, const std::string& individuel = "") {
  // The fixed values (address, coverage 10123, fund 751) are repeated literally in the
  // expectations of the tests, so a change here must be made there too.
  return "[Beneficiaire]\nNom=" + nom + "\nPrenom=" + prenom + "\nDate_de_naissance=" + naissance +
         "\nRang_gemellaire=1\nQualite=Assure\nNumero_individuel=" + individuel +
         "\nCode_couverture=10123\nPeriode_AMO_1=01/01/2026\nAdresse=3 RUE DU PORT\n"
         "[Assure]\nNumero=" + nir + "\nCle=45\n[Medico_administratif]\nCode_regime=01\n"
         "Caisse_gestionnaire=751\nCentre_gestionnaire=0123\n";
}

// Predicts the canonical name of a file the test wrote by hand, without saving anything in the
// base.
std::string carte_insc(const char* prenom, const char* nir, const char* naissance) {
  return insc(carte(prenom, nir, naissance));
}

// Each test gets its own empty base directory and an initially missing index.
class BasePatients : public ::testing::Test {
 protected:
  // The engine is reset before the first profile write, so that no content kept from an earlier
  // test's files is mixed with this one's. The application folder and the interface directory are
  // both the temporary folder, which is where the tests look for Export_debug.csv.
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    thelvane::test::creer_dossiers(base_);
    RepertoireCharge_Definir("OB", base_.c_str());
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "Interface", dossier_.chemin().c_str(),
                              Chemin_ProfilPrincipal());
  }
  // Runs before the members are destroyed, so the temporary folder still exists while the shared
  // state that refers to it is released.
  void TearDown() override {
    TableHistorique_Liberer();
    RepertoireCharge_Definir("OB", "");
    Ini_ReinitialiserPourTests();
  }
  std::string index() const { return base_ + "/OB.ind"; }
  // Saves a patient from a flux file; the identifier of its base file.
  std::string enregistrer(const std::string& nom, const std::string& prenom, const char* naissance,
                          const char* nir, int32_t attendu = 1) {
    // The same path serves for each save of a test; the second patient's flux overwrites the first
    // one's.
    const std::string f = dossier_ / "Patient.par";
    const std::string n(naissance);
    // Turns YYYYMMDD into DD/MM/YYYY: "19750601" gives "01", "06", "1975", hence "01/06/1975". A
    // date of 7 characters still passes ("1975060" gives "0/06/1975"), but one shorter than 6
    // would make substr throw.
    ecrire_fichier(f, flux(nom, prenom, n.substr(6, 2) + "/" + n.substr(4, 2) + "/" + n.substr(0, 4), nir));
    // The file was rewritten without going through the profile engine, which could otherwise
    // answer with the previous patient's values.
    Ini_Revalider(f.c_str());
    const Octets z = carte(prenom.c_str(), nir, naissance);
    EXPECT_EQ(EnregistrerPatientBase(z.data(), z.size(), f.c_str()), attendu);
    // Flushes the engine's pending writes, since the tests go on to examine the files themselves:
    // their existence, mode and raw bytes.
    Ini_ViderSiModifie(nullptr);
    // Returned whatever the outcome of the save, so a non-empty result alone doesn't prove that a
    // file was written.
    return insc(z);
  }
  // The default "absent" separates a missing key from one whose value is empty.
  std::string lire_brouille(const char* section, const char* cle, const std::string& fichier) {
    char v[256];
    Ini_LireBrouille(section, cle, "absent", v, sizeof v, fichier.c_str());
    return v;
  }
  // Reads the key under its plain name only: an identity key stored as "<key>Enc2" comes back as
  // "absent".
  std::string lire(const char* section, const char* cle, const std::string& fichier) {
    char v[256];
    GetPrivateProfileString(section, cle, "absent", v, sizeof v, fichier.c_str());
    return v;
  }

  // Must stay declared before `base_`, whose initializer uses it; members are initialized in order
  // of declaration.
  thelvane::test::DossierTemporaire dossier_;
  std::string base_ = dossier_ / "OB";
};

// Checks the file from three sides: its raw bytes, its keys read scrambled or plain, and the
// identifier computed again from its content.
TEST_F(BasePatients, a_save_keeps_identity_scrambled_and_administrative_keys_plain_for_the_owner) {
  const std::string id = enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  ASSERT_EQ(id.size(), 20u);
  const std::string fichier = base_ + "/OB_" + id + ".par";
  ASSERT_TRUE(existe(fichier));
  struct stat s{};
  ASSERT_EQ(::stat(fichier.c_str(), &s), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  const std::string brut = lire_fichier(fichier);
  for (const char* clair : {"MARTIN", "PAUL", "1750569123456", "3 RUE DU PORT", "10123"})
    EXPECT_EQ(brut.find(clair), std::string::npos) << clair;
  EXPECT_EQ(lire_brouille("Beneficiaire", "Nom", fichier), "MARTIN");
  EXPECT_EQ(lire_brouille("Assure", "Numero", fichier), "1750569123456");
  EXPECT_EQ(lire_brouille("Beneficiaire", "Adresse", fichier), "3 RUE DU PORT");
  // Proves that the scrambled key replaces the plain one instead of being added beside it.
  EXPECT_EQ(lire("Beneficiaire", "Nom", fichier), "absent");
  EXPECT_EQ(lire("Medico_administratif", "Caisse_gestionnaire", fichier), "751");
  EXPECT_EQ(lire("Beneficiaire", "Periode_AMO_1", fichier), "01/01/2026");
  // The flux has no [Assurance] section, so this "N" is supplied by the save itself.
  EXPECT_EQ(lire("Assurance", "Alsace_Moselle", fichier), "N");
  // The flux carries this key with an empty value; the save must leave it out, not copy it empty.
  EXPECT_EQ(lire("Beneficiaire", "Numero_individuel", fichier), "absent");
  // The base file reads back to the same identifier.
  char relu[32] = {};
  // The result is the length of the identifier, 20 digits. The rebuild relies on this round trip:
  // a file whose content gave another identifier would be moved to another name.
  EXPECT_EQ(IdentifiantPatientFlux(fichier.c_str(), relu, sizeof relu), 20);
  EXPECT_EQ(relu, id);
  // The display text of the history lists.
  EXPECT_EQ(TextePatientBase(fichier.c_str()), "MARTIN_PAUL_01/06/1975-1_1750569123456");
  // A later save whose flux has no individual NIR removes the plain key.
  WritePrivateProfileString("Beneficiaire", "Numero_individuel", "1750569123456", fichier.c_str());
  // Puts the planted key on disk first, so that the next save meets a file that really contains
  // it.
  Ini_ViderSiModifie(fichier.c_str());
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  EXPECT_EQ(lire("Beneficiaire", "Numero_individuel", fichier), "absent");
}

// The helper itself checks the return value, 0 in each of these saves; the body checks that
// nothing was left on disk.
TEST_F(BasePatients, no_identifier_or_no_directory_saves_nothing) {
  // A NIR of 12 characters or a birth date without its day give no INS-C.
  enregistrer("COURT", "NIR", "19750601", "175056912345", 0);
  enregistrer("SANS", "DATE", "1975060", "1750569123456", 0);
  // "OB_.par" is the name that an empty identifier would produce.
  for (const char* n : {"OB_.par", "OB.ind"}) EXPECT_FALSE(existe(base_ + "/" + n)) << n;
  RepertoireCharge_Definir("OB", (dossier_ / "absent").c_str());
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456", 0);
  // A missing base directory must not be created by a save.
  EXPECT_FALSE(existe(dossier_ / "absent"));
}

TEST_F(BasePatients, the_index_grows_with_new_files_only_and_stays_sorted) {
  // A save into a base without index leaves it missing until the next rebuild.
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  EXPECT_FALSE(existe(index()));
  ASSERT_EQ(BasePatients_ConstruireIndex(index().c_str()), 1);
  // Kept as the expected last line further down: MARTIN sorts after both patients added later, and
  // the last line has no LF.
  const std::string une_ligne = BasePatients_LireIndex(index().c_str()).value_or("?");
  EXPECT_EQ(une_ligne.find('\n'), std::string::npos);
  EXPECT_EQ(lire_fichier(index()).find("MARTIN"), std::string::npos);
  struct stat s{};
  ASSERT_EQ(::stat(index().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  // A second save of the same patient leaves the index's bytes as they were.
  const std::string avant = lire_fichier(index());
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  // Comparing the stored bytes, not the plain content, shows that the index was not even rewritten
  // with a different scrambled form.
  EXPECT_EQ(lire_fichier(index()), avant);
  // New patients are added in display-text order.
  const std::string dupont = enregistrer("DUPONT", "ANNE", "19800101", "2800175123457");
  const std::string durand = enregistrer("DURAND", "LEA", "19900505", "2900575123458");
  const std::string plain = BasePatients_LireIndex(index().c_str()).value_or("?");
  // The order follows the text after ':', not the identifier at the start of the line: DUPONT
  // comes before DURAND because 'P' is lower than 'R' in the third position.
  EXPECT_EQ(plain, dupont + ":DUPONT_ANNE_01/01/1980-1_2800175123457\n" + durand +
                       ":DURAND_LEA_05/05/1990-1_2900575123458\n" +
                       une_ligne);
}

TEST_F(BasePatients, the_rebuild_renames_to_the_identifier_and_drops_a_duplicate) {
  // An empty base: an empty index.
  ASSERT_EQ(BasePatients_ConstruireIndex(index().c_str()), 1);
  // The "?" fallback would reveal an unreadable index; an empty base must give a readable, empty
  // one.
  EXPECT_EQ(BasePatients_LireIndex(index().c_str()).value_or("?"), "");
  const std::string id = enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  const std::string canonique = base_ + "/OB_" + id + ".par";
  // The former name-based file of the same patient, and one of another patient.
  const std::string ancien = base_ + "/OB_MARTIN_PAUL_01-06-1975-1_1750569123456.par";
  // Same name, birth date and NIR as the saved patient, so its content leads to a canonical name
  // that is already taken.
  ecrire_fichier(ancien, flux("MARTIN", "PAUL", "01/06/1975", "1750569123456"));
  // The file name holds neither birth date nor NIR: the rebuild can find the identifier only in
  // the content.
  const std::string autre = base_ + "/OB_DUPONT_ANNE.par";
  ecrire_fichier(autre, flux("DUPONT", "ANNE", "01/01/1980", "2800175123457"));
  const std::string sans_id = base_ + "/OB_VIDE.par";
  ecrire_fichier(sans_id, "[Beneficiaire]\nNom=VIDE\n");
  // Taken before the rebuild to show that the canonical file wins and receives nothing from the
  // duplicate that is deleted.
  const std::string avant = lire_fichier(canonique);
  ASSERT_EQ(BasePatients_ConstruireIndex(index().c_str()), 1);
  EXPECT_FALSE(existe(ancien));
  EXPECT_EQ(lire_fichier(canonique), avant);
  EXPECT_FALSE(existe(autre));
  const std::string dupont = carte_insc("ANNE", "2800175123457", "19800101");
  EXPECT_TRUE(existe(base_ + "/OB_" + dupont + ".par"));
  EXPECT_TRUE(existe(sans_id));  // no identifier: left where it is, out of the index
  EXPECT_EQ(BasePatients_LireIndex(index().c_str()).value_or("?"),
            dupont + ":DUPONT_ANNE_01/01/1980-1_2800175123457\n" + id +
                ":MARTIN_PAUL_01/06/1975-1_1750569123456");
}

// Kills a child process in the middle of a rebuild, several times over, and requires each patient
// to remain under the former or the canonical name.
TEST_F(BasePatients, a_rebuild_killed_at_any_point_loses_no_base_file) {
  // Enough files for the parent to have a chance of catching the rebuild halfway; a child that
  // finishes first is accepted too.
  constexpr int kPatients = 300;
  std::vector<std::string> anciens, canoniques;
  for (int i = 0; i < kPatients; ++i) {
    char nir[16];
    // Seven fixed digits and six from the counter make the 13 characters of a NIR: 7 gives
    // "1750569000007".
    std::snprintf(nir, sizeof nir, "1750569%06d", i);
    anciens.push_back(base_ + "/OB_PATIENT_" + std::to_string(i) + ".par");
    ecrire_fichier(anciens.back(), flux("PATIENT" + std::to_string(i), "PAUL", "01/06/1975", nir));
    canoniques.push_back(base_ + "/OB_" + carte_insc("PAUL", nir, "19750601") + ".par");
  }
  // Counts the patients already under their canonical name and checks on the way that none has
  // vanished. It is also called while the child is moving files.
  auto deplaces = [&] {
    int n = 0;
    for (int i = 0; i < kPatients; ++i) {
      // The former name must be tested first. If the file moves between the two tests, both are
      // true; in the reverse order both could be false and a patient would seem lost.
      const bool a = existe(anciens[i]), c = existe(canoniques[i]);
      EXPECT_TRUE(a || c) << i;  // never lost
      n += c ? 1 : 0;
    }
    return n;
  };
  // The child inherits a copy of the engine's memory, so nothing may be pending in it at the fork.
  Ini_ViderSiModifie(nullptr);
  // Each round resumes from the half-moved base left by the previous kill; twenty rounds bound the
  // duration if progress is slow.
  for (int tour = 0; tour < 20 && deplaces() < kPatients; ++tour) {
    const int avant = deplaces();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child leaves through _exit, without returning into the test or running the exit
      // handlers it inherited from the parent.
      BasePatients_ConstruireIndex(index().c_str());
      ::_exit(0);
    }
    // Killed as soon as the rebuild has moved a file of this round (or when it ends first).
    int statut = 0;
    // With WNOHANG, 0 means that the child is still running; its pid is returned once it has
    // ended, which stops the loop without a kill.
    while (::waitpid(pid, &statut, WNOHANG) == 0) {
      if (deplaces() > avant) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &statut, 0);
        // The child has just been reaped, so there is nothing left to wait for.
        break;
      }
    }
  }
  // The children changed the files without this process's engine knowing; it has to forget what it
  // holds before the final rebuild.
  Ini_ReinitialiserPourTests();
  ASSERT_EQ(BasePatients_ConstruireIndex(index().c_str()), 1);
  EXPECT_EQ(deplaces(), kPatients);
  const std::string contenu = BasePatients_LireIndex(index().c_str()).value_or("");
  // 300 lines joined by LF with none after the last give 299 of them, so each patient is indexed
  // exactly once.
  EXPECT_EQ(std::count(contenu.begin(), contenu.end(), '\n'), kPatients - 1);
}

TEST_F(BasePatients, history_rows_are_cut_at_their_separators_sorted_and_exported) {
  const std::string contenu =
      "00000000000000000003:MARTIN_PAUL_01/06/1975-1_1750569123456\n"
      "\n"
      "00000000000000000001:DUPONT_ANNE_01/01/1980-1_2800175123457\n"
      "00000000000000000002:DUBOIS_JEAN_02/02/1960\n"
      "00000000000000000004:DURAND\n"
      "sans-deux-points";
  // The index is written by hand in the scrambled form its reader expects, which allows lines that
  // the base itself would not produce.
  const int32_t slot = MemFichier_Creer(index().c_str());
  MemFichier_Ecrire(slot, contenu.data(), static_cast<int64_t>(contenu.size()));
  ASSERT_EQ(MemFichier_EnregistrerBrouille(slot, index().c_str()), 0);
  ASSERT_EQ(BasePatients_Lister(index().c_str()), 1);
  Tableau* t = TableHistorique_Lire();
  ASSERT_NE(t, nullptr);
  // Six lines in the file, but the empty one gives no row.
  ASSERT_EQ(Tableau_Nombre(t), 5);
  // Sorted on the name cell. The line without ':' goes entirely into the identifier, so its empty
  // name puts it first. DUBOIS's line has no '-', so the birth date takes the rest and the last
  // two cells stay empty.
  const std::vector<std::vector<std::string>> attendu = {
      {"sans-deux-points", "", "", "", "", ""},
      {"00000000000000000002", "DUBOIS", "JEAN", "02/02/1960", "", ""},
      {"00000000000000000001", "DUPONT", "ANNE", "01/01/1980", "1", "2800175123457"},
      {"00000000000000000004", "DURAND", "", "", "", ""},
      {"00000000000000000003", "MARTIN", "PAUL", "01/06/1975", "1", "1750569123456"}};
  for (int32_t i = 0; i < 5; ++i)
    for (int32_t c = 0; c < 6; ++c)
      EXPECT_EQ(Tableau_Cellule(t, i, c), attendu[i][c]) << i << "," << c;
  // Export_debug.csv as a spreadsheet reads it: ';', cp1252, six cells a row.
  std::string sortie;
  // An independent CSV reader checks the separator, the encoding and the number of cells, so the
  // test needs python3 on the machine.
  const std::string script =
      "import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],encoding='cp1252',newline=''),delimiter=';'))\n"
      "assert all(len(r)==6 for r in rows), rows\n"
      "names=[r[1] for r in rows]\n"
      "assert names==sorted(names), names\n"
      "print(len(rows), ','.join(names))\n";
  ecrire_fichier(dossier_ / "lire.py", script);
  ASSERT_EQ(thelvane::test::executer_commande(
                "python3 " + thelvane::test::entre_apostrophes(dossier_ / "lire.py") + " " +
                    thelvane::test::entre_apostrophes(dossier_ / "Export_debug.csv"),
                &sortie),
            0)
      << sortie;
  // The space comes from print, and the comma right after it from the empty name of the first row.
  EXPECT_EQ(sortie, "5 ,DUBOIS,DUPONT,DURAND,MARTIN\n");
  struct stat s{};
  ASSERT_EQ(::stat((dossier_ / "Export_debug.csv").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);

  // The filter of the list: a mask keeps the names it begins, none keeps every line.
  const struct {
    // "DU*" keeps DUBOIS, DUPONT and DURAND; "MARTIN" without a star matches the whole name; '?'
    // stands for one character. The empty mask, of length 0, also keeps the line that has no name.
    const char* masque;
    int32_t lignes;
  } filtres[] = {{"DU*", 3}, {"DUP*", 1}, {"", 5}, {"MARTIN", 1}, {"X*", 0}, {"D?BOIS", 1}};
  for (const auto& f : filtres) {
    Tableau* table = Tableau_CreerLignes();
    BasePatients_FiltrerIndex(table, index().c_str(), f.masque, std::strlen(f.masque));
    EXPECT_EQ(Tableau_Nombre(table), f.lignes) << f.masque;
    Tableau_Detruire(table);
  }
}

TEST_F(BasePatients, command_9180_needs_a_practitioner_then_rebuilds_and_lists) {
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  enregistrer("DUPONT", "ANNE", "19800101", "2800175123457");
  // Without a practitioner card nothing is listed.
  BasePatients_Commande(0);
  EXPECT_FALSE(existe(index()));
  EXPECT_FALSE(existe(dossier_ / "Export_debug.csv"));
  Octets ps = zone_essai({{1, {"", "", "", "", "", "DOC"}}});
  // The zone refers to the bytes of `ps` without owning them, so `ps` must outlive its use and the
  // global is emptied before the test returns.
  ZonePS = ZoneGroupes{ps.data(), ps.size(), ps.size(), 0};
  BasePatients_Commande(0);
  ZonePS = ZoneGroupes{};
  EXPECT_TRUE(existe(index()));
  const std::string csv = lire_fichier(dossier_ / "Export_debug.csv");
  // The first occurrence must be a complete cell. A missing name fails too, because npos + 1 is 0
  // and not npos.
  EXPECT_EQ(csv.find("DUPONT"), csv.find(";DUPONT;") + 1);
  EXPECT_LT(csv.find("DUPONT"), csv.find("MARTIN"));
  // One line per patient and no header row.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2);
}

TEST_F(BasePatients, selection_entries_cut_the_display_part_and_keep_the_identifier) {
  const std::string id = "12345678901234567890";
  const std::string contenu = id + ":" + std::string(200, 'N') + "_PAUL\n" + "00000000000000000001:DU_A";
  const auto entrees = BasePatients_EntreesSelection(contenu, 127);
  ASSERT_EQ(entrees.size(), 2u);
  // The identifier (20) and its tab (1) are reserved first, which leaves 127 - 21 = 106 characters
  // of display text: 106 of the 200 N, with PAUL cut off entirely.
  EXPECT_EQ(entrees[0].size(), 127u);
  EXPECT_EQ(entrees[0].substr(106), "\t" + id);
  EXPECT_EQ(entrees[1], "DU\tA\t00000000000000000001");
  EXPECT_EQ(BasePatients_FiltrerEntrees(entrees, "DU"), entrees[1]);
  EXPECT_EQ(BasePatients_FiltrerEntrees(entrees, ""), entrees[0] + "$" + entrees[1]);
  EXPECT_EQ(BasePatients_CheminChoisi("/b", entrees[0]), "/b/OB_" + id + ".par");
  // Without a tab the whole entry is taken as the identifier.
  EXPECT_EQ(BasePatients_CheminChoisi("/b", "SEUL"), "/b/OB_SEUL.par");
}

TEST_F(BasePatients, the_former_name_deletes_only_a_bare_file_of_the_base) {
  auto compacte = [](const char* nom) {
    std::vector<std::string> g5(13);
    g5[0] = nom;
    g5[2] = "PAUL";
    g5[4] = "197506010000";
    g5[5] = "1";
    std::vector<std::string> g4(7);
    g4[1] = "1750569123456";
    return zone_essai({{4, g4}, {5, g5}});
  };
  // The former name takes the zone's birth date as it stands, "197506010000", not the DD/MM/YYYY
  // of the display text.
  const std::string nom = base_ + "/OB_MARTIN_PAUL_197506010000-1_1750569123456.par";
  ecrire_fichier(nom, "[Beneficiaire]\n");
  Octets z = compacte("MARTIN");
  EXPECT_EQ(IdentifiantPatientAncien(z.data(), z.size()), "MARTIN_PAUL_197506010000-1_1750569123456");
  SupprimerPatientBaseAncien(z.data(), z.size());
  EXPECT_FALSE(existe(nom));
  // A name that climbs out of the base is never deleted.
  const std::string dehors = dossier_ / "OB_X_PAUL_197506010000-1_1750569123456.par";
  ecrire_fichier(dehors, "[Beneficiaire]\n");
  z = compacte("../OB_X");
  SupprimerPatientBaseAncien(z.data(), z.size());
  EXPECT_TRUE(existe(dehors));
}

}  // namespace

namespace {

TEST_F(BasePatients, the_selection_dialog_gives_the_chosen_patients_file_or_nothing) {
  thelvane::coquille::CoquilleSansEcran coquille;
  coquille.definir_delai_dialogue(std::chrono::milliseconds(2000));
  // The previous shell is kept to be reinstalled at the end, as this one is a local object that
  // dies with the test.
  thelvane::coquille::Coquille* avant = thelvane::coquille::installer(&coquille);
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  const std::string dupont = enregistrer("DUPONT", "ANNE", "19800101", "2800175123457");
  // Only '_' becomes a tab: the '-' between birth date and twin rank stays, so "01/01/1980-1"
  // remains one column.
  const std::string entree = "DUPONT\tANNE\t01/01/1980-1\t2800175123457\t" + dupont;
  auto choisir = [&](const std::string& reponse) {
    for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(reponse))
      coquille.ajouter_reponse_dialogue(titre, r);
    // Starts from a value the dialog would not give, so that the empty string of a cancelled
    // dialog is a real result.
    std::string choix = "-";
    essai_dialogue::sur_travailleur(coquille, [&] {
      choix = SelectionPatientBase(base_.c_str());
      return 0;
    });
    return choix;
  };
  // Types "DU", which keeps DUPONT and drops MARTIN, then picks the entry by its full text,
  // identifier included.
  EXPECT_EQ(choisir("Sélection de patient en base|500=DU|501=" + entree + "|OK\n"),
            base_ + "/OB_" + dupont + ".par");
  EXPECT_TRUE(existe(index()));  // rebuilt for the dialog
  EXPECT_EQ(choisir("Sélection de patient en base|Annuler\n"), "");
  thelvane::coquille::installer(avant);
}

}  // namespace

namespace {

TEST_F(BasePatients, each_beneficiary_unloaded_from_the_terminal_is_saved) {
  std::vector<std::string> a1(14), p1(18), a2(14), p2(18);
  // Indexes start at 0. Group 101 carries the insured person's NIR, key, scheme, fund and centre;
  // group 104 carries the beneficiary's names, birth date and twin rank.
  a1[7] = "1750569123456", a1[8] = "46", a1[9] = "01", a1[10] = "751", a1[11] = "0123";
  p1[0] = "MARTIN", p1[2] = "PAUL", p1[11] = "19750601", p1[12] = "1";
  a2 = a1;
  // Julie shares Paul's insured group but has a NIR of her own at index 8, which must end up in
  // her file as Numero_individuel.
  p2[0] = "MARTIN", p2[2] = "JULIE", p2[8] = "2090675123456", p2[11] = "20090615", p2[12] = "1";
  const Octets z = zone_essai({{101, a1}, {104, p1}, {101, a2}, {104, p2}});
  char paul[32] = {}, julie[32] = {};
  // The rank follows the order of the 101/104 pairs in the zone: Paul is 1, Julie 2.
  IdentifiantPatientRang(1, z.data(), z.size(), paul, sizeof paul);
  IdentifiantPatientRang(2, z.data(), z.size(), julie, sizeof julie);
  BasePatients_EnregistrerBeneficiaires(0, z.data(), z.size());
  Ini_ViderSiModifie(nullptr);
  const std::string f1 = base_ + "/OB_" + paul + ".par", f2 = base_ + "/OB_" + julie + ".par";
  ASSERT_TRUE(existe(f1));
  ASSERT_TRUE(existe(f2));
  EXPECT_EQ(TextePatientBase(f1.c_str()), "MARTIN_PAUL_01/06/1975-1_1750569123456");
  EXPECT_EQ(lire_brouille("Beneficiaire", "Numero_individuel", f2), "2090675123456");
  EXPECT_EQ(lire("Medico_administratif", "Caisse_gestionnaire", f2), "751");
  // The working flux that carried the beneficiaries' data must be gone once they are saved.
  EXPECT_FALSE(existe(dossier_ / ".OBTLA.par"));
}

}  // namespace

namespace {

// Command 9180's window by [Paramètres] VersionDialog: the web page when it is not 0 (the
// default), built afresh by its loader from the list template of the pages directory over the
// listed base; the native window, not yet available, when it is 0.
TEST_F(BasePatients, command_9180_shows_the_web_page_or_names_the_native_window) {
  enregistrer("MARTIN", "PAUL", "19750601", "1750569123456");
  enregistrer("DUPONT", "ANNE", "19800101", "2800175123457");
  thelvane::test::HistoriqueWebEssai essai(dossier_.chemin());
  // Setting the services returns the previous ones; swapping in an empty set and putting the old
  // one straight back is how they are read, to be restored after the installation below.
  const ServicesTLA tla_avant = TLA_DefinirServices(ServicesTLA{});
  TLA_DefinirServices(tla_avant);
  BasePatients_Installer();
  Octets ps = zone_essai({{1, {"", "", "", "", "", "DOC"}}});
  ZonePS = ZoneGroupes{ps.data(), ps.size(), ps.size(), 0};
  for (const auto& c : thelvane::test::HistoriqueWebEssai::kVersions) {
    SCOPED_TRACE(c.valeur ? c.valeur : "absent");
    // The table and panel field 2 are cleared in each round, so that what is found afterwards
    // comes from this round's command.
    TableHistorique_Liberer();
    AfficherChampPanneau(0, 2, "");
    const auto vu = essai.lancer(c.valeur, [] { BasePatients_Commande(0); });
    // The base is listed either way.
    const Tableau* t = TableHistorique_Lire();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(Tableau_Nombre(t), 2);
    EXPECT_EQ(Tableau_Cellule(t, 0, 1), "DUPONT");
    essai.verifier(vu, c.web, "Historiques.HistoriquePatients_Afficher");
    // "Historique édité" only once a window was shown.
    EXPECT_EQ(essai.champ(2), c.web ? "Historique édité"_w1252.c_str() : "");
  }
  ZonePS = ZoneGroupes{};
  TLA_DefinirServices(tla_avant);
  // Removes the handler installed above, so that later tests do not find command 9180 still
  // connected.
  Commande_DefinirGestionnaire(9180, nullptr);
}

}  // namespace
