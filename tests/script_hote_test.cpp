// End to end: callers bind kobscriptosx by name; it binds kobcommonosx and kobjsosx from its
// own folder, opens the signed common scripts file and runs the compiled scripts of
// fixtures/scripts against zones, output parameters and "Trace".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "allocation.h"
#include "chargement.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "korum.h"
#include "support_test.h"
#include "trace_front.h"
#include "zone_memoire.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

// Status of the host's calls before an initialisation has succeeded and after the last
// termination. TearDown also uses it to know that nothing is left to terminate.
constexpr uint16_t kNonInitialise = 0xF600;
// Read back from SortiesInternes when a script calls a host method with a wrong argument count or
// gives "Trace" a value or format it refuses. Compared as an int it is 65533, not a negative
// number.
constexpr uint16_t kMoteur = 0xFFFD;

std::string genere(const std::string& chemin) {
  return thelvane::test::dossier_fixtures() + "/" + chemin;
}
std::string framework(const std::string& nom) {
  return thelvane::plateforme::chemin_framework(thelvane::test::dossier_sortie() + "/lib", nom);
}

// Reports a missing name with EXPECT_, since the ASSERT_ macros return without a value and so
// cannot be used in a function that returns one. The caller then gets a null pointer.
template <typename F>
F lier(void* handle, const char* nom) {
  void* p = thelvane::plateforme::symbole(handle, nom);
  EXPECT_NE(p, nullptr) << nom;
  return reinterpret_cast<F>(p);
}
// One name serves twice: inside decltype, where it is not evaluated and so gives only the
// function's type, and as the string looked up in the library. The pointer's type thus follows the
// header's declaration.
#define LIER(h, nom) lier<decltype(&::nom)>(h, #nom)

// The entry points the tests call, bound by name as callers do.
struct Entrees {
  decltype(&::MS_usInitLIB) InitLIB;
  decltype(&::MS_usInitLIB2) InitLIB2;
  decltype(&::MS_usInitLIBCompilScript) InitLIBCompilScript;
  decltype(&::MS_usTermLIB) TermLIB;
  decltype(&::MS_usInitialiserEnvironnement) InitialiserEnvironnement;
  decltype(&::MS_usLibererEnvironnement) LibererEnvironnement;
  decltype(&::MS_usChargerScript) ChargerScript;
  decltype(&::MS_usChargerScriptCommun) ChargerScriptCommun;
  decltype(&::MS_usCreerParametresSortie) CreerParametresSortie;
  decltype(&::MS_usInitialiserParametreSortie) InitialiserParametreSortie;
  decltype(&::MS_usLireParametreSortie) LireParametreSortie;
  decltype(&::MS_usCreerZoneMemoire) CreerZoneMemoire;
  decltype(&::MS_usLireNumeroZoneMemoire) LireNumeroZoneMemoire;
  decltype(&::SMS_getStatuslibrairieExtern) Statut;
  // A variable of the library, not a function: this holds its address, so a test reads and resets
  // the host's own copy.
  int32_t* gExitCode;

  // Takes the handle as a parameter because two kinds of host are bound: the one the fixture
  // shares, and the copies that HoteScriptSansVoisin opens from temporary folders.
  void lier_tout(void* h) {
    InitLIB = LIER(h, MS_usInitLIB);
    InitLIB2 = LIER(h, MS_usInitLIB2);
    InitLIBCompilScript = LIER(h, MS_usInitLIBCompilScript);
    TermLIB = LIER(h, MS_usTermLIB);
    InitialiserEnvironnement = LIER(h, MS_usInitialiserEnvironnement);
    LibererEnvironnement = LIER(h, MS_usLibererEnvironnement);
    ChargerScript = LIER(h, MS_usChargerScript);
    ChargerScriptCommun = LIER(h, MS_usChargerScriptCommun);
    CreerParametresSortie = LIER(h, MS_usCreerParametresSortie);
    InitialiserParametreSortie = LIER(h, MS_usInitialiserParametreSortie);
    LireParametreSortie = LIER(h, MS_usLireParametreSortie);
    CreerZoneMemoire = LIER(h, MS_usCreerZoneMemoire);
    LireNumeroZoneMemoire = LIER(h, MS_usLireNumeroZoneMemoire);
    Statut = LIER(h, SMS_getStatuslibrairieExtern);
    // Bound without LIER because the symbol is data: its address is already the int32_t* wanted.
    gExitCode = lier<int32_t*>(h, "gExitCode");
  }
};

