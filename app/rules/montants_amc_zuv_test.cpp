// The complementary part at closing through the tariff front's double: the host's formulas
// brought into the main profile, the formula check, the pricing, and after its error the
// assistance offered, run and followed by a second pricing.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "montants_amc.h"
#include "profils.h"
#include "services_pont.h"
#include "tarif_essai_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

// Both zones are written as text, one group per line and '|' between fields; depuis_texte turns
// them into the bytes that SetUp publishes.
constexpr const char* kCartePS = "1|DUPONT\n2|s1|||||||premiere\n";
constexpr const char* kDroits = "101|a|b|c|cle|e|f|g|h|5|j|k|7\n104|b1\n107|11111111|x|\n";
// questions() compares dialog texts byte for byte, so the expected question is held in
// Windows-1252, where "à" is one byte and not the two of UTF-8.
const std::string kQuestion = "Voulez-vous appeler l'assistance à la tarification AMC ?"_w1252.c_str();

class MontantsAMCFront : public essai_zuv::EssaiZUV {
 protected:
  // Whatever is replaced here is global: the previous services, shell and rights zone are kept in
  // members so that TearDown can put them back.
  void SetUp() override {
    EssaiZUV::SetUp();
    ErreursKOB_ReinitialiserPourTests();
    ServicesPont pont;
    // Mode reads and writes made through the bridge reach the global Mode_KOB, so a test sets the
    // mode by assigning it directly.
    pont.mode_kob = [] { return Mode_KOB; };
    pont.definir_mode_kob = [](uint64_t m) { Mode_KOB = m; };
    pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return 1; };
    pont.capturer_signalement = [](int64_t, const char*, const char*, int32_t, int32_t) {};
    pont_avant_ = Pont_DefinirServices(pont);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(5000));
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    Mode_KOB = 0;
    profil("Tarifs", "PMSS", "386400");
    ps_ = depuis_texte(kCartePS);
    droits_ = depuis_texte(kDroits);
    // The zone only points into ps_, as the rights zone does into droits_; these members must stay
    // unchanged and alive while the code under test runs.
    ZonePS = ZoneGroupes{ps_.data(), ps_.size(), ps_.size(), 0};
    droits_avant_ = ZoneDroitsPatient;
    ZoneDroitsPatient = ZoneGroupes{droits_.data(), droits_.size(), droits_.size(), 0};
  }
  // The two counters are checked first, so a test fails if its calls leave a ZUV zone open or
  // release an unknown one. The earlier shell must be back before coquille_, a member, is
  // destroyed, or the installed pointer would dangle.
  void TearDown() override {
    EXPECT_EQ(zones_en_cours_zuv(), 0);
    EXPECT_EQ(liberations_inconnues_zuv(), 0);
    ZoneDroitsPatient = droits_avant_;
    thelvane::coquille::installer(coquille_avant_);
    Dlg_Effacer();
    Pont_DefinirServices(pont_avant_);
    Mode_KOB = 0;
    EssaiZUV::TearDown();
  }
  // An invoice of `actes` act lines; `drapeaux` is 1100/2 (0x2000: AMC type 3, priced by the
  // front without the amount dialogs).
  void facture_de(int32_t actes, const char* drapeaux = "0") {
    std::string t = std::string("1100||") + drapeaux + "||3||\n1110|000000042\n1120||||||01\n";
    // Each act gives a pair of groups sharing its number: n = 2 appends "1600|2|1610|2" and then a
    // 1610 group that begins "1610|2|". The 1910 group after the loop carries the number of acts.
    for (int32_t n = 1; n <= actes; ++n)
      t += "1600|" + std::to_string(n) + "|1610|" + std::to_string(n) + "\n1610|" + std::to_string(n) +
           "|20261216|0|C||2500||||||2500||1750|\n";
    t += "1910|" + std::to_string(actes) + "|0|0|0|0|0\n";
    const Octets z = depuis_texte(t);
    // The zone gets 65536 zeroed bytes with only z.size() in use, which leaves room for groups
    // added during pricing. Nothing checks that the text fits before the copy, so a much larger
    // number of acts would need a larger buffer.
    facture_.assign(65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), 65536, z.size(), 0};
  }
  // Queues the scripted dialog answers, given as "title|answer" lines, then runs the calculation
  // through sur_travailleur. The tests expect 0 when the part is set and 1 when pricing fails.
  int32_t calculer(const std::string& dialogues = "") {
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(dialogues))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, [] { return AMC_CalculerMontants(0); });
  }
  // Keeps only the dialogs whose text is the assistance offer, each as "title|flags", so other
  // dialogs don't disturb the comparison.
  std::vector<std::string> questions() const {
    std::vector<std::string> q;
    for (const auto& d : coquille_.dialogues())
      if (d.texte == kQuestion) q.push_back(d.titre + "|" + std::to_string(d.drapeaux));
    return q;
  }
  // Turns the front's recorded calls into one comparable list, in call order. Only Assistance
  // carries its selection, as in "Assistance 3"; the other calls are a bare name.
  std::vector<std::string> appels() const {
    std::vector<std::string> a;
    for (int32_t i = 0; i < nombre_appels_zuv(); ++i) {
      const essai_zuv::AppelZUV c = appel_zuv(i, false);
      a.push_back(c.fonction + (c.fonction == "Assistance" ? " " + std::to_string(c.selection) : ""));
    }
    return a;
  }
  // The "(none)" default tells a key that is absent from one that is present but empty.
  static std::string amc(const char* cle) { return Ini_LireCle("AMC", cle, "(none)", Chemin_ProfilPrincipal()); }

  Octets ps_, droits_;
  thelvane::coquille::CoquilleSansEcran coquille_;

 private:
  ServicesPont pont_avant_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
  ZoneGroupes droits_avant_;
};

