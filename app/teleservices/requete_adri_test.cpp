/*
 * Runs the ADRi rights request against doubles of the exchange and of the nested commands, then
 * checks what it leaves on disk and in the zones. A test sets keys in the main profile, scripts
 * the answer in the shared scenario, calls requete(), and reads back Patient.par, Erreurs.par, the
 * CSV and the order of commands. The scenario, the services and the patient zones are
 * process-wide, so the fixture sets them before each test and puts them back afterwards. The last
 * fixture swaps only the exchange double for the real call, made to an HTTPS server on the local
 * machine.
 */
#include "requete_adri.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "beneficiaires.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "echange_soap.h"
#include "heure_fixe_test.h"
#include "client_tls.h"
#include "serveur_https_test.h"
#include "statistiques_adri.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

namespace {

// 15/06/26 10:00:00 UTC, the working date of the fixture.
constexpr int64_t kMaintenant = 1781517600;

// What the doubles of the exchange and of the nested commands saw and answer.
struct Scenario {
  std::string reponse;   // the answer text the exchange gives
  int echange = 0;       // its result
  int appels = 0;        // exchanges made
  std::vector<int32_t> commandes;
  std::string mutuelle_49;  // [AMC] Mutuelle of AMC.par when command 49 ran
  // Packed in one int, OB.par in the upper nine bits and AMC.par in the lower nine, so a single
  // comparison checks both files.
  int modes_49 = 0;         // the permission bits of OB.par and AMC.par then (octal 0600 0600)
  bool ob_pendant_46 = false;
  std::string droits_46;  // the rights zone command 46 rebuilds, when given (text form)
};
Scenario& scenario() {
  static Scenario s;
  return s;
}

std::string interface(const char* nom) {
  char t[1024];
  Chemin_FichierInterface(nom, t, sizeof t);
  return t;
}

// Stands in for the network. It gives every exchange its own identifier and stores it as MessageID
// before returning, because the CSV line and the name of the kept .sim file are expected to carry
// it. The counter rises first, so the first exchange of a test ends in 000000000001. An answer
// longer than taille is cut, never overrun.
int echanger(int64_t, char* resultat, int32_t taille) {
  Scenario& s = scenario();
  ++s.appels;
  char id[40];
  std::snprintf(id, sizeof id, "5f0c9e1a-0000-4000-8000-%012d", s.appels);
  WritePrivateProfileString("Standard", "MessageID", id, Chemin_ProfilPrincipal());
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", s.reponse.c_str());
  return s.echange;
}

// Command 46 rebuilds the patient from OB.par: here it stamps the beneficiary's ADR state.
void executer(int64_t, int32_t commande) {
  Scenario& s = scenario();
  s.commandes.push_back(commande);
  if (commande == 46) {
    // The request removes OB.par before it returns, so only a look from inside the command can
    // prove that the file was there.
    s.ob_pendant_46 = thelvane::test::existe(interface("OB.par"));
    // State 1 followed by the fixture's clock, 15 characters in all. The first test expects the
    // same two parts back from Patient.par, as ADR_AMO and ADR_DateTime.
    const std::string etat = std::string("1") + "20260615100000";
    ZoneGroupes& z = ZoneCartePatient;
    // The return value is added to utilise because it is the change in length: filling the empty
    // field 5 of group 7 makes the zone longer. Dropping it would cut the end of the zone.
    z.utilise += KOB_Replace_field(7, 1, 5, z.donnees, z.capacite, z.utilise, etat.data(), etat.size());
    // The answer extends the AMO period.
    ZoneGroupes& d = ZoneDroitsPatient;
    if (!s.droits_46.empty()) {
      // Replaces the whole rights zone, as a real rebuild would. The encoded text has to fit in
      // d.capacite, so a test giving droits_46 must choose one no longer than the zone it has set.
      const Octets o = thelvane::test::depuis_texte(s.droits_46);
      std::memcpy(d.donnees, o.data(), o.size());
      d.utilise = o.size();
    }
    // Eight characters replace the eight of 20261231, so the length stays the same and this works
    // even in a zone with no spare room.
    d.utilise += KOB_Replace_field(105, 1, 2, d.donnees, d.capacite, d.utilise, "20271231", 8);
  } else if (commande == 49) {
    s.mutuelle_49 = Ini_LireCle("AMC", "Mutuelle", "", interface("AMC.par").c_str());
    // Zeroed so that a file that does not exist reads as mode 0 and makes the test fail, instead
    // of comparing leftover memory.
    struct stat ob{}, amc{};
    ::stat(interface("OB.par").c_str(), &ob);
    ::stat(interface("AMC.par").c_str(), &amc);
    // With both files at 0600 this gives 0600 << 9 | 0600, the value the insurer test expects.
    s.modes_49 = static_cast<int>((ob.st_mode & 0777) << 9 | (amc.st_mode & 0777));
  }
}

int32_t un() { return 1; }
int32_t zero() { return 0; }
int32_t sans_service_amo(const char*) { return 0; }

// The medico text lands right after "Code_régime=", so it supplies the regime and, after its line
// break, the Caisse_gestionnaire key: "02\nCaisse_gestionnaire=123" changes both. The amc lines go
// last because [AMC] is the section still open at that point.
std::string reponse_ok(const std::string& amc = "", const std::string& medico = "01\nCaisse_gestionnaire=751") {
  return std::string("[TLSi]\r\nStatut=OK\r\n[Bénéficiaire]\r\nNom=DUPONT\r\nDate_de_naissance=01/06/0075\r\n"
                     "[Médico_administratif]\r\nCode_régime="_w1252.c_str()) +
         medico + "\r\n[AMC]\r\nGaranties_effectives=12\r\n" + amc;
}

// Gives every test the same patient, DUPONT JEAN, in the profile and in both zones, at a fixed
// time. The global zones point into buffers owned by this object, so they must be emptied before
// it is destroyed.
class RequeteADRi : public thelvane::test::EssaiDialoguePatient {
 protected:
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    // Fixed before anything is requested: the CSV name, the stamps and the distances in days to a
    // reference date all depend on it.
    heure_ = std::make_unique<thelvane::test::HeureFixeUtc>(kMaintenant);
    const std::string d = dossier_.chemin();
    std::filesystem::create_directories(d + "/Simu");
    std::filesystem::create_directories(d + "/OB");
    const char* p = Chemin_ProfilPrincipal();
    // The entries are std::string copies, so the pointers taken from the _w1252 temporaries need
    // to last only while the list is built.
    for (auto [s, k, v] : std::initializer_list<std::tuple<std::string, std::string, std::string>>{
             {"ADRi", "Trace", "ADRi.csv"},
             {Ini_SectionRepertoires(), "Simulateur", d + "/Simu"},
             {Ini_SectionRepertoires(), "OB", d + "/OB"},
             {"Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(), "1234567890"},
             {"Médico_administratif"_w1252.c_str(), "Type_carte", "1"},
             {"Médico_administratif"_w1252.c_str(), "Code_régime"_w1252.c_str(), "01"},
             {"Bénéficiaire"_w1252.c_str(), "Nom", "DUPONT"},
             {"Bénéficiaire"_w1252.c_str(), "Prénom"_w1252.c_str(), "JEAN"},
             {"PS", "ADELI", "123456789"},
             {"Standard", "OID", "1.2.250.1.213"}})
      WritePrivateProfileString(s.c_str(), k.c_str(), v.c_str(), p);
    // The margin of 512 bytes leaves room for fields to grow, such as the state that command 46
    // writes in group 7.
    carte_.poser(ZoneCartePatient, "4||||01|751|0751\n5|DUPONT||JEAN\n7|||||\n", 512);
    droits_.poser(ZoneDroitsPatient,
                  "101|||||||1750569123456\n104|DUPONT||JEAN||||||1750569123456|42||19750601|0\n"
                  "105|20260101|20261231\n",
                  512);
    // The scenario is a static that survives from one test to the next; without this reset the
    // counts and commands of the previous test would add up.
    scenario() = Scenario{};
    scenario().reponse = reponse_ok();
    // The call hands back the services in force until now; TearDown needs them to undo the
    // doubles.
    avant_services_ = ADRi_DefinirServices(ServicesADRi{un, un, un, un, zero, echanger, executer, sans_service_amo, nullptr});
  }
  // Undoes SetUp for the globals. The zones are emptied here, while the buffers of carte_ and
  // droits_ still exist, so nothing is left pointing at freed memory once the fixture is
  // destroyed.
  void TearDown() override {
    ADRi_DefinirServices(avant_services_);
    ADRi_LibererReponse();
    ZoneCartePatient = ZoneGroupes{};
    ZoneDroitsPatient = ZoneGroupes{};
    ZoneFacture = facture_gardee_;
    heure_.reset();
    EssaiDialoguePatient::TearDown();
  }
  // Runs one request as a command would and releases its answer at once. The result is kept aside
  // first, so the test sees what the request returned. An argument of 1 means automatic.
  int32_t requete(int32_t automatique = 1) {
    return repondre("", [&] {
      const int32_t r = ADRi_Requete(0, automatique);
      ADRi_LibererReponse();
      return r;
    });
  }
  std::string patient(const char* cle) {
    return Ini_LireCle("Bénéficiaire"_w1252.c_str(), cle, "", interface("Patient.par").c_str());
  }
  std::string csv() { return thelvane::test::lire_fichier(dossier_.chemin() + "/ADRi_20260615.csv"); }
  std::string erreur() { return Ini_LireCle("Erreur", "Message", "", interface("Erreurs.par").c_str()); }
  std::string oppositions() { return thelvane::test::lire_fichier(dossier_.chemin() + "/OB/Oppositions.par"); }

