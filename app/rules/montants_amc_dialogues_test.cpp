/*
 * Checks the steps that set, cap, change and mark the AMC amounts of an invoice held as a zone of
 * numbered groups. Tests load the shared `ZoneFacture`, put amounts in the profile or the act
 * flux, or build an answer zone, then call one step and read the fields back. Steps that open a
 * dialog run on a worker thread while a screenless shell answers from queued replies; under mode
 * 0x20 no replies are needed. Zone amounts are whole cents, while the flux, the lists and the
 * dialogs use euros, so "30.00" and "3000" are the same sum.
 */
#include "montants_amc_dialogues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "commande.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "rapport_regles_essai_test.h"
#include "tarification_complementaire.h"
#include "zone_essai_test.h"

namespace {

using essai_regles::monde;
using essai_regles::vers_w1252;
using thelvane::test::GroupeEssai;
using thelvane::test::Octets;

// An act line 1610: number, code, fee, AMO and AMC amounts (empty: absent value).
GroupeEssai acte(int n, const std::string& honoraires, const std::string& amo,
                 const std::string& amc = "") {
  // Field numbers used by the tests count from 1: the fee is written in fields 6 and 12, the AMO
  // amount in 14 and the AMC amount in 15. Moving an element here shifts every `champ(1610, n,
  // 15)` below.
  return {1610, {std::to_string(n), "20261201", "0", "C", "", honoraires, "", "100", "1", "0", "",
                 honoraires, "70", amo, amc, ""}};
}
GroupeEssai entete(int n, const std::string& total = "") {
  // The act's total is field 10. Only the whole-remaining test fills it, because there the
  // remainder is worked out from the act's total.
  return {1600, {std::to_string(n), "1610", std::to_string(n), "", "", "", "", "", "", total}};
}
GroupeEssai totaux(const std::string& honoraires, const std::string& amo, const std::string& amc5 = "",
                   const std::string& amc6 = "") {
  // Fields 2 and 3 hold the fees and the AMO share; the AMC total sits in both 5 and 6, which the
  // steps are expected to keep equal. Field 1 stays "2" whatever the number of acts in the test.
  return {1910, {"2", honoraires, amo, "", amc5, amc6}};
}

// Fixture that swaps in its own shell and resets the process-wide settings and tariff state, so
// that a test sees neither the user marks nor the strictness left by the one before.
class MontantsAMC : public essai_regles::EssaiRegles {
 protected:
  // The base set-up comes first because the interface directory is created under its `dossier_`.
  // The previous shell and settings are saved before any test can change them, and the tariff
  // state is cleared so that its `compteurs` start without any act marked as the user's.
  void SetUp() override {
    EssaiRegles::SetUp();
    thelvane::test::creer_dossiers(dossier_ / "Interf");
    profil(Ini_SectionRepertoires(), "Interface", (dossier_ / "Interf").c_str());
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(3000));
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
    reglages_avant_ = Configuration_Reglages();
    TarificationZUV_Etat() = EtatTarificationZUV{};
    szParam_KOB[0] = '\0';
  }
  // The previous shell goes back first: `coquille_` is a member of the fixture, and the installed
  // pointer would otherwise outlive it. The base tear-down runs last, mirroring the set-up.
  void TearDown() override {
    thelvane::coquille::installer(coquille_avant_);
    Configuration_Reglages() = reglages_avant_;
    TarificationZUV_Etat() = EtatTarificationZUV{};
    Dlg_Effacer();
    EssaiRegles::TearDown();
  }
  // A copy of the invoice with room, as the request or the work zone.
  void copier_facture(Octets& zone) {
    zone.assign(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
    // Taken before the resize, so it counts only the bytes holding groups. The 1024 zero bytes
    // added next are spare capacity; the steps receive the full size as capacity and `utilise_` as
    // the used length, which they may update.
    utilise_ = zone.size();
    zone.resize(zone.size() + 1024);
  }
  // Reads a field of a copied zone up to `utilise_`, so it is only right for the zone that
  // `copier_facture` filled last. A field that is not found gives "<absent>", which keeps it apart
  // from one that is present but empty.
  std::string valeur(const Octets& z, int32_t g, int32_t o, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, z.data(), utilise_, &d, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  // Runs `travail` on a worker thread, answering its dialogs with `reponses` (responder lines).
  int32_t avec_dialogues(const std::string& reponses, const std::function<int32_t()>& travail,
                         const std::function<void()>& pendant = {}) {
    // The replies are queued before the worker starts, since it may open its dialog at once. A
    // reply line is the dialog's title, then entries as control=value, then the button: "801=45"
    // types 45 into control 801.
    for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(reponses))
      coquille_.ajouter_reponse_dialogue(t, r);
    return essai_dialogue::sur_travailleur(coquille_, travail, pendant);
  }
  std::vector<std::string> titres_montres() const {
    std::vector<std::string> t;
    for (const auto& [titre, reponse] : coquille_.dialogues_montres()) t.push_back(titre);
    return t;
  }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
  ReglagesDemarrage reglages_avant_;
  uint64_t utilise_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Caps.

TEST_F(MontantsAMC, an_act_amount_is_capped_at_its_fee_less_its_amo_with_its_warning) {
  const std::string arrondi = "Montant remboursable acte arrondi à Dépense Réelle - Remb. AMO";
  const std::string plafonne = "Montant remboursable acte plafonné à Dépense Réelle - Remb. AMO";
  struct Cas {
    const char* honoraires;
    const char* amo;
    int64_t propose, garde;
    int32_t ligne;
    std::string avertissement;  // UTF-8, empty for none
  };
  // With fee 5000 and AMO 2000 the cap is 3000. A proposal exactly one cent short (2999) is raised
  // to the cap with the "arrondi" text, one above it (3001) is lowered with the "plafonné" text,
  // and 2998 is kept silently. When fee less AMO is negative the cap is 0, and a proposal of 0
  // then gives no warning.
  const Cas cas[] = {
      {"5000", "2000", 2999, 3000, 1, arrondi},
      {"5000", "2000", 3000, 3000, 2, ""},
      {"5000", "2000", 3001, 3000, 3, plafonne},
      {"5000", "2000", 2998, 2998, 4, ""},
      // A fee below the AMO: nothing is left for the AMC.
      {"1000", "2000", 500, 0, 5, plafonne},
      {"1000", "2000", 0, 0, 6, ""},
      // Absent fee and AMO count 0.
      {"", "", 1, 0, 7, plafonne},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.ligne);
    facture({entete(1), acte(1, c.honoraires, c.amo)});
    monde().boites.clear();
    EXPECT_EQ(MontantAMC_PlafonnerActe(0, 1610, 1, c.ligne, c.propose), c.garde);
    if (c.avertissement.empty()) {
      EXPECT_TRUE(monde().boites.empty());
    } else {
      ASSERT_EQ(monde().boites.size(), 1u);
      EXPECT_EQ(monde().boites[0].texte, vers_w1252(c.avertissement));
      EXPECT_EQ(monde().boites[0].titre, "Avertissement sur montant AMC " + std::to_string(c.ligne));
      EXPECT_EQ(monde().boites[0].drapeaux, 2);
    }
  }
}

// The same one-cent rule as for an act, applied to the totals group: 5000 - 2000 = 3000, so 2999
// becomes 3000 with a box and 2500 stays without one. In mode 0x20, 4000 is still cut to 3000, but
// the box count remains 1 and the warning is found among the captured reports instead.
TEST_F(MontantsAMC, the_invoice_total_is_capped_at_fees_less_amo_and_warns_unshown_when_automatic) {
  facture({entete(1), acte(1, "5000", "2000"), totaux("5000", "2000")});
  EXPECT_EQ(MontantAMC_PlafonnerFacture(0, 2999), 3000);
  EXPECT_EQ(MontantAMC_PlafonnerFacture(0, 2500), 2500);
  ASSERT_EQ(monde().boites.size(), 1u);
  EXPECT_EQ(monde().boites[0].texte,
            vers_w1252("Montant remboursable facture arrondi à Dépense Réelle - Remb. AMO"));
  EXPECT_EQ(monde().boites[0].titre, "Avertissement sur total AMC");
  // Automatic: captured, not shown.
  monde().mode = 0x20;
  EXPECT_EQ(MontantAMC_PlafonnerFacture(0, 4000), 3000);
  EXPECT_EQ(monde().boites.size(), 1u);
  EXPECT_NE(signalements().find("Montant remboursable facture plafonné"), std::string::npos)
      << signalements();
}

// ---------------------------------------------------------------------------------------------
// Initial amounts.

TEST_F(MontantsAMC, a_given_total_goes_to_the_acts_in_order_up_to_each_cap_the_rest_unassigned) {
  facture({entete(1), acte(1, "5000", "2000"), entete(2), acte(2, "7000", "2000"),
           totaux("12000", "4000")});
  // 100.00 is 10000 cents. Act 1 takes its cap of 3000, leaving 7000; act 2 takes its cap of 5000,
  // leaving 2000 that no act can carry. The total written is therefore 8000, the sum assigned, and
  // not the 10000 given.
  flux("AMC", "Total_montant_remboursable", "100.00");
  Octets requete;
  copier_facture(requete);
  monde().mode = 0x20;  // not shown: taken as given
  ASSERT_EQ(MontantsAMC_Initiaux(requete.data(), requete.size(), &utilise_), 1);
  EXPECT_EQ(valeur(requete, 1610, 1, 15), "3000");
  EXPECT_EQ(valeur(requete, 1610, 2, 15), "5000");
  EXPECT_EQ(valeur(requete, 1910, 1, 5), "8000");
  EXPECT_EQ(valeur(requete, 1910, 1, 6), "8000");
  // The counters are indexed from 0, so these are acts 1 and 2. A non-zero counter marks the
  // amount as the user's, which `MontantsAMC_MarquerActes` later prefers to the answer's marker.
  EXPECT_EQ(TarificationZUV_Etat().compteurs[0], 1);
  EXPECT_EQ(TarificationZUV_Etat().compteurs[1], 1);
  EXPECT_TRUE(titres_montres().empty());
}

TEST_F(MontantsAMC, the_initial_dialog_shows_the_given_amounts_and_takes_the_users_entries) {
  facture({entete(1), acte(1, "5000", "2000"), entete(2), acte(2, "7000", "2000"),
           totaux("12000", "4000")});
  flux("AMC", "Total_montant_remboursable", "100.00");
  Octets requete;
  copier_facture(requete);
  std::vector<std::string> textes;
  std::vector<double> valeurs;
  const int32_t r = avec_dialogues(
      "Définition initiale des montants AMC|801=45|OK\n",
      [&] { return MontantsAMC_Initiaux(requete.data(), requete.size(), &utilise_); },
      [&] {
        textes.clear();  // called at each turn of the wait
        valeurs.clear();
        for (int32_t i = 0; i < 4; ++i) textes.push_back(Dlg_LireTexte(i) ? Dlg_LireTexte(i) : "");
        for (int32_t j = 0; j < 3; ++j) {
          double v = -1;
          Dlg_LireNombre(j, &v);
          valeurs.push_back(v);
        }
      });
  ASSERT_EQ(r, 1);
  ASSERT_EQ(textes.size(), 4u);
  EXPECT_EQ(textes[0], "Toutes les sommes sont en euros");
  EXPECT_EQ(textes[1].rfind("Acte 1 (", 0), 0u) << textes[1];
  EXPECT_EQ(textes[3], "Total facture :");
  EXPECT_EQ(valeurs, (std::vector<double>{30.0, 50.0, 80.0}));
  // Act 2 entered as 45.00; the total line as shown.
  EXPECT_EQ(valeur(requete, 1610, 1, 15), "3000");
  EXPECT_EQ(valeur(requete, 1610, 2, 15), "4500");
  EXPECT_EQ(valeur(requete, 1910, 1, 6), "8000");
}

TEST_F(MontantsAMC, amounts_per_act_that_do_not_read_stop_under_strict_syntax_else_keep_the_invoice_amount) {
  struct Cas {
    int32_t stricte;
    const char* liste;
    int32_t resultat;
    const char* acte2;
  };
  // Items are separated by "+", and both the comma and the dot serve as decimal mark: "12,50+7.5"
  // gives 1250 and 750. Under strict syntax "abc" stops the step with result 0; under lax syntax
  // it is passed over and act 2 keeps the 700 it had on the invoice.
  const Cas cas[] = {
      {1, "12,50+abc", 0, nullptr},
      {0, "12,50+abc", 1, "700"},
      // An empty item ends the walk: act 2 keeps its amount whatever the setting.
      {1, "12,50+", 1, "700"},
      {1, "12,50+7.5", 1, "750"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.liste);
    Configuration_Reglages().syntaxe_stricte = c.stricte;
    facture({entete(1), acte(1, "5000", "2000", "100"), entete(2), acte(2, "5000", "2000", "700"),
             totaux("10000", "4000")});
    flux("AMC", "Montant_remboursable", c.liste);
    Octets requete;
    copier_facture(requete);
    monde().mode = 0x20;
    monde().boites.clear();
    EXPECT_EQ(MontantsAMC_Initiaux(requete.data(), requete.size(), &utilise_), c.resultat);
    if (c.resultat == 0) {
      ASSERT_EQ(monde().boites.size(), 1u);
      EXPECT_EQ(monde().boites[0].texte, "Erreur de saisie Montant rembousable");
      EXPECT_EQ(monde().boites[0].titre, vers_w1252("Champ de donnée Actes - AMC invalide"));
      // The first item, 12,50, reads correctly, yet act 1 still holds 100: a list refused for a
      // later item must not leave the request half updated.
      EXPECT_EQ(valeur(requete, 1610, 1, 15), "100") << "the request is left as it was";
    } else {
      EXPECT_EQ(valeur(requete, 1610, 1, 15), "1250");
      EXPECT_EQ(valeur(requete, 1610, 2, 15), c.acte2);
    }
  }
}

// Unlike a per-act item under lax syntax, an unreadable total gives 0 here without the test
// touching the strictness setting. The error box comes before the amounts dialog, which is never
// opened.
TEST_F(MontantsAMC, a_total_that_does_not_read_ends_the_pricing) {
  facture({entete(1), acte(1, "5000", "2000"), totaux("5000", "2000")});
  flux("AMC", "Total_montant_remboursable", "douze");
  Octets requete;
  copier_facture(requete);
  EXPECT_EQ(MontantsAMC_Initiaux(requete.data(), requete.size(), &utilise_), 0);
  ASSERT_EQ(monde().boites.size(), 1u);
  EXPECT_EQ(monde().boites[0].texte, "Erreur de saisie Total montant rembousable");
  EXPECT_TRUE(titres_montres().empty());
}

// ---------------------------------------------------------------------------------------------
// Local amounts.

TEST_F(MontantsAMC, the_whole_remaining_amount_is_each_acts_total_less_its_amo_never_below_zero) {
  facture({entete(1, "5000"), acte(1, "5000", "2000"), entete(2, "1000"), acte(2, "1000", "2000"),
           totaux("6000", "4000")});
  // A leftover amount in the main profile, there to show that the step does not use it and removes
  // the key. The computed list, 5000 - 2000 = 30.00 and 1000 - 2000 held at 0.00, goes to the act
  // flux file instead.
  profil("AMC", "Montant_remboursable", "9.99");
  flux("Prestation", "Code", "C");  // the act data flux is Actes.par
  Octets travail;
  copier_facture(travail);
  MontantsAMC_Locaux(1, travail.data(), travail.size(), &utilise_);
  EXPECT_EQ(Ini_LireCle("AMC", "Montant_remboursable", "", actes_par().c_str()), "30.00+0.00");
  EXPECT_EQ(valeur(travail, 1610, 1, 15), "3000");
  EXPECT_EQ(valeur(travail, 1610, 2, 15), "0");
  EXPECT_EQ(Ini_LireCle("AMC", "Montant_remboursable", "(none)", Chemin_ProfilPrincipal()), "(none)");
  EXPECT_TRUE(titres_montres().empty());
}

// ---------------------------------------------------------------------------------------------
// Modifications.

// An attribute holds for its amount field in every line of a group: field 16 of 3790 for the
// acts 1610 (amount 15), field 11 for the allowances 1620 (amount 10), field 7 for the total.
struct CasAttributs {
  // Two-letter codes, as the two tests below pin them: "OO" shows the line with its amount in the
  // text and no entry field, "OF" and "FF" give it an entry field, and "NF" leaves the line out
  // altogether.
  const char* acte;
  const char* indemnite;
  const char* total;
  std::vector<std::string> textes;  // after the heading; "…" stands for the act's description
  int32_t champs;
};

class AttributsMontantsAMC : public MontantsAMC {
 protected:
  // Runs the modification dialog with one attribute for each kind of line, accepts it unchanged
  // and compares the lines and the number of entry fields. Act 1's 2300 is under its cap of 3000,
  // so accepting must leave it as it was.
  void verifier(const CasAttributs& c) {
    const GroupeEssai indemnite{1620, {"2", "20261201", "IFD", "250", "1", "", "250", "70", "175",
                                       "2300", ""}};
    facture({entete(1), acte(1, "5000", "2000", "2300"), entete(2), indemnite,
             totaux("10000", "4000", "3300", "3300")});
    // The vector counts from 0 and the group's fields from 1, so index 15 is field 16. An
    // attribute thus sits at the index equal to its amount's field number: 15 for an act, 10 for
    // an allowance, 6 for the total.
    std::vector<std::string> attributs(16, "");
    attributs[6] = c.total;
    attributs[10] = c.indemnite;
    attributs[15] = c.acte;
    Octets reponse = thelvane::test::zone_essai(
        {entete(1), acte(1, "5000", "2000", "2300"), entete(2), indemnite,
         totaux("10000", "4000", "3300", "3300"), {3790, attributs}});
    std::vector<std::string> textes;
    int32_t champs = 0;
    const int32_t r = avec_dialogues(
        "Modifications éventuelles de tarif. AMC|OK\n",
        [&] { return MontantsAMC_Modifier(reponse.data(), reponse.size(), nullptr, 0); },
        [&] {
          textes.clear();  // called at each turn of the wait
          // Starts at 1 to skip the heading in text 0, and stops at the first missing or empty
          // text. Entry fields are counted in the same way, up to the first without a tabulation
          // rank.
          for (int32_t i = 1; Dlg_LireTexte(i) != nullptr && Dlg_LireTexte(i)[0] != '\0'; ++i)
            textes.push_back(Dlg_LireTexte(i));
          for (champs = 0; Dlg_LirePosition('N', champs).tabulation > 0;) ++champs;
        });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(textes.size(), c.textes.size()) << ::testing::PrintToString(textes);
    for (std::size_t i = 0; i < textes.size(); ++i) {
      const std::string& attendu = c.textes[i];
      const std::size_t coupe = attendu.find("…");
      if (coupe == std::string::npos) {
        EXPECT_EQ(textes[i], attendu);
      } else {
        // The description depends on the act tables, so only the parts on either side of the "…"
        // are compared: "Acte 1 (…:2300" requires that start and the ending ":2300".
        const std::string fin = attendu.substr(coupe + std::strlen("…"));
        EXPECT_EQ(textes[i].rfind(attendu.substr(0, coupe), 0), 0u) << textes[i];
        EXPECT_EQ(textes[i].substr(textes[i].size() - fin.size()), fin) << textes[i];
      }
    }
    EXPECT_EQ(champs, c.champs);
    EXPECT_EQ(champ(1610, 1, 15), "2300");
  }
};

TEST_F(AttributsMontantsAMC, a_line_shown_only_carries_its_amount_and_a_line_marked_n_is_left_out) {
  verifier({"OO", "NF", "OF", {"Acte 1 (…:2300", "Total facture :"}, 1});
}

TEST_F(AttributsMontantsAMC, editable_lines_get_a_field_and_a_total_shown_only_its_amount) {
  verifier({"FF", "OF", "OO", {"Acte 1 (…:", "Acte 2 (…:", "Total facture : 3300"}, 2});
}

TEST_F(MontantsAMC, a_changed_total_unlike_the_acts_sum_warns_and_marks_every_act_as_the_users) {
  facture({entete(1), acte(1, "5000", "2000", "1000"), {2020, {"1", "0"}}, entete(2),
           acte(2, "5000", "2000", "2000"), totaux("10000", "4000", "3000", "3000")});
  // The answer's total, 2500, differs from the invoice's 3000 and from the acts' sum, 1000 + 2000.
  // The total is kept as given and the mismatch reported; since no single act explains it, both
  // get the marker 1 although their amounts did not move.
  Octets reponse = thelvane::test::zone_essai(
      {entete(1), acte(1, "5000", "2000", "1000"), entete(2), acte(2, "5000", "2000", "2000"),
       totaux("10000", "4000", "2500", "2500")});
  monde().mode = 0x20;  // applied as it stands
  EXPECT_EQ(MontantsAMC_Modifier(reponse.data(), reponse.size(), reponse.data(), reponse.size()), 1);
  EXPECT_EQ(champ(1910, 1, 5), "2500");
  EXPECT_EQ(champ(1910, 1, 6), "2500");
  EXPECT_EQ(champ(1610, 1, 15), "1000");
  EXPECT_EQ(signalements(), "Total AMC incohérent avec le reste des montants");
  EXPECT_TRUE(monde().boites.empty());
  // The markers: act 1's before its complement group, act 2's at the end of its block.
  const std::string texte = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_NE(texte.find("|\n2010|1|1\n2020|1|0\n1600|2|"), std::string::npos) << texte;
  EXPECT_NE(texte.find("|\n2010|2|1\n1910|"), std::string::npos) << texte;
}

TEST_F(MontantsAMC, a_changed_act_amount_is_capped_and_marked_and_the_total_follows_the_acts) {
  facture({entete(1), acte(1, "5000", "2000", "1000"), entete(2), acte(2, "5000", "2000", "2000"),
           totaux("10000", "4000", "3000", "3000")});
  Octets reponse = thelvane::test::zone_essai(
      {entete(1), acte(1, "5000", "2000", "1000"), entete(2), acte(2, "5000", "2000", "2000"),
       totaux("10000", "4000", "3000", "3000"),
       // The total shown only; the acts' amounts may be changed.
       {3790, {"", "", "", "", "", "", "OO", "", "", "", "", "", "", "", "", "OF"}}});
  const int32_t r = avec_dialogues(
      "Modifications éventuelles de tarif. AMC|800=40|OK\n",
      [&] { return MontantsAMC_Modifier(reponse.data(), reponse.size(), nullptr, 0); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(champ(1610, 1, 15), "3000");
  EXPECT_EQ(champ(1610, 2, 15), "2000");
  EXPECT_EQ(champ(1910, 1, 6), "5000");
  const std::string texte = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_NE(texte.find("2010|1|1\n1600|2"), std::string::npos) << texte;
  EXPECT_EQ(texte.find("2010|2|"), std::string::npos) << texte;
  ASSERT_EQ(monde().boites.size(), 1u);
  EXPECT_EQ(monde().boites[0].titre, "Avertissement sur montant AMC 1");
}

// Refusal must clear the whole invoice, including act 2, which the answer does not mention: the
// AMC amounts become empty rather than 0, both totals are emptied, and the 2010 markers already
// present are removed.
TEST_F(MontantsAMC, refused_modifications_empty_the_complementary_part) {
  facture({entete(1), acte(1, "5000", "2000", "1000"), {2010, {"1", "X"}}, entete(2),
           acte(2, "5000", "2000", "2000"), {2010, {"2", "1"}}, totaux("10000", "4000", "3000", "3000")});
  Octets reponse = thelvane::test::zone_essai(
      {entete(1), acte(1, "5000", "2000", "1000"), totaux("10000", "4000", "3000", "3000")});
  const int32_t r = avec_dialogues(
      "Modifications éventuelles de tarif. AMC|Annuler\n",
      [&] { return MontantsAMC_Modifier(reponse.data(), reponse.size(), nullptr, 0); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(champ(1610, 1, 15), "");
  EXPECT_EQ(champ(1610, 2, 15), "");
  EXPECT_EQ(champ(1910, 1, 5), "");
  EXPECT_EQ(champ(1910, 1, 6), "");
  EXPECT_EQ(thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise).find("2010|"),
            std::string::npos);
  bool vu = false;
  for (const auto& d : coquille_.dialogues())
    vu = vu || (d.texte == vers_w1252("Pas de montant accepté") &&
                d.titre == "Interruption de la tarification ZUV");
  EXPECT_TRUE(vu);
}

TEST_F(MontantsAMC, a_total_left_out_of_the_dialog_still_follows_the_acts) {
  facture({entete(1), acte(1, "5000", "2000", "1000"), entete(2), acte(2, "5000", "2000", "2000"),
           totaux("10000", "4000", "9999", "9999")});
  std::vector<std::string> attributs(16, "OF");
  // Leaves the total's line out while the acts stay editable. The stale 9999 must still be
  // replaced by 1000 + 2000 = 3000, and no marker appears because neither act's amount changed.
  attributs[6] = "NF";
  Octets reponse = thelvane::test::zone_essai(
      {entete(1), acte(1, "5000", "2000", "1000"), entete(2), acte(2, "5000", "2000", "2000"),
       totaux("10000", "4000", "9999", "9999"), {3790, attributs}});
  monde().mode = 0x20;
  EXPECT_EQ(MontantsAMC_Modifier(reponse.data(), reponse.size(), nullptr, 0), 1);
  EXPECT_EQ(champ(1910, 1, 5), "3000");
  EXPECT_EQ(champ(1910, 1, 6), "3000");
  EXPECT_EQ(thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise).find("2010|"),
            std::string::npos);
}

TEST_F(MontantsAMC, the_amount_model_is_never_written_past_its_fields) {
  // 400 acts: the model holds 334 lines; the acts past them get no line and keep their amounts.
  // Without attributes every act shown takes the answer's amount as the user's.
  std::vector<GroupeEssai> g;
  for (int n = 1; n <= 400; ++n) {
    g.push_back(entete(n));
    g.push_back(acte(n, "5000", "2000", "100"));
  }
  g.push_back(totaux("2000000", "800000", "40000", "40000"));
  facture(g);
  std::vector<GroupeEssai> gr = g;
  // Headers sit at even indexes and acts at odd ones; the bound leaves out the totals group at the
  // end. Element 14 is field 15, the AMC amount, so the answer proposes 200 where the invoice has
  // 100.
  for (std::size_t i = 1; i < gr.size() - 1; i += 2) gr[i].second[14] = "200";
  Octets reponse;
  for (const auto& x : gr) {
    const Octets o = thelvane::test::zone_essai({x});
    reponse.insert(reponse.end(), o.begin(), o.end());
  }
  monde().mode = 0x20;
  EXPECT_EQ(MontantsAMC_Modifier(reponse.data(), reponse.size(), nullptr, 0), 1);
  // Act 334 takes the last line of the model and gets the answer's 200. Act 335 is the first
  // without a line, so its 100 shows that the step stopped at the limit.
  EXPECT_EQ(champ(1610, 334, 15), "200");
  EXPECT_EQ(champ(1610, 335, 15), "100");
  EXPECT_EQ(champ(1610, 400, 15), "100");
}

// ---------------------------------------------------------------------------------------------
// Act markers.

TEST_F(MontantsAMC, act_markers_come_from_the_users_amounts_else_from_the_answer) {
  facture({entete(1), acte(1, "5000", "2000"), entete(2), acte(2, "5000", "2000"), entete(3),
           acte(3, "5000", "2000"), {2010, {"3", "Z"}}, totaux("15000", "6000")});
  Octets reponse = thelvane::test::zone_essai(
      {entete(1), acte(1, "5000", "2000"), {2010, {"1", "A"}}, entete(2), acte(2, "5000", "2000"),
       {2010, {"2", "B"}}, entete(3), acte(3, "5000", "2000"), {2010, {"3", " "}},
       totaux("15000", "6000")});
  // Index 0 is act 1, so its marker must be "1" even though the answer offers "A". Act 2 has no
  // user amount and takes "B" from the answer.
  TarificationZUV_Etat().compteurs[0] = 1;  // act 1's amount set by the user
  MontantsAMC_MarquerActes(reponse.data(), reponse.size());
  const std::string texte = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_NE(texte.find("2010|1|1\n1600|2"), std::string::npos) << texte;
  EXPECT_NE(texte.find("2010|2|B\n1600|3"), std::string::npos) << texte;
  // A blank marker writes nothing: act 3 keeps its own.
  EXPECT_NE(texte.find("2010|3|Z\n1910"), std::string::npos) << texte;
  EXPECT_EQ(Acte_AMarqueurAMC(1610, 1, reponse.data(), reponse.size()), 1);
  EXPECT_EQ(Acte_MarquerAMC(1610, 1, 1, '\0'), 1);
}

}  // namespace