TEST_F(MontantsAMCFront, twelve_acts_are_checked_on_ten_and_a_pricing_error_offers_the_assistance) {
  facture_de(12);
  // Every act is checked against Formule_0 (act 2 against its own), the first ten only.
  profil("AMC", "Formule_0", "F01$0");
  profil("AMC", "Formule_2", "F01$0");
  // The reply's F01 is the part before the '$' in both profile formulas.
  repondre_zuv("Assistance", 0, {{3760, {"0", "F01", "Formule", "Rien", "0"}}});
  repondre_zuv("Tarification", 0, {{3750, {"30042", "Refus"}}});
  coquille_.ajouter_reponse(3);  // "Non" to the offer
  EXPECT_EQ(calculer(), 1);
  std::vector<std::string> attendus;
  for (int32_t i = 1; i <= 10; ++i) attendus.push_back("Assistance " + std::to_string(i));
  // A single Tarification closes the list: declining the offer must lead neither to "Assistance 0"
  // nor to a second pricing.
  attendus.push_back("Tarification");
  EXPECT_EQ(appels(), attendus);
  EXPECT_EQ(questions(), std::vector<std::string>{"Erreur de tarification ZUV|48"});
}

TEST_F(MontantsAMCFront, the_offer_is_left_out_when_it_cannot_help_or_nobody_is_there_to_answer) {
  struct Cas {
    const char* nom;
    const char* diagnostic;
    const char* rattraper;
    uint64_t mode;
  };
  // Each row changes one condition only, the diagnostic, the setting or the mode, so each is shown
  // to suppress the offer by itself.
  const Cas cas[] = {
      {"code ending in 505", "30505", "O", 0},
      {"AMC_rattraper off", "30042", "N", 0},
      {"automatic answers", "30042", "O", 0x20},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Without this reset the calls of the previous case would still be listed, and appels() could
    // not equal a single Tarification. The setting and the mode are likewise written anew for each
    // case.
    zuv<void (*)()>("TarifEssai_Reinitialiser")();
    facture_de(1);
    parametre("AMC_rattraper", c.rattraper);
    Mode_KOB = c.mode;
    repondre_zuv("Tarification", 0, {{3750, {c.diagnostic, "Refus"}}});
    EXPECT_EQ(calculer(), 1);
    EXPECT_EQ(appels(), std::vector<std::string>{"Tarification"});
    EXPECT_TRUE(questions().empty());
    // Stronger than the check on questions(): no dialog of another kind may appear either.
    EXPECT_TRUE(coquille_.dialogues_montres().empty());
  }
}

