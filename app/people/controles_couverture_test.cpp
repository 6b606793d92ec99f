/*
 * Runs the coverage checks against small text zones and compares their answer, their message and
 * what they leave in the zones. The fixture points the profile at a temporary folder, replaces the
 * message and warning services with recorders, and sets the global `ZoneFacture` on a buffer it
 * owns. A test then picks a rights text, rebuilds the invoice when its dates or flags matter,
 * calls a check and reads the recorded lists. The reference date stays at 15/06/26 throughout, so
 * the cases vary the invoice, the acts or the rights periods around it.
 */
#include "controles_couverture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

// The recording lambdas capture nothing, so what they collect has to live outside the fixture.
// SetUp empties both lists, and the table tests empty this one again before each case so that a
// message cannot be counted twice.
std::vector<std::string> boites;
std::vector<std::string> avertissements;

// The rights zone of one beneficiary: rights and coverage periods around 15/06/26.
std::string droits_texte(const std::string& couverture, const std::string& situation,
                         const std::string& amc = "") {
  // Group 105 runs from 2024 to 2026 but group 106, which carries the two codes, covers 2026
  // alone. So 15/06/26 finds the codes while 01/12/2025 falls before their period, which is how
  // the cases make the two dates disagree.
  return "101|VIT|0123456789|||||01|1750569123456|78|01|751|1234|10|\n"
         "104|MARTIN||PAUL|||||||||19750601|1|0||||\n"
         "105|20240101|20261231\n"
         "106|20260101|20261231|" + couverture + "|" + situation + "\n" + amc;
}

std::string remplacer_prenom(std::string droits, const std::string& prenom) {
  // The search includes both bars so that a whole field is matched; `p + 1` then keeps the first
  // bar, and 4 is the length of PAUL. A text without that field comes back unchanged.
  const std::size_t p = droits.find("|PAUL|");
  if (p != std::string::npos) droits.replace(p + 1, 4, prenom);
  return droits;
}

class ControlesCouverture : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    boites.clear();
    avertissements.clear();
    ServicesPont s;
    // Title and text are joined into one string, so a case can look for a word of either.
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    s.capturer_signalement = [](int64_t, const char* texte, const char* titre, int32_t,
                                int32_t) { avertissements.push_back(std::string(titre) + "|" + texte); };
    // Installing services hands back the ones in place, which TearDown needs in order to restore
    // them for later tests.
    avant_pont_ = Pont_DefinirServices(s);
    principal(Ini_SectionRepertoires(), "Interface", dossier_.chemin().c_str());
    principal("Bénéficiaire"_w1252.c_str(), "Date_référence"_w1252.c_str(), "15/06/26");
    facture("20260615", "20260615");
  }
  void TearDown() override {
    // `ZoneFacture` is global and points into `facture_`, which is destroyed with the fixture;
    // emptying it leaves no dangling pointer behind.
    ZoneFacture = ZoneGroupes{};
    Pont_DefinirServices(avant_pont_);
    Ini_ReinitialiserPourTests();
  }
  void principal(const std::string& section, const std::string& cle, const char* valeur) {
    WritePrivateProfileString(section.c_str(), cle.c_str(), valeur, Chemin_ProfilPrincipal());
  }
  // An invoice of the given date with one act dated `acte`, flags word and extra groups.
  void facture(const std::string& date, const std::string& acte, const std::string& drapeaux = "0",
               const std::string& autres = "") {
    // The flags land in 1100/2, the invoice date in 1110/3 and the act's date in 1610/2. Group
    // 1130 is given eight empty fields so that fields 7 and 8 exist before the card check fills
    // them. Extra groups go before the 1600 act head, hence outside the act.
    facture_ = depuis_texte("1100||" + drapeaux + "||0\n1110|||" + date + "\n1130||||||||\n" +
                            autres + "1600|1|1610|1\n1610||" + acte + "\n");
    // The used length is taken before the buffer grows: the 256 added bytes are room for edits,
    // not content.
    utilise_ = facture_.size();
    facture_.resize(utilise_ + 256);
    // Set after the resize, which may move the bytes and would leave an earlier pointer stale.
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), utilise_, 0};
  }
  std::string code_facture(int32_t n) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // "-" marks a missing field, so that it cannot be mistaken for a field present but empty.
    if (KOB_Find_field(1130, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0) return "-";
    return {reinterpret_cast<const char*>(d), l};
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont avant_pont_;
  Octets facture_;
  uint64_t utilise_ = 0;
};

