// The per-act rules' driver over an invoice built group by group and the test norm's Regles
// (00 the CCAM line, 01 every rule on, 02 every rule off, no row for 03). Every check answers
// "pass" unless a case names it failing, so that each case shows one family of steps: which rule
// reports, in which kind and order, which failures end the rules, which letters the act takes,
// and the result. The reports are read from the boxes at the bridge and from Erreurs.par.
#include "regles_par_acte.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "configuration_demarrage.h"
#include "rapport_regles.h"
#include "rapport_regles_essai_test.h"
#include "saisie_actes.h"

namespace {

using essai_regles::vers_w1252;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::GroupeEssai;

int32_t passe(int32_t, int32_t, int32_t, const uint8_t*, uint64_t) { return 1; }
int32_t echoue(int32_t, int32_t, int32_t, const uint8_t*, uint64_t) { return 0; }

constexpr int32_t kOui = 2, kNon = 3;

// A UTF-8 text of the messages as Windows-1252: Latin-1 letters and the apostrophe U+2019.
std::string w1252(const std::string& utf8) {
  std::string t = vers_w1252(utf8);
  for (std::size_t i; (i = t.find("\xE2\x80\x99")) != std::string::npos;) t.replace(i, 3, "\x92");
  return t;
}

struct Cas {
  const char* nom;
  std::vector<const char*> echecs;  // the checks that fail
  int32_t resultat;
  std::vector<std::string> textes;  // each box's text up to " [n]" (UTF-8)
  std::vector<int32_t> reponses = {};
  bool ccam = false;
  std::string specialite = "01";
  int32_t groupe = 1610, numero = 2;
  std::string index_dep = "";  // 1600/12 of the act
  std::string code = "C";
};

class ReglesParActe : public essai_regles::EssaiRegles {
 protected:
  std::vector<std::string> tables() const override { return {"Regles", "Specialx"}; }
  void SetUp() override {
    EssaiRegles::SetUp();
    reglages_ = Configuration_Reglages();
    Configuration_Reglages() = ReglagesDemarrage{};
  }
  void TearDown() override {
    ReglesParActe_ReinitialiserPourTests();
    Configuration_Reglages() = reglages_;
    EssaiRegles::TearDown();
  }
  // Every check passes; the two that "hold" do not hold; then the case's failures.
  static void controles(const std::vector<const char*>& echecs) {
    ReglesParActe_ReinitialiserPourTests();
    ReglesParActe_RemplacerControle("*", passe);
    ReglesParActe_RemplacerControle("Acte_CodeUtilisateurForce", echoue);
    ReglesParActe_RemplacerControle("Acte_ForcageTable4", echoue);
    for (const char* n : echecs) ReglesParActe_RemplacerControle(n, echoue);
  }
  // Act 1, a consultation, then the act of the case as act number `numero` (a CCAM act carries
  // its 2100).
  void facture(const Cas& c, uint64_t capacite = 65536) {
    std::vector<GroupeEssai> g = {{1110, {"1", "", "20260616"}},
                                  {1120, {"", "", "", "", "1", c.specialite}}};
    if (c.numero != 1) {
      g.push_back({1600, {"1", "1610", "1"}});
      g.push_back({1610, {"1", "202606100000", "0", "C", "", "2500", "", "100", "1", "0"}});
    }
    const int32_t occurrence = c.groupe == 1610 && c.numero != 1 ? 2 : 1;
    g.push_back({1600, {std::to_string(c.numero), std::to_string(c.groupe), std::to_string(occurrence),
                        "0", "", "", "", "", "", "", "", c.index_dep}});
    if (c.groupe == 1610)
      g.push_back({1610, {std::to_string(c.numero), "202606100000", "0", c.ccam ? "CCAM" : c.code, "",
                          "2500", "", "100", "1", "0"}});
    else
      g.push_back({static_cast<uint16_t>(c.groupe),
                   {std::to_string(c.numero), "202606100000", "IFD", "250", "1"}});
    if (c.ccam) g.push_back({2100, {std::to_string(c.numero), "AAFA001"}});
    EssaiRegles::facture(g, capacite);
    occurrence_ = occurrence;
  }
  int32_t regles(const Cas& c) {
    return Regles_ParActe(0, c.groupe, occurrence_, c.numero, ZoneFacture.donnees,
                          ZoneFacture.utilise, nullptr);
  }
  // Runs the case; the texts of the boxes, each cut before its " [n]" (which must be there).
  std::vector<std::string> executer(const Cas& c, int32_t& resultat) {
    controles(c.echecs);
    facture(c);
    essai_regles::monde().boites.clear();
    essai_regles::monde().reponses.assign(c.reponses.begin(), c.reponses.end());
    resultat = regles(c);
    std::vector<std::string> textes;
    const std::string suffixe = " [" + std::to_string(c.numero) + "]";
    for (const auto& b : essai_regles::monde().boites) {
      const std::size_t fin = b.texte.find(suffixe);
      EXPECT_NE(fin, std::string::npos) << c.nom << ": " << b.texte;
      textes.push_back(b.texte.substr(0, fin));
    }
    return textes;
  }
  void verifier(const std::vector<Cas>& cas) {
    for (const Cas& c : cas) {
      int32_t resultat = -1;
      std::vector<std::string> attendus;
      for (const std::string& t : c.textes) attendus.push_back(w1252(t));
      EXPECT_EQ(executer(c, resultat), attendus) << c.nom;
      EXPECT_EQ(resultat, c.resultat) << c.nom;
    }
  }
  // Field 2 of the act's first 2000 (its forcing letter), "<absent>" without one.
  std::string lettre(int32_t occurrence) const {
    const uint64_t d = KOB_Find_struct(1610, occurrence, ZoneFacture.donnees, ZoneFacture.utilise);
    if (d >= ZoneFacture.utilise) return "<absent>";
    const uint64_t f = KOB_Find_struct(1600, 1, ZoneFacture.donnees + d, ZoneFacture.utilise - d);
    const uint64_t bloc = f < ZoneFacture.utilise - d ? f : ZoneFacture.utilise - d;
    const uint8_t* v = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(2000, 1, 2, ZoneFacture.donnees + d, bloc, &v, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(v), l);
  }

