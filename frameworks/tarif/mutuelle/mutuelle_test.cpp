// The mutual-insurer module with its real siblings: kobcommonosx, the script host and the
// engine bound from the build's frameworks, the signed script files of the fixtures.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "constructeur_zuv.h"
#include "etat_mutuelle.h"
#include "statuts_tarif.h"
#include "support_test.h"
#include "zone_essai.h"

namespace thelvane::tarif::mutuelle {
namespace {

using tarif::essai::decoder;
using tarif::essai::ZoneEssai;
using thelvane::test::ecrire_fichier;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

// Runs the module end to end against a temporary installation: table folder, script files, a
// package built from source and a korum.ini. BancMutuelle writes these before each test, the test
// initialises the module and sends requests through the public STSM_ functions, and TearDown
// terminates it and checks that no block is still held. Tests change one ingredient, such as the
// package or a configuration line, before STSM_InitLIB reads it. Module state belongs to the
// process, so whatever a test leaves initialised or bound would reach the next one.
std::string genere(const std::string& chemin) { return thelvane::test::dossier_fixtures() + "/" + chemin; }

// Returns a reference into the package, so a caller edits the table in place before it is built.
// An unknown name throws instead of letting a case pass with nothing changed.
zuv::Table& table(zuv::Package& p, const std::string& nom) {
  for (auto& t : p.tables)
    if (t.nom == nom) return t;
  throw std::runtime_error("no table " + nom);
}

// The count includes the two dot entries and the descriptor opendir itself uses, so only the
// difference between two calls means anything.
int descripteurs_ouverts() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// The members are public because the lambdas in CasInit call them from outside the class.
class BancMutuelle : public ::testing::Test {
  public:
  // The folder paths must be set before the helpers run, since poser_scripts, poser_package and
  // ecrire_korum all build their file names from them.
  void SetUp() override {
    STSM_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    ecrire_fichier(tables_ + "/tablebin.smc", lire_fichier(genere("norme/tablebin.smc")));
    ecrire_fichier(tables_ + "/scripts.sms", lire_fichier(genere("scripts/installation/scripts.sms")));
    poser_scripts("zuv/modules/scriptsm.zuv");
    poser_package();
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
  }
  // Terminates only what is still initialised, as some tests end the module themselves or never
  // start it. The block count is read last, when nothing should remain.
  void TearDown() override {
    if (etat().bGMInitDone) STSM_TermLIB();
    usSTSM_DeChargementDesLibrairiesExtern();
    EXPECT_EQ(etat().ulGMNbAlloc, 0u) << "blocks still held by the module";
  }

  // The default "-" means the fixture's own working folder, which leaves the empty string free to
  // write an empty RepertoireTravail. The zuv text lands at the end of the [zuv] section, so each
  // line in it needs its own line ending.
  void ecrire_korum(const std::string& zuv = "", const std::string& travail = "-") {
    ecrire_fichier(korum_, "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" +
                               (travail == "-" ? travail_ : travail) + "\r\nFichierCleSignature=" +
                               genere("cles/essai.pub") + "\r\n[zuv]\r\nrepertoiretable=" + tables_ +
                               "\r\n" + zuv);
  }
  void poser_scripts(const std::string& fixture) {
    ecrire_fichier(tables_ + "/scriptsm.zuv", lire_fichier(genere(fixture)));
  }
  // The modifier edits the parsed package before construire turns it into bytes, so the file
  // written is built from the changed contents.
  void poser_package(const std::function<void(zuv::Package&)>& modifier = {}) {
    zuv::Package p = zuv::lire_source(lire_fichier(TARIFM_SOURCE_PACKAGE), "tablesm.zuv");
    if (modifier) modifier(p);
    const zuv::Octets o = zuv::construire(p);
    ecrire_fichier(tables_ + "/tablesm.zuv", std::string(o.begin(), o.end()));
  }
  void initialiser() { ASSERT_EQ(STSM_InitLIB(korum_.c_str()), 0); }

  // A bound name of a sibling, typed.
  template <typename F>
  F soeur(const char* nom) {
    // The cast is unchecked: F must match the sibling's real signature.
    return reinterpret_cast<F>(liaison().fonction(nom));
  }

