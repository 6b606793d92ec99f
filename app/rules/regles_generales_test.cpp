// The general rules on invoice heads varied one group at a time: each failure reported (the
// boxes shown, Erreurs.par read back by python3), the accident-at-work organisms of the TableAT
// test norm with their questions answered and the act flux's overrides, the rules switch.
#include "regles_generales.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "rapport_regles.h"
#include "rapport_regles_essai_test.h"
#include "reglages_tiers_payant.h"
#include "requetes_vod_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using Groupes = std::map<uint16_t, std::optional<std::vector<std::string>>>;

// Common ground of the tests: `tete` builds an invoice head, `regles` runs the rules on it, and
// the boxes shown collect in essai_regles::monde(). The patient's rights zone is a global, so each
// test starts with an empty one and puts the former back; otherwise a management code could leak
// from one test into another.
class ReglesGenerales : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"TableR4", "TableAT", "Specialx"}; }
  void SetUp() override {
    EssaiRegles::SetUp();
    droits_avant_ = ZoneDroitsPatient;
    ZoneDroitsPatient = ZoneGroupes{};
  }
  void TearDown() override {
    // Restored before the base class takes its own setup down, the reverse of the order in SetUp.
    ZoneDroitsPatient = droits_avant_;
    EssaiRegles::TearDown();
  }
  // A sickness invoice head of régime 01 fund 751, dated 14 December 2026, with each change
  // applied (a group given without value is taken out).
  void tete(const Groupes& changes) {
    // This head passes the rules as it stands: convention 1, no flag raised, qualité "00", a birth
    // date long before the prescription and a sickness group without event date. A case therefore
    // fails only through what it changes.
    Groupes g = {
        {1100, std::vector<std::string>{"0", "0"}},
        {1110, std::vector<std::string>{"000000001", "", "202612140000"}},
        {1120, std::vector<std::string>{"751234567", "", "", "", "1", "24"}},
        {1130, std::vector<std::string>{"", "", "", "19800101", "", "00", "", "0000"}},
        {1310, std::vector<std::string>{"01", "751", "0751"}},
        {1440, std::vector<std::string>{"", "", ""}},
        {1511, std::vector<std::string>{"", ""}},
    };
    // A change replaces the whole group, so a case must give all the fields it needs, not just the
    // one it varies.
    for (const auto& [id, v] : changes) g[id] = v;
    std::vector<thelvane::test::GroupeEssai> z;
    // The map hands the groups over in ascending order of number, wherever the changes were
    // inserted.
    for (const auto& [id, v] : g)
      if (v) z.push_back({id, *v});
    facture(z);
  }
  int32_t regles() {
    // Passes ZoneFacture itself, so the rules recognise the invoice being built and follow its
    // length when a letter is noted.
    return Regles_Generales(0, ZoneFacture.donnees, ZoneFacture.utilise, Chemin_ProfilPrincipal());
  }
  // The titles of the boxes shown, joined by " | ".
  static std::string titres() {
    std::string t;
    for (const auto& b : essai_regles::monde().boites) t += (t.empty() ? "" : " | ") + b.titre;
    return t;
  }

  ZoneGroupes droits_avant_;
};

// Gives the braced list a definite type, so that in a Groupes map it becomes a vector of strings
// and is not matched against another constructor.
std::vector<std::string> v(std::initializer_list<std::string> l) { return l; }

