// The controller's harness, driven here over zones the norm's functions accept (each with the
// byte that chooses its root, in both modes) and random changes of them, so that every test run
// walks damaged zones against the norm's descriptions (ASan, UBSan, LSan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_zones_test.h"
#include "support_test.h"

#define CONTROLEUR_FUZZ_SANS_POINT_ENTREE
#include "controleur_fuzz.cpp"

namespace {

using vod::test::GroupeZone;

// Builds one input for the harness: a byte holding the root's position in the registry, then the
// zone's bytes. The top bit of that byte carries the mode, so the root at position 5 gives 0x05 in
// one mode and 0x85 in the other.
std::string entree(const char* identifiant, const std::vector<GroupeZone>& groupes, bool tolerant = false) {
  banc_fuzz_vod::NormeVod& n = controleur_fuzz::norme();
  for (uint16_t i = 0; i < n.registre.lireNombreRacines(); ++i)
    if (std::string(n.registre.lireRacine(i).lireNom()) == identifiant) {
      const std::vector<uint8_t> z = vod::test::zone(groupes);
      return std::string(1, static_cast<char>(i | (tolerant ? 0x80 : 0))) + std::string(z.begin(), z.end());
    }
  // Empty only when no root bears the name, since a built entry has at least its leading byte; the
  // test relies on this.
  return {};
}

TEST(FuzzControleur, zones_walked_against_the_norms_descriptions_stay_inside_their_bytes) {
  // entree looks roots up in this norm, so its loading is checked before any entry is built.
  ASSERT_TRUE(controleur_fuzz::norme().pret);
  const GroupeZone phase{3102, {"AAFA001", "1", "0"}};
  const GroupeZone grille{3103, {"1", "1"}};
  std::vector<std::string> entrees = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/frameworks/actrules/graines_fuzz/controleur_fuzz");
  // Without this a wrong seed directory would go unnoticed, as the entries added below would still
  // be run.
  ASSERT_FALSE(entrees.empty());
  for (bool tolerant : {false, true}) {
    entrees.push_back(entree("CCAM-37", {phase, grille}, tolerant));
    entrees.push_back(entree("CCAM-47a", {{3120, {"972"}}, phase}, tolerant));
    entrees.push_back(entree("CCAM-16a", {{3100, {"AAFA001"}}}, tolerant));
    entrees.push_back(entree("TB09-1", {{3121, {"E"}}, {3121, {"K"}}}, tolerant));
    entrees.push_back(entree("CCAM-37", {phase, {3124, {"2500"}}, grille}, tolerant));
    entrees.push_back(entree("TB13-1", {{3126, {"ZZA", "Libell\xE9"}}}, tolerant));
    entrees.push_back(entree("Controle-Complet", {{1000, {"1234567", "20200101"}}, {1010, {"1", "O"}}}, tolerant));
  }
  // Catches an identifier that the registry no longer knows, which would otherwise quietly drop
  // its zone from the run.
  for (const std::string& e : entrees) ASSERT_FALSE(e.empty());
  // The length is passed because the literal begins with a NUL byte: built from the pointer alone,
  // the string would be empty.
  thelvane::test::exercer_graines_et_variantes(entrees, 51, 60, std::string("\0\xFF\x80\x81\x84\x0C\x1C 0A", 11),
                                               [](const std::string& s) {
                                                 controleur_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()),
                                                                          s.size());
                                               });
}

}  // namespace
