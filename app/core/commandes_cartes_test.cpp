// The card-reading commands driven through the dispatcher, with the test double of kobosx
// answering the card reads (tests/frameworks/kobosx_essai) and doubles of the practitioner,
// patient and teleservice services, which are other subsystems'.
#include "commandes_cartes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "etat_cartes.h"
#include "kobosx_essai_test.h"
#include "zone_essai_test.h"

namespace {

using namespace thelvane::cp1252;
using essai_commande::g;
using thelvane::test::ecrire_fichier;
using thelvane::test::zone_essai;

// What the service doubles were asked.
struct Appels {
  // Arguments follow the name after a space, as in "DefinirRangBeneficiaire 2", so a test can look
  // for the name alone or for the whole line.
  std::vector<std::string> liste;  // one line per call: its name and plain arguments
  // Recorded before the double empties the buffer, so it shows what the command passed and not
  // what was then presented to the card.
  std::string code_prepare;        // the code PS_PreparerLecture was given
  std::string code_session;        // the code the CPS session was opened with
  std::vector<uint8_t> flux_ps, flux_ob;
  // 0 accepts the practitioner; the tests use 1 for a practitioner without a billing situation.
  int32_t situation = 0;  // PS_ChoisirSituation's answer
  int32_t selection = 0;  // SelectionnerBeneficiaire's answer
  // The match is on the beginning of the line: rfind with position 0 can find the name nowhere
  // else. A name that is the start of another would therefore match both.
  bool appele(const std::string& nom) const {
    for (const auto& l : liste)
      if (l.rfind(nom, 0) == 0) return true;
    return false;
  }
};
// Global because the doubles are lambdas without captures, stored as plain function pointers, and
// have no other way to reach their test. SetUp replaces it with a fresh one.
Appels a;
// What the flux writer answers: 0 written, 1 the card refused.
int32_t resultat_patient_par = 0;

// A zone released by the caller with Appel_KOB_LibererZoneMem.
int32_t donner(const std::vector<uint8_t>& octets, uint8_t** zone, uint64_t* n) {
  void* z = nullptr;
  // The zone comes from the framework's allocator because the command under test releases it with
  // Appel_KOB_LibererZoneMem; memory from new or a vector could not be handed over this way.
  Appel_KOB_AllouerZoneMem(&z, octets.size());
  std::memcpy(z, octets.data(), octets.size());
  *zone = static_cast<uint8_t*>(z);
  *n = octets.size();
  return octets.empty() ? 1 : 0;
}

// Services that are not set here, such as Facture_RelirePatient or PS_AuxiliaireValider, are
// answered by the fallbacks, so a test that reaches them sees a failure.
ServicesCommandesCartes doubles() {
  ServicesCommandesCartes s;
  s.PS_PreparerLecture = [](int32_t, int64_t, char* ps, char* lecteur, char* code) {
    a.liste.push_back("PS_PreparerLecture");
    a.code_prepare = code;
    // As the practitioners' subsystem settles it: only four digits are presented by the
    // application, anything else is typed at the reader.
    if (std::strlen(code) != 4 || code[0] == 'L') code[0] = '\0';
    // These two names come back in the journal of the kobosx double, which shows that the
    // resources settled here are the ones given to the card read.
    std::strcpy(ps, "LecteurPS");
    std::strcpy(lecteur, "LecteurVitale");
    return 0;
  };
  s.PS_ChoisirSituation = [](int64_t, uint8_t*, uint64_t, uint64_t*) {
    a.liste.push_back("PS_ChoisirSituation");
    return a.situation;
  };
  s.PS_EcrireInfosCPS = [](const char*) {
    a.liste.push_back("PS_EcrireInfosCPS");
    return 0;
  };
  s.PS_SelectionnerFichier = [](const char* nom) {
    a.liste.push_back(std::string("PS_SelectionnerFichier ") + nom);
    return 0;
  };
  s.PS_DefinirDepuisFluxPS = [](int64_t, uint8_t** z, uint64_t* n) {
    a.liste.push_back("PS_DefinirDepuisFluxPS");
    return donner(a.flux_ps, z, n);
  };
  s.NumeroFacturationPS = [](const uint8_t*, uint64_t, char* t, std::size_t n) {
    // The text is 30 characters long, more than the answers carry, so the tests can tell where
    // each answer cuts it: 21 characters after a card read, 16 after a definition from the flux.
    std::snprintf(t, n, "%s", "12345678/9-DUPONT/JEAN/MEDECIN");
  };
  // A CPS read answers the identifier: the same long text, to see it cut.
  s.IdentifiantPS = [](const uint8_t*, uint64_t, char* t, std::size_t n) {
    std::snprintf(t, n, "%s", "12345678/9-DUPONT/JEAN/MEDECIN");
  };
  s.Patient_DefinirDepuisFlux = [](int64_t, uint8_t** z, uint64_t* n) {
    a.liste.push_back("Patient_DefinirDepuisFlux");
    return donner(a.flux_ob, z, n);
  };
  // The date the reading gets is the one given, as the patients' subsystem leaves a set date.
  s.DefinirDateLecture = [](int32_t, char* ps, char* lecteur, char* date, int32_t) {
    // The date is logged even when empty. The line then ends with a space, which lets a test
    // distinguish a call without a date from no call at all.
    a.liste.push_back(std::string("DefinirDateLecture ") + date);
    std::strcpy(ps, "LecteurPS");
    std::strcpy(lecteur, "LecteurVitale");
    return 0;
  };
  s.SelectionnerBeneficiaire = [](int64_t, const uint8_t*, uint64_t, int32_t) {
    a.liste.push_back("SelectionnerBeneficiaire");
    return a.selection;
  };
  s.DefinirRangBeneficiaire = [](int64_t, const uint8_t*, uint64_t, int32_t rang) {
    // The rank is part of the logged line, so a test checks the value received as well as the
    // call.
    a.liste.push_back("DefinirRangBeneficiaire " + std::to_string(rang));
    return 0;
  };
  s.EcrirePatientPar = [](int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
    a.liste.push_back("EcrirePatientPar");
    // Any value other than 0 makes ecrire_patient_par return false, and the read and the
    // definition then release the patient.
    return resultat_patient_par;
  };
  s.TexteBeneficiaire = [](const uint8_t*, uint64_t, int32_t, char* t, std::size_t n) {
    std::snprintf(t, n, "%s", "MARTIN/PAUL/");
  };
  s.ADRi_Requete = [](int64_t, int32_t) {
    a.liste.push_back("ADRi_Requete");
    return 0;
  };
  // With no automatic setting for these teleservices, the two clearing calls are the visible sign
  // that teleservices_automatiques ran with its full list, as it does after a card read.
  s.INSi_EffacerReponse = [] { a.liste.push_back("INSi_EffacerReponse"); };
  s.ALDi_EffacerReponse = [] { a.liste.push_back("ALDi_EffacerReponse"); };
  s.Cps_FermerSessionCourante = [] { a.liste.push_back("Cps_FermerSessionCourante"); };
  s.Cps_OuvrirSessionCourante = [](const char* code) -> uint16_t {
    a.liste.push_back("Cps_OuvrirSessionCourante");
    // Lets a test check that the session is reopened with the same code as the one given for the
    // card read.
    a.code_session = code;
    return 0;
  };
  return s;
}

// A patient card in the card layout: the holder and one beneficiary with a rights period.
std::vector<uint8_t> carte_orbile() {
  // Group 106 is left out on purpose: ZonesPatient_DepuisSortie adds it for certain statuses, and
  // a test checks that it appears then and not otherwise.
  return zone_essai({{101, {"1", "SERIE", "", "", "", "", "H7", "H8", "H9", "H10", "H11", "H12", "H13", ""}},
                     {104, {"MARTIN", "PAUL", "P", "RUE", "", "", "", "", "1850", "12", "000000000000",
                            "A", "B", "19500101", "", "", "", ""}},
                     {105, {"20000101", "0"}}});
}
// A patient record as the patients' subsystem defines it from OB.par.
std::vector<uint8_t> dossier_patient() {
  // lire_patient copies this record into ZoneCartePatient and converts it into ZoneDroitsPatient.
  // The conversion has to give a non-empty zone, or the definition counts as failed.
  return zone_essai({{4, {"H1", "H2", "H3", "H4", "1", "12", "H7"}},
                     {5, {"MARTIN", "PAUL", "P", "RUE", "A", "B", "19500101", "O", "", "", "",
                          "N", ""}}});
}

// Runs the commands as a host program or the menu would, with the framework double and the service
// doubles in place of the real ones. A test sets the mode, the card statuses and the answers in a,
// calls hote(), then checks the answer, the calls in a.liste, the journal in g and the global
// zones. These zones and the installed services outlive a test, so SetUp and TearDown reset them.
class CommandesCartes : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    a = Appels{};
    CommandesCartes_ReinitialiserPourTests();
    essai_.korum(true);
    // Loads the kobosx double placed by the line above; without it the commands would have no
    // framework to call, so the set-up stops here if it fails.
    ASSERT_EQ(Charger_KOB(), 1);
    essai_.reponses(reponses_.chemin());
    // Default successful answers for both cards. A test that wants a failing read changes the
    // status with definir_statut and leaves these zones alone.
    reponse("KOB_LireCartePS", {0x00, 0x02, 0x02, 0x01, 'X'});
    reponse("KOB_LireDroitsOrbile", carte_orbile());
    // The previous table is kept for TearDown, so the doubles do not remain installed for later
    // tests.
    avant_ = CommandesCartes_DefinirServices(doubles());
    CommandesCartes_Installer();
    a.flux_ps = {0x00, 0x02, 0x02, 0x01, 'Y'};
    a.flux_ob = dossier_patient();
  }
  void TearDown() override {
    Commande_LibererZone(ZonePS);
    Commande_LibererZone(ZoneCartePatient);
    Commande_LibererZone(ZoneDroitsPatient);
    CommandesCartes_DefinirServices(avant_);
    // A test may stop while the second try of mode T is pending; this forgets it, so the next test
    // starts from a first try.
    CommandesCartes_ReinitialiserPourTests();
    CommandeEssai::TearDown();
  }

  // The kobosx double finds the answer of a function in a file named after it, with the extension
  // .zone.
  void reponse(const char* fonction, const std::vector<uint8_t>& zone) {
    ecrire_fichier(reponses_ / (std::string(fonction) + ".zone"),
                   std::string(zone.begin(), zone.end()));
  }
  void mode(const char* lettre) {
    WritePrivateProfileString("FSE", "Type", lettre, Chemin_ProfilPrincipal());
  }
  // A command sent by a host program: its flags and parameter, run, and its result.
  std::string hote(CodeCommande code, uint64_t drapeaux, const char* param) {
    // Bit 0x1 marks a command sent by a host program, and the other bits say what it asked for.
    // The commands clear their own request bits, which the tests check in Mode_KOB afterwards.
    Mode_KOB = 0x1 | drapeaux;
    ModeCommandeActif = Mode_KOB;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", param);
    // The previous answer is dropped first, so an empty result really means that this command gave
    // none.
    Retour_ReinitialiserPourTests();
    KOB_Command(0, code);
    // Messages posted by the command are handled before the answer is read. The second try of mode
    // T is one of them: without this line it would not have run yet.
    TraiterMessagesPostes();
    return Retour_DernierResultat();
  }
  int demarrages(const char* nom) const {
    int n = 0;
    // The name is searched with a space on both sides, so a command whose name merely begins with
    // the one asked for is not counted.
    for (const auto& e : g.journal)
      if (e.etiquette == "#" && e.texte.find(std::string("KOB_Command ") + nom + " ") != std::string::npos) ++n;
    return n;
  }
  void praticien_lu() {
    // The helper may be called several times in a test, so the earlier zone is released before its
    // pointer is overwritten.
    Commande_LibererZone(ZonePS);
    void* z = nullptr;
    Appel_KOB_AllouerZoneMem(&z, 8);
    ZonePS.donnees = static_cast<uint8_t*>(z);
    ZonePS.capacite = 8;
    // A non-zero used size is what lire_orbile takes as a practitioner already read.
    ZonePS.utilise = 5;
  }
  // The calls of `fonction` the double of kobosx received, one line each.
  std::string lignes_kob(const char* fonction) const {
    std::string t;
    const std::string j = essai_.journal();
    // Each match is copied up to the end of its line, then the search resumes one character
    // further on, so a repeated call gives one more line.
    for (std::size_t p = 0; (p = j.find(fonction, p)) != std::string::npos; ++p)
      t += j.substr(p, j.find('\n', p) - p) + "\n";
    return t;
  }
  // Counts since the double's journal began. A test that makes several reads compares the counts
  // before and after each of them.
  int lectures(const char* fonction) const {
    const std::string t = lignes_kob(fonction);
    return static_cast<int>(std::count(t.begin(), t.end(), '\n'));
  }

  thelvane::test::KobosxEssai essai_;
  thelvane::test::DossierTemporaire reponses_;
  ServicesCommandesCartes avant_;
};

