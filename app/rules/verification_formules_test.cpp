/*
 * Runs the formula check against a simulated tariff front that plays back queued answers and
 * records its calls. A test writes [AMC] keys, queues answers, calls verifier(), then looks at the
 * result, the calls, the captured message boxes and what is left in the profile. The fixture
 * supplies small card and invoice zones and checks at the end that the front's zones were given
 * back.
 */
#include "verification_formules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commande.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "services_pont.h"
#include "tarif_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

struct Boite {
  std::string texte, titre;
};
// A function-level static lets the capture-free message callback reach the list. It outlives a
// test, so SetUp empties it.
std::vector<Boite>& boites() {
  static std::vector<Boite> b;
  return b;
}

// Zones are written as text, one group per line with fields separated by "|", and turned into
// bytes by depuis_texte.
constexpr const char* kCartePS = "1|DUPONT\n2|s1|||||||premiere\n";
// One beneficiary whose AMC treatment indicator (107/3) is "5"; `ruf` adds the card's AMC data.
std::string droits(bool ruf = false) {
  return std::string("101|a|b|c|cle|e|f|g|h|5|j|k|7\n104|b1\n107|11111111|x|5\n") +
         (ruf ? "111|donnees\n" : "");
}

// An invoice of n acts, each with its base, AMO and AMC amounts.
std::string facture_texte(int n) {
  // Field 10 of 1321 holds 123, a value that would show up in 107/3 if the request took the
  // indicator from the invoice.
  std::string t = "1100||0||3||\n1110|000000042||202612160000|||\n1120||||||01\n"
                  "1321||||||||||123|||\n";
  // The amounts are non-zero so that a request which failed to neutralise them would be noticed.
  for (int i = 1; i <= n; ++i)
    t += "1600|" + std::to_string(i) + "|1610|" + std::to_string(i) + "\n1610|" + std::to_string(i) +
         "|20261216|0|C||2500||||||2500||1750|700|\n";
  return t + "1910|" + std::to_string(n) + "|2500|1750|750|700|700\n";
}

class VerificationFormules : public essai_zuv::EssaiZUV {
 protected:
  void SetUp() override {
    EssaiZUV::SetUp();
    boites().clear();
    ErreursKOB_ReinitialiserPourTests();
    ServicesPont pont;
    pont.mode_kob = [] { return uint64_t{0}; };
    // Records the box instead of showing it and answers 1.
    pont.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      boites().push_back({texte, titre});
      return 1;
    };
    // The previous services are kept so that TearDown can put them back.
    pont_avant_ = Pont_DefinirServices(pont);
    // This value is expected again in group 3730 at the end of the request.
    profil("Tarifs", "PMSS", "3864");
    ps_ = depuis_texte(kCartePS);
    droits_ = depuis_texte(droits());
    facture_de(2);
  }
  void TearDown() override {
    // Every zone the front handed out was given back, each once.
    EXPECT_EQ(zones_en_cours_zuv(), 0);
    EXPECT_EQ(liberations_inconnues_zuv(), 0);
    Pont_DefinirServices(pont_avant_);
    ErreursKOB_ReinitialiserPourTests();
    EssaiZUV::TearDown();
  }
  void facture_de(int n) { facture_ = depuis_texte(facture_texte(n)); }
  int32_t verifier() {
    return VerifierFormulesZUV(0, ps_.data(), ps_.size(), droits_.data(), droits_.size(),
                               facture_.data(), facture_.size());
  }
  // The default "(none)" tells a deleted key from one that is present but empty.
  std::string amc(const char* cle) {
    return Ini_LireCle("AMC", cle, "(none)", Chemin_ProfilPrincipal());
  }
  // The proposals' answer: formulas 011 and 052.
  void proposer(int fois) {
    // One answer is queued per expected call, so the count must match the acts that will be asked.
    for (int i = 0; i < fois; ++i)
      repondre_zuv("Assistance", 0, {{3760, {"0", "011", "Forfait"}}, {3760, {"0", "052", "TM"}}});
  }

  ServicesPont pont_avant_;
  Octets ps_, droits_, facture_;
};

TEST_F(VerificationFormules, each_act_is_asked_up_to_ten_and_allowed_formulas_pass) {
  // Two acts more than the limit of ten, with ten answers queued.
  facture_de(12);
  // Acts 1 and 2 use their own formula; acts 3 to 10 fall back on this one, whose code 052 is
  // among the proposals.
  profil("AMC", "Formule_0", "052$0");
  profil("AMC", "Formule_1", "011$1$1$2500");
  profil("AMC", "Formule_2", "011$1$1$2500");
  proposer(10);
  EXPECT_EQ(verifier(), 1);
  ASSERT_EQ(nombre_appels_zuv(), 10);
  for (int32_t i = 0; i < 10; ++i) {
    const essai_zuv::AppelZUV a = appel_zuv(i, false);
    EXPECT_EQ(a.fonction, "Assistance");
    EXPECT_EQ(a.motif, 'P');
    // Calls are counted from 0 here, but the front's act numbers start at 1.
    EXPECT_EQ(a.selection, i + 1);
  }
  EXPECT_TRUE(boites().empty());
  EXPECT_EQ(amc("Formule_1"), "011$1$1$2500");
}

