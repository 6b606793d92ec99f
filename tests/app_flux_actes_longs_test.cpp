// End to end: act fluxes of many acts. The headless application with its TCP command server and
// the built kobosx, both cards from their recorded cases, the act-coding framework on its test
// norm (fixtures/vod/norme) and the application's test-norm tables; a host drops an Actes.par of
// hundreds or thousands of consultations and runs the act entry and the formatting (EXEC://A).
// The answer comes within seconds whatever the number of acts (the bound here is generous; the
// figures are bench/flux_actes_bench's), and python3 reads the acts and amounts back from the
// summary Facture.par the workstation writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "application_test.h"
#include "facture_reelle_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;

const std::string kFin = "\r\n.\r\n";

class PosteFluxLong : public thelvane::test::PosteFactureReelle {
 protected:
  thelvane::test::ReglagesPosteFacture reglages() const override {
    // The CPS card in the reader LECT1 signs the invoice made, whose summary the host reads.
    return thelvane::test::reglages_cps_au_lecteur();
  }

  // Both cards read, the flux of `n` consultations dropped, EXEC://A asked: its answer, and
  // the time it took in `duree`.
  std::string facturer(int n, std::chrono::steady_clock::duration* duree) {
    thelvane::test::ClientBoucleLocale hote(port_, 30s, 300s);
    EXPECT_EQ(hote.demander("EXEC://P").rfind("OK/P", 0), 0u);
    EXPECT_EQ(hote.demander("EXEC://V").rfind("OK/VMARTIN/PAUL/", 0), 0u);
    deposer_actes(flux_consultations(n));
    const auto debut = std::chrono::steady_clock::now();
    const std::string reponse = hote.demander("EXEC://A");
    *duree = std::chrono::steady_clock::now() - debut;
    // The time it took, for the bench's record (bench/README.md); never asserted beyond the
    // generous bounds below.
    std::printf("[ flux    ] %d acts answered in %.2f s\n", n,
                std::chrono::duration<double>(*duree).count());
    return reponse;
  }

  // python3's reading of Facture.par: the number of acts, the set of their codes, the set of
  // their fees, then the invoice's totals (fees, statutory part, insured's part), one a line.
  std::string resume_python() const {
    const std::string script =
        "import configparser, sys\n"
        "c = configparser.RawConfigParser(strict=False)\n"
        "c.optionxform = str\n"
        "c.read_file(open(sys.argv[1], encoding='cp1252'))\n"
        "p = c['Prestation']\n"
        "codes = p['Code'].split('+')\n"
        "print(len(codes), sorted(set(codes)), sorted(set(p['Montant_honoraires'].split('+'))))\n"
        "t = c['Tarification'] if c.has_section('Tarification') else {}\n"
        "print(t.get('Total_honoraires'), t.get('Total_AMO'), t.get('Total_assure'))\n";
    std::string sortie;
    if (executer_commande("python3 -c " + entre_apostrophes(script) + " " +
                              entre_apostrophes(dossier_.chemin("Interf/Facture.par")),
                          &sortie) != 0)
      return "(unreadable) " + sortie;
    return sortie;
  }

  // The host's flux of `n` consultations (C, 25 euros) of one day, the rules that the recorded
  // beneficiary's quality, the insurance nature and the coefficient raise forced.
  static std::string flux_consultations(int n) {
    std::string codes;
    for (int i = 0; i < n; ++i) codes += i == 0 ? "C" : "+C";
    return "[Assurance]\r\nNature=10\r\nAccident=N\r\n[Prestation]\r\nDossier=D42\r\nCode=" + codes +
           "\r\nDate=12/06/26\r\nMontant_honoraires=25\r\nCoefficient=1\r\n"
           "[OSKA]\r\nNature_piece_justificative=0\r\n"
           "[For\xE7" "age]\r\nP2103=O\r\nP2104=O\r\nP2110=O\r\n"
           "[Prescription]\r\nDate=10/06/26\r\nNumero=75112345\r\nCle=6\r\nCode_specialite=1\r\n"
           "[MT]\r\nCode_PdS=03\r\nTop_MT=O\r\n";
  }
};

// 250 consultations: every act entered and priced, the final rules and the act-coding
// framework's full control pass, the invoice is formatted, signed by the CPS card and written.
// The summary lists the 250 acts at 25 euros and the totals at the statutory rate of 70 %.
TEST_F(PosteFluxLong, two_hundred_and_fifty_acts_are_priced_and_formatted_within_seconds) {
  std::chrono::steady_clock::duration duree{};
  EXPECT_EQ(facturer(250, &duree), "OK/A_000000001" + kFin);
  EXPECT_LT(duree, 60s);
  ASSERT_TRUE(thelvane::test::attendre_texte(dossier_.chemin("sortie.txt"), ">> KOB_Command fin : id=64"));
  EXPECT_NE(thelvane::test::lire_fichier(dossier_.chemin("sortie.txt")).find("Formater Factures = 0"),
            std::string::npos);
  EXPECT_EQ(resume_python(), "250 ['C'] ['25.00']\n6250.00 4375.00 1875.00\n");
}

// 2,000 consultations: the acts are entered until the invoice zone holds no more, and the act
// that does not fit is refused with its message, the series stopping there; the answer comes
// within seconds. The summary lists the acts entered, each at 25 euros, no total (the invoice
// was not closed). The bound is wider than the other case's, for the sanitized build on a
// loaded machine; a release build answers in a few seconds (bench/README.md records the times).
TEST_F(PosteFluxLong, two_thousand_acts_are_answered_within_seconds) {
  std::chrono::steady_clock::duration duree{};
  EXPECT_EQ(facturer(2000, &duree),
            "OK/EZone facture pleine : l'acte n'est pas ajout\xE9" + kFin);
  EXPECT_LT(duree, 150s);
  const std::string resume = resume_python();
  const long actes = std::strtol(resume.c_str(), nullptr, 10);
  EXPECT_GT(actes, 250) << resume;
  EXPECT_LT(actes, 2000) << resume;
  EXPECT_EQ(resume.substr(resume.find(' ')), " ['C'] ['25.00']\nNone None None\n") << resume;
}

}  // namespace
