/*
 * Checks how installed functions and fallbacks replace each other, in a family of two members and
 * in the single-service form, then what the analysis trace says of the missing ones. The family
 * cases compare function addresses or call what is in place; the trace cases redirect the
 * application folder to a temporary one and read Analyse.txt back.
 */
#include "services_installables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dossier_application.h"
#include "support_test.h"

namespace {

using thelvane::runtime::Service;
using thelvane::runtime::ServicesInstallables;
using thelvane::test::lire_fichier;

// Members start null, so a case sets only those it installs and the rest fall back.
struct Services {
  int (*lire)() = nullptr;
  void (*ecrire)(int) = nullptr;
};

// Shows that ecrire_installe ran: the fallback leaves it alone.
int g_ecrit = 0;
int lire_repli() { return 0; }
void ecrire_repli(int) {}
int lire_installe() { return 7; }
void ecrire_installe(int v) { g_ecrit = v; }

constexpr Services kReplis{lire_repli, ecrire_repli};

struct Famille : ::testing::Test {
  // The order of the Service entries is the order of the names in manquants.
  ServicesInstallables<Services, int (*)(), void (*)(int)> famille{
      "Essai", kReplis, Service{"lire", &Services::lire}, Service{"ecrire", &Services::ecrire}};
  std::vector<std::string> manquants() const {
    std::vector<std::string> noms;
    famille.manquants(noms);
    return noms;
  }
};

TEST_F(Famille, starts_on_every_fallback_and_names_them_all) {
  EXPECT_EQ(famille.en_place().lire, lire_repli);
  EXPECT_EQ(famille.en_place().ecrire, ecrire_repli);
  EXPECT_EQ(manquants(), (std::vector<std::string>{"Essai.lire", "Essai.ecrire"}));
  EXPECT_EQ(famille.installes().lire, nullptr);
}

TEST_F(Famille, a_null_member_keeps_its_fallback_and_the_previous_set_comes_back_filled) {
  Services s;
  s.lire = lire_installe;
  const Services avant = famille.installer(s);
  EXPECT_EQ(avant.lire, lire_repli);
  EXPECT_EQ(avant.ecrire, ecrire_repli);
  EXPECT_EQ(famille.en_place().lire(), 7);
  EXPECT_EQ(famille.en_place().ecrire, ecrire_repli);
  EXPECT_EQ(manquants(), std::vector<std::string>{"Essai.ecrire"});
  EXPECT_EQ(famille.installes().lire, lire_installe);
  EXPECT_EQ(famille.installes().ecrire, nullptr);
}

// Owners add to what is in place by taking the set back and installing it with their member:
// the fallbacks it carries still count as missing, the installed members as installed.
TEST_F(Famille, reinstalling_the_set_in_place_keeps_what_was_installed_and_what_was_not) {
  Services s;
  s.lire = lire_installe;
  famille.installer(s);
  // Installing an empty set takes the current one out: the family drops to its fallbacks, while
  // the returned copy still holds lire_installe and ecrire_repli.
  Services en_place = famille.installer(Services{});
  EXPECT_EQ(manquants(), (std::vector<std::string>{"Essai.lire", "Essai.ecrire"}));
  // Only ecrire changes; lire_installe differs from its fallback, so it counts as installed again
  // and nothing is missing.
  en_place.ecrire = ecrire_installe;
  famille.installer(en_place);
  EXPECT_TRUE(manquants().empty());
  famille.en_place().ecrire(3);
  EXPECT_EQ(g_ecrit, 3);
  // Giving a member its own fallback is no installation.
  famille.installer(kReplis);
  EXPECT_EQ(manquants().size(), 2u);
}

TEST(ServiceSeul, installing_null_puts_the_fallback_back_and_answers_what_was_installed) {
  thelvane::runtime::ServiceInstallable<int (*)()> service{"Seul", "lire", lire_repli};
  EXPECT_EQ(service.en_place(), lire_repli);
  EXPECT_EQ(service.installer(lire_installe), nullptr) << "the fallback reads as none installed";
  EXPECT_EQ(service.en_place()(), 7);
  EXPECT_EQ(service.installer(nullptr), lire_installe);
  EXPECT_EQ(service.en_place(), lire_repli);
}

struct Rapport : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  // Must come before the first trace, so that Analyse.txt lands in the temporary folder.
  void SetUp() override { Chemin_DefinirDossierApplicationPourTests(dossier.chemin().c_str()); }
  std::string analyse() const { return lire_fichier(dossier / "Analyse.txt"); }
};

TEST_F(Rapport, the_start_up_line_names_the_missing_services_of_every_family_built) {
  std::string ligne;
  {
    // The inner scope destroys the family before the second report; ligne lives outside it because
    // its size is needed afterwards.
    ServicesInstallables<Services, int (*)(), void (*)(int)> famille{
        "Essai", kReplis, Service{"lire", &Services::lire}, Service{"ecrire", &Services::ecrire}};
    Services s;
    s.ecrire = ecrire_installe;
    famille.installer(s);
    Services_TracerManquants();
    ligne = analyse();
  }
  // \xE9 is the single Windows-1252 byte for é, and rfind from position 0 matches only at the very
  // start.
  EXPECT_EQ(ligne.rfind("Services non install\xE9s : ", 0), 0u) << ligne;
  EXPECT_NE(ligne.find("Essai.lire"), std::string::npos) << ligne;
  EXPECT_EQ(ligne.find("Essai.ecrire"), std::string::npos) << ligne;
  EXPECT_EQ(ligne.back(), '\n');
  EXPECT_EQ(ligne.find('\n'), ligne.size() - 1) << "one line";
  // A family that is gone is no longer listed.
  Services_TracerManquants();
  // The trace is appended to, so skipping the first line's length leaves just what the second
  // report wrote. Other families of the process may still appear there, hence the search for the
  // Essai prefix alone.
  const std::string apres = analyse().substr(ligne.size());
  EXPECT_EQ(apres.find("Essai."), std::string::npos) << apres;
}

TEST_F(Rapport, a_service_not_yet_available_is_named_in_the_analysis_trace) {
  Service_NonDisponible("Famille.service");
  EXPECT_EQ(analyse(), "Service Famille.service non disponible dans cette version\n");
}

}  // namespace
