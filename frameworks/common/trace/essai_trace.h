#pragma once
// Test support of the trace library: every test starts from an empty library (no registries,
// no settings, logging enabled) and leaves it so.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "facade.h"
#include "log4c.h"
#include "support_test.h"
#include "trace_interne.h"

namespace thelvane::trace::essai {

inline void remettre_a_zero() {
  log4c_rc->config = {};
  log4c_fini();
  detruire_categories();
  detruire_appenders();
  detruire_layouts();
  detruire_rollingpolicies();
  log4c_appender_types_free();
  log4c_layout_types_free();
  reglages() = {};
  LOG4C_ENABLE();
}

inline std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> resultat;
  size_t debut = 0;
  while (debut < texte.size()) {
    const auto fin = texte.find('\n', debut);
    if (fin == std::string::npos) {
      resultat.push_back(texte.substr(debut));
      break;
    }
    resultat.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return resultat;
}

inline mode_t mode_de(const std::string& chemin) {
  struct stat st{};
  EXPECT_EQ(::stat(chemin.c_str(), &st), 0) << chemin;
  return st.st_mode & 07777;
}

// A temporary folder and a clean library; `configurer` writes log4crc.xml into the folder
// (its text given without the root element) and initialises the library from it.
class EssaiTrace : public ::testing::Test {
 protected:
  void SetUp() override { remettre_a_zero(); }
  void TearDown() override { remettre_a_zero(); }

  std::string chemin(const std::string& nom) const { return dossier_ / nom; }
  std::string config() const { return dossier_ / "log4crc.xml"; }

  int configurer(const std::string& contenu, const char* appender = nullptr) {
    test::ecrire_fichier(config(), "<?xml version=\"1.0\"?>\n<log4c>\n" + contenu + "</log4c>\n");
    return log4c_init(dossier_.chemin().c_str(), appender);
  }

  std::string lire(const std::string& nom) const {
    return test::existe(chemin(nom)) ? test::lire_fichier(chemin(nom)) : std::string();
  }

  test::DossierTemporaire dossier_;
};

}  // namespace thelvane::trace::essai
