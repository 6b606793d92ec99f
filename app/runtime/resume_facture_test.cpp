/*
 * Runs Resume_EcrireCle on a real file in a temporary folder and checks the result with an
 * independent reader, Python's configparser. Each case writes its keys through ecrire, then
 * fichier_relu flushes the file and passes it to relire, whose sorted JSON is compared as one
 * string.
 */
#include "resume_facture.h"

#include <gtest/gtest.h>

#include <string>

#include "profils.h"
#include "support_test.h"

namespace {

using thelvane::test::entre_apostrophes;

// Python's configparser reads a summary file (Windows-1252, keys kept as written) and answers
// it as JSON, sections and keys sorted, empty sections left out.
std::string relire(const std::string& fichier) {
  // By default configparser also splits at ':' and lowercases keys; both are turned off here. A
  // file it cannot open is skipped silently, so a missing file reads as {} and not as a failed
  // command.
  const std::string script =
      "import configparser, json, sys\n"
      "p = configparser.RawConfigParser(delimiters=('=',))\n"
      "p.optionxform = str\n"
      "p.read(sys.argv[1], encoding='cp1252')\n"
      "print(json.dumps({s: dict(p[s]) for s in p.sections() if len(p[s])}, sort_keys=True))\n";
  std::string sortie;
  const int statut = thelvane::test::executer_commande(
      "python3 -c " + entre_apostrophes(script) + " " + entre_apostrophes(fichier), &sortie);
  EXPECT_EQ(statut, 0) << sortie;
  if (!sortie.empty() && sortie.back() == '\n') sortie.pop_back();
  return sortie;
}

struct ResumeFacture : ::testing::Test {
  thelvane::test::DossierTemporaire dossier;
  // Built from dossier, so it must stay declared after it.
  std::string fichier = dossier / "Facture.par";
  void TearDown() override { Ini_ReinitialiserPourTests(); }
  void ecrire(int transpose, int32_t acte, const char* section, const char* cle,
              const char* valeur) {
    EXPECT_EQ(Resume_EcrireCle(transpose, acte, "Prestation", section, cle, valeur,
                               fichier.c_str()),
              1);
  }
  std::string fichier_relu() {
    // An all-null section, key and value is the Win32 form for flushing the cached file; the
    // Python process sees only what is on disk.
    EXPECT_EQ(WritePrivateProfileString(nullptr, nullptr, nullptr, fichier.c_str()), 1);
    return relire(fichier);
  }
};

TEST_F(ResumeFacture, list_layout_joins_the_acts_values_and_deletes_only_for_the_first_act) {
  ecrire(0, 0, "Facture", "Numero", "000000042");
  ecrire(0, 0, "Facture", "Type", "S");
  ecrire(0, 1, "Prestation", "Code", "C");
  ecrire(0, 2, "Prestation", "Code", "K");
  ecrire(0, 3, "Prestation", "Code", "AMI");
  // Code has grown from C to C+K to C+K+AMI by now, and stays so.
  ecrire(0, 2, "Prestation", "Code", nullptr);  // a later act deletes nothing
  ecrire(0, 1, "Acte", "Date", "01/06/2026");
  ecrire(0, 1, "Facture", "Type", nullptr);  // the first act deletes
  ecrire(1, -1, "Facture", "Mode", "2");     // no act number: the plain key even transposed
  EXPECT_EQ(fichier_relu(),
            R"({"Acte": {"Date": "01/06/2026"}, "Facture": {"Mode": "2", "Numero": "000000042"}, )"
            R"("Prestation": {"Code": "C+K+AMI"}})");
}

TEST_F(ResumeFacture, transposed_layout_writes_each_act_in_its_own_section) {
  ecrire(1, 0, "Facture", "Numero", "000000042");
  ecrire(1, 1, "Prestation", "Code", "C");
  ecrire(1, 2, "Prestation", "Code", "K");
  ecrire(1, 2, "Acte", "Date", "01/06/2026");  // prefixed by its own section
  ecrire(1, 2, "Acte", "Date", "02/06/2026");
  ecrire(1, 3, "Prestation", "Montant", "25.00");
  ecrire(1, 3, "Prestation", "Montant", nullptr);  // deleted in the act's own section
  ecrire(1, 1, "Prestation", "Code", nullptr);
  // Prestation_1 and Prestation_3 have lost their only key, and relire drops empty sections. The
  // two dates of act 2 are joined by '+', since a second write to the same key appends here too.
  EXPECT_EQ(fichier_relu(),
            R"({"Facture": {"Numero": "000000042"}, )"
            R"("Prestation_2": {"Acte_Date": "01/06/2026+02/06/2026", "Code": "K"}})");
}

}  // namespace