  struct Reponse {
    uint16_t statut;
    std::string texte;  // decoded; "(null)" when no output
    int taille;
  };
  // Sends one group 9000 holding the scenario name and its value.
  Reponse tarifer(const std::string& scenario, const std::string& valeur = "") {
    std::string in = ZoneEssai().groupe(9000, {scenario, valeur}).octets();
    void* sortie = nullptr;
    int taille = -1;
    // Braced initialisers are evaluated left to right, so the call has already set taille when it
    // is copied into the answer.
    Reponse r{STSM_Tarification('T', in.data(), int(in.size()), &sortie, &taille), "(null)", taille};
    if (sortie != nullptr) {
      r.texte = decoder(std::string(static_cast<char*>(sortie), taille));
      // The block came from the module and goes back through its own release function; otherwise
      // the count checked in TearDown would not return to 0.
      STSM_LibererZoneMem(sortie);
    }
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string tables_, travail_, korum_;
};

struct CasInit {
  const char* nom;
  std::function<void(BancMutuelle&)> preparer;
  uint16_t attendu;
};

TEST_F(BancMutuelle, InitialisationAcceptsOrRefusesPackageAndScripts) {
  // The size limits are tried on both sides: 0, and 1001, one above RUNTIME_MAXIMAL. With 50000
  // units the product 50000 * 102400 is 5,120,000,000, which would wrap to 825,032,704 in 32 bits
  // and look like a plausible size. The expected 0xF629 is STSM_ERR_VERSION_SCRIPT plus nine.
  const CasInit cas[] = {
      {"the test installation", [](BancMutuelle&) {}, 0},
      {"package version 0105",
       [](BancMutuelle& b) { b.poser_package([](zuv::Package& p) { p.version = "0105"; }); },
       STSM_ERR_VERSION},
      {"package for a reader 0305",
       [](BancMutuelle& b) { b.poser_package([](zuv::Package& p) { p.minimale = "0305"; }); },
       STSM_ERR_VERSION},
      {"no T3",
       [](BancMutuelle& b) {
         b.poser_package([](zuv::Package& p) {
           std::erase_if(p.tables, [](auto& t) { return t.nom == "T3"; });
         });
       },
       STSM_ERR_TABLE},
      {"an empty T2B",
       [](BancMutuelle& b) { b.poser_package([](zuv::Package& p) { table(p, "T2B").lignes.clear(); }); },
       STSM_ERR_TABLE},
      {"scripts of version 0299",
       [](BancMutuelle& b) { b.poser_scripts("zuv/scriptsm_0299/scriptsm.zuv"); }, 0xF629},
      {"scripts signed with another key",
       [](BancMutuelle& b) {
         std::string s = lire_fichier(genere("zuv/modules/scriptsm.zuv"));
         // The case is made by flipping one bit near the end of a good file, at index 95 if it has
         // 100 bytes, not by signing with a second key.
         s[s.size() - 5] ^= 0x01;
         ecrire_fichier(b.tables_ + "/scriptsm.zuv", s);
       },
       0xF639},
      {"a runtime size that is not digits",
       [](BancMutuelle& b) { b.poser_scripts("zuv/scriptsm_runtime/scriptsm.zuv"); }, STSM_ERR_RUNTIME},
      {"a runtime size of 0", [](BancMutuelle& b) { b.ecrire_korum("tailleruntime=0\r\n"); },
       STSM_ERR_RUNTIME},
      {"a runtime size of 1001", [](BancMutuelle& b) { b.ecrire_korum("tailleruntime=1001\r\n"); },
       STSM_ERR_RUNTIME},
      {"a runtime size whose bytes overflow 32 bits",
       [](BancMutuelle& b) { b.ecrire_korum("tailleruntime=50000\r\n"); }, STSM_ERR_RUNTIME},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Rewrites the whole installation, so a package, script file or setting changed by the
    // previous case does not carry over.
    SetUp();
    c.preparer(*this);
    EXPECT_EQ(STSM_InitLIB(korum_.c_str()), c.attendu);
    EXPECT_EQ(etat().bGMInitDone, c.attendu == 0);
    if (c.attendu == 0) {
      EXPECT_EQ(STSM_TermLIB(), 0);
    } else {
      // A refused start must leave no package behind, even when the refusal came from the scripts.
      EXPECT_EQ(etat().pstGMPackage, nullptr);
      // What the module had initialised is terminated again.
      EXPECT_EQ(soeur<uint16_t (*)()>("MS_usTermLIB")(), 0xF600);
      // The siblings are asked directly: 0xF600 from their own terminate function shows that they
      // were no longer initialised.
      EXPECT_EQ(soeur<uint16_t (*)()>("MC_usTermLIB")(), 0xF600);
    }
    usSTSM_DeChargementDesLibrairiesExtern();
  }
}

TEST_F(BancMutuelle, TakesTheEngineMemoryFromTheConfigurationOrTheScriptFile) {
  initialiser();
  // korum.ini has no tailleruntime here, so the script file's field applies: 4 units of 102400
  // bytes make 409600.
  EXPECT_EQ(etat().uiTailleRunTime, 409600u);
  EXPECT_EQ(STSM_InitLIB(korum_.c_str()), STSM_DEJA_INITIALISE);
  EXPECT_EQ(STSM_TermLIB(), 0);
  // The setting takes precedence over the script file: 2 * 102400 is 204800. The module is
  // terminated first because a second STSM_InitLIB answers STSM_DEJA_INITIALISE.
  ecrire_korum("tailleruntime=2\r\n");
  initialiser();
  EXPECT_EQ(etat().uiTailleRunTime, 204800u);
}

TEST_F(BancMutuelle, WritesItsComponentVersionFiles) {
  initialiser();
  EXPECT_EQ(lire_fichier(travail_ + "/34.adm"), "0304");
  EXPECT_EQ(lire_fichier(travail_ + "/35.adm"), "0106");
  EXPECT_EQ(lire_fichier(travail_ + "/43.adm"), "0301");
  for (const char* f : {"/34.adm", "/35.adm", "/43.adm"}) {
    struct stat s {};
    ASSERT_EQ(::stat((travail_ + f).c_str(), &s), 0);
    // The mask drops the file type bits, leaving the permissions: written by the owner, readable
    // by everyone.
    EXPECT_EQ(s.st_mode & 0777, 0644u) << f;
  }
}

TEST_F(BancMutuelle, WarnsWithoutAWorkingFolder) {
  ecrire_korum("", "");
  // This status is not 0, yet the module is initialised and usable, so a caller must not treat it
  // as a refusal.
  EXPECT_EQ(STSM_InitLIB(korum_.c_str()), STSM_SANS_TRAVAIL);
  EXPECT_TRUE(etat().bGMInitDone);
  for (const char* f : {"/34.adm", "/35.adm"}) EXPECT_FALSE(existe(travail_ + f)) << f;
}

TEST_F(BancMutuelle, RefusesAMissingConfiguration) {
  EXPECT_EQ(STSM_InitLIB(nullptr), STSM_ERR_CHEMIN);
  EXPECT_EQ(STSM_InitLIB((dossier_ / "absent.ini").c_str()), STSM_ERR_KORUM);
  EXPECT_FALSE(etat().bGMInitDone);
  // The file exists but lacks the expected settings, and gets the same status as an absent one.
  ecrire_fichier(korum_, "[zuv]\r\n");
  EXPECT_EQ(STSM_InitLIB(korum_.c_str()), STSM_ERR_KORUM);
}

// Section and key match in either case, and blanks around the value are dropped. A blank before
// the section or key, a tab before "=", or another section in between gives an empty value.
TEST(LireIniMutuelle, ComparesLinesAsTheyStand) {
  struct Cas {
    const char* texte;
    const char* attendu;
  } cas[] = {
      {"[zuv]\nrepertoiretable = /t  \r\n", "/t"},
      {"[ZUV]\nRepertoireTable=/a/B\n", "/a/B"},
      {"  [zuv]\nrepertoiretable=/t\n", ""},
      {"[zuv]\n  repertoiretable=/t\n", ""},
      {"[zuv]\nrepertoiretable\t=/t\n", ""},
      {"[zuv]\n[autre]\nrepertoiretable=/t\n", ""},
  };
  thelvane::test::DossierTemporaire d;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    ecrire_fichier(d / "k.ini", c.texte);
    std::FILE* f = std::fopen((d / "k.ini").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char valeur[512];
    vSTSM_LireIni("zuv", "repertoiretable", f, valeur);
    EXPECT_STREQ(valeur, c.attendu);
    std::fclose(f);
  }
}

TEST_F(BancMutuelle, AnswersWhatItsScriptsAnswer) {
  initialiser();
  // The status comes from the script when it answers: "cinq" gives 5 together with a text, and an
  // unknown code is still a 0. A script exception gives STSM_ERR_INTERNE and no output. In the
  // "natifs" line, "reimerp" is "premier" after the reversing native.
  struct Cas {
    const char* scenario;
    const char* valeur;
    uint16_t statut;
    std::string texte;
  } cas[] = {
      {"prix", "C0001", 0, "1450:M|106\n9001:C0001|2350\n"},
      {"prix", "C0009", 0, "1450:M|106\n9001:C0009|inconnu\n"},
      {"cinq", "", 5, "1450:M|106\n9001:cinq\n"},
      {"rien", "", 0, "(null)"},
      {"natifs", "", 0,
       "1450:M|106\n9001:1|0|-|1|premier|reimerp|1|1|B002|1|0|-|-|1|A001|4|0|1|1|720X|0\n"},
      {"exception", "", STSM_ERR_INTERNE, "(null)"},
      {"texte", "", STSM_ERR_INTERNE, "(null)"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.scenario);
    const Reponse r = tarifer(c.scenario, c.valeur);
    EXPECT_EQ(r.statut, c.statut);
    EXPECT_EQ(r.texte, c.texte);
    if (c.texte == "(null)") {
      // tarifer starts taille at -1, so a 0 proves that the module wrote the size.
      EXPECT_EQ(r.taille, 0);
    }
  }
}

TEST_F(BancMutuelle, ATableLeftOpenDoesNotBlockTheNextRequest) {
  initialiser();
  // The same scenario runs three times because a table surviving the first request could only
  // disturb a later one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tarifer("ouverte", "T9").statut, 1) << i;
  EXPECT_EQ(etat().ptCTable, nullptr);
  EXPECT_EQ(etat().runtimeJSM, nullptr);
}

TEST_F(BancMutuelle, OverwritesTheOutputPointerWithoutFreeingIt) {
  initialiser();
  std::string in = ZoneEssai().groupe(9000, {"rien"}).octets();
  // A stack buffer makes the rule visible, since releasing it would be invalid. A caller must
  // therefore free its previous output before passing the same pointer again.
  char pas_a_lui[8];
  void* sortie = pas_a_lui;
  int taille = 99;
  EXPECT_EQ(STSM_Tarification('T', in.data(), int(in.size()), &sortie, &taille), 0);
  EXPECT_EQ(sortie, nullptr);
  EXPECT_EQ(taille, 0);
  // The refusals have distinct statuses: missing input data, a missing output pointer, and then a
  // call after termination.
  EXPECT_EQ(STSM_Tarification('T', nullptr, 4, &sortie, &taille), STSM_ERR_ENTREE);
  EXPECT_EQ(STSM_Tarification('T', in.data(), int(in.size()), nullptr, &taille), STSM_ERR_POINTEUR);
  EXPECT_EQ(STSM_TermLIB(), 0);
  EXPECT_EQ(STSM_Tarification('T', in.data(), int(in.size()), &sortie, &taille), STSM_NON_INITIALISE);
}

TEST_F(BancMutuelle, AssistanceAndVersion) {
  initialiser();
  std::string in = ZoneEssai().groupe(9000, {"x"}).octets();
  void* sortie = nullptr;
  int taille = 0;
  // The scope 7 travels through to the script, which repeats it in "assistance|7".
  ASSERT_EQ(STSM_Assistance('A', 7, in.data(), int(in.size()), &sortie, &taille), 0);
  EXPECT_EQ(decoder(std::string(static_cast<char*>(sortie), taille)),
            "1450:M|106\n9001:assistance|7\n");
  STSM_LibererZoneMem(sortie);
  ASSERT_EQ(STSM_LireVersion(&sortie, &taille), 0);
  EXPECT_EQ(decoder(std::string(static_cast<char*>(sortie), taille)),
            "3780:M|0301|0106|FNMF260301|Tables de la mutualite\n");
  STSM_LibererZoneMem(sortie);
  EXPECT_EQ(STSM_LireVersion(nullptr, &taille), STSM_ERR_POINTEUR);
}

TEST_F(BancMutuelle, AThousandRequestsLeaveCountersFilesAndMemoryFlat) {
  initialiser();
  // RTLD_NOLOAD yields a handle only if the library is already loaded, so the counter read is the
  // one the module's sibling is using.
  void* commun = ::dlopen((thelvane::test::dossier_sortie() +
                           "/lib/kobcommonosx.framework/kobcommonosx").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(commun, nullptr);
  auto* memoire = static_cast<uint64_t*>(::dlsym(commun, "ulMemAllouee"));
  ASSERT_NE(memoire, nullptr);
  // One round first, so that whatever is made once per process exists.
  tarifer("natifs");
  tarifer("exception");
  const uint64_t memoire_avant = *memoire;
  const int fichiers_avant = descripteurs_ouverts();
  // Failing scenarios are mixed in on purpose, since their exit paths must release as much as the
  // successful ones.
  const char* scenarios[] = {"prix", "natifs", "ouverte", "exception", "rien", "cinq"};
  for (int i = 0; i < 1000; ++i) {
    // Index 2 is "ouverte", whose value is a table name; the others receive a code. Over 1000
    // rounds the first four scenarios run 167 times and the last two 166.
    const Reponse r = tarifer(scenarios[i % 6], i % 6 == 2 ? "T3" : "C0002");
    // Only STSM_ERR_MEMOIRE stops the run, because other non-zero statuses are normal answers of
    // these scenarios.
    ASSERT_NE(r.statut, 0xF801) << i;
  }
  EXPECT_EQ(etat().ulGMNbAlloc, 0u);
  EXPECT_EQ(etat().ulGMNbAllocErr, 0u);
  EXPECT_EQ(*memoire, memoire_avant);
  EXPECT_EQ(descripteurs_ouverts(), fichiers_avant);
  ::dlclose(commun);
}

TEST_F(BancMutuelle, EveryEntryPointAnswersAFailedBindingFirst) {
  // Unbinds first, so that the next entry point has to bind again from the new folder.
  usSTSM_DeChargementDesLibrairiesExtern();
  STSM_set_dllPath((dossier_ / "sans_frameworks").c_str());
  void* zone = nullptr;
  int taille = 0;
  EXPECT_EQ(STSM_InitLIB(korum_.c_str()), ZUV_ERR_LIAISON_MOTEUR) << "the last sibling that failed";
  EXPECT_EQ(STSM_LireVersion(&zone, &taille), ZUV_ERR_LIAISON_MOTEUR);
  EXPECT_EQ(STSM_TermLIB(), ZUV_ERR_LIAISON_MOTEUR);
  // Even after failed bindings, no sibling library may stay open.
  EXPECT_TRUE(liaison().tout_ferme());
  usSTSM_DeChargementDesLibrairiesExtern();
  // The folder is a process-wide setting, so the working one is put back.
  STSM_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
}

TEST(InverserChaine, WritesTheTextBackwards) {
  // The initial text shows whether the empty source wrote anything; the second call then replaces
  // it.
  char d[8] = "xyz";
  STSM_InverserChaine("", d);
  EXPECT_STREQ(d, "xyz");
  STSM_InverserChaine("abc", d);
  EXPECT_STREQ(d, "cba");
}

}  // namespace
}  // namespace thelvane::tarif::mutuelle