// The code has to reach the preparation, the card and the session, and nothing else. The second
// half of the test looks for it in every place where it could leak: trace, journal, files and the
// parameter itself.
TEST_F(CommandesCartes, a_code_in_the_parameter_reads_the_cps_with_it_keeps_it_and_reopens_the_session) {
  a.situation = 0;
  // The answer is 'P' followed by the first 21 of the 30 characters that the IdentifiantPS double
  // gives.
  EXPECT_EQ(hote(42, 0x2, "8642"), "P12345678/9-DUPONT/JEA");

  EXPECT_EQ(a.code_prepare, "8642");
  EXPECT_EQ(essai_.dernier_code(), "8642");
  EXPECT_STREQ(CodePorteurCPS, "8642");
  EXPECT_EQ(a.code_session, "8642");
  // The old session must be closed before the new one is opened. A missing closing fails here too,
  // since find then gives the end of the list, which is not before anything.
  EXPECT_LT(std::find(a.liste.begin(), a.liste.end(), "Cps_FermerSessionCourante") -
                a.liste.begin(),
            std::find(a.liste.begin(), a.liste.end(), "Cps_OuvrirSessionCourante") -
                a.liste.begin());
  EXPECT_NE(ZonePS.utilise, 0u);
  EXPECT_EQ(CartePSReelle, 1);
  EXPECT_EQ(Mode_KOB & 0x2, 0u);
  EXPECT_TRUE(a.appele("PS_EcrireInfosCPS"));

  // The code reaches no trace line, journal entry, nor any file of the application folder.
  for (const auto& l : g.sortie) EXPECT_EQ(l.find("8642"), std::string::npos) << l;
  for (const auto& e : g.journal) EXPECT_EQ(e.texte.find("8642"), std::string::npos) << e.texte;
  bool trace_code = false;
  for (const auto& l : g.sortie) trace_code |= l == "Code porteur : ****";
  EXPECT_TRUE(trace_code) << "the trace says that a code was given";
  for (const auto& f : std::filesystem::recursive_directory_iterator(dossier_.chemin())) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(thelvane::test::lire_fichier(f.path()).find("8642"), std::string::npos) << f.path();
  }
  EXPECT_EQ(std::string(szParam_KOB).find("8642"), std::string::npos);
}

