/*
 * Checks the teleservices' text rules first as plain functions, then the whole requests over
 * doubles. The text tests compare returned strings and offsets with fixed tables. The request
 * tests share a fixture that fills the profiles and card zones, fixes the clock and replaces the
 * card side and the exchange with functions driven by one static scenario. A request then leaves
 * its traces in the scenario, the interface files, the error file and the window, where the tests
 * read them. Whatever a test replaces globally must be put back afterwards, because the services,
 * zones and command handlers outlive it.
 */
#include "teleservices_am.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "fenetres_texte_essai_test.h"
#include "commande.h"
#include "commandes_cartes.h"
#include "cp1252.h"
#include "dialogue_patient_essai_test.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "impression.h"
#include "zone_essai_test.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

namespace {

// 29/02/2024 12:00:00 UTC.
constexpr int64_t kVingtNeufFevrier = 1709208000;
// The window every request and header writes to: SetUp opens it and TearDown closes it, so its
// text belongs to one test.
constexpr int64_t kFenetre = 77;

// Returns the path by value: a caller that needs a C string takes c_str() inside the same
// expression, before the temporary goes away.
std::string interface(const char* nom) { return Chemin_FichierInterfaceTexte(nom); }
const char* profil() { return Chemin_ProfilPrincipal(); }

// HRi's period: the month and year taken back, 29 February read as the 28th, one day added.
TEST(PeriodeHRi, the_first_day_of_the_period_follows_the_month_and_leap_rules) {
  // Dates are AAAAMMJJ numbers. For 20250110 less 13 months, the month lands in December 2023 and
  // day 10 plus one gives 20231211; with 0 months just the added day remains, hence 20250111.
  const struct {
    uint32_t aujourdhui;
    int32_t mois;
    uint32_t debut;
  } cas[] = {
      {20240229, 12, 20230301},  // 28/02/2023 plus one day
      {20240229, 48, 20200229},  // a real 29 February is read as the 28th too
      {20240229, 24, 20220301},
      {20240315, 12, 20230316},
      {20250110, 13, 20231211},  // the month goes below 1: one more year back
      {20241231, 12, 20240101},
      {20240115, 3, 20231016},
      {20250110, 0, 20250111},
      {20240531, 1, 20240502},  // 31 April: the day arithmetic carries it into May
  };
  for (const auto& c : cas)
    EXPECT_EQ(HRi_DebutPeriode(c.aujourdhui, c.mois), c.debut) << c.aujourdhui << " - " << c.mois;
}

// The flux part starts at the first "[...]" line; every line ends with CR LF whatever it had.
TEST(FluxTeleservicesAM, the_flux_is_the_sections_part_with_crlf_line_ends) {
  // A bracket inside a line, or one left unclosed, opens no section. In the third case a lone CR
  // counts as a line end, the empty line is kept, and the last line gains the CR LF it lacked.
  const struct {
    std::string resultat, flux;
  } cas[] = {
      {"Texte : [pas une section\n[MT]\nReponse=ok (00)\r\nNom=MARTIN\n",
       "[MT]\r\nReponse=ok (00)\r\nNom=MARTIN\r\n"},
      {"Aucune section\nici\n", ""},
      {"[A]\nX=1\rY=2\r\n\r\nZ=3", "[A]\r\nX=1\r\nY=2\r\n\r\nZ=3\r\n"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(TeleservicesAM_Flux(c.resultat), c.flux) << c.resultat;
  // The offset is that of the bracket itself, 3 after "ab" and its line feed. An unclosed "[S" is
  // no section, so the result is the length of the text, 6, and the flux is empty.
  EXPECT_EQ(TeleservicesAM_DebutFlux("ab\n[S]\n"), 3u);
  EXPECT_EQ(TeleservicesAM_DebutFlux("ab\n[S\n"), 6u);
}

// The two replacement texts are spelled out in CP1252, the encoding the results carry, so the
// comparison is byte for byte.
TEST(FluxTeleservicesAM, aldi_rewrites_the_undated_ends_and_the_other_organism_answers) {
  const std::string protocole =
      "Les informations relatives à l'ALD du patient sont anciennes et peuvent justifier l'actualisation de son "
      "protocole de soins."_w1252.c_str();
  const std::string organisme =
      " (ces informations proviennent d’un régime/caisse/centre différent(s) de celui issu de la carte orbile)"_w1252
          .c_str();
  // One line for each branch: "Liste" goes because it precedes the section, the answer ending in
  // (1) gains the organism note, and "Sans date" is replaced while the "+01/01/2020" behind it
  // stays. A dated end, an empty end and "Sans date" under another key come out unchanged.
  const std::string r =
      "Liste\n[ALD]\nReponse=Requete traitee (1)\nDate_fin=Sans date+01/01/2020\n"
      "Date_fin=30/06/2026\nDate_fin=\nCode=08+Sans date\n";
  EXPECT_EQ(ALDi_Flux(r),
            "[ALD]\r\nReponse=Requete traitee (1)" + organisme + "\r\nDate_fin=" + protocole +
                "+01/01/2020\r\nDate_fin=30/06/2026\r\nDate_fin=\r\nCode=08+Sans date\r\n");
}

TEST(AffichageTeleservicesAM, hri_writes_headings_for_the_nature_lines) {
  // Longer than a displayed line may be: of these 1500 characters, 1023 are expected back,
  // followed by a single line feed.
  const std::string longue(1500, 'x');
  // AM and IJ have headings; ZZ has none and is shown as the bare code. "Nature : CP", with its
  // spaces, and "Natures:AM" are not nature lines and pass as they are. The last line has no line
  // end and receives one.
  const std::string r =
      "Nature:AM\nNature:IJ\nNature : CP\nNature:ZZ\nNatures:AM\n" + longue + "\r\n[HR]";
  EXPECT_EQ(
      HRi_Affichage(r),
      "Soins médicaux et dentaires :\nArrêts indemnisés :\nNature : CP\nZZ\nNatures:AM\n"_w1252
              .c_str() +
          std::string(1023, 'x') + "\n[HR]\n");
}

TEST(AffichageTeleservicesAM, aldi_adds_its_notes_and_skips_the_starred_lines) {
  // The "[1]" answer gets the organism note and the starred line disappears. Diabete has no end
  // date, so the NB line follows it; HTA carries "< 31/12/2025" and gets none.
  const std::string a = "Reponse [1]\n* technique\n> 08 : Diabete\n> 12 : HTA < 31/12/2025\n";
  const std::string lignes =
      "Reponse [1] (ces informations proviennent d’un régime/caisse/centre différent(s) de celui issu de la carte "
      "orbile)\n> 08 : Diabete\n        NB : les informations relatives à l'ALD du patient sont anciennes et "
      "peuvent justifier l'actualisation de son protocole de soins.\n> 12 : HTA < 31/12/2025\n"_w1252
          .c_str();
  EXPECT_EQ(ALDi_Affichage(a, false), lignes);
  const std::string avec_notes = ALDi_Affichage(a, true);
  // Searching backwards from position 0 can match at the very start or not at all, so this is a
  // prefix test. The literal is cut after \xE9 because the "e" that follows would otherwise be
  // read as another hexadecimal digit.
  EXPECT_EQ(avec_notes.rfind("NB : La liste des ALD retourn\xE9"
                             "es peut ne pas",
                             0),
            0u);
  // The success flag puts the notes in front and leaves the lines themselves as they were without
  // it.
  EXPECT_EQ(avec_notes.substr(avec_notes.size() - lignes.size()), lignes);
  // Success alone does not bring the notes: this text, which holds no answer or list line, comes
  // back unchanged.
  EXPECT_EQ(ALDi_Affichage("Erreur 12\n", true), "Erreur 12\n");
}

// -- the requests, their cards' rules and their files, over doubles of the card side and the
// exchange -----------------------------------------------------------------------------------

struct Scenario {
  // The default answer has both halves: the text before [MT] goes to the window, the part from
  // [MT] on becomes the flux file.
  std::string reponse =
      "Réponse : traitée\n[MT]\nReponse=Traitement effectué (00)\nNom=MARTIN\n"_w1252.c_str();
  // What the exchange returns: 0 lets the request succeed, 1 makes it fail with the received text
  // as its error.
  int echange = 0;
  int appels = 0;
  // The answers of the card side, read at the moment of each call, so a test may change them after
  // SetUp. In the assertion test, mode 1 selects the electronic card and session 1 means its
  // authentication still holds.
  int32_t carte = 1, carte_du_patient = 1, mode = 0, session = 0, appli = 1;
  std::string orbile_pendant;  // [Standard] Orbile at the exchange
  std::string caisse_pendant;  // Caisse_gestionnaire of Patient.par at the exchange
  std::vector<std::string> pages;
};
// The doubles capture nothing, so they reach the test's state through this single object; SetUp
// gives it fresh values.
Scenario& scenario() {
  static Scenario s;
  return s;
}

// Stands for the services that no test here needs to see fail.
int32_t un() { return 1; }
// Plays the server. It reads the settings at the instant the request leaves, since a check made
// after the request returns could not tell what was in place during the exchange.
int echanger(char* resultat, int32_t taille) {
  Scenario& s = scenario();
  ++s.appels;
  s.orbile_pendant = Ini_LireCle("Standard", "Orbile", "-", profil());
  s.caisse_pendant = Ini_LireCle("Médico_administratif"_w1252.c_str(), "Caisse_gestionnaire", "-",
                                 interface("Patient.par").c_str());
  // The answer goes through "%s" so that a percent sign in it is plain text, and it is cut to the
  // caller's buffer with its terminator.
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", s.reponse.c_str());
  return s.echange;
}

// Surrounds each request test with a patient, a card and a practitioner, and holds the buffers the
// global zones point into.
class TeleservicesAM : public thelvane::test::EssaiDialoguePatient {
 protected:
  // The base set-up runs first and its tear-down last, so all that is prepared here lives inside
  // the base's environment.
  void SetUp() override {
    EssaiDialoguePatient::SetUp();
    heure_ = std::make_unique<thelvane::test::HeureFixeUtc>(kVingtNeufFevrier);
    // The identity the headers print. Caisse 000 is the value that names no organism, which IMTi
    // and DMTi treat apart from a real one.
    for (auto [s, k, v] : std::initializer_list<std::tuple<std::string, std::string, std::string>>{
             {"Bénéficiaire"_w1252.c_str(), "Nom", "DUPONT"},
             {"Bénéficiaire"_w1252.c_str(), "Prénom"_w1252.c_str(), "JEAN"},
             {"Médico_administratif"_w1252.c_str(), "Code_régime"_w1252.c_str(), "01"},
             {"Médico_administratif"_w1252.c_str(), "Caisse_gestionnaire", "000"},
             {"Médico_administratif"_w1252.c_str(), "Centre_gestionnaire", "0751"}})
      WritePrivateProfileString(s.c_str(), k.c_str(), v.c_str(), profil());
    // Patient.par starts with a real caisse, 751, so finding the key absent during the exchange
    // proves that the request itself removed it.
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Caisse_gestionnaire", "751",
                              interface("Patient.par").c_str());
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Centre_gestionnaire", "0751",
                              interface("Patient.par").c_str());
    Ini_ViderSiModifie(interface("Patient.par").c_str());
    carte_.poser(ZoneCartePatient, "4||||01|0|0751\n5|DUPONT||JEAN||||0\n5|DUPONT||LEA||||6\n");
    // Two beneficiaries: JEAN, and LEA, born 01/01/2005 and so 19 on the fixed date. The history
    // command's test relies on rank 2 being over sixteen.
    droits_.poser(ZoneDroitsPatient,
                  "104|DUPONT||JEAN|||||||||19750601||0\n104|DUPONT||LEA|||||||||20050101||6\n");
    ps_.poser(ZonePS, "1|0|8|00012345678\n");
    scenario() = Scenario{};
    // The former services are kept for TearDown. The lambdas look up the scenario on each call, so
    // assigning a new one later takes effect without installing them again.
    avant_ = TeleservicesAM_DefinirServices(ServicesTeleservicesAM{
        un, un, un, [] { return scenario().carte; }, [] { return scenario().carte_du_patient; }, un,
        [] { return scenario().appli; }, [] { return scenario().mode; },
        [] { return scenario().session; }, echanger,
        [](const char* modele, int64_t) {
          scenario().pages.push_back(modele);
          return int32_t{1};
        }});
    Fen_Ouvrir(kFenetre);
  }
  void TearDown() override {
    Fen_Fermer(kFenetre);
    TeleservicesAM_DefinirServices(avant_);
    // The zones hold raw pointers into this fixture's buffers; they are emptied before those
    // buffers are destroyed, or the next reader would follow dangling pointers.
    ZoneCartePatient = ZoneGroupes{};
    ZoneDroitsPatient = ZoneGroupes{};
    ZonePS = ZoneGroupes{};
    heure_.reset();
    EssaiDialoguePatient::TearDown();
  }

  // The service window's text: its completed lines, each with its line feed, then the
  // unfinished last one.
  std::string fenetre() { return thelvane::test::lignes_fenetre(kFenetre); }
  // The message a refused or failed request left in Erreurs.par, or an empty text when there is
  // none.
  std::string erreur() {
    return Ini_LireCle("Erreur", "Message", "", interface("Erreurs.par").c_str());
  }

  // Owns the bytes of one global zone. The zone sees them by pointer, so this object must outlive
  // its use.
  struct Zone {
    Octets octets;
    void poser(ZoneGroupes& z, const std::string& texte) {
      octets = thelvane::test::depuis_texte(texte);
      // The used length is taken before the 256 spare bytes are added, and the pointer after,
      // because the resize may move the buffer.
      const uint64_t u = octets.size();
      octets.resize(u + 256);
      z = ZoneGroupes{octets.data(), octets.size(), u, 1};
    }
  };
  // Held by pointer so that the fixed clock starts after the base set-up and ends before the base
  // tear-down.
  std::unique_ptr<thelvane::test::HeureFixeUtc> heure_;
  Zone carte_, droits_, ps_;
  ServicesTeleservicesAM avant_{};
};

TEST_F(TeleservicesAM,
       imti_writes_its_private_flux_and_drops_a_fictitious_caisse_before_the_exchange) {
  // With the XML flux on, the request must leave an .xml file beside the .par one; both are
  // checked below.
  WritePrivateProfileString(Ini_SectionParametres(), "FluxXML", "O", profil());
  WritePrivateProfileString("Standard", "Orbile", "O", profil());
  EXPECT_EQ(repondre("", [] { return IMTi_Requete(kFenetre); }), 1);
  EXPECT_EQ(scenario().appels, 1);
  // The card's caisse 000 names no organism: gone from Patient.par when the request left.
  EXPECT_EQ(scenario().caisse_pendant, "-");
  EXPECT_EQ(scenario().orbile_pendant, "O");
  EXPECT_EQ(Ini_LireCle("Host", "URL", "", profil()), "/lps");
  EXPECT_EQ(Ini_LireCle("Requete", "Body", "", profil()), "IMTbody.txt");
  EXPECT_EQ(Ini_LireCle("Standard", "Version_LPS", "", profil()), "1.75");
  EXPECT_EQ(thelvane::test::lire_fichier(interface("Actes_MT.par")),
            "[MT]\r\nReponse=Traitement effectu\xE9 (00)\r\nNom=MARTIN\r\n");
  for (const char* f : {"Actes_MT.par", "Actes_MT.xml"}) {
    struct stat st {};
    ASSERT_EQ(::stat(interface(f).c_str(), &st), 0) << f;
    // The flux names a patient, so the owner alone may read or write either file.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
  // Two spaces stand between 01 and 0751 because caisse 000 is left out. The answer stops before
  // [MT]: the sections go to the file, not to the window.
  EXPECT_EQ(fenetre(),
            "Demande effectu\xE9"
            "e pour le b\xE9n\xE9"
            "ficiaire : DUPONT JEAN   r\xE9gime - caisse - "
            "centre : 01  0751\n\nR\xE9ponse : trait\xE9"
            "e\n");
  EXPECT_EQ(IMTi_Fin(kFenetre), 1);
  EXPECT_EQ(scenario().pages, std::vector<std::string>{"IMT.htm"});
}

// Each row sets the card, mode and session, then expects either an exchange with a given Orbile
// value or a refusal with its message and no exchange.
TEST_F(TeleservicesAM, the_patient_assertion_rules_of_each_member) {
  const std::string expiree =
      "Authentification patient expirée (une nouvelle authentification apOB doit être réalisée)"_w1252
          .c_str();
  const struct {
    const char* nom;
    int32_t (*requete)(int64_t);
    int32_t carte, mode, session;
    int32_t resultat;
    std::string message;  // the error, "" when the exchange went
    const char* orbile;   // [Standard] Orbile at the exchange
  } cas[] = {
      // IMTi without a card and without the electronic card: sent without patient assertion.
      {"IMTi sans carte", IMTi_Requete, 0, 0, 0, 1, "", "-"},
      {"IMTi eOB expire", IMTi_Requete, 0, 1, 0, 0, expiree, ""},
      {"IMTi eOB valide", IMTi_Requete, 0, 1, 1, 1, "", "O"},
      {"ALDi eOB expire", ALDi_Requete, 1, 1, 0, 0, expiree, ""},
      // HRi: an expired session falls back on the card in the reader, whose assertion leaves
      // Orbile as it was.
      {"HRi eOB expire", HRi_Requete, 1, 1, 0, 1, "", "avant"},
      {"HRi carte substituee", HRi_Requete, 0, 0, 0, 0,
       "Carte Orbile retirée ou substituée"_w1252.c_str(), ""},
  };
  for (const auto& c : cas) {
    scenario() = Scenario{};
    scenario().carte = scenario().carte_du_patient = c.carte;
    scenario().mode = c.mode;
    scenario().session = c.session;
    // A marker value tells three outcomes apart at the exchange: "O" was written by the request,
    // "-" means the key was deleted, and "avant" means it was left alone.
    WritePrivateProfileString("Standard", "Orbile", "avant", profil());
    // A null value deletes the key, so the error of the previous row cannot pass for this one's.
    WritePrivateProfileString("Erreur", "Message", nullptr, interface("Erreurs.par").c_str());
    EXPECT_EQ(repondre("", [&] { return c.requete(kFenetre); }), c.resultat) << c.nom;
    EXPECT_EQ(erreur(), c.message) << c.nom;
    EXPECT_EQ(scenario().appels, c.message.empty() ? 1 : 0) << c.nom;
    // After a refusal the exchange recorded nothing, so there is no Orbile value to compare.
    if (c.message.empty()) {
      EXPECT_EQ(scenario().orbile_pendant, c.orbile) << c.nom;
    }
  }
}

TEST_F(TeleservicesAM, dmti_sends_nothing_unless_both_boxes_are_ticked) {
  const char* titre = "Déclaration de choix du Médecin Traitant";
  // The script ticks box 600 and not 601, then presses OK: confirming the dialog is not enough.
  EXPECT_EQ(repondre(std::string(titre) + "|600=1|OK\n", [] { return DMTi_Requete(kFenetre); }), 0);
  EXPECT_EQ(scenario().appels, 0);
  EXPECT_EQ(erreur(), "La déclaration n'a pas été envoyée"_w1252.c_str());
  // Both ticked: sent, the window printed as Document.pdf; the flux stays until the command
  // deletes it.
  EXPECT_EQ(
      repondre(std::string(titre) + "|600=1|601=1|OK\n", [] { return DMTi_Requete(kFenetre); }), 1);
  EXPECT_EQ(scenario().appels, 1);
  EXPECT_TRUE(thelvane::test::existe(interface("Document.pdf")));
  EXPECT_TRUE(thelvane::test::existe(interface("Patient_DMT.par")));
  DMTi_SupprimerFlux();
  EXPECT_FALSE(thelvane::test::existe(interface("Patient_DMT.par")));
}

// Twelve months before 29/02/2024 is read as 28/02/2023, and one day more gives 01/03/2023:
// written year first in the profile, day first in the window.
TEST_F(TeleservicesAM, hri_asks_the_year_before_and_reports_a_failed_exchange) {
  WritePrivateProfileString("HRi", "Période"_w1252.c_str(), "12", profil());
  scenario().reponse = "Erreur de connexion\n";
  scenario().echange = 1;
  EXPECT_EQ(repondre("", [] { return HRi_Requete(kFenetre); }), 0);
  EXPECT_EQ(Ini_LireCle("Standard", "Periode_debut", "", profil()), "2023-03-01");
  // The text less its last line feed is the error.
  EXPECT_EQ(erreur(), "Erreur de connexion");
  const std::string f = fenetre();
  EXPECT_NE(f.find("Consultation de l'historique entre le 01/03/2023 et le 29/02/2024\n"),
            std::string::npos)
      << f;
  EXPECT_NE(f.find("Donn\xE9"
                   "es issues des Bases de l'Assurance Maladie pour le b\xE9n\xE9"
                   "ficiaire : DUPONT JEAN"),
            std::string::npos);
  // An empty text gets the connection message.
  scenario().reponse = "";
  EXPECT_EQ(repondre("", [] { return HRi_Requete(kFenetre); }), 0);
  EXPECT_EQ(
      erreur(),
      "Une erreur est survenue lors de la connexion ou du traitement de la requête"_w1252.c_str());
}

TEST_F(TeleservicesAM, the_headers_name_the_beneficiary_and_the_organism_each_in_its_way) {
  const std::string demande =
      "Demande effectu\xE9"
      "e pour le b\xE9n\xE9"
      "ficiaire : DUPONT JEAN   r\xE9gime - caisse";
  const struct {
    const char* caisse;
    const char* centre;
    void (*entete)(int64_t);
    std::string texte;
  } cas[] = {
      // IMTi and DMTi leave out a caisse 000 and a centre 9999, which name no organism.
      {"000", "9999", IMTi_Entete, demande + " - centre : 01  \n"},
      {"751", "0751", IMTi_Entete, demande + " - centre : 01 751 0751\n"},
      {"000", "0751", DMTi_Entete, demande + " : 01 \n"},
      {"751", "0751", DMTi_Entete, demande + " : 01 751\n"},
      // ALDi writes them as they are.
      {"000", "9999", ALDi_Entete, demande + " - centre : 01 000 9999\n"},
  };
  // The window is emptied before each header, which would otherwise follow the last one. The line
  // feed added to the expected text is the blank line that comes after the header.
  for (const auto& c : cas) {
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Caisse_gestionnaire", c.caisse,
                              profil());
    WritePrivateProfileString("Médico_administratif"_w1252.c_str(), "Centre_gestionnaire", c.centre,
                              profil());
    Fen_Vider(kFenetre);
    c.entete(kFenetre);
    EXPECT_EQ(fenetre(), c.texte + "\n") << c.caisse << " " << c.centre;
  }
}

TEST_F(TeleservicesAM, the_mode_dialogs_record_the_automatic_request_of_a_card_read) {
  // The order of the rows matters: the cancelled dialog ticks the box and still expects "N", the
  // value the row before it saved.
  const struct {
    const char* section;
    int32_t (*dialogue)(int64_t);
    const char* reponse;
    const char* automatique;
  } cas[] = {
      {"IMTi", IMTi_Mode, "Définir le mode de fonctionnement IMTi|600=1|OK\n", "O"},
      {"ALDi", ALDi_Mode, "Définir le mode de fonctionnement ALDi|600=1|OK\n", "O"},
      {"ALDi", ALDi_Mode, "Définir le mode de fonctionnement ALDi|600=0|OK\n", "N"},
      // Cancelled: the setting stays.
      {"ALDi", ALDi_Mode, "Définir le mode de fonctionnement ALDi|600=1|Annuler\n", "N"},
  };
  for (const auto& c : cas) {
    repondre(c.reponse, [&] { return c.dialogue(0); });
    EXPECT_EQ(Ini_LireCle(c.section, "Automatique", "", profil()), c.automatique) << c.reponse;
  }
}

TEST_F(TeleservicesAM, the_history_command_refuses_a_beneficiary_of_sixteen_who_is_not_the_holder) {
  // The installer also wires the card commands' automatic request: put back afterwards.
  const ServicesCommandesCartes cartes = CommandesCartes_DefinirServices(ServicesCommandesCartes{});
  // Defining services returns the former ones, so an empty set is installed for an instant just to
  // read them, and they go straight back.
  CommandesCartes_DefinirServices(cartes);
  TeleservicesAM_Installer();
  // The doubles come after the installer so that they are the services in force when the commands
  // run. Card and patient both match here, which leaves the beneficiary's rank as the reason for
  // the refusal.
  TeleservicesAM_DefinirServices(ServicesTeleservicesAM{
      un, un, un, un, un, un, un, [] { return int32_t{0}; }, [] { return int32_t{0}; }, echanger,
      [](const char*, int64_t) { return int32_t{1}; }});
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", "2", profil());
  // The handler is fetched by its number and called directly, so the test covers the command's own
  // checks as well as the request.
  Commande_Gestionnaire(401)(0, 401);
  EXPECT_EQ(
      erreur(),
      "Le bénéficiaire sélectionné a plus de 16 ans et n'est pas propriétaire de la carte Orbile"_w1252
          .c_str());
  EXPECT_EQ(scenario().appels, 0);
  // The holder may: the request runs, its flux is gone once the command is over.
  WritePrivateProfileString("Bénéficiaire"_w1252.c_str(), "Rang", "1", profil());
  scenario().reponse = "Intervalle\n[HR]\nDateConsultation=29/02/2024\n";
  Commande_Gestionnaire(401)(0, 401);
  EXPECT_EQ(scenario().appels, 1) << erreur();
  // Unlike a direct request, which leaves its flux for the caller, the command deletes the file
  // before it returns.
  EXPECT_FALSE(thelvane::test::existe(interface("Patient_HR.par")));
  // The legal notice of these services, under their title.
  repondre("", [] {
    Commande_Gestionnaire(400)(0, 400);
    return 0;
  });
  const auto boites = coquille_.dialogues();
  ASSERT_FALSE(boites.empty());
  EXPECT_EQ(boites.back().titre, "Téléservice Assurance Maladie"_w1252.c_str());
  EXPECT_NE(boites.back().texte.find("sont \xE9"
                                     "chang\xE9"
                                     "es avec l'Assurance Maladie"),
            std::string::npos)
      << boites.back().texte;
  // Handlers are global and kept by number: clearing them keeps later tests from running these
  // commands by accident.
  for (int32_t c : {400, 401, 402, 403, 405, 9403, 9405}) Commande_DefinirGestionnaire(c, nullptr);
  CommandesCartes_DefinirServices(cartes);
  Rapport_ReinitialiserPourTests();
}

}  // namespace
