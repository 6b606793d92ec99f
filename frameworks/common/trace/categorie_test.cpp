/*
 * Exercises the trace library through its public C functions, calling an internal one only to
 * destroy the categories. Most fixture tests load a small XML configuration, log through a
 * category and compare the files line by line, so that loading, filtering, formatting and output
 * are checked together. The others look at the category tree itself and at the pointers its
 * lookups return. Categories live in a registry shared by the whole process, so what one step
 * creates or sets is still there in the next until it is reset.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "essai_trace.h"
#include "log4c.h"

namespace {

using thelvane::trace::essai::EssaiTrace;

// The empty subclass only gives these tests a suite name of their own.
class TraceCategorie : public EssaiTrace {};

TEST(TracePriorite, labels_and_values_convert_both_ways) {
  struct Cas {
    const char* libelle;
    int valeur;
  };
  // Labels are read without regard to case but must be complete: "ERR" is not short for "ERROR".
  // An unrecognised, empty or null label gives 1100.
  for (const Cas& c : {Cas{"FATAL", 0}, Cas{"alert", 100}, Cas{"Crit", 200}, Cas{"ERROR", 300},
                       Cas{"Warning", 400}, Cas{"notice", 500}, Cas{"INFORMATION", 600},
                       Cas{"debug", 700}, Cas{"TRACE", 800}, Cas{"NOTSET", 900},
                       Cas{"unknown", 1000}, Cas{"ERR", 1100}, Cas{"", 1100}, Cas{"XYZ", 1100}})
    EXPECT_EQ(log4c_priority_to_int(c.libelle), c.valeur) << c.libelle;
  EXPECT_EQ(log4c_priority_to_int(nullptr), 1100);

  struct Valeur {
    int valeur;
    const char* libelle;
  };
  // Values between two levels take the label of the hundred they fall in, as a division truncating
  // toward zero would give: 350 gives 3 and "ERROR", -99 gives 0 and "FATAL", -100 gives -1 and
  // "UNKNOWN".
  for (const Valeur& v : {Valeur{-50, "FATAL"}, Valeur{-99, "FATAL"}, Valeur{-100, "UNKNOWN"},
                          Valeur{0, "FATAL"}, Valeur{350, "ERROR"}, Valeur{699, "INFO"},
                          Valeur{900, "NOTSET"}, Valeur{1099, "UNKNOWN"},
                          Valeur{1150, "UNKNOWN"}})
    EXPECT_STREQ(log4c_priority_to_string(v.valeur), v.libelle) << v.valeur;
}

TEST_F(TraceCategorie, categories_hang_under_their_dotted_parents_and_root) {
  // This single lookup creates the whole chain, "a.b", "a" and the root included.
  log4c_category_t* c = log4c_category_get("a.b.c");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(log4c_category_get_name(c->parent), "a.b");
  EXPECT_STREQ(log4c_category_get_name(c->parent->parent), "a");
  EXPECT_STREQ(log4c_category_get_name(c->parent->parent->parent), "root");
  EXPECT_EQ(c->parent->parent->parent->parent, nullptr);
  EXPECT_EQ(log4c_category_get("a.b"), c->parent);
  EXPECT_NE(log4c_category_get("A.b"), c->parent);  // names compare case-sensitively
  EXPECT_EQ(log4c_category_get_priority(c), 350);
  EXPECT_EQ(log4c_category_get_additivity(c), 1);
  EXPECT_EQ(log4c_category_get(nullptr), nullptr);

  // Answers for no category.
  EXPECT_STREQ(log4c_category_get_name(nullptr), "(nil)");
  EXPECT_EQ(log4c_category_get_priority(nullptr), 600);
  EXPECT_EQ(log4c_category_get_chainedpriority(nullptr), 600);
  EXPECT_EQ(log4c_category_get_additivity(nullptr), -1);
  EXPECT_EQ(log4c_category_set_priority(nullptr, 300), 600);
  EXPECT_EQ(log4c_category_set_additivity(nullptr, 0), -1);

  // The array holds two entries, yet the call answers the full count. "A" and "A.b" are among the
  // six because the case-sensitivity check above created them: a lookup adds the name it does not
  // find.
  log4c_category_t* liste[2];
  EXPECT_EQ(log4c_category_list(liste, 0), -1);
  EXPECT_EQ(log4c_category_list(liste, 2), 6);  // root, a, a.b, a.b.c, A, A.b
}

// Which messages reach the file, by the configuration of a small hierarchy.
TEST_F(TraceCategorie, events_follow_the_effective_priority_and_the_nearest_appender) {
  // Each configuration is appended to the two appenders and to a root that writes to A.log, so a
  // case only states what differs from that base.
  struct Cas {
    const char* nom;
    std::string configuration;
    const char* categorie;
    int priorite;
    const char* fichier_attendu;  // null: nothing written anywhere
  };
  // The file path serves as the appender's name, which is how the stream appender knows where to
  // write.
  const std::string a = chemin("A.log"), b = chemin("B.log");
  const std::string appenders = "<appender name=\"" + a + "\" type=\"stream\" layout=\"basic\"/>" +
                                "<appender name=\"" + b + "\" type=\"stream\" layout=\"basic\"/>";
  const std::string vers_a = "<category name=\"root\" appender=\"" + a + "\"/>";
  // The root sets no priority, so the threshold is 350 unless a case sets one: 300 passes and 400
  // does not. The unknown label gives 1100, above the 800 being logged. In the last case 300
  // passes the threshold of 700, but the walk ends at "a.b" before any appender.
  const std::vector<Cas> cas = {
      {"nothing configured lets ERROR through", "", "x", 300, "A.log"},
      {"nothing configured stops WARN", "", "x", 400, nullptr},
      {"NOTSET is a threshold of 900, not inherited",
       "<category name=\"a\" priority=\"ERROR\"/><category name=\"a.b\" priority=\"NOTSET\"/>",
       "a.b", 700, "A.log"},
      {"350 inherits from the parent", "<category name=\"a\" priority=\"ERROR\"/>", "a.b", 700,
       nullptr},
      {"an unknown label lets everything through", "<category name=\"a\" priority=\"bogus\"/>",
       "a.b", 800, "A.log"},
      {"the nearest appender only",
       "<category name=\"a\" priority=\"DEBUG\" appender=\"" + a + "\"/>"
       "<category name=\"a.b\" appender=\"" + b + "\"/>",
       "a.b", 700, "B.log"},
      {"additivity 0 without appender ends the walk",
       "<category name=\"a\" priority=\"DEBUG\"/>"
       "<category name=\"a.b\" additivity=\"FALSE\"/>",
       "a.b", 300, nullptr},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // Categories outlive a case, so priorities set by one would affect the next. The files are
    // deleted too, because the checks compare their whole content.
    thelvane::trace::essai::remettre_a_zero();
    ::unlink(a.c_str());
    ::unlink(b.c_str());
    ASSERT_EQ(configurer(appenders + vers_a + c.configuration), 0);
    log4c_category_log(log4c_category_get(c.categorie), c.priorite, "message %d", 42);
    char attendu[64];
    // The basic layout pads the label to eight characters and adds a space, so "ERROR" is followed
    // by four spaces.
    std::snprintf(attendu, sizeof attendu, "%-8s %s message 42\n",
                  log4c_priority_to_string(c.priorite), c.categorie);
    if (!c.fichier_attendu) {
      EXPECT_EQ(lire("A.log") + lire("B.log"), "");
    } else {
      EXPECT_EQ(lire(c.fichier_attendu), attendu);
      // The other file has to stay empty, which shows that a single appender got the event.
      EXPECT_EQ(lire(std::string(c.fichier_attendu) == "A.log" ? "B.log" : "A.log"), "");
    }
  }
}

TEST_F(TraceCategorie, a_message_buffer_size_cuts_messages) {
  const std::string f = chemin("f.log");
  ASSERT_EQ(configurer("<config><bufsize>8</bufsize></config>"
                       "<appender name=\"" + f + "\" layout=\"basic\"/>"
                       "<category name=\"root\" priority=\"INFO\" appender=\"" + f + "\"/>"),
            0);
  // Ten characters do not fit in a buffer of 8, so the "%s" shortcut is not taken and seven
  // characters remain beside the terminator. The unformatted call below is neither cut nor
  // formatted and keeps its "%d".
  log4c_category_log(log4c_category_get("c"), 600, "%s", "0123456789");
  log4c_category_log_unformated(log4c_category_get("c"), 600, "%d unformatted 0123456789");
  EXPECT_EQ(lire("f.log"), "INFO     c 0123456\nINFO     c %d unformatted 0123456789\n");
}

TEST_F(TraceCategorie, dumps_print_registries) {
  ASSERT_EQ(configurer(""), 0);
  log4c_category_get("a");
  char* texte = nullptr;
  size_t taille = 0;
  FILE* flux = open_memstream(&texte, &taille);
  log4c_dump_all_types(flux);
  log4c_category_print(log4c_category_get("a"), flux);
  // The stream has to be closed before texte and taille are read, since open_memstream only
  // guarantees them after a flush or a close. The buffer then belongs to the test, which frees it.
  std::fclose(flux);
  const std::string sortie(texte, taille);
  std::free(texte);
  // The category has no priority of its own; its 350 is printed as ERROR.
  EXPECT_EQ(sortie,
            "appender types:'stream' 'stream2' \nlayout types:'basic' 'dated' \n"
            "{ name:'a' priority:ERROR additive:1 appender:'(nil)' parent:'root' }");
}

// A lookup answers the category the registry holds under that name now: after a deletion, a
// replacement by log4c_category_new or a termination, never the one found before.
TEST_F(TraceCategorie, a_lookup_follows_the_registry_through_deletions_and_replacements) {
  log4c_category_t* a = log4c_category_get("a");
  // The priority 300 marks this instance. The checks below compare priorities rather than
  // addresses, since a new category may be allocated where a deleted one was.
  log4c_category_set_priority(a, 300);
  EXPECT_EQ(log4c_category_get("a"), a);
  // Asking for "b" displaces "a" from the one-entry cache, so the next lookup of "a" has to go
  // through the registry.
  EXPECT_NE(log4c_category_get("b"), a);
  EXPECT_EQ(log4c_category_get("a"), a);

  log4c_category_delete(a);
  log4c_category_t* a2 = log4c_category_get("a");
  EXPECT_EQ(log4c_category_get_priority(a2), LOG4C_PRIORITY_NON_DEFINIE);
  log4c_category_set_priority(a2, 300);

  // Creating a category under an existing name replaces the registered one; a2 must not be used
  // after this line.
  log4c_category_t* a3 = log4c_category_new("a");
  EXPECT_EQ(log4c_category_get("a"), a3);
  EXPECT_EQ(log4c_category_get_priority(log4c_category_get("a")), LOG4C_PRIORITY_NON_DEFINIE);
  log4c_category_set_priority(a3, 300);

  thelvane::trace::detruire_categories();
  EXPECT_EQ(log4c_category_get_priority(log4c_category_get("a")), LOG4C_PRIORITY_NON_DEFINIE);
}

}  // namespace