TEST_F(MontantsAMCFront, the_assistance_accepted_chooses_a_formula_and_the_second_pricing_sets_the_part) {
  facture_de(1, "8192");
  // Replies to one function are used in the order they are queued: the first pricing gets the
  // error, the second the 1910 group that lets the calculation end with 0.
  repondre_zuv("Tarification", 0, {{3750, {"30042", "Refus"}}});
  repondre_zuv("Tarification", 0, {{1910, {"1", "", "", "", "0", "0"}}});
  repondre_zuv("Assistance", 0, {{3760, {"0", "F07", "Formule", "Rien", "0"}}});
  coquille_.ajouter_reponse(2);  // "Oui" to the offer
  EXPECT_EQ(calculer("Assistance ZUV - choix des actes|OK\n"), 0);
  // Selection 0 marks the assistance opened from the offer, whereas the formula check passes act
  // numbers from 1.
  EXPECT_EQ(appels(), (std::vector<std::string>{"Tarification", "Assistance 0", "Tarification"}));
  // The failed pricing left its diagnostic in the invoice: the front hears why it is asked.
  EXPECT_EQ(appel_zuv(1, false).motif, 'E');
  // The first pricing did fail, but its error must not stay kept once the second succeeds.
  EXPECT_EQ(ErreurRetenue.presente, 0);
}

TEST_F(MontantsAMCFront, a_host_command_brings_its_act_flux_formulas_into_the_main_profile) {
  facture_de(3);
  // The host's file supplies formulas in two ways: numbered keys in [AMC], and a "Formule" key in
  // a section of the act's own, here [AMC_3], which must arrive as Formule_3.
  const std::string flux = Chemin_FichierInterfaceTexte("Actes.par");
  WritePrivateProfileString("AMC", "Formule_0", "F00$0", flux.c_str());
  WritePrivateProfileString("AMC", "Formule_1", "F01$0", flux.c_str());
  WritePrivateProfileString("AMC", "Formule_2", "Néant"_w1252.c_str(), flux.c_str());
  WritePrivateProfileString("AMC_3", "Formule", "F03$0", flux.c_str());
  Mode_KOB = 0x40;
  Terminer_ZUV();  // the pricing then fails at once, and section [AMC] stays to be read
  EXPECT_EQ(calculer(), 1);
  EXPECT_EQ(amc("Formule_0"), "F00$0");
  EXPECT_EQ(amc("Formule_1"), "F01$0");
  // "Néant" stands for no formula, so act 2 gets no key at all in the main profile.
  EXPECT_EQ(amc("Formule_2"), "(none)");
  EXPECT_EQ(amc("Formule_3"), "F03$0");
  EXPECT_EQ(coquille_.champ(66), "F00$0");
  // Without the host's mode nothing is brought in.
  WritePrivateProfileString("AMC", nullptr, nullptr, Chemin_ProfilPrincipal());
  Mode_KOB = 0;
  EXPECT_EQ(calculer(), 1);
  EXPECT_EQ(amc("Formule_1"), "(none)");
}

}  // namespace

namespace {

TEST_F(MontantsAMCFront, a_host_commands_kept_pricing_error_is_dropped_when_the_assistance_answers_it) {
  facture_de(1, "8192");
  Mode_KOB = 0x1;  // a host program's command, without automatic answers
  // Refused: the error stays kept for the command's answer.
  repondre_zuv("Tarification", 0, {{3750, {"30042", "Refus"}}});
  coquille_.ajouter_reponse(3);
  EXPECT_EQ(calculer(), 1);
  EXPECT_EQ(ErreurRetenue.presente, 1);
  // Accepted: the assistance answers it.
  zuv<void (*)()>("TarifEssai_Reinitialiser")();
  // Clears the error kept by the first half, so that the final check on ErreurRetenue speaks of
  // the accepted offer alone.
  ErreursKOB_ReinitialiserPourTests();
  // The invoice is built again because the failed pricing left its diagnostic in the previous one.
  facture_de(1, "8192");
  repondre_zuv("Tarification", 0, {{3750, {"30042", "Refus"}}});
  repondre_zuv("Tarification", 0, {{1910, {"1", "", "", "", "0", "0"}}});
  repondre_zuv("Assistance", 0, {{3760, {"0", "F07", "Formule", "Rien", "0"}}});
  coquille_.ajouter_reponse(2);  // "Oui" to the offer
  EXPECT_EQ(calculer("Assistance ZUV - choix des actes|OK\n"), 0);
  EXPECT_EQ(appels(), (std::vector<std::string>{"Tarification", "Assistance 0", "Tarification"}));
  EXPECT_EQ(ErreurRetenue.presente, 0);
  // The host's mode must come through the dialogs and both pricings unchanged.
  EXPECT_EQ(Mode_KOB, 0x1u);
}

}  // namespace
