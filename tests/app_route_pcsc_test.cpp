// End to end, the main road's first half through the running application with both cards in PC/SC
// readers: pcsc-lite's daemon with vsmartcard's vpcd, whose two slots are two readers, the card
// simulator (tools/cardsim) holding the road's CPS card in the first and the household's
// first-generation patient card (on a SCOT chip) in the second; the platform's PC/SC shim as the
// system's framework and the CPS card's PKCS#11 module stand-in over its token serving the first
// reader, under the workstation's system root; the reader-access manager installed with no
// resource. The headless application's profile names the two PC/SC readers as its PS and
// patient-card resources; a host drives it over TCP: both cards read, the CCAM and NGAP act flux
// entered, priced and controlled, the invoice secured (the patient card signs, then the CPS card)
// and written. Outside readers check each output. Only one pcscd runs on a machine: the test
// holds the lock "pcscd" and is skipped, saying why, where the daemon cannot run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "application_test.h"
#include "banc_pcscd.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "route_lots_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
namespace banc = thelvane::test::banc;
namespace lots = thelvane::test::lots;
using thelvane::test::lire_fichier;
using thelvane::test::ecrire_fichier;

const std::string kFin = "\r\n.\r\n";
const std::string kLecteurCPS = banc::NOM_LECTEUR;               // vpcd's first slot
const std::string kLecteurPatient = banc::NOM_SECOND_LECTEUR;    // its second slot

// Amounts in cents as the summary writes them ("66.95").
std::string euros(long centimes) {
  const std::string c = std::to_string(centimes % 100);
  return std::to_string(centimes / 100) + "." + (c.size() < 2 ? "0" : "") + c;
}
// A rate of a base, in cents rounded to the nearest, halves up.
long part(long base, long taux) { return (base * taux * 2 + 100) / 200; }

// The workstation of the road whose cards sit in PC/SC readers: the installation of the invoice
// road with the CPS card at the reader (the platform's PC/SC framework under the system root, the
// CPS authority's root in korum.ini, the card's code typed on the reader's keypad), then the
// reader-access manager left with no resource, the PKCS#11 module stand-in serving the first
// PC/SC reader, the profile naming the two PC/SC readers and no recorded case, invoices of type
// S; pcscd and the two card simulators started before the program.
class PosteRoutePCSC : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    thelvane::test::ReglagesPosteFacture r = thelvane::test::reglages_cps_au_lecteur();
    r.zone_patient_texte.clear();
    r.dialogues = "Choisir un patient dans la liste|ligne=0|Entree\n";
    return r;
  }

  void SetUp() override {
    if (const std::string raison = banc::empechement(); !raison.empty()) GTEST_SKIP() << raison;
    PosteFactureReelle::SetUp();
  }

  void avant_demarrage() override {
    // The installation put the CPS card behind the reader-access manager: it goes, and the
    // manager keeps no resource.
    carte_cps_.retirer();
    ecrire_fichier(dossier_.chemin("racine/Library/Preferences/trelm.ini"), "[TRELM]\r\nVersion=0401\r\n");
    remplacer(dossier_.chemin("racine/usr/local/lib/p11proxy.conf"), "lecteur = LECT1 |",
              "lecteur = " + kLecteurCPS + " |");
    const std::string ini = dossier_.chemin("ThelvaneOSX.ini");
    remplacer(ini, "Cas_PS=3\r\n", "");
    remplacer(ini, "Cas_OB=1\r\n", "");
    remplacer(ini, "NomRessourcePS=LECT1\r\n",
              "NomRessourcePS=" + kLecteurCPS + "\r\nNomRessourceLecteur=" + kLecteurPatient + "\r\n");
    thelvane::test::factures_securisees(dossier_);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(thelvane::test::ecrire_modele_cps_route(dossier_.chemin("cps_route.modele")))
        << "the rig's CPS card model";
    ASSERT_TRUE(thelvane::test::ecrire_modele_foyer_scot(dossier_.chemin("scot_foyer_signe.modele")))
        << "the household's card model";
    thelvane::test::creer_dossiers(dossier_.chemin("banc"));
    ASSERT_TRUE(banc_.demarrer(static_cast<unsigned>(::getpid()) * 31u)) << banc_.erreur();
    ASSERT_TRUE(banc_.inserer(dossier_.chemin("cps_route.modele"), dossier_.chemin("cps.journal")))
        << banc_.erreur();
    ASSERT_TRUE(banc_.inserer_second(dossier_.chemin("scot_foyer_signe.modele"), dossier_.chemin("patient.journal")))
        << banc_.erreur();
  }

  void TearDown() override {
    PosteFactureReelle::TearDown();
    banc_.arreter();
  }

  // `avant` replaced by `apres` in the file, once; a failure when absent.
  static void remplacer(const std::string& fichier, const std::string& avant, const std::string& apres) {
    std::string texte = lire_fichier(fichier);
    const auto p = texte.find(avant);
    ASSERT_NE(p, std::string::npos) << avant << " in " << fichier;
    texte.replace(p, avant.size(), apres);
    ecrire_fichier(fichier, texte);
  }

  // The commands a card simulator's journal holds ("> " lines).
  std::size_t commandes(const std::string& journal) const {
    const std::string texte = thelvane::test::contenu_ou_vide(dossier_.chemin(journal));
    std::size_t n = 0;
    for (std::size_t p = texte.find("> "); p != std::string::npos; p = texte.find("\n> ", p + 1)) ++n;
    return n;
  }

  std::string sortie() const { return thelvane::test::contenu_ou_vide(dossier_.chemin("sortie.txt")); }
  std::string journaux() const {
    return sortie() + "\n--- Analyse.txt\n" + thelvane::test::contenu_ou_vide(dossier_.chemin("Analyse.txt")) +
           "\n--- pcscd\n" + thelvane::test::contenu_ou_vide(dossier_.chemin("banc/pcscd.log")) +
           "\n--- cardsim\n" + thelvane::test::contenu_ou_vide(dossier_.chemin("banc/cardsim.log")) +
           "\n--- cps.journal (the CPS card's commands and answers)\n" +
           thelvane::test::contenu_ou_vide(dossier_.chemin("cps.journal"));
  }

  banc::Banc banc_{dossier_.chemin("banc"), thelvane::test::dossier_sortie() + "/bin/cardsim"};
};

