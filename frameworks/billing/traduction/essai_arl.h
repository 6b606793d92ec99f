#pragma once
// The acknowledgement norm of the tests and of the harness, laid out in memory (tables 400 to
// 402), and builders of acknowledgement texts over it:
//
//   level 1  "000" 64 bytes: slot 2 (DDMMYY) at 5, slot 4 (15 bytes) at 11, reference at 61;
//            closing "999" 5 bytes
//   level 2  "100" 20 bytes: slot 5 (14) at 5;                  closing "199" 6 bytes
//   level 3  "200" 20 bytes: slot 6 (3) at 5, slot 7 (6) at 8;  closing "299" 6 bytes
//   level 4  "300" 100 bytes: slot 8 (1) at 5, slot 9 (10) at 6, slot 10 (80) at 16
//   other    "500" 10 bytes (level 127: only met in skipped messages)
#include <cstdint>
#include <string>
#include <vector>

#include "tables_reference.h"

namespace kob::essai_arl {

struct NormeArl {
  std::vector<Entites> entites = {{1, 0, 64, 999, 5},   {2, 100, 20, 199, 6}, {3, 200, 20, 299, 6},
                                   {4, 300, 100, 399, 6}, {127, 500, 10, 599, 7}};
  std::vector<CompoEntite> compo = {{0, 2}, {100, 1}, {200, 2}, {300, 3}};
  std::vector<uint16_t> premiers = {0, 2, 3, 5};
  std::vector<ChampEntite> champs = {{5, 6, 2}, {11, 15, 4}, {5, 14, 5}, {5, 3, 6},
                                     {8, 6, 7},  {5, 1, 8},   {6, 10, 9}, {16, 80, 10}};

  // Puts the tables in place of the loaded ones (to be removed before they go out of scope).
  void installer() {
    g_stEntites = entites.data();
    g_usNbEntites = static_cast<uint16_t>(entites.size());
    g_stCompoEntite = compo.data();
    g_usNbCompoEntite = static_cast<uint16_t>(compo.size());
    g_usDYNChampEntite = premiers.data();
    g_stChampEntite = champs.data();
    g_usNbChampEntite = static_cast<uint16_t>(champs.size());
  }
  static void retirer() {
    g_stEntites = nullptr;
    g_stCompoEntite = nullptr;
    g_usDYNChampEntite = nullptr;
    g_stChampEntite = nullptr;
    g_usNbEntites = g_usNbCompoEntite = g_usNbChampEntite = 0;
  }
};

// `longueur` bytes: the header, `valeurs` at their offsets, blanks elsewhere, and the end
// character last unless the entity is of level 1.
inline std::string entite(const char* id, std::size_t longueur,
                          const std::vector<std::pair<std::size_t, std::string>>& valeurs,
                          bool fin = true) {
  std::string e(longueur, ' ');
  e.replace(0, 5, std::string(id) + "00");
  for (const auto& [pos, v] : valeurs) e.replace(pos, v.size(), v);
  if (fin) e[longueur - 1] = '@';
  return e;
}

struct Arl {
  std::string code = "3";
  std::string code10 = "AB        ";
  std::string texte = "Rejet de la facture";
};

struct Lot {
  std::string numero = "007";
  std::string date = "010197";
  std::vector<Arl> arl = {Arl{}};
};

struct Message {
  std::string reference = "930";
  std::string date = "151226";
  std::string emetteur = " 12345678901234";
  std::string organisme = "ORGANISME00001";
  std::vector<Lot> lots = {Lot{}};
};

inline std::string texte_arl(const Arl& a) {
  std::string t = a.texte;
  t.resize(80, ' ');
  return entite("300", 100, {{5, a.code}, {6, a.code10}, {16, t}});
}

inline std::string texte_message(const Message& m) {
  std::string t = entite("000", 64, {{5, m.date}, {11, m.emetteur}, {61, m.reference}}, false);
  if (m.reference != "930") return t + entite("500", 10, {}) + entite("500", 10, {}) + "99900";
  t += entite("100", 20, {{5, m.organisme}});
  for (const Lot& l : m.lots) {
    for (const Arl& a : l.arl)
      t += entite("200", 20, {{5, l.numero}, {8, l.date}}) + texte_arl(a) + entite("299", 6, {});
  }
  return t + entite("199", 6, {}) + "99900";
}

}  // namespace kob::essai_arl
