// The folder builder checked against readers nobody here wrote for it: the application's memory
// files unscramble its parts and lots, its profile engine reads its index files, python3's
// hashlib recomputes the digests and configparser reads the index files' sections; lire_brouille
// prints what the application's own scrambled writer wrote.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../app/rules/oracle_python_test.h"
#include "brouillage.h"
#include "constructeur_dossiers.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::DossierTemporaire;
using thelvane::test::lire_fichier;

// The plain content of a scrambled file as the application loads it.
std::string charger_par_l_application(const std::string& chemin) {
  // A failed load gives a marker text, not an error, so the comparison in the test fails and
  // prints the marker.
  const int32_t slot = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (slot < 0) return "<not loaded>";
  // The buffer takes the size reported for the slot, so NUL bytes in the content survive. The slot
  // is closed before returning because callers get only the copy.
  std::string s(static_cast<std::size_t>(MemFichier_Taille(slot)), '\0');
  MemFichier_Positionner(slot, 0);
  MemFichier_Lire(slot, s.data(), static_cast<int64_t>(s.size()));
  MemFichier_Fermer(slot);
  return s;
}

// Reads one key through the application's profile engine. A missing key comes back as "<absent>",
// which lets a test tell it from a key that is present but empty.
std::string cle(const std::string& fichier, const char* section, const char* nom) {
  char t[10000];
  GetPrivateProfileString(section, nom, "<absent>", t, sizeof t, fichier.c_str());
  return t;
}

// Each test gets its own fixture object, and so its own root folder. Paths are given relative to
// that root, as in Arbre.
class ConstructeurDossiers : public ::testing::Test {
 protected:
  // Runs before the member racine is destroyed, so the profile engine and the memory files are
  // reset while the folder still exists.
  void TearDown() override {
    Ini_ReinitialiserPourTests();
    FichiersMemoire_ReinitialiserPourTests();
  }
  // The model is built completely before anything is written: an Erreur from the source leaves the
  // root untouched. The qualified names are needed because this method hides dossiers::construire.
  void construire(const std::string& source) {
    dossiers::ecrire(dossiers::construire(source, dossiers::cles_par_defaut()), racine.chemin());
  }
  std::string chemin(const std::string& relatif) const { return racine / relatif; }

  DossierTemporaire racine;
};

// Shared by four tests, which pin sizes, digests and dates taken from it. A date line holds for
// the items after it: invoices and lots are dated 202401150930, the B2 file 202401160800. The
// records of 000000012, the key lines and the counters all feed exact expectations below.
constexpr const char* kRoute = R"(# Three invoices, an FSE lot in a B2 file sent and acknowledged, a DRE lot waiting.
ps 87654321
date 202401150930
facture 000000012 FSE DRE
  FSE 187654321 first record
  FSE 187654321 second record
  DRE 187654321 DRE record
  Type=DEGRADE
facture 000000013
  RetourFSE=D
  Info=
facture 000000015 DRE
  RéémissionDRE=O
  section Remboursement
  Tiers_payant_partie_obligatoire=O
lot 007
  factures 000000012 000000013
  acquittement 0
lot ABC
  factures 000000012 000000015
date 202401160800
b2 01ER012
  lots 007
  envoi
compteur fse 000000015
compteur lots_fse 007 controle 008
compteur lots_dre ABC
compteur b2 012
en_cours_lot 008 000000012 000000013
)";

