/*
 * Runs whole commands through the dispatcher and checks what they leave behind: trace lines,
 * journal marks, message boxes, panel fields and the host's answer. The fixture's recorder g
 * collects the output, and small handlers wired on otherwise empty codes such as 13 play the part
 * of real commands. Those handlers are plain function pointers without captures, so they share
 * state with their test through statics or globals. Three lists of codes divide up the command
 * table, so a command added or wired by default must be moved in them too.
 */
#include "commande.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commande_essai_test.h"
#include "chargement_frameworks.h"
#include "table_commandes.h"

using namespace thelvane::cp1252;
using essai_commande::g;
using Entree = essai_commande::Entree;

namespace {

class Dispatcher : public essai_commande::CommandeEssai {};

// Builds the start line for window 0 with no interaction under way. The mode is written in
// decimal: 0x8001 is expected as "32769".
std::string debut(const char* nom, int code, const char* param, unsigned long mode = 0) {
  return ">> KOB_Command " + std::string(nom) + " : id=" + std::to_string(code) +
         ", hwndReturn=0, Mode_KOB=" + std::to_string(mode) + ", Param=" + param +
         ", Interact_en_cours=0";
}
// Leaves out the "-->0" ending, because the journal receives it as a separate field while the
// trace has it joined to the line.
std::string fin(int code, const char* mode_hexa = "0") {
  return ">> KOB_Command fin : id=" + std::to_string(code) + ", hwndReturn=0, Mode_KOB=" +
         mode_hexa + ", Interact_en_cours=0";
}

TEST_F(Dispatcher, a_posted_code_runs_once_with_its_start_and_end_traces_and_journal_marks) {
  std::strcpy(szParam_KOB, "abc");
  Interact_en_cours = 1;
  PosterMessage(0, 10, 2);
  TraiterMessagesPostes();

  const std::string d = ">> KOB_Command IDM_EXIT : id=10, hwndReturn=0, Mode_KOB=0, Param=abc, "
                        "Interact_en_cours=1";
  EXPECT_EQ(g.sortie, (std::vector<std::string>{"", "", d, fin(10) + "-->0"}));
  EXPECT_EQ(g.journal, (std::vector<Entree>{{"#", d, ""}, {"*", fin(10), "-->0"}}));
  EXPECT_EQ(Interact_en_cours, 0u);
  EXPECT_EQ(Fen_LongueurTexte(Fen_Trace()), 1) << "the trace window is emptied";
}

TEST_F(Dispatcher, an_unknown_code_traces_IDM_inconnu_and_ends_at_once) {
  KOB_Command(0, 15);
  EXPECT_EQ(g.sortie, (std::vector<std::string>{"", "", debut("IDM inconnu", 15, ""),
                                                fin(15) + "-->0"}));
  EXPECT_TRUE(g.boites.empty());
}

TEST_F(Dispatcher, a_command_posted_in_mode_1_runs_nested_inside_the_current_one) {
  Commande_DefinirGestionnaire(13, [](int64_t fenetre, CodeCommande) {
    PosterMessage(fenetre, 10, 1);
  });
  KOB_Command(0, 13);
  std::vector<std::string> traces;
  for (const auto& e : g.journal) traces.push_back(e.etiquette + e.texte);
  // The order proves the nesting: 10 starts and ends between the two marks of 13. Had it been
  // queued, the marks of 13 would both come first.
  EXPECT_EQ(traces, (std::vector<std::string>{std::string("#").append(debut("IDM inconnu", 13, "")),
                                              std::string("#").append(debut("IDM_EXIT", 10, "")),
                                              std::string("*").append(fin(10)),
                                              std::string("*").append(fin(13))}));
}

TEST_F(Dispatcher, a_card_holder_code_in_the_parameter_never_reaches_trace_nor_journal) {
  struct Cas {
    uint64_t mode;
    const char* param;
    const char* trace;
  };
  const Cas cas[] = {
      {0x3, "1234", "****"},           // practitioner card read: four leading digits
      {0x5, "9876/R", "****/R"},       // patient card read
      {0x8001, "T4321X", "T****X"},    // portable terminal: from the second character
      {0x1, "1234", "1234"},           // no card-holder code in this command's parameter
      {0x3, "12a4", "12a4"},           // not four digits: not a code
  };
  for (const Cas& c : cas) {
    // A fresh recorder for each row, so that journal[0] is the start line of this run.
    g = essai_commande::Enregistrement{};
    Mode_KOB = c.mode;
    std::strcpy(szParam_KOB, c.param);
    KOB_Command(0, 10);
    ASSERT_FALSE(g.journal.empty());
    EXPECT_EQ(g.journal[0].texte, debut("IDM_EXIT", 10, c.trace, c.mode)) << c.param;
    // Only for the masked rows: in the others the parameter is expected in the trace as it stands,
    // and this search would find it.
    if (std::strcmp(c.param, c.trace) != 0) {
      for (const auto& l : g.sortie) EXPECT_EQ(l.find(c.param), std::string::npos);
    }
  }
}

struct CasGarde {
  const char* nom;
  // Two arguments only, so Garde_Facture, which takes the document's name as a third, enters the
  // table through the small functions below.
  int (*garde)(int64_t, const char*);
  const char* ligne_etat;
  const char* rapport;
  int32_t panneau;  // state light set to 2 of 2, 0 for none
};

int garde_fse(int64_t f, const char* t) { return Garde_Facture(f, t, "FSE"); }
int garde_simulation(int64_t f, const char* t) { return Garde_Facture(f, t, "simulation FSE"); }

TEST_F(Dispatcher, guards_answer_their_messages_and_the_caller_gets_E_with_the_report) {
  static const std::string fse = "Il faut avoir élaboré une FSE"_w1252.c_str();
  static const std::string simu = "Il faut avoir élaboré une simulation FSE"_w1252.c_str();
  const CasGarde cas[] = {
      {"PS A", Garde_CartePS, "Il faut lire la carte CPS", "Carte CPS non lue", 10},
      {"PS B", Garde_CartePS_B, "Il faut avoir lu la carte PS", "Carte CPS non lue", 0},
      {"patient", Garde_Patient, "Il faut lire la carte Orbile", "Carte Orbile non lue", 20},
      {"deux", Garde_DeuxCartes, "Il faut lire les deux cartes", "Il faut lire les deux cartes",
       0},
      {"FSE", garde_fse, fse.c_str(), fse.c_str(), 0},
      {"simulation", garde_simulation, simu.c_str(), simu.c_str(), 0},
  };
  // The handler cannot capture the loop variable, so it reads the current row through this static
  // pointer.
  static const CasGarde* courant = nullptr;
  for (const CasGarde& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new shell for each row: a field or light set by the guard before it would otherwise let a
    // silent guard pass.
    thelvane::coquille::CoquilleSansEcran coquille;
    thelvane::coquille::installer(&coquille);
    courant = &c;
    Commande_DefinirGestionnaire(13, [](int64_t fenetre, CodeCommande) {
      courant->garde(fenetre, "Titre de la commande");
    });
    Mode_KOB = kModeCommandeHote;
    KOB_Command(0, 13);
    EXPECT_EQ(coquille.champ(3), c.ligne_etat);
    if (c.panneau != 0) {
      EXPECT_EQ(coquille.etat(c.panneau), std::make_pair(2, 2));
    }
    // The host receives the report and not the status line: the first row shows "Il faut lire la
    // carte CPS" but answers "ECarte CPS non lue".
    EXPECT_EQ(std::string(Retour_DernierResultat()), std::string("E") + c.rapport);
    // Put back before the local shell is destroyed at the end of the row, or the installed pointer
    // would outlive it.
    thelvane::coquille::installer(&coquille_);
  }
}

TEST_F(Dispatcher, guards_pass_when_their_cards_and_invoice_are_there) {
  // One byte is enough: the guards are expected to pass on zones that merely have a used length of
  // 1.
  uint8_t octet = 0;
  ZonePS = {&octet, 1, 1, 1};
  ZoneCartePatient = {&octet, 1, 1, 1};
  ZoneDroitsPatient = {&octet, 1, 1, 1};
  // Kept and put back below, because this zone is a global shared with the other tests.
  const ZoneGroupes facture = ZoneFacture;
  ZoneFacture.utilise = 1;
  EXPECT_EQ(Garde_CartePS(0, "t"), 1);
  EXPECT_EQ(Garde_CartePS_B(0, "t"), 1);
  EXPECT_EQ(Garde_Patient(0, "t"), 1);
  EXPECT_EQ(Garde_DeuxCartes(0, "t"), 1);
  EXPECT_EQ(Garde_Facture(0, "t", "DRE"), 1);
  ZoneFacture = facture;
  // The card zone stays filled, so this refusal comes from the missing rights zone alone.
  ZoneDroitsPatient = {};
  EXPECT_EQ(Garde_Patient(0, "t"), 0) << "a patient needs both patient zones";
  EXPECT_TRUE(g.boites.size() == 1 && g.boites[0] == "t|Carte Orbile non lue");
}

// Codes whose subsystem is not wired in yet: they fail through the one "not yet available"
// path. Each later subsystem takes its codes out of this list as it wires them in.
const std::set<int32_t> kNonDisponibles = {
    14,   21,   22,   23,   27,   30,   31,   32,   33,   34,   35,   36,   37,   39,
    40,   42,   43,   44,   45,   46,   48,   49,   50,   51,   52,   55,   56,   57,   58,
    60,   61,   62,   63,   64,   65,   66,   67,   68,   69,   70,   80,   81,   82,   84,
    85,   87,   88,   89,   90,   91,   92,   93,   94,   95,   96,   100,  102,  103,  104,
    106,  107,  108,  109,  110,  111,  112,  113,  114,  115,  116,  117,  118,  122,  123,
    124,  125,  126,  132,  133,  134,  135,  136,  137,  138,  139,  140,  141,  142,  146,
    147,  148,  155,  156,  157,  158,  159,  172,  173,  174,  182,  183,  186,  187,  217,
    218,  300,  301,  302,  303,  304,  305,  306,  307,  308,  309,  310,  400,  401,  402,
    403,  405,  406,  408,  409,  420,  421,  422,  423,  424,  425,  426,  427,  428,  429,
    501,  502,  503,  504,  505,  506,  507,  508,  509,  510,  521,  522,  531,  601,  602,
    603,  604,  605,  606,  607,  608,  609,  610,  611,  734,  749,  825,  834,  849,  924,
    925,  931,  932,  934,  942,  948,  949,  952,  985,  4109, 6400, 7400, 8100, 8108, 8124, 8400,
    8409, 9100, 9102, 9104, 9108, 9122, 9124, 9126, 9141, 9177, 9180, 9218, 9400, 9403, 9405,
    9406, 9408};
// Codes in the table with no handler: the dispatcher writes their start and end lines and runs
// nothing between them.
const std::set<int32_t> kCadreSeul = {10,  13,  24,  25,  26,  38,  41,  47,  53,
                                      101, 119, 120, 121, 127, 128, 131, 882, 9105};
const std::set<int32_t> kInternes = {20, 105, 8109, 9109, 9409};

// The installers of the other subsystems are not called here, so codes such as 89 and 123 are
// expected on the default path even though they have handlers of their own elsewhere.
TEST_F(Dispatcher, every_command_code_maps_to_its_handler_or_to_the_not_yet_available_path) {
  std::set<int32_t> non_disponibles, cadres, internes;
  for (const EntreeCommande& e : TableCommandes()) {
    const GestionnaireCommande h = Commande_Gestionnaire(e.code);
    if (h == nullptr) cadres.insert(e.code);
    else if (h == Commande_GestionnaireNonDisponible()) non_disponibles.insert(e.code);
    else if (h == Commande_SousCommandes) EXPECT_EQ(e.code, 11);
    else if (h == Commande_Fonctions) EXPECT_EQ(e.code, 12);
    else internes.insert(e.code);
  }
  EXPECT_EQ(non_disponibles, kNonDisponibles);
  EXPECT_EQ(cadres, kCadreSeul);
  EXPECT_EQ(internes, kInternes);
  // The sets drop duplicates, so this count is what catches a code entered twice in the table. The
  // 2 stands for codes 11 and 12, checked in the loop and kept in no set.
  EXPECT_EQ(TableCommandes().size(),
            kNonDisponibles.size() + kCadreSeul.size() + kInternes.size() + 2);
  EXPECT_EQ(Commande_Gestionnaire(15), nullptr);
  EXPECT_EQ(Commande_Gestionnaire(54), nullptr) << "posted by a sub-command, no case";
}

TEST_F(Dispatcher, names_come_from_the_table_and_unnamed_codes_are_IDM_inconnu) {
  // Two kinds of code end as "IDM inconnu": 23 and 9409 are in the table without a name, while -1
  // and 99999 are not in it.
  const std::pair<int32_t, const char*> cas[] = {
      {10, "IDM_EXIT"},        {11, "IDM_COMMANDES"},      {42, "IDM_LIRE_PS"},
      {119, "IDM_EDIT_BIO"},   {308, "IDM_TLA_DchFSETLA"}, {9141, "IDM_RESET_KOB"},
      {23, "IDM inconnu"},     {9409, "IDM inconnu"},      {-1, "IDM inconnu"},
      {99999, "IDM inconnu"},
  };
  for (const auto& [code, nom] : cas) EXPECT_STREQ(NomCommande(code), nom) << code;
}

TEST_F(Dispatcher, a_command_not_yet_available_fails_and_names_itself) {
  Mode_KOB = kModeCommandeHote;
  KOB_Command(0, 42);
  // The answer is the traced sentence with the error letter 'E' in front.
  EXPECT_STREQ(Retour_DernierResultat(),
               "ECommande 42 (IDM_LIRE_PS) non disponible dans cette version");
  EXPECT_NE(std::find(g.sortie.begin(), g.sortie.end(),
                      "Commande 42 (IDM_LIRE_PS) non disponible dans cette version"),
            g.sortie.end());
}

TEST_F(Dispatcher, a_wired_handler_takes_the_place_of_the_default_path) {
  static int appels = 0;
  // Reset here because a static keeps its count if the test is repeated in the same process.
  appels = 0;
  EXPECT_EQ(Commande_DefinirGestionnaire(42, [](int64_t, CodeCommande) { ++appels; }), 1);
  KOB_Command(0, 42);
  EXPECT_EQ(appels, 1);
  EXPECT_TRUE(g.boites.empty());
  // A null handler does not leave the code empty: it brings the default path back.
  EXPECT_EQ(Commande_DefinirGestionnaire(42, nullptr), 1);
  EXPECT_EQ(Commande_Gestionnaire(42), Commande_GestionnaireNonDisponible());
  EXPECT_EQ(Commande_DefinirGestionnaire(15, [](int64_t, CodeCommande) {}), 0)
      << "a code without a case cannot be wired";
}

TEST_F(Dispatcher, the_end_clears_the_file_card_flag_and_returns_a_kept_error) {
  CarteDepuisFichier = 1;
  Mode_KOB = kModeCommandeHote;
  // The error is raised inside the handler and kept; the answer is given at the end of the
  // command, after which nothing is kept and the mode is 0.
  Commande_DefinirGestionnaire(13, [](int64_t f, CodeCommande) {
    KOB_Err_Message(f, "Refus", "Titre", 8);
  });
  KOB_Command(0, 13);
  EXPECT_EQ(CarteDepuisFichier, 0);
  EXPECT_STREQ(Retour_DernierResultat(), "ERefus");
  EXPECT_EQ(ErreurRetenue.presente, 0);
  EXPECT_EQ(Mode_KOB, 0u);
}

TEST_F(Dispatcher, a_kept_error_of_a_nested_command_is_answered_once_by_the_outer_one) {
  // A host's command with an interaction flag. The outer command keeps its mode across the
  // nested run (as the commands that chain others do), runs a nested one that fails, then
  // answers its own success letter.
  Mode_KOB = kModeCommandeHote | 0x8000;
  Commande_DefinirGestionnaire(24, [](int64_t f, CodeCommande) {
    KOB_Err_Message(f, "Refus", "Titre", 8);
  });
  Commande_DefinirGestionnaire(13, [](int64_t f, CodeCommande) {
    // The end of the nested command sets Mode_KOB to 0. Without this copy the outer one would no
    // longer count as a host's command when it answers.
    const uint64_t mode = Mode_KOB;
    PosterMessage(f, 24, 1);
    Mode_KOB = mode;
    KOB_Retour(f, 'B', "", Chemin_ProfilPrincipal());
  });
  KOB_Command(0, 13);
  EXPECT_STREQ(Retour_DernierResultat(), "ERefus") << "the failure is not replaced by a success";
  EXPECT_EQ(ErreurRetenue.presente, 0);
  // Alone, the same failing command answers its kept error at its own end.
  Mode_KOB = kModeCommandeHote;
  KOB_Command(0, 24);
  EXPECT_STREQ(Retour_DernierResultat(), "ERefus");
  EXPECT_EQ(ErreurRetenue.presente, 0);
}

TEST_F(Dispatcher, IDM_EFFACE_resets_the_session_state) {
  static int factures_terminees = 0;
  factures_terminees = 0;
  // Setting services returns the ones in place: the fixture's set is taken out, given one more
  // function and put back, so its recording goes on.
  ServicesCommande s = Commande_DefinirServices(ServicesCommande{});
  s.terminer_facture = [] { ++factures_terminees; };
  Commande_DefinirServices(s);
  for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient}) {
    void* bloc = nullptr;
    // Allocated with the framework call that fills these zones in normal use, so that the command
    // has a matching block to release; the address of a local would not do.
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&bloc, 64), 0);
    *z = {static_cast<uint8_t*>(bloc), 64, 10, 1};
  }
  for (int32_t champ : {1, 11, 21, 41}) AfficherChampPanneau(0, champ, "plein");
  Mode_KOB = 0x100001;
  std::strcpy(szParam_KOB, "xyz");
  // An error left from before, with the host's mode unset: it must vanish without being answered.
  ErreurRetenue.presente = 1;
  std::strcpy(ErreurRetenue.message, "ancienne");

  KOB_Command(0, 20);
  for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient}) {
    EXPECT_EQ(z->donnees, nullptr);
    EXPECT_EQ(z->utilise, 0u);
  }
  for (int32_t champ : {1, 11, 21, 41}) EXPECT_EQ(coquille_.champ(champ), "") << champ;
  EXPECT_EQ(factures_terminees, 1);
  EXPECT_EQ(Mode_KOB, 0u);
  EXPECT_STREQ(szParam_KOB, "");
  EXPECT_EQ(ErreurRetenue.presente, 0);
  EXPECT_STREQ(Retour_DernierResultat(), "") << "the error is forgotten, not answered";
  EXPECT_EQ(g.sortie.back(), fin(20) + "-->0") << "the trace emptied, the end line still written";
}

