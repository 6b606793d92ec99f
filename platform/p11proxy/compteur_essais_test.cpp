#include "compteur_essais.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "compteur_essais_fuzz.cpp"

namespace p11proxy {
namespace {

TEST(CompteurEssais, NeLitQuUnCompteurEcritEnEntier) {
  const struct {
    std::string texte;
    std::optional<int> echecs;
  } cas[] = {
      {"echecs 0\n", 0},           {"echecs 2\n", 2},         {"echecs 15\n", 15},
      {"echecs 16\n", std::nullopt},  // more than any card's tries
      {"echecs 02\n", std::nullopt},  {"echecs 2", std::nullopt},  // cut short
      {"echecs 2\n\n", std::nullopt}, {"echecs  2\n", std::nullopt}, {"echecs -1\n", std::nullopt},
      {"echecs\n", std::nullopt},     {"Echecs 1\n", std::nullopt},  {"", std::nullopt},
      {std::string("echecs 1\0\n", 10), std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_echecs(c.texte), c.echecs) << c.texte;
  for (int n = 0; n <= ECHECS_MAX; ++n) EXPECT_EQ(lire_echecs(texte_echecs(n)), n);
}

TEST(CompteurEssais, LeDossierDesJetonsEstCeluiQueLitSoftHSM2) {
  const struct {
    const char* conf;
    std::optional<std::string> dossier;
  } cas[] = {
      {"directories.tokendir = /j/jetons\nobjectstore.backend = file\n", "/j/jetons"},
      {"# directories.tokendir = /commente\n  directories.tokendir=/a  \ndirectories.tokendir = /b\n", "/b"},
      {"log.level = ERROR\n", "/var/lib/softhsm/tokens/"},  // SoftHSM2's own default
      {"", "/var/lib/softhsm/tokens/"},
      {"directories.tokendir = jetons\n", std::nullopt},  // relative to whatever folder: unknown
      {"directories.tokendir =\n", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(dossier_des_jetons(c.conf), c.dossier) << c.conf;
}

TEST(CompteurEssais, LeNumeroDeSerieNommeUnFichierDuDossier) {
  EXPECT_EQ(nom_compteur("01b2c3d4e5f60718"), "01b2c3d4e5f60718.essais");
  EXPECT_EQ(nom_compteur("CPS0012         "), "CPS0012.essais");
  EXPECT_EQ(nom_compteur("../x/\xE9 1  "), "_2E_2E_2Fx_2F_E9_201.essais");
  EXPECT_EQ(nom_compteur(std::string_view("    \0\0  ", 8)), ".essais");
}

TEST(CompteurEssais, UnFichierQuiNeSeLitPasCompteCommeUnCodeBloque) {
  thelvane::test::DossierTemporaire d;
  const std::string f = d / "carte.essais";
  EXPECT_EQ(echecs_du_fichier(f), 0);  // a card that never met a wrong code
  thelvane::test::ecrire_fichier(f, "echecs 2\n");
  EXPECT_EQ(echecs_du_fichier(f), 2);

  const std::string vide = d / "vide", long_ = d / "long", lien = d / "lien", dossier = d / "dossier",
                    tube = d / "tube";
  thelvane::test::ecrire_fichier(vide, "");
  thelvane::test::ecrire_fichier(long_, "echecs 1\n" + std::string(4096, ' '));
  ASSERT_EQ(::symlink(f.c_str(), lien.c_str()), 0);
  ASSERT_EQ(::mkdir(dossier.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);  // would hold a reader that waited on it
  for (const std::string& mauvais : {vide, long_, lien, dossier, tube})
    EXPECT_EQ(echecs_du_fichier(mauvais), std::nullopt) << mauvais;
}

TEST(CompteurEssais, LeCompteEnregistreSeRelitEtResteAuPorteur) {
  thelvane::test::DossierTemporaire d;
  const std::string f = d / "carte.essais";
  {
    const auto c = CompteurEssais::prendre(f);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->lire(), 0);
    ASSERT_TRUE(c->enregistrer(3));
    EXPECT_EQ(c->lire(), 3);
    EXPECT_FALSE(c->enregistrer(ECHECS_MAX + 1));
    EXPECT_EQ(c->lire(), 3);
  }
  struct stat st{};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  // No folder to hold the count: no lock, so no code may be presented.
  EXPECT_FALSE(CompteurEssais::prendre(d / "absent/carte.essais"));
}

// Programs presenting codes at the same time each count theirs: none is lost.
TEST(CompteurEssais, PlusieursProcessusNePerdentAucunCompte) {
  thelvane::test::DossierTemporaire d;
  const std::string f = d / "carte.essais";
  constexpr int PROCESSUS = 3, PAR_PROCESSUS = 5;
  static_assert(PROCESSUS * PAR_PROCESSUS <= ECHECS_MAX);
  std::vector<pid_t> fils;
  for (int p = 0; p < PROCESSUS; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool bon = true;
      for (int i = 0; i < PAR_PROCESSUS && bon; ++i) {
        const auto c = CompteurEssais::prendre(f);
        const std::optional<int> n = c ? c->lire() : std::nullopt;
        // Widens the window in which an unlocked counter would lose a count.
        ::usleep(2000);
        bon = n && c->enregistrer(*n + 1);
      }
      ::_exit(bon ? 0 : 1);
    }
    fils.push_back(pid);
  }
  for (const pid_t pid : fils) {
    int statut = 0;
    ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
    EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  }
  EXPECT_EQ(echecs_du_fichier(f), PROCESSUS * PAR_PROCESSUS);
}

TEST(CompteurEssais, GrainesDuHarnaisEtLeursVariantes) {
  const auto graines = thelvane::test::graines_du_dossier(GRAINES_COMPTEUR);
  ASSERT_FALSE(graines.empty());
  thelvane::test::exercer_graines_et_variantes(graines, 41, 400, "echs 0123456789\n=/#.", [](const std::string& s) {
    compteur_essais_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  });
}

}  // namespace
}  // namespace p11proxy
