// End to end, the acts of the invoice's road: the headless application with its TCP command
// server and the built kobosx, both cards from their recorded cases, the act-coding framework on
// its test norm (fixtures/vod/norme) and the application's test-norm tables (fixtures/norme_tab).
// A host drops an act flux and runs the act entry (command 61): every act is entered and priced,
// the final rules hand the invoice to the act-coding framework's full control, and the summary's
// amounts are read back by python3; a nurse's invoice with a device line is then formatted,
// ciphered, signed by the CPS card in the reader and written, its stored records read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "route_facture_test.h"
#include "poste_cartes_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
using thelvane::test::kCCAMEtNGAP;

const std::string kFin = "\r\n.\r\n";

using thelvane::test::lire_profil_python;

// The workstation with the built kobosx and the patient card of one insured person covered
// through 2026 without a complementary insurer (a test card, as the CPS card in the reader LECT1
// is one: it signs test invoices only); the practitioner is the recorded CPS card's (convention
// 1, general practice) unless a case writes its own. The invoices go the whole road, so that the
// summary Facture.par the host reads is the one of an invoice made.
class PosteRouteActes : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    return thelvane::test::reglages_cps_au_lecteur();
  }
};


// Amounts in cents as the summary writes them ("66.95").
std::string euros(long centimes) {
  const std::string c = std::to_string(centimes % 100);
  return std::to_string(centimes / 100) + "." + (c.size() < 2 ? "0" : "") + c;
}
// A rate of a base, in cents rounded to the nearest, halves up.
long part(long base, long taux) { return (base * taux * 2 + 100) / 200; }

