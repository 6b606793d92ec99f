// The holder-code panel answered by the headless shell's responder (Return, the button, Escape,
// a click elsewhere, letters, a code too long), the CPS re-reading that asks for the code, and
// the reader's date, over the test double of kobosx.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "chargement_frameworks.h"
#include "code_porteur.h"
#include "code_porteur_panneau.h"
#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "date_lecteur.h"
#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "heure_fixe_test.h"
#include "lecteurs_pcsc.h"
#include "kobosx_essai_test.h"
#include "profils.h"
#include "relecture_cps.h"
#include "resultat_fenetre.h"

using namespace thelvane::cp1252;

namespace {

// 2024-01-15 10:30:00 UTC.
constexpr int64_t kInstant = 1705314600;

// Runs the cases with a headless shell as the active one and CodePorteur_SaisirPanneau as the
// runner of the holder-code dialog. Both are process-wide settings, so the values they replace are
// kept and put back; the shell is a member of the fixture and must be uninstalled before it is
// destroyed.
class Panneau : public ::testing::Test {
 protected:
  void SetUp() override {
    precedente_ = thelvane::coquille::installer(&coquille_);
    // Short enough for the case that queues no answer, which waits out this delay before the panel
    // is given up.
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    saisie_ = CodePorteur_DefinirSaisie(CodePorteur_SaisirPanneau);
  }
  void TearDown() override {
    CodePorteur_DefinirSaisie(saisie_);
    // If this same shell was already the active one, putting it back would leave the program
    // pointing at a member about to be destroyed, so null is given instead.
    thelvane::coquille::installer(precedente_ == &coquille_ ? nullptr : precedente_);
  }

  // The answer the user gives to the next panel.
  void repondre(const std::string& ligne) {
    // A line reads title, field text, then the key or button, separated by bars: "Saisir le code
    // porteur|0=1234|Entree" types 1234 in field 0 and presses Return.
    for (auto& [titre, reponse] : thelvane::coquille::lire_reponses_dialogues(ligne))
      coquille_.ajouter_reponse_dialogue(titre, reponse);
  }

