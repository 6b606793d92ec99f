// The tariff front tarifosx with its siblings: the real sessionosx, kobcommonosx, script host,
// engine and the five real tariff modules with their packages, all laid out under a fresh lib
// folder; the front's code in the test. Every call of the front into a module goes through a
// listener that records it and forwards it to the module unchanged.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "constructeur_zuv.h"
#include "essai/essai_front.h"
#include "essai/modele.h"
#include "etat_front.h"
#include "etat_frontal.h"
#include "sgd.h"
#include "support_test.h"
#include "zone_essai.h"

namespace thelvane::tarif::frontal {
namespace {

using essai::Groupe;
using tarif::essai::decoder;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

std::string genere(const std::string& chemin) { return thelvane::test::dossier_fixtures() + "/" + chemin; }

const char* const SOEURS[] = {"sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx", "tarifuosx",
                              "tarif4osx",  "tarif8osx",    "tarifmosx",    "tarifrosx"};
// The modules in the front's order 1 to 5.
const char* const MODULES[6] = {"", "tarifuosx", "tarif4osx", "tarif8osx", "tarifmosx", "tarifrosx"};
const char* const PREFIXES[6] = {"", "STSU", "ZUV4", "ZUV8", "STSM", "STSR"};

// A module's package built from its readable source, changed at need.
std::string package(const char* source, const char* nom, const std::function<void(zuv::Package&)>& modifier = {}) {
  zuv::Package p = zuv::lire_source(lire_fichier(source), nom);
  if (modifier) modifier(p);
  const zuv::Octets o = zuv::construire(p);
  return std::string(o.begin(), o.end());
}
std::string package_assureurs() { return package(TARIF4_SOURCE_PACKAGE, "tables4.zuv"); }

zuv::Table& table(zuv::Package& p, const std::string& nom) {
  for (auto& t : p.tables)
    if (t.nom == nom) return t;
  throw std::runtime_error("no table " + nom);
}

// The request of the test norm that passes every check (two acts), routed by `routage`.
std::vector<Groupe> requete(const std::string& routage, const std::string& scenario = "") {
  std::vector<Groupe> r = {
      {1410, {"3"}},
      {1600, {"1", "1610", "1", "", "", "", "", "", "", "5000", "", ""}},
      {1610, {"1", "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70", "1750", "", ""}},
      {1810, {"1", "202401150000"}},
      {2020, {"1", "2500"}},
      {3710, {"1", "TM", "0"}},
      {3700, {routage == "U" ? "1" : "0", ""}},
  };
  if (routage == "U") r.insert(r.begin(), Groupe{107, {"12345678", "", "01", "20240101", "20241231", "4"}});
  else if (routage == "107+109") {
    r.insert(r.begin(), Groupe{109, {"123", "", "", "", "", "", "", "", "", "4"}});
    r.insert(r.begin(), Groupe{107, {"12345678", "", "01", "20240101", "20241231", "4"}});
  } else {
    r.insert(r.begin(), Groupe{109, {"123", "", "", "", "", "", "", "", "", routage}});
  }
  if (!scenario.empty())
    r.insert(r.begin() + 1, Groupe{1321, {"", "", "", "", "", scenario, "", "", "", ""}});
  return r;
}

// Each line of a module's table of reasons (code, level, text) given the level 10: a reason can no
// longer be written as a code whose level is one digit, which fails the module's request.
void niveaux_hors_code(zuv::Package& p, const char* table_motifs) {
  for (auto& l : table(p, table_motifs).lignes) l[1] = zuv::Octets{10};
}

// The listener between the front and the real modules: for each module, the calls of its
// initialisation and of its requests, the last request as the module received it (call reason,
// scope, input zone) with the module's own answer, and the module's blocks the front holds (zones
// grown by the module's allocator, answer and version zones handed over, less those given back).
struct Ecoute {
  struct Module {
    uint16_t (*init)(const char*) = nullptr;
    uint16_t (*tarification)(char, void*, int, void**, int*) = nullptr;
    uint16_t (*assistance)(char, uint16_t, void*, int, void**, int*) = nullptr;
    uint16_t (*lire_version)(void**, int*) = nullptr;
    uint16_t (*allouer)(void**, int) = nullptr;
    void (*liberer)(void*) = nullptr;
    int inits = 0, requetes = 0;
    char motif = 0;
    uint16_t portee = 0;
    std::string entree, reponse;
    int64_t blocs = 0;
  };
  Module modules[6];
  // Forgets the calls and the last request; the blocks held stay counted.
  void remettre() {
    for (auto& m : modules) {
      m.inits = m.requetes = 0;
      m.motif = 0;
      m.portee = 0;
      m.entree.clear();
      m.reponse.clear();
    }
  }
};
Ecoute& ecoute() {
  static Ecoute e;
  return e;
}

template <int M>
void noter_requete(char motif, uint16_t portee, const void* entree, int taille) {
  Ecoute::Module& m = ecoute().modules[M];
  ++m.requetes;
  m.motif = motif;
  m.portee = portee;
  m.entree.assign(static_cast<const char*>(entree), entree != nullptr && taille > 0 ? std::size_t(taille) : 0);
  m.reponse.clear();
}
// A zone the module hands over, with a failure too (the front then releases it at once).
template <int M>
uint16_t noter_reponse(uint16_t cr, void** sortie, int* taille) {
  Ecoute::Module& m = ecoute().modules[M];
  if (sortie != nullptr && *sortie != nullptr) {
    ++m.blocs;
    m.reponse.assign(static_cast<const char*>(*sortie), *taille > 0 ? std::size_t(*taille) : 0);
  }
  return cr;
}
template <int M>
uint16_t init_ecoute(const char* chemin) {
  ++ecoute().modules[M].inits;
  return ecoute().modules[M].init(chemin);
}
template <int M>
uint16_t tarification_ecoute(char motif, void* entree, int taille, void** sortie, int* taille_sortie) {
  noter_requete<M>(motif, 0, entree, taille);
  return noter_reponse<M>(ecoute().modules[M].tarification(motif, entree, taille, sortie, taille_sortie), sortie,
                          taille_sortie);
}
template <int M>
uint16_t assistance_ecoute(char motif, uint16_t portee, void* entree, int taille, void** sortie, int* taille_sortie) {
  noter_requete<M>(motif, portee, entree, taille);
  return noter_reponse<M>(ecoute().modules[M].assistance(motif, portee, entree, taille, sortie, taille_sortie),
                          sortie, taille_sortie);
}
template <int M>
uint16_t lire_version_ecoute(void** sortie, int* taille) {
  const uint16_t cr = ecoute().modules[M].lire_version(sortie, taille);
  if (cr == 0 && sortie != nullptr && *sortie != nullptr) ++ecoute().modules[M].blocs;
  return cr;
}
template <int M>
uint16_t allouer_ecoute(void** zone, int taille) {
  const bool nouveau = zone != nullptr && *zone == nullptr;
  const uint16_t cr = ecoute().modules[M].allouer(zone, taille);
  if (cr == 0 && nouveau) ++ecoute().modules[M].blocs;
  return cr;
}
template <int M>
void liberer_ecoute(void* zone) {
  if (zone != nullptr) --ecoute().modules[M].blocs;
  ecoute().modules[M].liberer(zone);
}

template <int M>
void* detour_module(const char* nom, void* f) {
  Ecoute::Module& m = ecoute().modules[M];
  const std::string n = nom;
  auto garder = [f](auto& emplacement, auto remplacant) {
    emplacement = reinterpret_cast<std::remove_reference_t<decltype(emplacement)>>(f);
    return reinterpret_cast<void*>(remplacant);
  };
  if (n == "InitLIB") return garder(m.init, &init_ecoute<M>);
  if (n == "Tarification") return garder(m.tarification, &tarification_ecoute<M>);
  if (n == "Assistance") return garder(m.assistance, &assistance_ecoute<M>);
  if (n == "LireVersion") return garder(m.lire_version, &lire_version_ecoute<M>);
  if (n == "AllouerZoneMem") return garder(m.allouer, &allouer_ecoute<M>);
  if (n == "LibererZoneMem") return garder(m.liberer, &liberer_ecoute<M>);
  return f;
}
void* detour(uint8_t module, const char* nom, void* f) {
  switch (module) {
    case 1: return detour_module<1>(nom, f);
    case 2: return detour_module<2>(nom, f);
    case 3: return detour_module<3>(nom, f);
    case 4: return detour_module<4>(nom, f);
    case 5: return detour_module<5>(nom, f);
    default: return f;
  }
}

class BancFront : public ::testing::Test {
 public:
  void SetUp() override {
    lib_ = dossier_ / "lib";
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(lib_);
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    for (const char* n : SOEURS) poser_framework(n);
    ZUV_set_dllPath(lib_.c_str());
    detourner_modules(detour);
    ecoute() = Ecoute{};
    etat_front().bActivationTrace = true;
    etat_front().ecrivain = imprimer;
    ecrire_fichier(tables_ + "/tablebin.smc", lire_fichier(genere("norme/tablebin.smc")));
    ecrire_fichier(tables_ + "/scripts.sms", lire_fichier(genere("scripts/installation/scripts.sms")));
    ecrire_fichier(tables_ + "/scriptsi.zuv", lire_fichier(genere("zuv/front/scriptsi.zuv")));
    ecrire_fichier(tables_ + "/scriptsm.zuv", lire_fichier(genere("zuv/scriptsm_front/scriptsm.zuv")));
    ecrire_fichier(tables_ + "/tablesm.zuv", lire_fichier(genere("zuv/modules/tablesm.zuv")));
    ecrire_fichier(tables_ + "/tablesu.zuv", lire_fichier(genere("zuv/modules/tablesu.zuv")));
    ecrire_fichier(tables_ + "/tables4.zuv", package_assureurs());
    ecrire_fichier(tables_ + "/tables8.zuv", lire_fichier(genere("zuv/modules/tables8.zuv")));
    ecrire_fichier(tables_ + "/tablesr.zuv", lire_fichier(genere("zuv/modules/tablesr.zuv")));
    poser_package();
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
  }
  void TearDown() override {
    if (etat().GIInitDone) ZUV_TermLIB();
    usSTSI_DeChargementDesLibrairiesExtern();
    detourner_modules(nullptr);
    EXPECT_EQ(etat_front().GINbAlloc, 0u) << "blocks still held by the front";
    for (int m = 1; m <= 5; ++m) EXPECT_EQ(ecoute().modules[m].blocs, 0) << "blocks of " << MODULES[m] << " still held";
  }