  // Owns the bytes a global zone points to, so it has to outlive that use. Calling poser again
  // replaces the buffer and points the zone at the new one.
  struct Zone {
    Octets octets;
    void poser(ZoneGroupes& z, const std::string& texte, uint64_t marge) {
      octets = thelvane::test::depuis_texte(texte);
      // The used length is taken before the resize, since afterwards size() is the capacity. A
      // text of 40 bytes with a margin of 512 gives utilise 40 and capacite 552. The pointer is
      // read after the resize, which may move the buffer.
      const uint64_t u = octets.size();
      octets.resize(u + marge);
      z = ZoneGroupes{octets.data(), octets.size(), u, 1};
    }
  };
  std::unique_ptr<thelvane::test::HeureFixeUtc> heure_;
  Zone carte_, droits_;
  ServicesADRi avant_services_{};
  // Copied when the fixture is built, before a test can put its own invoice in the global;
  // TearDown writes it back.
  ZoneGroupes facture_gardee_ = ZoneFacture;
};

// Follows one day of requests for one patient: a real exchange, a repeat that does nothing, then a
// repeat served from the kept answer. The return value separates the last two, 0 then 1, while the
// count of exchanges stays at 1.
TEST_F(RequeteADRi, an_automatic_request_stores_the_state_once_a_day_and_a_new_look_reuses_the_answer) {
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(scenario().appels, 1);
  EXPECT_EQ(scenario().commandes, std::vector<int32_t>{46});
  EXPECT_TRUE(scenario().ob_pendant_46);
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
  EXPECT_EQ(ADRi_EnErreur(), 0);
  EXPECT_EQ(patient("ADR_AMO"), "1");
  EXPECT_EQ(patient("ADR_DateRef"), "20260615");
  EXPECT_EQ(patient("ADR_DateTime"), "20260615100000");
  EXPECT_EQ(Ini_LireCle("Médico_administratif"_w1252.c_str(), "Type_carte", "", interface("Patient.par").c_str()), "1");
  const std::string entete(kEnteteStatistiquesADRi);
  std::string t = csv();
  ASSERT_EQ(t.rfind(entete + "\r\n", 0), 0u) << t;
  // The 2 skips the line break after the header. The record has no line break of its own at the
  // end, which is what lets a later step extend the last line.
  const std::string ligne = t.substr(entete.size() + 2);
  // Fields 4, 5 and 6 are the three empty ones after 000000000; they have nothing to hold until an
  // invoice exists.
  EXPECT_EQ(ligne, "5f0c9e1a-0000-4000-8000-000000000001;20260615100000;000000000;;;;123456789;1.75;"
                   "1.2.250.1.213.123456789;" + Ini_LireCle("Standard", "Nom_LPS", "", Chemin_ProfilPrincipal()) +
                   ";1234567890;0;OK;;1");
  // The day's answer is kept for reuse, private.
  const std::string sim = dossier_.chemin() + "/Simu/ADRi_5f0c9e1a-0000-4000-8000-000000000001.sim";
  ASSERT_TRUE(thelvane::test::existe(sim));
  struct stat st{};
  ::stat(sim.c_str(), &st);
  // Read and write for the owner only, as the file holds the patient's rights.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The same patient and reference date again: nothing sent.
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(scenario().appels, 1);
  EXPECT_EQ(ADRi_EnErreur(), 0);
  // A new reading without the state (several requests allowed): the kept answer, nothing sent,
  // a line of three fields.
  ADR_Effacer();
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(scenario().appels, 1);
  // Reusing the kept answer still rebuilds the patient: command 46 runs a second time although
  // nothing was sent.
  EXPECT_EQ(scenario().commandes, (std::vector<int32_t>{46, 46}));
  t = csv();
  EXPECT_EQ(t.substr(t.rfind("\r\n") + 2), "OK;;0");
  // The invoice made afterwards fills fields 4 to 6 of that last line.
  ADRi_TracerFacture("000000042", "20260615", "123456789");
  t = csv();
  // On this short line the visible effect is one more separator: "OK;;0" becomes "OK;;0;".
  EXPECT_EQ(t.substr(t.rfind("\r\n") + 2), "OK;;0;");
}

// Covers three answers that arrive but cannot be used. The return value alone does not reveal the
// error: the opposition gives 1 and the other two give 0, and all three set ADRi_EnErreur to 1.
TEST_F(RequeteADRi, the_answers_refusals_and_opposition_are_reported_and_leave_no_flux) {
  // The service declares the card opposed: one line before #FIN, the error, result 1.
  scenario().reponse = "[TLSi]\r\nStatut=KO\r\nErreur=siram_80\r\nDetail=carte en opposition\r\n";
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(ADRi_EnErreur(), 1);
  EXPECT_EQ(erreur(), "Carte Orbile en opposition - utilisation impossible");
  const std::string o = oppositions();
  EXPECT_NE(o.find("1234567890,DUPONT\r\n#FIN"), std::string::npos) << o;
  EXPECT_TRUE(scenario().commandes.empty());
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
  std::string t = csv();
  // The last ";0;" stands just before the outcome fields, so skipping its three characters leaves
  // the error code and its detail.
  EXPECT_EQ(t.substr(t.rfind(";0;") + 3), "siram_80;carte en opposition;");
  // Twice the same card: still one line.
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  EXPECT_EQ(requete(), 1);
  const std::string o2 = oppositions();
  // The first and last positions are equal only when the number appears once.
  EXPECT_EQ(o2.find("1234567890"), o2.rfind("1234567890"));

  // An AMC of separate management is refused: neither OB.par nor AMC.par stays.
  scenario().reponse = reponse_ok("Gestion=S\r\nMutuelle=12345678\r\n");
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(ADRi_EnErreur(), 1);
  EXPECT_EQ(erreur(), "AMC restituée de type incorrect - utilisation impossible d'ADRi dans ce cas"_w1252.c_str());
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
  EXPECT_FALSE(thelvane::test::existe(interface("AMC.par")));
  t = csv();
  // The six last characters: the status is OK because the service did answer, and the fields after
  // it stay empty, unlike the accepted case that ends in "OK;;1".
  EXPECT_EQ(t.substr(t.size() - 6), ";OK;;;");

  // The organism of the answer that TableADR refuses (the day's kept answer set aside).
  WritePrivateProfileString("ADRi", "Outrepasse", "O", Chemin_ProfilPrincipal());
  thelvane::test::ecrire_fichier(dossier_.chemin() + "/TableADR.tab",
                                 "Table ADR\r\nVersion: 1\r\n#DEBUT\r\n02,Tout,1\r\n#FIN\r\n");
  // The regime that counts here is the one in the answer, 02, which the table marks 1 for "Tout".
  // The card's own regime, 01, has no line in this table.
  scenario().reponse = reponse_ok("", "02\nCaisse_gestionnaire=123");
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(erreur(), "AMO restituée ne pouvant être prise en compte dans l'état actuel - utilisation impossible d'ADRi dans ce cas"_w1252.c_str());
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
}

TEST_F(RequeteADRi, a_new_complementary_insurer_is_defined_and_ends_an_invoice_being_built) {
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  scenario().reponse = reponse_ok("Gestion=U\r\nMutuelle=75500025\r\n");
  EXPECT_EQ(requete(), 1);
  // The order matters: the patient is rebuilt by 46 before the insurer is defined by 49.
  EXPECT_EQ(scenario().commandes, (std::vector<int32_t>{46, 49}));
  // The number command 49 finds in AMC.par differs from the 75500025 of the answer, so the request
  // does not simply copy the field across.
  EXPECT_EQ(scenario().mutuelle_49, "75500017-B");
  // The flux files hold the patient's rights: private while they live.
  EXPECT_EQ(scenario().modes_49, 0600 << 9 | 0600);
  EXPECT_EQ(ADRi_EnErreur(), 0);
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
  // During an invoice: the invoice is ended with the message.
  ADR_Effacer();
  // One group 1110 is enough to make the invoice zone non-empty, which is how an invoice being
  // built is represented here.
  const Octets f = thelvane::test::depuis_texte("1110|1\n");
  uint8_t* z = nullptr;
  // The patient zones rest on the fixture's vectors; the invoice zone is instead given a block
  // from the KOB allocator, because the request itself ends the invoice and empties this zone.
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(reinterpret_cast<void**>(&z), 64), 0);
  std::memcpy(z, f.data(), f.size());
  ZoneFacture = ZoneGroupes{z, 64, f.size(), 0};
  // The request still returns 1, so a caller has to read ADRi_EnErreur to learn that the invoice
  // was stopped.
  EXPECT_EQ(requete(), 1);
  EXPECT_EQ(ADRi_EnErreur(), 1);
  EXPECT_EQ(erreur(), "Facturation interrompue : ADRi a retourné des informations nouvelles concernant une AMC"_w1252.c_str());
  EXPECT_EQ(ZoneFacture.utilise, 0u);
}

