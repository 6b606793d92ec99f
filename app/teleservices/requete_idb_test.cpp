/*
 * Checks where the values of a scripted rights answer end up: the card's rights zone, the invoice
 * zone, the main profile and the statistics, and what stays untouched when a request fails. A test
 * queues its answer text in scenario_amc(), runs the request through the fixture, then reads
 * fields and profile keys back. The zones, the profile and the scenario outlive a single request,
 * so tests that loop reset what their next pass reads. The last test goes through the registered
 * commands instead, to reach their conditions on the cards, the invoice and the endpoint.
 */
#include "requete_idb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "commande.h"
#include "cp1252.h"
#include "requete_clc.h"
#include "requete_idb_essai_test.h"
#include "statistiques_amc.h"

using thelvane::cp1252::operator""_w1252;
using namespace thelvane::test;

namespace {

// An answer text as the decoder writes it: readable lines, then the [IDB] section.
std::string reponse_idb(const std::string& cles) {
  // The caller's keys follow AMC, so they belong to [IDB] until one of them opens another section.
  return "Réponse : \nId demande : 42\n\n[IDB]\nId=REP-1\nIddemande=_42\nAMC=12345678\n"_w1252.c_str() + cles;
}
const std::string kDroits = "Adh=ADH123456\nDate1=01/01/2026\nDate2=31/12/2026\n";
const std::string kFormule = "ActionSd=SP4\nParamètresSd=$8$1$15050$3$3500\n"_w1252.c_str();

class RequeteIDB : public EssaiServiceAMC {
 protected:
  // The result is taken before IDB_Terminer runs, and IDB_Terminer runs after a refused request
  // too, so a test sees the state left once the request is closed.
  int32_t requete() {
    return repondre("", [] {
      const int32_t r = IDB_Requete(0);
      IDB_Terminer(0);
      return r;
    });
  }
};

TEST_F(RequeteIDB, a_checked_answer_writes_the_adherent_the_rights_period_and_the_formulas) {
  scenario_amc().reponses = {reponse_idb(kDroits + kFormule + "ActionAd=SP5\nActionATMSd=AT1\n")};
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(scenario_amc().controles, std::vector<std::string>{"IDB/ReponseIdb/1"});
  EXPECT_EQ(patient("Adherent"), "ADH123456");
  // The profile holds the dates with a two-digit year, while field 109 of the card takes the same
  // days as year, month, day and a 0000 time: 31/12/2026 becomes 31/12/26 here and 202612310000
  // there.
  EXPECT_EQ(patient("Date1"), "01/01/26");
  EXPECT_EQ(patient("Date2"), "31/12/26");
  // The block gets its indicator and commitment groups, the period goes to 109 f5/f6.
  EXPECT_EQ(droits(), "101|||||||1750569123456\n104|DUPONT||JEAN||||||1750569123456|42||19750601|0\n"
                      "105|20260101|20261231\n109|12345678|1234567|||202601010000|202612310000\n"
                      "112|||||||\n114||\n");
  // The stored formula is not a plain copy: $8$1$15050$3$3500 keeps its pairs 1 and 3, its leading
  // 8 becomes 14, and the pairs 9 to 14 are added with the value 0.
  EXPECT_EQ(profil("AMC", "Formule_0"), "SP4$14$1$15050$3$3500$9$0$10$0$11$0$12$0$13$0$14$0");
  EXPECT_EQ(profil("AMC", "Formuled_0"), "SP5");
  EXPECT_EQ(profil("AMC", "Formuleh_0"), "");
  EXPECT_EQ(profil("AMC", "Formule_ATM"), "AT1");
  EXPECT_EQ(profil("AMC", "Formuled_ATEC"), "");
  EXPECT_EQ(profil("Standard", "IdReponseIbd"), "REP-1");
  EXPECT_EQ(profil("Standard", "DateRefIDB"), "15/06/2026");
  EXPECT_EQ(ServiceAMC_CLCEnCours(), 0);
  // One line under the rights request's header: the exchange's fields, CONV, CSR, ID_PS, an
  // empty domain, then the service.
  const std::string t = statistiques();
  // Searching backwards from position 0 can match only at the start, so this asserts that the file
  // begins with the header and its first line.
  EXPECT_EQ(t.rfind(std::string(kEnteteStatistiquesAMCIDB) + "\r\nIDB;msg-1;20", 0), 0u) << t;
  EXPECT_NE(t.find(";123456789;;SP4;"), std::string::npos) << t;
  // Exact equality: the acts file must be readable and writable by its owner, with no other
  // permission bit set.
  EXPECT_EQ(std::filesystem::status(interface_amc("Actes_IDB.par")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RequeteIDB, an_answer_that_fails_its_checks_applies_nothing_and_answers_0) {
  scenario_amc().reponses = {reponse_idb(kDroits + kFormule + "Service=090\nEngagement=ENG1234567\n")};
  scenario_amc().authentique = false;
  // Both zones are kept as text before the request, so that a single changed field would show in
  // the comparisons below.
  const std::string avant = droits();
  const std::string facture = vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(patient("Adherent"), "");
  EXPECT_EQ(droits(), avant);
  EXPECT_EQ(vers_texte(ZoneFacture.donnees, ZoneFacture.utilise), facture);
  EXPECT_EQ(profil("AMC", "Formule_0"), "");
  EXPECT_EQ(profil("Standard", "IdReponseIbd"), "");
}

TEST_F(RequeteIDB, a_commitment_given_by_the_insurer_goes_to_the_card_block_and_the_invoice) {
  scenario_amc().reponses = {reponse_idb(kDroits + "Service=090\nEngagement=eng1234567\nPJ_AMC=C\nVersionTable=V12\n"
                                         "Date_fin_engagement=30/06/2026\n")};
  EXPECT_EQ(requete(), 1);
  // The number is put in capitals and, in the invoice, padded to the field's 16 characters: 10
  // characters and 6 spaces. The card's 114 f1 takes it without padding.
  EXPECT_EQ(champ(ZoneFacture, 1321, 4), "ENG1234567      ");
  EXPECT_EQ(champ(ZoneFacture, 1321, 5), "C1H1");
  EXPECT_EQ(champ(ZoneDroitsPatient, 114, 1), "ENG1234567");
  EXPECT_EQ(champ(ZoneDroitsPatient, 112, 1), "C");
  // The end of the commitment wins over Date2: 109 f6 holds 30/06/2026, not the 31/12/2026 that
  // kDroits gives.
  EXPECT_EQ(champ(ZoneDroitsPatient, 109, 6), "202606300000");
  EXPECT_EQ(profil("AMC", "Table"), "V12");
  // The commitment ends on 30/06, after the last act (15/06): no question.
  EXPECT_EQ(signalements().find("Voulez-vous"), std::string::npos);
}

TEST_F(RequeteIDB, a_commitment_ending_before_the_last_act_asks_whether_to_go_on) {
  struct Cas {
    int32_t reponse;
    std::string f4;
  };
  // Answer 3 to the question blanks the invoice's number with 16 spaces, answer 2 keeps it. The
  // request returns 1 in both cases.
  for (const Cas& c : {Cas{3, std::string(16, ' ')}, Cas{2, "ENG1234567      "}}) {
    SCOPED_TRACE(c.reponse);
    // The invoice is rebuilt on each pass because the previous one wrote its commitment number
    // there. Its act of 15/06 falls after the commitment's end of 10/06, which is what raises the
    // question.
    facture_.poser(ZoneFacture, "1100|||3\n1110|000000001||20260615\n1321|89|12345678|ADH00001|"
                                "                |T1H1||||||||\n",
                   256);
    scenario_amc() = ScenarioAMC{};
    scenario_amc().reponses = {reponse_idb(kDroits + "Service=090\nEngagement=ENG1234567\nDate_fin_engagement=10/06/2026\n")};
    coquille_.ajouter_reponse(c.reponse);
    EXPECT_EQ(requete(), 1);
    EXPECT_EQ(champ(ZoneFacture, 1321, 4), c.f4);
    EXPECT_EQ(champ(ZoneDroitsPatient, 109, 6), "202606100000");
    EXPECT_NE(signalements().find("Voulez-vous sinon continuer en neutralisant les montants AMC pour la part non couverte ?"),
              std::string::npos);
  }
}

TEST_F(RequeteIDB, the_commitment_service_defines_the_insurer_through_command_49_run_nested) {
  scenario_amc().reponses = {reponse_idb(kDroits + "ActionSd=CLC\nService_AMC=87654321\nService_CSR=ABC\n"
                                         "Service_typeConv=RO\n")};
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(scenario_amc().commandes, std::vector<int32_t>{49});
  // The definition is marked as running while command 49 executes and must be cleared afterwards,
  // even though the command is nested in the request.
  EXPECT_EQ(scenario_amc().definition_pendant_49, 1);
  EXPECT_EQ(ServiceAMC_DefinitionEnCours(), 0);
  EXPECT_EQ(scenario_amc().amc_par,
            "[AMC]\r\nGestion=S\r\nOrganisme=87654321\r\nCritere_secondaire=ABC\r\nType_convention=RO\r\n"
            "Date1=15/06/26\r\nDate2=15/06/26\r\n");
  EXPECT_EQ(scenario_amc().determinations, 1);
  EXPECT_EQ(ServiceAMC_CLCEnCours(), 1);
  // The commitment's endpoint is emptied along with the change of insurer, so CLC_URLDefinie
  // answers 0 and an address kept for another insurer cannot be reused.
  EXPECT_EQ(profil("CLC", "URL"), "");
  EXPECT_EQ(profil("CLC", "Host"), "");
  EXPECT_EQ(CLC_URLDefinie(), 0);
}

TEST_F(RequeteIDB, the_reference_date_is_limited_ahead_and_behind_the_working_date) {
  struct Cas {
    const char* date;
    int32_t resultat;
    std::string message;
  };
  // Both sides of each limit, counted from 15/06/26, the date the first test finds in DateRefIDB:
  // 7 days ahead passes and 8 is refused; 363 days back passes and 364 is refused.
  const Cas cas[] = {
      {"23/06/26", 0, "IDB ne peut être interrogé par anticipation avec une date de référence aussi éloignée dans le temps"_w1252.c_str()},
      {"22/06/26", 1, ""},
      {"16/06/25", 0, "IDB ne peut être interrogé avec une date de référence aussi ancienne"_w1252.c_str()},
      {"17/06/25", 1, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.date);
    // Without this removal, an accepted date would read the message left by the refused one before
    // it.
    std::filesystem::remove(interface_amc("Erreurs.par"));
    date_reference(c.date);
    scenario_amc() = ScenarioAMC{};
    scenario_amc().reponses = {reponse_idb(kDroits)};
    EXPECT_EQ(requete(), c.resultat);
    // The expected result doubles as the number of exchanges: a refused date stops before anything
    // is sent.
    EXPECT_EQ(scenario_amc().appels, c.resultat);
    EXPECT_EQ(erreur(), c.message);
  }
}

TEST_F(RequeteIDB, failures_before_the_answer_is_applied_answer_0) {
  struct Cas {
    const char* nom;
    int echange;
    const char* cles;
  };
  // A null third member stands for the deleted endpoint. That row has to stay last, because the
  // loop does not put the URL back.
  const Cas cas[] = {{"exchange failed", 1, ""},
                     {"service error", 0, "[TLSi]\nErreur=E12\nRaison=Refus\n"},
                     {"no endpoint", 0, nullptr}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    scenario_amc() = ScenarioAMC{};
    scenario_amc().echange = c.echange;
    // The error section goes in front of a complete [IDB] section, so the test shows that the
    // error prevails over usable rights.
    scenario_amc().reponses = {c.cles != nullptr ? std::string(c.cles) + reponse_idb(kDroits) : reponse_idb(kDroits)};
    if (c.cles == nullptr) WritePrivateProfileString("IDB", "URL", nullptr, Chemin_ProfilPrincipal());
    EXPECT_EQ(requete(), 0);
    EXPECT_EQ(patient("Adherent"), "");
    EXPECT_TRUE(scenario_amc().controles.empty());
  }
}

TEST_F(RequeteIDB, an_answer_the_card_zone_has_no_room_for_is_refused_whole) {
  // The zone's capacity is its used length: the indicator group cannot be added.
  ZoneDroitsPatient.capacite = ZoneDroitsPatient.utilise;
  scenario_amc().reponses = {reponse_idb(kDroits + kFormule)};
  const std::string avant = droits();
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(droits(), avant);
  EXPECT_EQ(patient("Adherent"), "");
  EXPECT_EQ(profil("AMC", "Formule_0"), "");
  EXPECT_NE(erreur().find("pleine"), std::string::npos) << erreur();
}

TEST_F(RequeteIDB, the_indicator_6_is_read_from_the_selected_beneficiarys_block) {
  EXPECT_EQ(Beneficiaire_IndicateurIDB6(), 0);
  ZoneGroupes& z = ZoneDroitsPatient;
  // The insertion and replacement return the growth in bytes and leave the used length to the
  // caller, hence the two additions. The second must start from the length updated by the first.
  z.utilise += KOB_Insert_struct_at(z.utilise, z.donnees, z.capacite, z.utilise, 112, 7);
  z.utilise += KOB_Replace_field(112, 1, 1, z.donnees, z.capacite, z.utilise, "6", 1);
  EXPECT_EQ(Beneficiaire_IndicateurIDB6(), 1);
  // With rank 2 selected, the 6 just written belongs to another beneficiary's block and no longer
  // counts.
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", "2", Chemin_ProfilPrincipal());
  EXPECT_EQ(Beneficiaire_IndicateurIDB6(), 0);
}

TEST_F(RequeteIDB, the_commands_ask_for_the_cards_and_the_invoice_then_look_the_endpoint_up) {
  // The doubles are set aside while the installer registers the command handlers, then put back,
  // so the commands run below still reach the scenario.
  const ServicesServiceAMC doubles = ServiceAMC_DefinirServices(ServicesServiceAMC{});
  ServiceAMC_Installer();
  ServiceAMC_DefinirServices(doubles);
  const ZoneGroupes ps_garde = ZonePS, facture = ZoneFacture;
  uint8_t carte[8] = {0, 4, 2, 1, 'x'};
  ZoneCartePatient = ZoneGroupes{carte, sizeof carte, 5, 1};
  // Errors and counters are cleared before each command, so the counts that follow concern that
  // command alone.
  auto commande = [&](CodeCommande code) {
    std::filesystem::remove(interface_amc("Erreurs.par"));
    scenario_amc() = ScenarioAMC{};
    scenario_amc().reponses = {reponse_idb(kDroits)};
    repondre("", [code] {
      Commande_Gestionnaire(code)(0, code);
      return 0;
    });
  };
  ZonePS = ZoneGroupes{};
  commande(408);
  EXPECT_EQ(erreur(), "Carte CPS non lue");
  EXPECT_EQ(scenario_amc().appels, 0);
  uint8_t ps[8] = {0, 1, 2, 1, 'x'};
  ZonePS = ZoneGroupes{ps, sizeof ps, 5, 1};
  // The rights: the lookup first, for the rights service.
  commande(408);
  EXPECT_EQ(scenario_amc().annuaires, 1);
  EXPECT_EQ(scenario_amc().appels, 1);
  EXPECT_EQ(profil("SELAMC", "Annuaire_IDB"), "O");
  EXPECT_EQ(profil("SELAMC", "Annuaire_CLC"), "N");
  // The commitment without an invoice.
  ZoneFacture = ZoneGroupes{};
  commande(9408);
  EXPECT_EQ(erreur(), "Aucun acte n'a été défini"_w1252.c_str());
  EXPECT_EQ(scenario_amc().appels, 0);
  // With one: its endpoint looked up only when not known.
  ZoneFacture = facture;
  // The commitment's URL is still in the profile here, so no lookup is made; deleting it further
  // down brings the lookup back.
  commande(9408);
  EXPECT_EQ(scenario_amc().annuaires, 0);
  EXPECT_EQ(scenario_amc().appels, 1);
  WritePrivateProfileString("CLC", "URL", nullptr, Chemin_ProfilPrincipal());
  commande(9408);
  EXPECT_EQ(scenario_amc().annuaires, 1);
  EXPECT_EQ(profil("SELAMC", "Annuaire_CLC"), "O");
  // The zones point into arrays local to this test and must not keep those addresses once it
  // returns.
  ZonePS = ps_garde;
  ZoneCartePatient = ZoneGroupes{};
}

}  // namespace
