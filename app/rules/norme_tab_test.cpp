// The test norm of .tab tables as the build generates it and the tables engine reads it.
#include "norme_tab_test.h"

#include <gtest/gtest.h>

#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "fichiers_memoire.h"
#include "oracle_python_test.h"
#include "support_test.h"
#include "tables_tab.h"

namespace {

using namespace thelvane::cp1252;

// Base names shared by each source (.txt) and its generated table (.tab); a table added here is
// checked by the first test, which also expects one answer per name.
constexpr const char* kTables[] = {"Specialx", "tabcodig", "Tablmat", "Tablcomp", "Qualite"};

// Python's own codecs read each generated table as Windows-1252 with CR LF line ends and find
// its source's text without the comment lines.
constexpr const char* kRelecture = R"(
import sys
for nom in sys.stdin.read().split():
    source, table = nom.split('=')
    attendu = ''.join(l for l in open(source, encoding='utf-8').read().splitlines(True)
                      if not l.startswith('# '))
    octets = open(table, 'rb').read()
    lu = octets.decode('cp1252')
    ok = octets.count(b'\n') == octets.count(b'\r\n') and lu.replace('\r\n', '\n') == attendu
    print(('same ' if ok else 'differs ') + table)
)";

TEST(NormeTab, each_table_is_its_source_in_windows_1252_with_crlf_lines) {
  std::string entree;
  // One "source=table" pair per line. The script splits on white space and then on '=', so neither
  // path may contain a space or an '='.
  for (const char* t : kTables)
    entree += thelvane::test::dossier_sources() + "/fixtures/norme_tab/" + t + ".txt=" +
              thelvane::test::dossier_norme_tab() + "/" + t + ".tab\n";
  const auto sortie = thelvane::test::executer_python(kRelecture, entree);
  // A byte that cp1252 cannot decode raises in the script, which then exits with an error and
  // gives no output at all, so this also catches badly encoded tables.
  ASSERT_TRUE(sortie) << "python3 cannot read the tables";
  for (const std::string& ligne : thelvane::test::lignes_de(*sortie))
    EXPECT_EQ(ligne.rfind("same ", 0), 0u) << ligne;
  // The loop would pass on empty output; the count makes sure every table was answered for.
  EXPECT_EQ(thelvane::test::lignes_de(*sortie).size(), std::size(kTables));
}

TEST(NormeTab, laid_into_a_tables_directory_the_engine_reads_it) {
  thelvane::test::DossierTemporaire dossier;
  const std::string tables = dossier / "Tables";
  // Installing two named tables first shows that the list limits what is copied: tabcodig must be
  // absent until the call without a list.
  thelvane::test::installer_norme_tab(tables, {"Qualite", "Specialx"});
  EXPECT_FALSE(thelvane::test::existe(tables + "/tabcodig.tab"));
  thelvane::test::installer_norme_tab(tables);
  RepertoireCharge_Definir("Tables", tables.c_str());
  char texte[64];
  const struct {
    const char* code;
    int32_t colonne;
    const char* table;
    // The expected return is separate from the value: "07" is missing from Qualite and gives 0,
    // while "98" exists in Specialx with an empty column and gives 1 with empty text.
    int attendu;
    std::string valeur;
  } cas[] = {
      {"06", 1, "Qualite", 1, "Enfant"},
      {"03", 1, "Qualite", 1, "Conjoint divorcé"_w1252.c_str()},
      {"07", 1, "Qualite", 0, ""},
      {"95", 2, "Specialx", 1, "PO"},
      {"98", 1, "Specialx", 1, ""},
      {"05", 1, "Specialx", 1, "AM"},
      {"IPE", 1, "tabcodig", 1, "0"},
      {"0542", 1, "Tablmat", 1, "1"},
      {"FJX", 1, "Tablcomp", 1, "1"},
  };
  for (const auto& c : cas) {
    // Emptied before each read so that a value left by the previous row cannot satisfy the
    // comparison.
    texte[0] = '\0';
    EXPECT_EQ(Table_Lire(c.code, std::string(c.code).size(), c.colonne, c.table, texte,
                         sizeof texte),
              c.attendu)
        << c.table << " " << c.code;
    if (c.attendu == 1) {
      EXPECT_EQ(std::string(texte), c.valeur) << c.table << " " << c.code;
    }
  }
  EXPECT_THROW(thelvane::test::installer_norme_tab(tables, {"Absente"}), std::invalid_argument);
  // The directory setting is global and names a folder under `dossier`, so it is reset before that
  // object goes out of scope.
  RepertoireCharge_ReinitialiserPourTests();
  FichiersMemoire_ReinitialiserPourTests();
}

}  // namespace