// Each row pairs a rights text with an invoice whose act bears the invoice's own date. For
// instance, ALD code 1 with an invoice of 01/12/2025 stops, since the code holds at 15/06/26 but
// not at the invoice's date; with an invoice of 15/06/26 both dates agree and the same rights
// pass.
TEST_F(ControlesCouverture, the_checks_stop_or_go_on_by_the_situation_at_the_reference_date) {
  struct Cas {
    const char* nom;
    std::string droits;
    std::string date_facture;
    const char* drapeaux;
    const char* autres;   // extra invoice groups
    const char* type;     // [FSE] Type
    const char* ald;      // [Prestation] ALD
    int32_t (*controle)(int64_t, const uint8_t*, uint64_t);
    int32_t attendu;
    const char* message;
  };
  // The rows mostly go in pairs, a stop and then the detail that lifts it: ALD answered "N", a
  // 1512 group, flag 1 for C2S, or 4096, which is 0x1000, the lowest of the ACS rights bits.
  const Cas cas[] = {
      {"ald at the reference date only", droits_texte("1", "0000"), "20251201", "0", "", "S", nullptr,
       Couverture_ControlerALD, 1, "situation d'ALD"},
      {"ald stated by the user", droits_texte("1", "0000"), "20251201", "0", "", "S", "N",
       Couverture_ControlerALD, 0, nullptr},
      {"ald at both dates", droits_texte("1", "0000"), "20260615", "0", "", "S", nullptr,
       Couverture_ControlerALD, 0, nullptr},
      {"maternity at the reference date only", droits_texte("0", "0103"), "20251201", "0", "", "S",
       nullptr, Couverture_ControlerMaternite, 1, "maternit"},
      {"maternity invoice", droits_texte("0", "0103"), "20251201", "0", "1512|1\n", "S", nullptr,
       Couverture_ControlerMaternite, 0, nullptr},
      {"c2s organism", droits_texte("0", "0000", "107|88888888|O|02|||\n108|20260101|20261231\n"),
       "20260615", "0", "", "S", nullptr, Couverture_ControlerC2SACS, 1, "CMU-C"},
      {"c2s chosen by the user", droits_texte("0", "0000", "107|88888888|O|02|||\n108|20260101|20261231\n"),
       "20260615", "1", "", "S", nullptr, Couverture_ControlerC2SACS, 0, nullptr},
      {"indicator 1 without c2s organism",
       droits_texte("0", "0000", "107|12345678|O|02|||\n108|20260101|20261231\n112|||1|||\n"),
       "20260615", "0", "", "S", nullptr, Couverture_ControlerC2SACS, 1, "CMU-C"},
      {"acs contract", droits_texte("0", "0000", "107|22222228|O|02|||\n108|20260101|20261231\n"),
       "20260615", "0", "", "S", nullptr, Couverture_ControlerC2SACS, 1, "ACS"},
      {"acs with the rights bits", droits_texte("0", "0000", "107|22222228|O|02|||\n108|20260101|20261231\n"),
       "20260615", "4096", "", "S", nullptr, Couverture_ControlerC2SACS, 0, nullptr},
      {"obsolete code, secured type", droits_texte("0", ""), "20260615", "0", "", "G", nullptr,
       Couverture_ControlerCodeCouverture, 1, "obsol"},
      {"obsolete code, type S", droits_texte("0", ""), "20260615", "0", "", "S", nullptr,
       Couverture_ControlerCodeCouverture, 0, nullptr},
      {"obsolete code, type T", droits_texte("0", ""), "20260615", "0", "", "T", nullptr,
       Couverture_ControlerCodeCouverture, 0, nullptr},
  };
  for (const Cas& c : cas) {
    boites.clear();
    principal("FSE", "Type", c.type);
    // A null value removes the key from the profile, so the "N" of one case does not carry over to
    // the next.
    principal("Prestation", "ALD", c.ald);
    facture(c.date_facture, c.date_facture, c.drapeaux, c.autres);
    const Octets droits = depuis_texte(c.droits);
    EXPECT_EQ(c.controle(0, droits.data(), droits.size()), c.attendu) << c.nom;
    if (c.message == nullptr) {
      EXPECT_TRUE(boites.empty()) << c.nom;
    } else {
      // An assertion rather than an expectation, because the next line reads the first element.
      ASSERT_EQ(boites.size(), 1u) << c.nom;
      EXPECT_NE(boites[0].find(c.message), std::string::npos) << c.nom << ": " << boites[0];
    }
  }
}

TEST_F(ControlesCouverture, an_act_dated_in_c2s_is_only_a_warning) {
  // C2S periods from 01/01/27: not at the reference date, but at the act's date.
  const Octets droits = depuis_texte(
      droits_texte("0", "0000", "107|88888888|O|02|||\n108|20270101|20271231\n"));
  // Invoice and act are both dated 10/01/2027, inside the C2S period, while the reference date
  // precedes it by months. The check therefore answers 0 and the act's date shows up in a warning.
  facture("20270110", "20270110");
  EXPECT_EQ(Couverture_ControlerC2SACS(0, droits.data(), droits.size()), 0);
  EXPECT_TRUE(boites.empty());
  ASSERT_EQ(avertissements.size(), 1u);
  EXPECT_NE(avertissements[0].find("10/01/2027 indiquant une situation de CMU-C [1]"),
            std::string::npos)
      << avertissements[0];
}