// A script environment, released at the end of its scope.
struct Environnement {
  // Held by reference: the Entrees must outlive the environment, since the destructor calls
  // through it.
  const Entrees& e;
  JSRuntime* rt = nullptr;
  JSContext* cx = nullptr;
  JSObject* global = nullptr;
  // A constructor returns nothing, so the status is kept here, and a test checks it before using
  // cx or global.
  uint16_t statut = 0;

  explicit Environnement(const Entrees& entrees) : e(entrees) {
    statut = e.InitialiserEnvironnement(1 << 20, &rt, &cx, &global);
  }
  ~Environnement() {
    // An initialisation that was refused leaves the pointers null, and then there is nothing to
    // release. An environment local to a test goes away before TearDown terminates the library.
    if (rt && cx && global) e.LibererEnvironnement(rt, cx, global);
  }
};

// Fixture for the tests on the built host. The three libraries are opened once for the suite,
// while each test gets its own folder with a tables directory, a work directory, a scripts file
// and a korum.ini. Initialisation count and traces live in the libraries and outlast a test, so
// TearDown has to bring both back to rest.
class HoteScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string erreur;
    hote_ = thelvane::plateforme::ouvrir_bibliotheque(framework("kobscriptosx"), &erreur);
    ASSERT_NE(hote_, nullptr) << erreur;
    // The tests pass zone numbers obtained from the host to functions bound here, which works only
    // if this is the same loaded library the host uses. Hence the path beside the host's.
    commun_ = thelvane::plateforme::ouvrir_bibliotheque(framework("kobcommonosx"), &erreur);
    ASSERT_NE(commun_, nullptr) << erreur;
    moteur_ = thelvane::plateforme::ouvrir_bibliotheque(framework("kobjsosx"), &erreur);
    ASSERT_NE(moteur_, nullptr) << erreur;
  }

  void SetUp() override {
    ASSERT_NE(hote_, nullptr);
    ms.lier_tout(hote_);
    Liberer = LIER(commun_, MC_Liberer);
    ActiverTrace = LIER(commun_, MC_usActiverTrace);
    ArretTraces = LIER(commun_, MC_ArretTraces);
    RechercherChamp = LIER(commun_, MC_usRechercherChamp);
    LibererZone = LIER(commun_, MC_usLibererZoneMemoire);
    LireBuffer = LIER(commun_, MC_pucLireBuffer);
    OuvrirFichier = LIER(commun_, MC_usInitialiserFichierBinaire);
    FermerFichier = LIER(commun_, MC_usLibererFichierBinaire);
    TailleGroupe1 = LIER(commun_, MC_stCalculerTailleGroupe1);
    TailleGroupe2 = LIER(commun_, MC_stCalculerTailleGroupe2);
    TailleChamp = LIER(commun_, MC_stCalculerTailleChamp);
    GetProperty = LIER(moteur_, JS_GetProperty);
    GetStringBytes = LIER(moteur_, JS_GetStringBytes);
    VersionDll = LIER(moteur_, JS_VersionDll);

    // The paths come first: poser_scripts writes under tables_, and ecrire_korum puts tables_ and
    // travail_ in the file named by korum_.
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    poser_scripts("scripts/commun/scripts.sms");
    korum_ = dossier_ / "korum.ini";
    ecrire_korum(true);
  }

  // Initialisations are counted, so a test may leave more than one open; terminate until the host
  // says it is not initialised. The limit of 10 ends the loop if TermLIB keeps giving some other
  // status.
  void TearDown() override {
    for (int i = 0; i < 10 && ms.TermLIB() != kNonInitialise; ++i) {
    }
    // Traces left on would change later results:
    // two_environments_coexist_and_are_released_in_either_order expects TraceEcrire to give 1
    // because they are off.
    ArretTraces();
  }

  // A non-empty contenu is written as it stands and source is then ignored. An empty one means
  // "copy the fixture", so this cannot install an empty scripts file.
  void poser_scripts(const std::string& source, const std::string& contenu = "") {
    ecrire_fichier(tables_ + "/scripts.sms", contenu.empty() ? lire_fichier(genere(source)) : contenu);
  }
  // With false the RepertoireTable line is absent altogether, not present with an empty value. The
  // whole file is rewritten on each call and is read by a later InitLIB2.
  void ecrire_korum(bool avec_tables) {
    ecrire_fichier(korum_, "[commun]\r\n" +
                               (avec_tables ? "RepertoireTable=" + tables_ + "\r\n" : std::string()) +
                               "RepertoireTravail=" + travail_ + "\r\n" +
                               "FichierCleSignature=" + genere("cles/essai.pub") + "\r\n");
  }
  // Traces of category COMMUN at DEBUG into <folder>/COMMUN.log.
  std::string activer_traces() {
    const std::string fichier = dossier_ / "COMMUN.log";
    // The category finds its appender by name, and that name is also the path of the file, so the
    // same string must stand in both elements.
    ecrire_fichier(dossier_ / "log4crc.xml",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log4c>\n"
                   "  <config><bufsize>0</bufsize><nbmaxfile>0</nbmaxfile><filesize>0</filesize></config>\n"
                   "  <category name=\"COMMUN\" priority=\"DEBUG\" appender=\"" + fichier + "\"/>\n"
                   "  <appender name=\"" + fichier + "\" type=\"stream\" layout=\"basic\"/>\n"
                   "</log4c>\n");
    EXPECT_EQ(ActiverTrace("SCRIPT", dossier_.chemin().c_str()), 0);
    return fichier;
  }
  // A failed ASSERT_ leaves only this helper, not the test that called it. The tests therefore
  // check the environment's statut next, which stops them if the host is not initialised.
  void initialiser() { ASSERT_EQ(ms.InitLIB2(korum_.c_str(), nullptr, nullptr), 0); }
  // Runs a script of the common scripts file against the environment's global object.
  uint16_t lancer(const Environnement& env, const char* nom) {
    // The loaded script is not handed back: the tests judge a run by its status and by what it
    // left in SortiesInternes.
    JSScript* script = nullptr;
    return ms.ChargerScriptCommun(env.cx, env.global, nom, &script);
  }

  // Element i of the environment's SortiesInternes.
  jsval sortie(const Environnement& env, uint8_t i) {
    // SortiesInternes is looked up again at each call, so the value is the one left by the latest
    // script run in this environment.
    jsval objet = JSVAL_VOID;
    EXPECT_TRUE(GetProperty(env.cx, env.global, "SortiesInternes", &objet));
    jsval v = JSVAL_VOID;
    EXPECT_EQ(ms.LireParametreSortie(env.cx, JSVAL_TO_OBJECT(objet), i, &v), 0);
    return v;
  }
  int entier(const Environnement& env, uint8_t i) {
    const jsval v = sortie(env, i);
    EXPECT_TRUE(JSVAL_IS_INT(v)) << "element " << int(i);
    // A value of another type has already been reported; -1 is no result expected by these tests,
    // so the comparison that follows fails as well.
    return JSVAL_IS_INT(v) ? JSVAL_TO_INT(v) : -1;
  }
  std::string texte(const Environnement& env, uint8_t i) {
    const jsval v = sortie(env, i);
    EXPECT_TRUE(JSVAL_IS_STRING(v)) << "element " << int(i);
    // Copied into a std::string at once, so the caller holds no pointer into the engine's memory.
    // The copy stops at the first zero byte.
    return JSVAL_IS_STRING(v) ? GetStringBytes(JSVAL_TO_STRING(v)) : "";
  }
  bool booleen(const Environnement& env, uint8_t i) {
    const jsval v = sortie(env, i);
    EXPECT_TRUE(JSVAL_IS_BOOLEAN(v)) << "element " << int(i);
    return JSVAL_TO_BOOLEAN(v);
  }
  // Creates a zone named nom on the global object, structured for 1 and raw for 0, and gives its
  // number, the key that the functions of kobcommonosx take. The test gives the zone back with
  // liberer_zone.
  uint16_t zone(const Environnement& env, const char* nom, int structuree) {
    JSObject* objet = nullptr;
    EXPECT_EQ(ms.CreerZoneMemoire(env.cx, env.global, nom, structuree, &objet), 0);
    uint16_t numero = 0;
    EXPECT_EQ(ms.LireNumeroZoneMemoire(env.cx, objet, &numero), 0);
    return numero;
  }
  // The buffer's address is read first, while the number still designates the zone. The zone and
  // its buffer are then released separately, the buffer through the library's own Liberer; a
  // buffer that stayed null is skipped.
  void liberer_zone(uint16_t numero) {
    size_t taille = 0;
    uint8_t* buffer = nullptr;
    LireBuffer(numero, &taille, &buffer);
    LibererZone(numero);
    if (buffer) Liberer(buffer);
  }
  std::string octets_zone(uint16_t numero) {
    size_t taille = 0;
    uint8_t* buffer = nullptr;
    EXPECT_EQ(LireBuffer(numero, &taille, &buffer), 0);
    // Built from pointer and length, because a zone may hold zero bytes: the one filled by
    // "remplir" starts with one.
    return std::string(reinterpret_cast<char*>(buffer), taille);
  }

  static inline void* hote_ = nullptr;
  static inline void* commun_ = nullptr;
  static inline void* moteur_ = nullptr;
  // Value-initialised, so each pointer is null until SetUp binds it.
  Entrees ms{};
  decltype(&::MC_Liberer) Liberer = nullptr;
  decltype(&::MC_usActiverTrace) ActiverTrace = nullptr;
  decltype(&::MC_ArretTraces) ArretTraces = nullptr;
  decltype(&::MC_usRechercherChamp) RechercherChamp = nullptr;
  decltype(&::MC_usLibererZoneMemoire) LibererZone = nullptr;
  decltype(&::MC_pucLireBuffer) LireBuffer = nullptr;
  decltype(&::MC_usInitialiserFichierBinaire) OuvrirFichier = nullptr;
  decltype(&::MC_usLibererFichierBinaire) FermerFichier = nullptr;
  decltype(&::MC_stCalculerTailleGroupe1) TailleGroupe1 = nullptr;
  decltype(&::MC_stCalculerTailleGroupe2) TailleGroupe2 = nullptr;
  decltype(&::MC_stCalculerTailleChamp) TailleChamp = nullptr;
  decltype(&::JS_GetProperty) GetProperty = nullptr;
  decltype(&::JS_GetStringBytes) GetStringBytes = nullptr;
  decltype(&::JS_VersionDll) VersionDll = nullptr;

  // A member of the fixture, so each test has its own folder, which lasts until after TearDown.
  thelvane::test::RacineTemporaire dossier_;
  std::string tables_, travail_, korum_;
};