TEST_F(CommandesCartes, a_practitioner_read_without_a_code_keeps_none_and_leaves_the_session) {
  // Stands for the code kept from an earlier card. It must not survive a read made without a code.
  std::strcpy(CodePorteurCPS, "1111");
  EXPECT_EQ(hote(42, 0x2, "H")[0], 'P');
  // The command turns 'H' into "L" before the preparation sees it. The double records that letter,
  // then empties it as a code to be typed at the reader.
  EXPECT_EQ(a.code_prepare, "L") << "'H' has the code typed at the reader";
  EXPECT_STREQ(CodePorteurCPS, "") << "the code of the card read before is forgotten";
  EXPECT_FALSE(a.appele("Cps_OuvrirSessionCourante"));
}

// A card or flux whose practitioner has no billing situation is refused: the host is told so,
// never handed the practitioner letter as if the practitioner were in place.
TEST_F(CommandesCartes, a_practitioner_without_billing_situation_is_answered_as_an_error) {
  struct Cas {
    CodeCommande code;
    const char* message;
  };
  // The card read (42) and the definition from the flux (43) refuse the practitioner with their
  // own messages, so each row gives the text expected after the 'E'.
  const Cas cas[] = {
      {42, "Carte PS invalide ou non autorisée, vérifiez ou changez de carte"_w1252.c_str()},
      {43, "Praticien non autorisé, vérifiez ou changez de carte"_w1252.c_str()},
  };
  a.situation = 1;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(hote(c.code, 0x2, ""), std::string("E") + c.message);
    EXPECT_EQ(ZonePS.utilise, 0u);
    EXPECT_EQ(Mode_KOB & 0x2, 0u);
  }
}