TEST_F(ConstructeurDossiers, writes_the_states_and_batching_keys_of_invoices_lots_and_b2_files) {
  construire(kRoute);
  // File suffixes: parts taken into a lot are in progress, a lot in a sent B2 file too.
  for (const char* f : {"FSE/File000000012.fs_", "FSE/File000000012.dr_", "FSE/File000000013.fs_",
                        "FSE/File000000015.dr_", "Lots/File0007.lo_", "Lots/File0ABC.lot",
                        "B2/01ER012.b_"})
    EXPECT_TRUE(fs::exists(chemin(f))) << f;
  // The part is stored under its in-progress name instead of the plain .fse one, not beside it.
  EXPECT_FALSE(fs::exists(chemin("FSE/File000000012.fse")));

  const std::string hif = chemin("FSE/File000000012.hif");
  // DansFSE to ErreurFSE are derived from lot 007 and its B2 file: the lot date keeps the day and
  // zeroes the time, and the sending date is that of the B2 file. Lot ABC is in no B2 file, so
  // EnvoiDRE and ErreurDRE must be missing. Type comes from the key line of the source.
  const std::vector<std::pair<const char*, const char*>> attendus{
      {"Date", "202401150930"},     {"Datetime", "20240115093000"}, {"NumPS", "87654321"},
      {"Type", "DEGRADE"},          {"DansFSE", "007"},             {"Date_lotFSE", "202401150000"},
      {"NbFact_lotFSE", "2"},       {"EnvoiFSE", "202401160800"},   {"ErreurFSE", "0"},
      {"DansDRE", "ABC"},           {"NbFact_lotDRE", "2"},         {"EnvoiDRE", "<absent>"},
      {"ErreurDRE", "<absent>"}};
  for (const auto& [k, v] : attendus) EXPECT_EQ(cle(hif, "000000012", k), v) << k;
  // Only the lengths of the grouping keys are checked: 30 characters on the FSE side, 64 on the
  // DRE side.
  EXPECT_EQ(cle(hif, "000000012", "RegroupFSE").size(), 30u);
  EXPECT_EQ(cle(hif, "000000012", "RegroupDRE").size(), 64u);
  const std::string hif13 = chemin("FSE/File000000013.hif");
  EXPECT_EQ(cle(hif13, "000000013", "RetourFSE"), "D");
  EXPECT_EQ(cle(hif13, "000000013", "Info"), "<absent>");  // "Info=" removes the default
  const std::string hif15 = chemin("FSE/File000000015.hif");
  // The source is UTF-8 but the index file holds one byte, E9, for each accented letter. The
  // escape ends correctly only because the next letter, m, is not a hexadecimal digit.
  EXPECT_EQ(cle(hif15, "000000015", "R\xE9\xE9missionDRE"), "O");
  // The section line of the source sends the key lines after it to that section instead of the
  // invoice's own.
  EXPECT_EQ(cle(hif15, "Remboursement", "Tiers_payant_partie_obligatoire"), "O");
  // Invoice 000000015 declares a DRE part alone, so no FSE key is derived for it.
  EXPECT_EQ(cle(hif15, "000000015", "RegroupFSE"), "<absent>");

  const std::string hil = chemin("Lots/File0007.hil");
  EXPECT_EQ(cle(hil, "Type", "Format"), "Standard");
  EXPECT_EQ(cle(hil, "007", "Liste"), "000000012+000000013");
  EXPECT_EQ(cle(hil, "007", "NbFact"), "2");
  EXPECT_EQ(cle(hil, "007", "Type"), "DEGRADE");  // the first invoice's
  EXPECT_EQ(cle(hil, "007", "Date"), "202401150000");
  // The practitioner number 87654321 is padded on the left with zeros to 14 digits.
  EXPECT_EQ(cle(hil, "007", "NumEmet"), "00000087654321");
  EXPECT_EQ(cle(hil, "007", "Dans"), "01ER012");
  EXPECT_EQ(cle(hil, "007", "Envoi"), "202401160800");
  EXPECT_EQ(cle(hil, "007", "Erreur"), "0");
  EXPECT_EQ(cle(hil, "007", "NumDest").size(), 14u);
  EXPECT_EQ(cle(chemin("Lots/File0ABC.hil"), "ABC", "Info"), "Lot de DRE");
  EXPECT_EQ(cle(chemin("Lots/File0ABC.hil"), "ABC", "Dans"), "<absent>");

  const std::string hib = chemin("B2/01ER012.hib");
  // The section is named after the last three characters of the B2 name: 01ER012 gives 012. The
  // régime checked below is its first two, 01.
  EXPECT_EQ(cle(hib, "012", "Liste"), "007");
  EXPECT_EQ(cle(hib, "012", "Type"), "FSE/B2");
  EXPECT_EQ(cle(hib, "012", "R\xE9gime"), "01");
  EXPECT_EQ(cle(hib, "012", "SMTP_Subject"), "FSE/00000087654321/2024011608000000012/00002");
  EXPECT_EQ(cle(hib, "012", "Envoi"), "202401160800");
}