// The same failed exchange is played twice, and Capture_Erreurs decides how serious it is. Both
// runs return 0; only ADRi_EnErreur changes from 0 to 1.
TEST_F(RequeteADRi, a_failed_exchange_is_a_warning_that_lets_the_invoice_go_on) {
  scenario().reponse = "";
  scenario().echange = 1;
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(ADRi_EnErreur(), 0);
  const std::string t = csv();
  // 34 is the length of the expected ending, so the test ignores the identifier and date fields in
  // front of it.
  EXPECT_EQ(t.substr(t.size() - 34), ";0;Qelcom;Qelcom;Erreur connexion;");
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
  EXPECT_EQ(ADRi_EnCours(), 0);
  // Capture_Erreurs N makes it an error.
  WritePrivateProfileString("ADRi", "Capture_Erreurs", "N", Chemin_ProfilPrincipal());
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  EXPECT_EQ(requete(), 0);
  EXPECT_EQ(ADRi_EnErreur(), 1);
}

// Pins both edges around the working date of 15/06/26: a date one day ahead is cancelled, and the
// oldest accepted date is 363 days back, 364 being one too many.
TEST_F(RequeteADRi, old_and_future_reference_dates_are_refused) {
  const struct {
    const char* reference;
    int32_t resultat, erreur;
  } cas[] = {
      {"16/06/26", 0, 0},  // tomorrow: cancelled with a warning
      {"16/06/25", 0, 1},  // 364 days: refused
      {"17/06/25", 1, 0},  // 363 days: asked
  };
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  for (const auto& c : cas) {
    SCOPED_TRACE(c.reference);
    WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Date_référence"_w1252.c_str(), c.reference,
                              Chemin_ProfilPrincipal());
    EXPECT_EQ(requete(), c.resultat);
    EXPECT_EQ(ADRi_EnErreur(), c.erreur);
  }
  // Only the accepted third date reached the exchange, so the two others were turned away before
  // anything was sent.
  EXPECT_EQ(scenario().appels, 1);
}

