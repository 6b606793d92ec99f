/*
 * Drives KOB_Retour and the functions around it, and checks what a command's end delivers: key
 * Code and the signal files, the TCP answer and Export.html. A test sets the globals a running
 * command would leave, such as Mode_KOB, LettreSousCommande and ErreurRetenue, ends the command
 * through retour or Retour_RepondreCommandeSansReponse, then reads the files and what g recorded.
 * KOB_Retour resets a Mode_KOB that holds the host flag alone, so tests that answer several times
 * set it again before each answer.
 */
#include "retour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "commande_essai_test.h"

using namespace thelvane::cp1252;
using essai_commande::g;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

namespace {

class Retour : public essai_commande::CommandeEssai {
 protected:
  std::string code_retour() {
    char valeur[2048];
    GetPrivateProfileString("Return", "Code", "<absente>", valeur, sizeof valeur,
                            interface("Param.par").c_str());
    return valeur;
  }
  // Creating Param.par is what turns the exchange on; the value "ancien" shows whether Code was
  // written since.
  void echange() { ecrire_fichier(interface("Param.par"), "[Return]\r\nCode=ancien\r\n"); }
  int32_t retour(int32_t code, const char* texte) {
    return KOB_Retour(0, code, texte, Chemin_ProfilPrincipal());
  }
};

TEST_F(Retour, a_menu_command_gives_no_result_and_touches_nothing) {
  echange();
  ecrire_fichier(interface("Exec"), "X");
  std::strcpy(szParam_KOB, "garde");
  // Mode_KOB has no host flag here, so KOB_Retour returns after the trace and the journal entry,
  // before a result is formed. The active mode is reset ahead of that return.
  ModeCommandeActif = 0x100001;
  EXPECT_EQ(retour('O', "texte"), 0);
  EXPECT_STREQ(Retour_DernierResultat(), "");
  EXPECT_EQ(code_retour(), "ancien");
  EXPECT_TRUE(existe(interface("Exec")));
  EXPECT_FALSE(existe(interface("Stop")));
  EXPECT_STREQ(szParam_KOB, "garde");
  EXPECT_EQ(ModeCommandeActif, 0u) << "the active mode is reset in every case";
  ASSERT_EQ(g.journal.size(), 1u);
  EXPECT_EQ(g.journal[0].texte, ">> KOB_Retour : code=O, hwndReturn=0, Mode_KOB=0");
  EXPECT_EQ(g.journal[0].suite, "-->Rien");
}

TEST_F(Retour, the_markers_frame_a_command_and_the_result_goes_into_Param_par) {
  echange();
  EXPECT_EQ(SignalerDebutExecution('X'), 1);
  EXPECT_EQ(EffacerCodeRetour(), 1);
  EXPECT_EQ(lire_fichier(interface("Start")), "1");
  EXPECT_EQ(lire_fichier(interface("Exec")), "X");
  EXPECT_FALSE(existe(interface("Stop")));
  EXPECT_EQ(code_retour(), "<absente>") << "an empty value reads as the default";

  Mode_KOB = kModeCommandeHote;
  std::strcpy(szParam_KOB, "p");
  retour('O', "ligne 1\r\nligne 2");
  // CR and LF are replaced one by one, so "\r\n" gives two backslashes, written as four in the
  // literal.
  EXPECT_EQ(code_retour(), "Oligne 1\\\\ligne 2");
  EXPECT_EQ(lire_fichier(interface("Stop")), "0");
  EXPECT_FALSE(existe(interface("Exec")));
  EXPECT_EQ(Mode_KOB, 0u);
  EXPECT_STREQ(szParam_KOB, "");
}

TEST_F(Retour, without_Param_par_no_marker_changes) {
  EXPECT_EQ(SignalerDebutExecution('X'), 0);
  EXPECT_EQ(EffacerCodeRetour(), 0);
  EXPECT_EQ(EcrireCodeRetour("x"), 0);
  EXPECT_EQ(SignalerFinExecution(), 0);
  Mode_KOB = kModeCommandeHote;
  // The result is formed even with the exchange off: only its delivery to the interface files
  // depends on Param.par.
  retour('O', "x");
  EXPECT_STREQ(Retour_DernierResultat(), "Ox");
  for (const char* nom : {"Start", "Stop", "Exec", "Param.par"})
    EXPECT_FALSE(existe(interface(nom)));
}

// The exchange's state is the one found when the request started: a "Param.par" that appears
// in its course waits for the next request, which finds it.
TEST_F(Retour, a_request_keeps_the_exchange_state_it_started_with) {
  EXPECT_EQ(SignalerDebutExecution('X'), 0);
  echange();
  EXPECT_EQ(EffacerCodeRetour(), 0);
  Mode_KOB = kModeCommandeHote;
  // The start found no Param.par and remembered that, so key Code is left alone.
  // SignalerFinExecution, called inside KOB_Retour, uses the same answer and then forgets it.
  retour('O', "x");
  EXPECT_EQ(code_retour(), "ancien");
  EXPECT_FALSE(existe(interface("Stop")));

  EXPECT_EQ(SignalerDebutExecution('X'), 1);
  EXPECT_EQ(lire_fichier(interface("Exec")), "X");
  Mode_KOB = kModeCommandeHote;
  retour('O', "y");
  EXPECT_EQ(code_retour(), "Oy");
  EXPECT_EQ(lire_fichier(interface("Stop")), "0");
}

TEST_F(Retour, the_result_head_follows_the_kept_error_and_VersionRetour) {
  struct Cas {
    const char* nom;
    int version;
    char sous_commande;
    const char* erreur;  // null: none kept
    uint64_t mode_actif;
    const char* attendu;
  };
  // The interaction letter goes in front only when VersionRetour is at least 1 and a sub-command
  // letter is set: 0x100001 then gives C, and C, O and the text make "COtexte". A kept error
  // replaces code and text with E and its message.
  const Cas cas[] = {
      {"plain code", 0, 0, nullptr, 0x100001, "Otexte"},
      {"letter without VersionRetour", 0, 'P', nullptr, 0x100001, "Otexte"},
      {"interaction letter then code", 1, 'P', nullptr, 0x100001, "COtexte"},
      {"no sub-command letter", 1, 0, nullptr, 0x100001, "Otexte"},
      {"kept error", 0, 0, "Carte CPS non lue", 0x3, "ECarte CPS non lue"},
      {"kept error with VersionRetour", 1, 'P', "Carte CPS non lue", 0x3, "ECarte CPS non lue"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    parametre("VersionRetour", c.version ? "1" : "0");
    Mode_KOB = kModeCommandeHote;
    ModeCommandeActif = c.mode_actif;
    LettreSousCommande = c.sous_commande;
    if (c.erreur != nullptr) {
      ErreurRetenue.presente = 1;
      std::strcpy(ErreurRetenue.message, c.erreur);
    }
    retour('O', "texte");
    EXPECT_STREQ(Retour_DernierResultat(), c.attendu);
    EXPECT_EQ(ErreurRetenue.presente, 0);
    // former_resultat clears the sub-command letter whenever the result does not use it, so it
    // survives only in the "COtexte" case.
    const bool lettre_gardee = c.version && c.sous_commande && !c.erreur;
    EXPECT_EQ(LettreSousCommande, lettre_gardee ? c.sous_commande : 0);
  }
}

TEST_F(Retour, a_pending_tcp_answer_carries_the_whole_result_however_long) {
  g.tcp_actif = 1;
  const std::string long_texte(5000, 'a');  // far beyond the 2047-byte result of old
  for (const std::string& texte : {std::string("court"), long_texte}) {
    Mode_KOB = kModeCommandeHote;
    ReponseTcpEnAttente = 1;
    retour('O', texte.c_str());
    ASSERT_FALSE(g.tcp.empty());
    EXPECT_EQ(g.tcp.back(), "OK/O" + texte + "\r\n.\r\n");
    EXPECT_EQ(ReponseTcpEnAttente, 0);
  }
  // The previous answer cleared ReponseTcpEnAttente, so this result is not sent and the count
  // stays at two.
  Mode_KOB = kModeCommandeHote;
  retour('O', "rien en attente");
  EXPECT_EQ(g.tcp.size(), 2u);
}

// A host's command that returned without an answer is answered once: the kept error first, then
// the failure it noted, then its letter (sub-command letter, else the interaction's) with no text.
TEST_F(Retour, a_command_ended_without_an_answer_gets_one_kept_error_then_failure_then_letter) {
  struct Cas {
    const char* nom;
    int version;
    char sous_commande;
    const char* erreur;  // null: none kept
    const char* echec;   // null: none noted
    uint64_t mode_apres;  // Mode_KOB as the command left it
    uint64_t drapeaux;    // the flags the command was started with
    const char* attendu;
  };
  // With L as sub-command letter, L becomes the result code. Without VersionRetour the answer is
  // "L"; with it, the C of 0x100001 goes in front and gives "CL". With no sub-command letter, the
  // code comes from the starting flags: 0x8001 gives B.
  const Cas cas[] = {
      {"kept error first", 1, 'L', "Carte CPS non lue", "Erreur lecture carte PS", 0x1, 0x100001,
       "OK/ECarte CPS non lue"},
      {"failure noted, no interaction letter", 1, 'L', nullptr, "Erreur lecture carte PS", 0x1,
       0x100001, "OK/EErreur lecture carte PS"},
      {"sub-command letter", 0, 'L', nullptr, nullptr, 0x100001, 0x100001, "OK/L"},
      {"sub-command letter with VersionRetour", 1, 'L', nullptr, nullptr, 0x100001, 0x100001,
       "OK/CL"},
      {"interaction letter", 0, 0, nullptr, nullptr, 0x8001, 0x8001, "OK/B"},
      {"command mode cleared by the command", 0, 0, nullptr, nullptr, 0x8000, 0x8001, "OK/B"},
  };
  g.tcp_actif = 1;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    parametre("VersionRetour", c.version ? "1" : "0");
    Mode_KOB = kModeCommandeHote;
    // Retour_NoterEchec ignores the message unless Mode_KOB has the host flag, so the failure is
    // noted before the mode becomes the one the command left behind.
    if (c.echec != nullptr) Retour_NoterEchec(c.echec);
    Mode_KOB = c.mode_apres;
    ModeCommandeActif = c.drapeaux;
    LettreSousCommande = c.sous_commande;
    if (c.erreur != nullptr) {
      ErreurRetenue.presente = 1;
      std::strcpy(ErreurRetenue.message, c.erreur);
    }
    EXPECT_EQ(Retour_EchecEnAttente(), c.erreur != nullptr || c.echec != nullptr ? 1 : 0);
    ReponseTcpEnAttente = 1;
    const std::size_t avant = g.tcp.size();
    // In the last case the command left 0x8000. The host flag is put back before KOB_Retour is
    // called, which would otherwise return without answering the waiting client.
    Retour_RepondreCommandeSansReponse(0, c.drapeaux, Chemin_ProfilPrincipal());
    ASSERT_EQ(g.tcp.size(), avant + 1);
    EXPECT_EQ(g.tcp.back(), std::string(c.attendu) + "\r\n.\r\n");
    EXPECT_EQ(ReponseTcpEnAttente, 0);
    EXPECT_EQ(Retour_EchecEnAttente(), 0) << "nothing is left to answer twice";
  }
}

// A failure is noted only for a host's command, and forgotten by the answer that follows it.
TEST_F(Retour, a_failure_noted_outside_command_mode_or_answered_is_not_sent_later) {
  Mode_KOB = 0;
  Retour_NoterEchec("Traduction des ARL impossible");
  EXPECT_EQ(Retour_EchecEnAttente(), 0);
  Mode_KOB = kModeCommandeHote;
  Retour_NoterEchec("Traduction des ARL impossible");
  EXPECT_EQ(Retour_EchecEnAttente(), 1);
  retour('R', "");
  EXPECT_STREQ(Retour_DernierResultat(), "R") << "a chain that answers after the failure";
  EXPECT_EQ(Retour_EchecEnAttente(), 0);
  // The answer above reset Mode_KOB to 0, and without the host flag the next failure would not be
  // noted.
  Mode_KOB = kModeCommandeHote;
  Retour_NoterEchec("Traduction des ARL impossible");
  Retour_OublierEchec();
  EXPECT_EQ(Retour_EchecEnAttente(), 0);
}

TEST_F(Retour, Export_html_comes_from_the_two_letter_page_else_the_one_letter_page) {
  const std::string pages = dossier_ / "Pages";
  thelvane::test::creer_dossiers(pages);
  ecrire_fichier(pages + "/ThelvaneO.htm", "<p>un</p>");
  ecrire_fichier(pages + "/ThelvaneCO.htm", "<p>deux</p>");
  parametre("Export_Flux", "O");
  parametre("VersionRetour", "1");

  Mode_KOB = kModeCommandeHote;
  // The result is "Ox": ThelvaneOx.htm does not exist, so the page of the first character is used.
  retour('O', "x");
  EXPECT_EQ(lire_fichier(interface("Export.html")), "<p>un</p>");

  Mode_KOB = kModeCommandeHote;
  ModeCommandeActif = 0x100001;
  LettreSousCommande = 'P';
  retour('O', "x");
  EXPECT_EQ(lire_fichier(interface("Export.html")), "<p>deux</p>");

  // When no page matches, exporter_page returns without touching Export.html, so the file of the
  // answer before has to go first or the check would find it.
  std::remove(interface("Export.html").c_str());
  Mode_KOB = kModeCommandeHote;
  retour('S', "x");
  EXPECT_FALSE(existe(interface("Export.html"))) << "no page ThelvaneS.htm: no Export.html";
}

TEST_F(Retour, the_end_resets_the_command_state_but_keeps_interaction_flags) {
  // Only a Mode_KOB equal to kModeCommandeHote is reset to 0. This one carries another flag too,
  // so it stays whole, while hwndReturn and szParam_KOB are cleared either way.
  Mode_KOB = 0x100001;
  hwndReturn = 7;
  std::strcpy(szParam_KOB, "p");
  retour('O', "");
  EXPECT_EQ(Mode_KOB, 0x100001u) << "the interaction run clears its own flags";
  EXPECT_EQ(hwndReturn, 0);
  EXPECT_STREQ(szParam_KOB, "");
}

TEST_F(Retour, result_lines_lose_their_display_sequences) {
  // Code 201 needs six bytes: with four there, nothing comes out; with eight, six are skipped and
  // "AB" is left. In the row that mixes 200 and 211, each takes four of the eleven bytes, which
  // leaves a, b and c.
  const struct {
    std::string ligne;
    std::string attendu;
  } cas[] = {
      {"abc", "abc"},
      {std::string("\xFF\xC9xy", 4), ""},                      // 201: six bytes, cut short
      {std::string("\xFF\xC9wxyzAB", 8), "AB"},               // 201 whole
      {std::string("a\xFF\x80zb", 5), "ab"},                   // 128: three bytes
      {std::string("a\xFF\x85xyb", 6), "ab"},                  // 133: four bytes
      {std::string("a\xFF\xC8xyb\xFF\xD3uvc", 11), "abc"},     // 200 and 211: four bytes
      {std::string("a\xFF\x41" "b", 4), "ab"},                  // any other code: two bytes
      {std::string("ab\xFF", 3), "ab"},                        // the 0xFF alone ends the line
  };
  for (const auto& c : cas) {
    char sortie[256];
    const int32_t n = Resultat_FiltrerLigne(sortie, sizeof sortie, c.ligne.data(), c.ligne.size());
    EXPECT_EQ(std::string(sortie), c.attendu);
    EXPECT_EQ(n, static_cast<int32_t>(c.attendu.size()));
  }
  char petit[4];
  // A room of four bytes holds three and the final zero; the return value counts the bytes
  // written, not the six given.
  EXPECT_EQ(Resultat_FiltrerLigne(petit, sizeof petit, "abcdef", 6), 3);
  EXPECT_STREQ(petit, "abc") << "bytes beyond the room are dropped, the zero kept";
}

}  // namespace