// Each case changes the passing head and expects either no box or exactly one, which shows that a
// fault in one group does not set off another rule.
TEST_F(ReglesGenerales, each_head_rule_reports_its_failure) {
  struct Cas {
    const char* nom;
    Groupes changes;
    int32_t attendu;
    const char* code;     // [Erreur] Code of Erreurs.par, "-" none
    const char* message;  // [Erreur] Message (UTF-8), "" when no error
  };
  // Cases worth tracing: the accident of 20261215 fails against the invoice date 20261214, but
  // passes once group 1211 gives 20261216, because that source is read first. "2026121" has seven
  // characters, so it reads as 0 and fails. A birth on 20260231 counts as 20260101 and passes
  // against a prescription of the same day, while 20260102 fails. Flag 128 is the AME bit, refused
  // with the default type 'S'.
  const std::vector<Cas> cas = {
      {"sickness head", {}, 1, "-", ""},
      {"contract unknown", {{1120, v({"751234567", "", "", "", "2", "24"})}}, 0, "P2131",
       "Paramétrage incorrect ou inexistant du contrat tarifaire du PS"},
      {"child under maternity",
       {{1511, std::nullopt}, {1512, v({"20261201"})},
        {1130, v({"", "", "", "19800101", "", "06", "", "0000"})}},
       0, "P2105", "Nature d'assurance incompatible avec la qualité du bénéficiaire"},
      {"spouse under maternity (lower-case o)",
       {{1511, std::nullopt}, {1512, v({"20261201"})},
        {1130, v({"", "", "", "19800101", "", "02", "", "0000"})}},
       1, "-", ""},
      {"child's qualité stored on one digit", {{1130, v({"", "", "", "19800101", "", "6", "", "0000"})}},
       1, "-", ""},
      {"qualité without a line", {{1130, v({"", "", "", "19800101", "", "07", "", "0000"})}}, 0,
       "P2105", "Nature d'assurance incompatible avec la qualité du bénéficiaire"},
      {"free medical care alone", {{1511, std::nullopt}, {1515, v({""})}}, 1, "-", ""},
      {"no nature of insurance", {{1511, std::nullopt}}, 0, "P2105",
       "Nature d'assurance incompatible avec la qualité du bénéficiaire"},
      {"maternity without its date", {{1511, std::nullopt}, {1512, v({""})}}, 0, "-",
       "Date d'événement postérieure à celle de la prescription pour le cas d'assurance maternité"},
      {"maternity after the prescription", {{1511, std::nullopt}, {1512, v({"20261215"})}}, 0, "-",
       "Date d'événement postérieure à celle de la prescription pour le cas d'assurance maternité"},
      {"common-law accident after the prescription", {{1511, v({"20261215", ""})}}, 0, "-",
       "Date d'événement postérieure à celle de la prescription pour le cas d'accident de droit commun"},
      {"a prescriber's date decides", {{1511, v({"20261215", ""})}, {1211, v({"", "", "20261216"})}},
       1, "-", ""},
      {"unreadable common-law accident date", {{1511, v({"2026121", ""})}}, 0, "-",
       "Date d'événement postérieure à celle de la prescription pour le cas d'accident de droit commun"},
      {"31 February is 1 January",
       {{1130, v({"", "", "", "20260231", "", "00", "", "0000"})}, {1110, v({"1", "", "202601010000"})}},
       1, "-", ""},
      {"born after the prescription",
       {{1130, v({"", "", "", "20260102", "", "00", "", "0000"})}, {1110, v({"1", "", "202601010000"})}},
       0, "-", "Date de prescription incompatible avec la date de naissance du bénéficiaire"},
      {"no birth date", {{1130, v({"", "", "", "", "", "00", "", "0000"})}}, 0, "-",
       "Date de prescription incompatible avec la date de naissance du bénéficiaire"},
      {"state medical aid in mode S", {{1100, v({"0", "128"})}}, 0, "-", "Mode sécurisé incorrect en AME"},
      {"a PR practitioner without the act-coding framework", {{1120, v({"751234567", "", "", "", "1", "01"})}},
       0, "-", "Bibliothèque VOD non disponible"},
  };
  std::vector<std::string> fichiers;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // The boxes belong to a shared object, so they are emptied for each case or the count below
    // would add up.
    essai_regles::monde().boites.clear();
    tete(c.changes);
    EXPECT_EQ(regles(), c.attendu);
    EXPECT_EQ(essai_regles::monde().boites.size(), *c.message == '\0' ? 0u : 1u);
    // The error file is set aside after each run, because the next case reports into the same
    // Erreurs.par.
    fichiers.push_back(garder_erreurs());
  }
  // All the files are read in one go after the loop; lus[i] matches cas[i] because one file was
  // kept per case, in order.
  const auto lus = relire(fichiers);
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(cas[i].nom);
    const auto& e = lus[i];
    const auto code = e.find("Erreur/Code");
    // A code is written only by rules that report through Regle_ErreurCode, so the date rules are
    // expected to give "-".
    EXPECT_EQ(code == e.end() ? std::string("-") : code->second, cas[i].code);
    const auto message = e.find("Erreur/Message");
    EXPECT_EQ(message == e.end() ? std::string() : message->second, cas[i].message);
  }
}

