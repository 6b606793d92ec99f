// End to end, the practitioner's installation dialog started by a host (EXEC://CI): the headless
// application with its TCP command server and the dialog responder. An escaped dialog did
// nothing: the host is answered the error, and the profile keeps its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

class PosteInstallationPS : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.dialogues = "Param\xC3\xA9trer l'installation du PS|Annuler\n"
                  "Param\xC3\xA9trer l'installation du PS|700=91|900=20240315|600=0|OK\n";
    // Errors go back to the host without a message box waiting for the responder.
    r.parametres_en_plus += "Capture_Erreurs=O\r\n";
    return r;
  }
};

TEST_F(PosteInstallationPS, an_escaped_dialog_answers_its_error_and_writes_nothing_a_validated_one_writes) {
  const std::string profil = dossier_.chemin("ThelvaneOSX.ini");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string avant = lire_fichier(profil);
  EXPECT_EQ(hote.demander("EXEC://CI"), "OK/ESaisie abandonn\xE9" "e" + kFin);
  EXPECT_EQ(lire_fichier(profil), avant);

  const std::string valide = hote.demander("EXEC://CI");
  EXPECT_EQ(valide.rfind("OK/", 0), 0u) << valide;
  EXPECT_NE(valide.rfind("OK/E", 0), 0u) << valide;
  const std::string apres = lire_fichier(profil);
  EXPECT_NE(apres.find("Caisse=091\r\n"), std::string::npos) << apres;
  EXPECT_NE(apres.find("Date_installation=15/03/24\r\n"), std::string::npos) << apres;
}

}  // namespace
