/*
 * Plays commitment requests against scripted insurer answers and reads back what each one left
 * behind. A test fills scenario_amc() with the answers to serve, runs requete(), then compares the
 * invoice and rights zones, the main profile, the messages and the counters kept in the same
 * scenario. That scenario outlives a request, so tests that loop over cases assign a fresh
 * ScenarioAMC before each one. Success, cancellation, refusal, limited dates, stopped requests and
 * failed exchanges are covered in turn.
 */
#include "requete_clc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cp1252.h"
#include "requete_idb.h"
#include "requete_idb_essai_test.h"
#include "statistiques_amc.h"

using thelvane::cp1252::operator""_w1252;
using namespace thelvane::test;

namespace {

// The extra keys are appended last because [CLC] is the last section opened: they land in it
// without naming it again.
std::string reponse_clc(const std::string& cles) {
  return "Réponse : \nId demande : 42\n\n[CLC]\nId=CLC-1\nIddemande=_42\nAMC=12345678\nEngagement=ENG00042\n"
         "Fin_engagement=31/12/2026\nVersionTable=V3\nPJ_AMC=D\n"_w1252.c_str() +
         cles;
}
// Both keys hold lists separated by '+'. Two amounts go with two empty reasons, so this answer
// carries no refusal.
const std::string kMontants = "Montant_remboursable=15.00+8.00\nMotif=+\n";

// Formule_0 serves as a marker in section AMC: it still reads "X" while the section is kept and
// reads empty once the section has been deleted.
class RequeteCLC : public EssaiServiceAMC {
 protected:
  void SetUp() override {
    EssaiServiceAMC::SetUp();
    WritePrivateProfileString("AMC", "Formule_0", "X", Chemin_ProfilPrincipal());
  }
  // The result is saved before CLC_Terminer, which answers 1 itself, so the tests see the
  // request's own value and the answer buffer is freed on every outcome.
  int32_t requete() {
    return repondre("", [] {
      const int32_t r = CLC_Requete(0);
      CLC_Terminer(0);
      return r;
    });
  }
};

TEST_F(RequeteCLC, a_commitment_without_refusal_goes_to_the_invoice_the_card_and_the_act_flux) {
  struct Cas {
    const char* adherent;
    const char* f3;
    const char* f12;
  };
  // The two numbers sit on either side of the limit: 8 characters go to field 3, 9 characters go
  // to field 12, and the other field must come back empty.
  for (const Cas& c : {Cas{"ADH12345", "ADH12345", ""}, Cas{"ADH123456", "", "ADH123456"}}) {
    SCOPED_TRACE(c.adherent);
    scenario_amc() = ScenarioAMC{};
    scenario_amc().reponses = {reponse_clc("Limite_facturation=30/06/2026\nAdh=" + std::string(c.adherent) + "\n" + kMontants)};
    EXPECT_EQ(requete(), 1);
    EXPECT_EQ(scenario_amc().controles, std::vector<std::string>{"CLC/ReponseClc/0"});
    EXPECT_EQ(champ(ZoneFacture, 1321, 3), c.f3);
    EXPECT_EQ(champ(ZoneFacture, 1321, 12), c.f12);
    EXPECT_EQ(champ(ZoneFacture, 1321, 4), "ENG00042        ");
    // Only the leading D comes from the answer (PJ_AMC=D); the rest of the field must stay as it
    // was.
    EXPECT_EQ(champ(ZoneFacture, 1321, 5), "D1H1");
    // Fin_engagement=31/12/2026 is turned round to 20261231 and completed with 0000.
    EXPECT_EQ(champ(ZoneDroitsPatient, 109, 6), "202612310000");
    EXPECT_EQ(profil("AMC", "Montant_remboursable"), "15.00+8.00");
    EXPECT_EQ(profil("AMC", "Table"), "V3");
    EXPECT_EQ(profil("AMC", "Formule_0"), "X");
    EXPECT_EQ(scenario_amc().drapeau_annuaire, 1);
    EXPECT_EQ(CLC_EnCours(), 1);
    EXPECT_EQ(ServiceAMC_CLCEnCours(), 1);
  }
  const std::string t = statistiques();
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // heading and the first record open the text.
  EXPECT_EQ(t.rfind(std::string(kEnteteStatistiquesAMCCLC) + "\r\nCLC;msg-1;20", 0), 0u) << t;
  EXPECT_NE(t.find(";123456789;;ENG00042;"), std::string::npos) << t;
}

TEST_F(RequeteCLC, a_further_service_rewrites_the_convention_of_the_card_and_determines_the_insurer_again) {
  // A null value deletes the key, so the profile names no service when the answer brings FTP.
  WritePrivateProfileString("CLC", "Service", nullptr, Chemin_ProfilPrincipal());
  scenario_amc().reponses = {reponse_clc("Limite_facturation=30/06/2026\nService=FTP\nService_AMC=87654321\n"
                                         "Service_typeConv=RO\nService_CSR=ABCD\n" + kMontants)};
  EXPECT_EQ(requete(), 1);
  // RO is Service_typeConv and ABC the first three characters of Service_CSR=ABCD.
  EXPECT_EQ(champ(ZoneDroitsPatient, 109, 2), "1ROABC7");
  EXPECT_EQ(scenario_amc().determinations, 1);
}

// The commitment itself is accepted, but its deadline of 10/06/2026 has passed. The request still
// answers 1, because a completed cancellation counts as success.
TEST_F(RequeteCLC, a_deadline_before_the_invoice_date_cancels_the_commitment_with_a_second_request) {
  scenario_amc().reponses = {reponse_clc("Limite_facturation=10/06/2026\n" + kMontants)};
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(scenario_amc().appels, 2);
  // One entry per exchange, showing AnnulationCLC as it stood at that moment: absent for the
  // commitment, "2" for the cancellation. The key must be gone again afterwards.
  EXPECT_EQ(scenario_amc().annulations, (std::vector<std::string>{"", "2"}));
  const std::string s = signalements();
  EXPECT_NE(s.find("La date limite de facturation est dépassée"_w1252.c_str()), std::string::npos) << s;
  EXPECT_NE(s.find("Annulation de l'engagement CLC effectuée - facturation AMC possible sans utiliser les Services en ligne AMC"_w1252.c_str()),
            std::string::npos)
      << s;
  EXPECT_EQ(profil("AMC", "Formule_0"), "");
  EXPECT_EQ(profil("Standard", "AnnulationCLC"), "");
  EXPECT_EQ(profil("Standard", "EngagementCLC"), "");
  EXPECT_EQ(ServiceAMC_CLCEnCours(), 0);
  // Nothing of the commitment reached the invoice.
  EXPECT_EQ(champ(ZoneFacture, 1321, 4), std::string(16, ' '));
}

TEST_F(RequeteCLC, a_refusal_reason_blanks_the_commitment_number_and_shows_the_reasons_text) {
  std::filesystem::copy_file(dossier_sources() + "/fixtures/tab/Motifamc.tab", dossier_.chemin() + "/Motifamc.tab");
  // Only the first act has a reason (01); the second entry is empty. One reason is enough to
  // refuse the whole commitment, so the 8.00 of the second act is not kept either.
  scenario_amc().reponses = {reponse_clc("Limite_facturation=30/06/2026\nMontant_remboursable=0+8.00\nMotif=01+\n")};
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(champ(ZoneFacture, 1321, 4), std::string(16, ' '));
  EXPECT_NE(signalements().find("Droits AMC non ouverts à la date des soins"_w1252.c_str()), std::string::npos);
  EXPECT_EQ(profil("AMC", "Formule_0"), "");
  EXPECT_EQ(profil("AMC", "Montant_remboursable"), "");
  EXPECT_EQ(ServiceAMC_CLCEnCours(), 0);
  EXPECT_EQ(scenario_amc().drapeau_annuaire, 0);
}

TEST_F(RequeteCLC, a_reference_date_ahead_is_limited_by_the_practitioners_speciality) {
  struct Cas {
    const char* specialite;
    const char* date;
    int32_t resultat;
    std::string message;
  };
  const std::string specialite =
      "CLC ne peut être interrogé par anticipation pour un PS de cette spécialité avec une date de référence aussi éloignée dans le temps"_w1252.c_str();
  const std::string delai = "CLC ne peut être interrogé par anticipation avec une date de référence aussi éloignée dans le temps"_w1252.c_str();
  // Each speciality is tried on both sides of its limit: 24 passes on 19/06 and fails on 20/06, 26
  // passes on 17/06 and fails on 18/06, 01 passes on 15/06 and fails on 16/06. The message for 24
  // differs from that of the other two.
  const Cas cas[] = {
      {"24", "19/06/26", 1, ""},         {"24", "20/06/26", 0, delai},       {"26", "18/06/26", 0, specialite},
      {"26", "17/06/26", 1, ""},         {"01", "16/06/26", 0, specialite},  {"01", "15/06/26", 1, ""},
      {"01", "01/06/26", 1, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.specialite) + " " + c.date);
    // The error file is removed so that a message from the previous case is not taken for one of
    // this case.
    std::filesystem::remove(interface_amc("Erreurs.par"));
    WritePrivateProfileString("PS", "Code_spécialité"_w1252.c_str(), c.specialite, Chemin_ProfilPrincipal());
    date_reference(c.date);
    scenario_amc() = ScenarioAMC{};
    scenario_amc().reponses = {reponse_clc("Limite_facturation=30/06/2026\n" + kMontants)};
    EXPECT_EQ(requete(), c.resultat);
    // The call count equals the result: a refused date must stop the request before anything is
    // sent.
    EXPECT_EQ(scenario_amc().appels, c.resultat);
    EXPECT_EQ(erreur(), c.message);
  }
}

