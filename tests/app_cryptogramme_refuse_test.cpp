// End to end: a secured invoice ([FSE] Type=S) whose patient card leaves the reader in the middle
// of its cryptogram. Both cards sit in the reader terminal of the reader-access manager's
// stand-in (the road's CPS card in LECT1, the household's first-generation card on its SCOT chip
// in VIT0); the card simulator of the patient card takes itself out right after it has answered
// the certification command (BC 80), so the chip's result is never read. kobosx's trace, as a
// reader of KOB.log sees it, names the call that failed: the cryptogram, not the card's kind that
// was read before it; the host is answered the signature's failure and no invoice is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using thelvane::test::contenu_ou_vide;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

// One consultation of the card's first beneficiary under the attending doctor's pathway.
const char* const kConsultation =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D7\r\nCode=C\r\nDate=12/06/26\r\n"
    "Montant_honoraires=25\r\nCoefficient=1\r\n[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
    "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";

// The secured road's workstation whose patient card is pulled out right after the chip was asked
// for its certificate; kobosx traces into traces/KOB.log.
class PosteCryptogrammeInterrompu : public thelvane::test::PosteRouteCartes {
 protected:
  std::string modele_patient() const override {
    EXPECT_TRUE(thelvane::test::ecrire_modele_foyer_scot(dossier_.chemin("scot_foyer_signe.modele")))
        << "no chip type in the card's model";
    return dossier_.chemin("scot_foyer_signe.modele");
  }

  void avant_demarrage() override {
    ASSERT_NO_FATAL_FAILURE(thelvane::test::factures_securisees(dossier_));
    ASSERT_NO_FATAL_FAILURE(thelvane::test::lots::activer_traces(dossier_));
    // The same card in VIT0, by a simulator that leaves the reader once it has answered BC 80.
    carte_patient_.retirer();
    const std::string prise = dossier_.chemin("racine/Library/Application Support/trelm/VIT0.carte");
    fs::remove(prise);
    const std::string cardsim = thelvane::test::dossier_sortie() + "/bin/cardsim";
    const std::string modele = dossier_.chemin("scot_foyer_signe.modele");
    const std::string journal = dossier_.chemin("patient.journal");
    const pid_t parent = ::getpid();
    simulateur_ = ::fork();
    ASSERT_GE(simulateur_, 0);
    if (simulateur_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::execl(cardsim.c_str(), "cardsim", "--ecoute", prise.c_str(), "--modele", modele.c_str(), "--journal",
              journal.c_str(), "--retrait-apres", "BC80", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    for (int i = 0; i < 1000 && !fs::exists(prise); ++i) ::usleep(10000);
    ASSERT_TRUE(fs::exists(prise)) << "the patient card's simulator listens";
  }

  void TearDown() override {
    PosteRouteCartes::TearDown();
    if (simulateur_ > 0) {
      ::kill(simulateur_, SIGTERM);
      int statut = 0;
      ::waitpid(simulateur_, &statut, 0);
    }
  }

  pid_t simulateur_ = -1;
};

// Both cards read at the reader, one consultation, then EXEC://A: the invoice is formatted and
// ciphered; the patient card is asked for its certificate (BC 80, in the card's journal) and
// leaves; the signature fails (0xFFFF, the host's error) and KOB.log's error line is the
// cryptogram's: "Type de carte non trouve. MGC_CalculerCryptogrammeOrbile retourne 0x...", never
// the line of the card's kind, which was read.
TEST_F(PosteCryptogrammeInterrompu, a_cryptogram_the_card_does_not_give_is_traced_as_the_cryptograms_failure) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 60s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"), std::string("OK/EErreur KORUM-Orbile n\xB0 FFFF") + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));

  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("Chiffrer Factures = 0"), std::string::npos) << sortie;
  EXPECT_NE(sortie.find("Signer Facture Orbile = FFFF"), std::string::npos) << sortie;
  EXPECT_NE(contenu_ou_vide(dossier_.chemin("patient.journal")).find("> BC 80 00 00 08"), std::string::npos)
      << "the chip was asked for its certificate";
  EXPECT_FALSE(fs::exists(dossier_.chemin("FSE/File000000001.fse")));

  // KOB.log as its reader sees it: the error lines of the signature, one a line.
  const std::string trace = contenu_ou_vide(dossier_.chemin("traces/KOB.log"));
  const std::string attendue = "Type de carte non trouve. MGC_CalculerCryptogrammeOrbile retourne 0x";
  const std::size_t p = trace.find(attendue);
  ASSERT_NE(p, std::string::npos) << thelvane::test::lots::fin_traces_kobosx(dossier_);
  const std::size_t debut = trace.rfind('\n', p) + 1;
  EXPECT_NE(trace.substr(debut, p - debut).find(" ERROR "), std::string::npos) << "an error line";
  EXPECT_EQ(trace.find("MGC_InfosCarte retourne"), std::string::npos)
      << "the card's kind was read: its line is not the failure's";
}

}  // namespace
