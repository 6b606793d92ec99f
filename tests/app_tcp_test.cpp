// End to end: the headless application started with its TCP command server on a free loopback
// port, driven by a host program's requests over a real socket.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// The application folder: the bundle copied from the build, the working directories, and a
// profile turning the TCP server on with a one-second request deadline; the application runs on
// it until the object ends.
class Application : public thelvane::test::ApplicationEnService {
 public:
  Application() : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Recu"}) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" + std::to_string(port()) + "\r\nServeur_delai=1\r\n"
        "[R\xE9pertoires]\r\nInterface=" + chemin("Interf") + "\r\nFichiers=" + chemin("B2") +
        "\r\nRecu=" + chemin("Recu") + "\r\n");
    demarrer();
  }
};

// A host program's connection, made once the application listens.
class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 30s) {}
  // The answer up to its terminator; what came before the close otherwise.
  std::string reponse() { return recevoir(kFin); }
  std::string demander(const std::string& requete) {
    envoyer(requete + kFin);
    return reponse();
  }
};

TEST(ApplicationTcp, answers_test_echo_and_runs_commands_with_their_result_letter) {
  Application application;
  Hote hote(application.port());
  const std::string test = hote.demander("TEST://");
  EXPECT_EQ(test.rfind("OK/R\xE9ponse serveur ThelvaneOSX ", 0), 0u) << test;
  EXPECT_EQ(hote.demander("ECHO://abc"), "OK/abc" + kFin);
  EXPECT_EQ(hote.demander("EXEC://"), "OK/" + kFin);
  EXPECT_EQ(hote.demander("EXEC://3"), "KO/EInteraction non reconnue" + kFin);
  EXPECT_EQ(hote.demander("exec://"), "KO/Commande non reconnue" + kFin);
  // Sub-command P of the letter C answers its letter and the (upper-cased) parameter.
  EXPECT_EQ(hote.demander("EXEC://cpabc"), "OK/PABC" + kFin);
  // An unknown sub-command ends on the kept error.
  const std::string inconnue = hote.demander("EXECHIDE://C\xFF");
  EXPECT_EQ(inconnue.rfind("OK/E", 0), 0u) << inconnue;
  EXPECT_NE(inconnue.find("non reconnue"), std::string::npos) << inconnue;
}

TEST(ApplicationTcp, serves_the_file_and_list_verbs_and_refuses_traversal) {
  Application application;
  Hote hote(application.port());
  EXPECT_EQ(hote.demander("WRITESTRING://x.par/S/K/a/b"), "OK/a/b" + kFin);
  EXPECT_EQ(hote.demander("READSTRING://x.par/S/K"), "OK/a/b" + kFin);
  EXPECT_EQ(hote.demander("WRITEFILE://Fichiers/f.txt/un\r\ndeux"),
            "OK/" + application.chemin("B2/f.txt") + kFin);
  EXPECT_EQ(hote.demander("READFILE://Fichiers/f.txt"), "OK/un\r\ndeux" + kFin);
  EXPECT_EQ(hote.demander("WRITEFILE://Fichiers/../evade.txt/x"),
            "KO/Ouverture de fichier impossible" + kFin);
  EXPECT_EQ(hote.demander("READ:///etc/passwd"), "KO/Ouverture de fichier impossible" + kFin);
  EXPECT_FALSE(fs::exists(application.chemin("evade.txt")));

  // Files packed from B2, then unpacked into Recu.
  const std::string archive = hote.demander("READLISTFILES://Fichiers/*.txt");
  ASSERT_EQ(archive.rfind("OK/", 0), 0u);
  const std::string octets = archive.substr(3, archive.size() - 3 - kFin.size());
  EXPECT_EQ(hote.demander("WRITELISTFILES://Recu/" + octets),
            "OK/" + application.chemin("Recu") + "/*" + kFin);
  EXPECT_EQ(lire_fichier(application.chemin("Recu/f.txt")), "un\r\ndeux");
  EXPECT_EQ(hote.demander("DELETEFILE://Fichiers/f.txt"), "OK" + kFin);
  EXPECT_EQ(hote.demander("DELETEFILE://Fichiers/f.txt"),
            "KO/Ouverture de fichier impossible" + kFin);
}

TEST(ApplicationTcp, drops_a_host_that_never_finishes_its_request) {
  Application application;
  Hote lent(application.port());
  lent.envoyer("ECHO://sans fin");
  EXPECT_EQ(lent.reponse(), "");
  EXPECT_TRUE(lent.ferme());
  Hote suivant(application.port());
  EXPECT_EQ(suivant.demander("ECHO://libre"), "OK/libre" + kFin);
}

}  // namespace
