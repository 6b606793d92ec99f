#pragma once
// The provident-institution module's test bench: the module's code in the test, its sibling
// kobcommonosx bound from the build's frameworks, a korum.ini and tables8.zuv (built from the
// readable source, its guarantee table G1 replaced at need) in a fresh folder; request zones
// written from groups of texts and answers decoded by the zone helpers of the tests
// (zone_essai.h), not by the module's. Card data come from the independent encoder carte_zcc.py.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "constructeur_zuv.h"
#include "essai/python_essai.h"
#include "etat_prevoyance.h"
#include "support_test.h"
#include "zone_essai.h"

namespace thelvane::tarif::prevoyance::essai {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

inline std::string source_package() { return lire_fichier(TARIF8_SOURCE_PACKAGE); }

// The source with the guarantee table G1 (its last table) holding `lignes` instead of its own.
inline std::string source_avec_g1(const std::string& lignes) {
  std::string s = source_package();
  const std::size_t p = s.find("TABLE G1");
  const std::size_t c = s.find('\n', s.find("COLONNES", p));
  return s.substr(0, c + 1) + lignes;
}

// An act code list of a guarantee row, in the hex form of the package source.
inline std::string actes_hex(const std::vector<std::string>& codes) {
  std::string h = "x";
  char b[3];
  for (std::string c : codes) {
    c.resize(4, ' ');
    for (unsigned char o : c) {
      std::snprintf(b, sizeof b, "%02x", o);
      h += b;
    }
  }
  return h;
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

// Texts of the card encoder, by name, from its description.
inline std::map<std::string, std::string> encoder_carte(const std::string& description) {
  thelvane::test::DossierTemporaire d;
  ecrire_fichier(d / "carte.txt", description);
  const auto sortie = tarif::essai::executer_python(TARIF8_CARTE, d / "carte.txt");
  if (!sortie) throw std::runtime_error("carte_zcc.py failed");
  std::map<std::string, std::string> textes;
  std::istringstream lignes(*sortie);
  for (std::string l; std::getline(lignes, l);) {
    const std::size_t egal = l.find('=');
    if (egal == std::string::npos || l.back() != '|') continue;
    textes[l.substr(0, egal)] = l.substr(egal + 1, l.size() - egal - 2);
  }
  return textes;
}

// Group 109 of a card: organisation, services type (field 11) and services field (field 12).
inline Groupe groupe109(const std::string& organisation, const std::string& type,
                        const std::string& services) {
  Groupe g{109, std::vector<std::string>(12)};
  g.champs[0] = organisation;
  g.champs[10] = type;
  g.champs[11] = services;
  return g;
}
inline Groupe groupe1321(const std::string& zone2) { return {1321, {"", "", "", "", zone2}}; }
inline Groupe groupe1120(const std::string& convention, const std::string& specialite) {
  return {1120, {"", "", "", "", convention, specialite}};
}
// An act line 1610: number, code, DR, TR, MRO, preset AMC amount.
inline Groupe acte1610(const std::string& numero, const std::string& code, const std::string& dr,
                       const std::string& tr, const std::string& mro, const std::string& amc = "") {
  Groupe g{1610, std::vector<std::string>(16)};
  g.champs[0] = numero;
  g.champs[3] = code;
  g.champs[5] = dr;
  g.champs[11] = tr;
  g.champs[13] = mro;
  g.champs[14] = amc;
  return g;
}

class BancPrevoyance : public ::testing::Test {
 protected:
  void SetUp() override {
    ZUV8_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
    poser_package(source_package());
  }
  void TearDown() override {
    if (cadre().bInitDone) ZUV8_TermLIB();
    cadre().dechargement();
    EXPECT_EQ(cadre().nb_alloc, 0u) << "blocks still held by the module";
  }

  // korum.ini with the given [zuv] folder (the tables by default) and extra [commun] lines.
  void ecrire_korum(const std::string& repertoire = "", const std::string& commun = "") {
    const std::string r = repertoire.empty() ? tables_ : repertoire;
    ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + travail_ + "\r\n" + commun +
                               "[zuv]\r\nrepertoiretable=" + r + "\r\n");
  }
  void poser_package(const std::string& source) {
    const zuv::Octets o = zuv::construire(zuv::lire_source(source, "tables8.zuv"));
    ecrire_fichier(tables_ + "/tables8.zuv", std::string(o.begin(), o.end()));
  }
  void initialiser() { ASSERT_EQ(ZUV8_InitLIB(korum_.c_str()), 0); }
  // The module started again over another package.
  void reinitialiser(const std::string& source) {
    if (cadre().bInitDone) ZUV8_TermLIB();
    poser_package(source);
    initialiser();
  }

  struct Reponse {
    uint16_t statut;
    std::string texte;  // decoded answer; "(null)" without one
  };
  // One request (tariff, or assistance with its scope); the answer is decoded and handed back.
  Reponse demander(const std::vector<Groupe>& groupes, bool assistance = false, uint16_t portee = 0) {
    std::string in = zone(groupes);
    void* sortie = nullptr;
    int taille = 0;
    const uint64_t avant = cadre().nb_alloc;
    const uint16_t cr = assistance
                            ? ZUV8_Assistance('P', portee, in.data(), int(in.size()), &sortie, &taille)
                            : ZUV8_Tarification('P', in.data(), int(in.size()), &sortie, &taille);
    Reponse r{cr, "(null)"};
    if (r.statut == 0) {
      EXPECT_EQ(cadre().nb_alloc, avant + 1) << "the answer is the one block left to the caller";
      r.texte = tarif::essai::decoder(std::string(static_cast<char*>(sortie), std::size_t(taille)));
      EXPECT_EQ(ZUV8_LibererZoneMem(sortie), 0);
    } else {
      EXPECT_EQ(sortie, nullptr);
    }
    EXPECT_EQ(cadre().nb_alloc, avant);
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string tables_, travail_, korum_;
};

}  // namespace thelvane::tarif::prevoyance::essai

