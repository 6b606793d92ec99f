// End to end: the headless application with its TCP command server, both cards read from their
// recorded cases, and a host program that drops Actes.par and runs the act entry (command 61)
// silently: the invoice definition refuses an invoice number the host imposes, with its message
// in the answer and in Erreurs.par, and stores no invoice counter.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "application_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;
using thelvane::test::Octets;

const std::string kFin = "\r\n.\r\n";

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
    // The fund table and the supporting documents that mode G asks for.
    thelvane::test::ecrire_tables_facture(dossier_);
    thelvane::test::ecrire_cas_carte_ps(dossier_);
    thelvane::test::ecrire_cas_carte_patient(dossier_);
    demarrage_ =
        thelvane::test::demarrer_avec_dialogues(dossier_, thelvane::test::choix_martin_julie());
    ASSERT_GT(demarrage_.pid, 0) << demarrage_.echec;
  }
  void TearDown() override {
    if (demarrage_.pid > 0) thelvane::test::arreter_application(demarrage_.pid);
  }

  thelvane::test::DossierApplication dossier_;
  int port_;
  thelvane::test::Demarrage demarrage_;
};

// The server answers a refusal "OK/E" and the message (the command's result letter 'E'); a
// protocol failure alone would be "KO/". Erreurs.par keeps the message for the host. Each row is
// one flux the host drops before running the act entry; no row numbers an invoice.
TEST_F(PosteDefinitionFacture, each_refused_flux_answers_its_message_and_numbers_nothing) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string ps = hote.demander("EXEC://P");
  ASSERT_EQ(ps.rfind("OK/P", 0), 0u) << ps;
  const std::string patient = hote.demander("EXEC://V");
  ASSERT_EQ(patient, "OK/VMARTIN/JULIE/6/201003041/1750569123456" + kFin);
  const struct {
    const char* actes;
    bool centre_de_sante;  // CS.par in the application folder
    std::string message;
  } cas[] = {
      {"[Facture]\r\nNumero=000000042\r\n", false,
       "Erreur de d\xE9" "finition du num\xE9ro de FSE"},
      {"[Assurance]\r\nNature=10\r\nAccident=N\r\n", true,
       "FSE pour PS en activit\xE9 lib\xE9rale non accept\xE9" "e"},
      {"[Assurance]\r\nForcage_ALD=X\r\n", false, "Erreur de saisie For\xE7" "age ALD"},
      {"[Prestation]\r\nCle_praticien=751999998\r\n", false,
       "Erreur d'identification du praticien op\xE9rant de la facture\nValeur en flux : 751999998"
       "\nValeur interne : 751123452"},
      {"[Prestation]\r\nCle_patient=DURAND/ZOE\r\n", false,
       "Erreur d'identification du patient objet de la facture\nValeur en flux : DURAND/ZOE\n"
       "Valeur interne : MARTIN/JULIE/6/201003041/1750569123456"},
      {"[Assurance]\r\nNature=10\r\n", false, "Erreur de saisie AVP"},
      {"[Assurance]\r\nNature=41\r\nOrganisme=011234567\r\n", false, "Erreur de saisie Date AT"},
      {"[Assurance]\r\nNature=30\r\nDate=31/02/26\r\n", false,
       "Erreur de saisie Date maternit\xE9"},
      {"[Assurance]\r\nNature=41\r\nDate=02/03/26\r\nOrganisme=021234567\r\nNumero=26031512\r\n"
       "Cle=2\r\n",
       false, "Saisie de num\xE9ro d'AT illicite hors r\xE9gime g\xE9n\xE9ral"},
      {"[Assurance]\r\nNature=41\r\nDate=02/03/26\r\nOrganisme=011234567\r\nNumero=26031512\r\n"
       "Cle=1\r\n",
       false, "Erreur de saisie de la cl\xE9 ou du num\xE9ro d'AT"},
      {"[Assurance]\r\nNature=10\r\nAccident=N\r\n", false, "Erreur de saisie Nature"},
      {"[Assurance]\r\nNature=10\r\nAccident=N\r\n[OSKA]\r\nNature_piece_justificative=2\r\n",
       false, "Erreur de saisie Code origine"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.actes);
    thelvane::test::ecrire_fichier(dossier_.chemin("Interf/Actes.par"), c.actes);
    if (c.centre_de_sante) thelvane::test::ecrire_fichier(dossier_.chemin("CS.par"), "");
    EXPECT_EQ(hote.demander("EXEC://A"), "OK/E" + c.message + kFin);
    const std::string erreurs =
        thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Erreurs.par"));
    // The errors file holds one line per message: a line break is kept as "\\".
    std::string une_ligne = c.message;
    std::replace(une_ligne.begin(), une_ligne.end(), '\n', '\\');
    EXPECT_NE(erreurs.find("Message=" + une_ligne), std::string::npos) << erreurs;
    std::remove(dossier_.chemin("CS.par").c_str());
  }
  EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("FSE/Numero.rpf")));
}

// A flux the definition accepts up to the general rules: without the act-coding framework they
// refuse a practitioner whose speciality prices through it, the message goes back to the host,
// and the number stays in the check copy only (the counter is stored when an invoice is written),
// so the next invoice takes the same number; the dossier is listed only after the rules.
TEST_F(PosteDefinitionFacture, an_accepted_flux_stops_at_the_general_rules_and_keeps_its_number) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/JULIE/", 0), 0u);
  const std::string copie = "[KORUM-Orbile]\r\nNumero_FSE=000000001";
  for (int fois = 0; fois < 2; ++fois) {
    SCOPED_TRACE(fois);
    thelvane::test::ecrire_fichier(
        dossier_.chemin("Interf/Actes.par"),
        "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\n"
        "[OSKA]\r\nNature_piece_justificative=0\r\n");
    EXPECT_EQ(hote.demander("EXEC://A"), "OK/EBiblioth\xE8que VOD non disponible" + kFin);
    EXPECT_EQ(thelvane::test::contenu_ou_vide(dossier_.chemin("FSE/Numerob.rpf")), copie);
    EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("FSE/Numero.rpf")));
    EXPECT_FALSE(thelvane::test::existe(dossier_.chemin("FSE/ListDoss.ind")));
  }
  const std::string erreurs = thelvane::test::contenu_ou_vide(dossier_.chemin("Interf/Erreurs.par"));
  EXPECT_NE(erreurs.find("Biblioth\xE8que VOD non disponible"), std::string::npos) << erreurs;
}

}  // namespace
