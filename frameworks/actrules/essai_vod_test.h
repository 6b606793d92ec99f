#pragma once
// Test support of the act-coding frame: an installation of the test norm (the reference file,
// the modifications folder, a working folder, korum.ini), the built siblings' folder, the zones
// the frame answers and the reset of the frame's process-wide state between cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api_vod.h"
#include "constructeur_vod.h"
#include "liaison_vod.h"
#include "support_test.h"

namespace vod::test {

// The folder of the built frameworks.
inline std::string dossier_lib() { return thelvane::test::dossier_sortie() + "/lib"; }

// One line of a source of the norm replaced by another.
struct Remplacement {
  std::string source, avant, apres;
};

// The test norm built from its sources, with the replacements made first.
inline std::string norme(const std::vector<Remplacement>& remplacements = {}) {
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/vod/norme/";
  auto lire = [&](const std::string& nom) {
    std::string texte = thelvane::test::lire_fichier(dossier + nom);
    for (const Remplacement& r : remplacements) {
      if (r.source != nom) continue;
      const std::size_t p = texte.find(r.avant);
      EXPECT_NE(p, std::string::npos) << r.avant;
      if (p != std::string::npos) texte.replace(p, r.avant.size(), r.apres);
    }
    return texte;
  };
  const vodbin::Octets o = vodbin::construire(lire("table_v2.txt"), {}, lire);
  return std::string(o.begin(), o.end());
}

// One installation: Tables/table_v2.vod, Modifs/, Travail/ and korum.ini naming them.
class Installation {
 public:
  struct Options {
    bool repertoireTable = true;
    bool repertoireModification = true;
    bool travail = true;
    std::string octets;  // the reference file; the norm when empty
  };
  Installation() : Installation(Options{}) {}
  explicit Installation(const Options& o) {
    thelvane::test::creer_dossiers(tables());
    thelvane::test::creer_dossiers(modifs());
    thelvane::test::creer_dossiers(travail());
    thelvane::test::ecrire_fichier(tables() + "/table_v2.vod", o.octets.empty() ? norme() : o.octets);
    std::string ini = "[COMMUN]\r\nRepertoireTravail=" + (o.travail ? travail() : std::string()) + "\r\n[VOD]\r\n";
    if (o.repertoireTable) ini += "RepertoireTable=" + tables() + "\r\n";
    if (o.repertoireModification) ini += "RepertoireModification=" + modifs() + "\r\n";
    thelvane::test::ecrire_fichier(korum(), ini);
  }
  std::string korum() const { return dossier_ / "korum.ini"; }
  std::string tables() const { return dossier_ / "Tables"; }
  std::string modifs() const { return dossier_ / "Modifs"; }
  std::string travail() const { return dossier_ / "Travail"; }

 private:
  thelvane::test::DossierTemporaire dossier_;
};

// A group of a zone: its identifier and its fields' bytes.
struct GroupeLu {
  uint16_t identifiant;
  std::vector<std::string> champs;
};

// The groups of a zone the frame answered, read from the layout (lengths below 0x80 or coded on
// 0x81..0x84 and the bytes that follow); empty when a length runs past the bytes.
inline std::vector<GroupeLu> lire_zone(const uint8_t* z, std::size_t n) {
  std::vector<GroupeLu> groupes;
  std::size_t p = 0;
  auto longueur = [&](std::size_t& l) {
    if (p >= n) return false;
    const uint8_t b = z[p++];
    if (b <= 0x80) {
      l = b == 0x80 ? 128 : b;
      return true;
    }
    const std::size_t k = b - 0x80;
    if (k > 4 || n - p < k) return false;
    l = 0;
    for (std::size_t i = 0; i < k; ++i) l = l << 8 | z[p++];
    return true;
  };
  while (p < n) {
    if (n - p < 3) return {};
    GroupeLu g{static_cast<uint16_t>(z[p] << 8 | z[p + 1]), {}};
    p += 2;
    std::size_t l = 0;
    if (!longueur(l) || n - p < l) return {};
    const std::size_t fin = p + l;
    while (p < fin) {
      std::size_t lc = 0;
      if (!longueur(lc) || fin - p < lc) return {};
      g.champs.emplace_back(reinterpret_cast<const char*>(z + p), lc);
      p += lc;
    }
    groupes.push_back(std::move(g));
  }
  return groupes;
}

// The frame's state back to "library loaded": nothing loaded, nothing bound, traces off, the
// siblings' folder the built one.
inline void remettre_a_zero() {
  VOD_TermLIB();
  VOD_deChargementDesLibrairiesExtern();
  bActivationTrace = 0;
  VOD_set_dllPath(dossier_lib().c_str());
}

class CadreVOD : public ::testing::Test {
 protected:
  void SetUp() override { remettre_a_zero(); }
  void TearDown() override { remettre_a_zero(); }
};

}  // namespace vod::test