TEST_F(HoteScript, finds_its_siblings_beside_itself_and_binds_them) {
  // Zero only if both siblings were bound; the test below shows the status given when either is
  // absent.
  EXPECT_EQ(ms.Statut(), 0);
}

// A copy of the host in a folder that lacks a sibling: the first call gives the sibling's
// status, every later one the same without a new attempt.
TEST(HoteScriptSansVoisin, a_missing_sibling_gives_its_cached_status_to_every_call) {
  // The one sibling placed beside the copy, and the status due to the absence of the other.
  struct Cas {
    const char* present;
    uint16_t attendu;
  };
  // With only kobcommonosx present, kobjsosx is the one missing and gives 0xF6F7; with only
  // kobjsosx present, the missing kobcommonosx gives 0xF6F6.
  for (const Cas& c : {Cas{"kobcommonosx", 0xF6F7}, Cas{"kobjsosx", 0xF6F6}}) {
    SCOPED_TRACE(c.present);
    DossierTemporaire dossier;
    // The same folder layout as a real framework, because the host looks for its siblings from its
    // own place. The link created below sits beside kobscriptosx.framework.
    const std::string versions = dossier / "kobscriptosx.framework/Versions/A";
    thelvane::test::creer_dossiers(versions);
    // The path is resolved through any symbolic links to the real binary. A copy at a new path is
    // a library of its own, so a status already cached by the fixture's host does not show here.
    fs::copy_file(fs::canonical(framework("kobscriptosx")), versions + "/kobscriptosx");
    fs::create_directory_symlink(thelvane::test::dossier_sortie() + "/lib/" + c.present + ".framework",
                                 dossier / (std::string(c.present) + ".framework"));
    std::string erreur;
    void* h = thelvane::plateforme::ouvrir_bibliotheque(versions + "/kobscriptosx", &erreur);
    ASSERT_NE(h, nullptr) << erreur;
    Entrees e{};
    e.lier_tout(h);
    EXPECT_EQ(e.Statut(), c.attendu);
    EXPECT_EQ(e.Statut(), c.attendu);
    char* v1 = nullptr;
    char* v2 = nullptr;
    EXPECT_EQ(e.InitLIB(&v1, &v2), c.attendu);
    EXPECT_EQ(v1, nullptr);
    JSRuntime* rt = nullptr;
    JSContext* cx = nullptr;
    JSObject* g = nullptr;
    EXPECT_EQ(e.InitialiserEnvironnement(1 << 20, &rt, &cx, &g), c.attendu);
    // The sibling's status comes before the "not initialised" one, even for a termination without
    // an initialisation.
    EXPECT_EQ(e.TermLIB(), c.attendu);
    // The compiler's initialisation needs no sibling.
    char version[5] = {};
    // Four characters and the terminating zero fill the five bytes of version.
    EXPECT_EQ(e.InitLIBCompilScript(version), 0);
    EXPECT_STREQ(version, "0204");
    thelvane::plateforme::fermer_bibliotheque(h);
  }
}

