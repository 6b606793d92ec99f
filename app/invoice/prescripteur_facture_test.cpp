/*
 * Checks how Facture_AjouterPrescripteur turns the [Prescription] keys of a profile into groups
 * appended to the shared invoice zone. Each test starts from a zone holding one 1100 group, writes
 * keys, calls the function, then compares its result with what was appended, the message box or
 * the keys left behind. The fixture owns the zone's bytes and replaces the global ZoneFacture
 * during a test. In the tables, each case rewrites its keys and clears the boxes and the retained
 * error before its call.
 */
#include "prescripteur_facture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "erreurs_kob.h"
#include "praticiens_essai_test.h"
#include "zone_essai_test.h"

namespace {

using essai_praticiens::boites;
using essai_praticiens::cle_luhn;
using thelvane::cp1252::operator""_w1252;
using Cles = std::vector<std::pair<std::string, std::string>>;

const std::string kTitre = "Champ de donnée prescription invalide"_w1252.c_str();
const std::string kRpps = "1000123456";

// Order matters in this fixture: the base is set up first and torn down last, and the previous
// ZoneFacture comes back before octets_ is destroyed, so the global is not left pointing into
// freed memory.
class PrescripteurFacture : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    ErreurRetenue = ErreurRetenueKOB{};
    avant_ = ZoneFacture;
    nouvelle_zone();
  }
  // An invoice zone holding only its group 1100.
  void nouvelle_zone() {
    // The zone points into octets_, so the vector must not be resized while a test uses it. The
    // used length starts at the end of the 1100 group, and new groups go after it.
    octets_.assign(65536, 0);
    const auto debut = thelvane::test::depuis_texte("1100|0|0\n");
    std::copy(debut.begin(), debut.end(), octets_.begin());
    ZoneFacture = ZoneGroupes{octets_.data(), octets_.size(), debut.size(), 0};
  }
  void TearDown() override {
    ZoneFacture = avant_;
    ErreurRetenue = ErreurRetenueKOB{};
    PosteEssai::TearDown();
  }
  // [Prescription] of the main profile with these keys only.
  void prescription(const Cles& cles, const std::string& fichier = Chemin_ProfilPrincipal()) {
    // A null value deletes the key, so nothing an earlier case wrote under these names is left
    // when the new ones are written.
    for (const char* k : {"Date", "Numero", "Cle", "Code_specialite", "Numero_RPPS", "Cle_RPPS",
                          "Structure", "Condition_exercice", "Origine"})
      ecrire("Prescription", k, nullptr, fichier);
    for (const auto& [k, v] : cles) ecrire("Prescription", k, v.c_str(), fichier);
  }
  // The groups appended behind the invoice's 1100.
  std::string ajoutes() const {
    const std::string t = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
    // Cuts after the first line feed: "1100|0|0\n1210|07\n" gives "1210|07\n", and a zone with the
    // 1100 group alone gives an empty string.
    return t.substr(t.find('\n') + 1);
  }

  ZoneGroupes avant_;
  std::vector<uint8_t> octets_;
};

