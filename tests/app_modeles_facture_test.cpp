// End to end: the headless application with its TCP command server and a host program that
// starts an invoice from a template (sub-command "F", command 172) and saves one (invoice
// management "E", command 174). The template chooser is answered by the headless responder; the
// chosen template's keys land in Actes.par of the interface folder, and a name that would leave
// the templates folder chooses nothing and saves nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;
using thelvane::test::ecrire_fichier;

const std::string kFin = "\r\n.\r\n";

class PosteModelesFacture : public ::testing::Test {
 protected:
  PosteModelesFacture() : dossier_({"Interf", "Types", "Vide", "FSE"}), port_(thelvane::test::port_libre()) {}

  // The application started with the chooser's answers, one per showing, in order.
  void demarrer(const std::string& reponses, const char* types = "Types") {
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\n[R\xE9pertoires]\r\nInterface=" +
                    dossier_.chemin("Interf") + "\r\nTypes=" + dossier_.chemin(types) + "\r\nFSE=" +
                    dossier_.chemin("FSE") + "\r\n[Terminal]\r\nAnalyse=O\r\n");
    ::setenv("THELVANE_DIALOGUES", reponses.c_str(), 1);
    // An unanswered chooser stays up this long (seconds): long enough to be seen under load.
    ::setenv("THELVANE_DELAI_DIALOGUE", "4", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }
  std::string actes() const { return contenu_ou_vide(dossier_.chemin("Interf/Actes.par")); }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The templates B and A and another profile file: the native chooser offers A and B; the typed
// name, also in another case, copies its template; "../x" and "a/b" choose nothing.
TEST_F(PosteModelesFacture, a_template_chosen_by_name_becomes_the_act_flux) {
  ecrire_fichier(dossier_.chemin("Types/Actes_B.par"), "[Prestation]\r\nCode=C+V\r\nCoefficient=1+1\r\n");
  ecrire_fichier(dossier_.chemin("Types/Actes_A.par"), "[Prestation]\r\nCode=K\r\n");
  ecrire_fichier(dossier_.chemin("Types/Autre.par"), "[Prestation]\r\nCode=Z\r\n");
  ecrire_fichier(dossier_.chemin("Actes_x.par"), "[Prestation]\r\nCode=X\r\n");
  const std::string titre = "Choisir une facture dans la liste";
  demarrer(titre + "|0=B|OK\n" + titre + "|0=a|OK\n" + titre + "|0=../x|OK\n" + titre +
           "|0=a/b|OK\n" + titre + "|ligne=1|Entree\n");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  struct Cas {
    const char* nom;
    std::string code;  // [Prestation] Code of Actes.par afterwards, "" when none
  };
  const Cas cas[] = {{"B", "C+V"}, {"a_other_case", "K"}, {"dot_dot", ""}, {"slash", ""},
                     {"second_row", "C+V"}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    ::unlink(dossier_.chemin("Interf/Actes.par").c_str());
    const std::string reponse = hote.demander("EXEC://CF");
    EXPECT_EQ(reponse.rfind("OK/", 0), 0u) << reponse;
    const std::string a = actes();
    if (c.code.empty()) {
      EXPECT_EQ(a, "") << "nothing copied";
      EXPECT_NE(reponse.find("Facture type non s\xE9lectionn\xE9" "e"), std::string::npos) << reponse;
    } else {
      EXPECT_NE(a.find("Code=" + c.code + "\r\n"), std::string::npos) << a;
    }
  }
  // The second row of the list (A, B: the other profile file left out) chose B.
  EXPECT_TRUE(thelvane::test::attendre_texte(
      dossier_.chemin("sortie.txt"), "[TableNative] Choisir une facture dans la liste => ligne=1"));
}

// An empty templates folder shows no chooser and chooses nothing.
TEST_F(PosteModelesFacture, an_empty_templates_folder_chooses_nothing) {
  demarrer("", "Vide");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string reponse = hote.demander("EXEC://CF");
  EXPECT_NE(reponse.find("Facture type non s\xE9lectionn\xE9" "e"), std::string::npos) << reponse;
  EXPECT_EQ(actes(), "");
  const std::string sortie = contenu_ou_vide(dossier_.chemin("sortie.txt"));
  EXPECT_EQ(sortie.find("Choisir une facture dans la liste"), std::string::npos) << sortie;
}

// A template name sent with the save must be a bare name: "../x" and "a/b" save nothing.
TEST_F(PosteModelesFacture, a_saved_template_name_from_the_host_is_a_bare_name) {
  demarrer("");
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  for (const char* nom : {"../x", "a/b"}) {
    SCOPED_TRACE(nom);
    const std::string reponse = hote.demander(std::string("EXEC://%E") + nom);
    EXPECT_NE(reponse.find("Facture non enregistr\xE9" "e"), std::string::npos) << reponse;
  }
  EXPECT_FALSE(std::filesystem::exists(dossier_.chemin("x.par")));
  EXPECT_FALSE(std::filesystem::exists(dossier_.chemin("Actes_x.par.par")));
  EXPECT_TRUE(std::filesystem::is_empty(dossier_.chemin("Types")));
}

}  // namespace