// Convention 2 and the AME flag 128 would each fail alone. The first is made good by a known
// contract, the second by a secured type, so the head passes without a box.
TEST_F(ReglesGenerales, a_known_contract_or_a_secured_type_lets_the_head_pass) {
  tete({{1120, v({"751234567", "", "", "", "2", "24"})}, {1100, v({"0", "128"})}});
  EcrireContratAccesSoins(1);
  // Given in lower case to check that the type is upper-cased before it is compared.
  profil("FSE", "Type", "g");
  EXPECT_EQ(regles(), 1);
  EXPECT_TRUE(essai_regles::monde().boites.empty());
}

// The switch changes the answer, not the reports: the two failures still show their boxes, and the
// result is 1.
TEST_F(ReglesGenerales, the_rules_switch_returns_1_after_every_report) {
  tete({{1511, std::nullopt}, {1100, v({"0", "128"})}});
  profil("FSE", "Règles"_w1252.c_str(), "N");
  // Any value other than 0 would do; it shows that the run clears the word itself.
  EtatRegles() = 0x1F;
  EXPECT_EQ(regles(), 1);
  EXPECT_EQ(EtatRegles(), 0);
  EXPECT_EQ(titres(), w("Erreur de tarification [P2105] | Erreur de définition"_w1252.c_str()));
  // The file holds the second of the two errors, so a later report replaces the earlier one.
  EXPECT_EQ(erreurs().at("Erreur/Message"), "Mode sécurisé incorrect en AME");
}

// Goes through the branches of Regle_RisqueAT by régime and fund, with the answers to its
// questions prepared in advance. The titles are compared in order, so a notice shown before the
// final error counts as well.
TEST_F(ReglesGenerales, accident_at_work_follows_the_regimes_tableat_line_and_its_questions) {
  struct Cas {
    const char* regime;
    const char* caisse;
    std::vector<int32_t> reponses;
    int32_t attendu;
    const char* titres;  // boxes shown, in order
  };
  // Answer 2 does not have the same effect everywhere: for régimes 04 and 05 it confirms the
  // indication and lets the invoice pass, for régime 06 it says the shipowner pays and leads to
  // the refusal. Régime 12 passes despite its notice, because the billing column alone decides.
  const std::vector<Cas> cas = {
      {"01", "751", {}, 1, ""},
      {"03", "102", {}, 1, ""},
      {"03", "999", {}, 0, "Erreur de tarification"},  // the "Autre" line
      {"04", "123", {2}, 1, "Accident du Travail"},
      {"04", "123", {3}, 0, "Accident du Travail | Erreur de tarification"},
      {"05", "201", {2}, 1, "Accident du Travail"},
      {"05", "999", {}, 0, "Erreur de tarification"},  // no "Autre": the last line
      {"06", "123", {3}, 1, "Accident du Travail"},
      {"06", "123", {2}, 0,
       "Accident du Travail | Accident du Travail impossible dans ce cas | Erreur de tarification"},
      {"10", "123", {}, 0,
       "Assurance accident du travail incompatible du régime CRPCEN | Erreur de tarification"},
      {"12", "123", {}, 1, "Assurance accident du travail impossible en AMPI ou CAVIMAC"},
      // No line: neither insured nor billable.
      {"20", "123", {}, 0, "Assurance accident du travail impossible en AMPI ou CAVIMAC | Erreur de tarification"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.regime) + "/" + c.caisse);
    essai_regles::monde().boites.clear();
    // Refilled for each case, so an answer left unused does not serve the next one.
    essai_regles::monde().reponses = {c.reponses.begin(), c.reponses.end()};
    // Card flag 0x40 and the sickness-organism flag 0x400 keep the other AT rules out of the way.
    tete({{1511, std::nullopt},
          {1513, v({"", "", ""})},
          {1100, v({"0", "1088"})},
          {1310, v({c.regime, c.caisse, ""})}});
    // The accident group carries an empty date, which is allowed, so the date rules stay silent
    // and the result depends on the régime alone.
    EXPECT_EQ(regles(), c.attendu);
    EXPECT_EQ(titres(), (essai_regles::vers_w1252(c.titres).c_str()));
  }
  // The shipowner's question and the refusal as shown.
  essai_regles::monde().boites.clear();
  // With answer 2 three boxes follow one another: the question, the explanation from the rule
  // itself, then the general error added by Regles_Generales.
  essai_regles::monde().reponses = {2};
  tete({{1511, std::nullopt}, {1513, v({"", "", ""})}, {1100, v({"0", "1088"})}, {1310, v({"06", "1", ""})}});
  EXPECT_EQ(regles(), 0);
  const auto& b = essai_regles::monde().boites;
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0].texte, "Accident pris en charge par l'armateur ?");
  // Masked with 0x90 and compared with 0x90, so both bits must be set while others are left free.
  EXPECT_EQ(b[0].drapeaux & 0x90, 0x90);  // question icon, "Non" by default
  EXPECT_EQ(b[2].texte,
            w("Régime d'affiliation ou caisse n'acceptant pas de FSE pour l'assurance accident du travail"_w1252.c_str()));
}