  // Runs `travail` on a worker thread while this thread serves the shell's main queue, as the
  // program's main thread does.
  int32_t sur_travailleur(const std::function<int32_t()>& travail) {
    std::atomic<bool> fini{false};
    int32_t resultat = 0;
    std::thread t([&] {
      resultat = travail();
      fini = true;
    });
    // The runner blocks its own thread twice, once until the user answers and once until the panel
    // is gone. Serving the queue has to go on until the work is over, and running the work on this
    // thread would wait forever.
    while (!fini) {
      coquille_.servir_file_principale();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.join();
    return resultat;
  }

  // Calls the runner directly with the four-digit check, without the dialog code above it, so the
  // result and the value seen are the runner's own.
  int32_t saisir(int32_t* valeur) {
    return sur_travailleur([valeur] {
      DialogueCodePorteur d;
      d.controle = ChaineVersEntierQuatre;
      return CodePorteur_SaisirPanneau(d, valeur);
    });
  }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* precedente_ = nullptr;
  SaisieCodePorteur_Fonction saisie_ = nullptr;
};

// Return and button 1 validate, and the check then decides: 0042 gives the integer 42, while 12a4
// and an empty text are validated by the user but refused by the check.
TEST_F(Panneau, RetourBoutonEchapEtLettresCommeLUtilisateurLesDonne) {
  struct Cas {
    const char* reponse;
    int32_t resultat;
    int32_t valeur;
    const char* touche;
  } cas[] = {
      {"Saisir le code porteur|0=1234|Entree", 1, 1234, "enter"},
      {"Saisir le code porteur|0=0042|OK", 1, 42, "bouton=1"},
      {"Saisir le code porteur|0=1234|Echap", 0, -1, "escape"},
      // A click that does not validate leaves the panel up until Escape.
      {"Saisir le code porteur|0=1234|Annuler", 0, -1, "bouton=2"},
      {"Saisir le code porteur|0=12a4|Entree", 0, -1, "enter"},
      {"Saisir le code porteur|0=|Entree", 0, -1, "enter"},
  };
  for (const Cas& c : cas) {
    repondre(c.reponse);
    // No code converts to -1, so finding it afterwards proves that a cancelled or refused entry
    // left the caller's value alone.
    int32_t valeur = -1;
    EXPECT_EQ(saisir(&valeur), c.resultat) << c.reponse;
    EXPECT_EQ(valeur, c.valeur) << c.reponse;
    ASSERT_FALSE(coquille_.dialogues_montres().empty());
    EXPECT_EQ(coquille_.dialogues_montres().back().second, c.touche) << c.reponse;
  }
  // No answer at all: Escape once the time is out.
  int32_t valeur = -1;
  EXPECT_EQ(saisir(&valeur), 0);
  EXPECT_EQ(coquille_.dialogues_montres().back().second, "escape");
}

TEST_F(Panneau, UnCodeDePlusDeSeptCaracteresEstRefuseSansReprendreLePrecedent) {
  repondre("Saisir le code porteur|0=4321|Entree");
  int32_t valeur = -1;
  ASSERT_EQ(saisir(&valeur), 1);
  EXPECT_EQ(valeur, 4321);
  // Eight characters do not fit the 8-byte buffer with its NUL, so nothing is copied and the check
  // gets an empty text. Had the buffer kept its content, 4321 would be accepted again.
  repondre("Saisir le code porteur|0=12345678|Entree");
  valeur = -1;
  EXPECT_EQ(saisir(&valeur), 0);
  EXPECT_EQ(valeur, -1);
  // Seven characters still fit the panel's text; the dialog's check wants four.
  repondre("Saisir le code porteur|0=1234567|Entree");
  EXPECT_EQ(saisir(&valeur), 0);
}

// Goes through SaisirCodePorteurCPS and the installed runner. The runner hands over an integer,
// yet the text must come back as 0815 with its leading zero.
TEST_F(Panneau, LeDialogueDuCodePorteurPasseParLePanneau) {
  repondre("Saisir le code porteur|0=0815|OK");
  char code[5] = {};
  sur_travailleur([&code] {
    SaisirCodePorteurCPS(0, code);
    return 0;
  });
  EXPECT_STREQ(code, "0815");
}

// Adds the kobosx double, a fixed clock and two configured readers to the panel fixture. The
// readers have different names so that the double's journal shows which one a call addressed.
class LecteurKobosx : public Panneau {
 protected:
  void SetUp() override {
    Panneau::SetUp();
    essai_.korum(true);
    ASSERT_EQ(Charger_KOB(), 1);
    essai_.reponses(reponses_.chemin());
    ecrire("KORUM-Orbile", "NomRessourcePS", "LecteurPS");
    ecrire("KORUM-Orbile", "NomRessourceLecteur", "LecteurVitale");
    Resultat_Effacer();
  }
  void ecrire(const char* section, const char* cle, const char* valeur) {
    WritePrivateProfileString(section, cle, valeur, Chemin_ProfilPrincipal());
  }

