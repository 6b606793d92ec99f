// End to end: the history and attachment commands that work on whole folders, run by the
// headless application on the invoice, lot and B2 folders of every state (tools/
// dossiers_factures) and an attachment folder of two scans: the codes typed on its input as menu
// items store them (with their parameter when they act on the item it names), and the attachment
// letters a host sends over TCP. The attachment commands that need the practitioner run after the
// host has read the CPS card (its recorded case). What they write, move or delete is read back
// from outside: python3's tarfile, csv and configparser, sha256 of the folders before and after.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

void envoyer(int entree, const std::string& ligne) {
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

std::string sha256(const std::string& chemin) {
  std::string sortie;
  executer_commande("sha256sum " + entre_apostrophes(chemin), &sortie);
  return sortie.substr(0, 64);
}

// Every regular file below `dossier` by its relative path, with its digest.
std::map<std::string, std::string> empreintes(const std::string& dossier) {
  std::map<std::string, std::string> r;
  if (!fs::exists(dossier)) return r;
  for (const auto& e : fs::recursive_directory_iterator(dossier))
    if (e.is_regular_file()) r[fs::relative(e.path(), dossier).string()] = sha256(e.path());
  return r;
}

// The members of the tar archives of a folder, each with the digest of its bytes, read by
// python3's tarfile: "<member> <sha256>" a line, sorted.
std::vector<std::string> membres_archives(const std::string& dossier) {
  const std::string script =
      "import sys, glob, tarfile, hashlib, os\n"
      "l = []\n"
      "for a in glob.glob(os.path.join(sys.argv[1], '*.tar')):\n"
      "  with tarfile.open(a) as t:\n"
      "    for m in t.getmembers():\n"
      "      if m.isfile():\n"
      "        l.append(os.path.basename(m.name) + ' ' + "
      "hashlib.sha256(t.extractfile(m).read()).hexdigest())\n"
      "print('\\n'.join(sorted(l)))\n";
  std::string sortie;
  executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(dossier) +
                        " 2>&1",
                    &sortie);
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    std::size_t fin = sortie.find('\n', debut);
    if (fin == std::string::npos) fin = sortie.size();
    if (fin > debut) lignes.push_back(sortie.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return lignes;
}

// The rows of a semicolon-separated file as python3's csv reads it (Windows-1252).
std::vector<std::vector<std::string>> lignes_csv(const std::string& chemin) {
  const std::string script =
      "import sys, csv\n"
      "for r in csv.reader(open(sys.argv[1], encoding='cp1252', newline=''), delimiter=';'):\n"
      "  print('\\x1f'.join(r))\n";
  std::string sortie;
  executer_commande("python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(chemin) +
                        " 2>&1",
                    &sortie);
  std::vector<std::vector<std::string>> lignes;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    std::size_t fin = sortie.find('\n', debut);
    if (fin == std::string::npos) fin = sortie.size();
    std::vector<std::string> cellules;
    const std::string ligne = sortie.substr(debut, fin - debut);
    std::size_t c = 0;
    for (;;) {
      const std::size_t s = ligne.find('\x1f', c);
      cellules.push_back(ligne.substr(c, s == std::string::npos ? std::string::npos : s - c));
      if (s == std::string::npos) break;
      c = s + 1;
    }
    lignes.push_back(cellules);
    debut = fin + 1;
  }
  return lignes;
}

// The plain content of a scrambled file (the history caches), by tools/dossiers_factures'
// reader.
std::string en_clair(const std::string& chemin) {
  std::string sortie;
  executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " +
                        entre_apostrophes(chemin) + " 2>&1",
                    &sortie);
  return sortie;
}

// The files of a folder but its history cache and the cache's validity mark.
std::map<std::string, std::string> sans_cache(std::map<std::string, std::string> f) {
  f.erase("cache");
  f.erase("cacheval");
  return f;
}

