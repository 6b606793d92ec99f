/*
 * Drives the definition of the invoice parameters at two depths. The callback tests build the
 * dialog's model by hand, set boxes and fields, then call the change or validation callback and
 * compare the result. The others run Facture_DefinirParametres whole on an Actes.par written for
 * the case, unattended with Mode_KOB 0x20 or shown with scripted answers when it is 0, and read
 * back the return value, the recorded message, the caller's variables and the keys written. The
 * zones, the settings and the message list are globals or files that outlive a case, so tests
 * reset what they depend on before each run.
 */
#include "parametres_facture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "dialogue_essai_test.h"
#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "zone_essai_test.h"

namespace {

using essai_praticiens::boites;
using essai_praticiens::cle_luhn;
using thelvane::cp1252::operator""_w1252;

// Title expected on an error box. Cases append "|text|8" to it, the form in which boites() records
// such a box.
const std::string kTitreChamp = "Champ de donnée Actes - Paramètres de FSE invalide"_w1252.c_str();
const std::string kTitreNumero = "Numéro d'accident du travail"_w1252.c_str();
// The order is the numbering of the controls: each value is at once the index given to Dlg_Case,
// the position in the 15-character box texts and the offset from 600, so SERIE, 14, is control 614
// in the scripted answers.
enum { TPAMO, AMC, TPAMC, MALADIE, OUI, NON, MATERNITE, AT, FEUILLET, ORGANISME, SMG, C2S, SNCF,
       ATTENTAT, SERIE };

// The boxes as a 15-character text, "1" ticked, "0" not.
std::string cases() {
  std::string t;
  for (int32_t i = 0; i < 15; ++i) {
    int32_t v = 0;
    Dlg_LireCase(i, &v);
    t += v != 0 ? '1' : '0';
  }
  return t;
}
// Writes the unticked boxes too, so no tick survives from an earlier state. The text must hold at
// least 15 characters. The change callback is requested separately, through Dlg_NotifierCase, so
// this only lays down a starting state.
void poser_cases(const std::string& t) {
  for (int32_t i = 0; i < 15; ++i) Dlg_Case(i, t[i] == '1' ? 1 : 0);
}

// Fixture giving each test its own invoice zone. ZoneFacture points straight into octets_, so that
// vector must not be reallocated while a test runs; tests needing other groups copy them in place
// and adjust only the used length.
class ParametresFacture : public essai_praticiens::PosteEssai {
 protected:
  // The base set-up comes first here and its tear-down last below, so the steps of this class run
  // while the base's environment is in force.
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
    avant_ = ZoneFacture;
    octets_.assign(65536, 0);
    // Scheme 01, fund 751 and centre 0000 read 017510000, not the free medical care organism
    // 088350300, and the flags field is 0. Illness, maternity and AT are therefore acceptable
    // natures unless a test changes the zone.
    const auto debut = thelvane::test::depuis_texte("1100|0|0\n1310|01|751|0000\n");
    std::copy(debut.begin(), debut.end(), octets_.begin());
    // The used length covers just the two groups, while the capacity is the whole 64 KB, which
    // leaves room for groups to be added.
    ZoneFacture = ZoneGroupes{octets_.data(), octets_.size(), debut.size(), 0};
    // The second tiers-payant stage far ahead: no automatic TP AMO in these cases.
    ecrire(Ini_SectionParametres(), "Date2_TPG", "01/01/2099");
  }
  void TearDown() override {
    // The buffer dies with the fixture, so the global must leave it now or it would dangle.
    ZoneFacture = avant_;
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  // The dialog's model with its callbacks, as the definition builds it.
  static void modele() {
    // Clearing first lets each case start from an empty model. The counts and bases (4 from 500,
    // 15 from 600, 3 from 900) must agree with the control numbers, since the callbacks work on
    // these indexes.
    Dlg_Effacer();
    Dlg_Saisies(4, 500);
    Dlg_Cases(15, 600);
    Dlg_Dates(3, 900);
    Dlg_SurChangement(Facture_ParametresSurChangement);
    Dlg_SurValidation(Facture_ParametresSurValidation);
  }
  // Dates are integers in year, month, day order, with 0 for an empty one: 15/03/2026 reads
  // 20260315.
  static int64_t date(int32_t i) {
    int64_t v = 0;
    Dlg_LireDate(i, &v);
    return v;
  }
  static std::string saisie(int32_t i) {
    char t[256] = {};
    Dlg_LireSaisie(i, t, sizeof t);
    return t;
  }
  // One path serves as the flux given to the definition and as the file in which its written
  // answers are read back.
  std::string actes() { return interface("Actes.par"); }

  ZoneGroupes avant_;
  std::vector<uint8_t> octets_;
};

// Comparing the 15 boxes together catches side effects as well as the wanted tick. Unticking a
// nature moves to the next one in a ring: illness, maternity, AT, SMG, then illness again. Ticking
// AT on 011101100000000 gives 110000010000000: illness, its "Non" and maternity go, TP AMC goes
// while AMC billing stays, and TP AMO is ticked.
TEST_F(ParametresFacture, the_boxes_follow_each_change) {
  struct Cas {
    const char* nom;
    std::string avant;
    int32_t boite, valeur;
    std::string apres;
  };
  //                      boxes: 0 TPAMO 1 AMC 2 TPAMC 3 Mal 4 Oui 5 Non 6 Mat 7 AT 8 Feuil
  //                             9 Org 10 SMG 11 C2S 12 SNCF 13 Attentat 14 Serie
  const std::vector<Cas> cas = {
      {"unticking_illness_ticks_maternity", "000110000000000", MALADIE, 0, "100000100000000"},
      {"unticking_maternity_ticks_at", "001000100000000", MATERNITE, 0, "100000010000000"},
      {"unticking_at_ticks_smg", "001000011100000", AT, 0, "100000000010000"},
      {"unticking_smg_ticks_illness", "100000000010000", SMG, 0, "100100000000000"},
      {"ticking_at_unticks_the_others", "011101100000000", AT, 1, "110000010000000"},
      {"ticking_illness_unticks_at_and_its_sheet", "100000011110000", MALADIE, 1,
       "100100000000000"},
      {"no_amc_billing_no_tp_amc", "011000000000000", AMC, 0, "000000000000000"},
      {"tp_amc_bills_the_amc", "001000000000000", TPAMC, 1, "011000000000000"},
      {"oui_and_non_exclude_each_other", "000101000000000", OUI, 1, "000110000000000"},
      {"the_sheet_brings_its_organism", "000000010000000", FEUILLET, 1, "000000011100000"},
      {"c2s_ticks_both_tiers_payants", "000100000000000", C2S, 1, "111100000001000"},
      {"sncf_ticks_tp_amo", "000100000000000", SNCF, 1, "100100000000100"},
      {"victims_of_attacks_drop_the_amc_and_c2s", "011100000001000", ATTENTAT, 1,
       "100100000000010"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    modele();
    poser_cases(c.avant);
    // The new value is stored before the notification, because the callback works on the boxes as
    // they stand after the user's click.
    Dlg_Case(c.boite, c.valeur);
    Dlg_NotifierCase(c.boite);
    EXPECT_EQ(cases(), c.apres);
  }
}

TEST_F(ParametresFacture, a_nature_change_sets_which_date_is_mandatory_and_clears_the_at_number) {
  modele();
  poser_cases("000100000000000");
  Dlg_Saisie(1, "12345678");
  Dlg_Saisie(2, "9");
  Dlg_Case(MALADIE, 0);
  Dlg_NotifierCase(MALADIE);
  EXPECT_EQ(cases(), "100000100000000");
  // Neither date has been filled in, so the two different answers below come from which date is
  // mandatory and not from what the dates hold.
  Dlg_ToutValide();
  EXPECT_EQ(Dlg_EstDateValide(1), 0) << "maternity's date is mandatory and empty";
  EXPECT_EQ(Dlg_EstDateValide(2), 1);
  EXPECT_EQ(saisie(1), "");
  EXPECT_EQ(saisie(2), "");
}

// An entry is a nine-character organism, two spaces, then a reference. Under scheme 01,
// "123456789" splits into number 12345678 and key 9; under scheme 02 the rest is the accident's
// date. Picking an entry also ticks AT with its sheet and organism, and keeps TP AMC, unlike
// ticking the AT box by hand, which drops it.
TEST_F(ParametresFacture, an_entry_of_the_card_at_list_fills_the_accident_at_work) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string organisme, numero, cle;
    int64_t date_at;
    std::string apres;
  };
  const std::vector<Cas> cas = {
      // The general scheme's entry holds the number and its key, no date: the date stays empty.
      {"general_scheme", "011234567  123456789", "011234567", "12345678", "9", 0,
       "111000011100000"},
      {"other_scheme_gives_its_date", "021234567  15/03/2026", "021234567", "", "", 20260315,
       "111000011100000"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    modele();
    poser_cases("011100100010000");
    // An old date is laid down first, so the general scheme row proves that the callback empties
    // the date and does not merely leave it alone.
    Dlg_Date(2, 20250101, 1);
    Dlg_Saisie(0, c.entree.c_str());
    Dlg_NotifierSaisie(0);
    EXPECT_EQ(saisie(3), c.organisme);
    EXPECT_EQ(saisie(1), c.numero);
    EXPECT_EQ(saisie(2), c.cle);
    EXPECT_EQ(date(2), c.date_at);
    EXPECT_EQ(cases(), c.apres);
  }
  // "Pas d'AT en carte" changes nothing; an AT number gives its date AAMMJJ.
  modele();
  poser_cases("000100000000000");
  Dlg_Saisie(0, "Pas d'AT en carte Orbile");
  Dlg_NotifierSaisie(0);
  EXPECT_EQ(cases(), "000100000000000");
  // The first six digits, 260315, become 2026-03-15; the last two, 12, play no part in the date.
  Dlg_Saisie(1, "26031512");
  Dlg_NotifierSaisie(1);
  EXPECT_EQ(date(2), 20260315);
}

// Calls the validation callback directly with arrays in the model's order, so each rule is seen
// apart from the change callback. The rejected organism 021234567 comes with a correct key, which
// ties that refusal to the scheme and not to the Luhn check.
TEST_F(ParametresFacture, the_validation_refuses_a_bad_accident_at_work_or_avp) {
  const std::string numero = "26031512";
  const std::string cle = cle_luhn(numero);
  // Picks a digit certain to differ from the right key: "2" when the key is "1", otherwise "1".
  const std::string mauvaise = cle == "1" ? "2" : "1";
  struct Cas {
    const char* nom;
    std::string boites;
    std::array<std::string, 4> textes;  // list, number, key, organism
    std::string avp_rattraper;
    int32_t resultat;
    std::string refus;
  };
  const std::vector<Cas> cas = {
      {"organism_of_8_characters", "100000010000000", {"", "", "", "01123456"}, "", 0,
       "Erreur de saisie Organisme AT"},
      {"empty_organism_number_and_key", "100000010000000", {"", "", "", ""}, "", 1, ""},
      {"luhn_key_matches", "100000010000000", {"", numero, cle, "011234567"}, "", 1, ""},
      {"luhn_key_wrong", "100000010000000", {"", numero, mauvaise, "011234567"}, "", 0,
       "Erreur de saisie de la clé ou du numéro d'AT"_w1252.c_str()},
      {"number_outside_the_general_scheme", "100000010000000",
       {"", numero, cle, "021234567"}, "", 0,
       "Saisie de numéro d'AT illicite hors régime général"_w1252.c_str()},
      {"illness_unanswered_may_be_asked_later", "000100000000000", {"", "", "", ""}, "O", 1, ""},
      {"illness_unanswered_refused", "000100000000000", {"", "", "", ""}, "N", 0,
       "Pas de réponse apportée à la question de l'accident de vie privée en assurance "
       "maladie"_w1252.c_str()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A null value removes the key, so a row that gives no setting does not inherit the one
    // written by the row before.
    ecrire(Ini_SectionParametres(), "AVP_rattraper",
           c.avp_rattraper.empty() ? nullptr : c.avp_rattraper.c_str());
    modele();
    std::vector<std::string> textes(c.textes.begin(), c.textes.end());
    std::vector<char*> t;
    // The callback receives pointers into these strings, so `textes` must stay unchanged until it
    // has returned.
    for (auto& s : textes) t.push_back(s.data());
    std::vector<int32_t> b;
    for (char k : c.boites) b.push_back(k == '1' ? 1 : 0);
    // The AT date is present in every row and agrees with the number's leading 260315, so none of
    // the expected refusals concerns the date.
    std::vector<int64_t> d = {0, 0, 20260315};
    // Emptied before the call so that an accepted row, which expects "", cannot pick up the
    // refusal of the row before.
    Dlg_DefinirMessageRefus("");
    EXPECT_EQ(Facture_ParametresSurValidation(0, 1, t.data(), 4, 1, b.data(), 15, 0, nullptr, 0,
                                              0, nullptr, 0, 1, d.data(), 3),
              c.resultat);
    EXPECT_EQ(std::string(Dlg_LireMessageRefus()), c.refus);
  }
}

TEST_F(ParametresFacture, unattended_definitions_from_the_act_flux) {
  const std::string numero = "26031512";
  const std::string cle = cle_luhn(numero);
  struct Cas {
    const char* nom;
    std::vector<std::array<std::string, 3>> flux;
    int32_t resultat;
    std::string message;
    std::string nature_ecrite;  // [Assurance] Nature afterwards
    int32_t drapeaux;
    // "(none)" is what lire gives for a key that is not in the file, so this default asks that no
    // AT number has been written.
    std::string numero_ecrit = "(none)";
  };
  // The AT row expects 0x600, that is 0x200 for the sheet plus 0x400 for its organism, although
  // its flux names no sheet: the organism, number and key bring both flags. A one-character nature
  // is not refused; it ticks no box and remains "1" in the flux.
  const std::vector<Cas> cas = {
      // No key: illness without an answer, asked afterwards, and unattended it has none.
      {"empty_flux_goes_on_to_the_accident_question", {}, 0,
       kTitreChamp + "|Erreur de saisie AVP|8", "10", 0},
      {"illness_with_its_answer", {{"Assurance", "Accident", "N"}}, 1, "", "10", 0},
      {"one_character_nature_ticks_no_box", {{"Assurance", "Nature", "1"}}, 1, "", "1", 0},
      {"maternity_with_its_date",
       {{"Assurance", "Nature", "30"}, {"Assurance", "Date", "02/03/26"}}, 1, "", "30", 0},
      {"at_with_an_organism_of_8_characters",
       {{"Assurance", "Nature", "41"}, {"Assurance", "Date", "02/03/26"},
        {"Assurance", "Organisme", "01123456"}},
       0, kTitreChamp + "|Erreur de saisie Organisme AT|8", "41", 0},
      {"at_with_its_sheet_number_and_key",
       {{"Assurance", "Nature", "41"}, {"Assurance", "Date", "15/03/26"},
        {"Assurance", "Organisme", "011234567"}, {"Assurance", "Numero", numero},
        {"Assurance", "Cle", cle}},
       1, "", "41", 0x600, numero},
      {"host_value_neither_O_nor_N", {{"Remboursement", "AMC", "Oui"}}, 0,
       kTitreChamp + "|Erreur de saisie AMC|8", "(none)", 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Both the file and the ini state are reset, so keys from the previous row cannot reach this
    // one.
    std::remove(actes().c_str());
    Ini_ReinitialiserPourTests();
    for (const auto& [s, k, v] : c.flux) ecrire(s, k, v.c_str(), actes());
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    Mode_KOB = 0x20;
    int32_t accident = -1, amc = -1, drapeaux = 0, serie = -1;
    char tp[3] = "NN";
    EXPECT_EQ(Facture_DefinirParametres(0, &accident, &amc, tp, &drapeaux, &serie,
                                        actes().c_str()),
              c.resultat);
    // An empty list stands for no message; otherwise the last box shown is the one that explains
    // the result.
    EXPECT_EQ(boites().empty() ? "" : boites().back(), c.message);
    // What is written back is compared for successful rows alone, so the nature, flags and number
    // given in rows with result 0 serve as information.
    if (c.resultat == 1) {
      EXPECT_EQ(lire("Assurance", "Nature", actes()), c.nature_ecrite);
      EXPECT_EQ(drapeaux, c.drapeaux);
      EXPECT_EQ(lire("Assurance", "Numero", actes()), c.numero_ecrit);
    }
  }
}

TEST_F(ParametresFacture, the_dialog_shown_writes_the_answers_back) {
  ecrire("Assurance", "Nature", "10", actes());
  ecrire("Remboursement", "TP_AMO", "O", actes());
  // Each item is a control number and its value. The flux proposes TP AMO, which 600=0 unticks;
  // 602=1 ticks TP AMC, 604=1 answers "Oui", 900 dates that accident and 614=1 marks serial acts.
  // The letters then come back as "NO", AMO first.
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition des paramètres de la feuille de soins|600=0|602=1|604=1|"
           "900=02/03/2026|614=1|OK\n"))
    coquille_.ajouter_reponse_dialogue(titre, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
  Mode_KOB = 0;
  // The 0x4 bit goes in set so that its removal can be seen; a write that only added bits would
  // leave it.
  int32_t accident = -1, amc = -1, drapeaux = 0x4, serie = -1;
  char tp[3] = "NN";
  EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_,
                                            [&] {
                                              return Facture_DefinirParametres(
                                                  0, &accident, &amc, tp, &drapeaux, &serie,
                                                  actes().c_str());
                                            }),
            1)
      << (boites().empty() ? "" : boites().back());
  EXPECT_STREQ(tp, "NO");
  EXPECT_EQ(accident, 1);
  EXPECT_EQ(serie, 1);
  EXPECT_EQ(drapeaux, 0) << "victims of attacks unticked in the dialog";
  EXPECT_EQ(lire("Assurance", "Accident", actes()), "O");
  // The date typed with a four-digit year goes into the flux with two digits.
  EXPECT_EQ(lire("Assurance", "Date", actes()), "02/03/26");