// The host reads both cards and drops a consultation and the CCAM act with its modifier U, whose
// fee it leaves to the workstation ("?"). The CCAM act's fee is its base from the act-coding
// framework: the unit price of its phase on the grid of the practitioner's and the
// beneficiary's contexts (sector 1 for convention 1, every beneficiary without CMU-C: grid 1,
// 41.80) plus the modifier's flat amount on that grid (25.15, coefficient 1). The final rules
// hand the invoice to the full control, which passes it (the act is allowed under the invoice's
// illness insurance and for a general practitioner); the invoice is priced at the statutory rate
// of 70 % for both acts, the statutory part paid by third party, formatted, signed by the CPS
// card and written. python3 reads the summary's amounts.
TEST_F(PosteRouteActes, a_ccam_act_with_its_modifier_and_an_ngap_act_are_priced_and_pass_the_full_control) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(kCCAMEtNGAP);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape :
       {"Recherche en table 41 (conv, contrat tarif., spec) : \n->1\n->N\n->NEANT\n=>1",
        "Recherche en table 42 (CMU-C, ACS, ...) : \n->AUCUNE\n=>1", "Taux de base pour ATM = 70%",
        "R\xE8gles finales", "Controle complet = 0 ", "Formater Factures = 0", "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;

  const long consultation = 2500, ccam = 4180 + 2515;
  const long amo = part(consultation, 70) + part(ccam, 70);
  const std::string resume = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string& ligne : std::vector<std::string>{
           "Prestation.Code=C+CCAM\n", "Prestation.Code_CCAM=N\xC3\xA9" "ant+BACA008\n",
        "Prestation.Modificateurs_CCAM=N\xC3\xA9" "ant+U___\n",
        "Prestation.Montant_honoraires=" + euros(consultation) + "+" + euros(ccam) + "\n",
        "Tarification.Taux=70+70\n",
        "Tarification.Base_remboursement_theorique=" + std::to_string(consultation) + "+" + std::to_string(ccam) + "\n",
        "Tarification.Base_remboursement=" + euros(consultation) + "+" + euros(ccam) + "\n",
        "Tarification.Total_honoraires=" + euros(consultation + ccam) + "\n",
        "Tarification.Montant_remboursable_AMO=" + euros(part(consultation, 70)) + "+" + euros(part(ccam, 70)) + "\n",
        "Tarification.Total_AMO=" + euros(amo) + "\n",
        "Tarification.Total_assure=" + euros(consultation + ccam - amo) + "\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
}

// The CCAM act alone on 12 June, three days before the day of the invoice (15 June), against its
// prescription's date, the host dropping it twice: prescribed on 14 June, two days after it was
// done, it is refused by the per-act rules; with no prescription at all it is priced (its phase
// on grid 1, 41.80, at 70 %), passes the full control and the invoice is formatted, signed and
// written: the day of the invoice is no prescription's date.
TEST_F(PosteRouteActes, a_ccam_act_is_held_to_its_prescription_s_date_and_to_none_without_one) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(thelvane::test::ccam_sans_modificateur(
      "D51", "12/06/26", "[Prescription]\r\nDate=14/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"));
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/EDate des soins incompatible avec celle de la prescription [1]" + kFin);

  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(thelvane::test::ccam_sans_modificateur("D52", "12/06/26", ""));
  const std::string r = hote.demander("EXEC://A");
  EXPECT_EQ(r.rfind("OK/A_00000000", 0), 0u) << r;
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape : {"Taux de base pour ATM = 70%", "Controle complet = 0 ", "Formater Factures = 0",
                                  "Signer Facture CPS = 0"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;
  const long ccam = 4180;
  const std::string resume = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string& ligne : std::vector<std::string>{
           "Prestation.Code=CCAM\n", "Prestation.Date=12/06/26\n", "Prestation.Code_CCAM=BACA008\n",
           "Prestation.Montant_honoraires=" + euros(ccam) + "\n", "Tarification.Taux=70\n",
           "Tarification.Total_AMO=" + euros(part(ccam, 70)) + "\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;
  EXPECT_EQ(resume.find("Prescription."), std::string::npos) << resume;
}

// Reads an invoice part (128-byte records) the way an outside reader does, against the test
// norm's record layout, and prints the B2 records' types ("5 " as "5_") on one line, then one
// line per LPP item record (4S): its code (12, 7), quantity (19, 3), unit amount (37, 8) and
// amount total (45, 8) in cents, positions from 1. The typed records that the cipher and the
// signature append (their type a letter) are not B2 records.
const char* const kLireLignesLPP = R"(import sys
d = open(sys.argv[1], 'rb').read()
enr = [d[i:i + 128] for i in range(0, len(d), 128)]
b2 = [e for e in enr if e[0:1].isdigit()]
print(' '.join((chr(e[0]) + chr(e[35])).replace(' ', '_') for e in b2))
for e in b2:
    if e[0:1] + e[35:36] == b'4S':
        print(e[11:18].decode(), int(e[18:21]), int(e[36:44]), int(e[44:52]))
)";

// The workstation whose practitioner is a nurse (speciality 24, of the auxiliaries' class,
// convention 1): the recorded CPS card's practice situation with that speciality, the CPS card
// in the reader LECT1 signing its invoices, the insured person's card a test card as that card
// wants. Device lines (LPP) are entered for the auxiliaries' and the pharmacists' acts only, and
// the act-coding block (a CCAM code, its activity and modifiers) for every other practitioner
// only: one invoice never holds both, so the device line goes on a nurse's invoice beside an
// NGAP act.
class PosteRouteActesInfirmier : public PosteRouteActes {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    return thelvane::test::reglages_cps_au_lecteur();
  }

  // The written invoice of that number: its files are there, and its stored part, unscrambled by
  // the tools' reader, read by python3 (kLireLignesLPP); the reader's failure otherwise.
  std::string lire_enregistrements(const std::string& numero) const {
    const std::string base = dossier_.chemin("FSE/File" + numero + ".");
    for (const char* ext : {"fse", "hif", "kob", "inf"})
      if (!std::filesystem::exists(base + ext)) return std::string("no file .") + ext;
    const std::string clair = dossier_.chemin(numero + ".clair");
    std::string sortie;
    if (executer_commande(thelvane::test::dossier_sortie() + "/bin/lire_brouille " + entre_apostrophes(base + "fse") +
                              " > " + entre_apostrophes(clair),
                          &sortie) != 0)
      return "lire_brouille: " + sortie;
    if (executer_commande("python3 -c " + entre_apostrophes(kLireLignesLPP) + " " + entre_apostrophes(clair),
                          &sortie) != 0)
      return "python3: " + sortie;
    return sortie;
  }

  void avant_demarrage() override {
    thelvane::test::Octets ps;
    thelvane::test::groupe(ps, 1, {"0", "8", "00012345678", "", "31", "DUPONT", "JEAN", "R"});
    thelvane::test::groupe(ps, 2, {"\x01", "0", "", "31", "4", "", "0", "", "75112345", "2", "", "", "1", "24",
                                   "24", "01", "0", "0", "0", "1", "1"});
    thelvane::test::ecrire_fichier(dossier_.chemin("Simulateur/CPS003.sim"),
                                   std::string(reinterpret_cast<const char*>(ps.data()), ps.size()));
  }
};

