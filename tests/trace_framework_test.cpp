// End to end: a framework-style caller binds kobcommonosx by name and traces through it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "chargement.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

using ActiverTrace = uint16_t (*)(const char*, const char*);
using ArretTraces = void (*)();
using TraceActive = int32_t (*)();
using TraceEcrire = void (*)(const char*, int, int, const char*, ...);
using Log4cDebutFin = void (*)(const char*, int, const char*, ...);
using Log4cChangerNiveau = int (*)(const char*, const char*, const char*);
using Log4cLireNiveau = int (*)(const char*, const char*);

// Keeps only text ended by a newline: "a\nb" gives just "a", so an unfinished last line does not
// count.
std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> resultat;
  size_t debut = 0;
  for (auto fin = texte.find('\n'); fin != std::string::npos; fin = texte.find('\n', debut)) {
    resultat.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return resultat;
}

// Binds the framework's entry points by name, as the other frameworks do.
class TraceFramework : public ::testing::Test {
 protected:
  // The library is opened once for the whole suite and no test closes it, so its tracing state
  // outlives a single test.
  static void SetUpTestSuite() {
    const std::string chemin =
        thelvane::test::dossier_sortie() + "/lib/kobcommonosx.framework/kobcommonosx";
    std::string erreur;
    handle_ = thelvane::plateforme::ouvrir_bibliotheque(chemin, &erreur);
    ASSERT_NE(handle_, nullptr) << erreur;
  }

  // A missing name is reported without stopping, so one run lists every absent symbol. The cast is
  // unchecked: F must match the library's real signature, or the type of the exported variable
  // with a pointer added.
  template <typename F>
  static F lier(const char* nom) {
    void* p = thelvane::plateforme::symbole(handle_, nom);
    EXPECT_NE(p, nullptr) << nom;
    return reinterpret_cast<F>(p);
  }

  void SetUp() override {
    // A fatal failure in SetUpTestSuite does not by itself keep the tests from running, so each
    // one checks the handle again.
    ASSERT_NE(handle_, nullptr);
    activer_ = lier<ActiverTrace>("MC_usActiverTrace");
    arreter_ = lier<ArretTraces>("MC_ArretTraces");
    active_ = lier<TraceActive>("MC_bTraceActive");
    ecrire_ = lier<TraceEcrire>("MC_TraceEcrire");
    debut_ = lier<Log4cDebutFin>("LOG4C_DEBUT");
    fin_ = lier<Log4cDebutFin>("LOG4C_FIN");
    changer_ = lier<Log4cChangerNiveau>("LOG4C_CHANGE_LOG_LEVEL");
    lire_niveau_ = lier<Log4cLireNiveau>("LOG4C_GET_LOG_LEVEL");
    // This symbol is a variable, not a function: the tests read the library's own flag through its
    // address.
    drapeau_ = lier<int32_t*>("bActivationTrace");
    fichier_ = dossier_ / "KOB.log";
  }

  void TearDown() override {
    // Stops tracing before dossier_ is destroyed and its folder removed, and before the next test
    // starts it again. The pointer is null if SetUp stopped at the handle check.
    if (arreter_) arreter_();
  }

  // log4crc.xml: category KOB at `priorite` into <folder>/KOB.log, dated layout, one-tab unit.
  void configurer(const char* priorite, const char* rotation) {
    // The category and the appender carry the same text, the full path of the log file, which ties
    // one to the other.
    ecrire_fichier(dossier_ / "log4crc.xml",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                   "<!DOCTYPE log4c SYSTEM \"\">\n"
                   "<log4c>\n"
                   "  <config>\n"
                   "    <bufsize>0</bufsize>\n" +
                       std::string(rotation) +
                       "    <indentation type=\"\\t\"/>\n"
                       "  </config>\n"
                       "  <!-- the card layer -->\n"
                       "  <category name=\"KOB\" priority=\"" +
                       priorite + "\" appender=\"" + fichier_ +
                       "\"/>\n"
                       "  <appender name=\"" +
                       fichier_ +
                       "\" type=\"stream\" layout=\"dated\"/>\n"
                       "</log4c>\n");
  }

  static inline void* handle_ = nullptr;
  ActiverTrace activer_ = nullptr;
  ArretTraces arreter_ = nullptr;
  TraceActive active_ = nullptr;
  TraceEcrire ecrire_ = nullptr;
  Log4cDebutFin debut_ = nullptr;
  Log4cDebutFin fin_ = nullptr;
  Log4cChangerNiveau changer_ = nullptr;
  Log4cLireNiveau lire_niveau_ = nullptr;
  int32_t* drapeau_ = nullptr;
  DossierTemporaire dossier_;
  std::string fichier_;
};