// The count goes from 1 with InitLIB2 to 2 with InitLIB, back to 1 with the first TermLIB, when
// scripts still load, then to 0 with the second. The third TermLIB finds nothing to end and gives
// kNonInitialise.
TEST_F(HoteScript, initialisations_are_counted_and_the_last_termination_closes_the_file) {
  char* version_hote = nullptr;
  char* version_fichier = nullptr;
  ASSERT_EQ(ms.InitLIB2(korum_.c_str(), &version_hote, &version_fichier), 0);
  ASSERT_NE(version_hote, nullptr);
  ASSERT_NE(version_fichier, nullptr);
  EXPECT_STREQ(version_hote, "0204");
  EXPECT_STREQ(version_fichier, "0107");
  // The version strings were allocated on the library's side and belong to the caller, who returns
  // them through MC_Liberer.
  Liberer(version_hote);
  Liberer(version_fichier);
  // The initialisation leaves three files in the work directory: the version of the scripts file
  // in 94.adm, the host's in 95.adm and the engine's in 96.adm.
  EXPECT_EQ(lire_fichier(travail_ + "/94.adm"), "0107");
  EXPECT_EQ(lire_fichier(travail_ + "/95.adm"), "0204");
  EXPECT_EQ(lire_fichier(travail_ + "/96.adm"), VersionDll());

  char* encore = nullptr;
  EXPECT_EQ(ms.InitLIB(&encore, nullptr), 0);
  // A repeated initialisation succeeds and is counted, but gives no version string: the pointer
  // stays null.
  EXPECT_EQ(encore, nullptr);
  EXPECT_EQ(ms.TermLIB(), 0);
  {
    Environnement env(ms);  // still initialised: the common scripts still load
    ASSERT_EQ(env.statut, 0);
    EXPECT_EQ(lancer(env, "dixcaracte"), 0);
    EXPECT_EQ(entier(env, 0), 10);
  }
  EXPECT_EQ(ms.TermLIB(), 0);
  EXPECT_EQ(ms.TermLIB(), kNonInitialise);
  Environnement apres(ms);
  EXPECT_EQ(apres.statut, kNonInitialise);
}

