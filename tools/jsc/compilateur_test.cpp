// The script compiler: source text, syntax check, containers, and a script table file built
// through jsc and tablebin.
#include "compilateur.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "conteneur_script.h"
#include "octets.h"
#include "support_test.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace thelvane::jsc {
namespace {

// Runs a program and waits for it. Returns its exit status, or -1 when it cannot be started or is
// ended by a signal. args[0] must be a path, because posix_spawn does not search PATH. The
// arguments are taken by value since argv needs writable characters that live until the call.
int lancer(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int statut = 0;
  waitpid(pid, &statut, 0);
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : -1;
}

// Covers both storage modes on one file: é (C3 A9) becomes E9 and the euro sign (E2 82 AC) becomes
// 80, while the utf8 mode keeps the bytes unchanged.
TEST(Compilateur, stores_utf8_sources_as_windows_1252_and_refuses_what_it_cannot_hold) {
  test::DossierTemporaire dossier;
  test::ecrire_fichier(dossier / "ROUTINES.js", "var t = 'caf\xC3\xA9 \xE2\x82\xAC';\n");
  std::string erreur;
  auto s = lire_script(dossier / "ROUTINES.js", false, erreur);
  ASSERT_TRUE(s) << erreur;
  EXPECT_EQ(s->table, "ROUTINES");
  EXPECT_EQ(s->nom_fichier, "ROUTINES.js");
  EXPECT_EQ(s->source, "var t = 'caf\xE9 \x80';\n");
  auto u = lire_script(dossier / "ROUTINES.js", true, erreur);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->source, "var t = 'caf\xC3\xA9 \xE2\x82\xAC';\n");

  // U+2713 has no Windows-1252 byte. It stands on the second line so that the reported number
  // proves that newlines are counted.
  test::ecrire_fichier(dossier / "COCHE.js", "var a = 1;\nvar t = '\xE2\x9C\x93';\n");
  EXPECT_FALSE(lire_script(dossier / "COCHE.js", false, erreur));
  EXPECT_NE(erreur.find("line 2"), std::string::npos) << erreur;
  // The base name has 13 characters against a limit of 10. The content is valid, so the name alone
  // causes the refusal.
  test::ecrire_fichier(dossier / "NOM_TROP_LONG.js", "1");
  EXPECT_FALSE(lire_script(dossier / "NOM_TROP_LONG.js", false, erreur));
  EXPECT_FALSE(lire_script(dossier / "absent.js", false, erreur));
}

TEST(Compilateur, a_syntax_error_is_given_with_file_line_and_marker) {
  Script bon{"BON", "BON.js", "function f() { return 1; }\n", false};
  EXPECT_EQ(verifier_syntaxe(bon), "");
  Script mauvais{"MAUVAIS", "MAUVAIS.js", "var a = 1;\n\n  var b = (2;\n", false};
  const std::string messages = verifier_syntaxe(mauvais);
  EXPECT_EQ(messages.rfind("MAUVAIS.js:3: SyntaxError", 0), 0u) << messages;
  // Two blanks of margin and the line's own two make four before "var". The two dots stand for an
  // error offset of 2 in the source line, and the caret follows them.
  EXPECT_NE(messages.find("\n    var b = (2;\n  ..^\n"), std::string::npos) << messages;
}

TEST(Compilateur, tablebin_source_holds_each_container_as_one_fixed_field) {
  Script s{"STSI", "STSI.js", "function CalculDNR(n) { return n; }", false};
  // The header is given without a final newline, so the check on the start of the text also covers
  // the one that source_tablebin adds.
  const std::string texte = source_tablebin("FICHIER scriptsi.zuv\nCONTROLE 2", {s});
  const std::string c = conteneur(s);
  EXPECT_EQ(c.size() % 2, 0u);
  EXPECT_EQ(texte.rfind("FICHIER scriptsi.zuv\nCONTROLE 2\n", 0), 0u);
  // 4B 4A 53 58 are the letters "KJSX" that open the container.
  EXPECT_NE(texte.find("TABLE STSI descripteurs=0,0\nCOLONNES fixe" + std::to_string(c.size()) +
                       "\nLIGNE x\"4B4A5358"),
            std::string::npos)
      << texte;
}

// jsc then tablebin, as the build makes the fixtures; the table is found in the file by its
// layout, without the library's reader.
TEST(Compilateur, builds_a_script_table_file_through_tablebin) {
  test::DossierTemporaire dossier;
  test::ecrire_fichier(dossier / "entete.txt", "FICHIER scripts.sms\nCONTROLE 1\nVERSION 0204\n");
  test::ecrire_fichier(dossier / "CONSTANTES.js", "var KO = 0xF650;\n");
  test::ecrire_fichier(dossier / "ROUTINES.js", "function double(n) { return 2 * n; }\n");
  const std::string bin = test::dossier_sortie() + "/bin/";
  ASSERT_EQ(lancer({bin + "jsc", dossier / "entete.txt", dossier / "scripts.txt",
                    dossier / "CONSTANTES.js", dossier / "ROUTINES.js"}),
            0);
  ASSERT_EQ(lancer({bin + "tablebin", dossier / "scripts.txt", dossier / "scripts.sms"}), 0);

  const std::string fichier = test::lire_fichier(dossier / "scripts.sms");
  // The name fills ten bytes, padded with blanks. The two blanks also keep the search from
  // stopping at "ROUTINES.js" inside a container.
  const std::size_t table = fichier.find("ROUTINES  ");
  ASSERT_NE(table, std::string::npos);
  const auto* p = reinterpret_cast<const uint8_t*>(fichier.data() + table);
  // Offsets from the start of the name: data size at 10, record count at 14, data from 25.
  const uint32_t taille = octets::lire_u32(p + 10);
  EXPECT_EQ(octets::lire_u32(p + 14), 1u);  // one record
  // The bytes are added as int, so a sum of 0 means that both are 0.
  EXPECT_EQ(p[22] + p[23], 0);              // no column descriptors
  ASSERT_LE(table + 25 + taille, fichier.size());
  const std::string donnees = fichier.substr(table + 25, taille);
  // With one record made of one fixed field, the table's data is the container itself and decodes
  // without any trimming.
  const auto decode = kobjs::decoder_conteneur(
      {reinterpret_cast<const uint8_t*>(donnees.data()), donnees.size()});
  ASSERT_TRUE(decode);
  EXPECT_EQ(decode->nom_fichier, "ROUTINES.js");
  EXPECT_EQ(decode->source, "function double(n) { return 2 * n; }\n");

  // A script that does not compile stops everything: no output.
  test::ecrire_fichier(dossier / "CASSE.js", "function (\n");
  // jsc returns 1 before it opens the header or writes, hence the check that the output does not
  // exist.
  EXPECT_EQ(lancer({bin + "jsc", dossier / "entete.txt", dossier / "autre.txt", dossier / "CASSE.js"}), 1);
  EXPECT_FALSE(test::existe(dossier / "autre.txt"));
}

}  // namespace
}  // namespace thelvane::jsc
