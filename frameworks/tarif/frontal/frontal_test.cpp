// The tariff front tarifosx with its siblings: the real sessionosx, kobcommonosx, script host,
// engine, tarifuosx, tarif4osx and tarifmosx, and the test double of the two modules not yet
// built, all laid out under a fresh lib folder; the front's code in the test.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <functional>
#include <string>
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

const char* const REELS[] = {"sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx",
                             "tarifuosx",  "tarif4osx",    "tarifmosx"};
const char* const DOUBLES[] = {"tarif8osx", "tarifrosx"};
const char* const PREFIXES_DOUBLES[] = {"ZUV8", "STSR"};

// tables4.zuv, the insurance-company module's package, from its readable source.
std::string package_assureurs() {
  const zuv::Octets o = zuv::construire(zuv::lire_source(lire_fichier(TARIF4_SOURCE_PACKAGE), "tables4.zuv"));
  return std::string(o.begin(), o.end());
}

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

// The controls of a module double.
struct Double {
  void* poignee = nullptr;
  std::string p;
  template <typename F>
  F f(const char* nom) {
    return reinterpret_cast<F>(::dlsym(poignee, (p + "_" + nom).c_str()));
  }
  void statut(const char* op, uint16_t s) { f<void (*)(const char*, uint16_t)>("EssaiStatut")(op, s); }
  void reponse(const essai::Octets& o) { f<void (*)(const void*, int)>("EssaiReponse")(o.data(), int(o.size())); }
  std::string entree(char* motif = nullptr, uint16_t* portee = nullptr) {
    const void* z = nullptr;
    char m = 0;
    uint16_t s = 0;
    const int n = f<int (*)(const void**, char*, uint16_t*)>("EssaiEntree")(&z, &m, &s);
    if (motif) *motif = m;
    if (portee) *portee = s;
    return std::string(static_cast<const char*>(z), std::size_t(n));
  }
  int64_t compteurs(int* appels, int* initialise) {
    return f<int64_t (*)(int*, int*)>("EssaiCompteurs")(appels, initialise);
  }
  void remettre() { f<void (*)()>("EssaiRemettre")(); }
};

class BancFront : public ::testing::Test {
 public:
  void SetUp() override {
    lib_ = dossier_ / "lib";
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(lib_);
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    const std::string sortie = thelvane::test::dossier_sortie();
    for (const char* n : REELS) poser_framework(n, sortie + "/lib/" + n + ".framework/" + n);
    for (const char* n : DOUBLES)
      poser_framework(n, sortie + "/essais/lib/" + n + "_essai.framework/" + n + "_essai");
    ZUV_set_dllPath(lib_.c_str());
    etat_front().bActivationTrace = true;
    etat_front().ecrivain = imprimer;
    ecrire_fichier(tables_ + "/tablebin.smc", lire_fichier(genere("norme/tablebin.smc")));
    ecrire_fichier(tables_ + "/scripts.sms", lire_fichier(genere("scripts/installation/scripts.sms")));
    ecrire_fichier(tables_ + "/scriptsi.zuv", lire_fichier(genere("zuv/front/scriptsi.zuv")));
    ecrire_fichier(tables_ + "/scriptsm.zuv", lire_fichier(genere("zuv/scriptsm_front/scriptsm.zuv")));
    ecrire_fichier(tables_ + "/tablesm.zuv", lire_fichier(genere("zuv/modules/tablesm.zuv")));
    ecrire_fichier(tables_ + "/tablesu.zuv", lire_fichier(genere("zuv/modules/tablesu.zuv")));
    ecrire_fichier(tables_ + "/tables4.zuv", package_assureurs());
    poser_package();
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
  }
  void TearDown() override {
    if (etat().GIInitDone) ZUV_TermLIB();
    usSTSI_DeChargementDesLibrairiesExtern();
    EXPECT_EQ(etat_front().GINbAlloc, 0u) << "blocks still held by the front";
  }

