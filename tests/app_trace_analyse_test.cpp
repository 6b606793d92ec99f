// End to end: the analysis trace of the headless application follows `Analyse` of section
// "Terminal": nothing at all without it, and with it a trace that stays bounded however many
// requests the TCP server serves, one read line a request however many receives it takes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kFin = "\r\n.\r\n";
// The size past which Analyse.txt gives way to its one kept predecessor.
constexpr std::uintmax_t kPlafond = 2u * 1024u * 1024u;

class Application : public thelvane::test::ApplicationEnService {
 public:
  explicit Application(const char* analyse)
      : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"}) {
    dossier().profil(
        std::string("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n") +
        "Serveur_port=" + std::to_string(port()) + "\r\n[R\xE9pertoires]\r\nInterface=" +
        chemin("Interf") + "\r\nFichiers=" + chemin("B2") + "\r\n[Terminal]\r\nAnalyse=" +
        analyse + "\r\n");
    demarrer();
  }
};

class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 60s) {}
};

std::uintmax_t taille(const std::string& chemin) {
  return fs::exists(chemin) ? fs::file_size(chemin) : 0;
}

TEST(ApplicationTraceAnalyse, the_trace_follows_the_profile_and_stays_bounded) {
  for (const char* analyse : {"N", "O"}) {
    SCOPED_TRACE(analyse);
    const bool voulue = analyse[0] == 'O';
    Application application(analyse);
    {
      Hote hote(application.port());
      for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(hote.demander("ECHO://" + std::to_string(i)), "OK/" + std::to_string(i) + kFin);
      // A file of 10 MB comes in thousands of receives: one read line for its request.
      ASSERT_EQ(hote.demander("WRITEFILE://Fichiers/gros.bin/" + std::string(10 << 20, 'g'))
                    .rfind("OK", 0),
                0u);
    }
    const std::string trace = application.chemin("Analyse.txt");
    const std::string predecesseur = application.chemin("Analyse1.bak");
    EXPECT_EQ(fs::exists(trace), voulue);
    if (!voulue) {
      EXPECT_FALSE(fs::exists(predecesseur));
      continue;
    }
    EXPECT_LE(taille(trace), kPlafond);
    EXPECT_LE(taille(predecesseur), kPlafond);
    const std::string texte = thelvane::test::lire_fichier(trace);
    // The start-up's lines, held until the profile was read, are there first.
    EXPECT_EQ(texte.find("Bundle = "), 0u) << texte.substr(0, 200);
    std::size_t lectures = 0;
    for (std::size_t p = texte.find("Read TCP ("); p != std::string::npos;
         p = texte.find("Read TCP (", p + 1))
      ++lectures;
    EXPECT_LE(lectures, 2001u);
    EXPECT_GE(lectures, 2000u);
  }
}

}  // namespace
