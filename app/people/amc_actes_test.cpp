/*
 * Runs KOB_Actes_OB_AMC on small invoices and card rights written as text, and checks its answer,
 * the message shown, the traced lines and the changes left in the profile and the invoice. The
 * fixture points the program at a temporary folder, replaces the message box with a recorder and
 * opens a text window. A case calls facture to set the global ZoneFacture, then appliquer, and
 * only then reads trace, lire or montant_amc. The three tests cover the check at a reference date,
 * the check act by act, and the split of the formula.
 */
#include "amc_actes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "couverture.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;
using thelvane::test::vers_texte;

constexpr int64_t kFenetre = 57;

// One "title|text" entry for each message shown; a global because the recorder is a lambda without
// captures.
std::vector<std::string> boites;

template <typename T>
std::string w(const T& texte) {
  return texte.c_str();
}

// One beneficiary whose AMC rights run from 01/01/2026 to 31/03/2026; `indicateur` is 112/1.
std::string droits_texte(const std::string& indicateur = "") {
  // Period 105 covers the dates used below, so it is period 108 that separates the open ones from
  // the closed ones.
  return "101|VIT|0123456789|||||01|1750569123456|78|01|751|1234|10|\n"
         "104|MARTIN||PAUL|||||||||19750601|1|0||||\n"
         "105|20240101|20261231\n"
         "107|12345678|O|02|||U\n108|20260101|20260331\n" +
         (indicateur.empty() ? std::string() : "112|" + indicateur + "||||||\n");
}

// The invoice: head groups (1100/9 the user's AMC forcing, 1440 the invoice's forcings), the
// complementary insurer of the DRE when `tiers_payant_amc`, then one act per date in group 1610
// (AMC amount field 15), or, with `alterner`, in groups 1610 and 1620 (field 10) in turn.
std::string facture_texte(const std::vector<std::string>& dates, bool alterner = false,
                          bool tiers_payant_amc = true,
                          const std::string& forcage_utilisateur = "",
                          const std::string& forcage_amo = "", const std::string& forcage_amc = "") {
  std::string t = "1100||0|||||||" + forcage_utilisateur + "|\n1110|||20260615\n";
  if (tiers_payant_amc) t += "1321|12345678||||||||||||\n";
  if (!forcage_amo.empty() || !forcage_amc.empty())
    t += "1440|" + forcage_amo + "|" + forcage_amc + "|\n";
  int32_t n1610 = 0, n1620 = 0;
  for (std::size_t i = 0; i < dates.size(); ++i) {
    // With three dates and `alterner`, the index points to 1610 occurrence 1, 1620 occurrence 1,
    // then 1610 occurrence 2, so each group needs its own counter. An empty date leaves just
    // "0000" in the date field.
    if (!alterner || i % 2 == 0) {
      t += "1600|" + std::to_string(i + 1) + "|1610|" + std::to_string(++n1610) + "\n";
      t += "1610|" + std::to_string(i + 1) + "|" + dates[i] + "0000||C|||||||||||1500|\n";
    } else {
      t += "1600|" + std::to_string(i + 1) + "|1620|" + std::to_string(++n1620) + "\n";
      t += "1620|" + std::to_string(i + 1) + "|" + dates[i] + "0000||||||||700||\n";
    }
  }
  return t;
}

class ActesAMC : public ::testing::Test {
 protected:
  void SetUp() override {
    Chemin_DefinirDossierApplicationPourTests(dossier_.chemin().c_str());
    Ini_ReinitialiserPourTests();
    boites.clear();
    ServicesPont s;
    s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t) {
      boites.push_back(std::string(titre) + "|" + texte);
      return 1;
    };
    // Kept so that TearDown can put the earlier services back for other tests in the same program.
    avant_pont_ = Pont_DefinirServices(s);
    Fen_Ouvrir(kFenetre);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    ActesAMC_InstallerServiceCLC(nullptr);
    // ZoneFacture points into facture_, which dies with the fixture, so it is cleared here.
    ZoneFacture = ZoneGroupes{};
    Pont_DefinirServices(avant_pont_);
    Ini_ReinitialiserPourTests();
  }
  void facture(const std::string& texte) {
    facture_ = depuis_texte(texte);
    // The used length is taken before the 256 spare bytes are added, which become the difference
    // between capacity and use. The pointer is taken after the resize, since resizing can move the
    // bytes.
    const uint64_t utilise = facture_.size();
    facture_.resize(utilise + 256);
    ZoneFacture = ZoneGroupes{facture_.data(), facture_.size(), utilise, 0};
  }
  int32_t appliquer(const std::string& droits) {
    // Window and messages are emptied first, so what a test then reads comes from this call alone.
    Fen_Vider(kFenetre);
    boites.clear();
    droits_ = depuis_texte(droits);
    return KOB_Actes_OB_AMC(kFenetre, droits_.data(), droits_.size());
  }
  std::string trace() const {
    std::string t;
    char ligne[512];
    for (int32_t i = 0; i < Fen_NombreLignes(kFenetre); ++i)
      if (Fen_LireLigne(kFenetre, i, ligne, sizeof ligne) == 0) t += std::string(ligne) + "\n";
    return t;
  }
  void ecrire(const std::string& section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section.c_str(), cle, valeur, Chemin_ProfilPrincipal());
  }
  std::string lire(const char* section, const std::string& cle) {
    return Ini_LireCle(section, cle.c_str(), "-", Chemin_ProfilPrincipal());
  }
  std::string montant_amc(int32_t groupe, int32_t occurrence) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(groupe, occurrence, groupe == 1610 ? 15 : 10, ZoneFacture.donnees,
                       ZoneFacture.utilise, &d, &l) == 0)
      return "-";
    return {reinterpret_cast<const char*>(d), l};
  }

  thelvane::test::DossierTemporaire dossier_;
  ServicesPont avant_pont_;
  Octets facture_;
  Octets droits_;
};