  // The built sibling `nom` at lib/<nom>.framework/<nom>.
  void poser_framework(const std::string& nom) {
    const std::string binaire = thelvane::test::dossier_sortie() + "/lib/" + nom + ".framework/" + nom;
    const std::string bundle = lib_ + "/" + nom + ".framework";
    thelvane::test::creer_dossiers(bundle);
    ASSERT_EQ(::symlink(binaire.c_str(), (bundle + "/" + nom).c_str()), 0) << binaire;
  }
  void retirer_framework(const std::string& nom) {
    ::unlink((lib_ + "/" + nom + ".framework/" + nom).c_str());
  }
  void ecrire_korum(const std::string& travail = "-", const std::string& repertoire = "", const std::string& fin = "") {
    ecrire_fichier(korum_, "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" +
                               (travail == "-" ? travail_ : travail) + "\r\nFichierCleSignature=" +
                               genere("cles/essai.pub") + "\r\n[zuv]\r\nrepertoiretable=" +
                               (repertoire.empty() ? tables_ : repertoire) + "\r\n" + fin);
  }
  // The front's package from the test norm's source, its text changed first when asked.
  void poser_package(const std::function<void(zuv::Package&)>& modifier = {},
                     const std::function<void(std::string&)>& modifier_source = {}) {
    std::string source = essai::source_norme();
    if (modifier_source) modifier_source(source);
    zuv::Package p = zuv::lire_source(source, "tablesi.zuv");
    if (modifier) modifier(p);
    const zuv::Octets o = zuv::construire(p);
    ecrire_fichier(tables_ + "/tablesi.zuv", std::string(o.begin(), o.end()));
  }
  void initialiser() { ASSERT_EQ(ZUV_InitLIB2(korum_.c_str()), 0); }
  // Every trace line is formatted (so each format runs under the sanitizers); TRACE_FRONT=1 prints them.
  static void imprimer(int, const char* t) {
    if (std::getenv("TRACE_FRONT") != nullptr) std::fprintf(stderr, "T: %s\n", t);
  }
  // The test installation again after a case changed it.
  void remettre_installation() {
    ecrire_fichier(tables_ + "/scriptsi.zuv", lire_fichier(genere("zuv/front/scriptsi.zuv")));
    poser_package();
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
  }

