// End to end: the virtual patient card of the card-system test mode chosen with command 931
// ("Définir une carte virtuelle", answered by the headless responder), on a card-system
// configuration file that names its working folder in a section written "[commun]" or
// "[Commun]", as installations write it and as the frameworks read it, case-blind. The file
// korum.ini is read back by python3's configparser, as another reader of it would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using namespace thelvane::test;

// The [Testkob] keys of korum.ini as configparser reads them ("key=value" lines, sorted), or
// "(none)" without that section.
std::string cles_testkob(const std::string& korum) {
  const std::string script =
      "import configparser, sys\n"
      "c = configparser.RawConfigParser(strict=False)\n"
      "c.optionxform = str\n"
      "c.read_file(open(sys.argv[1], encoding='cp1252'))\n"
      "print(' '.join(sorted(k + '=' + v for k, v in c.items('Testkob')))"
      " if c.has_section('Testkob') else '(none)')\n";
  std::string sortie;
  if (executer_commande("python3 -c " + entre_apostrophes(script) + " " +
                            entre_apostrophes(korum) + " 2>&1",
                        &sortie) != 0)
    return "(unreadable) " + sortie;
  return sortie;
}

// A name that is no file of the working folder is refused with its message and leaves
// korum.ini as it was; the file that is there is kept as the virtual card (its name and the
// mark "1"), whatever the case the configuration file writes its section names in.
TEST(CarteVirtuelle, a_file_of_the_working_folder_named_in_any_case_is_chosen) {
  for (const char* section : {"commun", "Commun"}) {
    SCOPED_TRACE(section);
    DossierApplication dossier({"Tables", "Interf", "Simulateur", "travail"});
    ecrire_fichier(dossier.chemin("travail/carte_essai.bin"), "CARTE");
    const std::string korum = dossier.chemin("korum.ini");
    ecrire_fichier(korum, std::string("[") + section +
                              "]\r\nRepertoireTravail=" + dossier.chemin("travail") + "\r\n");
    dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
                   "[R\xE9pertoires]\r\nAPI=" + dossier.racine().chemin() + "\r\nAPIConf=" +
                   dossier.racine().chemin() + "\r\nInterface=" + dossier.chemin("Interf") +
                   "\r\nSimulateur=" + dossier.chemin("Simulateur") +
                   "\r\n[Terminal]\r\nAnalyse=O\r\n");
    const Demarrage d = demarrer_avec_dialogues(
        dossier,
        "D\xC3\xA9" "finir une carte virtuelle|500=absente.bin|OK\n"
        "D\xC3\xA9" "finir une carte virtuelle|500=carte_essai.bin|OK\n");
    ASSERT_GT(d.pid, 0) << d.echec;
    const std::string sortie = dossier.chemin("sortie.txt");
    const auto taper = [&](int fois) {
      const std::string fin = ">> KOB_Command fin : id=931,";
      ASSERT_EQ(::write(d.entree, "931\n", 4), 4);
      const auto compter = [&] {
        const std::string t = contenu_ou_vide(sortie);
        int n = 0;
        for (std::size_t p = t.find(fin); p != std::string::npos; p = t.find(fin, p + 1)) ++n;
        return n;
      };
      for (int i = 0; i < 600 && compter() < fois; ++i) std::this_thread::sleep_for(50ms);
      ASSERT_EQ(compter(), fois) << contenu_ou_vide(sortie);
    };
    ASSERT_NO_FATAL_FAILURE(taper(1));
    EXPECT_NE(contenu_ou_vide(sortie).find("Carte virtuelle s\xE9lectionn\xE9""e non trouv\xE9""e"),
              std::string::npos)
        << contenu_ou_vide(sortie);
    EXPECT_EQ(cles_testkob(korum), "(none)\n");
    ASSERT_NO_FATAL_FAILURE(taper(2));
    EXPECT_EQ(cles_testkob(korum), "Nomfichierorbile1=carte_essai.bin Numerofichierorbile=1\n")
        << contenu_ou_vide(sortie);
    arreter_application(d.pid);
  }
}

}  // namespace