TEST_F(ReglesGenerales, the_act_flux_overrides_tableat_and_notes_letter_w) {
  // Rebuilds the head with an empty group 1440 on each call, so a 'W' found afterwards comes from
  // the run just made.
  const auto at = [&](const char* regime) {
    tete({{1511, std::nullopt}, {1513, v({"", "", ""})}, {1100, v({"0", "1088"})}, {1310, v({regime, "751", ""})}});
  };
  // Régime 01 passes in the previous test; placed second in this list, it must be found beyond the
  // first element and is now refused.
  flux("AT", "Retrait_FSE", "02+01");
  at("01");
  EXPECT_EQ(regles(), 0);
  EXPECT_EQ(champ(1440, 1, 1), "W");
  // The withdrawal is removed first, so the next runs depend on the additions alone.
  flux("AT", "Retrait_FSE", nullptr);
  // Régime 10 is refused by the table, so this turns its billing column to 'O' and the CRPCEN
  // notice disappears. For régime 12 the risk column is turned to 'O' and its AMPI notice goes
  // too, which is why no box is expected.
  flux("AT", "Ajout_FSE", "10");
  profil("AT", "Ajout_risque", "12");  // the main profile's key counts as well
  for (const char* regime : {"10", "12"}) {
    SCOPED_TRACE(regime);
    essai_regles::monde().boites.clear();
    at(regime);
    EXPECT_EQ(regles(), 1);
    EXPECT_EQ(champ(1440, 1, 1), "W");
    EXPECT_TRUE(essai_regles::monde().boites.empty());
  }
}