  // The handle of module m (1 to 5) as the front loaded it; null when nothing holds it any more.
  void* poignee_module(int m) {
    const std::string n = MODULES[m];
    void* h = ::dlopen((lib_ + "/" + n + ".framework/" + n).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h != nullptr) ::dlclose(h);  // the front's own handle keeps it loaded
    return h;
  }
  // An entry point of module m called directly, beside the front; null when the module is not loaded.
  template <typename F>
  F module(int m, const char* nom) {
    void* h = poignee_module(m);
    return h != nullptr ? reinterpret_cast<F>(::dlsym(h, (std::string(PREFIXES[m]) + "_" + nom).c_str())) : nullptr;
  }
  // Module m's own version zone, read from it directly.
  std::string version_module(int m) {
    void* z = nullptr;
    int n = 0;
    auto lire = module<uint16_t (*)(void**, int*)>(m, "LireVersion");
    if (lire == nullptr || lire(&z, &n) != 0) return "(failed)";
    const std::string octets(static_cast<char*>(z), std::size_t(n));
    module<void (*)(void*)>(m, "LibererZoneMem")(z);
    return octets;
  }
  bool existe(const std::string& chemin) { return std::filesystem::exists(chemin); }

  struct Reponse {
    uint16_t statut;
    std::string texte;  // decoded; "(null)" without a zone
    std::string octets;
  };
  Reponse demander(const essai::Octets& in, char motif = 'P', int fonction = 0, uint16_t portee = 0) {
    void* sortie = reinterpret_cast<void*>(1);
    int taille = -1;
    essai::Octets copie = in;
    Reponse r{fonction == 0 ? ZUV_Tarification(motif, copie.data(), int(copie.size()), &sortie, &taille)
                            : ZUV_Assistance(motif, portee, copie.data(), int(copie.size()), &sortie, &taille),
              "(null)", ""};
    if (sortie != nullptr && sortie != reinterpret_cast<void*>(1)) {
      r.octets.assign(static_cast<char*>(sortie), std::size_t(taille));
      r.texte = decoder(r.octets);
      ZUV_LibererZoneMem(sortie);
    } else if (sortie == nullptr) {
      EXPECT_EQ(taille, 0);
    }
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string lib_, tables_, travail_, korum_;
};

TEST_F(BancFront, BindingKeepsTheLastMissingSiblingsCodeAndCachesIt) {
  struct Cas {
    const char* nom;
    std::vector<std::string> absents;
    uint16_t attendu;
  } cas[] = {
      {"tarif8osx missing", {"tarif8osx"}, 0xF6FB},
      {"tarif8osx and tarifrosx missing", {"tarif8osx", "tarifrosx"}, 0xF6FD},
      {"kobjsosx and kobscriptosx missing", {"kobjsosx", "kobscriptosx"}, 0xF6F7},
      {"sessionosx missing", {"sessionosx"}, 0xF6F5},
  };
  for (const auto& c : cas) {
    for (const auto& n : c.absents) retirer_framework(n);
    EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), c.attendu) << c.nom;
    EXPECT_TRUE(liaison().tout_ferme()) << c.nom;
    // Put back, the siblings are not looked for again: the kept code answers, termination too.
    for (const auto& n : c.absents) poser_framework(n);
    EXPECT_EQ(ZUV_Tarification('P', nullptr, 0, nullptr, nullptr), c.attendu) << c.nom;
    EXPECT_EQ(ZUV_TermLIB(), c.attendu) << c.nom;
    EXPECT_TRUE(liaison().tout_ferme()) << c.nom;
    usSTSI_DeChargementDesLibrairiesExtern();
  }
  EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), 0);
}

