/*
 * Checks how the trace library reads its configuration file, expands paths, queries and changes
 * category levels, and reports trouble on stderr. Most tests use a fixture that supplies a
 * temporary directory, the path of the configuration file in it, and a helper that wraps a
 * fragment into a document and starts the library. The library's state is global, so the tests
 * that load several configurations in a loop reset it before each one. Elsewhere the order of
 * start, termination and second start is itself what is being checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "essai_trace.h"
#include "facade.h"
#include "log4c.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;
using thelvane::trace::reglages;
using thelvane::trace::essai::EssaiTrace;

class TraceConfiguration : public EssaiTrace {};

TEST_F(TraceConfiguration, config_values_are_read_with_their_units_and_limits) {
  struct Cas {
    const char* config;
    int bufsize;
    uint32_t nbmaxfile;
    uint32_t filesize;
    const char* indentation;  // null: none
  };
  // Units are powers of 1024, so 2MB is 2 x 1048576 = 2097152. Blanks around a number are accepted
  // and an empty element gives 0. A number above 4294967295, or one followed by a letter, also
  // ends as 0, and so does "00000000001", whose eleven digits are too many although its value is
  // 1. Repeated indentation elements add up: a tab, then "-", gives "\t-".
  const Cas cas[] = {
      {"<bufsize>4KB</bufsize>", 4096, 0, 0, nullptr},
      {"<bufsize>2MB</bufsize><nbmaxfile>7</nbmaxfile>", 2097152, 7, 0, nullptr},
      {"<bufsize>1GB</bufsize>", 1073741824, 0, 0, nullptr},
      {"<bufsize>0</bufsize><filesize>  1048576 \n</filesize>", 0, 0, 1048576, nullptr},
      {"<filesize>4294967295</filesize><nbmaxfile/>", 0, 0, 4294967295u, nullptr},
      {"<filesize>4294967296</filesize><nbmaxfile>5x</nbmaxfile>", 0, 0, 0, nullptr},
      {"<filesize>00000000001</filesize>", 0, 0, 0, nullptr},
      {"<indentation type=\"\\t\\t\"/>", 0, 0, 0, "\t\t"},
      {"<indentation type=\"..\"/>", 0, 0, 0, ".."},
      {"<indentation type=\"\\t\"/><indentation type=\"-\"/>", 0, 0, 0, "\t-"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.config);
    thelvane::trace::essai::remettre_a_zero();
    reglages().nbmaxfile = reglages().filesize = 99;  // every case sets them again or keeps 99
    ASSERT_EQ(configurer(std::string("<config>") + c.config + "</config>"), 0);
    EXPECT_EQ(log4c_rc->config.bufsize, c.bufsize);
    // A count is compared only when the document names it, because otherwise the setting still
    // holds 99 and not the 0 of the table.
    if (std::strstr(c.config, "nbmaxfile")) {
      EXPECT_EQ(reglages().nbmaxfile, c.nbmaxfile);
    }
    if (std::strstr(c.config, "filesize")) {
      EXPECT_EQ(reglages().filesize, c.filesize);
    }
    if (c.indentation) {
      ASSERT_TRUE(reglages().indentation.has_value());
      EXPECT_EQ(*reglages().indentation, c.indentation);
    } else {
      EXPECT_FALSE(reglages().indentation.has_value());
    }
  }
}

TEST_F(TraceConfiguration, settings_outlive_a_termination_except_the_indentation) {
  ASSERT_EQ(configurer("<config><nbmaxfile>4</nbmaxfile><debug level=\"3\"/><reread>1</reread>"
                       "<indentation type=\"\\t\"/></config>"),
            0);
  // Termination must come before the checks: they tell apart the settings that survive it from the
  // indentation, which goes back to unset.
  log4c_fini();
  EXPECT_EQ(reglages().nbmaxfile, 4u);
  EXPECT_EQ(log4c_rc->config.debug, 3);
  EXPECT_EQ(log4c_rc->config.reread, 1);
  EXPECT_FALSE(reglages().indentation.has_value());
}

TEST_F(TraceConfiguration, initialisation_outcomes) {
  // No file: -1 with an appender name (applied to root), 1 without; a later start retries.
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), "kob.log"), -1);
  EXPECT_EQ(log4c_isInit(), 0);
  EXPECT_STREQ(log4c_appender_get_name(log4c_category_get_appender(log4c_category_get("root"))),
               "kob.log");
  // The name "k" gives the same result as no name at all, unlike "kob.log" above.
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), "k"), 1);
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), nullptr), 1);

  // Three unusable files follow: an empty one, one cut inside a tag, and one that parses but has
  // the wrong root element. Each gives the same -1 as a missing file and leaves the library
  // uninitialised, so the next start reads the file again.
  ecrire_fichier(config(), "");
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), "kob.log"), -1);
  ecrire_fichier(config(), "<log4c><category");
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), "kob.log"), -1);
  ecrire_fichier(config(), "<log4j/>");
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), "kob.log"), -1);
  EXPECT_EQ(log4c_isInit(), 0);

  ecrire_fichier(config(), "<log4c><category name=\"KOB\" priority=\"debug\"/></log4c>");
  EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), "KOB.log"), 0);
  EXPECT_EQ(log4c_isInit(), 1);
  // Priorities grow with the detail logged: in these tests warn is 400, info 600, debug 700 and
  // trace 800, in either letter case.
  EXPECT_EQ(log4c_category_get_priority(log4c_category_get("KOB")), 700);
  // Once initialised, a later start changes nothing, whatever the name.
  EXPECT_EQ(log4c_init("/nulle/part", "VOD.log"), 0);
  EXPECT_STREQ(log4c_appender_get_name(log4c_category_get_appender(log4c_category_get("root"))),
               "KOB.log");
  EXPECT_STREQ(log4c_version(), "3.00.10");
}

TEST_F(TraceConfiguration, the_directory_is_expanded_before_the_file_name_is_added) {
  const char* avant = std::getenv("HOME");
  // The value is copied into a string because the pointer from getenv may no longer be valid once
  // setenv has changed the variable.
  const std::string home_avant = avant ? avant : "";
  ::setenv("HOME", dossier_.chemin().c_str(), 1);
  ecrire_fichier(config(), "<log4c><category name=\"h\" priority=\"TRACE\"/></log4c>");
  EXPECT_EQ(log4c_init("$HOME", "h.log"), 0);
  EXPECT_EQ(log4c_category_get_priority(log4c_category_get("h")), 800);
  // Without this termination the next start would return 0 at once, as for any library already
  // initialised, and the expansion would not be tried.
  log4c_fini();
  testing::internal::CaptureStderr();
  EXPECT_EQ(log4c_init("$PAS_DEFINIE_DU_TOUT", "h.log"), -1);
  EXPECT_EQ(log4c_isInit(), 1);  // a failed expansion leaves the library initialised
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Echec de recuperation du chemin etendu pour '$PAS_DEFINIE_DU_TOUT'.\n");
  ::setenv("HOME", home_avant.c_str(), 1);
}

TEST(TraceExpansion, variables_expand_in_process_and_nothing_else_does) {
  ::setenv("TRACE_ESSAI_A", "/alpha", 1);
  ::setenv("TRACE_ESSAI_LIGNES", "un\ndeux", 1);
  ::unsetenv("TRACE_ESSAI_VIDE");
  struct Cas {
    const char* texte;
    const char* attendu;  // null: the expansion fails
  };
  // An unset variable becomes empty text inside a path, giving "/x//y", but a result that is empty
  // as a whole is a failure, as is an unclosed or empty brace. Shell syntax such as $(...) or
  // backquotes stays literal, as does a "$" that no name follows. A value of several lines counts
  // only up to its first line end, so "un\ndeux" gives "un".
  const Cas cas[] = {
      {"$TRACE_ESSAI_A/logs", "/alpha/logs"},
      {"${TRACE_ESSAI_A}x/logs", "/alphax/logs"},
      {"/x/$TRACE_ESSAI_VIDE/y", "/x//y"},
      {"$(echo pirate)", "$(echo pirate)"},
      {"`id`;rm -rf /", "`id`;rm -rf /"},
      {"a$", "a$"},
      {"$1$$", "$1$$"},
      {"$TRACE_ESSAI_LIGNES", "un"},
      {"${TRACE_ESSAI_A", nullptr},
      {"${}", nullptr},
      {"$TRACE_ESSAI_VIDE", nullptr},
      {"", nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.texte);
    testing::internal::CaptureStderr();
    // The function receives the address of the pointer, so the text is put on the heap first, and
    // the pointer found there after the call is the one to free.
    char* texte = strdup(c.texte);
    const int resultat = log4c_expand_path_variables(&texte);
    const std::string erreur = testing::internal::GetCapturedStderr();
    if (c.attendu) {
      EXPECT_EQ(resultat, 0);
      EXPECT_STREQ(texte, c.attendu);
      EXPECT_EQ(erreur, "");
    } else {
      EXPECT_EQ(resultat, 1);
      EXPECT_EQ(erreur,
                std::string("Echec de recuperation du chemin etendu pour '") + c.texte + "'.\n");
    }
    std::free(texte);
  }
  // Overlong text is cut and still counts as success: 1500 characters go in, 1023 come out and the
  // result is 0.
  const std::string long_texte(1500, 'a');
  char* texte = strdup(long_texte.c_str());
  ASSERT_EQ(log4c_expand_path_variables(&texte), 0);
  EXPECT_EQ(std::strlen(texte), 1023u);
  std::free(texte);
}

TEST(TraceUtilitaires, text_helpers) {
  struct Cas {
    const char* texte;
    int accepte;
    uint32_t valeur;
  };
  // Empty or blank text is accepted as 0. Refused are a value one above the 32-bit maximum, eleven
  // digits, a sign, and a blank between digits.
  for (const Cas& c : {Cas{" 42 ", 1, 42}, Cas{"", 1, 0}, Cas{"  ", 1, 0},
                       Cas{"4294967295", 1, 4294967295u}, Cas{"4294967296", 0, 0},
                       Cas{"12345678901", 0, 0}, Cas{"-1", 0, 0}, Cas{"1 2", 0, 0}}) {
    uint32_t v = 0;
    EXPECT_EQ(log4c_str_to_uint32(c.texte, &v), c.accepte) << c.texte;
    // The output is checked only for accepted text; what it holds after a refusal is left open.
    if (c.accepte) {
      EXPECT_EQ(v, c.valeur) << c.texte;
    }
  }
  char texte[] = " \t a b \n";
  EXPECT_STREQ(log4c_str_trim(texte), "a b");
  char* copie = nullptr;
  ::setenv("TRACE_ESSAI_CLE", "valeur", 1);
  // The value comes back as a heap copy that the caller frees.
  ASSERT_EQ(log4c_get_key_environnement("TRACE_ESSAI_CLE", &copie), 0);
  EXPECT_STREQ(copie, "valeur");
  std::free(copie);
}

TEST(TraceUtilitaires, log_directories_are_created_parents_first_0755) {
  DossierTemporaire d;
  const std::string profond = d / "a/b/c";
  EXPECT_EQ(log4c_create_log_directory(profond.c_str()), 0);
  EXPECT_EQ(log4c_create_log_directory(profond.c_str()), 0);  // present counts as created
  // The process mask can only be read by setting it, so it is set to 0 and put back at once. The
  // expected mode is 0755 without the masked bits: 0755 under a mask of 022, 0700 under 077.
  const mode_t masque = ::umask(0);
  ::umask(masque);
  EXPECT_EQ(thelvane::trace::essai::mode_de(d / "a"), 0755u & ~masque);
  EXPECT_EQ(thelvane::trace::essai::mode_de(profond), 0755u & ~masque);
  ecrire_fichier(d / "fichier", "x");
  // A regular file in the middle of the path makes the creation fail.
  EXPECT_NE(log4c_create_log_directory((d / "fichier/sous").c_str()), 0);
}

TEST_F(TraceConfiguration, nocleanup_keeps_everything_across_termination) {
  const std::string f = chemin("g.log");
  ASSERT_EQ(configurer("<category name=\"root\" appender=\"" + f + "\"/>"), 0);
  ecrire_fichier(config(), "<log4c cleanup=\"0\"><category name=\"root\" appender=\"" + f +
                               "\"/></log4c>");
  log4c_fini();
  ASSERT_EQ(log4c_init(dossier_.chemin().c_str(), nullptr), 0);
  // The sense is inverted between file and setting: cleanup="0" in the document gives nocleanup =
  // 1.
  EXPECT_EQ(log4c_rc->config.nocleanup, 1);
  log4c_fini();
  // With nocleanup set, termination leaves the library initialised, and the message logged after
  // it still reaches g.log. Category c has no entry of its own, so the line goes through the
  // appender of root.
  EXPECT_EQ(log4c_isInit(), 1);
  log4c_category_log(log4c_category_get("c"), 300, "toujours");
  EXPECT_EQ(lire("g.log"), "ERROR    c toujours\n");
}

// The level change rewrites the file in the writer's form and leaves the running library.
TEST_F(TraceConfiguration, level_change_rewrites_the_file_and_query_reads_it) {
  ecrire_fichier(config(),
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                 "<!DOCTYPE log4c SYSTEM \"\">\n"
                 "<log4c>\n"
                 "  <!-- traces -->\n"
                 "  <config><bufsize>0</bufsize></config>\n"
                 "  <category name=\"root\" priority=\"error\"/>\n"
                 "  <category name=\"kob\" priority=\"info\" appender=\"KOB.log\"/>\n"
                 "  <category name=\"KOB\" priority=\"trace\"/>\n"
                 "</log4c>\n");
  ASSERT_EQ(log4c_init(dossier_.chemin().c_str(), nullptr), 0);
  const std::string c = config();
  // Names match without regard to case, so "kob" finds both kob (info, 600) and KOB (trace, 800),
  // and the later one answers.
  EXPECT_EQ(log4c_get_log_level(c.c_str(), "kob"), 800);  // the last of the same name
  EXPECT_EQ(log4c_get_log_level(c.c_str(), nullptr), 800);
  EXPECT_EQ(log4c_get_log_level(c.c_str(), "absente"), 1100);

  // The change picks the first match where the query picks the last: asked for KOB, it sets kob to
  // debug and leaves KOB at trace. A query for either name would therefore still give 800.
  EXPECT_EQ(log4c_change_category_log_level(c.c_str(), "KOB", "debug"), 0);
  // The encoding and the document type are gone because the reader skips them. The blank before
  // "-->" survives because only the blanks that lead a comment are dropped.
  EXPECT_EQ(lire_fichier(c),
            "<?xml version=\"1.0\"?>\n\n"
            "<log4c>\n"
            "    <!-- traces -->\n"
            "    <config>\n"
            "        <bufsize>\n"
            "            0\n"
            "        </bufsize>\n"
            "    </config>\n"
            "    <category name=\"root\" priority=\"error\"/>\n"
            "    <category name=\"kob\" priority=\"debug\" appender=\"KOB.log\"/>\n"
            "    <category name=\"KOB\" priority=\"trace\"/>\n"
            "</log4c>\n");
  EXPECT_EQ(log4c_category_get_priority(log4c_category_get("kob")), 600);  // unchanged

  struct Cas {
    const char* categorie;
    const char* libelle;
    int resultat;
  };
  // "ERR" is not an accepted label and an unknown category is an error, while a null category
  // succeeds and reaches root, as the query below shows.
  for (const Cas& k : {Cas{"kob", "ERR", -1}, Cas{"absente", "INFO", -1}, Cas{nullptr, "WARN", 0}})
    EXPECT_EQ(log4c_change_category_log_level(c.c_str(), k.categorie, k.libelle), k.resultat);
  EXPECT_EQ(log4c_get_log_level(c.c_str(), "root"), 400);

  // The entry without a priority comes first, and it makes both the change and the query for b
  // fail, although b has a priority itself.
  ecrire_fichier(c, "<log4c><category name=\"a\"/><category name=\"b\" priority=\"info\"/></log4c>");
  EXPECT_EQ(log4c_change_category_log_level(c.c_str(), "b", "debug"), -1);
  EXPECT_EQ(log4c_get_log_level(c.c_str(), "b"), 1100);
  EXPECT_EQ(log4c_change_category_log_level((dossier_ / "absent.xml").c_str(), nullptr, "INFO"),
            -1);
  EXPECT_EQ(log4c_get_log_level(nullptr, nullptr), 1100);
}

TEST_F(TraceConfiguration, diagnostics_show_only_when_the_environment_asks) {
  // The document holds two mistakes, a stray "&" and a category without a name. Neither stops the
  // start, which must still return 0 below.
  ecrire_fichier(config(), "<log4c><category priority=\"INFO\"/><x>&</x></log4c>");
  struct Cas {
    const char* variable;  // null: no switch set
    const char* sortie;
  };
  for (const Cas& c :
       {Cas{nullptr, ""},
        Cas{"SD_ERROR", "[ERROR] wrong XML input '&'\n[ERROR] attribute \"name\" is missing\n"},
        Cas{"SD_DEBUG", "[DEBUG] Parameter log4c_appender null or empty\n"}}) {
    SCOPED_TRACE(c.variable ? c.variable : "none");
    thelvane::trace::essai::remettre_a_zero();
    // An empty value is enough, since the library only looks at whether the variable exists.
    if (c.variable) ::setenv(c.variable, "", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(log4c_init(dossier_.chemin().c_str(), nullptr), 0);
    log4c_fini();
    log4c_init((dossier_ / "absent").c_str(), nullptr);
    const std::string sortie = testing::internal::GetCapturedStderr();
    if (c.variable) ::unsetenv(c.variable);
    EXPECT_EQ(sortie.substr(0, std::strlen(c.sortie)), c.sortie);
  }
}

}  // namespace
