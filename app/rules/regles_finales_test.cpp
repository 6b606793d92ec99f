// The final rules over whole invoices: the B2 size limit, the unit-price order, the care baskets
// and their marks, the care-pathway situations (emergency, installation, direct access), the
// post-AMC sale price limit, and the rules switch; each report read back from Erreurs.par by
// python3.
#include "regles_finales.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cloture_facture.h"
#include "complements_facture.h"
#include "cp1252.h"
#include "forcages.h"
#include "parcours_soins_regles.h"
#include "profils.h"
#include "rapport_regles.h"
#include "rapport_regles_essai_test.h"
#include "simulation.h"
#include "support_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::GroupeEssai;
using Champs = std::vector<std::string>;

// One act of group 1610 with its block.
struct Acte {
  // Explicit, so a case table has to write Acte{} for a default act: a bare {} or a lone string
  // does not convert. The arguments follow the members' order. The default date is the
  // Date_du_jour that SetUp sets, so the usual act is dated today.
  explicit Acte(std::string code_ = "C", std::string date_ = "202612140000", std::string prix_ = "",
                std::string honoraires_ = "", std::string amo_ = "", std::string amc_ = "",
                std::string jour_ = "", std::vector<GroupeEssai> bloc_ = {})
      : code(std::move(code_)), date(std::move(date_)), prix(std::move(prix_)),
        honoraires(std::move(honoraires_)), amo(std::move(amo_)), amc(std::move(amc_)),
        jour(std::move(jour_)), bloc(std::move(bloc_)) {}
  std::string code, date;
  std::string prix;  // unit price
  std::string honoraires, amo, amc;
  // Goes to 1610/5, next to the code in 1610/4. The emergency case pairs code "CUR" with "U" here.
  std::string jour;
  // Groups written right after the act's 1610 and before its 2020. Their position ties them to the
  // act; their first field is whatever the test gave and is not renumbered.
  std::vector<GroupeEssai> bloc;
  // Neither is a constructor argument: a test sets them on a named act before passing it to
  // invoice().
  std::string qualificatif, ald;  // 1610/7, 1600/4
};

// Reports of a run: the error (code and message) and the warnings, "-" for none.
struct Rapport {
  // The default {} expects a clean run. Code and message are compared with valeur(), which answers
  // "-" for a missing key, while the warnings are compared with signalements() and so stay empty
  // when there are none.
  std::string code = "-", message = "-", signalements;
};

// Each test goes through the same steps: set the fixture's fields, build the zone with invoice()
// or facture(), run a rule or a group, then look at the answer, the zone's fields and the reports.
// GoogleTest builds a new fixture for each test, so changed fields do not reach the next one, but
// process-wide state such as EtatRegles() does.
class ReglesFinales : public essai_regles::EssaiRegles {
 protected:
  // Tables the rules look up by name. Those whose lines matter to one test (Tabcodrc, Table5b,
  // Lpp, Table12) are written by that test through table().
  std::vector<std::string> tables() const override {
    return {"PdSInst", "PdS16_1", "PdS16_2", "actderog", "Specialx"};
  }
  void SetUp() override {
    EssaiRegles::SetUp();
    // The state word is shared by the whole process, so bits left by an earlier test would still
    // be set here.
    EtatRegles() = 0;
    // A fixed today keeps ages and installation delays stable: a patient born on 01/01/1996 is 30
    // on this date, whenever the tests run.
    profil(Ini_SectionParametres(), "Date_du_jour", "14/12/26");
  }

  // A table of the test's own, beside the norm's (cp1252, CR LF).
  void table(const std::string& nom, const std::vector<std::string>& lignes) {
    // The data lines have to stand between #DEBUT and #FIN. Each is converted from the source's
    // UTF-8, since a field such as "Néant" is two bytes longer or shorter depending on the
    // encoding of its accent.
    std::string t = "Table d'essai\r\nVersion: 1\r\n#DEBUT\r\n";
    for (const std::string& l : lignes) t += essai_regles::vers_w1252(l) + "\r\n";
    t += "#FIN\r\n";
    thelvane::test::ecrire_fichier(dossier_ / ("Tables/" + nom + ".tab"), t);
  }

