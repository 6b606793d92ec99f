#pragma once
// Test support of the table editors and the conventions import: the readable tables of
// fixtures/editeurs_tables (UTF-8, LF) written as the application reads them (Windows-1252,
// CR LF), and a table the application wrote compared with a golden file after python3 has read
// it back, by diff.
#include <gtest/gtest.h>

#include <string>

#include "support_test.h"

namespace essai_tables {

inline std::string source(const std::string& nom) {
  return thelvane::test::dossier_sources() + "/fixtures/editeurs_tables/" + nom;
}

// fixtures/editeurs_tables/<nom> written at `cible` in Windows-1252 with CR LF line ends.
inline void poser(const std::string& nom, const std::string& cible) {
  std::string sortie;
  const std::string commande =
      "python3 -c \"import sys; open(sys.argv[2], 'w', encoding='cp1252', newline='\\r\\n')"
      ".write(open(sys.argv[1], encoding='utf-8').read())\" " +
      thelvane::test::entre_apostrophes(source(nom)) + " " +
      thelvane::test::entre_apostrophes(cible) + " 2>&1";
  ASSERT_EQ(thelvane::test::executer_commande(commande, &sortie), 0) << sortie;
}

// The differences between the golden file and the table (empty when they match).
inline std::string differences(const std::string& golden, const std::string& table) {
  std::string sortie;
  const std::string lu = table + ".utf8";
  const std::string commande =
      "python3 -c \"import sys; open(sys.argv[2], 'w', encoding='utf-8', newline='\\n')"
      ".write(open(sys.argv[1], encoding='cp1252', newline='').read().replace('\\r\\n', "
      "'\\n'))\" " +
      thelvane::test::entre_apostrophes(table) + " " + thelvane::test::entre_apostrophes(lu) +
      " 2>&1 && diff -u " + thelvane::test::entre_apostrophes(source(golden)) + " " +
      thelvane::test::entre_apostrophes(lu) + " 2>&1";
  if (thelvane::test::executer_commande(commande, &sortie) != 0 && sortie.empty())
    return "(no output)";
  return sortie;
}

}  // namespace essai_tables
