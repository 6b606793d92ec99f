// End to end: the settings commands of the menu (27, 33, 37, 137, 217) show their dialogs in the
// headless application, answered by title from THELVANE_DIALOGUES; what they record is read
// back from the files at the end, and the mailbox password is found in clear in no file of the
// folder and in no printed line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using thelvane::test::contenu_ou_vide;

// The responder's settings for the program started inside the scope.
class Reponses {
 public:
  // The program started later inherits this process's environment, so the object must exist before
  // the start; the destructor clears both variables so that no later test in this process sees
  // them.
  explicit Reponses(const char* dialogues) {
    setenv("THELVANE_DIALOGUES", dialogues, 1);
    setenv("THELVANE_DELAI_DIALOGUE", "2", 1);
  }
  ~Reponses() {
    unsetenv("THELVANE_DIALOGUES");
    unsetenv("THELVANE_DELAI_DIALOGUE");
  }
};

// A failed ASSERT here returns from this helper only; the calling test runs on with the failure
// recorded.
void envoyer(int entree, const std::string& ligne) {
  const std::string texte = ligne + "\n";
  ASSERT_EQ(write(entree, texte.data(), texte.size()), static_cast<ssize_t>(texte.size()));
}

TEST(ApplicationReglages, settings_commands_record_what_their_dialogs_were_answered) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL"});
  // The ADELI number given here comes back below as the section name [751234567] in Internet.par.
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n[Terminal]\r\n"
                 "Analyse=O\r\n[PS]\r\nADELI=751234567\r\n[FSE]\r\nType=KORUM\r\n");
  const std::string secret = "Pa55-Vingt-Caracte!Z";
  // One line per dialog: its title, then control=value pairs, then the button. The CCAM act title
  // appears twice, first with a 6-character code, then with a 7-character one.
  const std::string dialogues =
      "Définir les modes de fonctionnement|600=0|601=0|602=1|603=0|604=0|605=0|OK\n"
      "Définir un message|500=Réglé & payé|OK\n"
      "Paramétrer la durée d' épuration|700=120|OK\n"
      "Modification d'acte CCAM|500=YYYY01|501=PU|OK\n"
      "Modification d'acte CCAM|500=YYYY010|501=PU|OK\n"
      "Paramétrer un montant|800=1,5|OK\n"
      "Paramétrage BAL FSE de télétransmission|501=pop.exemple|503=" + secret +
      "|504=bal@exemple|OK\n";
  Reponses reponses(dialogues.c_str());
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ASSERT_GT(d.pid, 0) << d.echec;
  const std::string sortie = dossier.chemin("sortie.txt");
  // This order differs from that of the answers, which are matched by title. Each command's end is
  // awaited before the next is sent.
  for (const char* commande : {"33", "37", "217", "137", "27"}) {
    envoyer(d.entree, commande);
    ASSERT_TRUE(thelvane::test::attendre_texte(
        sortie, std::string(">> KOB_Command fin : id=") + commande))
        << contenu_ou_vide(sortie);
  }
  envoyer(d.entree, "quitter");
  EXPECT_EQ(thelvane::test::terminaison(d.pid), 0);
  close(d.entree);

  const std::string profil = contenu_ou_vide(dossier.chemin("ThelvaneOSX.ini"));
  // Each expected line differs from what was typed: 120 is padded to 0120, 1,5 becomes 1.50, and "
  // & " leaves three spaces. The starting Type=KORUM cannot satisfy Type=G.
  for (const char* ligne : {"Type=G", "Message=REGLE   PAYE", "Garder_pendant=0120",
                            "YYYY010=1.50"})
    EXPECT_NE(profil.find(ligne), std::string::npos) << ligne << "\n" << profil;
  // The equals sign matters: without it the search would also match the accepted YYYY010.
  EXPECT_EQ(profil.find("YYYY01="), std::string::npos) << "a 6-character code was refused";
  const std::string internet = contenu_ou_vide(dossier.chemin("Internet.par"));
  EXPECT_NE(internet.find("[751234567]"), std::string::npos) << internet;
  EXPECT_NE(internet.find("POP_server=pop.exemple"), std::string::npos) << internet;
  EXPECT_NE(internet.find("POP_PasswordEnc="), std::string::npos) << internet;
  EXPECT_NE(internet.find("POP_Password_2Enc="), std::string::npos) << internet;

  std::string trouve;
  // The 20-character password is searched as two halves of 10, so one half in clear is enough to
  // fail. 256 is the wait status of exit code 1, grep's "no match"; a match gives 0 and a grep
  // error 512.
  EXPECT_EQ(thelvane::test::executer_commande(
                "grep -rlF -e " + thelvane::test::entre_apostrophes(secret.substr(0, 10)) +
                    " -e " + thelvane::test::entre_apostrophes(secret.substr(10)) + " " +
                    thelvane::test::entre_apostrophes(dossier.racine().chemin()),
                &trouve),
            256)
      << "the password in clear in: " << trouve;
  // The masked form must be present, which shows the password's answer was traced and not merely
  // left out.
  EXPECT_NE(contenu_ou_vide(sortie).find("503=****"), std::string::npos) << contenu_ou_vide(sortie);
}

}  // namespace
