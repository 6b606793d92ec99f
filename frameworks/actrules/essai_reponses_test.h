#pragma once
// Test support of the rule and control handlers: the test norm loaded, and the answer zones of
// the framework decoded by decodeur_zone.py (independent of the zone class) into one text per
// zone: its groups, one line each ("<group>|<field>|...").
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controles_python_test.h"
#include "essai_vod_test.h"

namespace vod::test {

inline std::string hex(uint16_t s) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", s);
  return b;
}

// The test norm (with its replacements) installed and loaded.
struct NormeInstallee {
  Installation inst;
  explicit NormeInstallee(const std::vector<Remplacement>& remplacements = {})
      : inst([&] {
          Installation::Options o;
          o.octets = norme(remplacements);
          return o;
        }()) {
    EXPECT_EQ(VOD_InitLIB2(inst.korum().c_str()), 0);
  }
};

// Each zone's groups as decodeur_zone.py reads them (one run of the decoder for all).
inline std::vector<std::string> decoder(const std::vector<std::string>& zones) {
  thelvane::test::DossierTemporaire d;
  std::vector<std::string> arguments = {THELVANE_ACTRULES_DECODEUR};
  for (std::size_t i = 0; i < zones.size(); ++i) {
    thelvane::test::ecrire_fichier(d / ("z" + std::to_string(i)), zones[i]);
    arguments.push_back(d / ("z" + std::to_string(i)));
  }
  std::vector<std::string> textes(zones.size());
  if (zones.empty()) return textes;
  // Two names at least, so that every file's lines follow its name.
  if (zones.size() == 1) arguments.push_back(arguments.back());
  std::string lu;
  EXPECT_EQ(python3(arguments, lu), 0);
  std::size_t p = 0;
  while ((p = lu.find("== ", p)) != std::string::npos) {
    const std::size_t finNom = lu.find('\n', p);
    const std::string nom = lu.substr(p + 3, finNom - p - 3);
    const std::size_t i = std::stoul(nom.substr(nom.rfind('z') + 1));
    const std::size_t suite = lu.find("== ", finNom);
    std::string t = lu.substr(finNom + 1, suite == std::string::npos ? std::string::npos : suite - finNom - 1);
    while (!t.empty() && t.back() == '\n') t.pop_back();
    if (textes[i].empty()) textes[i] = t;
    p = finNom;
  }
  return textes;
}

// The status, then the decoded groups of the answer when one was handed over.
struct Reponse {
  uint16_t statut = 0;
  std::string zone;  // the answer's bytes
  bool livree = false;
};

inline std::vector<std::string> rendre(const std::vector<Reponse>& reponses) {
  std::vector<std::string> zones;
  for (const Reponse& r : reponses) zones.push_back(r.zone);
  const std::vector<std::string> textes = decoder(zones);
  std::vector<std::string> rendus;
  for (std::size_t i = 0; i < reponses.size(); ++i) {
    std::string t = hex(reponses[i].statut);
    if (reponses[i].livree) t += textes[i].empty() ? "\n(vide)" : "\n" + textes[i];
    rendus.push_back(t);
  }
  return rendus;
}

}  // namespace vod::test