TEST_F(BancFront, InitialisationAcceptsOrRefusesItsConfigurationPackageAndScripts) {
  struct Cas {
    const char* nom;
    std::function<void(BancFront&)> preparer;
    uint16_t attendu;
  } cas[] = {
      {"the test installation", [](BancFront&) {}, 0},
      {"no configuration file", [](BancFront& b) { b.korum_ = b.dossier_ / "absent.ini"; }, 0xD680},
      {"no table folder key",
       [](BancFront& b) { ecrire_fichier(b.korum_, "[commun]\nrepertoiretravail=" + b.travail_ + "\n"); }, 0xD680},
      {"package version 0107",
       [](BancFront& b) { b.poser_package([](zuv::Package& p) { p.version = "0107"; }); }, 0xD620},
      {"package for a front 0205",
       [](BancFront& b) { b.poser_package([](zuv::Package& p) { p.minimale = "0205"; }); }, 0xD620},
      {"package version 0108, for a front 0204",
       [](BancFront& b) {
         b.poser_package([](zuv::Package& p) {
           p.version = "0108";
           p.minimale = "0204";
         });
       },
       0},
      {"no TEXC",
       [](BancFront& b) {
         b.poser_package([](zuv::Package& p) { std::erase_if(p.tables, [](auto& t) { return t.nom == "TEXC"; }); });
       },
       0xD650},
      {"an empty TDIAGI",
       [](BancFront& b) { b.poser_package([](zuv::Package& p) { table(p, "TDIAGI").lignes.clear(); }); }, 0xD650},
      {"a TGRP of four columns",
       [](BancFront& b) {
         b.poser_package([](zuv::Package& p) {
           auto& t = table(p, "TGRP");
           t.colonnes.push_back(t.colonnes.back());
           for (auto& l : t.lignes) l.push_back(l.back());
         });
       },
       0xD640},
      {"a table folder line longer than one read: skipped, never cut",
       [](BancFront& b) { b.ecrire_korum("-", "/" + std::string(505, 'd')); }, 0xD680},
      {"no working folder", [](BancFront& b) { b.ecrire_korum(""); }, 0xF6F1},
      {"a runtime of 0 units",
       [](BancFront& b) { ecrire_fichier(b.korum_, lire_fichier(b.korum_) + "tailleruntime=0\r\n"); }, 0xF6F3},
      {"a runtime of 1001 units",
       [](BancFront& b) { ecrire_fichier(b.korum_, lire_fichier(b.korum_) + "tailleruntime=1001\r\n"); }, 0xF6F3},
      {"a runtime of 1000 units",
       [](BancFront& b) { ecrire_fichier(b.korum_, lire_fichier(b.korum_) + "tailleruntime=1000\r\n"); }, 0},
      {"scripts of version 0199",
       [](BancFront& b) {
         ecrire_fichier(b.tables_ + "/scriptsi.zuv", lire_fichier(genere("zuv/scriptsi_0199/scriptsi.zuv")));
       },
       0xF628},
      {"scripts signed with another key",
       [](BancFront& b) {
         std::string s = lire_fichier(genere("zuv/front/scriptsi.zuv"));
         s[s.size() - 5] ^= 0x01;
         ecrire_fichier(b.tables_ + "/scriptsi.zuv", s);
       },
       0xFFFF},  // any refusal
  };
  for (const auto& c : cas) {
    remettre_installation();
    c.preparer(*this);
    const uint16_t cr = ZUV_InitLIB2(korum_.c_str());
    if (c.attendu == 0xFFFF)
      EXPECT_NE(cr, 0) << c.nom;
    else
      EXPECT_EQ(cr, c.attendu) << c.nom;
    const bool pret = cr == 0 || cr == 0xF6F1;
    EXPECT_EQ(etat().GIInitDone, pret) << c.nom;
    if (pret) {
      EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), 0xD670) << c.nom;
      EXPECT_EQ(ZUV_TermLIB(), 0) << c.nom;
    } else {
      EXPECT_EQ(etat_front().GIPackage, nullptr) << c.nom;
      EXPECT_EQ(etat().runtimeJSI, nullptr) << c.nom;
      EXPECT_EQ(ZUV_TermLIB(), 0xD600) << c.nom;
    }
    EXPECT_EQ(etat_front().GINbAlloc, 0u) << c.nom;
  }
}

TEST_F(BancFront, TheFiveModulesAreInitialisedInOrderAndAFailureUndoesEverything) {
  ASSERT_EQ(usSTSI_GetStatuslibrairieExtern(), 0);
  void* z = nullptr;
  int n = 0;
  // A warning of a module is the initialisation's warning; the later modules still start. A folder
  // stands where the provident module writes its version file 30.adm: the module warns 0xF6F2
  // (the version files' lock is tried twice, 1 ms apart), the front's own files being written.
  const std::string acces = "[kob]\r\ntempoaccesfichier=1\r\nrepetitionaccesfichier=1\r\n";
  ecrire_korum("-", "", acces);
  thelvane::test::creer_dossiers(travail_ + "/30.adm");
  EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), 0xF6F2);
  EXPECT_EQ(lire_fichier(travail_ + "/25.adm"), "0204");
  EXPECT_EQ(lire_fichier(travail_ + "/31.adm"), "0110") << "the provident module went on after its warning";
  EXPECT_TRUE(existe(travail_ + "/36.adm")) << "the professional-family module started after it";
  for (int m = 1; m <= 5; ++m) {
    EXPECT_EQ(ecoute().modules[m].inits, 1) << MODULES[m];
    EXPECT_NE(version_module(m), "(failed)") << MODULES[m] << " is initialised";
  }
  EXPECT_EQ(ZUV_TermLIB(), 0);
  // After termination the next call binds again, and the modules start afresh.
  EXPECT_EQ(poignee_module(3), nullptr);
  std::filesystem::remove(travail_ + "/30.adm");
  ASSERT_EQ(usSTSI_GetStatuslibrairieExtern(), 0);
  // A module that fails stops the initialisation with its status: the provident module without
  // its package. The modules initialised before it are terminated, the later ones never started.
  std::filesystem::remove(tables_ + "/tables8.zuv");
  for (const auto& f : std::filesystem::directory_iterator(travail_)) std::filesystem::remove(f.path());
  ecoute().remettre();
  EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), 0xD613);
  EXPECT_FALSE(etat().GIInitDone);
  EXPECT_EQ(ecoute().modules[2].inits, 1);
  EXPECT_TRUE(existe(travail_ + "/32.adm")) << "the insurance-company module was initialised before";
  if (auto v = module<uint16_t (*)(void**, int*)>(2, "LireVersion")) {
    EXPECT_EQ(v(&z, &n), 0xD600) << "the module initialised before is terminated";
  }
  EXPECT_EQ(ecoute().modules[3].inits, 1);
  for (int m = 4; m <= 5; ++m) EXPECT_EQ(ecoute().modules[m].inits, 0) << MODULES[m] << " after the failure";
  EXPECT_FALSE(existe(travail_ + "/36.adm"));
  EXPECT_EQ(etat_front().GIPackage, nullptr);
  EXPECT_EQ(etat().runtimeJSI, nullptr);
  // A termination failure of a module is reported as an internal failure, after every step ran:
  // the professional-family module, terminated beside the front and then given a folder without
  // the common services, cannot bind them again when the front terminates it (0xF6F6).
  ecrire_fichier(tables_ + "/tables8.zuv", lire_fichier(genere("zuv/modules/tables8.zuv")));
  initialiser();
  ASSERT_EQ(module<uint16_t (*)()>(5, "TermLIB")(), 0);
  module<void (*)(const char*)>(5, "set_dllPath")(tables_.c_str());
  EXPECT_EQ(ZUV_TermLIB(), 0xDFE0);
  EXPECT_FALSE(etat().GIInitDone);
  EXPECT_EQ(etat().runtimeJSI, nullptr);
  EXPECT_EQ(poignee_module(5), nullptr) << "the module is unloaded, its failed binding with it";
}