TEST_F(CommandesCartes, failed_practitioner_reads_fall_back_to_the_flux_only_in_the_modes_without_card) {
  struct Cas {
    const char* mode;
    uint16_t statut;
    bool definition;  // the practitioner defined from PS.par instead
  };
  // The first four rows pair a mode that allows the fallback with a status that allows it. The
  // last three break one condition at a time: the modes S and T with the same statuses, then mode
  // D with a status that is not a missing card.
  const Cas cas[] = {
      {"D", 0xF001, true},  {"G", 0x800C, true},  {"I", 0x400, true},  {"M", 0xF101, true},
      {"S", 0xF001, false}, {"T", 0x800C, false}, {"D", 0xF0A0, false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.statut));
    // The journal is emptied on each pass because demarrages counts over all of it; a definition
    // started by an earlier row would otherwise be counted again.
    g = essai_commande::Enregistrement{};
    a.liste.clear();
    mode(c.mode);
    essai_.definir_statut("KOB_LireCartePS", c.statut);
    const std::string r = hote(42, 0x2, "");
    EXPECT_EQ(demarrages("IDM_LIRE_PRATICIEN"), c.definition ? 1 : 0);
    if (c.definition) {
      // 16 characters here against 21 after a card read: the length shows that the answer came
      // from the definition and not from the card.
      EXPECT_EQ(r, "P12345678/9-DUPON") << "the billing number, 16 characters";
      EXPECT_EQ(ZonePS.carte_reelle, 0);
      EXPECT_NE(ZonePS.utilise, 0u);
    } else {
      EXPECT_EQ(r[0], 'E') << r;
      EXPECT_EQ(ZonePS.utilise, 0u);
    }
  }
}

TEST_F(CommandesCartes, a_configured_simulated_error_is_silent_in_command_mode) {
  struct Cas {
    CodeCommande code;
    const char* cle;
    const char* fonction;
    uint64_t drapeaux;
  };
  praticien_lu();
  // The patient row sets 0xC, that is 0x4 and 0x8 together, because resultat_orbile clears both
  // bits when the expected error occurs.
  const Cas cas[] = {{42, "Erreur_CPS", "KOB_LireCartePS", 0x2},
                     {45, "Erreur_OB", "KOB_LireDroitsOrbile", 0xC}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cle);
    // The simulated failure of the first row leaves no practitioner, and without one the patient
    // read would stop before it reaches the card.
    if (c.code == 45) praticien_lu();
    // 61611 is 0xF0AB in decimal (61440 + 160 + 11), the same value as the status set on the next
    // line. The comparison needs both to agree, or the error would be reported as an ordinary one.
    parametre(c.cle, "61611");  // 0xF0AB, written as the card-reading wrappers read it
    essai_.definir_statut(c.fonction, 0xF0AB);
    EXPECT_EQ(hote(c.code, c.drapeaux, ""), "") << "no answer, no report";
    EXPECT_EQ(Mode_KOB & c.drapeaux, 0u);
    EXPECT_TRUE(g.boites.empty());
    EXPECT_EQ(ErreurRetenue.presente, 0);
  }
}