  int32_t occurrence_ = 1;
  ReglagesDemarrage reglages_;
};

const char* const kDateFacture = "Date des soins incompatible avec celle de la FSE";

TEST_F(ReglesParActe, the_ccam_series_stops_at_its_first_three_checks_before_the_date_rules) {
  verifier({
      {"every check passes", {}, 1, {}, {}, true},
      {"framework missing", {"VOD_Chargee", "Acte_DateFacture"}, 0,
       {"Bibliothèque VOD non disponible"}, {}, true},
      {"unknown code", {"CCAM1_Consulter", "Acte_DateFacture"}, 0,
       {"Code CCAM incorrect ou inexistant"}, {}, true},
      {"a date rule", {"Acte_DateFacture"}, 0, {kDateFacture}, {}, true},
      {"the holiday modifier and the birth date", {"CCAM_ControlerModificateurFerie", "Acte_DateNaissance"}, 0,
       {"Modificateur férié incompatible avec la date d'exécution (RC11)",
        "Date des soins incompatible avec la date de naissance du bénéficiaire"},
       {}, true},
      // The forcing question, then the report of the rule not forced.
      {"a qualifier not forced ends the series", {"Acte_QualificatifTable7", "Acte_DateFacture"}, 0,
       {"Qualificatif de la dépense incorrect pour cet acte", "Qualificatif de la dépense incorrect pour cet acte"},
       {}, true},
      {"a qualifier forced goes on", {"Acte_QualificatifTable7", "Acte_DateFacture"}, 0,
       {"Qualificatif de la dépense incorrect pour cet acte", kDateFacture}, {kOui}, true},
      {"warnings leave the act accepted",
       {"CCAM_ControlerQualificatifDepassement", "CCAM_ControlerPaniersDent"}, 1,
       {"Qualificatif de la dépense peut-être incorrect sur dépassement d'honoraires",
        "Incohérence des paniers de soins (panachage des paniers de soins sur une même dent)."},
       {}, true},
      {"the CCAM line's switches: the AT date is on", {"Acte_DateAT"}, 0,
       {"Date d'événement postérieure à celle des soins pour le cas d'accident du travail"}, {}, true},
      {"and the rules of column 1 are not CCAM's", {"Acte_SpecialiteTable2", "Acte_CodeTable1"}, 1, {}, {},
       true},
  });
  // The CCAM switch off fails at once as well; the act's own framework check passed.
  Configuration_Reglages().ccam = 0;
  verifier({{"CCAM off", {"Acte_DateFacture"}, 0, {"CCAM desactivée pour une prestation CCAM"}, {}, true}});
  const auto e = erreurs();
  EXPECT_EQ(e.at("Erreur/Message"), "CCAM desactivée pour une prestation CCAM [2]");
  EXPECT_EQ(e.at("Erreur/Titre"), "Erreur de tarification CCAM");
}

TEST_F(ReglesParActe, the_convention_warning_marks_the_ccam_act_6_and_rules_off_do_not_save_it) {
  int32_t resultat = -1;
  Cas c{"", {"Acte_ControlerHonorairesConvention"}, 1,
        {"Le montant des honoraires facturés ne respecte pas la convention. Il vous appartient d’en informer "
         "votre patient."},
        {}, true};
  executer(c, resultat);
  EXPECT_EQ(resultat, 1);
  EXPECT_EQ(lettre(occurrence_), "6");
  EXPECT_EQ(signalements(), std::string(c.textes[0]) + " [2]");
  // [FSE] Règles "N" is not read for a CCAM act.
  const std::string regles_cle = "Règles"_w1252.c_str();
  profil("FSE", regles_cle.c_str(), "N");
  verifier({{"CCAM act with rules off", {"Acte_DateFacture"}, 0, {kDateFacture}, {}, true}});
}

TEST_F(ReglesParActe, the_other_acts_run_every_rule_their_speciality_switches_on) {
  const std::string k2101 =
      "Le code d'acte spécifié n'est actuellement pas répertorié.\nEn cas de besoin impératif et à titre "
      "provisoire,\nil est possible d'inclure un nouveau code en éditant les tables 1 à 7.\n--> Utiliser "
      "l'éditeur de nouvel acte.";
  const std::string k2102 = "Acte incompatible avec la spécialité du praticien";
  verifier({
      {"every check passes", {}, 1, {}},
      {"an unlisted code stops the rules", {"Acte_SpecialiteTable2", "Acte_CodeTable1", "Acte_DateFacture"},
       0, {k2101}},
      {"a code of another speciality, not forced: the rules go on",
       {"Acte_SpecialiteTable2", "Acte_DateFacture"}, 0, {k2102, k2102, kDateFacture}},
      {"forced", {"Acte_SpecialiteTable2"}, 1, {k2102}, {kOui}},
      {"speciality 02 switches them off", {"Acte_SpecialiteTable2", "Acte_CodeTable1", "Acte_QualiteTable3"},
       1, {}, {}, false, "02"},
      {"speciality 03 has no line", {"Acte_SpecialiteTable2", "Acte_CodeTable1"}, 0,
       {"Réponse spec dans la table Regles"}, {}, false, "03"},
      {"a first travel allowance", {}, 0, {"Indemnité de déplacement incorrectement positionnée dans la facture"},
       {}, false, "01", 1620, 1},
      {"the same allowance second", {}, 1, {}, {}, false, "01", 1620, 2},
      {"the C-Ccam control", {"ControlerCCcam"}, 0, {"Obligation de codage CCAM"}},
      // The LPP coding checks run last on a pharmacist's act (speciality 50 has no Regles line).
      {"a device code without its device line", {}, 0,
       {"Réponse spec dans la table Regles", "Codage LPP incorrect ou illicite pour ce type d'acte"}, {}, false,
       "50", 1610, 2, "", "AAD"},
      {"errors, coded errors and warnings in order",
       {"Acte_CodeFin", "Facture_PrescriptionPresente", "Acte_AgeTableRa", "Regle_DateATPrescription",
        "Acte_PrixLimiteVente", "Acte_DateNaissance"},
       0,
       {"Code prestation ne pouvant être saisi directement (utiliser les codes fins)",
        "Prescription nécessaire", "Acte incompatible avec l'âge du bénéficiaire",
        "Date d'événement postérieure à celle de la prescrition pour le cas d'accident du travail",
        "Le prix de vente facturé ne respecte pas le prix limite de vente. Il vous appartient d’en informer votre "
        "patient.",
        "Date des soins incompatible avec la date de naissance du bénéficiaire"}},
  });
  // The coded error's code reaches the error file with its act number.
  verifier({{"", {"Acte_MTCKCC"}, 0, {"Actes MTC et KCC avec coefficients non égaux"}}});
  const auto e = erreurs();
  EXPECT_EQ(e.at("Erreur/Message"), "Actes MTC et KCC avec coefficients non égaux [2]");
  EXPECT_EQ(e.at("Erreur/Titre"), "Erreur de tarification");
}

TEST_F(ReglesParActe, the_prior_agreement_and_holiday_questions_decide_their_reports) {
  const std::string dep = "Une D.E.P. est-elle nécessaire ?";
  const std::string ferie = "Est-ce un jour férié local ?";
  const std::string k2123 = "Majoration de dimanche ou jour férié non valide";
  verifier({
      {"agreement needed: Oui", {"Acte_DEPTable6"}, 0, {dep, "DEP nécessaire"}, {kOui}},
      {"agreement needed: Non", {"Acte_DEPTable6"}, 1, {dep}, {kNon}},
      {"an act entered without agreement is not asked", {"Acte_DEPTable6"}, 1, {}, {}, false, "01", 1610, 2,
       "N"},
      {"not a holiday: Non, then not forced", {"Acte_DimancheFerie"}, 0, {ferie, k2123, k2123}, {kNon, kNon}},
      {"not a holiday: Non, then forced", {"Acte_DimancheFerie"}, 1, {ferie, k2123}, {kNon, kOui}},
      {"a local holiday: Oui", {"Acte_DimancheFerie"}, 1, {ferie}, {kOui}},
  });
  // The questions' titles.
  int32_t r = -1;
  executer({"", {"Acte_DEPTable6", "Acte_DimancheFerie"}, 0, {}, {kNon, kOui}}, r);
  ASSERT_EQ(essai_regles::monde().boites.size(), 2u);
  EXPECT_EQ(essai_regles::monde().boites[0].titre, "A priori, cet acte nécessite une D.E.P."_w1252.c_str());
  EXPECT_EQ(essai_regles::monde().boites[1].titre,
            "A priori, il ne s'agit pas d'un dimanche ou d'un jour férié"_w1252.c_str());
}

TEST_F(ReglesParActe, forcing_O_in_automatic_definition_forces_every_forcible_rule_with_letter_C) {
  const std::vector<const char*> forcables = {
      "Acte_SpecialiteTable2", "Acte_QualiteTable3",      "Acte_NatureTable4",
      "Acte_PrescriptionTable4", "Acte_CoefficientTable4", "Acte_DeplacementPrestation",
      "Acte_MajorationTable4", "Acte_MajorationUrgence",  "Acte_QualificatifTable7"};
  essai_regles::monde().mode = kInteractionAutomatique;
  flux("Prestation", "Forcage", "O");
  for (const char* code : {"P2102", "P2103", "P2104", "P2106", "P2110", "P2116", "P2119", "P2121", "P2125"})
    flux("Forcage", code, "O");
  int32_t resultat = -1;
  Cas c{"", forcables, 1, {}};
  executer(c, resultat);
  EXPECT_EQ(resultat, 1);
  EXPECT_EQ(lettre(occurrence_), "C");
  // Without the answers each forcible rule is reported as one that could have been forced; the
  // file keeps the last.
  WritePrivateProfileString("Forcage", nullptr, nullptr, actes_par().c_str());
  effacer_erreurs();
  executer(c, resultat);
  EXPECT_EQ(resultat, 0);
  EXPECT_EQ(erreurs().at("Erreur/Message"),
            "Qualificatif de la dépense incorrect pour cet acte [2] (cette règle peut être forcée)");
}

TEST_F(ReglesParActe, rules_off_still_report_and_pass_and_a_letter_without_room_fails_the_act) {
  const std::string regles_cle = "Règles"_w1252.c_str();
  profil("FSE", regles_cle.c_str(), "N");
  verifier({{"rules off", {"Acte_CodeFin", "Acte_DateFacture"}, 1,
             {"Code prestation ne pouvant être saisi directement (utiliser les codes fins)", kDateFacture}}});
  profil("FSE", regles_cle.c_str(), "O");
  // A user-defined act takes letter 'A' with its warning; with no room left for the letter the act
  // fails and the invoice is left as it was.
  Cas c{"", {}, 1, {}};
  controles({});
  ReglesParActe_RemplacerControle("Acte_CodeUtilisateurForce", passe);
  facture(c);
  EXPECT_EQ(regles(c), 1);
  EXPECT_EQ(lettre(occurrence_), "A");
  facture(c);
  facture(c, ZoneFacture.utilise);
  const std::vector<uint8_t> avant(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  EXPECT_EQ(regles(c), 0);
  EXPECT_EQ(std::vector<uint8_t>(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise), avant);
  // A copy of the invoice is not the invoice being built: its act takes no letter and fails.
  facture(c);
  const std::vector<uint8_t> copie(ZoneFacture.donnees, ZoneFacture.donnees + ZoneFacture.utilise);
  EXPECT_EQ(Regles_ParActe(0, 1610, occurrence_, c.numero, copie.data(), copie.size(), nullptr), 0);
  EXPECT_EQ(lettre(occurrence_), "<absent>");
}

TEST_F(ReglesParActe, act_entry_runs_them_once_installed) {
  const ServicesSaisieActes avant = SaisieActes_DefinirServices(ServicesSaisieActes{});
  SaisieActes_DefinirServices(avant);
  ReglesParActe_Installer();
  const ServicesSaisieActes s = SaisieActes_DefinirServices(avant);
  EXPECT_EQ(s.Regles_ParActe, &Regles_ParActe);
}

}  // namespace

// The real predicates and checks over the test norm's tables: a code that neither the
// speciality's list (Table2) nor Table1 knows ends the rules with its coded error.
class ReglesParActeNorme : public ReglesParActe {
 protected:
  std::vector<std::string> tables() const override {
    return {"Regles", "Specialx", "Table1", "Table2"};
  }
};

TEST_F(ReglesParActeNorme, an_unlisted_code_ends_the_real_rules_with_its_coded_error) {
  ReglesParActe_ReinitialiserPourTests();
  for (const auto& [code, attendu] : std::vector<std::pair<std::string, bool>>{{"ZZZ", true}, {"C", false}}) {
    std::vector<GroupeEssai> g = {{1110, {"1", "", "20260616"}},
                                  {1120, {"", "", "", "", "1", "01"}},
                                  {1600, {"1", "1610", "1"}},
                                  {1610, {"1", "202606100000", "0", code, "", "2500", "", "100", "1", "0"}}};
    EssaiRegles::facture(g);
    essai_regles::monde().boites.clear();
    const int32_t r = Regles_ParActe(0, 1610, 1, 1, ZoneFacture.donnees, ZoneFacture.utilise, nullptr);
    bool code_2101 = false;
    for (const auto& b : essai_regles::monde().boites)
      code_2101 = code_2101 || b.texte.rfind("Le code d'acte sp", 0) == 0;
    EXPECT_EQ(code_2101, attendu) << code;
    if (attendu) {
      EXPECT_EQ(r, 0) << code;
      ASSERT_FALSE(essai_regles::monde().boites.empty());
      EXPECT_EQ(essai_regles::monde().boites.back().titre, "Erreur de tarification [P2101]");
      EXPECT_EQ(essai_regles::monde().boites.back().texte.substr(essai_regles::monde().boites.back().texte.size() - 4), " [1]");
    }
  }
}