TEST_F(BancFront, RequestsAreRefusedBeforeAnyCheckWhenTheirArgumentsAreWrong) {
  void* sortie = reinterpret_cast<void*>(7);
  int taille = 9;
  essai::Octets in = essai::zone(requete("U"));
  EXPECT_EQ(ZUV_Tarification('P', in.data(), int(in.size()), &sortie, &taille), 0xD600);
  EXPECT_EQ(sortie, reinterpret_cast<void*>(7)) << "left untouched before initialisation";
  initialiser();
  const essai::Octets malforme = {0x05, 0xAA, 0x09, 0x01, 'x'};
  struct Cas {
    const char* nom;
    char motif;
    uint16_t portee;
    essai::Octets zone;
    uint16_t attendu;
  } cas[] = {
      {"call reason p", 'p', 0, in, 0xF802},
      {"scope 10000", 'P', 10000, in, 0xF802},
      {"a group running past the end", 'P', 0, malforme, 0xF810},
      {"a lone 0x80 length", 'E', 0, {0x05, 0xAA, 0x80}, 0xF810},
  };
  for (const auto& c : cas) {
    const Reponse r = demander(c.zone, c.motif, 1, c.portee);
    EXPECT_EQ(r.statut, c.attendu) << c.nom;
    EXPECT_EQ(r.texte, "(null)") << c.nom;
  }
  EXPECT_EQ(ZUV_Tarification('P', nullptr, 5, &sortie, &taille), 0xF803);
  EXPECT_EQ(ZUV_Tarification('P', in.data(), int(in.size()), nullptr, &taille), 0xF800);
  EXPECT_EQ(ZUV_AllouerZoneMem(&sortie, 0), 0xF800);
  EXPECT_EQ(ZUV_AllouerZoneMem(nullptr, 10), 0xF800);
  void* bloc = nullptr;
  EXPECT_EQ(ZUV_AllouerZoneMem(&bloc, 100), 0);
  EXPECT_EQ(etat_front().GINbAlloc, 1u);
  ZUV_LibererZoneMem(bloc);
  ZUV_LibererZoneMem(nullptr);
  EXPECT_EQ(etat_front().GINbAlloc, 0u);
}

TEST_F(BancFront, UniversalCoverageAnswersThroughTheRealModuleWithTops) {
  initialiser();
  const uint64_t avant = etat_front().GINbAlloc;
  const Reponse r = demander(essai::zone(requete("U")));
  ASSERT_EQ(r.statut, 0) << r.texte;
  EXPECT_EQ(etat_front().GINbAlloc, avant);
  // Every answer group is followed by its tops, and the tops are those the model writes for the
  // answer without them.
  ASSERT_NE(r.texte.find("1610:"), std::string::npos) << r.texte;
  std::vector<Groupe> sans_tops;
  {
    std::istringstream in(r.texte);
    std::string ligne;
    bool suivi = true;
    while (std::getline(in, ligne)) {
      const uint16_t g = uint16_t(std::stoi(ligne.substr(0, ligne.find(':'))));
      if (g == 3790) {
        EXPECT_FALSE(suivi) << r.texte;
        suivi = true;
        continue;
      }
      EXPECT_TRUE(suivi) << "group without tops: " << r.texte;
      suivi = false;
      Groupe grp{g, {}};
      std::string reste = ligne.substr(ligne.find(':') + 1);
      for (std::size_t q; (q = reste.find('|')) != std::string::npos; reste = reste.substr(q + 1))
        grp.champs.push_back(reste.substr(0, q));
      grp.champs.push_back(reste);
      sans_tops.push_back(grp);
    }
  }
  const auto modele = essai::modele(TARIF_SOURCE_NORME, {"T " + essai::hex(essai::zone(sans_tops))});
  ASSERT_EQ(modele.size(), 1u);
  const essai::Octets o(r.octets.begin(), r.octets.end());
  EXPECT_EQ(modele[0], "0000 " + essai::hex(o));
}

TEST_F(BancFront, MutualInsurerScriptsRunBehindTheFront) {
  initialiser();
  struct Cas {
    const char* scenario;
    uint16_t statut;
    const char* debut;
  } cas[] = {
      {"TARIF", 0, "1450:M|106\n3790:"},
      {"CINQ", 5, "(null)"},
      {"RIEN", 0, "(null)"},
  };
  for (const auto& c : cas) {
    const uint64_t avant = etat_front().GINbAlloc;
    const Reponse r = demander(essai::zone(requete("M", c.scenario)));
    EXPECT_EQ(r.statut, c.statut) << c.scenario;
    EXPECT_EQ(r.texte.substr(0, std::strlen(c.debut)), c.debut) << c.scenario << "\n" << r.texte;
    EXPECT_EQ(etat_front().GINbAlloc, avant) << c.scenario;
  }
}