TEST_F(CommandesCartes, a_patient_read_in_mode_T_without_card_tries_once_more_then_reports) {
  mode("T");
  praticien_lu();
  essai_.definir_statut("KOB_LireDroitsOrbile", 0x800C);
  // Both tries happen within this call. The first finds no card, sets the retry mark and posts the
  // command again; the second, run by the message loop, finds the mark, clears it and reports the
  // error.
  const std::string r = hote(45, 0x4, "");
  EXPECT_EQ(demarrages("IDM_LIRE_ORB"), 2);
  // The comparison of lengths shows two reads, each with the two resource names and no code or
  // date.
  EXPECT_EQ(lignes_kob("KOB_LireDroitsOrbile").size(),
            2 * std::string("KOB_LireDroitsOrbile LecteurPS LecteurVitale \n").size());
  EXPECT_EQ(r[0], 'E');
  EXPECT_EQ(demarrages("IDM_LIRE_PATIENT"), 0);

  // The next read starts again with its one retry; with OB.par the patient is defined instead.
  ecrire_fichier(interface("OB.par"), "[Bénéficiaire]\r\n"_w1252.c_str());
  g = essai_commande::Enregistrement{};
  // With OB.par in place the first try goes straight to the patient definition, so no second read
  // is queued and the answer is that of the definition.
  EXPECT_EQ(hote(45, 0x4, "")[0], 'V');
  EXPECT_EQ(demarrages("IDM_LIRE_ORB"), 1);
  EXPECT_EQ(demarrages("IDM_LIRE_PATIENT"), 1);
}

TEST_F(CommandesCartes, only_a_parameter_of_8_or_12_characters_or_with_R_gives_the_reading_date) {
  praticien_lu();
  struct Cas {
    const char* param;
    const char* date;
  };
  // 8 characters are a date alone, and 12 are a four-digit code followed by a date: "123401/02/24"
  // gives 20240201. After "/R" the date may follow other text. The year 24 becomes 2024 and 99
  // becomes 1999, dashes are accepted, and "ab/c/d/e" has the right length but is no date.
  const Cas cas[] = {
      {"12345", ""},           {"01/02/24", "20240201"}, {"123401/02/24", "20240201"},
      {"XY/R01/02/99", "19990201"}, {"1234/R", ""},     {"ab/c/d/e", ""},
      {"123401-02-24", "20240201"},
  };
  for (const Cas& c : cas) {
    a.liste.clear();
    hote(45, 0x4, c.param);
    // The whole line is compared, not its beginning, so the rows without a date really check that
    // an empty one was passed.
    EXPECT_NE(std::find(a.liste.begin(), a.liste.end(), std::string("DefinirDateLecture ") + c.date),
              a.liste.end())
        << c.param;
    praticien_lu();
  }
  // Concerns the last row, "123401-02-24": the first four digits went to the card as the code, and
  // the rest became the date.
  EXPECT_EQ(essai_.dernier_code(), "1234") << "the code still comes from the four digits";
  EXPECT_NE(std::find(g.sortie.begin(), g.sortie.end(),
                      std::string("Date de référence: 20240201"_w1252.c_str())),
            g.sortie.end());

  // The patient definition takes a reference date from "/R" only.
  for (const Cas& c : {Cas{"XY/R01/02/24", "20240201"}, Cas{"123401/02/24", nullptr},
                       Cas{"01/02/24", nullptr}}) {
    a.liste.clear();
    EXPECT_EQ(hote(46, 0, c.param)[0], 'V');
    // Without "/R" the service is not called at all, whereas the card read calls it with an empty
    // date. "123401/02/24" is long enough for the length test in lire_patient but lacks the mark.
    EXPECT_EQ(a.appele("DefinirDateLecture"), c.date != nullptr) << c.param;
    if (c.date != nullptr) {
      EXPECT_TRUE(a.appele(std::string("DefinirDateLecture ") + c.date));
    }
  }
}

TEST_F(CommandesCartes, the_patient_read_and_definition_answer_W_when_bit_8_was_set) {
  praticien_lu();
  struct Cas {
    CodeCommande code;
    uint64_t drapeaux;
    const char* reponse;
  };
  // 0x4 asks for the patient read and 0x8 for no beneficiary selection. The second bit alone turns
  // 'V' into 'W', for the card read and for the definition alike.
  const Cas cas[] = {{45, 0x4, "VMARTIN/PAUL/"}, {45, 0xC, "WMARTIN/PAUL/"},
                     {46, 0x0, "VMARTIN/PAUL/"}, {46, 0x8, "WMARTIN/PAUL/"}};
  for (const Cas& c : cas) {
    a.liste.clear();
    EXPECT_EQ(hote(c.code, c.drapeaux, ""), c.reponse) << c.code << " " << c.drapeaux;
    EXPECT_EQ(Mode_KOB & 0xC, 0u);
    EXPECT_NE(ZoneCartePatient.utilise, 0u);
    EXPECT_NE(ZoneDroitsPatient.utilise, 0u);
    // The zones have the same form in both cases; this flag is what tells a card that was read
    // from a patient defined by the flux.
    EXPECT_EQ(CartePatientReelle, c.code == 45 ? 1 : 0);
    // With bit 0x8 the host chose the beneficiary: no selection, no automatic teleservice.
    EXPECT_EQ(a.appele("SelectionnerBeneficiaire"), c.code == 45 && c.drapeaux == 0x4);
    // The definition runs a shorter list of teleservices, without this one, so the call is
    // expected after a card read with selection and in no other row.
    EXPECT_EQ(a.appele("INSi_EffacerReponse"), c.code == 45 && c.drapeaux == 0x4);
    EXPECT_TRUE(a.appele("EcrirePatientPar"));
  }
}