// A K act of coefficient 2 whose fee the workstation computes ("?"), and a wheelchair (LPP
// 1234567) delivered under the device act AAD at its fee, both on 12 June, prescribed on 10 June;
// the care-pathway rule forced from the flux.
const std::string kLPPEtNGAP =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=K+AAD\r\n"
    "Date=12/06/26+12/06/26\r\nMontant_honoraires=?+120\r\nCoefficient=2+1\r\n"
    "Code_affin\xE9=0+1234567\r\n"
    "[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\nP2150=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n";
// The same acts in the other order, under another case number (the workstation takes a case
// number once): the wheelchair's act first.
const std::string kLPPPuisNGAP =
    "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D43\r\nCode=AAD+K\r\n"
    "Date=12/06/26+12/06/26\r\nMontant_honoraires=120+?\r\nCoefficient=1+2\r\n"
    "Code_affin\xE9=1234567+0\r\n"
    "[OSKA]\r\nNature_piece_justificative=0\r\n"
    "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\nP2150=O\r\n"
    "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n";

// The host reads both cards and drops the nurse's two acts. The device act carries its LPP line
// (group 1730: the code, a purchase, the act's date, the LPP table's tariff 120.00 for one unit),
// its unit price is the line's amount; the K act is priced from the conventional tariff of the
// nurse's speciality (12.00 a unit). The full control passes the invoice; the K act is reimbursed
// at its base rate of 75 %, the device at 60 %. python3 reads the summary's amounts. Command 64
// formats the invoice, its LPP line (appended after the act's own groups) taken in its act's
// block, ciphers it and has the CPS card sign it, then writes its files: python3 reads the
// stored part, an act record for each act and, after the device act's, the LPP line's record
// with its code, quantity, unit amount and amount total.
TEST_F(PosteRouteActesInfirmier, a_device_line_and_an_ngap_act_are_priced_controlled_and_written) {
  thelvane::test::ClientBoucleLocale hote(port_, 30s, 30s);
  ASSERT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
  const std::string v = hote.demander("EXEC://V");
  ASSERT_EQ(v.rfind("OK/VMARTIN/PAUL/", 0), 0u) << v;
  deposer_actes(kLPPEtNGAP);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000001" + kFin);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  const std::string sortie = lire_fichier(dossier_.chemin("sortie.txt"));
  for (const std::string etape :
       {"Taux de base pour K = 75%", "Taux de base pour AAD = 60%", "R\xE8gles finales", "Controle complet = 0 ",
        "Formater Factures = 0", "Chiffrer Factures = 0", "Signer Facture CPS = 0",
        "Ident. Structure = 1730, (longueur = 053)\nChamp 001, (001)  <2>\nChamp 002, (007)  <1234567>\n"
        "Champ 003, (001)  <A>\nChamp 004, (000)  <>\nChamp 005, (012)  <202606120000>\n"
        "Champ 006, (000)  <>\nChamp 007, (005)  <12000>\nChamp 008, (001)  <1>\n"})
    EXPECT_NE(sortie.find(etape), std::string::npos) << etape;

  const long k = 2 * 1200, lpp = 12000;
  const long amo = part(k, 75) + part(lpp, 60);
  const std::string resume = lire_profil_python(dossier_.chemin("Interf/Facture.par"));
  for (const std::string& ligne : std::vector<std::string>{
           "Prestation.Code=K+AAD\n", "Prestation.Code_affine=0+1234567\n",
           "Prestation.Montant_honoraires=" + euros(k) + "+" + euros(lpp) + "\n", "Tarification.Taux=75+60\n",
           "Tarification.Base_remboursement=" + euros(k) + "+" + euros(lpp) + "\n",
           "Tarification.Total_honoraires=" + euros(k + lpp) + "\n",
           "Tarification.Montant_remboursable_AMO=" + euros(part(k, 75)) + "+" + euros(part(lpp, 60)) + "\n",
           "Tarification.Total_AMO=" + euros(amo) + "\n",
           "Tarification.Total_assure=" + euros(k + lpp - amo) + "\n"})
    EXPECT_NE(resume.find(ligne), std::string::npos) << ligne << resume;

  const std::string ligne_lpp = "1234567 1 " + std::to_string(lpp) + " " + std::to_string(lpp) + "\n";
  EXPECT_EQ(lire_enregistrements("000000001"), "2A 1A 4A 4A 4S 5_\n" + ligne_lpp);

  // The same patient's next invoice, the device act first: its LPP record stays an LPP record
  // after its act's record, though an act record follows it.
  ASSERT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
  deposer_actes(kLPPPuisNGAP);
  EXPECT_EQ(hote.demander("EXEC://A"), "OK/A_000000002" + kFin);
  EXPECT_EQ(lire_enregistrements("000000002"), "2A 1A 4A 4S 4A 5_\n" + ligne_lpp);
}

}  // namespace