  // An invoice of speciality `specialite`, situation code `situation` ("" none), treating doctor
  // declared, and these acts.
  void invoice(const std::vector<Acte>& actes, const std::string& specialite = "24",
               const std::string& situation = "", const std::string& naissance = "19960101") {
    // Fields are counted from 1: the situation is 1100/7, the speciality 1120/6, the birth date
    // 1130/4 and the coverage 1130/7. The 1440 group is present but empty so that the letter 'T'
    // of a forced rule has a field to land in, read back as champ(1440, 1, 1).
    std::vector<GroupeEssai> g = {
        {1100, {"0", "0", "", "", "", "", situation}},
        {1110, {"000000001", "", "202612140000"}},
        {1120, {"751234567", "", "", "", "1", specialite}},
        {1130, {"", nir_, "", naissance, "", "00", couverture_, "0000"}},
        {1180, {declaration_, "O"}},
        {1440, {"", "", ""}},
        {1511, {"", ""}},
    };
    for (std::size_t i = 0; i < actes.size(); ++i) {
      const Acte& a = actes[i];
      const std::string n = std::to_string(i + 1);
      // The act entry names the group and the occurrence that hold the act. The second act gives
      // {2, 1610, 2}, and its 1610 and 2020 carry the same 2, which is the number the reports show
      // in brackets.
      g.push_back({1600, {n, "1610", n, a.ald}});
      g.push_back({1610, {n, a.date, "0", a.code, a.jour, a.honoraires, a.qualificatif, "100", "1", "0",
                          a.prix, "", "", a.amo, a.amc, ""}});
      for (const GroupeEssai& b : a.bloc) g.push_back(b);
      g.push_back({2020, {n, ""}});
    }
    // These follow the last act, so they do not fall inside an act's block. They serve for groups
    // of the whole invoice, such as the 1211 prescriber or the 1515 of free medical care.
    for (const GroupeEssai& e : en_plus_) g.push_back(e);
    facture(g);
  }
  // Runs on the shared ZoneFacture, so invoice() or facture() must come first. The rules may write
  // to that zone (2000 marks, letter 'T'), and champ() afterwards reads the result, not the
  // invoice as built.
  int32_t finales() {
    return Regles_Finales(0, ZoneFacture.donnees, ZoneFacture.utilise, Chemin_ProfilPrincipal());
  }
  int32_t post_amc() {
    return Regles_FinalesPostAMC(0, ZoneFacture.donnees, ZoneFacture.utilise,
                                 Chemin_ProfilPrincipal());
  }
  // Each case's error (code, message) and warnings against its Erreurs.par as read back.
  template <typename Cas>
  static void verifier_rapports(const std::vector<Cas>& cas,
                                const std::vector<std::map<std::string, std::string>>& lus) {
    // Reports are matched to cases by position, and lus[i] is not bounds-checked: the caller has
    // to keep exactly one report per case, in the order of the table.
    for (std::size_t i = 0; i < cas.size(); ++i) {
      SCOPED_TRACE(cas[i].nom);
      EXPECT_EQ(valeur(lus[i], "Erreur/Code"), cas[i].rapport.code);
      EXPECT_EQ(valeur(lus[i], "Erreur/Message"), cas[i].rapport.message);
      EXPECT_EQ(signalements(lus[i]), cas[i].rapport.signalements);
    }
  }

  // Read by invoice() when it builds the zone, so a change made after that call has no effect
  // until the next one. The values stay from one case to the next within a test.
  std::string nir_ = "1800000000000", couverture_ = "", declaration_ = "S";
  std::vector<GroupeEssai> en_plus_;  // head groups added at the end

  // Keys are "Section/Key". A missing key gives "-", which lets a case table state that no error
  // was reported.
  static std::string valeur(const std::map<std::string, std::string>& e, const std::string& cle) {
    const auto it = e.find(cle);
    return it == e.end() ? "-" : it->second;
  }
};

// The presence of a 2100 group is what makes an act count as CCAM in the unit-price rule, and it
// adds one B2 record.
const GroupeEssai kCCAM = {2100, {"1", "AAFA001"}};