TEST_F(ControlesCouverture, the_card_check_compares_the_zones_and_writes_the_invoice_codes) {
  // The same number, régime, caisse, centre and names as `droits_texte` puts in groups 101 and
  // 104, so a case creates a disagreement by changing one value on one side.
  const std::string resume = "4|01|1750569123456|78|01|751|1234|10\n5|MARTIN||PAUL\n";
  struct Cas {
    const char* nom;
    std::string resume;
    std::string droits;
    int32_t attendu;
    const char* message;
  };
  // The names are compared without regard to accents or case ("Paül" equals "PAUL"), yet a
  // trailing blank still counts as a difference. The last row ends its 106 group after the
  // coverage code, so there is no situation code and the answer is 1 instead of 0xF023.
  const Cas cas[] = {
      {"consistent", resume, droits_texte("3", "103"), 0, nullptr},
      {"accents and case fold", "4|01|1750569123456|78|01|751|1234|10\n5|MARTIN||PAUL\n",
       remplacer_prenom(droits_texte("3", "103"), "Paül"), 0, nullptr},
      {"trailing blank", "4|01|1750569123456|78|01|751|1234|10\n5|MARTIN ||PAUL\n",
       droits_texte("3", "103"), 0xF023, "Noms"},
      {"caisse", "4|01|1750569123456|78|01|752|1234|10\n5|MARTIN||PAUL\n", droits_texte("3", "103"),
       0xF023, "caisse"},
      {"no situation code", resume, "101|VIT|0123456789|||||01|1750569123456|78|01|751|1234|10|\n"
       "104|MARTIN||PAUL|||||||||19750601|1|0||||\n105|20240101|20261231\n106|20260101|20261231|3\n",
       1, "situation"},
  };
  for (const Cas& c : cas) {
    boites.clear();
    // A successful check writes into the invoice, so the next case needs a fresh one.
    facture("20260615", "20260615");
    const Octets r = depuis_texte(c.resume);
    const Octets d = depuis_texte(c.droits);
    EXPECT_EQ(Couverture_ControlerCarte(0, r.data(), r.size(), d.data(), d.size()), c.attendu) << c.nom;
    if (c.message != nullptr) {
      ASSERT_EQ(boites.size(), 1u) << c.nom;
      EXPECT_NE(boites[0].find(c.message), std::string::npos) << boites[0];
    } else {
      // The code at the reference date, then the one of the single act.
      EXPECT_EQ(code_facture(7), "3+3") << c.nom;
      // The rights hold "103" and the invoice receives "0103": the situation code is padded to
      // four digits in both positions.
      EXPECT_EQ(code_facture(8), "0103+0103") << c.nom;
    }
  }
  // An invoice zone without room for the codes is left as it was.
  facture("20260615", "20260615");
  // The capacity is lowered to the used length, so the 12 characters of "3+3" and "0103+0103" have
  // nowhere to go.
  ZoneFacture.capacite = ZoneFacture.utilise;
  const Octets r = depuis_texte(resume);
  const Octets d = depuis_texte(droits_texte("3", "103"));
  const std::string avant = vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_EQ(Couverture_ControlerCarte(0, r.data(), r.size(), d.data(), d.size()), 1);
  EXPECT_EQ(vers_texte(ZoneFacture.donnees, ZoneFacture.utilise), avant);
}

// The first block has no 108 and takes both periods of the matching organism, the open-ended one
// included. The second already has a 2025 period, which stays although the fresh reading gives
// 2026.
TEST_F(ControlesCouverture, amc_periods_are_copied_only_into_a_block_without_them) {
  const std::string frais =
      "104|A||B|||||||||19750601|1|0||||\n107|12345678|O\n108|20260101|20261231\n108|20270101|\n"
      "104|C||D|||||||||19800101|1|0||||\n107|87654321|O\n108|20260101|20261231\n";
  const std::string sans =
      "104|A||B|||||||||19750601|1|0||||\n107|12345678|O\n"
      "104|C||D|||||||||19800101|1|0||||\n107|87654321|O\n108|20250101|20251231\n";
  Octets droits = depuis_texte(sans);
  const uint64_t avant = droits.size();
  // The two copied lines add 36 characters, which fit in these 64 spare bytes.
  droits.resize(avant + 64);
  const Octets f = depuis_texte(frais);
  const uint64_t n = Beneficiaire_RecopierPeriodesAMC(droits.data(), avant, droits.size(), f.data(), f.size());
  // Only the first `n` bytes are compared, as the rest of the buffer is unused room.
  EXPECT_EQ(vers_texte(droits.data(), n),
            "104|A||B|||||||||19750601|1|0||||\n107|12345678|O\n108|20260101|20261231\n108|20270101|\n"
            "104|C||D|||||||||19800101|1|0||||\n107|87654321|O\n108|20250101|20251231\n");
  // Without room nothing is written.
  Octets plein = depuis_texte(sans);
  const std::string texte = vers_texte(plein.data(), plein.size());
  // Capacity equals used length here, so the returned length must be the one passed in.
  EXPECT_EQ(Beneficiaire_RecopierPeriodesAMC(plein.data(), plein.size(), plein.size(), f.data(), f.size()),
            plein.size());
  EXPECT_EQ(vers_texte(plein.data(), plein.size()), texte);
}

}  // namespace