TEST_F(ConstructeurDossiers, scrambles_parts_and_lots_as_the_application_reads_them) {
  construire(kRoute);
  const std::string r1 = dossiers::enregistrement("187654321 first record");
  const std::string r2 = dossiers::enregistrement("187654321 second record");
  ASSERT_EQ(r1.size(), 128u);
  // Records follow each other without a separator, so two of them make 256 bytes.
  const std::string fse12 = r1 + r2;
  EXPECT_EQ(charger_par_l_application(chemin("FSE/File000000012.fs_")), fse12);
  // Without records of its own, a part is one record: "1", the practitioner, blanks.
  const std::string fse13 = dossiers::enregistrement("187654321");
  EXPECT_EQ(charger_par_l_application(chemin("FSE/File000000013.fs_")), fse13);
  // A lot is the plain bytes of its invoices in list order, scrambled again as one file: 256 + 128
  // = 384 bytes here.
  EXPECT_EQ(charger_par_l_application(chemin("Lots/File0007.lo_")), fse12 + fse13);
  // The B2 file is plain: its lots' plain bytes.
  EXPECT_EQ(lire_fichier(chemin("B2/01ER012.b_")), fse12 + fse13);

  // Header: 0x00 'a' 0x00, the length in octal (256 = 0400), 0x00, then 256 bytes of blocks.
  const std::string brut = lire_fichier(chemin("FSE/File000000012.fs_"));
  // The explicit length 3 takes in the literal's closing NUL as the third byte; without it the
  // string would stop at the first NUL and be empty.
  EXPECT_EQ(brut.substr(0, 16), std::string("\0a", 3) + "000000000400" + std::string(1, '\0'));
  EXPECT_EQ(brut.size(), 16u + 256u);
  struct stat st {};
  ASSERT_EQ(::stat(chemin("FSE/File000000012.fs_").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The digests, recomputed by python3 over the plain bytes lire_brouille prints.
  const std::string script = R"(
import hashlib, subprocess, sys
lire, racine = sys.stdin.read().split()
def clair(f): return subprocess.run([lire, racine + '/' + f], capture_output=True, check=True).stdout
print(hashlib.sha256(clair('FSE/File000000012.fs_')).hexdigest())
print(hashlib.sha256(clair('Lots/File0007.lo_')).hexdigest())
print(hashlib.sha256(clair('B2/01ER012.b_')).hexdigest())
)";
  // The reader's path and the root travel on standard input and are split at blanks, so neither
  // may contain one.
  const auto sortie = thelvane::test::executer_python(script, std::string(LIRE_BROUILLE) + " " +
                                                                  racine.chemin());
  ASSERT_TRUE(sortie);
  const auto l = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(cle(chemin("FSE/File000000012.hif"), "000000012", "SHA256FSE"), l[0]);
  EXPECT_EQ(cle(chemin("Lots/File0007.hil"), "007", "SHA256Lot"), l[1]);
  EXPECT_EQ(cle(chemin("B2/01ER012.hib"), "012", "SHA256Fic"), l[2]);
}

TEST_F(ConstructeurDossiers, reader_prints_what_the_application_scrambled) {
  // 14 letters, a NUL and FF make 16 bytes, and 300 more make 316. The NUL and the high byte show
  // that content is handled by length and not as text.
  const std::string clair = std::string("enregistrement\0\xFF", 16) + std::string(300, 'x');
  const std::string f = racine / "ecrit_par_l_application";
  const int32_t slot = MemFichier_Creer("x");
  ASSERT_GE(slot, 0);
  MemFichier_Ecrire(slot, clair.data(), static_cast<int64_t>(clair.size()));
  ASSERT_EQ(MemFichier_EnregistrerBrouille(slot, f.c_str()), 0);
  std::string sortie;
  const std::string imprime = racine / "imprime";
  // The output goes to a file so that its raw bytes can be compared.
  ASSERT_EQ(thelvane::test::executer_commande(std::string(LIRE_BROUILLE) + " " +
                                                  thelvane::test::entre_apostrophes(f) + " > " +
                                                  thelvane::test::entre_apostrophes(imprime),
                                              &sortie),
            0);
  EXPECT_EQ(lire_fichier(imprime), clair);
  // The whole file must match, header included, so the builder's scrambling has to give the same
  // bytes as the application's for the same content.
  EXPECT_EQ(dossiers::brouiller(clair, dossiers::cles_par_defaut()), lire_fichier(f));

  // A header whose length passes its blocks is refused; another key reads other bytes.
  std::string coupe = lire_fichier(f);
  // Only the end is cut: the header still announces 316 bytes.
  coupe.resize(coupe.size() - 32);
  thelvane::test::ecrire_fichier(f, coupe);
  EXPECT_NE(thelvane::test::executer_commande(
                std::string(LIRE_BROUILLE) + " " + thelvane::test::entre_apostrophes(f) +
                    " >/dev/null 2>&1",
                &sortie),
            0);
  dossiers::Cles autres = dossiers::cles_par_defaut();
  // Flipping one bit gives a different key whatever the default is. Reading with the wrong key
  // raises no error here, it just yields other bytes.
  autres.ajout ^= 1;
  EXPECT_NE(dossiers::debrouiller(dossiers::brouiller(clair, autres), dossiers::cles_par_defaut()),
            clair);
  EXPECT_EQ(dossiers::debrouiller(dossiers::brouiller(clair, autres), autres), clair);
}

TEST_F(ConstructeurDossiers, writes_counters_check_copies_and_work_files_byte_for_byte) {
  construire(kRoute);
  const std::string entete = "[KORUM-Orbile]\r\n";
  // 16 bytes of section line, 11 for "Numero_FSE=" and 9 digits make 36, so the file must end
  // without a line break.
  EXPECT_EQ(lire_fichier(chemin("FSE/Numerob.rpf")), entete + "Numero_FSE=000000015");
  EXPECT_EQ(lire_fichier(chemin("FSE/Numerob.rpf")).size(), 36u);
  // The controle value goes to the check copy alone: Numerob.rpl holds 008 while Numero.rpl keeps
  // 007. Without controle, as for fse, both files hold the same number.
  EXPECT_EQ(lire_fichier(chemin("Lots/Numerob.rpl")), entete + "Numero_Lots_FSE=008");
  EXPECT_EQ(lire_fichier(chemin("Lots/Numeroc.rpl")), entete + "Numero_Lots_DRE=ABC");
  EXPECT_EQ(lire_fichier(chemin("Lots/Numeroc.rpl")).size(), 35u);
  // The values stand where the commits' checks read them: 27, 32 and 53.
  EXPECT_EQ(lire_fichier(chemin("FSE/Numero.rpf")).substr(27, 9), "000000015");
  const std::string rpl = lire_fichier(chemin("Lots/Numero.rpl"));
  // 16 + 16 puts the FSE value at 32; its 3 characters, CR LF and the 16 of "Numero_Lots_DRE=" put
  // the other at 53. The order of the two lines therefore matters.
  EXPECT_EQ(rpl.substr(32, 3), "007");
  EXPECT_EQ(rpl.substr(53, 3), "ABC");
  EXPECT_EQ(cle(chemin("Lots/Numero.rpl"), "KORUM-Orbile", "Numero_Lots_DRE"), "ABC");
  EXPECT_EQ(cle(chemin("B2/Numero.rpb"), "KORUM-Orbile", "Numero_B2"), "012");
  // "[007]" CR LF "Liste=" and the 19 characters of the list: 32 bytes.
  EXPECT_EQ(lire_fichier(chemin("Lots/En_cours.hix")), "[008]\r\nListe=000000012+000000013");
  EXPECT_EQ(lire_fichier(chemin("Lots/En_cours.hix")).size(), 32u);
}

TEST_F(ConstructeurDossiers, index_files_read_as_profiles_by_python) {
  construire(kRoute);
  // Strict mode refuses a section or key written twice, optionxform keeps the case of key names,
  // and newline='' leaves CR LF for the replacement to find.
  const std::string script = R"(
import configparser, sys
for f in sys.stdin.read().split():
    c = configparser.ConfigParser(interpolation=None, strict=True)
    c.optionxform = str
    c.read_string(open(f, encoding='cp1252', newline='').read().replace('\r\n', '\n'))
    print(' '.join(s + ':' + ','.join(sorted(c[s])) for s in c.sections()))
)";
  const auto sortie = thelvane::test::executer_python(
      script, chemin("Lots/File0007.hil") + " " + chemin("B2/01ER012.hib"));
  ASSERT_TRUE(sortie);
  const auto l = thelvane::test::lignes_de(*sortie);
  ASSERT_EQ(l.size(), 2u);
  // The complete key set is compared, so a newly derived key must be added here. Keys are sorted
  // by the script, but sections stay in file order, Type first.
  EXPECT_EQ(l[0],
            "Type:Format 007:Dans,Date,Entete,Envoi,Erreur,Info,Liste,NbFact,NumDest,NumEmet,"
            "Regroup,SHA256Lot,Type");
  EXPECT_EQ(l[1],
            "Type:Format 012:Envoi,Liste,NumPS,Organisme_destinataire,R\xC3\xA9gime,SHA256Fic,"
            "SMTP_Subject,Type");
}