TEST_F(RequeteCLC, a_stopped_request_drops_the_commitment_and_applies_nothing) {
  struct Cas {
    const char* nom;
    bool authentique;
    int32_t actes;
    std::string prefixe;
  };
  for (const Cas& c : {Cas{"failed check", false, 1, ""}, Cas{"service error", true, 1, "[TLSi]\nErreur=E3\nRaison=Refus\n"},
                       Cas{"commitment ends within the care", true, 0, ""}}) {
    SCOPED_TRACE(c.nom);
    // The previous case deleted section AMC, so the marker is written again; otherwise its absence
    // would prove nothing.
    WritePrivateProfileString("AMC", "Formule_0", "X", Chemin_ProfilPrincipal());
    scenario_amc() = ScenarioAMC{};
    scenario_amc().authentique = c.authentique;
    scenario_amc().actes_ob_amc = c.actes;
    scenario_amc().reponses = {c.prefixe + reponse_clc("Limite_facturation=30/06/2026\nAdh=ADH99999\n" + kMontants)};
    EXPECT_EQ(requete(), 0);
    EXPECT_EQ(champ(ZoneFacture, 1321, 4), std::string(16, ' '));
    // The answer offers ADH99999, yet the field keeps the number it had before the request:
    // nothing is applied from a stopped request.
    EXPECT_EQ(champ(ZoneFacture, 1321, 3), "ADH00001");
    EXPECT_EQ(profil("AMC", "Formule_0"), "");
    EXPECT_EQ(ServiceAMC_CLCEnCours(), 0);
  }
}

TEST_F(RequeteCLC, an_exchange_failure_is_kept_until_cleared) {
  scenario_amc().echange = 1;
  scenario_amc().reponses = {"Erreur de connexion au serveur"};
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(CLC_EnEchec(), 1);
  EXPECT_EQ(erreur(), "Erreur de connexion au serveur");
  // The failure flag and the running flag are separate: this call clears the first,
  // CLC_Reinitialiser the second.
  CLC_EffacerEchec();
  EXPECT_EQ(CLC_EnEchec(), 0);
  CLC_Reinitialiser();
  EXPECT_EQ(CLC_EnCours(), 0);
}

}  // namespace
