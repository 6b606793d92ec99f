// The full control's harness, driven here over zones the norm's functions accept (each with the
// byte that chooses its handler) and random changes of them, so that every test run reads
// damaged invoices and rule requests against the norm (ASan, UBSan, LSan).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "essai_zones_test.h"
#include "support_test.h"

#define CONTROLE_COMPLET_FUZZ_SANS_POINT_ENTREE
#include "controle_complet_fuzz.cpp"

namespace {

using vod::test::GroupeZone;

// The byte choosing the handler of `nom` (the full control for null), then the zone.
std::string entree(const char* nom, const std::vector<GroupeZone>& groupes) {
  // Choice 0 is the full control, the rules start at 1, and the controls follow the last rule.
  // With 20 rules, for example, the third control (i = 2) would get 1 + 20 + 2 = 23. A name found
  // in neither table keeps 0 and so also drives the full control, which makes a misspelt name easy
  // to miss.
  size_t choix = 0;
  if (nom != nullptr) {
    const auto regles = vod::operations(vod::Famille::appliquer);
    const auto controles = vod::operations(vod::Famille::controler);
    for (size_t i = 0; i < regles.size(); ++i)
      if (std::string(regles[i].nom) == nom) choix = 1 + i;
    for (size_t i = 0; i < controles.size(); ++i)
      if (std::string(controles[i].nom) == nom) choix = 1 + regles.size() + i;
  }
  const std::vector<uint8_t> z = vod::test::zone(groupes);
  // The choice must fit in one byte. The zone is copied by its iterators, so zero bytes inside it
  // are kept.
  return std::string(1, static_cast<char>(choix)) + std::string(z.begin(), z.end());
}

// No status is compared: the test passes if every input returns without a crash or a sanitizer
// report.
TEST(FuzzControleComplet, damaged_invoices_and_rule_requests_end_in_a_status) {
  // Stops at once when the norm is not ready, since the inputs are meant to be read against it.
  ASSERT_TRUE(controle_complet_fuzz::norme().pret);
  std::vector<std::string> entrees = thelvane::test::graines_du_dossier(
      thelvane::test::dossier_sources() + "/frameworks/actrules/graines_fuzz/controle_complet_fuzz");
  // Checked before the hand-made inputs are added, so an empty or missing seed folder fails the
  // test instead of being hidden by them.
  ASSERT_FALSE(entrees.empty());
  const char* D = "202406030000";
  const std::vector<GroupeZone> tete = {{1120, {"12345678", "9", "NOM", "PRENOM", "1", "01", "1", "1", "1"}},
                                        {1130, {"1", "180017512345", "34", "198001010000"}},
                                        {1511, {"", "N"}}};
  std::vector<GroupeZone> f = tete;
  for (const GroupeZone& g :
       std::vector<GroupeZone>{{1610, {"1", D, "0", "ADC", "", "8013", "", "100", "1", "0", "8013", "8013", "70"}},
                               {1820, {"1", "0"}},
                               {2020, {"1", "8013"}},
                               {2100, {"1", "ZBAA001", "", "1", "0", "", "", "", "", "", "", "", ""}},
                               {2200, {"1", "11", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
                               {3470, {"1", "2", "1"}},
                               {3530, {"1", "E850"}},
                               {1630, {"2", D, "IK", "", "", "", "", "50", "", "", ""}},
                               {1610, {"3", D, "0", "C", "", "2500", "", "100", "1", "0", "2500", "2500", "70"}},
                               {1620, {"4", D, "IFD", "", "", "", "", "70", "", "", ""}},
                               {3500, {"974"}}})
    f.push_back(g);
  entrees.push_back(entree(nullptr, f));
  entrees.push_back(entree("C_Pu", {{3400, {"1", "974"}},
                                    {3410, {"1", D, "ZBAA001", "1", "0"}},
                                    {3470, {"1", "2", "1"}},
                                    {3530, {"1", "TARIF0003"}}}));
  entrees.push_back(entree("C_ExoFacture", {{3400, {"1", "974"}},
                                            {3450, {"1", D, "ZBAA001"}},
                                            {3421, {"1", "6000", "6000", "6000"}},
                                            {3431, {"1", "80", "9"}},
                                            {3441, {"1", "O"}},
                                            {3462, {"2", D, "IK", "50"}},
                                            {3460, {"3", D, "C"}},
                                            {3431, {"3", "70", "0"}}}));
  entrees.push_back(entree("C_Compatibilite",
                           {{3310, {"1", D, "ZBAA001", "1", "1", "9"}}, {3310, {"2", D, "ZBAA002", "1", "1", "9"}}}));
  entrees.push_back(entree("C_Ccam", {{3200, {"05", "ACO"}}}));
  // The length 10 is needed because the string begins with a zero byte, at which a plain C string
  // would end. The space after \x1C also ends that escape; without it, the characters 0A would be
  // taken as more of its digits.
  thelvane::test::exercer_graines_et_variantes(
      entrees, 54, 40, std::string("\0\xFF\x80\x81\x06\x0C\x1C 0A", 10), [](const std::string& s) {
        // Pointer and size go together, as the first byte may be 0 and the zone may hold others.
        controle_complet_fuzz::exercer(reinterpret_cast<const uint8_t*>(s.data()), s.size());
      });
}

}  // namespace