TEST_F(VerificationFormules, the_request_asks_about_formulas_not_amounts) {
  profil("AMC", "Formule_0", "052$0");
  proposer(2);
  EXPECT_EQ(verifier(), 1);
  ASSERT_EQ(nombre_appels_zuv(), 2);
  // Read back by the zone decoder of the act-coding framework's tools, not the zone library.
  const std::string t = appel_zuv(0).requete;
  // 107/3 padded, not taken from 1321/10; bases and AMO "0", AMC amounts emptied; no formula
  // group; the fund, coverage switch and PMSS at the end.
  EXPECT_NE(t.find("\n107|11111111|x|05\n"), std::string::npos) << t;
  // The base goes from 2500 to 0, the AMO amount from 1750 to 0 and the AMC amount from 700 to
  // empty, while the earlier 2500 is kept.
  EXPECT_NE(t.find("\n1610|1|20261216|0|C||2500||||||0||0||\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("3710|"), std::string::npos) << t;
  EXPECT_NE(t.find("\n3500|000\n3700|0|\n3730|3864"), std::string::npos) << t;
}

TEST_F(VerificationFormules, a_formula_the_front_does_not_propose_is_refused_with_its_act_and_amc_goes) {
  profil("AMC", "Formule_1", "011$1$1$2500");
  // Code 02A is neither 011 nor 052, so act 2 is refused after act 1 has passed.
  profil("AMC", "Formule_2", "02A$1$3$22500");
  profil("AMC", "Montant_remboursable", "12.00");
  proposer(2);
  EXPECT_EQ(verifier(), 0);
  ASSERT_EQ(boites().size(), 1u);
  const std::string attendu =
      "Formule AMC spécifiée incorrecte, inutile ou non reconnue parmi les formules autorisées\n"
      "Cette formule est effacée. Utiliser l'Assistance AMC pour analyser la situation et "
      "éventuellement sélectionner une autre formule [2]"_w1252.c_str();
  EXPECT_EQ(boites()[0].texte, attendu);
  EXPECT_EQ(boites()[0].titre, std::string("Vérification des formules AMC"_w1252.c_str()));
  // Formule_1 was allowed, yet it disappears with the section.
  EXPECT_EQ(amc("Formule_1"), "(none)");
  EXPECT_EQ(amc("Montant_remboursable"), "(none)");
}

TEST_F(VerificationFormules, a_useless_formula_is_dropped_when_asked_and_one_for_every_act_stays) {
  profil(Ini_SectionParametres(), "Ignore_formules_inutiles", "O");
  profil("AMC", "Formule_0", "052$0");
  profil("AMC", "Formule_1", "011$1$1$2500");
  // Act 1: diagnostics and no proposal; act 2 (Formule_0): proposals.
  repondre_zuv("Assistance", 0, {{3750, {"20001", "Formule inutile"}}});
  proposer(1);
  // Dropping a useless formula is not a refusal, so the check still succeeds.
  EXPECT_EQ(verifier(), 1);
  EXPECT_TRUE(boites().empty());
  EXPECT_EQ(amc("Formule_1"), "(none)");
  EXPECT_EQ(amc("Formule_0"), "052$0");
}

TEST_F(VerificationFormules, no_call_is_made_when_the_check_does_not_apply) {
  struct Cas {
    const char* nom;
    const char* section;
    const char* cle;
    const char* valeur;
    bool ruf;
  };
  const Cas cas[] = {
      {"switched off", "Paramètres", "Verif_formules_ZUV", "N", false},
      {"a formula chosen through the assistance", "AMC", "Rang", "2", false},
      {"the card's AMC data", "AMC", "Formule_9", "x", true},
      {"no formula at all", "AMC", "Autre", "x", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Clears keys left by the preceding case, such as Rang, which would by itself prevent the
    // calls.
    WritePrivateProfileString("AMC", nullptr, nullptr, Chemin_ProfilPrincipal());
    // Turns the check back on after the first case. The case's own key is written later so that
    // its "N" can override this.
    profil(Ini_SectionParametres(), "Verif_formules_ZUV", "O");
    // Formula 099 gives the check something to ask about, so the absence of calls comes from the
    // condition under test.
    if (std::string(c.cle) != "Autre") profil("AMC", "Formule_1", "099$0");
    // The section name contains an accent and must be in the profile's Windows-1252 encoding to be
    // found.
    profil(thelvane::test::utf8_vers_w1252(c.section).c_str(), c.cle, c.valeur);
    droits_ = depuis_texte(droits(c.ruf));
    EXPECT_EQ(verifier(), 1);
    EXPECT_EQ(nombre_appels_zuv(), 0);
  }
  // Same formula with the front switched off in the settings: the call count, cumulative over the
  // cases, must still be 0.
  Configuration_Reglages().zuv = 0;
  profil("AMC", "Formule_1", "099$0");
  EXPECT_EQ(verifier(), 1);
  EXPECT_EQ(nombre_appels_zuv(), 0);
}

TEST_F(VerificationFormules, a_front_failure_is_reported_and_every_zone_given_back) {
  profil("AMC", "Formule_0", "052$0");
  sans_reponse_zuv("Assistance", 0x0305);
  EXPECT_EQ(verifier(), 0);
  // The invoice has two acts, so a single call shows that the failure stopped the loop.
  EXPECT_EQ(nombre_appels_zuv(), 1);
  EXPECT_EQ(amc("Formule_0"), "052$0");
  // A failed allocation: its message, no call.
  echec_allocation(2, 0xF801);
  // Removes any box left by the first failure, so the allocation message is counted alone.
  boites().clear();
  EXPECT_EQ(verifier(), 0);
  ASSERT_EQ(boites().size(), 1u);
  EXPECT_EQ(boites()[0].texte, "Erreur allocation Assistance ZUV");
  // Still the one call from the first part: the failed allocation added none.
  EXPECT_EQ(nombre_appels_zuv(), 1);
}

}  // namespace