// The limit falls between two whole acts: 333 x 3 = 999 records pass and 334 x 3 = 1002 do not.
// The rule is checked alone first, then through the whole group with its report.
TEST_F(ReglesFinales, the_b2_invoice_holds_at_most_999_detail_records) {
  struct Cas {
    const char* nom;
    std::vector<Acte> actes;
    int64_t records;
  };
  Acte detaille;
  // Six codes start two groups of five, hence two records. With 3 for the act, one for each of the
  // two 1730, one for the 1860 and one for the 2100, the act needs 9.
  for (int i = 0; i < 6; ++i) detaille.bloc.push_back({1710, {"1", "0000"}});  // two records
  detaille.bloc.push_back({1730, {"1", "1234567"}});
  detaille.bloc.push_back({1730, {"1", "2345678"}});
  detaille.bloc.push_back({1860, {"1", "11"}});
  detaille.bloc.push_back(kCCAM);
  const std::vector<Cas> cas = {
      {"333 plain acts", std::vector<Acte>(333), 999},
      {"334 plain acts", std::vector<Acte>(334), 1002},
      {"one act with its details", {detaille}, 3 + 2 + 2 + 1 + 1},
      {"five detail codes are one record", {Acte{"C", "202612140000", "", "", "", "", "",
                                                 std::vector<GroupeEssai>(5, {1710, {"1", "0"}})}},
       4},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    invoice(c.actes);
    int64_t n = 0;
    const int32_t r = Regle_NombreActesB2(ZoneFacture.donnees, ZoneFacture.utilise, &n);
    EXPECT_EQ(n, c.records);
    // The count has just been checked against the table, so the expected answer can be derived
    // from it: 999 passes, 1000 would not.
    EXPECT_EQ(r, n < 1000 ? 1 : 0);
  }

  invoice(std::vector<Acte>(333));
  EXPECT_EQ(finales(), 1);
  const std::string passe = garder_erreurs();
  invoice(std::vector<Acte>(334));
  EXPECT_EQ(finales(), 0);
  const auto lus = relire({passe, garder_erreurs()});
  EXPECT_EQ(valeur(lus[0], "Erreur/Message"), "-");
  EXPECT_EQ(valeur(lus[1], "Erreur/Message"), "Nombre d'actes trop important");
  EXPECT_EQ(valeur(lus[1], "Erreur/Titre"), "Erreur de norme B2");
}