// Checks each form of table line through ADRi_AMOAcceptable alone, with no request. Mark 1
// refuses; mark 0, a missing mark, an unlisted caisse or an unlisted regime accepts.
TEST_F(RequeteADRi, table_adr_refuses_only_the_listed_caisses_of_a_regime_marked_1) {
  thelvane::test::ecrire_fichier(dossier_.chemin() + "/TableADR.tab",
                                 "Table ADR\r\nVersion: 1\r\n#DEBUT\r\n"
                                 "01,111-222,1\r\n01,333,0\r\n01,444\r\n02,Néant,1\r\n03,Tout,0\r\n#FIN\r\n"_w1252.c_str());
  // Regime 01 is spread over three lines, so the search must go on past a line whose caisses do
  // not match: 333 is settled by the second line and 555 by none. For 02, the line "Néant,1"
  // refuses caisse 999 as well.
  const struct {
    const char* regime;
    const char* caisse;
    int32_t accepte;
  } cas[] = {{"01", "111", 0}, {"01", "222", 0}, {"01", "333", 1}, {"01", "444", 1},
             {"01", "555", 1}, {"02", "999", 0}, {"03", "999", 1}, {"04", "111", 1}};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.regime) + c.caisse);
    EXPECT_EQ(ADRi_AMOAcceptable(c.regime, 2, c.caisse, 3), c.accepte);
  }
}