  void poser_framework(const std::string& nom, const std::string& binaire) {
    const std::string bundle = lib_ + "/" + nom + ".framework";
    thelvane::test::creer_dossiers(bundle);
    ASSERT_EQ(::symlink(binaire.c_str(), (bundle + "/" + nom).c_str()), 0) << binaire;
  }
  void retirer_framework(const std::string& nom) {
    ::unlink((lib_ + "/" + nom + ".framework/" + nom).c_str());
  }
  void ecrire_korum(const std::string& travail = "-", const std::string& repertoire = "") {
    ecrire_fichier(korum_, "[commun]\r\nRepertoireTable=" + tables_ + "\r\nRepertoireTravail=" +
                               (travail == "-" ? travail_ : travail) + "\r\nFichierCleSignature=" +
                               genere("cles/essai.pub") + "\r\n[zuv]\r\nrepertoiretable=" +
                               (repertoire.empty() ? tables_ : repertoire) + "\r\n");
  }
  void poser_package(const std::function<void(zuv::Package&)>& modifier = {}) {
    zuv::Package p = zuv::lire_source(essai::source_norme(), "tablesi.zuv");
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

  // An entry point of the real insurance-company module as the front loaded it; null when the
  // front holds it no more.
  template <typename F>
  F assureurs(const char* nom) {
    void* h = ::dlopen((lib_ + "/tarif4osx.framework/tarif4osx").c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    ::dlclose(h);  // the front's own handle keeps it loaded
    return reinterpret_cast<F>(::dlsym(h, nom));
  }

  // The double standing in for a module, once the front has bound it.
  Double module_double(int i) {
    Double d;
    d.p = PREFIXES_DOUBLES[i];
    const std::string chemin = lib_ + "/" + DOUBLES[i] + ".framework/" + DOUBLES[i];
    d.poignee = ::dlopen(chemin.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (d.poignee != nullptr) ::dlclose(d.poignee);  // the front's own handle keeps it loaded
    return d;
  }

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
  const std::string sortie = thelvane::test::dossier_sortie();
  for (const auto& c : cas) {
    for (const auto& n : c.absents) retirer_framework(n);
    EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), c.attendu) << c.nom;
    EXPECT_TRUE(liaison().tout_ferme()) << c.nom;
    // Put back, the siblings are not looked for again: the kept code answers, termination too.
    for (const auto& n : c.absents) {
      const bool reel = n.find("tarif") != 0 || n == "tarifuosx" || n == "tarif4osx" || n == "tarifmosx";
      poser_framework(n, reel ? sortie + "/lib/" + n + ".framework/" + n
                              : sortie + "/essais/lib/" + n + "_essai.framework/" + n + "_essai");
    }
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
  Double d[2] = {module_double(0), module_double(1)};
  ASSERT_NE(d[0].poignee, nullptr);
  int appels[5], initialise = 0;
  void* z = nullptr;
  int n = 0;
  // A warning of a module is the initialisation's warning; the later modules still start.
  d[0].statut("InitLIB", 0xF6F2);
  EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), 0xF6F2);
  for (auto& x : d) {
    x.compteurs(appels, &initialise);
    EXPECT_EQ(initialise, 1) << x.p;
  }
  auto version = assureurs<uint16_t (*)(void**, int*)>("ZUV4_LireVersion");
  ASSERT_NE(version, nullptr);
  ASSERT_EQ(version(&z, &n), 0) << "the insurance-company module is initialised";
  assureurs<uint16_t (*)(void*)>("ZUV4_LibererZoneMem")(z);
  EXPECT_EQ(ZUV_TermLIB(), 0);
  // After termination the next call binds again, and the doubles start afresh.
  d[0] = module_double(0);
  EXPECT_EQ(d[0].poignee, nullptr);
  ASSERT_EQ(usSTSI_GetStatuslibrairieExtern(), 0);
  for (int i = 0; i < 2; ++i) d[i] = module_double(i);
  d[0].statut("InitLIB", 0x1234);
  EXPECT_EQ(ZUV_InitLIB2(korum_.c_str()), 0x1234);
  EXPECT_FALSE(etat().GIInitDone);
  if (auto v = assureurs<uint16_t (*)(void**, int*)>("ZUV4_LireVersion")) {
    EXPECT_EQ(v(&z, &n), 0xD600) << "the module initialised before is terminated";
  }
  d[1].compteurs(appels, &initialise);
  EXPECT_EQ(appels[0], 0) << "the module after the failure is not initialised";
  EXPECT_EQ(etat_front().GIPackage, nullptr);
  EXPECT_EQ(etat().runtimeJSI, nullptr);
  // A termination failure of a module is reported as an internal failure, after every step ran.
  d[0].statut("InitLIB", 0);
  initialiser();
  d[1].statut("TermLIB", 0x1234);
  EXPECT_EQ(ZUV_TermLIB(), 0xDFE0);
  EXPECT_FALSE(etat().GIInitDone);
  EXPECT_EQ(etat().runtimeJSI, nullptr);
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
  const char* routages[2] = {"8", "R"};
  for (int i = 0; i < 2; ++i) {
    Double d = module_double(i);
    d.remettre();
    const essai::Octets reponse = essai::zone({{1450, {"M", "0204"}}, {3750, {"0I0100", "ok", ""}}});
    d.reponse(reponse);
    const essai::Octets in = essai::zone(requete(routages[i], "SCENARIO"));
    const Reponse r = demander(in, 'E', 1, 9999);
    EXPECT_EQ(r.statut, 0) << d.p;
    char motif = 0;
    uint16_t portee = 0;
    const std::string recu = d.entree(&motif, &portee);
    EXPECT_EQ(motif, 'E');
    EXPECT_EQ(portee, 9999);
    const auto attendu = essai::modele(TARIF_SOURCE_NORME, {"F " + essai::hex(in)});
    ASSERT_EQ(attendu.size(), 1u);
    EXPECT_EQ("0000 " + essai::hex(reinterpret_cast<const uint8_t*>(recu.data()), recu.size()), attendu[0]) << d.p;
    // The module's answer, with the tops the model writes.
    const auto tops = essai::modele(TARIF_SOURCE_NORME, {"T " + essai::hex(reponse)});
    const essai::Octets o(r.octets.begin(), r.octets.end());
    EXPECT_EQ(tops[0], "0000 " + essai::hex(o)) << d.p;
    // A failing module's status comes back unchanged, and nothing is left held.
    d.statut("Assistance", 0x4321);
    EXPECT_EQ(demander(in, 'E', 1, 1).statut, 0x4321) << d.p;
    int appels[5], initialise = 0;
    EXPECT_EQ(d.compteurs(appels, &initialise), 0) << d.p << ": blocks of the module still held";
  }
}