// The host reads the CPS card in the first PC/SC reader (EXEC://P: the practitioner is the card's
// billing number), then the patient card in the second under it (EXEC://V: the household's first
// beneficiary, MARTIN PAUL), each simulator answering the card layer's commands through pcscd;
// drops the CCAM and NGAP act flux and runs EXEC://A: the acts are priced at the statutory rate,
// pass the full control, and command 64 formats the invoice, ciphers it, has the patient card in
// the second reader sign it, then the CPS card in the first, and writes its files. The summary is
// read by python3; the stored part, unscrambled, by python3 and openssl (verifier_partie_securisee).
TEST_F(PosteRoutePCSC, both_cards_in_pcsc_readers_make_an_invoice_signed_by_the_patient_card_then_the_cps_card) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  ASSERT_EQ(p.rfind("OK/P", 0), 0u) << p << journaux();
  EXPECT_GT(commandes("cps.journal"), 0u);
  const std::string praticien = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Praticien.par"));
  EXPECT_NE(praticien.find("PS.Num\xC3\xA9ro=75112345\n"), std::string::npos) << praticien;

  EXPECT_EQ(commandes("patient.journal"), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v << journaux();
  EXPECT_GT(commandes("patient.journal"), 0u);
  const std::string patient = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Patient.par"));
  for (const std::string ligne :
       {"B\xC3\xA9n\xC3\xA9" "ficiaire.Num\xC3\xA9ro=1234578123456\n", "M\xC3\xA9" "dico_administratif.Nbenef=2\n"})
    EXPECT_NE(patient.find(ligne), std::string::npos) << ligne << patient;

  deposer_actes(thelvane::test::kCCAMEtNGAP);
  ASSERT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin) << journaux();
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string s = sortie();
  for (const std::string& etape : std::vector<std::string>{
           "RessourceLecteur : " + kLecteurPatient, "Lire Droits Carte ORBILE = 0", "Taux de base pour ATM = 70%",
           "Controle complet = 0 ", "Ressource PS : " + kLecteurCPS, "ModeSecur 3", "Formater Factures = 0",
           "Chiffrer Factures = 0", "Signer Facture Orbile = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(s.find(etape), std::string::npos) << etape << "\n" << journaux();

  // The consultation's fee, and the CCAM act's: its phase on grid 1 (41.80) and the modifier U's
  // flat amount (25.15); the statutory part at 70 % of each.
  const long consultation = 2500, ccam = 4180 + 2515;
  const long amo = part(consultation, 70) + part(ccam, 70);
  const std::string resume = thelvane::test::lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string& ligne : std::vector<std::string>{
           "Facture.Numero=000000001\n", "Facture.Cle_patient=MARTIN/PAUL/0/196803141/1234578123456\n",
           "Prestation.Code=C+CCAM\n", "Prestation.Modificateurs_CCAM=N\xC3\xA9" "ant+U___\n",
           "Prestation.Montant_honoraires=" + euros(consultation) + "+" + euros(ccam) + "\n",
           "Tarification.Taux=70+70\n", "Tarification.Total_AMO=" + euros(amo) + "\n",
           "Tarification.Total_assure=" + euros(consultation + ccam - amo) + "\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;

  const std::string clair = dossier_.chemin("fse.clair");
  const std::string partie = lots::en_clair(dossier_.chemin("FSE/File000000001.fse"), clair);
  ASSERT_FALSE(partie.empty());
  ASSERT_EQ(partie.size() % 128, 0u);
  EXPECT_EQ(partie.substr(11, 13), "1234578123456") << "the card's insured person";
  ASSERT_NO_FATAL_FAILURE(thelvane::test::verifier_partie_securisee(clair, dossier_.chemin("signature")));
  EXPECT_EQ(lots::cle_profil(dossier_.chemin("FSE/File000000001.hif"), "000000001", "NumPS"), "75112345");
}

}  // namespace