// Checks Regle_ATOrganismeMaladie and Regle_TypeFactureAT together, since both read the same flag
// word. "M" stands for the sickness-organism error and "T" for the type error in the expected
// strings.
TEST_F(ReglesGenerales, accident_at_work_on_the_sickness_organism_and_the_invoice_type) {
  struct Cas {
    const char* nom;
    const char* regime;
    const char* caisse;
    const char* drapeaux;
    const char* gestion;  // field 13 of group 101 of the card's rights ("" no rights zone)
    const char* type;     // [FSE] Type (null: default "S")
    const char* erreurs;  // texts of the errors reported, joined by " | "
  };
  const std::string maladie =
      "Régime d'affiliation n'acceptant pas l'envoi d'une FSE AT sur la base de l'organisme maladie en carte : veuillez faire une feuille de soins papier";
  const std::string type = "Type de facture incorrect en AT : veuillez passer en mode dégradé ou KORUM sans Orbile";
  // In bits, 64 is 0x40, 512 is 0x200 and 1088 is 0x440. Flag 512 satisfies the organism rule but
  // not the type rule, so it passes with type 'G' and gives "T" with the default 'S'. With no flag
  // and type 'I' it is the other way round: the type passes and the organism rule gives "M".
  const std::vector<Cas> cas = {
      {"card AT flag, column 4 O", "01", "751", "64", "", nullptr, ""},
      {"management code 23 of régime 01", "01", "751", "64", "23", nullptr, "M"},
      {"management code 10", "01", "751", "64", "10", nullptr, ""},
      {"column 4 N", "05", "201", "64", "", nullptr, "M"},
      {"column 4 N, flag 0x400", "05", "201", "1088", "", nullptr, ""},
      {"flag 0x200 in mode G", "01", "751", "512", "", "G", ""},
      {"no AT flag", "01", "751", "0", "", "I", "M"},
      {"mode S without the card AT flag", "01", "751", "512", "", nullptr, "T"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    essai_regles::monde().boites.clear();
    essai_regles::monde().reponses = {2};  // régime 05 asks its SNCF/RATP question
    // A null type removes the key, so the default 'S' applies again after a case that set one.
    profil("FSE", "Type", c.type);
    // Declared outside the `if` because ZoneDroitsPatient only points at these bytes: they must
    // last until the rules have run.
    std::vector<uint8_t> droits;
    if (*c.gestion != '\0') {
      // Twelve empty fields put the management code in the thirteenth, the one the rule reads.
      droits = thelvane::test::zone_essai(
          {{101, {"", "", "", "", "", "", "", "", "", "", "", "", c.gestion}}});
    }
    ZoneDroitsPatient = ZoneGroupes{droits.data(), droits.size(), droits.size(), 0};
    tete({{1511, std::nullopt}, {1513, v({"", "", ""})}, {1100, v({"0", c.drapeaux})},
          {1310, v({c.regime, c.caisse, ""})}});
    Regles_Generales(0, ZoneFacture.donnees, ZoneFacture.utilise, Chemin_ProfilPrincipal());
    std::string vus;
    for (const auto& b : essai_regles::monde().boites) {
      // Skips the question of régime 05, which has another title, so only reported errors are
      // collected.
      if (b.titre != "Erreur de tarification") continue;
      // A tariff error that is neither of the two texts becomes "?", which no case expects, so an
      // unforeseen report makes the test fail.
      vus += b.texte == (essai_regles::vers_w1252(maladie).c_str()) ? "M"
             : b.texte == (essai_regles::vers_w1252(type).c_str()) ? "T"
                                                                         : "?";
    }
    EXPECT_EQ(vus, c.erreurs);
    // Emptied before `droits` goes out of scope at the end of the pass, so that the global does
    // not point at freed bytes.
    ZoneDroitsPatient = ZoneGroupes{};
  }
}

// Regle_DateATFacture and Regle_DateATPrescription look at the same accident date with different
// references, so a case may fail one, both or neither.
TEST_F(ReglesGenerales, accident_dates_against_the_invoice_and_the_prescription) {
  struct Cas {
    const char* accident;
    const char* facture;
    const char* prescription;  // 1211/3, "" none
    const char* erreurs;       // F invoice, P prescription
  };
  // Without a group 1211 the prescription date falls back on the invoice date, so 20261215 against
  // 20261214 gives "FP". A prescription of 20261216 leaves only "F", and an accident of 20261210
  // against a prescription of 20261209 gives only "P". The invoice date "2026" is too short and
  // reads as 0, so both references are lost and both rules fail.
  const std::vector<Cas> cas = {
      {"", "202612140000", "", ""},
      {"20261214", "202612140000", "", ""},
      {"20261215", "202612140000", "", "FP"},
      {"20261215", "202612140000", "20261216", "F"},
      {"20261210", "202612140000", "20261209", "P"},
      {"2026121x", "202612140000", "", "FP"},
      {"20261210", "2026", "", "FP"},  // no valid invoice date (nor prescription date by it)
  };
  const std::string f = "Date d'événement postérieure à celle de la facture pour le cas d'accident du travail";
  const std::string p = "Date d'événement postérieure à celle de la prescrition pour le cas d'accident du travail";
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.accident) + " " + c.facture + " " + c.prescription);
    essai_regles::monde().boites.clear();
    Groupes g = {{1511, std::nullopt},
                 {1513, v({c.accident, "", ""})},
                 {1100, v({"0", "1088"})},
                 {1110, v({"1", "", c.facture})},
                 {1130, v({"", "", "", "19000101", "", "00", "", "0000"})}};
    // The group is added only when a date is given; left out, the prescription rule turns to its
    // later sources.
    if (*c.prescription != '\0') g[1211] = v({"", "", c.prescription});
    tete(g);
    regles();
    std::string vus;
    // Other boxes are ignored on purpose: with the unreadable invoice date the birth rule fails as
    // well, which is not what is checked here.
    for (const auto& b : essai_regles::monde().boites) {
      if (b.texte == (essai_regles::vers_w1252(f).c_str())) vus += "F";
      if (b.texte == (essai_regles::vers_w1252(p).c_str())) vus += "P";
    }
    EXPECT_EQ(vus, c.erreurs);
  }
}