class CommandesHistoriques : public ::testing::Test {
 protected:
  CommandesHistoriques()
      : dossier_({"Tables", "ARL", "Interf", "Impressions", "PJ", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    fs::copy(thelvane::test::dossier_fixtures() + "/dossiers_factures/etats", dossier_.chemin(""),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCode_au_lecteur=O\r\n"
        "[R\xE9pertoires]\r\nSimulateur=" + dossier_.chemin("Simulateur") + "\r\nFSE=" +
        dossier_.chemin("FSE") + "\r\nLots=" +
        dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") + "\r\nARL=" +
        dossier_.chemin("ARL") + "\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nImpressions=" + dossier_.chemin("Impressions") + "\r\nPJ=" +
        dossier_.chemin("PJ") + "\r\n[PS]\r\nIdentifiant=12345678\r\n[Terminal]\r\nAnalyse=O\r\n");
    // Two scans: 000000011 sent and acknowledged long ago, 000000012 new.
    pose_piece("000000011", "Date=20240115093000\r\nEnvoi=202401160000\r\nErreur=0\r\n");
    pose_piece("000000012", "Date=" + aujourdhui() + "093000\r\n");
    // The CPS card the host reads (its recorded case, the holder code typed at the reader):
    // practitioner 75112345, key 2.
    thelvane::test::ecrire_cas_carte_ps(dossier_);
  }
  void TearDown() override {
    if (d_.pid > 0) thelvane::test::arreter_application(d_.pid);
  }

  static std::string aujourdhui() {
    std::string sortie;
    executer_commande("date +%Y%m%d", &sortie);
    return sortie.substr(0, 8);
  }
  void pose_piece(const std::string& n, const std::string& cles) {
    ecrire_fichier(dossier_.chemin("PJ/P-" + n + ".pdf"), "%PDF-1.4 scan " + n + "\n%%EOF\n");
    ecrire_fichier(dossier_.chemin("PJ/P-" + n + ".his"),
                   "[" + n + "]\r\nRegroupFSE=1234567800001123\r\n" + cles);
  }
  // A scan of the practitioner whose grouping key is `regroup`, waiting for a batch (".pdf") or
  // in one (".pd_"), with its history.
  void pose_piece_de(const std::string& n, const std::string& regroup, const char* extension,
                     const std::string& cles) {
    ecrire_fichier(dossier_.chemin("PJ/P-" + n + extension), "%PDF-1.4 scan " + n + "\n%%EOF\n");
    ecrire_fichier(dossier_.chemin("PJ/P-" + n + ".his"),
                   "[" + n + "]\r\nRegroupFSE=" + regroup + "\r\n" + cles);
  }
  // Appends a key line to a profile file of the folder (one that may not end its last line).
  void ajouter_cle(const std::string& nom, const std::string& ligne) {
    ecrire_fichier(dossier_.chemin(nom), contenu_ou_vide(dossier_.chemin(nom)) + "\r\n" + ligne +
                                             "\r\n");
  }
  // Starts the program; its dialogs answered by `dialogues` (the responder's lines) when given.
  void demarrer(const std::string& dialogues = "") {
    d_ = dialogues.empty() ? thelvane::test::demarrer_application(dossier_)
                           : thelvane::test::demarrer_avec_dialogues(dossier_, dialogues);
    ASSERT_GT(d_.pid, 0) << d_.echec;
  }
  // The host reads the CPS card (command 42 on its letter P).
  void lire_carte_ps() {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
    const std::string p = hote.demander("EXEC://P");
    ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p << contenu_ou_vide(sortie());
  }
  // Types `ligne` (a code, or a code and its parameter) on the input and waits for the code's
  // end in the program's output.
  void taper(const std::string& ligne) {
    const std::string code = ligne.substr(0, ligne.find(' '));
    const std::size_t avant = contenu_ou_vide(sortie()).size();
    envoyer(d_.entree, ligne);
    for (int i = 0; i < 600; ++i) {
      const std::string s = contenu_ou_vide(sortie());
      if (s.find(">> KOB_Command fin : id=" + code, avant) != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    const std::string s = contenu_ou_vide(sortie());
    ASSERT_NE(s.find(">> KOB_Command fin : id=" + code, avant), std::string::npos)
        << code << "\n" << s.substr(avant);
    EXPECT_EQ(s.find("non disponible dans cette version", avant), std::string::npos)
        << code << "\n" << s.substr(avant);
  }
  std::string sortie() const { return dossier_.chemin("sortie.txt"); }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage d_;
};

// 103 and 107 move the old finished invoices and lots to the back-up folders; 9108 and 8108
// (their question answered "Oui") gather them into dated tar archives there, each file whole;
// the working folders are left as they were.
TEST_F(CommandesHistoriques, compaction_archives_the_purged_invoices_and_lots_whole) {
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(taper("103"));
  ASSERT_NO_FATAL_FAILURE(taper("107"));
  const auto factures = empreintes(dossier_.chemin("FSEbak"));
  const auto lots = empreintes(dossier_.chemin("Lotsbak"));
  ASSERT_FALSE(factures.empty()) << "the fixture holds old finished invoices";
  ASSERT_FALSE(lots.empty()) << "the fixture holds old finished lots";
  const auto fse = empreintes(dossier_.chemin("FSE"));
  const auto lots_travail = empreintes(dossier_.chemin("Lots"));

  ASSERT_NO_FATAL_FAILURE(taper("9108"));
  ASSERT_NO_FATAL_FAILURE(taper("8108"));
  EXPECT_NE(contenu_ou_vide(sortie()).find("Confirmer l'action"), std::string::npos);

  struct Cas {
    const char* dossier;
    const std::map<std::string, std::string>& avant;
    const char* archive;
    const char* index;
  };
  for (const Cas& c : {Cas{"FSEbak", factures, "Fact", ".hif"}, Cas{"Lotsbak", lots, "Lot", ".hil"}}) {
    SCOPED_TRACE(c.dossier);
    const std::vector<std::string> membres = membres_archives(dossier_.chemin(c.dossier));
    ASSERT_FALSE(membres.empty());
    bool archive_datee = false;
    for (const auto& e : fs::directory_iterator(dossier_.chemin(c.dossier)))
      if (e.path().extension() == ".tar" &&
          e.path().filename().string().rfind(c.archive, 0) == 0)
        archive_datee = true;
    EXPECT_TRUE(archive_datee);
    // Every index file that was purged is in an archive, byte for byte.
    for (const auto& [nom, empreinte] : c.avant) {
      if (nom.size() < 4 || nom.substr(nom.size() - 4) != c.index) continue;
      const std::string ligne = fs::path(nom).filename().string() + " " + empreinte;
      EXPECT_NE(std::find(membres.begin(), membres.end(), ligne), membres.end()) << ligne;
    }
  }
  EXPECT_EQ(empreintes(dossier_.chemin("FSE")), fse);
  EXPECT_EQ(empreintes(dossier_.chemin("Lots")), lots_travail);
}

// 218 and 9218 write the invoice history and its acts as CSV files of the interface folder,
// one row per invoice after the header.
TEST_F(CommandesHistoriques, the_history_exports_write_their_csv_files) {
  ASSERT_NO_FATAL_FAILURE(demarrer());
  const auto fse = empreintes(dossier_.chemin("FSE"));
  ASSERT_NO_FATAL_FAILURE(taper("218"));
  ASSERT_NO_FATAL_FAILURE(taper("9218"));
  const auto historique = lignes_csv(dossier_.chemin("Interf/Historique.csv"));
  const auto actes = lignes_csv(dossier_.chemin("Interf/Export.csv"));
  ASSERT_GE(historique.size(), 2u) << contenu_ou_vide(sortie());
  ASSERT_GE(actes.size(), 2u);
  EXPECT_EQ(actes[0].at(0), "N\xC2\xB0 facture");
  EXPECT_EQ(actes[0].at(2), "NIR assur\xC3\xA9");
  // A row for every invoice of the history, beginning with its number.
  const std::string texte = contenu_ou_vide(dossier_.chemin("Interf/Historique.csv"));
  for (const auto& [nom, empreinte] : fse)
    if (nom.size() == 17 && nom.substr(nom.size() - 4) == ".hif") {
      EXPECT_NE(texte.find("\r\n" + nom.substr(4, 9) + ";"), std::string::npos) << nom;
    }
  EXPECT_EQ(sans_cache(empreintes(dossier_.chemin("FSE"))), sans_cache(fse))
      << "the exports change no invoice";
}

// The attachment folder: 607 makes its listing cache again, 608 moves the old acknowledged
// attachment to the back-up folder and leaves the new one, and the host's "YD" deletes the
// attachment its parameter names, every file of it (its scan, its description, its history) and
// nothing else; a listing made again (607) does not bring it back.
TEST_F(CommandesHistoriques, the_attachment_commands_list_purge_and_delete) {
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(taper("607"));
  const std::string cache = en_clair(dossier_.chemin("PJ/cache"));
  std::string noms;
  for (const auto& e : fs::directory_iterator(dossier_.chemin("PJ")))
    noms += e.path().filename().string() + " ";
  EXPECT_NE(cache.find("000000011"), std::string::npos) << noms << "\n" << contenu_ou_vide(sortie());
  EXPECT_NE(cache.find("000000012"), std::string::npos) << cache;

  const auto nouvelle = std::map<std::string, std::string>{
      {"P-000000012.pdf", sha256(dossier_.chemin("PJ/P-000000012.pdf"))},
      {"P-000000012.his", sha256(dossier_.chemin("PJ/P-000000012.his"))}};
  const std::string ancienne = sha256(dossier_.chemin("PJ/P-000000011.pdf"));
  ASSERT_NO_FATAL_FAILURE(taper("608"));
  EXPECT_FALSE(fs::exists(dossier_.chemin("PJ/P-000000011.pdf")));
  EXPECT_EQ(sha256(dossier_.chemin("PJbak/P-000000011.pdf")), ancienne);
  for (const auto& [nom, empreinte] : nouvelle)
    EXPECT_EQ(sha256(dossier_.chemin("PJ/" + nom)), empreinte) << nom;

  ecrire_fichier(dossier_.chemin("PJ/D-000000012.xml"), "<SCANORDO/>\n");
  auto restants = sans_cache(empreintes(dossier_.chemin("PJ")));
  for (const char* nom : {"P-000000012.pdf", "D-000000012.xml", "P-000000012.his"})
    ASSERT_EQ(restants.erase(nom), 1u) << nom;
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string reponse = hote.demander("EXEC://CYD000000012");
  EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
  EXPECT_EQ(reponse.find("non disponible"), std::string::npos) << reponse;
  EXPECT_EQ(sans_cache(empreintes(dossier_.chemin("PJ"))), restants)
      << reponse << contenu_ou_vide(sortie());
  EXPECT_EQ(en_clair(dossier_.chemin("PJ/cache")).find("000000012"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(taper("607"));
  EXPECT_EQ(en_clair(dossier_.chemin("PJ/cache")).find("000000012"), std::string::npos)
      << en_clair(dossier_.chemin("PJ/cache"));
  // An attachment that is not there: the deletion is refused and says so.
  const std::string refus = hote.demander("EXEC://CYD000000099");
  EXPECT_NE(refus.find("Impossible de d\xE9truire cette PJ"), std::string::npos) << refus;
  // The host's "YP": the purge again, nothing left to move.
  const auto pj = empreintes(dossier_.chemin("PJ"));
  const std::string purge = hote.demander("EXEC://CYP");
  EXPECT_EQ(purge.find("non disponible"), std::string::npos) << purge;
  EXPECT_EQ(empreintes(dossier_.chemin("PJ")), pj);
}

// 8124 and 9124 typed with the invoice they name: the FSE part of 000000002 and the DRE part of
// 000000005, each marked for re-emission, go, their index rewritten as eliminated; the part of
// the same invoice that is not marked is refused and stays. Nothing else of the invoice, lot and
// B2 folders changes.
TEST_F(CommandesHistoriques, the_part_deletions_remove_only_the_part_marked_for_re_emission) {
  ajouter_cle("FSE/File000000002.hif", "R\xE9\xE9missionFSE=O");
  ajouter_cle("FSE/File000000005.hif", "R\xE9\xE9missionDRE=O");
  ASSERT_NO_FATAL_FAILURE(demarrer());
  const auto fse = sans_cache(empreintes(dossier_.chemin("FSE")));
  const auto lots = empreintes(dossier_.chemin("Lots"));
  const auto b2 = empreintes(dossier_.chemin("B2"));
  ASSERT_TRUE(fse.count("File000000002.dre") && fse.count("File000000005.fse"));

  struct Cas {
    const char* ligne;
    const char* part;  // the file that must go, or the file that stays after a refusal
    bool detruite;
  };
  for (const Cas& c : {Cas{"9124 000000002", "File000000002.dre", false},
                       Cas{"8124 000000002", "File000000002.fse", true},
                       Cas{"8124 000000005", "File000000005.fse", false},
                       Cas{"9124 000000005", "File000000005.dre", true}}) {
    SCOPED_TRACE(c.ligne);
    const std::size_t avant = contenu_ou_vide(sortie()).size();
    ASSERT_NO_FATAL_FAILURE(taper(c.ligne));
    const std::string apres = contenu_ou_vide(sortie()).substr(avant);
    EXPECT_NE(apres.find(std::string("Param=") + (c.ligne + 5)), std::string::npos) << apres;
    EXPECT_EQ(fs::exists(dossier_.chemin("FSE/" + std::string(c.part))), !c.detruite);
    EXPECT_EQ(apres.find("Impossible de d\xE9truire cette FSE") == std::string::npos, c.detruite)
        << apres;
  }

  // The eliminated parts as python3 reads their index.
  using thelvane::test::lire_profil_python;
  const std::string deux = lire_profil_python(dossier_.chemin("FSE/File000000002.hif"));
  const std::string cinq = lire_profil_python(dossier_.chemin("FSE/File000000005.hif"));
  for (const char* ligne :
       {"000000002.RegroupFSE=X\n", "000000002.ErreurFSE=FSE \xC3\xA9limin\xC3\xA9" "e\n"})
    EXPECT_NE(deux.find(ligne), std::string::npos) << ligne << deux;
  EXPECT_EQ(deux.find("R\xC3\xA9\xC3\xA9missionFSE"), std::string::npos) << deux;
  EXPECT_NE(deux.find("000000002.RegroupDRE=0112345678"), std::string::npos) << deux;
  for (const char* ligne :
       {"000000005.RegroupDRE=X\n", "000000005.ErreurDRE=DRE \xC3\xA9limin\xC3\xA9" "e\n"})
    EXPECT_NE(cinq.find(ligne), std::string::npos) << ligne << cinq;
  EXPECT_NE(cinq.find("000000005.RegroupFSE=0112345678"), std::string::npos) << cinq;

  // Every other file of the invoice folder as it was; the lots and B2 files untouched.
  auto attendu = fse;
  for (const char* nom : {"File000000002.fse", "File000000005.dre", "File000000002.hif",
                          "File000000005.hif"})
    attendu.erase(nom);
  auto apres = sans_cache(empreintes(dossier_.chemin("FSE")));
  EXPECT_TRUE(apres.count("File000000002.hif") && apres.count("File000000005.hif"));
  apres.erase("File000000002.hif");
  apres.erase("File000000005.hif");
  EXPECT_EQ(apres, attendu);
  EXPECT_EQ(empreintes(dossier_.chemin("Lots")), lots);
  EXPECT_EQ(empreintes(dossier_.chemin("B2")), b2);
}

// The CPS card's practitioner (its billing number) begins the grouping key of his attachments.
const std::string kRegroupCarte = "7511234500001123";

// 609 from the menu once the host has read the CPS card, its question answered "Oui": every
// scan of the card's practitioner without a positive answer, waiting (".pdf") or in a batch
// (".pd_"), is printed into the prints folder byte for byte and marked "Collecte papier"; his
// accepted attachment and another practitioner's stay as they were.
TEST_F(CommandesHistoriques, the_paper_circuit_prints_and_marks_the_unanswered_attachments) {
  pose_piece_de("000000021", kRegroupCarte, ".pdf", "Date=20241202093000\r\n");
  pose_piece_de("000000022", kRegroupCarte, ".pd_",
                "Date=20241203093000\r\nDansFSE=001\r\nFacture=000000011\r\nEnvoi=202412040000\r\n"
                "Erreur=R\r\n");
  pose_piece_de("000000023", kRegroupCarte, ".pd_",
                "Date=20241203093000\r\nDansFSE=001\r\nEnvoi=202412040000\r\nErreur=A\r\n");
  ASSERT_NO_FATAL_FAILURE(demarrer());
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps());
  const auto pj = empreintes(dossier_.chemin("PJ"));
  ASSERT_NO_FATAL_FAILURE(taper("609"));
  EXPECT_NE(contenu_ou_vide(sortie()).find("voulez-vous basculer toutes les PJ dans la fili"),
            std::string::npos);

  const std::map<std::string, std::string> imprimees{
      {"P-000000021.pdf", pj.at("P-000000021.pdf")}, {"P-000000022.pdf", pj.at("P-000000022.pd_")}};
  EXPECT_EQ(empreintes(dossier_.chemin("Impressions")), imprimees) << contenu_ou_vide(sortie());
  for (const char* n : {"000000021", "000000022"}) {
    SCOPED_TRACE(n);
    const std::string h =
        thelvane::test::lire_profil_python(dossier_.chemin("PJ/P-" + std::string(n) + ".his"));
    for (const std::string& ligne :
         {std::string(n) + ".PJExterne=" + n + "\n", std::string(n) + ".Mention=Collecte papier\n",
          std::string(n) + ".RegroupFSE=" + kRegroupCarte + "\n"})
      EXPECT_NE(h.find(ligne), std::string::npos) << ligne << h;
  }
  // The scans stay; the accepted attachment and the other practitioner's are untouched.
  auto attendu = sans_cache(pj);
  auto apres = sans_cache(empreintes(dossier_.chemin("PJ")));
  for (auto* f : {&attendu, &apres})
    for (const char* nom : {"P-000000021.his", "P-000000022.his"}) f->erase(nom);
  EXPECT_EQ(apres, attendu);
}

// 610 from the menu once the host has read the CPS card: its question answered "Oui", the
// archive filter dialog (installed at start-up) answered with the range 01/01/2024 to
// 31/01/2024 (its date fields are controls 710 and 713: three identifiers a date). The card's
// attachments of that range that are not accepted are laid out on the first disc under their
// names in the batch, with the batch header, the label naming the range as chosen, and the
// bordereau's rows; they are marked "Archivé sur CDROM". The attachment dated the day after the
// second date, the accepted one and another practitioner's (dated inside the range) are left out
// and untouched.
TEST_F(CommandesHistoriques, the_cdrom_export_lays_out_the_range_chosen_in_its_dialog) {
  const std::string lot = "751123452-ENTSCANORDO-2024010310203000001";
  auto identification = [](const std::string& n) { return "123456789.ORD.123456789." + n; };
  const struct {
    const char* n;
    const char* date;
    const char* facture;
    const char* erreur;
  } pieces[] = {{"000000031", "20240101", "000000041", "R"},
                {"000000032", "20240131", "000000042", ""},
                {"000000033", "20240201", "000000043", ""},
                {"000000034", "20240115", "000000044", "A"}};
  std::string entete = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<Entete>\r\n";
  int k = 0;
  for (const auto& p : pieces) {
    pose_piece_de(p.n, kRegroupCarte, ".pd_",
                  std::string("Date=") + p.date + "093000\r\nFacture=" + p.facture +
                      "\r\nType=OR\r\nIdentification=" + identification(p.n) +
                      "\r\nDansFSE=001\r\nDans=" + lot + "\r\nEnvoi=202402050000\r\n" +
                      (*p.erreur != '\0' ? std::string("Erreur=") + p.erreur + "\r\n" : ""));
    char d[8];
    std::snprintf(d, sizeof d, "%03d", ++k);
    entete += std::string("<Document>\r\n<Lien>\r\n<Adresse>D-") + d +
              ".pkcs7</Adresse>\r\n</Lien>\r\n<Lien>\r\n<Adresse>P-" + d +
              "-001.pkcs7</Adresse>\r\n<Identification>" + identification(p.n) +
              "</Identification>\r\n</Lien>\r\n</Document>\r\n";
  }
  ecrire_fichier(dossier_.chemin("PJ/E-" + lot + ".xml"), entete + "</Entete>");
  ASSERT_NO_FATAL_FAILURE(demarrer(
      "Crit\xC3\xA8res de filtrage de l'archivage|700=1|710=01/01/2024|713=31/01/2024|OK\n"));
  ASSERT_NO_FATAL_FAILURE(lire_carte_ps());
  const auto pj = sans_cache(empreintes(dossier_.chemin("PJ")));
  ASSERT_NO_FATAL_FAILURE(taper("610"));
  EXPECT_NE(contenu_ou_vide(sortie()).find(
                "Voulez-vous basculer toutes les PJ dans la fili\xE8re CDROM ?"),
            std::string::npos);

  // The label names the range the dialog gave, its second date included.
  const std::string disque = dossier_.chemin("PJ/CDROM1");
  EXPECT_EQ(contenu_ou_vide(disque + "/Etiquette.txt"),
            "N\xB0 de PS : 751123452\r\nP\xE9riode du 01/01/2024 au 31/01/2024\r\nCDROM : 1/1\r\n")
      << contenu_ou_vide(sortie());
  // Scheme 01, fund 123 (one FSE batch), FSE batch 001 with its two invoices.
  const std::string feuille =
      disque + "/01/123_Nb_001/751123452_lot_001_du_" + aujourdhui() + "_Nb_002";
  EXPECT_EQ(sha256(feuille + "/P-001-001.pdf"), pj.at("P-000000031.pd_"));
  EXPECT_EQ(sha256(feuille + "/P-002-001.pdf"), pj.at("P-000000032.pd_"));
  EXPECT_EQ(sha256(feuille + "/E-" + lot + ".xml"), pj.at("E-" + lot + ".xml"));
  std::vector<std::string> exportes;
  for (const auto& e : fs::recursive_directory_iterator(disque))
    if (e.path().extension() == ".pdf") exportes.push_back(e.path().filename().string());
  std::sort(exportes.begin(), exportes.end());
  EXPECT_EQ(exportes, (std::vector<std::string>{"P-001-001.pdf", "P-002-001.pdf"}));
  std::string bordereau;
  for (const auto& e : fs::directory_iterator(feuille))
    if (e.path().extension() == ".htm") bordereau = contenu_ou_vide(e.path());
  EXPECT_NE(bordereau.find("<a href=\"P-001-001.pdf\">PDF</a>"), std::string::npos) << bordereau;
  EXPECT_NE(bordereau.find("<a href=\"P-002-001.pdf\">PDF</a>"), std::string::npos) << bordereau;
  EXPECT_NE(bordereau.find("TOTAL GENERAL DU BORDEREAU : Nombre de FSE : 2"), std::string::npos)
      << bordereau;

  for (const char* n : {"000000031", "000000032"}) {
    SCOPED_TRACE(n);
    const std::string h =
        thelvane::test::lire_profil_python(dossier_.chemin("PJ/P-" + std::string(n) + ".his"));
    for (const std::string& ligne : {std::string(n) + ".PJExterne=" + n + "\n",
                                    std::string(n) + ".Mention=Archiv\xC3\xA9 sur CDROM\n"})
      EXPECT_NE(h.find(ligne), std::string::npos) << ligne << h;
  }
  // Outside the export: every scan kept, and the histories left out as they were.
  auto apres = sans_cache(empreintes(dossier_.chemin("PJ")));
  for (auto it = apres.begin(); it != apres.end();)
    it = it->first.rfind("CDROM1/", 0) == 0 || it->first == "Index" ? apres.erase(it)
                                                                     : std::next(it);
  auto attendu = pj;
  for (auto* f : {&attendu, &apres})
    for (const char* nom : {"P-000000031.his", "P-000000032.his"}) f->erase(nom);
  EXPECT_EQ(apres, attendu);
}

}  // namespace
