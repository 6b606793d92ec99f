// End to end: the history and attachment commands that work on whole folders, run by the
// headless application on the invoice, lot and B2 folders of every state (tools/
// dossiers_factures) and an attachment folder of two scans: the codes typed on its input as menu
// items store them, and the attachment letters a host sends over TCP. What they write, move or
// delete is read back from outside: python3's tarfile and csv, sha256 of the folders before and
// after.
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
      : dossier_({"Tables", "ARL", "Interf", "Impressions", "PJ"}), port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    fs::copy(thelvane::test::dossier_fixtures() + "/dossiers_factures/etats", dossier_.chemin(""),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port_) + "\r\n"
        "[R\xE9pertoires]\r\nFSE=" + dossier_.chemin("FSE") + "\r\nLots=" +
        dossier_.chemin("Lots") + "\r\nFichiers=" + dossier_.chemin("B2") + "\r\nARL=" +
        dossier_.chemin("ARL") + "\r\nInterface=" + dossier_.chemin("Interf") +
        "\r\nImpressions=" + dossier_.chemin("Impressions") + "\r\nPJ=" +
        dossier_.chemin("PJ") + "\r\n[PS]\r\nIdentifiant=12345678\r\n[Terminal]\r\nAnalyse=O\r\n");
    // Two scans: 000000011 sent and acknowledged long ago, 000000012 new.
    pose_piece("000000011", "Date=20240115093000\r\nEnvoi=202401160000\r\nErreur=0\r\n");
    pose_piece("000000012", "Date=" + aujourdhui() + "093000\r\n");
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
  void demarrer() {
    d_ = thelvane::test::demarrer_application(dossier_);
    ASSERT_GT(d_.pid, 0) << d_.echec;
  }
  // Types `code` on the input and waits for its end in the program's output.
  void taper(const std::string& code) {
    const std::size_t avant = contenu_ou_vide(sortie()).size();
    envoyer(d_.entree, code);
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
// attachment its parameter names (its scan; its history stays), nothing else.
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

  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string reponse = hote.demander("EXEC://CYD000000012");
  EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
  EXPECT_EQ(reponse.find("non disponible"), std::string::npos) << reponse;
  EXPECT_FALSE(fs::exists(dossier_.chemin("PJ/P-000000012.pdf"))) << reponse << contenu_ou_vide(sortie());
  EXPECT_EQ(sha256(dossier_.chemin("PJ/P-000000012.his")), nouvelle.at("P-000000012.his"));
  EXPECT_EQ(en_clair(dossier_.chemin("PJ/cache")).find("000000012"), std::string::npos);
  // An attachment that is not there: the deletion is refused and says so.
  const std::string refus = hote.demander("EXEC://CYD000000099");
  EXPECT_NE(refus.find("Impossible de d\xE9truire cette PJ"), std::string::npos) << refus;
  // The host's "YP": the purge again, nothing left to move.
  const auto pj = empreintes(dossier_.chemin("PJ"));
  const std::string purge = hote.demander("EXEC://CYP");
  EXPECT_EQ(purge.find("non disponible"), std::string::npos) << purge;
  EXPECT_EQ(empreintes(dossier_.chemin("PJ")), pj);
}

}  // namespace