TEST_F(ConstructeurDossiers, global_descriptors_hold_every_section) {
  // With descripteur_global, one File.gil and one File.gib take the place of the descriptors per
  // lot and per B2 file, each item keeping its own section.
  construire(R"(descripteur_global
facture 000000001
facture 000000002
lot 001
  factures 000000001
lot 002
  factures 000000002
b2 CTER003
  lots 001 002
)");
  EXPECT_FALSE(fs::exists(chemin("Lots/File0001.hil")));
  EXPECT_FALSE(fs::exists(chemin("B2/CTER003.hib")));
  EXPECT_EQ(cle(chemin("Lots/File.gil"), "002", "Liste"), "000000002");
  EXPECT_EQ(cle(chemin("Lots/File.gil"), "001", "Dans"), "CTER003");
  EXPECT_EQ(cle(chemin("B2/File.gib"), "003", "Liste"), "001+002");
}

TEST_F(ConstructeurDossiers, bulk_mode_numbers_invoices_and_cuts_lots) {
  // 2000 invoices from 101 end at 2100. Lots of 999 from 010 give 101 to 1099, then 1100 to 2098
  // in 011, and the last two, 2099 and 2100, in 012.
  construire("masse 2000 000000101 lots 999 010\n");
  // The underscore keeps the counter from hiding the namespace alias fs used in the loop.
  std::size_t hif = 0, fs_ = 0;
  for (const auto& e : fs::directory_iterator(chemin("FSE"))) {
    hif += e.path().extension() == ".hif";
    fs_ += e.path().extension() == ".fs_";
  }
  EXPECT_EQ(hif, 2000u);
  EXPECT_EQ(fs_, 2000u);
  EXPECT_EQ(cle(chemin("Lots/File0010.hil"), "010", "NbFact"), "999");
  EXPECT_EQ(cle(chemin("Lots/File0012.hil"), "012", "NbFact"), "2");
  EXPECT_EQ(cle(chemin("Lots/File0012.hil"), "012", "Liste"), "000002099+000002100");
  // 1100 is the first invoice past the first cut.
  EXPECT_EQ(cle(chemin("FSE/File000001100.hif"), "000001100", "DansFSE"), "011");
  EXPECT_FALSE(fs::exists(chemin("Lots/File0013.hil")));
}