TEST_F(BancFront, InsuranceCompaniesAnswerThroughTheRealModuleWithTops) {
  initialiser();
  const uint64_t avant = etat_front().GINbAlloc;
  // Routing 2: the request reaches tarif4osx, which finds no AMC data in it.
  const Reponse r = demander(essai::zone(requete("4")));
  ASSERT_EQ(r.statut, 0) << r.texte;
  const essai::Octets module = essai::zone({{3750, {"240101", "Donnees AMC absentes", ""}}});
  const auto tops = essai::modele(TARIF_SOURCE_NORME, {"T " + essai::hex(module)});
  ASSERT_EQ(tops.size(), 1u);
  const essai::Octets o(r.octets.begin(), r.octets.end());
  EXPECT_EQ(tops[0], "0000 " + essai::hex(o)) << r.texte;
  EXPECT_EQ(r.texte.substr(0, 34), "3750:240101|Donnees AMC absentes|\n") << r.texte;
  // The module's assistance refuses the request the same way (its own reason code), nothing held.
  const Reponse a = demander(essai::zone(requete("4")), 'E', 1, 1);
  EXPECT_EQ(a.statut, 0);
  EXPECT_EQ(a.texte.substr(0, 47), "3750:240515|Donnees AMC absentes (assistance)|\n") << a.texte;
  EXPECT_EQ(etat_front().GINbAlloc, avant);
}

TEST_F(BancFront, TheTwoOtherModulesReceiveTheFilteredRequest) {
  initialiser();
  const struct {
    int module;
    const char* routage;
    uint16_t echec;  // the module's own internal error
  } cas[] = {{3, "8", 0xDFE3}, {5, "R", 0xDFE5}};
  for (const auto& c : cas) {
    const Ecoute::Module& m = ecoute().modules[c.module];
    ecoute().remettre();
    const essai::Octets in = essai::zone(requete(c.routage, "SCENARIO"));
    const Reponse r = demander(in, 'E', 1, 9999);
    ASSERT_EQ(r.statut, 0) << MODULES[c.module] << "\n" << r.texte;
    EXPECT_EQ(m.requetes, 1) << MODULES[c.module];
    EXPECT_EQ(m.motif, 'E');
    EXPECT_EQ(m.portee, 9999);
    const auto attendu = essai::modele(TARIF_SOURCE_NORME, {"F " + essai::hex(in)});
    ASSERT_EQ(attendu.size(), 1u);
    EXPECT_EQ("0000 " + essai::hex(reinterpret_cast<const uint8_t*>(m.entree.data()), m.entree.size()), attendu[0])
        << MODULES[c.module];
    // The module's answer, with the tops the model writes.
    ASSERT_FALSE(m.reponse.empty()) << MODULES[c.module];
    const auto tops = essai::modele(
        TARIF_SOURCE_NORME, {"T " + essai::hex(reinterpret_cast<const uint8_t*>(m.reponse.data()), m.reponse.size())});
    ASSERT_EQ(tops.size(), 1u);
    const essai::Octets o(r.octets.begin(), r.octets.end());
    EXPECT_EQ(tops[0], "0000 " + essai::hex(o)) << MODULES[c.module];
    EXPECT_EQ(m.blocs, 0) << MODULES[c.module] << ": blocks of the module still held";
  }
  // A failing module's status comes back unchanged, and nothing is left held: every reason of
  // each module's package given a level of two digits, each fails its request with its own
  // internal error when it writes its first diagnostic.
  ASSERT_EQ(ZUV_TermLIB(), 0);
  ecrire_fichier(tables_ + "/tables8.zuv",
                 package(TARIF8_SOURCE_PACKAGE, "tables8.zuv", [](zuv::Package& p) { niveaux_hors_code(p, "TD8"); }));
  ecrire_fichier(tables_ + "/tablesr.zuv",
                 package(TARIFR_SOURCE_PACKAGE, "tablesr.zuv", [](zuv::Package& p) { niveaux_hors_code(p, "T11"); }));
  initialiser();
  for (const auto& c : cas) {
    const Reponse r = demander(essai::zone(requete(c.routage, "SCENARIO")), 'E', 1, 1);
    EXPECT_EQ(r.statut, c.echec) << MODULES[c.module];
    EXPECT_EQ(r.texte, "(null)") << MODULES[c.module];
    EXPECT_EQ(ecoute().modules[c.module].blocs, 0) << MODULES[c.module] << ": blocks of the module still held";
  }
}

