#pragma once
// The professional-family module's test bench: the module's code in the test, its sibling
// kobcommonosx bound from the build's frameworks, a korum.ini, the common package tablesr.zuv and
// the family packages (built from their readable sources, changed at need) in a fresh folder;
// request zones written from groups of texts and answers decoded by the zone helpers of the tests
// (zone_essai.h), not by the module's. Traces can be routed to a file and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "constructeur_zuv.h"
#include "essai/python_essai.h"
#include "etat_familles.h"
#include "support_test.h"
#include "zone_essai.h"

namespace thelvane::tarif::familles::essai {

using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

inline std::string source(char famille) {
  switch (famille) {
    case 'A': return lire_fichier(TARIFR_SOURCE_A);
    case 'M': return lire_fichier(TARIFR_SOURCE_M);
    default: return lire_fichier(TARIFR_SOURCE_COMMUN);
  }
}

inline zuv::Table& table(zuv::Package& p, const std::string& nom) {
  for (auto& t : p.tables)
    if (t.nom == nom) return t;
  throw std::runtime_error("no table " + nom);
}
// The line whose first column reads `cle` (trailing blanks ignored).
inline std::vector<zuv::Octets>& ligne(zuv::Table& t, const std::string& cle) {
  for (auto& l : t.lignes) {
    std::string v(l[0].begin(), l[0].end());
    while (!v.empty() && v.back() == ' ') v.pop_back();
    if (v == cle) return l;
  }
  throw std::runtime_error("no line " + cle);
}
inline void retirer_table(zuv::Package& p, const std::string& nom) {
  std::erase_if(p.tables, [&](const zuv::Table& t) { return t.nom == nom; });
}
// A stored value of a column: a text, or an unsigned integer of `largeur` bytes.
inline zuv::Octets texte(const std::string& s) { return zuv::Octets(s.begin(), s.end()); }
inline zuv::Octets entier(uint32_t v, int largeur) {
  zuv::Octets o;
  for (int i = largeur - 1; i >= 0; --i) o.push_back(uint8_t(v >> (8 * i)));
  return o;
}

// Replaces (or adds) the tables of a package by those of a source text in the builder's form
// ("TABLE ...", "COLONNES ...", "L ..." lines).
inline void remplacer_tables(zuv::Package& p, const std::string& source) {
  zuv::Package lu = zuv::lire_source("NOM x\n" + source, "x");
  for (auto& t : lu.tables) {
    retirer_table(p, t.nom);
    p.tables.push_back(std::move(t));
  }
}

// The columns of a T5 (date, treatment code, formula, parameters 1 to 8, code lien, criteria 1 to
// 20) and of a TC (class, criteria 1 to 20), criteria as operator and operands in hex.
inline std::string colonnes_criteres() {
  std::string c;
  for (int i = 0; i < NB_CRITERES; ++i) c += " B*40";
  return c;
}
inline std::string table_t5(const std::string& nom) {
  return "TABLE " + nom + "\nCOLONNES D4 U1 A3 I4 I4 I4 I4 I4 I4 I4 I4 A*8" + colonnes_criteres() + "\n";
}
inline std::string table_tc(const std::string& nom) {
  return "TABLE " + nom + "\nCOLONNES A4" + colonnes_criteres() + "\n";
}
// The criteria columns of a line: criterion number to its expression (hex digits).
inline std::string criteres(const std::map<int, std::string>& c) {
  std::string s;
  for (int i = 1; i <= NB_CRITERES; ++i) {
    const auto e = c.find(i);
    s += "|" + (e == c.end() ? std::string() : "x" + e->second);
  }
  return s;
}
// A T5 line: date ("" none), treatment code, formula, the eight parameter words, code lien.
inline std::string ligne_t5(const std::string& date, int ct, const std::string& formule,
                            const std::vector<int>& mots, const std::string& lien,
                            const std::map<int, std::string>& c = {}) {
  std::string l = "L " + (date.empty() ? std::string("x00000000") : date) + "|" + std::to_string(ct) + "|" + formule;
  for (int i = 0; i < NB_PARAMETRES; ++i) l += "|" + std::to_string(i < int(mots.size()) ? mots[i] : 0);
  return l + "|" + lien + criteres(c) + "\n";
}
inline std::string ligne_tc(const std::string& classe, const std::map<int, std::string>& c = {}) {
  return "L " + classe + criteres(c) + "\n";
}

// The common zones of the independent encoder zone_commune.py, by name, from its description.
inline std::map<std::string, std::string> encoder_zones(const std::string& description) {
  thelvane::test::DossierTemporaire d;
  ecrire_fichier(d / "zones.txt", description);
  const auto sortie = tarif::essai::executer_python(TARIFR_ZONE_COMMUNE, d / "zones.txt");
  if (!sortie) throw std::runtime_error("zone_commune.py failed");
  std::map<std::string, std::string> zones;
  std::istringstream lignes(*sortie);
  for (std::string l; std::getline(lignes, l);) {
    const std::size_t egal = l.find('=');
    if (egal == std::string::npos || l.back() != '|') {
      if (egal != std::string::npos) zones[l.substr(0, egal)] = l.substr(egal + 1);
      continue;
    }
    zones[l.substr(0, egal)] = l.substr(egal + 1, l.size() - egal - 2);
  }
  return zones;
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

// n fields, those given set (numbered from 1).
inline std::vector<std::string> champs(std::size_t n,
                                       std::initializer_list<std::pair<std::size_t, std::string>> valeurs) {
  std::vector<std::string> c(n);
  for (const auto& [i, v] : valeurs) c[i - 1] = v;
  return c;
}

class BancFamilles : public ::testing::Test {
 protected:
  void SetUp() override {
    STSR_set_dllPath((thelvane::test::dossier_sortie() + "/lib").c_str());
    tables_ = dossier_ / "tables";
    travail_ = dossier_ / "travail";
    traces_ = dossier_ / "traces";
    thelvane::test::creer_dossiers(tables_);
    thelvane::test::creer_dossiers(travail_);
    thelvane::test::creer_dossiers(traces_);
    korum_ = dossier_ / "korum.ini";
    ecrire_korum();
    poser_package('R');
  }
  void TearDown() override {
    if (cadre().bInitDone) STSR_TermLIB();
    cadre().dechargement();
    EXPECT_EQ(cadre().nb_alloc, 0u) << "blocks still held by the module";
  }

  // korum.ini with the given [zuv] folder (the tables by default) and extra [commun] lines.
  void ecrire_korum(const std::string& repertoire = "", const std::string& commun = "") {
    const std::string r = repertoire.empty() ? tables_ : repertoire;
    ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + travail_ + "\r\n" + commun +
                               "[zuv]\r\nrepertoiretable=" + r + "\r\n");
  }
  // The package of family `famille` ('R' the common one) from its readable source, changed by
  // `modifier` first, written under its own name (or `fichier`).
  void poser_package(char famille, const std::function<void(zuv::Package&)>& modifier = {},
                     const std::string& fichier = "") {
    const std::string nom = famille == 'R' ? "tablesr.zuv"
                                           : std::string("tablesr") + char(famille - 'A' + 'a') + ".zuv";
    zuv::Package p = zuv::lire_source(source(famille), nom);
    if (modifier) modifier(p);
    const zuv::Octets o = zuv::construire(p);
    ecrire_fichier(tables_ + "/" + (fichier.empty() ? p.nom : fichier), std::string(o.begin(), o.end()));
  }
  void initialiser() { ASSERT_EQ(STSR_InitLIB(korum_.c_str()), 0); }

  // Traces of category ZUV into traces/ZUV.log, read back by `traces()`.
  void tracer() {
    ecrire_fichier(traces_ + "/log4crc.xml",
                   "<log4c><appender name=\"" + traces_ + "/ZUV.log\" layout=\"basic\"/>"
                   "<category name=\"ZUV\" priority=\"TRACE\" appender=\"" + traces_ +
                       "/ZUV.log\"/></log4c>");
    ASSERT_EQ(STSR_InitTrace(traces_.c_str(), "a", 0, 0), 0);
  }
  std::string traces() const {
    const std::string f = traces_ + "/ZUV.log";
    return thelvane::test::existe(f) ? lire_fichier(f) : "";
  }

  struct Reponse {
    uint16_t statut;
    std::string texte;  // decoded answer; "(null)" without one
  };
  // One request (tariff, or assistance for the reason given); the answer is decoded and handed
  // back to the module, whose block count must come back to where it was.
  Reponse demander(const std::vector<Groupe>& groupes, char assistance = 0) {
    std::string in = zone(groupes);
    void* sortie = nullptr;
    int taille = 0;
    const uint64_t avant = cadre().nb_alloc;
    const uint16_t s =
        assistance != 0
            ? STSR_Assistance(assistance, 0, in.data(), int(in.size()), &sortie, &taille)
            : STSR_Tarification('P', in.data(), int(in.size()), &sortie, &taille);
    Reponse r{s, "(null)"};
    if (r.statut == 0) {
      EXPECT_EQ(cadre().nb_alloc, avant + 1) << "the answer is the one block left to the caller";
      r.texte = tarif::essai::decoder(std::string(static_cast<char*>(sortie), std::size_t(taille)));
      EXPECT_EQ(STSR_LibererZoneMem(sortie), 0);
    } else {
      EXPECT_EQ(sortie, nullptr);
    }
    EXPECT_EQ(cadre().nb_alloc, avant) << "a failed or answered call holds nothing";
    return r;
  }

  thelvane::test::DossierTemporaire dossier_;
  std::string tables_, travail_, traces_, korum_;
};

}  // namespace thelvane::tarif::familles::essai
