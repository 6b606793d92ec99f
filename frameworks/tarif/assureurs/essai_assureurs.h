#pragma once
// The insurance-company module's test bench: the module's code in the test, its sibling
// kobcommonosx bound from the build's frameworks, a korum.ini and tables4.zuv (built from the
// readable source, changed at need) in a fresh folder; request zones written from groups of texts
// and answers decoded by the zone helpers of the tests (zone_essai.h), not by the module's.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "constructeur_zuv.h"
#include "etat_assureurs.h"
#include "support_test.h"
#include "zone_essai.h"

namespace thelvane::tarif::assureurs::essai {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

inline std::string source_package() { return lire_fichier(TARIF4_SOURCE_PACKAGE); }

inline zuv::Table& table(zuv::Package& p, const std::string& nom) {
  for (auto& t : p.tables)
    if (t.nom == nom) return t;
  throw std::runtime_error("no table " + nom);
}

struct Groupe {
  uint16_t numero;
  std::vector<std::string> champs;
};

inline std::string zone(const std::vector<Groupe>& groupes) {
  tarif::essai::ZoneEssai z;
  for (const auto& g : groupes) z.groupe(g.numero, g.champs);
  return z.octets();
}

class BancAssureurs : public ::testing::Test {
 protected:
  void SetUp() override {
    ZUV4_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
    poser_package();
  }
  void TearDown() override {
    if (cadre().bInitDone) ZUV4_TermLIB();
    cadre().dechargement();
    EXPECT_EQ(cadre().nb_alloc, 0u) << "blocks still held by the module";
  }

  // korum.ini with the given [zuv] folder (the tables by default) and extra [commun] lines.
  void ecrire_korum(const std::string& repertoire = "", const std::string& commun = "") {
    const std::string r = repertoire.empty() ? tables_ : repertoire;
    ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + travail_ + "\r\n" + commun +
                               "[zuv]\r\nrepertoiretable=" + r + "\r\n");
  }
  // tables4.zuv from the readable source, changed by `modifier` first.
  void poser_package(const std::function<void(zuv::Package&)>& modifier = {},
                     const std::string& chemin = "") {
    zuv::Package p = zuv::lire_source(source_package(), "tables4.zuv");
    if (modifier) modifier(p);
    const zuv::Octets o = zuv::construire(p);
    ecrire_fichier(chemin.empty() ? tables_ + "/tables4.zuv" : chemin,
                   std::string(o.begin(), o.end()));
  }
  void initialiser() { ASSERT_EQ(ZUV4_InitLIB(korum_.c_str()), 0); }

  struct Reponse {
    uint16_t statut;
    std::string texte;  // decoded answer; "(null)" without one
  };
  // One tariff request; the answer is decoded and handed back to the module.
  Reponse tarifer(const std::vector<Groupe>& groupes) {
    std::string in = zone(groupes);
    void* sortie = nullptr;
    int taille = 0;
    const uint64_t avant = cadre().nb_alloc;
    Reponse r{ZUV4_Tarification('P', in.data(), int(in.size()), &sortie, &taille), "(null)"};
    if (r.statut == 0) {
      EXPECT_EQ(cadre().nb_alloc, avant + 1) << "the answer is the one block left to the caller";
      r.texte = tarif::essai::decoder(std::string(static_cast<char*>(sortie), std::size_t(taille)));
      EXPECT_EQ(ZUV4_LibererZoneMem(sortie), 0);
    } else {
      EXPECT_EQ(sortie, nullptr);
    }
    EXPECT_EQ(cadre().nb_alloc, avant);
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string tables_, travail_, korum_;
};

}  // namespace thelvane::tarif::assureurs::essai