// Each case replaces the scripts file or korum.ini, then checks three things after the refusal: no
// version is given, no environment can be created, and the count was not raised, since TermLIB
// still finds nothing to end.
TEST_F(HoteScript, refuses_a_scripts_file_it_cannot_trust_with_the_shifted_status) {
  const std::string bon = lire_fichier(genere("scripts/commun/scripts.sms"));
  std::string altere = bon;
  // A single bit flipped in the middle of the file; it gives the same status as a signature made
  // with another key.
  altere[altere.size() / 2] ^= 0x01;
  struct Cas {
    const char* quoi;
    std::string contenu;  // empty: no file
    bool repertoire;
    uint16_t attendu;
  } cas[] = {
      {"signed with another key", lire_fichier(genere("scripts/autre_cle/scripts.sms")), true, 0xF631},
      {"one byte altered", altere, true, 0xF631},
      {"needs a host above 0204", lire_fichier(genere("scripts/version_0205/scripts.sms")), true, 0xF621},
      {"no file", "", true, 0xF611},
      {"no RepertoireTable", bon, false, 0xF690},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    ::unlink((tables_ + "/scripts.sms").c_str());
    // The file of the previous case has just been removed, so skipping the write leaves none.
    // poser_scripts could not do this, as it takes empty content as a request to copy a fixture.
    if (!c.contenu.empty()) poser_scripts("", c.contenu);
    ecrire_korum(c.repertoire);
    char* v1 = nullptr;
    EXPECT_EQ(ms.InitLIB2(korum_.c_str(), &v1, nullptr), c.attendu);
    EXPECT_EQ(v1, nullptr);
    Environnement env(ms);
    EXPECT_EQ(env.statut, kNonInitialise);  // left uninitialised
    EXPECT_EQ(ms.TermLIB(), kNonInitialise);
  }
  // Every refused file was closed: the next opening takes the first file number again.
  poser_scripts("", bon);
  const auto ouvrir = LIER(commun_, MC_usInitialiserFichierBinaire);
  const auto fermer = LIER(commun_, MC_usLibererFichierBinaire);
  EnteteFichierBinaire entete{};
  uint16_t numero = 0;
  ASSERT_EQ(ouvrir(tables_.c_str(), "scripts.sms", 0, &numero, &entete), 0);
  // Number 1 shows that none of the five refusals kept a file open; a file left open would still
  // hold it.
  EXPECT_EQ(numero, 1);
  fermer(numero, nullptr);
  // And may be initialised again once the file is sound.
  ecrire_korum(true);
  // The last case left korum.ini without RepertoireTable, hence the rewrite just above. TearDown
  // ends this initialisation.
  EXPECT_EQ(ms.InitLIB2(korum_.c_str(), nullptr, nullptr), 0);
}