constexpr const char* kSansRotation = "    <nbmaxfile>0</nbmaxfile><filesize>0</filesize>\n";

// Six calls give five lines. The third argument of ecrire_ selects the level: 1 comes out as INFO,
// 2 as DEBUG, 5 as ERROR, and 0 writes nothing even at DEBUG priority. Lines between debut_ and
// fin_ gain one tab, while the IN and OUT lines themselves stay at the outer level.
TEST_F(TraceFramework, writes_dated_indented_lines_through_the_front) {
  configurer("DEBUG", kSansRotation);
  EXPECT_EQ(*drapeau_, 0);
  ASSERT_EQ(activer_("KOB", dossier_.chemin().c_str()), 0);
  EXPECT_EQ(active_(), 1);
  EXPECT_EQ(*drapeau_, 1);
  debut_("KOB", 700, "SIS_LireCarte(%d)", 1);
  // The percent sign sits in an argument, so it must reach the log as plain text and not be
  // formatted a second time.
  ecrire_("KOB", 5, 1, "lecteur %s", "PSS 100%");
  ecrire_("KOB", 5, 2, "apdu");
  ecrire_("KOB", 5, 0, "jamais");
  fin_("KOB", 700, "SIS_LireCarte");
  ecrire_("KOB", 5, 5, "erreur %d", 7);

  char pid[32];
  std::snprintf(pid, sizeof pid, "%X", static_cast<unsigned>(::getpid()));
  // Matches a bracketed prefix of this process id in upper-case hexadecimal, a colon and more
  // hexadecimal digits, then the date and the time to the millisecond. Process 4660, for instance,
  // appears as 1234.
  const std::string entete = std::string(R"(\[)") + pid +
                             R"(:[0-9A-F]+\] \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3} )";
  const std::vector<std::string> attendues = {
      "DEBUG    KOB        SIS_LireCarte\\(1\\) => IN",
      "INFO     KOB        \t\\[Module 5\\] lecteur PSS 100%",
      "DEBUG    KOB        \t\\[Module 5\\] apdu",
      "DEBUG    KOB        SIS_LireCarte <= OUT",
      "ERROR    KOB        \\[Module 5\\] erreur 7",
  };
  const auto l = lignes(lire_fichier(fichier_));
  // Fatal on purpose: the loop below indexes attendues by the position in l.
  ASSERT_EQ(l.size(), attendues.size());
  for (size_t i = 0; i < l.size(); ++i)
    EXPECT_TRUE(std::regex_match(l[i], std::regex(entete + attendues[i]))) << l[i];

  arreter_();
  EXPECT_EQ(*drapeau_, 0);
}

TEST_F(TraceFramework, rotates_the_file_into_at_most_nbmaxfile_backups) {
  configurer("INFO", "    <nbmaxfile>2</nbmaxfile><filesize>300</filesize>\n");
  ASSERT_EQ(activer_("KOB", dossier_.chemin().c_str()), 0);
  // The two-digit number ends each line, so comparing the last two characters as text also
  // compares the order of writing: "09" sorts before "10".
  for (int i = 0; i < 40; ++i) ecrire_("KOB", 1, 1, "ligne numero %02d", i);
  const std::string b1 = dossier_ / "KOB1.bak", b2 = dossier_ / "KOB2.bak";
  ASSERT_TRUE(existe(b1));
  ASSERT_TRUE(existe(b2));
  // The 40 lines are meant to cause more than two rotations, so older backups must have been
  // dropped rather than numbered further.
  EXPECT_FALSE(existe(dossier_ / "KOB3.bak"));
  // Each backup holds whole lines, and B(1) is newer than B(2).
  const auto l1 = lignes(lire_fichier(b1)), l2 = lignes(lire_fichier(b2)),
             courant = lignes(lire_fichier(fichier_));
  ASSERT_FALSE(l1.empty());
  ASSERT_FALSE(l2.empty());
  // A backup is larger than the 300-byte limit: the line that crosses the limit is completed
  // before the file is rotated.
  EXPECT_GT(lire_fichier(b1).size(), 300u);
  // Age runs from KOB2.bak through KOB1.bak to the current file: the last line of each must carry
  // a lower number than the first line of the next.
  EXPECT_LT(l2.back().substr(l2.back().size() - 2), l1.front().substr(l1.front().size() - 2));
  EXPECT_LT(l1.back().substr(l1.back().size() - 2), courant.front().substr(courant.front().size() - 2));
  EXPECT_EQ(courant.back().substr(courant.back().size() - 2), "39");
}