TEST_F(BancFront, DiagnosticsScriptRefusalAndPaddingOfShortGroups) {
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
  Double d = module_double(0);
  d.remettre();
  const Reponse refus = demander(essai::zone(requete("8", "REFUS SCRIPT")));
  ASSERT_EQ(refus.statut, 0);
  EXPECT_EQ(refus.texte.substr(0, 12), "3750:9I0099|") << refus.texte;
  EXPECT_NE(refus.texte.find(ligne.substr(2)), std::string::npos) << "message read through DonneesZUV";
  int appels[5], initialise = 0;
  d.compteurs(appels, &initialise);
  EXPECT_EQ(appels[2], 0) << "no module call after a refusal";
  // A group answered with fewer fields than TCHPZOUT declares comes out padded; an empty answer
  // gives no zone.
  d.reponse(essai::zone({{1450, {"M"}}}));
  const Reponse court = demander(essai::zone(requete("8")));
  ASSERT_EQ(court.statut, 0);
  EXPECT_EQ(court.texte.substr(0, 8), "1450:M|\n") << court.texte;
  d.reponse({});
  EXPECT_EQ(demander(essai::zone(requete("8"))).texte, "(null)");
  // An answer group TCHPZOUT does not know fails the tops: no zone is handed out.
  d.reponse(essai::zone({{9001, {"x"}}}));
  const Reponse inconnu = demander(essai::zone(requete("8")));
  EXPECT_NE(inconnu.statut, 0);
  EXPECT_EQ(inconnu.texte, "(null)");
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
  EXPECT_EQ(groupes[3].substr(0, 15), "3780:ZUV8|0100|");
  EXPECT_EQ(groupes[4].substr(0, 7), "3780:M|");
  EXPECT_EQ(groupes[5].substr(0, 15), "3780:STSR|0100|");
  // A module that fails ends the operation with its status, and nothing stays held.
  module_double(0).statut("LireVersion", 0x2222);
  EXPECT_EQ(ZUV_LireVersion(&z, &n), 0x2222);
  EXPECT_EQ(z, nullptr);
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
  // The real tarif8osx in place of its double, with its package.
  retirer_framework("tarif8osx");
  poser_framework("tarif8osx", thelvane::test::dossier_sortie() + "/lib/tarif8osx.framework/tarif8osx");
  ecrire_fichier(tables_ + "/tables8.zuv", lire_fichier(genere("zuv/modules/tables8.zuv")));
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