TEST_F(ReglesFinales, the_highest_unit_price_of_a_date_comes_first_among_its_ccam_acts) {
  // The 2100 block is what brings these acts into the comparison; the dearer "C" act at 900 below
  // has none and is ignored.
  const auto ccam = [](const char* prix, const char* date) {
    return Acte{"ACO", date, prix, "", "", "", "", {kCCAM}};
  };
  struct Cas {
    const char* nom;
    std::vector<Acte> actes;
    int32_t attendu;
  };
  // The comparison runs within one date: 100 then 150 fails on a shared date and passes when the
  // dates differ. In the last case the empty price ends the walk, so the 150 after it is never
  // compared with the 100.
  const std::vector<Cas> cas = {
      {"100 then 150 on one date", {ccam("100", "202612140000"), ccam("150", "202612140000")}, 0},
      {"100 then 150 on two dates", {ccam("100", "202612130000"), ccam("150", "202612140000")}, 1},
      {"150 then 100", {ccam("150", "202612140000"), ccam("100", "202612140000")}, 1},
      {"a dearer non-CCAM act does not count",
       {ccam("100", "202612140000"), Acte{"C", "202612140000", "900"}}, 1},
      {"the walk stops at an unreadable price",
       {ccam("100", "202612140000"), ccam("", "202612140000"), ccam("150", "202612140000")}, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    invoice(c.actes);
    EXPECT_EQ(Regle_OrdrePrixUnitaire(ZoneFacture.donnees, ZoneFacture.utilise), c.attendu);
  }
  // The invoice for which the rule alone answers 0 passes the group: the failure is filed under
  // Signalements and does not refuse the invoice.
  invoice(cas[0].actes);
  EXPECT_EQ(finales(), 1);  // a warning
  EXPECT_EQ(signalements(), "L'acte de Prix Unitaire le plus élevé n'est pas en première position");
  EXPECT_EQ(valeur(erreurs(), "Signalements/Titre_1"),
            "Attention : risque important de facture mal tarifiée");
}

TEST_F(ReglesFinales, mixed_care_baskets_warn_and_mark_the_acts_of_another_basket) {
  // Each line gives an act code and its basket, so the acts' codes alone decide which baskets the
  // invoice mixes.
  table("Tabcodrc", {"PA1,1", "PA2,2"});
  const GroupeEssai lpp = {1730, {"1", "1234567", "", "", "", "", "", "1"}};
  struct Cas {
    const char* nom;
    std::vector<std::string> codes;
    std::vector<std::string> marques;  // 2000/2 of each act's block, "-" none
  };
  const std::vector<Cas> cas = {
      {"baskets 1 and 2", {"PA1", "PA2"}, {"C", "C"}},
      {"baskets 1, 1 and 2", {"PA1", "PA1", "PA2"}, {"-", "-", "-"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::vector<Acte> actes;
    for (const std::string& code : c.codes) actes.push_back(Acte{code});
    // The 1730 goes on the last act alone, so each invoice holds one device line however many acts
    // it has.
    actes.back().bloc.push_back(lpp);
    invoice(actes, "60");
    EXPECT_EQ(finales(), 1);
    // Warning and marks are expected together, so the first act's expected mark also tells whether
    // the warning is due.
    const bool avertit = c.marques[0] == "C";
    EXPECT_EQ(signalements(),
              avertit ? "Incohérence des paniers de soins (panachage des paniers de soins)." : "");
    int32_t marque = 0;
    // Counts occurrences of group 2000, not acts: an unmarked act has no 2000 at all. If the
    // second act alone were marked, its mark would be occurrence 1 and carry the number 2 in
    // 2000/1.
    for (std::size_t i = 0; i < c.marques.size(); ++i) {
      if (c.marques[i] == "-") continue;
      ++marque;
      EXPECT_EQ(champ(2000, marque, 1), std::to_string(i + 1));
      EXPECT_EQ(champ(2000, marque, 2), c.marques[i]);
    }
    // The occurrence after the last expected mark must be missing, which catches a surplus mark.
    // When no mark is expected, this checks that there is no 2000 at all.
    EXPECT_EQ(champ(2000, marque + 1, 2), "<absent>");
    // Both cases read the current report directly, so the first one's warning has to go before the
    // second runs.
    effacer_erreurs();
  }
}

TEST_F(ReglesFinales, the_declared_care_pathway_situation_must_hold) {
  // The line pairs code CUR with "U", the value the emergency act carries in 1610/5.
  table("Table5b", {"CUR,U,so"});
  essai_regles::monde().mode = kInteractionAutomatique;
  const Acte urgence{"CUR", "202612140000", "", "", "", "", "U"};
  struct Cas {
    const char* nom;
    std::string situation, specialite;
    std::vector<Acte> actes;
    std::map<std::string, std::string> reglages;  // "section/key" of the main profile
    int32_t attendu;
    const char* code;  // [Erreur] Code, "-" none
    std::string naissance = "19960101";  // 30 years old
  };
  // Delays and ages count from 14/12/26: an installation on 14/06/26 is six months old and passes,
  // one on 14/12/2024 is two years old and fails. Both year forms, two and four digits, are
  // exercised. For situation 10 the patient of 30 falls within 26-150, while the one born in 2016
  // is 10 and fails with P2155.
  const std::vector<Cas> cas = {
      {"emergency act, situation 2", "2", "24", {urgence}, {}, 1, "-"},
      {"emergency act, situation 1", "1", "24", {urgence}, {}, 0, "P2151"},
      {"no emergency act, situation 1", "1", "24", {Acte{}}, {}, 1, "-"},
      {"emergency act, no situation", "", "24", {urgence}, {}, 1, "-"},
      {"installed 6 months ago", "6", "01", {Acte{}}, {{"PS/Date_installation", "14/06/26"}}, 1, "-"},
      {"installed 2 years ago", "6", "01", {Acte{}}, {{"PS/Date_installation", "14/12/2024"}}, 0,
       "P2152"},
      {"not a general practitioner", "6", "24", {Acte{}}, {{"PS/Date_installation", "14/06/26"}}, 0,
       "P2152"},
      {"under-served zone without its zone", "7", "24", {Acte{}},
       {{"PS/Date_installation", "14/06/26"}}, 0, "P2153"},
      {"under-served zone", "7", "24", {Acte{}},
       {{"PS/Date_installation", "14/06/26"}, {"PS/Zone", "Z1"}}, 1, "-"},
      {"direct access, any age", "9", "07", {Acte{}}, {}, 1, "-"},
      {"direct access at 30 for 0-25", "9", "15", {Acte{}}, {}, 0, "P2154"},
      {"direct access without a line", "9", "01", {Acte{}}, {}, 0, "P2154"},
      {"outside direct access at 30 for 26-150", "10", "15", {Acte{}}, {}, 1, "-"},
      {"outside direct access at 10", "10", "15", {Acte{}}, {}, 0, "P2155", "20160101"},
  };
  std::vector<std::string> fichiers;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Starts from an empty profile, as a PS/Date_installation or PS/Zone left by the previous case
    // would change the answer. Deleting the file also loses Date_du_jour, which is why it is
    // written again before the case's own settings.
    std::remove(Chemin_ProfilPrincipal());
    Ini_ReinitialiserPourTests();
    profil(Ini_SectionParametres(), "Date_du_jour", "14/12/26");
    for (const auto& [cle, v] : c.reglages) {
      // Splits at the first slash: "PS/Zone" becomes section "PS" and key "Zone".
      const std::size_t s = cle.find('/');
      if (s != std::string::npos) profil(cle.substr(0, s).c_str(), cle.substr(s + 1).c_str(), v.c_str());
    }
    invoice(c.actes, c.specialite, c.situation, c.naissance);
    EXPECT_EQ(finales(), c.attendu);
    fichiers.push_back(garder_erreurs());
  }
  const auto lus = relire(fichiers);
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    EXPECT_EQ(valeur(lus[i], "Erreur/Code"), cas[i].code);
  }
  // A forcible one carries its note in automatic mode; forced by the act flux it passes and
  // leaves the invoice letter 'T'.
  EXPECT_EQ(valeur(lus[1], "Erreur/Message"),
            "Situation Urgence du parcours de soins non justifiée (cette règle peut être forcée)");
  std::remove(Chemin_ProfilPrincipal());
  Ini_ReinitialiserPourTests();
  // The accented section name is converted to cp1252. This is the invoice refused with P2151 in
  // the table above; the forcing turns the answer into 1.
  flux("Forçage"_w1252.c_str(), "P2151", "O");
  invoice({urgence}, "24", "1");
  EXPECT_EQ(finales(), 1);
  EXPECT_EQ(champ(1440, 1, 1), "T");
  // The act flux's own delay for a recently installed practitioner replaces the table's and
  // leaves the letter 'T' too.
  std::remove(Chemin_ProfilPrincipal());
  // Drops the P2151 forcing written above, so that the 'T' checked next can come from the delay
  // alone.
  std::remove(actes_par().c_str());
  Ini_ReinitialiserPourTests();
  profil(Ini_SectionParametres(), "Date_du_jour", "14/12/26");
  profil("PS", "Date_installation", "14/12/2024");
  // The same installation date and speciality failed with P2152 in the table above; with this
  // delay of 1000 they pass.
  flux("Installation", "Durée_généraliste_nouvellement_installé"_w1252.c_str(), "1000");
  invoice({Acte()}, "01", "6");
  EXPECT_EQ(finales(), 1);
  EXPECT_EQ(champ(1440, 1, 1), "T");
}

TEST_F(ReglesFinales, care_pathway_exclusion_is_checked_only_without_a_declaration) {
  struct Cas {
    const char* nom;
    const char* date;                        // Date_du_jour
    std::vector<std::string> medecin;        // 1180, empty: absent
    int32_t attendu;
  };
  // The care pathway starts on 01/07/05: the day before passes without a declaration and the day
  // itself fails. A 1180 group with empty fields counts like a missing one.
  const std::vector<Cas> cas = {
      {"declared", "01/07/05", {"S", "O"}, 1},
      {"no declaration, before the care pathway", "30/06/05", {}, 1},
      {"no declaration, from the care pathway", "01/07/05", {}, 0},
      {"an empty declaration, before the care pathway", "30/06/05", {"", ""}, 1},
      {"an empty declaration, from the care pathway", "01/07/05", {"", ""}, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    profil(Ini_SectionParametres(), "Date_du_jour", c.date);
    // Built by hand because invoice() always writes a 1180 group, and some cases need it absent.
    std::vector<GroupeEssai> g = {{1100, {"0", "0"}}, {1120, {"751234567", "", "", "", "1", "24"}},
                                  {1600, {"1", "1610", "1"}},
                                  {1610, {"1", "200507010000", "0", "C"}}};
    if (!c.medecin.empty()) g.push_back({1180, c.medecin});
    facture(g);
    // Split bits left by an earlier run do not count; the check's bits are cleared after it.
    EtatRegles() = 0x01 | kEtatReglesFractionPatient | kEtatReglesFractionPS |
                   kEtatReglesFractionActes;
    EXPECT_EQ(Regle_ExclusionParcours(ZoneFacture.donnees, ZoneFacture.utilise), c.attendu);
    // The three split bits add up to 0x1C. With a declaration the word keeps its starting value,
    // 0x01 + 0x1C = 0x1D; without one the split bits are cleared and the unrelated 0x01 must
    // survive.
    EXPECT_EQ(EtatRegles(), c.medecin.empty() || c.medecin[0].empty() ? 0x01 : 0x1D);
  }
}

TEST_F(ReglesFinales, post_amc_amounts_stay_within_the_sale_price_limit) {
  // The last field is the limit per unit, 1000. With the 3 units of 1730/8 the act may reach 3000:
  // 2000 + 1000 equals it and passes, 2000 + 1001 = 3001 fails. Under speciality 24 the same 3001
  // passes, since the limit does not apply.
  table("Lpp", {"9990001,Essai,100,Néant,Néant,01/01/20,31/12/30,1000"});
  const GroupeEssai lpp = {1730, {"1", "9990001", "", "", "", "", "", "3"}};
  struct Cas {
    const char* nom;
    std::string specialite, amo, amc;
    int32_t attendu;
  };
  const std::vector<Cas> cas = {
      {"1000 x 3 against 2000 + 1000", "60", "2000", "1000", 1},
      {"1000 x 3 against 2000 + 1001", "60", "2000", "1001", 0},
      {"not a supplier", "24", "2000", "1001", 1},
  };
  std::vector<std::string> fichiers;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    invoice({Acte{"AAD", "202612140000", "", "3000", c.amo, c.amc, "", {lpp}}}, c.specialite);
    EXPECT_EQ(Regle_PrixLimiteVente(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), c.attendu);
    // The group must agree with the rule called alone, and it is the group that files the report
    // read back below.
    EXPECT_EQ(post_amc(), c.attendu);
    fichiers.push_back(garder_erreurs());
  }
  const auto lus = relire(fichiers);
  EXPECT_EQ(valeur(lus[0], "Erreur/Message"), "-");
  EXPECT_EQ(valeur(lus[1], "Erreur/Message"),
            "Le montant remboursable AMO n'est pas cohérent avec le prix limite de vente. [1]");
  EXPECT_EQ(valeur(lus[1], "Erreur/Titre"), "Erreur de tarification");
}

TEST_F(ReglesFinales, the_rules_switch_returns_1_after_reporting) {
  profil("FSE", "Règles"_w1252.c_str(), "N");
  table("Lpp", {"9990001,Essai,100,Néant,Néant,01/01/20,31/12/30,1000"});
  invoice({Acte{"AAD", "202612140000", "", "3000", "2000", "1001", "",
                {{1730, {"1", "9990001", "", "", "", "", "", "3"}}}}},
          "60");
  // The invoice is the one refused above for 3001 against 3000. With the switch at "N" the answer
  // becomes 1, yet the report must still be there with the same message.
  EXPECT_EQ(post_amc(), 1);
  const std::string post = garder_erreurs();
  invoice(std::vector<Acte>(334));
  EXPECT_EQ(finales(), 1);
  const auto lus = relire({post, garder_erreurs()});
  EXPECT_EQ(valeur(lus[0], "Erreur/Message"),
            "Le montant remboursable AMO n'est pas cohérent avec le prix limite de vente. [1]");
  EXPECT_EQ(valeur(lus[1], "Erreur/Message"), "Nombre d'actes trop important");
}

TEST_F(ReglesFinales, the_installer_fills_the_closing_and_the_msorb_derogation_test) {
  // Both service sets are emptied first, so whatever is found afterwards was put there by the
  // installer. The former sets are kept for restoring.
  const ServicesSimulation avant = Simulation_DefinirServices(ServicesSimulation{});
  const ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  ReglesFinales_Installer();
  facture({{1120, {"751234567", "", "", "", "", "24"}},
           {1600, {"1", "1610", "1"}},
           {1610, {"1", "202612140000", "0", "DRG"}}});
  // The two invoices differ in the act code alone, so the change from 1 to 0 comes from the
  // derogation-act test: DRG is such an act, DRZ is not.
  EXPECT_EQ(Facture_ReglementMSORB(ZoneFacture.donnees, ZoneFacture.utilise), 1);
  facture({{1120, {"751234567", "", "", "", "", "24"}},
           {1600, {"1", "1610", "1"}},
           {1610, {"1", "202612140000", "0", "DRZ"}}});
  EXPECT_EQ(Facture_ReglementMSORB(ZoneFacture.donnees, ZoneFacture.utilise), 0);
  // One call does two jobs: it puts the former closing services back and answers the installed
  // ones, which are then compared.
  const ServicesClotureFacture installees = ClotureFacture_DefinirServices(cloture);
  EXPECT_EQ(installees.Regles_Finales, &Regles_Finales);
  EXPECT_EQ(installees.Regles_FinalesPostAMC, &Regles_FinalesPostAMC);
  Simulation_DefinirServices(avant);
}

TEST_F(ReglesFinales, per_act_rules_report_with_the_act_number) {
  // Each line gives a secondary act and its support act, so SPR supports both ATL and SEC.
  table("Table12", {"ATL,SPR", "SEC,SPR"});
  struct Cas {
    const char* nom;
    std::vector<Acte> actes;
    std::string situation, declaration, couverture;
    std::vector<GroupeEssai> en_plus;
    int32_t attendu;
    Rapport rapport;
  };
  const auto acte = [](const char* code, const char* honoraires = "", const char* prix = "",
                       std::vector<GroupeEssai> bloc = {}) {
    // The order changes here: this helper takes the fees before the unit price, while Acte takes
    // the price first. acte("SPR", "", "1000") has a unit price of 1000, and acte("ATL", "500")
    // has fees of 500.
    return Acte(code, "202612140000", prix, honoraires, "", "", "", std::move(bloc));
  };
  Acte qualifie = acte("C");
  qualifie.qualificatif = "A";
  Acte ald = acte("C");
  ald.ald = "1";
  // The number has to be that of the act whose block holds the group: "1" for the support, "2" for
  // the secondary act.
  const auto exo = [](const char* n, const char* code) { return GroupeEssai{1820, {n, code}}; };
  // The ATL ceiling is half the support's unit price: for 1000, fees of 500 pass and 501 fail. A
  // secondary act of exemption 5 under a support of exemption 4 fails, but exemption 3 on the
  // secondary act or C on the support lets it pass. The qualifier and ALD cases warn and still
  // answer 1. The bracketed number is that of the act at fault.
  const std::vector<Cas> cas = {
      {"qualifier A with a declared treating doctor", {qualifie}, "", "S", "", {}, 1, {}},
      {"qualifier A outside the pathway", {qualifie}, "", "T", "", {}, 1,
       {"-", "-", "Qualificatif de la dépense peut-être incorrect dans le parcours de soins [1]"}},
      {"agreement 0 under free medical care", {acte("C", "", "", {{1840, {"1", "0"}}})}, "", "S", "",
       {{1515, {"X"}}}, 0,
       {"-", "Code accord D.E.P. incompatible avec la nature d'assurance SMG [1]", ""}},
      {"ATL within half its support's price", {acte("SPR", "", "1000"), acte("ATL", "500")}, "", "S",
       "", {}, 1, {}},
      {"ATL above half its support's price", {acte("SPR", "", "1000"), acte("ATL", "501")}, "", "S",
       "", {}, 0, {"-", "Montant affecté à l'acte ATL au delà du plafond autorisé [2]", ""}},
      {"secondary act of another exemption",
       {acte("SPR", "", "", {exo("1", "4")}), acte("SEC", "", "", {exo("2", "5")})}, "", "S", "", {}, 0,
       {"-",
        "Actes inhomogènes entre eux - l'acte secondaire ne porte pas les mêmes attributs que son acte support [2]",
        ""}},
      {"secondary act of exemption 3",
       {acte("SPR", "", "", {exo("1", "4")}), acte("SEC", "", "", {exo("2", "3")})}, "", "S", "", {}, 1, {}},
      {"support of exemption C",
       {acte("SPR", "", "", {exo("1", "C")}), acte("SEC", "", "", {exo("2", "5")})}, "", "S", "", {}, 1, {}},
      {"ALD asked without the coverage", {ald}, "", "S", "0", {}, 1,
       {"-", "-",
        "Droit à l'ALD pour cet acte non conforme à la couverture patient à cette date : l'ALD demandée n'a pas été pris en compte [1]"}},
      {"ALD asked with the coverage", {ald}, "", "S", "1", {}, 1, {}},
      {"MCE in situation 13", {acte("C"), acte("MCE")}, "13", "S", "", {}, 0,
       {"-", "Majoration non autorisée [2]", ""}},
  };
  std::vector<std::string> fichiers;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // All three are set for every case, since a value left by the previous one would go into this
    // invoice.
    declaration_ = c.declaration;
    couverture_ = c.couverture;
    en_plus_ = c.en_plus;
    invoice(c.actes, "24", c.situation);
    EXPECT_EQ(finales(), c.attendu);
    fichiers.push_back(garder_erreurs());
  }
  verifier_rapports(cas, relire(fichiers));
}