// The compiler's initialisation takes neither korum.ini nor a scripts file, yet it is enough for
// an environment to be created.
TEST_F(HoteScript, an_environment_needs_an_initialisation_even_the_compilers) {
  {
    Environnement env(ms);
    EXPECT_EQ(env.statut, kNonInitialise);
  }
  char version[5] = {};
  ASSERT_EQ(ms.InitLIBCompilScript(version), 0);
  EXPECT_STREQ(version, "0204");
  Environnement env(ms);
  EXPECT_EQ(env.statut, 0);
}

TEST_F(HoteScript, a_zone_call_that_fails_throws_its_status_to_the_scripts_catch) {
  const std::string traces = activer_traces();
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  const uint16_t z = zone(env, "zone", 1);
  uint8_t* valeur = nullptr;
  size_t longueur = 0;
  // The expected status is obtained by making the failing search directly in kobcommonosx on the
  // same zone, so the test does not fix its value. It must be taken before the script runs, while
  // the zone is as created.
  const uint16_t attendu = RechercherChamp(z, 12, 1, 3, 0, &valeur, &longueur);
  ASSERT_NE(attendu, 0);

  ASSERT_EQ(lancer(env, "capture"), 0);
  EXPECT_EQ(entier(env, 0), attendu);
  EXPECT_EQ(texte(env, 1), "number");
  EXPECT_EQ(entier(env, 2), kMoteur);   // FinZone(1): wrong count
  EXPECT_EQ(entier(env, 3), 0xF811);    // LireZoneMemoire on a structured zone
  EXPECT_EQ(entier(env, 4), kMoteur);   // eleven sizes
  EXPECT_EQ(entier(env, 5), 0xF802);    // five bytes asked of a two-byte text
  // Only the type is checked here; the value is left open.
  EXPECT_TRUE(JSVAL_IS_INT(sortie(env, 6)));
  EXPECT_EQ(texte(env, 7), "fin");
  const std::string lignes = lire_fichier(traces);
  // A wrong argument count is also traced, with the method's name and the count received: 1 for
  // FinZone and 11 for the sizes.
  EXPECT_NE(lignes.find("MS_FinZone Nb Parametre incorrect argc 1"), std::string::npos) << lignes;
  EXPECT_NE(lignes.find("MS_CalculerTailleGroupe1 Nb Parametre incorrect argc 11"),
            std::string::npos);
  liberer_zone(z);
}

TEST_F(HoteScript, zone_methods_build_and_walk_a_structured_zone) {
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  const uint16_t z = zone(env, "zone", 1);
  // Placed on the global object as "Rang" before the script is run, beside the environment's own
  // SortiesInternes.
  JSObject* rang = nullptr;
  ASSERT_EQ(ms.CreerParametresSortie(env.cx, env.global, "Rang", &rang), 0);
  ASSERT_EQ(lancer(env, "remplir"), 0);

  // Ten bytes: 00 0C is 12 on two bytes, 07 counts the seven bytes that follow, then come 03 with
  // "AXY" and 02 with "00", each field led by its length. The literal is cut after \x03 and \x02
  // because a hexadecimal escape would take in the "A" or "00" behind it, and the length 10 is
  // given because the first byte is zero.
  EXPECT_EQ(octets_zone(z), std::string("\x00\x0C\x07\x03" "AXY" "\x02" "00", 10));
  EXPECT_EQ(entier(env, 0), 10);
  EXPECT_EQ(texte(env, 1), "ABC");
  EXPECT_EQ(texte(env, 2), "00");
  EXPECT_EQ(entier(env, 3), 12);
  EXPECT_EQ(texte(env, 4), "00");
  EXPECT_EQ(entier(env, 5), 2);
  EXPECT_TRUE(booleen(env, 6));
  EXPECT_EQ(entier(env, 7), 1);
  // The sizes seen by the script are compared with those of the library's own functions for the
  // same arguments, 0, 3 and 5, so the test holds no size of its own.
  EXPECT_EQ(entier(env, 8), static_cast<int>(TailleGroupe1(0)));
  EXPECT_EQ(entier(env, 9), static_cast<int>(TailleChamp(3)));
  EXPECT_EQ(entier(env, 10), static_cast<int>(TailleGroupe2(5)));
  EXPECT_EQ(entier(env, 11), 12);
  EXPECT_EQ(entier(env, 12), 1);
  EXPECT_EQ(texte(env, 13), "AXY");
  EXPECT_TRUE(booleen(env, 14));
  liberer_zone(z);
}