  // Cancelled: nothing written.
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition des paramètres de la feuille de soins|Annuler\n"))
    coquille_.ajouter_reponse_dialogue(titre, r);
  // The first run wrote "O" here. Removing it makes a write by the cancelled run visible, since
  // the key must still be absent afterwards.
  ecrire("Assurance", "Accident", nullptr, actes());
  EXPECT_EQ(essai_dialogue::sur_travailleur(coquille_,
                                            [&] {
                                              return Facture_DefinirParametres(
                                                  0, &accident, &amc, tp, &drapeaux, &serie,
                                                  actes().c_str());
                                            }),
            0);
  EXPECT_EQ(lire("Assurance", "Accident", actes()), "(none)");
}

TEST_F(ParametresFacture, free_medical_care_is_the_only_nature_for_its_invoices) {
  struct Cas {
    const char* nom;
    std::string zone;
    int64_t drapeaux;
    int32_t smg;
  };
  // Fields 08, 835 and 0300 join into 088350300. That organism counts only without an event group,
  // hence the 1512 row giving 0, whereas the 0x800 flag and group 1515 decide with organism 01 in
  // place.
  const std::vector<Cas> cas = {
      {"flag_0x800", "1100|0|0\n1310|01|751|0000\n", 0x800, 1},
      {"group_1515", "1100|0|0\n1310|01|751|0000\n1515|1\n", 0, 1},
      {"organism_088350300", "1100|0|0\n1310|08|835|0300\n", 0, 1},
      {"organism_088350300_with_an_event_group", "1100|0|0\n1310|08|835|0300\n1512|x\n", 0, 0},
      {"another_organism", "1100|0|0\n1310|01|751|0000\n", 0x400, 0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto z = thelvane::test::depuis_texte(c.zone);
    std::copy(z.begin(), z.end(), octets_.begin());
    // Only the used length changes. Bytes left by a longer zone from an earlier row lie beyond it
    // and are not part of the zone.
    ZoneFacture.utilise = z.size();
    EXPECT_EQ(EstNatureSMG(c.drapeaux), c.smg);
    // Illness, maternity or AT is then refused (the flags word is the definition's own).
    if (c.drapeaux != 0) continue;
    modele();
    std::vector<std::string> textes(4);
    std::vector<char*> t;
    for (auto& x : textes) t.push_back(x.data());
    std::vector<int32_t> b(15, 0);
    // Maternity comes with its date, 20260302, so the entry is otherwise complete and a refusal
    // can only come from the free medical care rule.
    b[MATERNITE] = 1;
    std::vector<int64_t> d = {0, 20260302, 0};
    Dlg_DefinirMessageRefus("");
    EXPECT_EQ(Facture_ParametresSurValidation(0, 1, t.data(), 4, 1, b.data(), 15, 0, nullptr, 0,
                                              0, nullptr, 0, 1, d.data(), 3),
              c.smg == 1 ? 0 : 1);
    EXPECT_EQ(std::string(Dlg_LireMessageRefus()),
              c.smg == 1 ? "Seule la nature d'assurance SMG est valide pour ce patient" : "");
  }
}

// Each row starts from the caller's two letters, AMO then AMC, and shows which source prevails.
// TP_AMO "o" beats the long key's "N" and comes back in upper case; the unaccented AMC key's "N"
// beats the accented key's "O" and also the caller's "O".
TEST_F(ParametresFacture, the_tiers_payant_letters_from_the_flux_and_the_settings) {
  struct Cas {
    const char* nom;
    std::vector<std::array<std::string, 3>> flux;
    const char* avant;
    bool centre;
    std::string apres;
  };
  const std::vector<Cas> cas = {
      {"caller_letters_kept", {}, "ON", false, "ON"},
      {"tp_amo_over_the_long_key",
       {{"Remboursement", "Tiers_payant_partie_obligatoire", "N"},
        {"Remboursement", "TP_AMO", "o"}},
       "NN", false, "ON"},
      {"plain_amc_key_over_the_accented_one",
       {{"Remboursement", "Tiers_payant_partie_complémentaire"_w1252.c_str(), "O"},
        {"Remboursement", "Tiers_payant_partie_complementaire", "N"}},
       "NO", false, "NN"},
      {"ald_after_july_2016", {{"Prestation", "ALD", "Oui"}}, "NN", false, "ON"},
      {"health_centre", {}, "NN", true, "ON"},
      {"direct_keys_last", {{"Remboursement", "TP_AMC_direct", "O"}}, "NN", false, "NO"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(actes().c_str());
    // The health centre row creates this file, and its presence turns TP AMO on. Left in place, it
    // would make the following row give "OO" instead of "NO".
    std::remove((dossier_ / "CS.par").c_str());
    Ini_ReinitialiserPourTests();
    if (c.centre) thelvane::test::ecrire_fichier(dossier_ / "CS.par", "[CS]\r\n");
    // Without an answer, an unattended illness goes on to the accident question and stops there;
    // "N" lets the run reach the letters under test.
    ecrire("Assurance", "Accident", "N", actes());
    for (const auto& [s, k, v] : c.flux) ecrire(s, k, v.c_str(), actes());
    Mode_KOB = 0x20;
    int32_t accident = -1, amc = -1, drapeaux = 0, serie = -1;
    char tp[3] = {c.avant[0], c.avant[1], '\0'};
    ASSERT_EQ(Facture_DefinirParametres(0, &accident, &amc, tp, &drapeaux, &serie,
                                        actes().c_str()),
              1)
        << (boites().empty() ? "" : boites().back());
    EXPECT_EQ(std::string(tp), c.apres);
  }
}

// A beneficiary whose situation code at the working date is a maternity one is billed in
// maternity even when the host asks illness: the maternity date then becomes mandatory, and an
// unattended run without it stops on that date.
TEST_F(ParametresFacture, a_maternity_situation_of_the_card_turns_illness_into_maternity) {
  // Pins the working date, which lies inside the 2026 period used below and after the end of the
  // 2025 one; without it the rows would depend on the day of the run.
  ecrire(Ini_SectionParametres(), "Date_du_jour", "15/06/26");
  struct Cas {
    const char* nom;
    const char* situation;
    std::vector<std::array<std::string, 3>> flux;
    int32_t resultat;
    std::string message, nature_ecrite;
  };
  const std::vector<Cas> cas = {
      {"maternity_code_without_date", "0103", {}, 0,
       kTitreChamp + "|" + "Erreur de saisie Date maternité"_w1252.c_str() + "|8", ""},
      {"maternity_code_with_the_date", "0103", {{"Assurance", "Date", "02/03/26"}}, 1, "", "30"},
      {"maternity_code_out_of_its_period", "0103@", {}, 1, "", "10"},
      {"another_situation_code", "0000", {}, 1, "", "10"},
  };
  const ZoneGroupes avant = ZoneDroitsPatient;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::string situation = c.situation;
    // A trailing "@" is a marker of this table, not part of the code: it selects the 2025 period
    // and is removed before group 106 is built, so "0103@" tests code 0103 outside its dates.
    const bool ancienne = situation.back() == '@';
    if (ancienne) situation.pop_back();
    const auto droits = thelvane::test::depuis_texte(
        std::string("104|DURAND||ZOE\n106|") + (ancienne ? "20250101|20251231" : "20260101|20261231") +
        "||" + situation + "\n");
    std::vector<uint8_t> octets(droits.begin(), droits.end());
    // The zone points into a vector local to this pass of the loop, so it must be set again on
    // each pass and put back after the last.
    ZoneDroitsPatient = ZoneGroupes{octets.data(), octets.size(), octets.size(), 0};
    std::remove(actes().c_str());
    Ini_ReinitialiserPourTests();
    ecrire("Assurance", "Nature", "10", actes());
    ecrire("Assurance", "Accident", "N", actes());
    for (const auto& [sec, k, v] : c.flux) ecrire(sec, k, v.c_str(), actes());
    Mode_KOB = 0x20;
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    int32_t accident = -1, amc = -1, drapeaux = 0, serie = -1;
    char tp[3] = "NN";
    EXPECT_EQ(Facture_DefinirParametres(0, &accident, &amc, tp, &drapeaux, &serie,
                                        actes().c_str()),
              c.resultat);
    EXPECT_EQ(boites().empty() ? "" : boites().back(), c.message);
    if (c.resultat == 1) {
      EXPECT_EQ(lire("Assurance", "Nature", actes()), c.nature_ecrite);
    }
  }
  // The loop uses EXPECT and not ASSERT, so a failed comparison still reaches this restoration.
  ZoneDroitsPatient = avant;
}

TEST_F(ParametresFacture, the_accidents_at_work_of_the_card) {
  const std::string numero = "26031512";
  const std::string reference = numero + cle_luhn(numero);
  // Group 103 holds three entries of three fields: organism, an empty field, reference. The first
  // has no reference, the second (scheme 02) has a date, and the third (scheme 01) has the
  // eight-digit number followed by its Luhn key.
  const auto droits = thelvane::test::depuis_texte(
      "103|011234567|||021234567||20260315|011234567||" + reference + "\n");
  std::vector<uint8_t> octets(droits.begin(), droits.end());
  const ZoneGroupes avant = ZoneDroitsPatient;
  ZoneDroitsPatient = ZoneGroupes{octets.data(), octets.size(), octets.size(), 0};

  // The closed list shown, and the organism proposed from the card.
  ecrire("Assurance", "Nature", "41", actes());
  for (auto& [titre, r] : thelvane::coquille::lire_reponses_dialogues(
           "Définition des paramètres de la feuille de soins|Echap\n"))
    coquille_.ajouter_reponse_dialogue(titre, r);
  coquille_.definir_delai_dialogue(std::chrono::milliseconds(2000));
  Mode_KOB = 0;
  std::string liste, organisme;
  int32_t mode = -1;
  int32_t accident = -1, amc = -1, drapeaux = 0, serie = -1;
  char tp[3] = "NN";
  // The second function collects the proposed list, organism and list mode; the 0 expected from
  // the definition comes from the scripted "Echap".
  EXPECT_EQ(essai_dialogue::sur_travailleur(
                coquille_,
                [&] {
                  return Facture_DefinirParametres(0, &accident, &amc, tp, &drapeaux, &serie,
                                                   actes().c_str());
                },
                [&] {
                  char t[256] = {};
                  Dlg_LireSaisieListe(0, t, sizeof t);
                  liste = t;
                  organisme = saisie(3);
                  mode = Dlg_SaisieModeListe(0);
                }),
            0);
  // Entries are separated by "$". The first stands alone for lack of a reference, and the second's
  // 20260315 is shown as 15/03/2026.
  EXPECT_EQ(liste, "011234567$021234567  15/03/2026$011234567  " + reference);
  EXPECT_EQ(organisme, "011234567");
  EXPECT_EQ(mode, 2);

  // Unattended: an AT matching an entry of the card passes; one matching none, without a sheet
  // with organism, is questioned, and "Non" (the default) stops the definition.
  struct Cas {
    const char* nom;
    std::vector<std::array<std::string, 3>> flux;
    int32_t resultat;
  };
  // The first row names no organism and passes because number and key together equal the third
  // entry's reference. Organism 031234567 matches no entry, yet its sheet with organism spares it
  // the question.
  const std::vector<Cas> cas = {
      {"number_and_key_of_the_third_entry",
       {{"Assurance", "Numero", numero}, {"Assurance", "Cle", cle_luhn(numero)}}, 1},
      {"organism_unknown_to_the_card_without_sheet",
       {{"Assurance", "Organisme", "?21234567"}}, 0},
      {"organism_unknown_to_the_card_with_its_sheet",
       {{"Assurance", "Organisme", "031234567"}}, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::remove(actes().c_str());
    Ini_ReinitialiserPourTests();
    ecrire("Assurance", "Nature", "41", actes());
    ecrire("Assurance", "Date", "15/03/26", actes());
    for (const auto& [sec, k, v] : c.flux) ecrire(sec, k, v.c_str(), actes());
    Mode_KOB = 0x20;
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    EXPECT_EQ(Facture_DefinirParametres(0, &accident, &amc, tp, &drapeaux, &serie,
                                        actes().c_str()),
              c.resultat)
        << (boites().empty() ? "" : boites().back());
    // The unattended question leaves nothing in boites(), whereas a failed check would record its
    // message there. An empty list thus tells the two kinds of refusal apart.
    EXPECT_TRUE(boites().empty()) << "a refusal comes from the sheet question alone";
  }
  ZoneDroitsPatient = avant;
}

}  // namespace