// The services are plain function pointers, to which a capturing lambda does not convert, so each
// case hands its answers to the doubles through these globals.
int32_t g_actprete = 0, g_actpreco = 0;

TEST_F(ReglesFinales, the_securing_mode_and_remote_acts_fit_the_invoice) {
  const ServicesSimulation simulation_avant = Simulation_DefinirServices(ServicesSimulation{});
  ServicesSimulation simulation;
  // The derogation cases depend on this test being installed, as the services have just been
  // replaced by an empty set.
  simulation.contient_acte_derogation = Facture_ContientActeActderog;
  Simulation_DefinirServices(simulation);
  // All four members are filled, so no fallback answers in their place; in particular the rights
  // request reports no error instead of "failed".
  ServicesReglesFinales doubles;
  doubles.ADRi_EnErreur = [] { return int32_t{0}; };
  doubles.Facture_ContientActprete = [](const uint8_t*, uint64_t) { return g_actprete; };
  doubles.Facture_ContientActpreco = [](const uint8_t*, uint64_t) { return g_actpreco; };
  doubles.Facture_ContientActpresc = [](const uint8_t*, uint64_t) { return int32_t{0}; };
  const ServicesReglesFinales avant = ReglesFinales_DefinirServices(doubles);
  // Erreurs.par keeps a line break of a message as a backslash.
  const std::string adri =
      "Appel au service ADRi non effectué au préalable :\\en cas d'absence de carte Orbile, et sans le "
      "secours du service ADRi, les droits AMO ne peuvent être estimés.";
  struct Cas {
    const char* nom;
    const char* type;
    std::vector<std::string> codes;
    std::string nir;
    int32_t actprete, actpreco;
    std::vector<GroupeEssai> en_plus;
    int32_t attendu;
    Rapport rapport;
  };
  const std::string fictif = "1555555000000";
  // Type "M" is refused for plain acts, passes with a warning for a derogation act, and for a
  // remote act passes once a 1211 names another prescriber. The fictitious number is refused in
  // degraded mode but does not by itself stop the remote act.
  const std::vector<Cas> cas = {
      {"degraded mode", "G", {"C"}, "1800000000000", 0, 0, {}, 1, {}},
      {"degraded mode with a derogation act", "g", {"DRG"}, "1800000000000", 0, 0, {}, 0,
       {"-", "Mode dégradé interdit dans ce cas", ""}},
      {"degraded mode with a fictitious number", "G", {"C"}, fictif, 0, 0, {}, 0,
       {"-", "Mode dégradé interdit dans ce cas", ""}},
      {"Korum without Orbile, plain acts", "M", {"C"}, "1800000000000", 0, 0, {}, 0,
       {"-", "Mode Korum sans Orbile interdit dans ce cas", ""}},
      {"Korum without Orbile, a derogation act and no rights result", "M", {"DRG"}, "1800000000000", 0,
       0, {}, 1, {"-", "-", adri}},
      {"a remote act without another prescriber", "M", {"C"}, fictif, 1, 0, {}, 0,
       {"P2157",
        "Prescription pour la définition du PS participant à un acte de télémédecine requise dans ce contexte",
        ""}},
      {"a remote act with another prescriber", "M", {"C"}, fictif, 1, 0,
       {{1211, {"123456789"}}}, 1, {}},
      {"a remote consultation", "S", {"C"}, "1800000000000", 0, 1, {}, 1,
       {"-", "-",
        "Le numéro de prescripteur saisi doit correspondre à celui du PS téléconsultant\\et de ce fait la "
        "présence d'autres prestations sur cette même facture n'est possible que pour des prestations "
        "prescrites par le même PS.\\(sinon il faut fractionner la facture)"}},
      {"IVG acts mixed with others", "S", {"IVE", "C"}, "1800000000000", 0, 0, {}, 0,
       {"P2158", "Panachage d'actes non autorisé dans le contexte IVG", ""}},
  };
  std::vector<std::string> fichiers;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Each case writes the same key again, so the profile need not be cleared between cases.
    profil("FSE", "Type", c.type);
    nir_ = c.nir;
    g_actprete = c.actprete;
    g_actpreco = c.actpreco;
    en_plus_ = c.en_plus;
    std::vector<Acte> actes;
    for (const std::string& code : c.codes) actes.push_back(Acte(code));
    invoice(actes);
    EXPECT_EQ(finales(), c.attendu);
    fichiers.push_back(garder_erreurs());
  }
  const auto lus = relire(fichiers);
  verifier_rapports(cas, lus);
  EXPECT_EQ(valeur(lus[1], "Erreur/Titre"), "Erreur de définition");
  // The services belong to the process, not to the fixture: left in place, the doubles would
  // answer in later tests too.
  ReglesFinales_DefinirServices(avant);
  Simulation_DefinirServices(simulation_avant);
}

}  // namespace
