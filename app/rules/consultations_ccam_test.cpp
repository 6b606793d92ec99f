// The CCAM lookups answered by the test double of actrulesosx: what each makes of its answer
// field, the lookups by act of an invoice zone, and the FSE test indicator installed.
#include "consultations_ccam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acte_pour_fse.h"
#include "fenetres_texte.h"
#include "requetes_vod.h"
#include "requetes_vod_essai_test.h"

namespace {

using essai_vod::EssaiVOD;

// Tests by code need only prepared answers. Tests by act also call acte() or facture() first,
// since those lookups read ZoneFacture.
class Consultations : public EssaiVOD {
 protected:
  // One CCAM act of the invoice (speciality 1): header, 1610 dated 13/12/2026 with "CCAM" as its
  // code, and its detail with the given exceptional-reimbursement mark and activity.
  void acte(const std::string& remboursement = "", const std::string& activite = "1") {
    // Group 1600 points to occurrence 1 of group 1610, and the detail 2100 carries the same act
    // number 1 in its first field. The activity is the detail's field 4 and the reimbursement mark
    // its field 11. The code "CCAM" of the act and "HBQK002" of the detail differ on purpose: the
    // requests show which one was read.
    facture({{1100, {"1", "0"}},
             {1120, {"", "", "", "", "1", "1"}},
             {1600, {"1", "1610", "1"}},
             {1610, {"1", "20261213", "", "CCAM"}},
             {2100, {"1", "HBQK002", "", activite, "0", "", "", "", "", "", remboursement}}});
  }
};

TEST_F(Consultations, text_lookups_read_their_answer_field) {
  charger();
  repondre("CCAM-37", 0, {{3117, {"2550"}}});
  EXPECT_STREQ(CCAM_PrixActe("HBQK002"), "25.50");
  // One digit is padded to "007" before the point is placed.
  repondre("CCAM-37", 0, {{3117, {"7"}}});
  EXPECT_STREQ(CCAM_PrixActe("HBQK002"), "0.07");
  // Only the first field of each occurrence counts; the wording beside it is ignored. The escape
  // \xE9 stops at the s, which is not a hexadecimal digit.
  repondre("CCAM-6", 0, {{3118, {"1", "Acte"}}, {3118, {"2", "Aide"}}, {3118, {"4", "Anesth\xE9sie"}}});
  EXPECT_STREQ(CCAM6_Activites("HBQK002"), "124");
  repondre("CCAM-7", 0, {{3112, {"Radiographie\r\n"}}});
  EXPECT_STREQ(CCAM7_Libelle("HBQK002"), "Radiographie");
  repondre("CCAM-8", 0, {{3112, {"Radiographie de la main\n"}}});
  EXPECT_STREQ(CCAM8_Consulter("HBQK002"), "Radiographie de la main");
  // Cut to the short label's buffer.
  repondre("CCAM-7", 0, {{3112, {std::string(100, 'x')}}});
  // 79 is the 80-byte buffer less its terminator.
  EXPECT_EQ(std::string(CCAM7_Libelle("HBQK002")), std::string(79, 'x'));
  repondre("CCAM-42", 0, {{3118, {"ADC", "Acte de chirurgie"}}});
  EXPECT_STREQ(CCAM42_Consulter("HBQK002"), "ADC");
  // A failed lookup empties its buffer.
  sans_reponse("CCAM-42", 0xD001);
  // The same lookup has just returned "ADC", so "" proves that the buffer was emptied and not
  // merely left unused.
  EXPECT_STREQ(CCAM42_Consulter("HBQK002"), "");
  sans_reponse("CCAM-37", 0xD001);
  EXPECT_STREQ(CCAM_PrixActe("HBQK002"), "");
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(Consultations, indicators_by_code_count_3_only_under_the_condition) {
  charger();
  struct Cas {
    const char* reponse;
    int32_t condition;
    int32_t attendu;
  } cas[] = {{"1", 0, 1}, {"3", 1, 1}, {"3", 0, 0}, {"2", 1, 0}, {"", 1, 0}};
  // '1' counts with or without the condition, '3' only with it, and '2' not even then. The empty
  // answer gives 0 as well, yet the call still returns 1 because the field was there.
  for (const Cas& c : cas) {
    repondre("CCAM-22", 0, {{3118, {c.reponse}}});
    // 9 is a value that the lookup does not write, so an untouched result can be told from a 0.
    int32_t indicateur = 9;
    EXPECT_EQ(CCAM22_IndicateurCode("HBQK002", "20261213", c.condition, &indicateur), 1);
    EXPECT_EQ(indicateur, c.attendu) << c.reponse << " " << c.condition;
  }
  sans_reponse("CCAM-22", 0xD001);
  int32_t indicateur = 9;
  EXPECT_EQ(CCAM22_IndicateurCode("HBQK002", "20261213", 1, &indicateur), 0);
  // A refused call leaves the caller's value as it was.
  EXPECT_EQ(indicateur, 9);
  repondre("CCAM-25", 0, {{3118, {"5"}}});
  char c = 0;
  EXPECT_EQ(CCAM25_IndicateurCode("HBQK002", "20261213", &c), 1);
  EXPECT_EQ(c, '5');
  repondre("TB07-1", 0, {{3117, {"12000"}}});
  int64_t seuil = 0;
  EXPECT_EQ(TB07_Seuil("05", "20261213", &seuil), 1);
  EXPECT_EQ(seuil, 12000);
  repondre("TB08-1", 0, {{3116, {"O"}}});
  EXPECT_EQ(TB08_Consulter("20261213"), 1);
  // Preparing the same identifier again replaces its earlier answer.
  repondre("TB08-1", 0, {{3116, {"N"}}});
  EXPECT_EQ(TB08_Consulter("20261213"), 0);
}

TEST_F(Consultations, the_act_indicator_reads_the_act_detail) {
  charger();
  struct Cas {
    std::string remboursement, reponse;
    int32_t attendu;
  } cas[] = {{"O", "3", 1}, {"N", "3", 0}, {"", "1", 1}, {"O", "2", 0}};
  // The mark matters for '3' alone: "O" turns it into 1 and "N" into 0, while '1' needs no mark
  // and '2' is not rescued by one.
  for (const Cas& c : cas) {
    acte(c.remboursement);
    repondre("CCAM-22", 0, {{3118, {c.reponse}}});
    int32_t indicateur = 9;
    EXPECT_EQ(CCAM22_IndicateurActe(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise, &indicateur), 1);
    EXPECT_EQ(indicateur, c.attendu) << c.remboursement << c.reponse;
  }
  // Checks the requests behind all four cases: the date comes from the act, and the code from its
  // detail. A request is recorded as the group number and its fields, joined by '|'.
  for (const essai_vod::Appel& a : appels()) {
    EXPECT_EQ(a.date, "20261213");
    EXPECT_EQ(a.requete, "3100|HBQK002");
  }
  // No CCAM detail: the act counts, and the framework is not asked.
  facture({{1600, {"1", "1610", "1"}}, {1610, {"1", "20261213", "", "C"}}});
  // The count is taken before the call to prove that no request left. The result starts at 0 so
  // that the expected 1 must have been written.
  const int32_t avant = nombre_appels();
  int32_t indicateur = 0;
  EXPECT_EQ(CCAM22_IndicateurActe(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise, &indicateur), 0);
  EXPECT_EQ(indicateur, 1);
  EXPECT_EQ(nombre_appels(), avant);
}

TEST_F(Consultations, the_tb07_threshold_does_not_apply_to_acts_marked_5) {
  charger();
  acte();
  // The fund is stored on two digits and sent on three: "75" becomes "075" in the first request
  // checked below.
  profil("PS", "Caisse", "75");
  struct Cas {
    bool seuil;
    const char* ccam25;  // null: "CCAM-25" does not answer
    // Only '5' cancels a threshold that was found; a silent "CCAM-25" does not, and no indicator
    // makes up for a missing threshold.
    int32_t attendu;
  } cas[] = {{true, "5", 0}, {true, nullptr, 1}, {true, "3", 1}, {false, "3", 0}};
  for (const Cas& c : cas) {
    if (c.seuil)
      repondre("TB07-1", 0, {{3117, {"12000"}}});
    else
      sans_reponse("TB07-1", 0xD001);
    if (c.ccam25 != nullptr)
      repondre("CCAM-25", 0, {{3118, {c.ccam25}}});
    else
      sans_reponse("CCAM-25", 0xD001);
    int64_t seuil = 0;
    EXPECT_EQ(Acte_SeuilTB07(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise, &seuil), c.attendu)
        << c.seuil << (c.ccam25 ? c.ccam25 : "-");
    // Also holds in the '5' case, where the function answers 0: the threshold is written before
    // the indicator is read.
    if (c.seuil) {
      EXPECT_EQ(seuil, 12000);
    }
  }
  const std::vector<essai_vod::Appel> a = appels();
  ASSERT_FALSE(a.empty());
  // The threshold request is the first call made; the "CCAM-25" one follows it.
  EXPECT_EQ(a[0].requete, "3120|075");
  EXPECT_EQ(a[0].date, "20261213");
  const std::string trace = EssaiVOD::trace();
  // The trace covers successes and refusals alike, with the status in hexadecimal: 0xD001 shows as
  // D001, with a size of 0.
  EXPECT_NE(trace.find("Seuil TB07-1 = 0  (taille=9)"), std::string::npos) << trace;
  EXPECT_NE(trace.find("Seuil TB07-1 = D001  (taille=0)"), std::string::npos) << trace;
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(Consultations, acceptance_and_activity_of_an_act) {
  charger();
  // Activity "2" serves the "CCAM-2" checks: it is found at the second occurrence of 1, 2 and
  // missing from 1, 4.
  acte("", "2");
  repondre("CCAM-1", 0, {{3116, {"O"}}});
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  repondre("CCAM-1", 0, {{3116, {"N"}}});
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  repondre("CCAM-2", 0, {{3118, {"1"}}, {3118, {"2"}}});
  EXPECT_EQ(CCAM2_ActiviteValide(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  repondre("CCAM-2", 0, {{3118, {"1"}}, {3118, {"4"}}});
  EXPECT_EQ(CCAM2_ActiviteValide(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  // The control "C-Ccam": speciality on two digits, the act's code field.
  repondre_octets("C-Ccam", 0, "O");
  EXPECT_EQ(ControlerCCcam(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  const essai_vod::Appel a = appels().back();
  // The last recorded call is the control's. Its request holds speciality 1 as "01" and the act's
  // own code "CCAM", not the detail's "HBQK002".
  EXPECT_EQ(a.identifiant, "C-Ccam");
  EXPECT_EQ(a.date, "20261213");
  EXPECT_EQ(a.requete, "3200|01|CCAM");
  repondre_octets("C-Ccam", 0, "N");
  EXPECT_EQ(ControlerCCcam(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  // The answer says 'O' but the status is a failure, and the status wins: the act is refused.
  repondre_octets("C-Ccam", 0xD001, "O");
  EXPECT_EQ(ControlerCCcam(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  // The CCAM controls switched off: accepted without a call.
  Configuration_Reglages().ccam = 0;
  const int32_t avant = nombre_appels();
  EXPECT_EQ(ControlerCCcam(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  EXPECT_EQ(nombre_appels(), avant);
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(Consultations, the_invoice_fse_test_reads_the_act_indicator) {
  charger();
  // Installs a program-wide hook, which is why the test ends by setting it back to null: later
  // tests would otherwise inherit it.
  ConsultationsCCAM_Installer();
  acte();
  repondre("CCAM-22", 0, {{3118, {"1"}}});
  // The answer "1" makes the act count and "2" does not, which also checks that the installed
  // function turns its return value into the one the builder expects.
  EXPECT_EQ(Facture_ActePourFSE(), 1);
  repondre("CCAM-22", 0, {{3118, {"2"}}});
  EXPECT_EQ(Facture_ActePourFSE(), 0);
  ActePourFSE_DefinirIndicateur(nullptr);
}

// At namespace scope because the callback is a plain function pointer: a lambda that captured a
// local list could not be converted to one.
std::vector<std::string> codes_parcourus;

TEST_F(Consultations, a_filter_search_walks_the_codes_in_answer_order) {
  charger();
  // The leading "2" must not reach the callback, which receives the two codes only.
  repondre("Filtre:HB", 0, {{3000, {"2", "HBQK002", "HBGD035"}}});
  codes_parcourus.clear();
  EXPECT_EQ(CCAM_ParcourirFiltre("HB", [](const char* c) { codes_parcourus.push_back(c); }), 1);
  EXPECT_EQ(codes_parcourus, (std::vector<std::string>{"HBQK002", "HBGD035"}));
  sans_reponse("Filtre:ZZ", 0xD001);
  // Cleared so that the codes of the first search cannot hide a call made by the refused one.
  codes_parcourus.clear();
  EXPECT_EQ(CCAM_ParcourirFiltre("ZZ", [](const char* c) { codes_parcourus.push_back(c); }), 0);
  EXPECT_TRUE(codes_parcourus.empty());
  EXPECT_EQ(zones_en_cours(), 0);
}

TEST_F(Consultations, the_local_table_answers_acceptance_only_when_switched_on) {
  charger();
  acte();
  const ServicesCCAMbis avant = CCAMbis_DefinirServices(
      ServicesCCAMbis{[](int32_t, int32_t, const uint8_t*, uint64_t) { return 1; }, nullptr});
  sans_reponse("CCAM-1", 0xD003);
  // The local table would say 1, so this 0 shows that it is not consulted while its setting is
  // off.
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 0);
  Configuration_Reglages().ccam_bis = 1;
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  repondre("CCAM-1", 0, {{3116, {"N"}}});
  // With the setting on, local acceptance prevails over a plain "N" as well as over a failed call.
  EXPECT_EQ(CCAM1_Consulter(1610, 1, ZoneFacture.donnees, ZoneFacture.utilise), 1);
  CCAMbis_DefinirServices(avant);
}

}  // namespace