// A 1211 group comes with a separate 1210 for the speciality, while 1213 and 1214 carry it inside,
// between the key and the date. In each expected text 05/03/2026 becomes 202603050000, and a
// one-digit speciality gains a zero, 7 giving 07.
TEST_F(PrescripteurFacture, the_prescriber_group_follows_the_condition_and_the_number) {
  struct Cas {
    const char* nom;
    Cles cles;
    std::string groupes;
    // The prescription entry's check refuses an RPPS number without its key; the groups
    // written before it stay (the caller discards the zone) and the keys too.
    int32_t resultat = 1;
  };
  const std::string k12045678 = cle_luhn("12045678"), k12345678 = cle_luhn("12345678");
  const std::string kr = cle_luhn(kRpps);
  const std::vector<Cas> cas = {
      {"third_digit_0_with_L_is_salaried",
       {{"Numero", "12045678"}, {"Cle", k12045678}, {"Condition_exercice", "L"},
        {"Code_specialite", "1"}},
       "1213|12045678|" + k12045678 + "|01|202603050000||||\n"},
      {"B_is_volunteer",
       {{"Numero", "12345678"}, {"Cle", k12345678}, {"Condition_exercice", "B"},
        {"Code_specialite", "21"}},
       "1214|12345678|" + k12345678 + "|21|202603050000||||\n"},
      {"S_is_salaried_whatever_the_number",
       {{"Numero", "12345678"}, {"Cle", k12345678}, {"Condition_exercice", "Salarié"_w1252.c_str()},
        {"Code_specialite", "1"}},
       "1213|12345678|" + k12345678 + "|01|202603050000||||\n"},
      {"private_practice_speciality_in_1210",
       {{"Numero", "12345678"}, {"Cle", k12345678}, {"Code_specialite", "7"}},
       "1211|12345678|" + k12345678 + "|202603050000||||\n1210|07\n"},
      {"rpps_without_its_key_and_no_structure_writes_none",
       {{"Numero", "12345678"}, {"Cle", k12345678}, {"Code_specialite", "1"},
        {"Numero_RPPS", kRpps}},
       "1211|12345678|" + k12345678 + "|202603050000||||\n1210|01\n", 0},
      {"rpps_structure_and_origin",
       {{"Numero", "12345678"}, {"Cle", k12345678}, {"Code_specialite", "1"},
        {"Numero_RPPS", kRpps}, {"Cle_RPPS", kr}, {"Structure", "CABINET"}, {"Origine", "T"}},
       "1211|12345678|" + k12345678 + "|202603050000||" + kRpps + "|" + kr +
           "|CABINET\n1210|01\n1230|T\n"},
      {"accented_keys_read_under_the_plain_ones",
       {{"Numéro"_w1252.c_str(), "12345678"}, {"Clé"_w1252.c_str(), k12345678},
        {"Code_spécialité"_w1252.c_str(), "24"}},
       "1211|12345678|" + k12345678 + "|202603050000||||\n1210|24\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    nouvelle_zone();
    Cles cles = c.cles;
    cles.emplace_back("Date", "05/03/2026");
    prescription(cles);
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    ASSERT_EQ(Facture_AjouterPrescripteur(0), c.resultat)
        << (boites().empty() ? "" : boites().back());
    EXPECT_EQ(ajoutes(), c.groupes);
    // The consumed keys are gone after a success, the date stays.
    EXPECT_EQ(lire("Prescription", "Numero") == "(none)", c.resultat == 1);
    EXPECT_EQ(lire("Prescription", "Date"), "05/03/2026");
  }
}

// A missing date counts as nothing to record, not as an error: the result is 1 and the zone is
// unchanged.
TEST_F(PrescripteurFacture, without_a_date_nothing_is_recorded_and_the_keys_stay) {
  prescription({{"Numero", "12345678"}, {"Cle", "0"}});
  EXPECT_EQ(Facture_AjouterPrescripteur(0), 1);
  EXPECT_EQ(ajoutes(), "");
  EXPECT_EQ(lire("Prescription", "Numero"), "12345678");
}

TEST_F(PrescripteurFacture, a_refused_prescription_keeps_its_keys_for_a_new_try) {
  // Picks a digit sure to differ from the right key: 2 when that key is 1, otherwise 1.
  const std::string mauvaise = cle_luhn("12345678") == "1" ? "2" : "1";
  struct Cas {
    const char* nom;
    Cles cles;
    std::string message;
  };
  const std::vector<Cas> cas = {
      {"wrong_key",
       {{"Date", "05/03/26"}, {"Numero", "12345678"}, {"Cle", mauvaise}, {"Code_specialite", "1"}},
       kTitre + "|Erreur de saisie de la clé ou du numéro"_w1252.c_str() + "|8"},
      {"unknown_speciality_leaves_its_label_empty",
       {{"Date", "05/03/26"}, {"Numero", "12345678"}, {"Cle", cle_luhn("12345678")},
        {"Code_specialite", "99"}},
       kTitre + "|Erreur de saisie|8"},
      {"date_not_on_the_calendar",
       {{"Date", "31/02/26"}, {"Numero", "12345678"}, {"Cle", cle_luhn("12345678")},
        {"Code_specialite", "1"}},
       kTitre + "|Erreur de saisie|8"},
      {"condition_not_allowed",
       {{"Date", "05/03/26"}, {"Numero", "12345678"}, {"Cle", cle_luhn("12345678")},
        {"Code_specialite", "1"}, {"Condition_exercice", "X"}},
       kTitre + "|Erreur de saisie de la condition d'exercice|8"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    prescription(c.cles);
    boites().clear();
    ErreurRetenue = ErreurRetenueKOB{};
    EXPECT_EQ(Facture_AjouterPrescripteur(0), 0);
    EXPECT_EQ(boites().empty() ? "(none)" : boites().back(), c.message);
    EXPECT_EQ(lire("Prescription", "Numero"), "12345678");
    // Index 3 is Code_specialite in each row above; a new row must keep it fourth for this check
    // to hold.
    EXPECT_EQ(lire("Prescription", "Code_specialite"), c.cles[3].second);
  }
}

TEST_F(PrescripteurFacture, the_host_act_flux_is_read_under_the_acts_flag) {
  // The main profile gets another date and no number, so the group expected below can come only
  // from the flux file.
  prescription({{"Date", "01/01/26"}}, Chemin_ProfilPrincipal());
  const std::string actes = interface("Actes.par");
  prescription({{"Date", "05/03/26"}, {"Numero", "12345678"}, {"Cle", cle_luhn("12345678")},
                {"Code_specialite", "1"}},
               actes);
  Mode_KOB = 0x10;
  ASSERT_EQ(Facture_AjouterPrescripteur(0), 1);
  EXPECT_EQ(ajoutes(), "1211|12345678|" + cle_luhn("12345678") + "|202603050000||||\n1210|01\n");
  EXPECT_EQ(lire("Prescription", "Numero", actes), "(none)");
  // Without the flux file the flags fall back to the main profile.
  std::remove(actes.c_str());
  Ini_ReinitialiserPourTests();
  nouvelle_zone();
  // 0x51 must come back as 0x1: the fallback clears 0x10 and 0x40 and leaves the other bit alone.
  // The main profile now has no date, so the call itself still answers 1.
  Mode_KOB = 0x10 | 0x40 | 0x1;
  prescription({}, Chemin_ProfilPrincipal());
  EXPECT_EQ(Facture_AjouterPrescripteur(0), 1);
  EXPECT_EQ(Mode_KOB, 0x1u);
}

TEST_F(PrescripteurFacture, a_prescriber_that_does_not_fit_the_zone_is_refused) {
  prescription({{"Date", "05/03/26"}, {"Numero", "12345678"}, {"Cle", cle_luhn("12345678")},
                {"Code_specialite", "1"}});
  // Four free bytes cannot hold even the first group. The refusal must leave no partial group in
  // the zone, and the keys stay for another try.
  ZoneFacture.capacite = ZoneFacture.utilise + 4;
  EXPECT_EQ(Facture_AjouterPrescripteur(0), 0);
  EXPECT_EQ(ajoutes(), "");
  EXPECT_EQ(lire("Prescription", "Numero"), "12345678");
}

}  // namespace