// Writing the rank can move the zone's buffer, so the field's value must not be read through an
// address taken before that write. All eight characters and the rank 1 have to come out of the
// same step.
TEST_F(HoteScript, a_field_walked_onto_keeps_its_value_when_the_rank_write_moves_the_zone) {
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  const uint16_t z = zone(env, "zone", 1);
  ASSERT_EQ(lancer(env, "relais"), 0);
  EXPECT_EQ(texte(env, 0), "ABCDEFGH");
  EXPECT_EQ(entier(env, 1), 1);
  liberer_zone(z);
}

TEST_F(HoteScript, a_raw_zone_is_written_and_read_by_offset_within_its_bounds) {
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  const uint16_t z = zone(env, "brute", 0);
  ASSERT_EQ(lancer(env, "brute"), 0);
  EXPECT_EQ(texte(env, 0), "XYZ");
  // Each refused access leaves its status in an output element and the script still ends with 0,
  // so the three refusals are checked after a single run.
  EXPECT_EQ(entier(env, 1), 0xF802);  // five bytes asked of a two-byte text
  EXPECT_EQ(entier(env, 2), 0xF804);  // past the capacity
  EXPECT_EQ(entier(env, 3), 0xF802);  // negative offset
  // Seen from outside the script, the text lies at offset 2, in the zone's bytes 2 to 4, and the
  // refused accesses have not changed it.
  EXPECT_EQ(octets_zone(z).substr(2, 3), "XYZ");
  liberer_zone(z);
}

TEST_F(HoteScript, trace_calls_format_only_the_conversions_their_values_match) {
  const std::string traces = activer_traces();
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  ASSERT_EQ(lancer(env, "traces"), 0);
  const std::string lignes = lire_fichier(traces);
  // For each call: the output element holding its result, that result, and the end of the line
  // expected in the trace file.
  struct Cas {
    uint8_t element;
    int resultat;
    const char* ligne;
  } cas[] = {
      {0, 0, "DEBUG    COMMUN [Module 9] valeur 3 et texte\n"},
      {1, 1, "DEBUG    COMMUN [Module 9] taux 100% brut\n"},
      {2, kMoteur,
       "DEBUG    COMMUN [Module 9] >>>> type inconnu (0) (0 undefined, 1 object, 2 function, "
       "3 string, 4 number, 5 boolean) dans les tracesindefini \n"},
      {3, kMoteur, "DEBUG    COMMUN [Module 9] ecrit %n ici\n"},
      {4, kMoteur, "DEBUG    COMMUN [Module 9] largeur %*d\n"},
      {5, kMoteur, "DEBUG    COMMUN [Module 9] texte %d\n"},
      {6, 0, "DEBUG    COMMUN [Module 9] reel 2.500000 et vrai 1\n"},
      {7, 1, "DEBUG    COMMUN [Module 9] brut %s\n"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.ligne);
    EXPECT_EQ(entier(env, c.element), c.resultat);
    // Searched for anywhere in the file, so the order of the lines is not checked; the closing
    // newline in each text does check that nothing follows it.
    EXPECT_NE(lignes.find(c.ligne), std::string::npos) << lignes;
  }
}

// Three scripts fail in turn in one environment and give the same status, but leave different
// traces. What each wrote to SortiesInternes before failing can still be read, and a sound script
// then runs normally.
TEST_F(HoteScript, a_failed_script_gives_F681_and_leaves_the_environment_usable) {
  const std::string traces = activer_traces();
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  *ms.gExitCode = 0;
  EXPECT_EQ(lancer(env, "lance"), 0xF681);
  EXPECT_EQ(texte(env, 0), "avant");
  EXPECT_NE(lire_fichier(traces).find("ERROR    COMMUN [Module 8] erreur du script lance\n"),
            std::string::npos);
  EXPECT_EQ(lancer(env, "erreur"), 0xF681);
  // The exit code was set to 0 before the first script, so the 3 was left by a script run in this
  // test.
  EXPECT_EQ(*ms.gExitCode, 3);
  const std::string lignes = lire_fichier(traces);
  EXPECT_NE(lignes.find("ERROR    COMMUN [Module 8] errorReporter  >> IN"), std::string::npos);
  EXPECT_NE(lignes.find("DEBUG    COMMUN [Module 8] erreur.js:3: \n"), std::string::npos) << lignes;
  // The caret line that follows the source line in the report; only its end is checked, not its
  // column.
  EXPECT_NE(lignes.find("^\n"), std::string::npos);
  EXPECT_EQ(lancer(env, "abandon"), 0xF681);
  EXPECT_EQ(texte(env, 1), "avant");
  EXPECT_NE(lire_fichier(traces).find(
                "ERROR    COMMUN [Module 8] Erreur d'execution du script abandon\n"),
            std::string::npos);
  EXPECT_EQ(lancer(env, "dixcaracte"), 0);
  EXPECT_EQ(entier(env, 0), 10);
}