TEST_F(CommandesCartes, a_card_the_flux_writer_refuses_is_not_reported_as_read_or_defined) {
  praticien_lu();
  // The writer refuses the patient after the zones have been filled, so the command must undo
  // them: patient_refuse releases both.
  resultat_patient_par = 1;
  for (CodeCommande code : {CodeCommande{45}, CodeCommande{46}}) {
    a.liste.clear();
    const std::string reponse = hote(code, 0x4, "");
    EXPECT_TRUE(reponse.empty() || reponse[0] != 'V') << code << " " << reponse;
    EXPECT_TRUE(a.appele("EcrirePatientPar")) << code;
    EXPECT_EQ(ZoneCartePatient.utilise, 0u) << code;
    EXPECT_EQ(ZoneDroitsPatient.utilise, 0u) << code;
  }
  // SetUp does not reset this variable, so the test puts it back itself.
  resultat_patient_par = 0;
}

TEST_F(CommandesCartes, a_patient_read_needs_the_practitioner_except_in_modes_G_and_I) {
  EXPECT_EQ(hote(45, 0x4, "1234"), "ECarte CPS non lue");
  // lire_orbile writes ERREUR into the parameter on this path, yet it is empty once the command
  // has ended; the code it carried does not remain either.
  EXPECT_STREQ(szParam_KOB, "");
  mode("G");
  EXPECT_EQ(hote(45, 0x4, "")[0], 'V');
}

TEST_F(CommandesCartes, the_card_status_answers_its_letters) {
  struct Cas {
    const char* param;
    bool ps, patient;
    const char* reponse;
  };
  // The value that the parameter 'R' answers after "?O" when a practitioner has been read.
  WritePrivateProfileString("PS", "ADELI", "991234567", Chemin_ProfilPrincipal());
  // Without a special letter the answer is "?" and two letters, O or N, for the practitioner and
  // then the patient. 'F' and 'R' concern the practitioner alone: "R" with just a patient answers
  // "?N". 'F' adds 15 characters of the practitioner's text, and '0' gives a bare "?".
  const Cas cas[] = {
      {"", false, false, "?NN"},  {"", true, false, "?ON"},
      {"X", true, true, "?OO"},   {"F", false, false, "?N"},
      {"F", true, false, "?O12345678/9-DUPO"}, {"R", true, false, "?O991234567"},
      {"R", false, true, "?N"},   {"0", true, true, "?"},
      {"P", false, false, "?E"},  // no PKCS#11 module in this folder
  };
  for (const Cas& c : cas) {
    Commande_LibererZone(ZonePS);
    Commande_LibererZone(ZoneCartePatient);
    Commande_LibererZone(ZoneDroitsPatient);
    if (c.ps) praticien_lu();
    if (c.patient) {
      // The patient is put in place by the definition command, so the zones are built by the real
      // code; the assertion stops the test if that did not work.
      hote(46, 0, "");
      ASSERT_NE(ZoneDroitsPatient.utilise, 0u);
    }
    EXPECT_EQ(hote(88, 0x1000000, c.param), c.reponse) << c.param;
    EXPECT_EQ(Mode_KOB & 0x1000000, 0u);
  }
}

TEST_F(CommandesCartes, parameter_letters_run_their_command_at_once) {
  struct Cas {
    CodeCommande code;
    uint64_t drapeaux;
    const char* param;
    const char* mode;
    const char* lance;  // the command run at once
    int lectures;       // card reads made
  };
  ecrire_fichier(interface("PS.par"), "[PS]\r\n");
  // 'F' goes to the stored invoice with either bit, while 'E' needs both, hence 0xC. 'M' means the
  // flux in the modes that allow it; in mode S it changes nothing and the card is read, once. "IDM
  // inconnu" is how the journal names the command that 'E' starts.
  const Cas cas[] = {
      {42, 0x2, "A", "S", "IDM_LIRE_PS_AUX", 1}, {42, 0x2, "M", "D", "IDM_LIRE_PRATICIEN", 0},
      {45, 0x4, "F", "D", "IDM_OB_HIST", 0},     {45, 0x8, "F", "D", "IDM_OB_HIST", 0},
      {45, 0xC, "E", "D", "IDM inconnu", 0},     {42, 0x2, "M", "S", nullptr, 1},
      {45, 0x4, "M", "S", nullptr, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::to_string(c.code) + c.param + c.mode);
    g = essai_commande::Enregistrement{};
    mode(c.mode);
    praticien_lu();
    const char* fonction = c.code == 42 ? "KOB_LireCartePS" : "KOB_LireDroitsOrbile";
    // The double's journal is not emptied between rows, so the reads of a row are the difference
    // between two counts.
    const int avant = lectures(fonction);
    hote(c.code, c.drapeaux, c.param);
    if (c.lance != nullptr) {
      EXPECT_EQ(demarrages(c.lance), 1);
    }
    EXPECT_EQ(lectures(fonction) - avant, c.lectures);
  }
}