TEST_F(BancFront, DiagnosticsScriptRefusalAndPaddingOfShortGroups) {
  // The norm gives the diagnostic group 3750 a fourth field, which the modules do not write.
  const std::string trois = "L 3750|xD8\nL 3750|xC0\nL 3750|xC0\n";
  poser_package({}, [&](std::string& source) {
    const std::size_t p = source.find(trois);
    ASSERT_NE(p, std::string::npos);
    source.insert(p + trois.size(), "L 3750|xC0\n");
  });
  initialiser();
  // Routing 17: the front answers alone with TDIAGI's line 0001.
  const Reponse diag = demander(essai::zone(requete("107+109")));
  ASSERT_EQ(diag.statut, 0);
  const std::string source = essai::source_norme();
  const std::size_t l = source.find("L 0001|");
  ASSERT_NE(l, std::string::npos);
  const std::string ligne = source.substr(l + 7, source.find('\n', l) - l - 7);  // "<digit>|<message>"
  EXPECT_EQ(diag.texte.substr(0, 5 + 6 + 1 + ligne.size() - 2),
            "3750:" + ligne.substr(0, 1) + "I0001|" + ligne.substr(2))
      << diag.texte;
  EXPECT_NE(diag.texte.find("\n3790:"), std::string::npos);
  // The script refuses: no module is called, the scripts' zone is the answer, after the tops.
  ecoute().remettre();
  const Reponse refus = demander(essai::zone(requete("8", "REFUS SCRIPT")));
  ASSERT_EQ(refus.statut, 0);
  EXPECT_EQ(refus.texte.substr(0, 12), "3750:9I0099|") << refus.texte;
  EXPECT_NE(refus.texte.find(ligne.substr(2)), std::string::npos) << "message read through DonneesZUV";
  for (int m = 1; m <= 5; ++m) EXPECT_EQ(ecoute().modules[m].requetes, 0) << "no call of " << MODULES[m] << " after a refusal";
  // A group answered with fewer fields than TCHPZOUT declares comes out padded: the provident
  // module's diagnostic, written with three fields, comes out with four.
  const Reponse court = demander(essai::zone(requete("8")));
  ASSERT_EQ(court.statut, 0);
  ASSERT_EQ(ecoute().modules[3].reponse.rfind(std::string("\x0E\xA6", 2), 0), 0u) << "the module's own answer opens with 3750";
  EXPECT_EQ(tarif::essai::decoder(ecoute().modules[3].reponse).substr(0, 42), "3750:280300|Tiers payant AMC non precise|\n");
  EXPECT_EQ(court.texte.substr(0, 43), "3750:280300|Tiers payant AMC non precise||\n") << court.texte;
  // An empty answer gives no zone: the mutual-insurer module's script that writes nothing.
  const Reponse vide = demander(essai::zone(requete("M", "RIEN")));
  EXPECT_EQ(vide.statut, 0);
  EXPECT_EQ(vide.texte, "(null)");
  EXPECT_EQ(ecoute().modules[4].requetes, 1);
  // An answer group TCHPZOUT does not know fails the tops: no zone is handed out. A norm without
  // the diagnostic group, and the provident module's diagnostic.
  ASSERT_EQ(ZUV_TermLIB(), 0);
  poser_package({}, [&](std::string& source) {
    const std::size_t p = source.find(trois);
    ASSERT_NE(p, std::string::npos);
    source.erase(p, trois.size());
  });
  initialiser();
  const Reponse inconnu = demander(essai::zone(requete("8")));
  EXPECT_NE(ecoute().modules[3].reponse.find(std::string("\x0E\xA6", 2)), std::string::npos);
  EXPECT_NE(inconnu.statut, 0);
  EXPECT_EQ(inconnu.texte, "(null)");
}

// The front's scripts built again from their sources with `changer` applied to "CalculDNR"'s text,
// signed with the test key, as the build makes them.
void poser_scripts_changes(const std::string& tables, const std::function<void(std::string&)>& changer) {
  thelvane::test::DossierTemporaire d;
  const std::string sources = thelvane::test::dossier_sources() + "/fixtures/zuv/scriptsi/";
  std::string script = lire_fichier(sources + "STSI.js");
  changer(script);
  ecrire_fichier(d / "STSI.js", script);
  ecrire_fichier(d / "entete.txt", lire_fichier(sources + "entete.txt"));
  const std::string bin = thelvane::test::dossier_sortie() + "/bin/";
  using thelvane::test::entre_apostrophes;
  std::string sortie;
  ASSERT_EQ(thelvane::test::executer_commande(
                entre_apostrophes(bin + "jsc") + " " + entre_apostrophes(d / "entete.txt") + " " +
                    entre_apostrophes(d / "scripts.txt") + " " + entre_apostrophes(d / "STSI.js") + " 2>&1 && " +
                    entre_apostrophes(bin + "tablebin") + " " + entre_apostrophes(d / "scripts.txt") + " " +
                    entre_apostrophes(tables + "/scriptsi.zuv") + " --cle " +
                    entre_apostrophes(genere("cles/essai.cle")) + " 2>&1",
                &sortie),
            0)
      << sortie;
}

// "CalculDNR" may grow the filtered request it reads: the common services then give it a buffer
// of their own and release the one the module's allocator made. The front releases the buffer the
// scripts hand back, once, and the request is answered as with the scripts that leave it alone.
TEST_F(BancFront, ARequestTheScriptsGrewIsReleasedOnceAndAnsweredAlike) {
  initialiser();
  const Reponse attendue = demander(essai::zone(requete("U")));
  ASSERT_EQ(attendue.statut, 0) << attendue.texte;
  ASSERT_EQ(ZUV_TermLIB(), 0);
  poser_scripts_changes(tables_, [](std::string& s) {
    const std::string entree = "function CalculDNR(longueur) {\n";
    const std::size_t p = s.find(entree);
    ASSERT_NE(p, std::string::npos);
    s.insert(p + entree.size(), "  ZoneEntreeInterne.Redimensionner(longueur + 64);\n");
  });
  initialiser();
  for (int fois = 0; fois < 2; ++fois) {
    const Reponse r = demander(essai::zone(requete("U")));
    EXPECT_EQ(r.statut, 0) << r.texte;
    EXPECT_EQ(r.texte, attendue.texte);
  }
  EXPECT_EQ(ecoute().modules[1].blocs, 0) << "blocks of tarifuosx still held";
}

TEST_F(BancFront, ADiagnosticThatCannotBeWrittenIsTheRequestsFailure) {
  // TDIAGI without line 0001: the diagnostic of routing 17 is not found.
  poser_package([](zuv::Package& p) {
    auto& lignes = table(p, "TDIAGI").lignes;
    std::erase_if(lignes, [](const std::vector<zuv::Octets>& l) {
      return std::string(l[0].begin(), l[0].end()) == "0001";
    });
  });
  initialiser();
  const Reponse r = demander(essai::zone(requete("107+109")));
  EXPECT_EQ(r.statut, 0xDFE0);
  EXPECT_EQ(r.texte, "(null)");
}