TEST_F(HoteScript, a_script_absent_from_its_file_is_refused) {
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  // The same absence gives 0xF651 here and 0xF650 below: the common scripts file shifts the status
  // by one, while a file opened by the caller gives it unshifted.
  EXPECT_EQ(lancer(env, "absent"), 0xF651);
  // A caller's own script file: statuses unshifted.
  JSScript* script = nullptr;
  EnteteFichierBinaire entete{};
  uint16_t numero = 0;
  ASSERT_EQ(OuvrirFichier(tables_.c_str(), "scripts.sms", TYPE_CONTROLE_SIGNATURE, &numero, &entete), 0);
  EXPECT_EQ(ms.ChargerScript(env.cx, env.global, numero, "absent", &script), 0xF650);
  EXPECT_EQ(ms.ChargerScript(env.cx, env.global, numero, "dixcaracte", &script), 0);
  EXPECT_EQ(ms.ChargerScript(nullptr, env.global, numero, "dixcaracte", &script), 0xF802);
  // Closed before numero is used again for appel.sms, as the number is the only means of closing
  // the file.
  FermerFichier(numero, nullptr);

  // Tables that hold no script: a size beyond the file, bytes that do not decode.
  ecrire_fichier(tables_ + "/appel.sms", lire_fichier(genere("scripts/appelant/appel.sms")));
  ASSERT_EQ(OuvrirFichier(tables_.c_str(), "appel.sms", TYPE_CONTROLE_SIGNATURE, &numero, &entete), 0);
  EXPECT_EQ(ms.ChargerScript(env.cx, env.global, numero, "grand", &script), 0xF650);
  EXPECT_EQ(ms.ChargerScript(env.cx, env.global, numero, "pasunscrip", &script), 0xF650);
  FermerFichier(numero, nullptr);
}

// Both environments share one runtime library and one initialisation. Releasing the older or the
// newer first must leave the other able to run scripts.
TEST_F(HoteScript, two_environments_coexist_and_are_released_in_either_order) {
  initialiser();
  for (bool premier_d_abord : {true, false}) {
    SCOPED_TRACE(premier_d_abord);
    auto a = std::make_unique<Environnement>(ms);
    auto b = std::make_unique<Environnement>(ms);
    ASSERT_EQ(a->statut, 0);
    ASSERT_EQ(b->statut, 0);
    ASSERT_NE(a->cx, b->cx);
    // Chosen before the release: a reference to the pointer that is kept. When premier_d_abord is
    // true, a is released and b runs the scripts; otherwise the reverse.
    std::unique_ptr<Environnement>& reste = premier_d_abord ? b : a;
    (premier_d_abord ? a : b).reset();
    ASSERT_EQ(lancer(*reste, "traces"), 0);
    EXPECT_EQ(entier(*reste, 0), 1);  // traces off: TraceEcrire gives 1
    ASSERT_EQ(lancer(*reste, "dixcaracte"), 0);
    EXPECT_EQ(entier(*reste, 0), 10);
  }
}

TEST_F(HoteScript, output_parameters_are_addressed_by_an_eight_bit_index) {
  initialiser();
  Environnement env(ms);
  ASSERT_EQ(env.statut, 0);
  JSObject* sorties = nullptr;
  ASSERT_EQ(ms.CreerParametresSortie(env.cx, env.global, "Sorties", &sorties), 0);
  EXPECT_EQ(ms.InitialiserParametreSortie(env.cx, sorties, 255, INT_TO_JSVAL(7)), 0);
  // The index has eight bits: 256 becomes 0, so 5 goes to element 0 and the 7 at element 255, the
  // highest index, stays as it was.
  EXPECT_EQ(ms.InitialiserParametreSortie(env.cx, sorties, static_cast<uint8_t>(256), INT_TO_JSVAL(5)), 0);
  jsval v = JSVAL_VOID;
  ASSERT_EQ(ms.LireParametreSortie(env.cx, sorties, 255, &v), 0);
  EXPECT_EQ(JSVAL_TO_INT(v), 7);
  ASSERT_EQ(ms.LireParametreSortie(env.cx, sorties, 0, &v), 0);
  EXPECT_EQ(JSVAL_TO_INT(v), 5);
  // A null object or a null context is refused with the status for a bad parameter, the same one
  // ChargerScript gives for a null context.
  EXPECT_EQ(ms.InitialiserParametreSortie(env.cx, nullptr, 0, v), 0xF802);
  EXPECT_EQ(ms.LireParametreSortie(nullptr, sorties, 0, &v), 0xF802);
}

}  // namespace