TEST_F(ConstructeurDossiers, refuses_faulty_sources_naming_the_line) {
  // Each source is paired with a fragment its message must contain. Lines count from 1, and a
  // fault in an indented line is reported on that line, not on its item's.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"facture 12\n", "line 1"},
      {"facture 000000001\nlot 001\n  factures 000000002\n", "not declared"},
      {"facture 000000001\nlot 001\n  factures 000000001\nlot 002\n  factures 000000001\n",
       "two lots"},
      {"facture 000000001\n  DRE record\n", "line 2"},
      {"Info=x\n", "outside an item"},
      {"compteur lots_dre 012\n", "line 1"},
      {"b2 CTER01\n", "7 characters"},
      {"facture 000000001\n  etat FSE lo_\n", "line 2"},
      {"quoi\n", "unknown statement"},
      {"lot 001\n", "no invoice"},
  };
  for (const auto& [source, attendu] : cas) {
    try {
      // Only the model is built, so nothing reaches the disk. ADD_FAILURE lets the remaining cases
      // run, and an exception of another type would escape the catch and fail the test.
      dossiers::construire(source, dossiers::cles_par_defaut());
      ADD_FAILURE() << "accepted: " << source;
    } catch (const dossiers::Erreur& e) {
      EXPECT_NE(std::string(e.what()).find(attendu), std::string::npos) << e.what();
    }
  }
}

}  // namespace
