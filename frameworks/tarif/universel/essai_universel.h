#pragma once
// The universal-coverage module's test bench: the module's code in the test, its sibling
// kobcommonosx bound from the build's frameworks, a korum.ini and a package in a fresh folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "constructeur_zuv.h"
#include "etat_universel.h"
#include "support_test.h"

namespace thelvane::tarif::universel::essai {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

inline std::string source_package() { return lire_fichier(TARIFU_SOURCE_PACKAGE); }

class BancUniversel : public ::testing::Test {
 protected:
  void SetUp() override {
    STSU_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
    poser_package();
  }
  void TearDown() override {
    if (etat().bGxInitDone) STSU_TermLIB();
    usSTSU_DeChargementDesLibrairiesExtern();
    EXPECT_EQ(etat().ulGxNbAlloc, 0u) << "blocks still held by the module";
  }

  // korum.ini with the given [zuv] folder (the tables by default) and extra lines.
  void ecrire_korum(const std::string& repertoire = "", const std::string& commun = "") {
    const std::string r = repertoire.empty() ? tables_ : repertoire;
    ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + travail_ + "\r\n" + commun +
                               "[zuv]\r\nrepertoiretable=" + r + "\r\n");
  }
  // tablesu.zuv built from the test package's source, changed by `modifier` first.
  void poser_package(const std::function<void(zuv::Package&)>& modifier = {},
                     const std::string& chemin = "") {
    zuv::Package p = zuv::lire_source(source_package(), "tablesu.zuv");
    if (modifier) modifier(p);
    const zuv::Octets o = zuv::construire(p);
    ecrire_fichier(chemin.empty() ? tables_ + "/tablesu.zuv" : chemin,
                   std::string(o.begin(), o.end()));
  }
  void initialiser() { ASSERT_EQ(STSU_InitLIB(korum_.c_str()), 0); }

  thelvane::test::DossierTemporaire dossier_;
  std::string tables_, travail_, korum_;
};

}  // namespace thelvane::tarif::universel::essai
