// End to end over the TCP command server: a host program's functions of command 12 (consultation,
// filter, rights, care pathway and the CCAM.tab export), the AMC amounts (56), the tariff request
// of 111 in its parameter form, the PMSS (112, its dialog answered by the headless responder) and
// the CCAM commands (132 to 136) all run their own code: none answers or traces "non disponible
// dans cette version".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::contenu_ou_vide;

const std::string kFin = "\r\n.\r\n";
constexpr const char* kNonDisponible = "non disponible dans cette version";

TEST(FonctionsCommandeHote, the_functions_and_setting_commands_run_over_tcp) {
  thelvane::test::DossierApplication dossier({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"});
  const int port = thelvane::test::port_libre();
  dossier.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                 "Serveur_port=" + std::to_string(port) + "\r\n[R\xE9pertoires]\r\nInterface=" +
                 dossier.chemin("Interf") + "\r\nTables=" + dossier.chemin("Tables") +
                 "\r\n[Terminal]\r\nAnalyse=O\r\n");
  const std::string dialogues =
      "Paramétrer le PMSS|800=3428.00|OK\n"
      "Acte CCAM|Annuler\n"
      "Rechercher un acte CCAM|500=HBLD|OK\n"
      "Rechercher un acte CCAM|500=couronne|OK\n"
      "Modification d'acte CCAM|Annuler\n"
      "Annulation modification d'acte CCAM|Annuler\n";
  ::setenv("THELVANE_DIALOGUES", dialogues.c_str(), 1);
  ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
  const thelvane::test::Demarrage d = thelvane::test::demarrer_application(dossier);
  ::unsetenv("THELVANE_DIALOGUES");
  ::unsetenv("THELVANE_DELAI_DIALOGUE");
  ASSERT_GT(d.pid, 0) << d.echec;
  {
    thelvane::test::ClientBoucleLocale hote(port, 30s, 30s);
    struct Cas {
      std::string requete;
      std::string debut;  // the answer's beginning
    } cas[] = {
        // Without the act-coding framework a consultation and a filter answer empty.
        {"EXEC://\xA7" "CABC1234\\01/01/24\\T1\\T2", "OK/"},
        {"EXEC://\xA7" "FHBLD", "OK/"},
        {"EXEC://\xA7" "UAME\\01/01/26\\CMU", "OK/"},
        {"EXEC://\xA7" "B", "OK/"},
        {"EXEC://CW", "OK/"},
        {"EXEC://MK1_01_2", ""},
        {"EXEC://C\xEA", "OK/"},
        {"EXEC://C*1", "OK/"},
        {"EXEC://C*3", "OK/"},
        {"EXEC://C*2", "OK/"},
        {"EXEC://C*4", "OK/"},
        {"EXEC://C*5", "OK/"},
    };
    for (const Cas& c : cas) {
      const std::string reponse = hote.demander(c.requete);
      EXPECT_EQ(reponse.rfind(c.debut, 0), 0u) << c.requete << " -> " << reponse;
      EXPECT_EQ(reponse.find(kNonDisponible), std::string::npos) << c.requete << " -> " << reponse;
    }
    // The posted commands have run once a later request is answered.
    hote.demander("EXEC://CW");
  }
  thelvane::test::arreter_application(d.pid);
  const std::string sortie = contenu_ou_vide(dossier.chemin("sortie.txt"));
  for (const char* id : {"id=12,", "id=56,", "id=111,", "id=112,", "id=132,", "id=133,", "id=134,",
                         "id=135,", "id=136,"})
    EXPECT_NE(sortie.find(std::string(">> KOB_Command fin : ") + id), std::string::npos) << id;
  EXPECT_EQ(sortie.find(kNonDisponible), std::string::npos) << sortie;
  // Letter B: an empty export without the framework; 112: the PMSS typed.
  EXPECT_EQ(contenu_ou_vide(dossier.chemin("Tables/CCAM.tab")), "#DEBUT\r\n#FIN");
  EXPECT_NE(contenu_ou_vide(dossier.chemin("ThelvaneOSX.ini")).find("PMSS=00342800"), std::string::npos);
}

}  // namespace