TEST_F(Dispatcher, the_short_history_commands_show_their_status_text) {
  KOB_Command(0, 105);
  EXPECT_EQ(coquille_.champ(2), "Historique court édité"_w1252.c_str());
  KOB_Command(0, 9109);
  EXPECT_EQ(coquille_.champ(2), "Historique édité"_w1252.c_str());
}

TEST_F(Dispatcher, the_portal_opens_in_the_viewer_without_a_shell) {
  // The address holds blanks and shell characters: one argument, nothing interpreted.
  const std::string cible = dossier_ / "ouvert ; touch pris";
  WritePrivateProfileString("SELAMC", "Portail", cible.c_str(), Chemin_ProfilPrincipal());
  parametre("Display_command", "/usr/bin/touch");
  KOB_Command(0, 9409);
  // The viewer runs on its own, so the file may appear after the command returns: up to 500 waits
  // of 10 ms, about 5 seconds, before the test fails.
  for (int i = 0; i < 500 && !thelvane::test::existe(cible); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(thelvane::test::existe(cible));
  EXPECT_FALSE(thelvane::test::existe(dossier_ / "pris"));
  ASSERT_EQ(coquille_.dialogues().size(), 1u);
  EXPECT_EQ(coquille_.dialogues()[0].titre, "Portail AMC");
}

TEST_F(Dispatcher, without_a_portal_address_the_viewer_gets_the_reserved_default_host) {
  // "ln -s -t <folder> <address>" records the address it was given as a link in the folder.
  parametre("Display_command", ("/usr/bin/ln -s -t " + dossier_.chemin()).c_str());
  KOB_Command(0, 9409);
  // ln names the link after the last part of the address, without its final slash.
  const std::string lien = dossier_ / "portail-amc.invalid";
  std::error_code erreur;
  // is_symlink looks at the link itself. A test of existence would follow it to a target that is
  // not a file here and stay false until the wait ran out.
  for (int i = 0; i < 500 && !std::filesystem::is_symlink(lien, erreur); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::is_symlink(lien, erreur));
  EXPECT_EQ(std::filesystem::read_symlink(lien).string(), "https://portail-amc.invalid/");
}

}  // namespace