TEST_F(BancFront, VersionZoneHoldsTheFrontsGroupThenEachModules) {
  void* z = nullptr;
  int n = 0;
  EXPECT_EQ(ZUV_LireVersion(&z, &n), 0xD600);
  initialiser();
  EXPECT_EQ(ZUV_LireVersion(nullptr, &n), 0xF800);
  ASSERT_EQ(ZUV_LireVersion(&z, &n), 0);
  const std::string t = decoder(std::string(static_cast<char*>(z), std::size_t(n)));
  ZUV_LibererZoneMem(z);
  std::vector<std::string> groupes;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) groupes.push_back(l);
  ASSERT_EQ(groupes.size(), 6u) << t;
  EXPECT_EQ(groupes[0], "3780:I|0021|0204|NORME0204|Tables du front de la norme d'essai");
  EXPECT_EQ(groupes[1].substr(0, 7), "3780:U|") << t;
  EXPECT_EQ(groupes[2], "3780:4|0403|0600|ZODO260301|Tables des societes d'assurance");
  EXPECT_EQ(groupes[3].substr(0, 17), "3780:8|0203|0110|") << t;
  EXPECT_EQ(groupes[4].substr(0, 7), "3780:M|");
  EXPECT_EQ(groupes[5].substr(0, 7), "3780:R|") << t;
  // After the front's group, each module's own zone as it reads it, in the modules' order.
  std::string modules;
  for (int m = 1; m <= 5; ++m) modules += version_module(m);
  ASSERT_EQ(ZUV_LireVersion(&z, &n), 0);
  const std::string tout(static_cast<char*>(z), std::size_t(n));
  ZUV_LibererZoneMem(z);
  ASSERT_GE(tout.size(), modules.size());
  EXPECT_EQ(tout.substr(tout.size() - modules.size()), modules);
  EXPECT_EQ(decoder(tout.substr(0, tout.size() - modules.size())), groupes[0] + "\n");
  // A module that fails ends the operation with its status, and nothing stays held: the provident
  // module, terminated beside the front, answers that it is not initialised (the front is).
  ASSERT_EQ(module<uint16_t (*)()>(3, "TermLIB")(), 0);
  z = reinterpret_cast<void*>(1);
  n = 7;
  EXPECT_EQ(ZUV_LireVersion(&z, &n), 0xD600);
  EXPECT_EQ(z, nullptr);
  EXPECT_EQ(n, 0);
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(ecoute().modules[m].blocs, 0) << MODULES[m];
}

TEST_F(BancFront, SessionVariantsReadAndWriteTheSessionsZones) {
  initialiser();
  void* session = ::dlopen((lib_ + "/sessionosx.framework/sessionosx").c_str(), RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(session, nullptr);
  auto reserve = reinterpret_cast<decltype(&SGD_ReserverSession)>(::dlsym(session, "SGD_ReserverSession"));
  auto groupe = reinterpret_cast<decltype(&SGD_AjouterGroupe)>(::dlsym(session, "SGD_AjouterGroupe"));
  auto champ = reinterpret_cast<decltype(&SGD_AjouterChamp)>(::dlsym(session, "SGD_AjouterChamp"));
  auto lire = reinterpret_cast<decltype(&SGD_LireChamp)>(::dlsym(session, "SGD_LireChamp"));
  auto liberer = reinterpret_cast<decltype(&SGD_LibererSession)>(::dlsym(session, "SGD_LibererSession"));
  ::dlclose(session);
  uint16_t n = 0;
  ASSERT_EQ(reserve(4096, &n), 0);
  for (const auto& g : requete("107+109")) {
    ASSERT_EQ(groupe(n, g.numero), 0);
    for (const auto& c : g.champs) ASSERT_EQ(champ(n, c.c_str()), 0);
  }
  EXPECT_EQ(ZUV_Tarification_S('P', n), 0);
  char valeur[64];
  uint64_t taille = sizeof valeur - 1;
  ASSERT_EQ(lire(n, 3750, 1, 1, valeur, &taille), 0);
  EXPECT_EQ(std::string(valeur, taille).substr(1), "I0001");
  EXPECT_EQ(ZUV_LireVersion_S(n), 0);
  EXPECT_EQ(ZUV_Assistance_S('x', 0, n), 0xF802);
  ASSERT_EQ(liberer(n), 0);
  EXPECT_NE(ZUV_Tarification_S('P', n), 0) << "an unknown session";
}

TEST_F(BancFront, ProvidentInstitutionsAnswerThroughTheRealModule) {
  initialiser();
  const uint64_t avant = etat_front().GINbAlloc;
  // Routing 8: the request reaches tarif8osx, which finds no tiers-payant data in it.
  const Reponse r = demander(essai::zone(requete("8")));
  ASSERT_EQ(r.statut, 0) << r.texte;
  EXPECT_EQ(r.texte.rfind("3750:280300|Tiers payant AMC non precise|", 0), 0u) << r.texte;
  // The assistance reaches the same module; the missing data stop it before its acts.
  const Reponse a = demander(essai::zone(requete("8")), 'E', 1, 7);
  ASSERT_EQ(a.statut, 0) << a.texte;
  EXPECT_EQ(a.texte.rfind("3750:280300|", 0), 0u) << a.texte;
  EXPECT_EQ(etat_front().GINbAlloc, avant);
  // The version zone carries the module's own group.
  void* z = nullptr;
  int n = 0;
  ASSERT_EQ(ZUV_LireVersion(&z, &n), 0);
  EXPECT_NE(decoder(std::string(static_cast<char*>(z), std::size_t(n))).find("3780:8|0203|0110|"),
            std::string::npos);
  ZUV_LibererZoneMem(z);
}

}  // namespace
}  // namespace thelvane::tarif::frontal