TEST_F(RequeteADRi, the_mode_dialog_writes_both_keys) {
  // The scripted reply leaves box 600 unticked and ticks 601, then presses OK. They come back as N
  // in Automatique and O in Toujours_appeler.
  EXPECT_EQ(repondre("Définir le mode de fonctionnement ADRi en acquisition patient|600=0|601=1|OK",
                     [] { return ADRi_DialogueMode(0); }),
            1);
  EXPECT_EQ(Ini_LireCle("ADRi", "Automatique", "", Chemin_ProfilPrincipal()), "N");
  EXPECT_EQ(Ini_LireCle("ADRi", "Toujours_appeler", "", Chemin_ProfilPrincipal()), "O");
}

// Groups 107 and 108 of the card are absent from the rebuilt zone, and the request puts them back
// if the capacity allows. The same card is tried with spare room and then with none.
TEST_F(RequeteADRi, the_cards_complementary_groups_come_back_after_the_answer_only_when_they_fit) {
  const std::string carte =
      "101|||||||1750569123456\n104|DUPONT||JEAN||||||1750569123456|42||19750601|0\n"
      "105|20260101|20261231\n107|12345678|O|20|||U\n108|20260101|20261231\n";
  // The patient rebuilt from an answer without complementary insurer nor AMO service.
  const std::string sans_amc =
      "101|||||||1750569123456\n104|DUPONT||JEAN||||||1750569123456|42||19750601|0\n"
      "105|20260101|20261231\n111|0123456789\n";
  scenario().droits_46 = sans_amc;
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  WritePrivateProfileString("ADRi", "Outrepasse", "O", Chemin_ProfilPrincipal());
  droits_.poser(ZoneDroitsPatient, carte, 64);
  EXPECT_EQ(requete(), 1);
  std::string apres = thelvane::test::vers_texte(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  // The two groups measure 22 characters each with their line breaks, hence 44. Being the very end
  // of the zone, they were added after group 111.
  EXPECT_EQ(apres.substr(apres.size() - 44), "107|12345678|O|20|||U\n108|20260101|20261231\n") << apres;
  // No room for them: the zone stays as the answer made it.
  ADR_Effacer();
  // With no margin the capacity is exactly the size of the card's own rights. The answer adds
  // group 111, which uses up part of the space that 107 and 108 had occupied, so they can no
  // longer be added.
  droits_.poser(ZoneDroitsPatient, carte, 0);
  EXPECT_EQ(requete(), 1);
  apres = thelvane::test::vers_texte(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise);
  EXPECT_EQ(apres.find("107|"), std::string::npos) << apres;
  // The end date 20271231 comes from the double of command 46, which proves the zone is the
  // rebuilt one and not the card's.
  EXPECT_NE(apres.find("105|20260101|20271231\n111|0123456789\n"), std::string::npos) << apres;
}

TEST_F(RequeteADRi, the_card_and_invoice_commands_run_the_installed_request) {
  // Setting a table returns the former one, so this pair of calls reads the current table and puts
  // it straight back. The copies serve to restore the process at the end.
  const ServicesCommandesCartes cartes0 = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  CommandesCartes_DefinirServices(cartes0);
  const ServicesCommandesFacture facture0 = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(facture0);
  ADRi_Installer();
  // Set after ADRi_Installer, so that the doubles are in force for the requests below whatever the
  // installation put there.
  ADRi_DefinirServices(ServicesADRi{un, un, un, un, zero, echanger, executer, sans_service_amo, nullptr});
  // Read again after the installation, to obtain the ADRi_Requete entries that the commands would
  // call.
  const ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  CommandesCartes_DefinirServices(cartes);
  const ServicesCommandesFacture facture = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  CommandesFacture_DefinirServices(facture);
  WritePrivateProfileString("ADRi", "Toujours_appeler", "O", Chemin_ProfilPrincipal());
  // After a card read: the targeted request runs when both patient zones are there.
  EXPECT_EQ(repondre("", [&] { return cartes.ADRi_Requete(0, 0); }), 1);
  EXPECT_EQ(scenario().appels, 1);
  const uint64_t u = ZoneCartePatient.utilise;
  // An empty card zone gives 1 without any exchange, so 1 from this entry means go on, not that a
  // request was sent. The length is put back for the second half of the test.
  ZoneCartePatient.utilise = 0;
  EXPECT_EQ(repondre("", [&] { return cartes.ADRi_Requete(0, 0); }), 1);
  EXPECT_EQ(scenario().appels, 1);
  ZoneCartePatient.utilise = u;
  // The invoice commands stop on the request's error.
  ADR_Effacer();
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  WritePrivateProfileString("ADRi", "Capture_Erreurs", "N", Chemin_ProfilPrincipal());
  WritePrivateProfileString("ADRi", "Outrepasse", "O", Chemin_ProfilPrincipal());
  scenario().echange = 1;
  // Capture_Erreurs at N turns the failed exchange into an error, which this entry reports as 1.
  // Outrepasse forces a new exchange despite the answer kept earlier the same day, hence the count
  // of 2.
  EXPECT_EQ(repondre("", [&] { return facture.ADRi_Requete(0, 1); }), 1);
  EXPECT_EQ(scenario().appels, 2);
  // The service tables and the handlers of commands 406 and 9406 outlive the fixture, so they are
  // removed here to keep later tests from running them.
  CommandesCartes_DefinirServices(cartes0);
  CommandesFacture_DefinirServices(facture0);
  Commande_DefinirGestionnaire(406, nullptr);
  Commande_DefinirGestionnaire(9406, nullptr);
}

// The rights request over the real exchange to the loopback teleservice: the request templates
// of the installation, the answer echoing the request's identifier, decoded by the rights family.
class RequeteADRiEchange : public RequeteADRi {
 protected:
  static std::string autorite(const char* nom) {
    return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
  }
  static std::string source(const std::string& relatif) {
    return thelvane::test::dossier_sources() + "/" + relatif;
  }
  void SetUp() override {
    RequeteADRi::SetUp();
    QelcomClient_ReinitialiserPourTests();
    QelcomClient_Fermer();
    const std::string app = dossier_.chemin();
    thelvane::test::creer_dossiers(app + "/Certificats");
    // The test authority is stored under the name the client looks for in this test's own folder,
    // so that the server's certificate can be verified.
    thelvane::test::ecrire_fichier(app + "/Certificats/RootcertC_TLSi.pem",
                                   thelvane::test::lire_fichier(autorite("RootcertC_TLSi.pem")));
    for (const char* m : {"ADRenv.txt", "ADRbody.txt"})
      thelvane::test::ecrire_fichier(app + "/" + m, thelvane::test::lire_fichier(
                                                        source(std::string("fixtures/web/teleservice/") + m)));
    thelvane::test::ecrire_fichier(interface("AssertionCPS.xml"),
                                   "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\">A</saml:Assertion>");
    const char* p = Chemin_ProfilPrincipal();
    WritePrivateProfileString("ADRi", "Host", "localhost", p);
    WritePrivateProfileString("ADRi", "URL", "lps", p);
    // The server is a member, built before SetUp, so its port is already known here.
    WritePrivateProfileString("Host", "Port", std::to_string(serveur_.port()).c_str(), p);
    WritePrivateProfileString("Host", "Timeout", "10", p);
    serveur_.repondre("/lps#Requete",
                      "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml; charset=utf-8\r\n"
                      "Content-Length: {{Content-Length}}\r\n\r\n" +
                          thelvane::test::lire_fichier(source("fixtures/teleservices/echange_adri.xml")));
    // Takes the doubles installed by the parent fixture, replaces the exchange alone and installs
    // the set again. Command 46 therefore remains the double that records into the scenario.
    ServicesADRi s = ADRi_DefinirServices(ServicesADRi{});
    s.echanger = [](int64_t f, char* r, int32_t t) { return Teleservice_Appeler(f, 0, 0x88, r, t); };
    ADRi_DefinirServices(s);
  }
  void TearDown() override {
    // The client is closed while serveur_ still exists: members are destroyed only after TearDown.
    QelcomClient_Fermer();
    RequeteADRi::TearDown();
  }
  thelvane::test::ServeurHttps serveur_{autorite("serveur.pem"), autorite("serveur.key")};
};

TEST_F(RequeteADRiEchange, one_request_reaches_the_teleservice_and_its_answer_is_reused_the_same_day) {
  EXPECT_EQ(requete(), 1);
  const std::vector<std::string> q = serveur_.requetes();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].rfind("POST /lps HTTP/1.1\r\n", 0), 0u);
  // The request's envelope is well-formed XML for an outside reader and carries the reference
  // date and the software's name.
  const std::string envoye = dossier_.chemin() + "/requete.xml";
  // The body begins four characters after the start of the blank line that ends the headers.
  thelvane::test::ecrire_fichier(envoye, q[0].substr(q[0].find("\r\n\r\n") + 4));
  std::string date;
  // Needs xmllint on the machine. local-name() matches the element whatever its namespace prefix,
  // and the command's output is shown when the check fails.
  EXPECT_EQ(thelvane::test::executer_commande(
                "xmllint --xpath 'string(//*[local-name()=\"DateReference\"])' " +
                    thelvane::test::entre_apostrophes(envoye),
                &date),
            0)
      << date;
  EXPECT_NE(date.find("2026-06-15"), std::string::npos) << date;
  // The real exchange chooses its own identifier, so the test reads it back instead of expecting a
  // fixed one.
  const std::string id = Ini_LireCle("Standard", "MessageID", "", Chemin_ProfilPrincipal());
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(ADRi_EnErreur(), 0);
  EXPECT_EQ(scenario().commandes, std::vector<int32_t>{46});
  EXPECT_FALSE(thelvane::test::existe(interface("OB.par")));
  EXPECT_EQ(patient("ADR_AMO"), "1");
  EXPECT_EQ(patient("ADR_DateTime"), "20260615100000");
  // The statistics line names the exchange's identifier; the kept answer is the decoded text.
  const std::string t = csv();
  EXPECT_EQ(t.substr(t.rfind("\r\n") + 2, id.size() + 1), id + ";");
  const std::string sim = thelvane::test::lire_fichier(dossier_.chemin() + "/Simu/ADRi_" + id + ".sim");
  EXPECT_NE(sim.find("Statut=OK"), std::string::npos) << sim;
  // A second automatic request the same day sends nothing; a new look reads the kept answer.
  EXPECT_EQ(requete(), 0);
  ADR_Effacer();
  WritePrivateProfileString("ADRi", "Interrogations_multiples", "O", Chemin_ProfilPrincipal());
  EXPECT_EQ(requete(), 1);
  // The count is taken at the server itself: the third call was answered without any network
  // traffic.
  EXPECT_EQ(serveur_.requetes().size(), 1u);
  EXPECT_EQ(scenario().commandes, (std::vector<int32_t>{46, 46}));
}

}  // namespace