// With the act-coding framework loaded and CCAM on, a main profile without [PS] Caisse takes
// the practitioner's fund from his number.
class ReglesGeneralesCaisse : public essai_vod::EssaiVOD {};

// The fund is written only if the framework is loaded, CCAM is on and the profile has none yet;
// the cases remove these conditions one at a time.
TEST_F(ReglesGeneralesCaisse, the_practitioners_fund_is_written_once_from_his_number) {
  charger();
  struct Cas {
    const char* numero;     // 1120/1, null: absent
    const char* avant;      // [PS] Caisse before, null: none
    int32_t ccam;
    const char* apres;      // [PS] Caisse after, "" none
  };
  // "751234567" gives "75" and then "1", which looks like its first three digits; "001234567"
  // giving "991" shows that the third character is really added. The fund "974" already present is
  // kept, and with CCAM off nothing is written.
  const std::vector<Cas> cas = {
      {"751234567", nullptr, 1, "751"}, {"001234567", nullptr, 1, "991"}, {"001234567", "974", 1, "974"},
      {"751234567", nullptr, 0, ""},
  };
  const std::string profil_principal = Chemin_ProfilPrincipal();
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.numero) + " " + std::to_string(c.ccam));
    Configuration_Reglages().ccam = c.ccam;
    // Set again for each case, since the rules may have written this key in the previous one.
    profil("PS", "Caisse", c.avant);
    facture({{1100, {"0", "0"}}, {1120, {c.numero, "", "", "", "1", "24"}}, {1511, {"", ""}}});
    // The result is not checked: this step comes before the numbered rules, and only the key left
    // in the profile matters.
    Regles_Generales(0, ZoneFacture.donnees, ZoneFacture.utilise, profil_principal.c_str());
    EXPECT_EQ(Ini_LireCle("PS", "Caisse", "", profil_principal.c_str()), c.apres);
  }
  // No number: the definition stops at once, reported.
  Configuration_Reglages().ccam = 1;
  profil("PS", "Caisse", nullptr);
  facture({{1100, {"0", "0"}}, {1120, {"", "", "", "", "1", "24"}}, {1511, {"", ""}}});
  // The answer is 0 straight away: this stop does not go through the final result, and no later
  // rule is run.
  EXPECT_EQ(Regles_Generales(0, ZoneFacture.donnees, ZoneFacture.utilise, profil_principal.c_str()), 0);
  const auto e = essai_regles::relire_erreurs({Chemin_FichierInterfaceTexte("Erreurs.par")})[0];
  EXPECT_EQ(e.at("Erreur/Message"), "La caisse du PS n'a pas été définie");
  EXPECT_EQ(e.at("Erreur/Titre"), "Erreur de paramétrage du PS");
  // The stop comes before the write, so the profile is left without a fund.
  EXPECT_EQ(Ini_LireCle("PS", "Caisse", "", profil_principal.c_str()), "");
}

}  // namespace
