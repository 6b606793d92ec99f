#pragma once
// What the pricing tests share: a request that passes every invoice check with given acts, the
// python models (formulas, card zone encoder), a table of the package replaced from a readable
// source, and the invoice record run through the steps in-process.
#include <sstream>

#include "essai_assureurs.h"
#include "python_essai.h"

namespace thelvane::tarif::assureurs::essai {

inline std::vector<std::string> champs_n(std::size_t n,
                                         std::initializer_list<std::pair<std::size_t, std::string>> v) {
  std::vector<std::string> c(n);
  for (const auto& [i, x] : v) c[i - 1] = x;
  return c;
}

// The invoice groups that pass every check (specialty `specialite`), then `actes`.
inline std::vector<Groupe> facture(const std::vector<Groupe>& actes, const std::string& specialite = "01",
                                   const std::string& donnees_amc = "PX2X") {
  std::vector<Groupe> r = {
      {109, champs_n(10, {{4, "20"}})},
      {1120, champs_n(6, {{1, "12345678"}, {5, "01"}, {6, specialite}})},
      {1321, champs_n(13, {{5, donnees_amc}})},
      {1410, {"1"}},
      {1511, {"", "1"}},
  };
  r.insert(r.end(), actes.begin(), actes.end());
  return r;
}

// An act 1610: number, code, DR, TR, MRO and the given AMC amount (empty: none).
inline Groupe acte(const std::string& n, const std::string& code, const std::string& dr,
                   const std::string& tr, const std::string& mro, const std::string& amc = "") {
  return {1610, champs_n(16, {{1, n}, {4, code}, {6, dr}, {12, tr}, {14, mro}, {15, amc}})};
}

// Group 3710: act, formula, then (number, value) pairs.
inline Groupe formule(const std::string& n, const std::string& numero,
                      const std::vector<std::pair<int, long>>& parametres = {}) {
  std::vector<std::string> c = {n, numero, std::to_string(parametres.size())};
  for (const auto& [k, v] : parametres) {
    c.push_back(std::to_string(k));
    c.push_back(std::to_string(v));
  }
  return {3710, c};
}

inline std::string script(const char* nom) {
  return std::string(TARIF4_ESSAI) + "/" + nom;
}

// What the python model `nom` prints for one argument (fork/exec of the interpreter, no shell).
inline std::optional<std::string> executer_modele(const char* nom, const std::string& argument) {
  return tarif::essai::executer_python(script(nom), argument);
}

inline std::vector<std::string> lignes_python(const char* nom, const std::string& argument) {
  const auto sortie = executer_modele(nom, argument);
  if (!sortie) throw std::runtime_error(std::string("python3 ") + nom + " failed");
  std::vector<std::string> l;
  std::istringstream s(*sortie);
  for (std::string x; std::getline(s, x);)
    if (!x.empty()) l.push_back(x);
  return l;
}

// The card zone the encoder writes for a JSON description.
inline std::string zcc(const std::string& json) {
  const std::string hex = lignes_python("encodeur_zcc.py", json).at(0);
  std::string o;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) o += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return o;
}

// Replaces (or adds) one table of the package by the one of a readable source snippet.
inline void remplacer_table(zuv::Package& p, const std::string& source) {
  zuv::Package q = zuv::lire_source("NOM tables4.zuv\n" + source, "tables4.zuv");
  for (auto& t : q.tables) {
    std::erase_if(p.tables, [&](const zuv::Table& x) { return x.nom == t.nom; });
    p.tables.push_back(t);
  }
}

}  // namespace thelvane::tarif::assureurs::essai
