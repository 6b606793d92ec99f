// End to end: the headless application with its TCP command server, both cards read from their
// recorded cases, and a host program that drops Actes.par and runs the act entry (command 61)
// silently: the invoice definition refuses an invoice number the host imposes, with its message
// in the answer and in Erreurs.par, and stores no invoice counter.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "application_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";

// The marker bytes of the beneficiary list's columns.
std::string marque(char c) { return std::string("\x1B") + c; }

class PosteDefinitionFacture : public ::testing::Test {
 protected:
  PosteDefinitionFacture()
      : dossier_({"Tables", "FSE", "Lots", "B2", "ARL", "Interf", "Simulateur"}),
        port_(thelvane::test::port_libre()) {}

  void SetUp() override {
    // Mode G reads both cards from their recorded cases.
    dossier_.profil("[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
                    "Serveur_port=" + std::to_string(port_) + "\r\nCas_PS=3\r\nCas_OB=1\r\n"
                    "Code_au_lecteur=O\r\nDate_du_jour=15/06/26\r\n"
                    "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") +
                    "\r\nSimulateur=" + dossier_.chemin("Simulateur") +
                    "\r\nTables=" + dossier_.chemin("Tables") + "\r\nFSE=" + dossier_.chemin("FSE") +
                    "\r\n[PS]\r\nCode_convention=1\r\nCode_sp\xE9" "cialit\xE9=01\r\n"
                    "[FSE]\r\nType=G\r\n[Terminal]\r\nAnalyse=O\r\n");
    thelvane::test::ecrire_fichier(dossier_.chemin("Tables/An3_421.tab"), "01+xxx+Tous+CPAM+xxx\r");
    Octets ps;
    thelvane::test::groupe(ps, 1, {"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"});
    thelvane::test::groupe(ps, 2, {"\x01", "0", "", "31", "4", "", "0", "", "75112345", "2", "",
                                   "", "1", "01", "24", "01", "0", "0", "0", "1", "1"});
    thelvane::test::ecrire_fichier(dossier_.chemin("Simulateur/CPS003.sim"),
                                   std::string(reinterpret_cast<const char*>(ps.data()), ps.size()));
    const Octets carte = thelvane::test::zone_carte("trois_beneficiaires.zone");
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Simulateur/OBD001.sim"),
        std::string(reinterpret_cast<const char*>(carte.data()), carte.size()));
    const std::string choix = "Choisir un patient dans la liste|500=MARTIN JULIE" + marque('R') +
                              "04/03/2010-1" + marque('f') + "()|OK\n";
    ::setenv("THELVANE_DIALOGUES", choix.c_str(), 1);
    ::setenv("THELVANE_DELAI_DIALOGUE", "5", 1);
    demarrage_ = thelvane::test::demarrer_application(dossier_);
    ::unsetenv("THELVANE_DIALOGUES");
    ::unsetenv("THELVANE_DELAI_DIALOGUE");
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  std::string demander(thelvane::test::ClientBoucleLocale& hote, const std::string& requete) {
    hote.envoyer(requete + kFin);
    return hote.recevoir(kFin);
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The server answers a refusal "OK/E" and the message; Erreurs.par keeps it for the host.
TEST_F(PosteDefinitionFacture, an_invoice_number_imposed_by_the_host_is_refused_with_its_message) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string ps = demander(hote, "EXEC://P");
  ASSERT_EQ(ps.rfind("OK/P", 0), 0u) << ps;
  const std::string patient = demander(hote, "EXEC://V");
  ASSERT_EQ(patient.rfind("OK/V", 0), 0u) << patient;
  const struct {
    const char* actes;
    std::string message;
  } cas[] = {
      {"[Facture]\r\nNumero=000000042\r\n", "Erreur de d\xE9" "finition du num\xE9ro de FSE"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.actes);
    thelvane::test::ecrire_fichier(dossier_.chemin("Interf/Actes.par"), c.actes);
    EXPECT_EQ(demander(hote, "EXEC://A"), "OK/E" + c.message + kFin);
    const std::string erreurs =
        thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Erreurs.par"));
    EXPECT_NE(erreurs.find("Message=" + c.message), std::string::npos) << erreurs;
  }
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("FSE/Numero.rpf")));
}

}  // namespace
