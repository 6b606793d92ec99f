// End to end: NOEMIE statements dumped by command 70, run by a host program through the TCP
// command server ("EXEC://N"). Each run takes one statement of the ARL directory and posts the
// next run; the run that finds none answers the host with the letter "N".
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// A statement written by tools/noemie from `source` (with `options`: "--gzip").
std::string releve(const std::string& dossier, const std::string& source,
                   const std::string& options = "") {
  const std::string entree = dossier + "/source.txt", sortie = dossier + "/releve.rsp";
  thelvane::test::ecrire_fichier(entree, source);
  std::string messages;
  EXPECT_EQ(thelvane::test::executer_commande("python3 " + thelvane::test::dossier_sources() +
                                                  "/tools/noemie/releve_noemie.py " + entree + " " +
                                                  sortie + " " + options + " 2>&1",
                                              &messages),
            0)
      << messages;
  return lire_fichier(sortie);
}

TEST(ApplicationNoemie, a_host_run_dumps_every_statement_and_answers_N_last) {
  thelvane::test::ApplicationEnService application(
      {"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  application.dossier().profil(
      std::string("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n") +
      "Serveur_port=" + std::to_string(application.port()) +
      "\r\nServeur_delai=1\r\n[R\xE9pertoires]\r\nInterface=" + application.chemin("Interf") +
      "\r\n[Fen\xEAtre]\r\nRSP=N\r\n");
  const std::string arl = application.chemin("ARL");
  const std::string source =
      "entete 4=CP 6=000000 12=01 14=751 17=075 62=576\n"
      "r 070 01 6=150324\n"
      "r 100 02 6=000000101\n"
      "r 198 02 14=P 15=00001000\n"
      "r 990 01\n"
      "fin 85=00000001000\n";
  const std::string statement = releve(application.dossier().racine().chemin(), source);
  thelvane::test::ecrire_fichier(arl + "/NoemiABC.rsp", statement);
  // The second as the mail reception may lay it: gzip'ed (taken inflated).
  thelvane::test::ecrire_fichier(arl + "/NoemiDEF.rsp",
                                 releve(application.dossier().racine().chemin(), source, "--gzip"));
  // A statement taken by an earlier run under the same name.
  thelvane::test::ecrire_fichier(arl + "/NoemiABC.rs_", "ancien");
  application.demarrer();

  thelvane::test::ClientBoucleLocale hote(application.port(), 30s, 60s);
  EXPECT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);

  EXPECT_FALSE(fs::exists(arl + "/NoemiABC.rsp"));
  EXPECT_FALSE(fs::exists(arl + "/NoemiDEF.rsp"));
  EXPECT_EQ(lire_fichier(arl + "/NoemiABC.rs_"), statement);
  EXPECT_EQ(lire_fichier(arl + "/NoemiDEF.rs_"), statement);
  // The older taken statement moved aside under its dated name.
  std::size_t anciens = 0;
  for (const auto& e : fs::directory_iterator(arl)) {
    const std::string nom = e.path().filename().string();
    if (nom != "NoemiABC.rs_" && nom != "NoemiDEF.rs_" && nom.rfind("Noem", 0) == 0) {
      EXPECT_EQ(lire_fichier(e.path().string()), "ancien") << nom;
      ++anciens;
    }
  }
  EXPECT_EQ(anciens, 1u);
  // Each statement decoded: its payment file, its section of Noemie.par.
  EXPECT_TRUE(fs::exists(arl + "/File240315_ABC001.hip"));
  EXPECT_TRUE(fs::exists(arl + "/File240315_DEF001.hip"));
  const std::string noemie = lire_fichier(application.chemin("Interf/Noemie.par"));
  EXPECT_NE(noemie.find("[ABC001]"), std::string::npos) << noemie;
  EXPECT_NE(noemie.find("[DEF001]"), std::string::npos) << noemie;

  // Nothing left: the next run answers at once.
  EXPECT_EQ(hote.demander("EXEC://N"), "OK/N" + kFin);
}

}  // namespace
