// End to end, the tariff assistance typed by the user: on the workstation of route_amc_test.h (the
// tariff front and its modules on the test norm), a host reads both cards and enters one
// consultation, then the user types command 60 on the program's input. The company module's
// proposals are put in the formula dialog, answered by the headless responder, and the formula
// chosen is in the profile file on disk as soon as the command ends, before any other request of
// a host (which would write the profile's pending keys itself): a host program or another
// workstation reading ThelvaneOSX.ini sees the user's choice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "route_amc_test.h"
#include "support_test.h"

namespace {

using namespace thelvane::test::amc;

// The profile's [AMC] section as python3's own profile reader sees it on disk, one "key=value"
// line each, sorted; "-" without the section.
const char* const kLireAMC = R"(import configparser, sys
c = configparser.RawConfigParser(strict=False, interpolation=None)
c.optionxform = str
c.read_file(open(sys.argv[1], encoding='cp1252'))
if not c.has_section('AMC'):
    print('-')
else:
    for k, v in sorted(c['AMC'].items()):
        print('%s=%s' % (k, v))
)";

// The act entry asked by the host shows the care sheet's settings and the statutory part's
// supporting document, and the practitioner's convention with the card's insurer, which the
// user confirms as proposed.
const std::string kSaisie =
    "D\u00e9finition des param\u00e8tres de la feuille de soins|OK\n"
    "Pi\u00e8ce justificative AMO|OK\n"
    "S\u00e9lection de convention|OK\n";

// A user's choice in the formula dialog: the responder's answers, then the formula kept.
struct CasAssistance {
  const char* nom;
  std::string dialogues;
  std::string formule;
};

class PosteAssistanceTapee : public PosteRouteAMC, public ::testing::WithParamInterface<CasAssistance> {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = PosteRouteAMC::reglages();
    r.zone_patient_texte = carte_societe("4");
    r.dialogues = GetParam().dialogues;
    return r;
  }
  void avant_demarrage() override {
    PosteRouteAMC::avant_demarrage();
    if (HasFatalFailure()) return;
    ecrire_conventions(dossier_, "4");
  }
  std::string section_amc() const {
    std::string lu;
    if (executer_commande("python3 -c " + entre_apostrophes(kLireAMC) + " " +
                              entre_apostrophes(dossier_.chemin("ThelvaneOSX.ini")),
                          &lu) != 0)
      return "(unreadable) " + lu;
    return lu;
  }
};

TEST_P(PosteAssistanceTapee, the_formula_chosen_is_in_the_profile_file_when_the_command_ends) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  // The consultation without its prescription: the act entry with its dialogs checks a
  // prescription's fields on their own, which is not what this test is about.
  std::string actes = kConsultationAMC;
  const std::size_t prescription = actes.find("[Prescription]");
  actes.erase(prescription, actes.find("[MT]") - prescription);
  deposer_actes(actes);
  const std::string saisie = hote.demander("EXEC://~");
  ASSERT_EQ(saisie, "OK/~" + kFin);
  const std::string sortie = dossier_.chemin("sortie.txt");
  ASSERT_TRUE(thelvane::test::attendre_texte(sortie, ">> KOB_Command fin : id=61"));
  ASSERT_EQ(section_amc(), "-\n");

  const std::string tape = "60\n";
  ASSERT_EQ(write(demarrage_.entree, tape.data(), tape.size()), static_cast<ssize_t>(tape.size()));
  ASSERT_TRUE(thelvane::test::attendre_texte(sortie, ">> KOB_Command fin : id=60")) << lire_fichier(sortie);
  // Read at once, no host request after the command.
  const std::string amc = "\n" + section_amc();
  const std::string texte = lire_fichier(sortie);
  EXPECT_NE(texte.find("ZUV_Assistance (MotifAppel P, iSelect 0) = 0 "), std::string::npos) << texte;
  EXPECT_NE(amc.find("\nFormule_0=" + GetParam().formule), std::string::npos) << amc;
  EXPECT_NE(amc.find("\nFormule_carac_0="), std::string::npos) << amc;
}

INSTANTIATE_TEST_SUITE_P(
    Choix, PosteAssistanceTapee,
    ::testing::Values(
        // The first of the module's proposals stands: a formula without parameters.
        CasAssistance{"first_proposal_kept",
                      kSaisie + "Assistance ZUV - choix des actes|OK\n"
                                "Choix d'une formule (pour l'ensemble des actes)|OK\n",
                      "CT0$0\n"},
        // The user picks another one in the list.
        CasAssistance{"another_proposal_picked",
                      kSaisie + "Assistance ZUV - choix des actes|OK\n"
                                "Choix d'une formule (pour l'ensemble des actes)|500=001 : Ticket moderateur|OK\n",
                      "001$0\n"},
        // The user picks the free formula, then confirms its eight parameters as proposed.
        CasAssistance{"free_formula_with_its_parameters",
                      kSaisie + "Assistance ZUV - choix des actes|OK\n"
                                "Choix d'une formule (pour l'ensemble des actes)|500=010 : Formule libre|OK\n"
                                "Param\u00e8tres de formule (pour tous les actes)|OK\n",
                      "010$8$"}),
    [](const ::testing::TestParamInfo<CasAssistance>& i) { return std::string(i.param.nom); });

}  // namespace
