/*
 * Plays synthetic key events into the key monitor and reads their effects back from the command,
 * mode and parameter globals, the capture, "qrcode.xml" and the hooks. That state is shared by the
 * whole process, so the fixture sets the capture up afresh before each test and removes the hooks
 * after it. The tests type codes ended by Return, answer a dialog awaited on a second thread, and
 * send keys with modifiers.
 */
#include "moniteur_clavier.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>

#include "fenetre_essai_test.h"
#include "retour_dialogue.h"

namespace {

class Clavier : public FenetreEssai {
 protected:
  void SetUp() override {
    FenetreEssai::SetUp();
    MoniteurClavier_Initialiser();
  }
  // The hooks outlive the test object: one left installed would still be called by the keys of a
  // later test.
  void TearDown() override {
    Crochet_Entree = nullptr;
    Crochet_Commande = nullptr;
    Crochet_CommandeFonction = nullptr;
    Crochet_Controle = nullptr;
    FenetreEssai::TearDown();
  }
  // Each byte is one key whose code is the byte's own value, so a text must not hold "$" (36) or
  // "5" (53), which would act as Return or Escape. The result is the last key's answer, false for
  // an empty text.
  bool taper(const std::string& texte, uint32_t modificateurs = 0) {
    bool avale = false;
    for (char c : texte)
      avale = MoniteurClavier_Touche({static_cast<uint16_t>(c), modificateurs, std::string(1, c)});
    return avale;
  }
  bool touche(uint16_t code) { return MoniteurClavier_Touche({code, 0, ""}); }
};

TEST_F(Clavier, scanned_codes_ended_by_return_post_their_command) {
  struct Cas {
    const char* saisie;
    int32_t commande;
    uint64_t mode;
    const char* parametre;
    bool code_2d;
  };
  // "xxAMC#123" has its marker at 2, so the two bytes before it are left out of the parameter.
  // "PB83N8" is exactly 6 bytes, one short of the length that counts as a 2D code. In
  // "AMC#PB83N8z" the second marker is not at the beginning, so no file is written.
  for (const Cas& c : {Cas{"xxAMC#123", 49, 0x8000000, "DAMC#123", false},
                       Cas{"PB83N8", 0, 0, "", false},
                       Cas{"PB83N8<x/>", 425, 0x100000, "~E", true},
                       Cas{"AMC#PB83N8z", 49, 0x8000000, "DAMC#PB83N8z", false},
                       Cas{"bonjour", 0, 0, "", false}}) {
    // Everything a case can set is cleared first, or a case that expects no command would find the
    // one before it.
    CommandeEnAttente = 0;
    Mode_KOB = 0;
    szParam_KOB[0] = '\0';
    std::remove(chemin("qrcode.xml").c_str());
    EXPECT_FALSE(taper(c.saisie));
    // The capture is compared before Return, which empties it.
    EXPECT_EQ(MoniteurClavier_Capture(), c.saisie);
    EXPECT_TRUE(touche(kToucheRetour));
    EXPECT_EQ(CommandeEnAttente.load(), c.commande) << c.saisie;
    EXPECT_EQ(Mode_KOB, c.mode) << c.saisie;
    EXPECT_STREQ(szParam_KOB, c.parametre);
    EXPECT_EQ(MoniteurClavier_Capture(), "");
    EXPECT_EQ(thelvane::test::existe(chemin("qrcode.xml")), c.code_2d) << c.saisie;
    if (c.code_2d) {
      EXPECT_EQ(thelvane::test::lire_fichier(chemin("qrcode.xml")), c.saisie);
      struct stat s{};
      ASSERT_EQ(stat(chemin("qrcode.xml").c_str(), &s), 0);
      EXPECT_EQ(s.st_mode & 0077, 0u);  // the patient's data: the user's alone
    }
  }
}

TEST_F(Clavier, escape_and_return_answer_the_dialog_that_waits) {
  for (uint16_t code : {kToucheEchap, kToucheRetour}) {
    const uint64_t numero = RetourDialogue_Ouvrir();
    std::atomic<int> sorte{-1};
    // The wait blocks its thread, so it runs on a second one while this thread presses the key as
    // the main thread would.
    std::thread travailleur(
        [&] { sorte = static_cast<int>(Dlg_AttendreRetour(numero).sorte); });
    while (AttenteDialogue() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(touche(code));
    // The join comes before the check, so the answer has been stored by the time it is read.
    travailleur.join();
    EXPECT_EQ(sorte.load(), static_cast<int>(code == kToucheEchap ? ReponseDialogue::Sorte::Echap
                                                                  : ReponseDialogue::Sorte::Entree));
  }
  // No dialog waits: the key is swallowed all the same and nobody is answered.
  EXPECT_TRUE(touche(kToucheEchap));
  EXPECT_EQ(RetourDialogue_Courant(), 0u);
}

// The hooks are plain function pointers and their lambdas can capture nothing, so they report
// through these variables.
std::atomic<int> crochet_entree{0};
std::atomic<int> dernier_crochet{0};
std::atomic<uint16_t> derniere_touche{0};

TEST_F(Clavier, modified_keys_go_to_the_hooks_and_plain_ones_to_the_capture) {
  crochet_entree = 0;
  Crochet_Entree = [] { ++crochet_entree; };
  Crochet_Commande = [](uint16_t k) { dernier_crochet = 1; derniere_touche = k; };
  Crochet_CommandeFonction = [](uint16_t k) { dernier_crochet = 2; derniere_touche = k; };
  Crochet_Controle = [](uint16_t k) { dernier_crochet = 3; derniere_touche = k; };
  struct Cas {
    uint32_t modificateurs;
    int crochet;
  };
  // Command with Function still reaches its hook when Shift is added, while Shift added to Command
  // alone, or Option to Control, makes the key an ordinary one.
  for (const Cas& c : {Cas{kModificateurCommande, 1},
                       Cas{kModificateurCommande | kModificateurFonction, 2},
                       Cas{kModificateurCommande | kModificateurFonction | kModificateurMajuscule, 2},
                       Cas{kModificateurControle, 3},
                       Cas{kModificateurCommande | kModificateurMajuscule, 0},
                       Cas{kModificateurControle | kModificateurOption, 0}}) {
    dernier_crochet = 0;
    MoniteurClavier_Initialiser();
    // 0x100 lies outside kModificateursIndependants (0xFFFF0000): a comparison that kept this bit
    // would find no exact Command or Control.
    EXPECT_FALSE(MoniteurClavier_Touche({12, c.modificateurs | 0x100, "q"}));
    EXPECT_EQ(dernier_crochet.load(), c.crochet) << std::hex << c.modificateurs;
    // Keys for a hook are not captured; the others are.
    EXPECT_EQ(MoniteurClavier_Capture(), c.crochet == 0 ? "q" : "");
    if (c.crochet != 0) {
      EXPECT_EQ(derniere_touche.load(), 12);
    }
  }
  MoniteurClavier_Initialiser();
  MoniteurClavier_Touche({1, 0, "\r"});
  // This character is two bytes in UTF-8, C3 A9, and the capture takes the first alone.
  MoniteurClavier_Touche({1, 0, "\xC3\xA9"});
  EXPECT_EQ(MoniteurClavier_Capture(), "\xC3");
  touche(kToucheRetour);
  EXPECT_EQ(crochet_entree.load(), 1);
}

}  // namespace