const std::string kTitre = w("Erreur de tarification - tiers payant complémentaire impossible"_w1252);

TEST_F(ActesAMC, at_the_reference_date_open_rights_or_a_forcing_let_the_invoice_go) {
  struct Cas {
    const char* nom;
    bool tiers_payant_amc;
    const char* date_ref;
    const char* forcage_utilisateur;
    const char* forcage_amo;
    const char* forcage_amc;
    int32_t attendu;
    bool trace;
    const char* message;  // nullptr: none shown
  };
  // The first two rows return before anything is traced: one has no group 1321, the other has open
  // rights. X is outside the accepted AMO letters, and N, accepted for the AMO, does nothing in
  // the AMC field, where only D counts.
  const Cas cas[] = {
      {"no AMC tiers payant", false, "15/06/26", "", "", "", 1, false, nullptr},
      {"open at the reference date", true, "15/02/26", "", "", "", 1, false, nullptr},
      {"closed", true, "15/06/26", "", "", "", 0, true,
       "Les droits AMC sont ferm\xE9s avant le 01/01/2026 et apr\xE8s le 31/03/2026"},
      {"AMO forcing O", true, "15/06/26", "", "O", "", 1, true, nullptr},
      {"AMO forcing I", true, "15/06/26", "", "I", "", 1, true, nullptr},
      {"AMO forcing X stops nothing", true, "15/06/26", "", "X", "", 0, true, "ferm\xE9s avant"},
      {"AMC forcing D", true, "15/06/26", "", "", "D", 1, true, nullptr},
      {"AMC forcing N stops nothing", true, "15/06/26", "", "", "N", 0, true, "ferm\xE9s avant"},
      {"user's forcing D", true, "15/06/26", "D", "", "", 1, true, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire(w("Bénéficiaire"_w1252), "Date_ref", c.date_ref);
    facture(facture_texte({"20260615"}, false, c.tiers_payant_amc, c.forcage_utilisateur, c.forcage_amo,
                          c.forcage_amc));
    EXPECT_EQ(appliquer(droits_texte()), c.attendu);
    const std::string t = trace();
    if (c.trace) {
      EXPECT_NE(t.find("KOB_Actes_OB_AMC : droits AMC ferm\xE9s \xE0 la date de ref.:20260615"),
                std::string::npos) << t;
      // The literal is cut after \xE9 because the b of "but" is a hexadecimal digit and would be
      // read as part of the escape.
      EXPECT_NE(t.find("Date d\xE9" "but AMC :01/01/2026 - date fin AMC :31/03/2026"),
                std::string::npos) << t;
    } else {
      EXPECT_EQ(t.find("KOB_Actes_OB_AMC"), std::string::npos) << t;
    }
    if (*c.forcage_amo) {
      EXPECT_NE(t.find(std::string("Forcage_AMO_facture : ") + c.forcage_amo), std::string::npos) << t;
    }
    if (*c.forcage_utilisateur) {
      EXPECT_NE(t.find("Forcage_AMC_utilisateur : D"), std::string::npos) << t;
    }
    if (c.message == nullptr) {
      EXPECT_TRUE(boites.empty()) << boites.front();
    } else {
      ASSERT_EQ(boites.size(), 1u);
      EXPECT_EQ(boites[0].rfind(kTitre + "|", 0), 0u) << boites[0];
      EXPECT_NE(boites[0].find(c.message), std::string::npos) << boites[0];
    }
  }
  EXPECT_STREQ(Beneficiaire_DateDebutAMC(), "01/01/2026");
}

TEST_F(ActesAMC, without_reference_date_the_first_act_outside_the_rights_names_the_message) {
  struct Cas {
    const char* nom;
    std::vector<std::string> dates;
    int32_t attendu;
    const char* message;
  };
  const std::string longue = w(
      "Les droits AMC sont fermés en cours de traitement au 31/03/2026 (à partir de l'acte 2)\n"
      "--> Fractionner éventuellement la FSE en deux parties, avec puis sans Tiers payant AMC."_w1252);
  // The first closed act decides the wording. In row 3 act 2 is open and wipes the end text, so no
  // date is given; with act 1 alone the end text survives and 31/03/2026 is named.
  const Cas cas[] = {
      {"all inside", {"20260115", "20260215", "20260315"}, 1, nullptr},
      {"act 2 first outside", {"20260315", "20260415", "20260515"}, 0, longue.c_str()},
      {"act 1 first outside, the end text emptied by act 2 inside", {"20251215", "20260115"}, 0,
       "Les droits AMC sont ferm\xE9s en cours de traitement"},
      {"act 1 outside alone", {"20251215"}, 0,
       "Les droits AMC sont ferm\xE9s en cours de traitement au 31/03/2026"},
      {"an act without a date is outside", {""}, 0,
       "Les droits AMC sont ferm\xE9s en cours de traitement au 31/03/2026"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // No Date_ref is written in this test and the folder is new, so the act-by-act path is taken.
    facture(facture_texte(c.dates));
    EXPECT_EQ(appliquer(droits_texte()), c.attendu);
    EXPECT_NE(trace().find("KOB_Actes_OB_AMC : pas de r\xE9" "f\xE9rence"), std::string::npos);
    if (c.message == nullptr) {
      EXPECT_TRUE(boites.empty());
    } else {
      ASSERT_EQ(boites.size(), 1u);
      EXPECT_EQ(boites[0], kTitre + "|" + c.message);
    }
  }
  // The trace of the break act.
  facture(facture_texte({"20260315", "20260415", "20260515"}));
  // Run again because the loop's last case has replaced the window's content; acts 2 and 3 are
  // closed here.
  appliquer(droits_texte());
  const std::string t = trace();
  EXPECT_NE(t.find("Droits AMC ferm\xE9s au : 20260415 (date d\xE9" "but AMC : 01/01/2026 - date fin AMC : 31/03/2026)"),
            std::string::npos) << t;
  // The break act's text ends without a line break, so the global bounds follow on the same line.
  // The number is 2, the first closed act, not 3.
  EXPECT_NE(t.find("Acte de rupture iGR0 :2  >  Global : date d\xE9" "but AMC : 01/01/2026"),
            std::string::npos) << t;
}

TEST_F(ActesAMC, the_scheme_6_splits_the_invoice_formula_over_the_acts_inside_the_rights) {
  struct Cas {
    const char* nom;
    const char* indicateur;
    int32_t clc;
    int32_t attendu;
    bool fractionnee;
  };
  // Only the row with indicator 6 and the service answering 0 is split; each of the others changes
  // one of these two conditions.
  const Cas cas[] = {
      {"indicator 6", "6", 0, 1, true},
      {"indicator 6 with the commitment request", "6", 1, 0, false},
      {"indicator 4", "4", 0, 0, false},
      {"no group 112", "", 0, 0, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A split deletes Formule_0 and writes numbered keys, so each case starts by setting all four
    // again.
    ecrire("AMC", "Formule_0", "F01$0");
    ecrire("AMC", "Formule_1", nullptr);
    ecrire("AMC", "Formule_2", nullptr);
    ecrire("AMC", "Formule_3", nullptr);
    // Static because a lambda converts to a plain function pointer only without captures, and such
    // a lambda can still read a static.
    static int32_t clc = 0;
    clc = c.clc;
    ActesAMC_InstallerServiceCLC([]() -> int32_t { return clc; });
    // Acts 1 (1610) and 3 (1610) inside, act 2 (1620) outside.
    facture(facture_texte({"20260115", "20260415", "20260315"}, true));
    EXPECT_EQ(appliquer(droits_texte(c.indicateur)), c.attendu);
    ASSERT_EQ(boites.size(), 1u) << "the message is shown first";
    if (c.fractionnee) {
      // Acts 1 and 3 fall in January and March and receive the formula; act 2, in April, gets no
      // key and its 700 becomes 0. Reading 1610 occurrence 2 also checks that the shortened zone
      // can still be walked past the change.
      EXPECT_EQ(lire("AMC", "Formule_0"), "-");
      EXPECT_EQ(lire("AMC", "Formule_1"), "F01$0");
      EXPECT_EQ(lire("AMC", "Formule_2"), "-");
      EXPECT_EQ(lire("AMC", "Formule_3"), "F01$0");
      EXPECT_EQ(montant_amc(1610, 1), "1500");
      EXPECT_EQ(montant_amc(1620, 1), "0");
      EXPECT_EQ(montant_amc(1610, 2), "1500");
    } else {
      EXPECT_EQ(lire("AMC", "Formule_0"), "F01$0");
      EXPECT_EQ(lire("AMC", "Formule_1"), "-");
      EXPECT_EQ(montant_amc(1620, 1), "700");
    }
  }
}

}  // namespace