TEST_F(CommandesCartes, a_file_named_in_the_parameter_is_a_bare_name_of_the_interface_folder) {
  struct Cas {
    const char* param;
    std::size_t marque;
    const char* nom;
  };
  // The position of the mark is returned even when the name is refused, so the caller can tell "no
  // mark" (npos) from "mark with a bad name" (a position and an empty name). A dot inside a name
  // is accepted, as in "PS_a.b", but a separator or ".." is not.
  const Cas cas[] = {
      {"1234/PS_777", 4, "PS_777.par"}, {"/PS_a.b", 0, "PS_a.b.par"}, {"/PS_", 0, ""},
      {"/PS_../x", 0, ""},              {"/PS_..", 0, ""},            {"x/PS_a\\b", 1, ""},
      {"1234", std::string::npos, ""},
  };
  for (const Cas& c : cas) {
    // The string starts with some content, so the rows that expect an empty name show that the
    // function clears it, even without a mark.
    std::string nom = "avant";
    EXPECT_EQ(ParametreCartes_Fichier(c.param, "/PS_", &nom), c.marque) << c.param;
    EXPECT_EQ(nom, c.nom) << c.param;
  }
  // The refusal has to come before anything is done with the name: no file selected, and no card
  // read in its place.
  EXPECT_EQ(hote(42, 0x2, "/PS_../../etc/x")[0], 'E');
  EXPECT_FALSE(a.appele("PS_SelectionnerFichier"));
  EXPECT_EQ(lignes_kob("KOB_LireCartePS"), "");
  EXPECT_EQ(hote(42, 0x2, "/PS_777")[0], 'P');
  EXPECT_TRUE(a.appele("PS_SelectionnerFichier PS_777.par"));
}

TEST_F(CommandesCartes, patient_zones_come_from_either_layout_and_nothing_else) {
  // The same patient in the compact layout, with groups 40 and 41. ZonesPatient_DepuisSortie tries
  // it once the card layout has given nothing.
  const std::vector<uint8_t> compacte =
      zone_essai({{40, {"1", "SERIE", "H7", "H8", "H9", "H10", "H11", "H12", "H13"}},
                  {41, {"MARTIN", "PAUL", "P", "RUE", "A", "B", "19500101", "", "", "1",
                        "20000101", "0", "0", "0"}}});
  struct Cas {
    const char* nom;
    std::vector<uint8_t> sortie;
    uint16_t statut;
    int32_t resultat;
  };
  // Both failures return 2, by different paths: the empty output because a zone of size 0 is not
  // allocated, the unreadable one because neither layout converts. A failed allocation of a
  // non-empty zone would return 1.
  const Cas cas[] = {{"carte", carte_orbile(), 0, 0},
                     {"carte sans 106", carte_orbile(), 0xF001, 0},
                     {"compacte", compacte, 0, 0},
                     {"vide", {}, 0, 2},
                     {"illisible", {0x00, 0x65, 0x7F, 0x01}, 0, 2}};
  for (const Cas& c : cas) {
    ZoneGroupes carte, droits;
    EXPECT_EQ(ZonesPatient_DepuisSortie(c.sortie.data(), c.sortie.size(), c.statut, carte, droits),
              c.resultat)
        << c.nom;
    if (c.resultat == 0) {
      EXPECT_NE(carte.utilise, 0u) << c.nom;
      EXPECT_LE(carte.utilise, carte.capacite);
      // The rights zone is allocated at twice the size of the output, which leaves room for the
      // groups that may be added.
      EXPECT_LE(droits.utilise, droits.capacite);
      EXPECT_EQ(KOB_Struct_exists(104, 1, droits.donnees, droits.utilise), 1) << c.nom;
      EXPECT_EQ(KOB_Struct_exists(106, 1, droits.donnees, droits.utilise),
                c.statut == 0xF001 ? 1 : 0)
          << c.nom;
    } else {
      // After a failure the function has already released both zones, so the caller is not left
      // with half a patient.
      EXPECT_EQ(carte.donnees, nullptr);
      EXPECT_EQ(droits.donnees, nullptr);
    }
    Commande_LibererZone(carte);
    Commande_LibererZone(droits);
  }
}

