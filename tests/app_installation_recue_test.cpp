// End to end: received table files that are not more recent than the installed ones, taken by
// a host program's installation request (letter '?', option M) on the headless application.
// The updates folder is read afterwards as the next installation reads it, and the
// installation trace "install.txt" as a person reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";
const std::string kQuestion = "Des fichiers de mise \xE0 jour sont disponibles";

// A binary table file whose header carries `version` at offset 18.
std::string fichier_binaire(const std::string& version) {
  return std::string(18, 'k') + version + std::string(10, 'k');
}

// The application with its updates folder "MAJ", its tables and the billing framework's table
// folder "kob" named by korum.ini beside the profile.
class PosteInstallation : public thelvane::test::ApplicationEnService {
 public:
  PosteInstallation()
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "MAJ", "kob"}) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) + "\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nTables=" + chemin("Tables") +
        "\r\nFSE=" + chemin("FSE") + "\r\nLots=" + chemin("Lots") + "\r\nFichiers=" +
        chemin("B2") + "\r\nARL=" + chemin("ARL") + "\r\nMises_a_jour=" + chemin("MAJ") +
        "\r\nAPI=" + dossier().racine().chemin() + "\r\nAPIConf=" + dossier().racine().chemin() +
        "\r\n[Terminal]\r\nAnalyse=O\r\n");
    ecrire_fichier(chemin("korum.ini"), "[KOB]\r\nRepertoireTable=" + chemin("kob") + "\r\n");
  }
  std::vector<std::string> recus() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(chemin("MAJ"))) n.push_back(e.path().filename());
    std::sort(n.begin(), n.end());
    return n;
  }
  std::size_t questions() const {
    const std::string sortie = contenu_ou_vide(chemin("sortie.txt"));
    std::size_t n = 0;
    for (std::size_t p = sortie.find(kQuestion); p != std::string::npos;
         p = sortie.find(kQuestion, p + 1))
      ++n;
    return n;
  }
};

TEST(InstallationRecue, a_received_file_not_more_recent_is_dropped_and_not_offered_again) {
  PosteInstallation poste;
  // A text table older by its version, one newer, and a billing table file whose companion
  // gives the same version as the installed file's header.
  ecrire_fichier(poste.chemin("Tables/ancienne.tab"), "ancienne\r\nVersion : 2.10\r\n#DEBUT\r\ninstallee\r\n#FIN\r\n");
  ecrire_fichier(poste.chemin("MAJ/ancienne.tab"), "ancienne\r\nVersion : 2.9\r\n#DEBUT\r\nrecue\r\n#FIN\r\n");
  ecrire_fichier(poste.chemin("Tables/neuve.tab"), "neuve\r\nVersion : 2\r\n#DEBUT\r\ninstallee\r\n#FIN\r\n");
  ecrire_fichier(poste.chemin("MAJ/neuve.tab"), "neuve\r\nVersion : 3\r\n#DEBUT\r\nrecue\r\n#FIN\r\n");
  ecrire_fichier(poste.chemin("kob/tablebin.kob"), fichier_binaire("0200"));
  ecrire_fichier(poste.chemin("MAJ/tablebin.kob"), std::string(20, 'r'));
  ecrire_fichier(poste.chemin("MAJ/tablebin.txt"), "[Header]\r\nVersion=0200\r\n");
  poste.demarrer();
  thelvane::test::ClientBoucleLocale hote(poste.port(), 30s, 60s);

  EXPECT_EQ(hote.demander("EXEC://?M"), "OK/?" + kFin);
  EXPECT_EQ(poste.questions(), 1u);
  EXPECT_EQ(lire_fichier(poste.chemin("Tables/ancienne.tab")),
            "ancienne\r\nVersion : 2.10\r\n#DEBUT\r\ninstallee\r\n#FIN\r\n");
  EXPECT_EQ(lire_fichier(poste.chemin("Tables/neuve.tab")),
            "neuve\r\nVersion : 3\r\n#DEBUT\r\nrecue\r\n#FIN\r\n");
  EXPECT_EQ(lire_fichier(poste.chemin("kob/tablebin.kob")), fichier_binaire("0200"));
  // Nothing received is left but the trace: the stale table and the binary file with its
  // version file are gone, as the installed one is.
  EXPECT_EQ(poste.recus(), std::vector<std::string>{"install.txt"});
  const std::string trace = lire_fichier(poste.chemin("MAJ/install.txt"));
  EXPECT_NE(trace.find("Fichier ancienne.tab ( 2.9 ) \xE9" "cart\xE9, version install\xE9" "e ( 2.10 )\r\n"),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("Copie de neuve.tab ( 3 ) dans " + poste.chemin("Tables") + "\r\n"),
            std::string::npos) << trace;
  EXPECT_NE(trace.find("Fichier tablebin.kob ( 0200 ) \xE9" "cart\xE9"), std::string::npos) << trace;

  // The next installation finds nothing to offer: no question, the installed files unchanged.
  EXPECT_EQ(hote.demander("EXEC://?M"), "OK/?" + kFin);
  EXPECT_EQ(poste.questions(), 1u);
  EXPECT_EQ(lire_fichier(poste.chemin("Tables/ancienne.tab")),
            "ancienne\r\nVersion : 2.10\r\n#DEBUT\r\ninstallee\r\n#FIN\r\n");
}

}  // namespace
