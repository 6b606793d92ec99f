// End to end, the cards' half of the invoice road with every real part: the headless application
// and the built kobosx on the test norm, the professional's CPS card (LECT1) and a first-generation
// patient card (VIT0) each in its card simulator behind our reader-access manager. What the card
// reads give is all the workstation takes: the practitioner's situation read from the CPS card
// carries its convention to the act entry, and the patient card's rights come from the card itself
// (no test-card file stands in for them in korum.ini).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "application_test.h"
#include "route_facture_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::lire_fichier;
using thelvane::test::lire_profil_python;

const std::string kFin = "\r\n.\r\n";

using PosteCartes = thelvane::test::PosteRouteCartes;

// The host reads the CPS card, then the patient card under it. Praticien.par holds the card's
// situation as the workstation reads it (billing number, convention, zones); Patient.par the
// beneficiary chosen out of the card's own rights: the household of the card, the insured
// person's NIR of its family zone, AMO rights open at the day's date.
TEST_F(PosteCartes, the_cards_read_at_the_reader_give_the_practitioner_and_the_patient) {
  EXPECT_EQ(lire_fichier(dossier_.chemin("korum.ini")).find("TESTKOB"), std::string::npos);
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  const std::string p = hote.demander("EXEC://P");
  EXPECT_EQ(p.rfind("OK/P", 0), 0u) << p;
  EXPECT_GT(commandes("cps.journal"), 0u);
  const std::string praticien = lire_profil_python(dossier_.chemin("Interf/Praticien.par"));
  for (const std::string ligne : {"PS.Num\xC3\xA9ro=75112345\n", "PS.Cat_carte=T\n", "PS.Code_convention=1\n",
                                  "PS.Code_zone_tarifaire=24\n", "PS.Code_zone_IK=0\n"})
    EXPECT_NE(praticien.find(ligne), std::string::npos) << ligne << praticien;

  const std::string v = hote.demander("EXEC://V");
  EXPECT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  EXPECT_GT(commandes("patient.journal"), 0u);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=45"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_NE(sortie.find("Lire Droits Carte ORBILE = 0"), std::string::npos);
  EXPECT_EQ(sortie.find("Erreur interne de structure Orbile"), std::string::npos);
  thelvane::test::verifier_patient_du_foyer(dossier_);
}

using thelvane::test::kConsultation;

// With both cards read at the reader, the act entry takes the card's practitioner under its
// tariff contract (no P2131) and the card's patient; the invoice is priced at the statutory rate,
// formatted, ciphered, signed by the CPS card and written.
TEST_F(PosteCartes, the_act_entry_takes_the_practitioner_and_the_patient_of_the_cards) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(kConsultation);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  EXPECT_EQ(sortie.find("P2131"), std::string::npos) << "the card's situation is under a tariff contract";
  for (const std::string etape : {"Lire Carte PS = 0", "Lire Droits Carte ORBILE = 0", "Controle complet = 0",
                                  "Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  const std::string resume = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string ligne :
       {"Facture.Cle_patient=MARTIN/PAUL/0/196803141/1234578123456\n", "Facture.Numero=000000001\n",
        "Tarification.Taux=70\n", "Tarification.Total_AMO=17.50\n", "Tarification.Total_assure=7.50\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
}

}  // namespace