TEST_F(CommandesCartes, the_rank_comes_from_the_host_or_from_the_users_choice) {
  struct Cas {
    bool hote;
    const char* param;
    int32_t selection;  // the user's choice: 0 chosen, else none
    const char* rang;   // the rank stored, or nullptr when the user chose
    bool patient_par;   // Patient.par written
    const char* reponse;
  };
  // The third row holds a text that a host's rank would be refused for. From the menu the
  // parameter is not looked at, so the user's choice still goes through. In the last row the user
  // chooses nobody, and the command ends without writing or reporting anything.
  const Cas cas[] = {
      {true, "2", 0, "DefinirRangBeneficiaire 2", true, "K"},
      {false, "", 0, nullptr, true, ""},
      {false, "ERREUR", 0, nullptr, true, ""},  // a parameter left by an earlier command
      {false, "", 1, nullptr, false, ""},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.hote ? "hote " : "menu ") + c.param);
    hote(46, 0, "");
    // The definition above has itself written Patient.par; its calls are dropped so that those
    // found below belong to the rank command.
    a.liste.clear();
    g.boites.clear();
    a.selection = c.selection;
    std::string r;
    if (c.hote) {
      r = hote(87, 0x80000, c.param);
    } else {
      // With no bit set the command comes from the menu, so the beneficiary is asked for and the
      // parameter is ignored.
      Mode_KOB = 0;
      std::snprintf(szParam_KOB, kTailleParamKOB, "%s", c.param);
      Retour_ReinitialiserPourTests();
      KOB_Command(0, 87);
      r = Retour_DernierResultat();
    }
    EXPECT_EQ(r, c.reponse);
    EXPECT_EQ(a.appele("SelectionnerBeneficiaire"), c.rang == nullptr);
    if (c.rang != nullptr) {
      EXPECT_TRUE(a.appele(c.rang));
    }
    EXPECT_EQ(a.appele("EcrirePatientPar"), c.patient_par);
    EXPECT_TRUE(g.boites.empty()) << "nothing reported";
  }
}

TEST_F(CommandesCartes, a_card_read_with_the_act_coding_framework_drops_the_stored_assertions) {
  // The act-coding framework's double, loaded from the API folder.
  const std::string binaire = thelvane::test::dossier_sortie() +
                              "/essais/lib/actrules_essai.framework/Versions/A/actrules_essai";
  thelvane::test::creer_dossiers(essai_.api() + "/lib/actrulesosx.framework");
  // The double takes the place of the real framework at the path where the loader looks for it,
  // inside the test's own API folder.
  std::filesystem::create_symlink(binaire, essai_.api() + "/lib/actrulesosx.framework/actrulesosx");
  auto assertion = [] {
    char t[32];
    GetPrivateProfileString("KORUM-Orbile", "Assertion_CPS2_num", "", t, sizeof t,
                            Chemin_ProfilPrincipal());
    return std::string(t);
  };
  // The pass without the framework has to come first, since once loaded it stays loaded until
  // Terminer_VOD.
  for (const bool vod : {false, true}) {
    SCOPED_TRACE(vod ? "act-coding framework loaded" : "no act-coding framework");
    if (vod) {
      ASSERT_EQ(Charger_VOD(), 1);
    }
    // Written again on each pass, so the second one starts with a stored assertion whatever the
    // first did to it.
    WritePrivateProfileString("KORUM-Orbile", "Assertion_CPS2_num", "12345678901234567890",
                              Chemin_ProfilPrincipal());
    EXPECT_EQ(hote(42, 0x2, "")[0], 'P');
    EXPECT_EQ(assertion(), vod ? "" : "12345678901234567890");
  }
  // Unloads the double, so that later tests find no act-coding framework.
  Terminer_VOD();
}

TEST_F(CommandesCartes, services_not_built_yet_fail_visibly_and_the_host_gets_an_error) {
  // An empty table takes the place of the doubles, so the commands get the fallbacks' answers.
  CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  // The preparation's failure says what happened, for the card and the auxiliary card.
  const std::string non_preparee =
      "ELecteur ou code porteur de la carte PS non préparés, carte non lue"_w1252.c_str();
  EXPECT_EQ(hote(42, 0x2, "8642"), non_preparee);
  EXPECT_EQ(hote(44, 0x2, "8642"), non_preparee);
  EXPECT_EQ(lignes_kob("KOB_LireCartePS"), "") << "no read without its resources";
  EXPECT_EQ(hote(43, 0x2, "")[0], 'E');
  // Without a practitioner the patient read would stop at that check, and would not show the
  // failure of its own services.
  praticien_lu();
  EXPECT_EQ(hote(45, 0x4, "")[0], 'E');
  EXPECT_EQ(hote(46, 0x4, "")[0], 'E');
  mode("D");
  EXPECT_EQ(hote(50, 0x4, "")[0], 'E');
  mode("S");
  // Mode S is refused before the stored invoice is looked for, so the answer is about the mode and
  // not about the service.
  EXPECT_EQ(hote(50, 0x4, ""), "EMode de fonctionnement incorrect - utiliser un mode dégradé"_w1252.c_str());
  // The two calls show the order of the checks: "x1" is refused as a rank although no patient is
  // present, while "2" is a valid rank and fails on the missing patient.
  EXPECT_EQ(hote(87, 0x80000, "x1"), "EValeur de rang incorrecte");
  EXPECT_EQ(hote(87, 0x80000, "2"), "ECarte Orbile non lue");
}

}  // namespace