  thelvane::test::HeureFixeUtc heure_{kInstant};
  thelvane::test::KobosxEssai essai_;
  thelvane::test::DossierTemporaire reponses_;
};

// The return conventions differ: LireDateLecteur and MajDateLecteur answer 1 for success and 0 for
// failure, while MajDateLecteurDuJour answers 0 or the framework's status.
TEST_F(LecteurKobosx, LaDateDuLecteurEstLueEtMiseAJour) {
  char date[64];
  ASSERT_EQ(LireDateLecteur(date, sizeof date), 1);
  EXPECT_STREQ(date, "20240311");
  // An empty text means the current time, here the fixed 10:30 UTC, hence 202401151030; a text
  // given is passed on as it is.
  EXPECT_EQ(MajDateLecteur(""), 1);
  EXPECT_NE(essai_.journal().find("KOB_MajDateLecteur LecteurVitale 202401151030"), std::string::npos)
      << essai_.journal();
  EXPECT_EQ(MajDateLecteur("202402011200"), 1);
  EXPECT_NE(essai_.journal().find("KOB_MajDateLecteur LecteurVitale 202402011200"), std::string::npos);

  // The date of the day comes from the profile and carries no time, so the reader is set to
  // midnight: 15/01/24 becomes 202401150000.
  ecrire(Ini_SectionParametres(), "Date_du_jour", "15/01/24");
  ASSERT_EQ(MajDateLecteurDuJour(), 0);
  EXPECT_NE(essai_.journal().find("KOB_MajDateLecteur LecteurVitale 202401150000"), std::string::npos);
  EXPECT_EQ(Resultat_Titre(), "MAJ lecteur");
  ASSERT_EQ(Resultat_Lignes().size(), 1u);
  EXPECT_EQ(Resultat_Lignes()[0], std::string("Date lecteur mise à jour : 15/01/24"_w1252.c_str()));

  essai_.definir_statut("KOB_MajDateLecteur", 0xF030);
  EXPECT_EQ(MajDateLecteurDuJour(), 0xF030);
  EXPECT_EQ(MajDateLecteur(nullptr), 0);
  essai_.definir_statut("KOB_LireDateLecteur", 0xF030);
  EXPECT_EQ(LireDateLecteur(date, sizeof date), 0);
  // A failed read must empty the buffer, which still held 20240311 from the first call.
  EXPECT_STREQ(date, "");
}

TEST_F(LecteurKobosx, LeRechargementDesFrameworksAttendKobosx) {
  Fen_Ouvrir(Fen_Trace());
  ReinitialiserKOB();
  EXPECT_NE(Handle_KOB(), nullptr);
  EXPECT_EQ(KOB_Pret(), 1);
  std::string trace;
  char ligne[1024];
  // Fen_LireLigne answers 0 as long as the line exists. The lines are joined so that the message
  // is found even if it spans several.
  for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i) trace += ligne;
  EXPECT_NE(trace.find("KOB reset en cours...  KOB reset OK"), std::string::npos) << trace;
  Fen_Fermer(Fen_Trace());
}

TEST_F(LecteurKobosx, LaRelectureDeLaCPSDonneLeNumeroDuPraticien) {
  // Group 2 of the second situation: fields 1 to 8 empty, field 9 the practitioner number.
  std::string zone = std::string("\x00\x02\x12", 3) + std::string(8, '\0') + "\x09" "123456789";
  // Explicit lengths keep the leading NUL bytes, and \x09 stands in its own literal because a
  // hexadecimal escape would swallow the digits after it. The two groups differ only by their
  // number, so Situation 2 must give 987654321.
  zone = zone + std::string("\x00\x02\x12", 3) + std::string(8, '\0') + "\x09" "987654321";
  thelvane::test::ecrire_fichier(reponses_ / "KOB_LireCartePS.zone", zone);
  ecrire("PS", "Situation", "2");
  char numero[10] = {};
  ASSERT_EQ(RelireCartePS("1234", numero, sizeof numero), 1);
  EXPECT_STREQ(numero, "987654321");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  // The code typed at the reader: none asked.
  ecrire(Ini_SectionParametres(), "Code_au_lecteur", "O");
  // A size of 5 leaves room for four digits and the NUL, so the number is cut to 9876.
  ASSERT_EQ(RelireCartePS("", numero, 5), 1);
  EXPECT_STREQ(numero, "9876");
  EXPECT_TRUE(coquille_.dialogues_montres().empty());
  // Otherwise the user is asked.
  ecrire(Ini_SectionParametres(), "Code_au_lecteur", "N");
  repondre("Saisir le code porteur|0=2468|Entree");
  // This call shows the panel, so it needs the worker thread; the earlier ones ask nothing and can
  // run on this thread.
  ASSERT_EQ(sur_travailleur([&numero] { return RelireCartePS(nullptr, numero, sizeof numero); }), 1);
  ASSERT_EQ(coquille_.dialogues_montres().size(), 1u);
  EXPECT_EQ(coquille_.dialogues_montres()[0].second, "enter");
  essai_.definir_statut("KOB_LireCartePS", 0xA004);
  EXPECT_EQ(RelireCartePS("1234", numero, sizeof numero), 0);
}

}  // namespace