TEST_F(TraceFramework, a_level_change_rewrites_the_file_for_the_next_start) {
  configurer("INFO", kSansRotation);
  const std::string config = dossier_ / "log4crc.xml";
  ASSERT_EQ(activer_("KOB", dossier_.chemin().c_str()), 0);
  // Levels read back as numbers that fall as severity rises, 600 for INFO and 300 for ERROR. The
  // category is found whatever the case of its name: "kob" here, "KOB" below.
  EXPECT_EQ(lire_niveau_(config.c_str(), "kob"), 600);
  ASSERT_EQ(changer_(config.c_str(), "kob", "ERROR"), 0);
  EXPECT_EQ(lire_niveau_(config.c_str(), "KOB"), 300);
  // The rewrite is a fresh serialisation, not an edit in place: the DOCTYPE and the encoding are
  // gone, elements are indented by four spaces and texts stand on their own lines. The comment and
  // the other settings survive, and only the priority differs.
  EXPECT_EQ(lire_fichier(config),
            "<?xml version=\"1.0\"?>\n\n"
            "<log4c>\n"
            "    <config>\n"
            "        <bufsize>\n"
            "            0\n"
            "        </bufsize>\n"
            "        <nbmaxfile>\n"
            "            0\n"
            "        </nbmaxfile>\n"
            "        <filesize>\n"
            "            0\n"
            "        </filesize>\n"
            "        <indentation type=\"\\t\"/>\n"
            "    </config>\n"
            "    <!-- the card layer -->\n"
            "    <category name=\"KOB\" priority=\"ERROR\" appender=\"" + fichier_ + "\"/>\n"
            "    <appender name=\"" + fichier_ + "\" type=\"stream\" layout=\"dated\"/>\n"
            "</log4c>\n");

  ecrire_("KOB", 1, 1, "encore ecrit");  // the running library keeps its level
  arreter_();
  ASSERT_EQ(activer_("KOB", dossier_.chemin().c_str()), 0);
  // The restart has read ERROR from the file, so this INFO line is dropped and the next one, at
  // level 5, is kept.
  ecrire_("KOB", 1, 1, "plus ecrit");
  ecrire_("KOB", 1, 5, "erreur");
  const auto l = lignes(lire_fichier(fichier_));
  // The line from before the restart is still there, so starting again appends to the log and does
  // not truncate it.
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].find("encore ecrit"), std::string::npos);
  EXPECT_NE(l[1].find("ERROR    KOB        [Module 1] erreur"), std::string::npos);
}

// A missing or broken log4crc.xml never fails the caller: ERROR and more severe lines go to
// "<module>.log" (or "kob.log") in the current directory, with the basic layout.
TEST_F(TraceFramework, without_a_usable_configuration_errors_go_to_the_default_file) {
  struct Cas {
    const char* contenu;  // null: no log4crc.xml
    const char* module;
    const char* fichier;
  };
  // The four cases are no file, malformed XML, an empty file and a well-formed document with
  // another root. A null module and an empty one both lead to kob.log.
  for (const Cas& c : {Cas{nullptr, "KOB", "KOB.log"}, Cas{"<log4c><category", "VOD", "VOD.log"},
                       Cas{"", nullptr, "kob.log"}, Cas{"<autre/>", "", "kob.log"}}) {
    SCOPED_TRACE(c.fichier);
    DossierTemporaire travail;
    if (c.contenu) ecrire_fichier(travail / "log4crc.xml", c.contenu);
    char avant[4096];
    ASSERT_NE(::getcwd(avant, sizeof avant), nullptr);
    // The default file goes to the current directory, so each case moves into its own folder and
    // goes back before that folder is removed.
    ASSERT_EQ(::chdir(travail.chemin().c_str()), 0);
    // The start returns 0xFFFF, yet tracing is active afterwards, so this value does not mean that
    // nothing will be logged.
    EXPECT_EQ(activer_(c.module, travail.chemin().c_str()), 0xFFFF);
    EXPECT_EQ(active_(), 1);
    ecrire_("COMMUN", 5, 3, "avertissement");
    // The argument is itself "%d": it must come out literally, as the expected line below shows.
    ecrire_("COMMUN", 5, 5, "erreur %s", "%d");
    arreter_();
    ASSERT_EQ(::chdir(avant), 0);
    // Only the level 5 line remains. It has no process or date prefix, and its category is the one
    // given to ecrire_, not the module that names the file.
    EXPECT_EQ(lire_fichier(travail / c.fichier), "ERROR    COMMUN [Module 5] erreur %d\n");
  }
}

}  // namespace
