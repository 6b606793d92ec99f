#include "specialites.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "tables_tab.h"

namespace {

constexpr const char* kTable = "Specialx";
constexpr int32_t kColonneClasse = 1;
constexpr int32_t kColonneDetaillee = 2;
// What an unclassified code gives: never the text of an earlier call, so that a class never
// depends on the order of the calls before it.
constexpr const char* kNonClasse = "XX";

struct Plage {
  uint32_t de, a;
};

bool dans(int32_t code, std::initializer_list<Plage> plages) {
  const auto k = static_cast<uint32_t>(code);
  for (const Plage& p : plages)
    if (k >= p.de && k <= p.a) return true;
  return false;
}

// Column n of the code's line of "Specialx", its first two characters; false when the table or
// the line is missing. The key is the code written on two digits (taken unsigned: a negative
// code has no two-digit key and finds no line).
bool colonne_table(int32_t code, int32_t colonne, std::string& valeur) {
  char cle[16];
  const int n = std::snprintf(cle, sizeof cle, "%02u", static_cast<uint32_t>(code));
  char lu[64] = {};
  if (Table_Lire(cle, static_cast<uint64_t>(n), colonne, kTable, lu, sizeof lu) == 0) return false;
  valeur.assign(lu, strnlen(lu, 2));
  return true;
}

bool classe_table(int32_t code, const char* classe) {
  std::string valeur;
  return colonne_table(code, kColonneClasse, valeur) && valeur == classe;
}

// The static result of a classifier: the table's column when the line has one, else the first
// fallback that applies, else "" for a line with an empty column and "XX" without a line.
template <typename Repli>
const char* classer(char (&resultat)[3], int32_t code, int32_t colonne, Repli&& repli) {
  std::string valeur;
  const bool ligne = colonne_table(code, colonne, valeur);
  const char* texte = nullptr;
  if (ligne && !valeur.empty()) {
    texte = valeur.c_str();
  } else if (const char* r = repli(); r != nullptr) {
    texte = r;
  } else {
    texte = ligne ? "" : kNonClasse;
  }
  std::snprintf(resultat, sizeof resultat, "%s", texte);
  return resultat;
}

struct Resultats {
  char classe[3] = "XX";
  char detaillee[3] = "XX";
};

Resultats& resultats() {
  static Resultats r;
  return r;
}

}  // namespace

int32_t EstSpecialitePR(int32_t code) {
  return dans(code, {{1, 23}, {31, 38}, {41, 49}, {53, 54}, {69, 85}}) ||
                 classe_table(code, "PR")
             ? 1
             : 0;
}

int32_t EstSpecialiteAM(int32_t code) {
  return dans(code, {{24, 29}, {86, 86}}) || classe_table(code, "AM") ? 1 : 0;
}

int32_t EstSpecialiteLB(int32_t code) {
  return dans(code, {{30, 30}, {39, 40}}) || classe_table(code, "LB") ? 1 : 0;
}

int32_t EstSpecialiteFR(int32_t code) {
  return dans(code, {{60, 68}}) || classe_table(code, "FR") ? 1 : 0;
}

int32_t EstSpecialitePH(int32_t code) {
  return dans(code, {{50, 51}}) || classe_table(code, "PH") || EstSpecialiteFR(code) != 0 ? 1
                                                                                        : 0;
}

int32_t EstSpecialiteGeneraliste(int32_t code) {
  return dans(code, {{1, 1}, {22, 23}}) ? 1 : 0;
}

int32_t EstSpecialiteDentaire(int32_t code) {
  return dans(code, {{18, 19}, {36, 36}, {44, 45}, {53, 54}, {69, 69}}) ? 1 : 0;
}

int32_t EstSpecialitePlafondDentaire(int32_t code) {
  return dans(code, {{19, 19}, {53, 54}}) ? 1 : 0;
}

int32_t EstSpecialiteRadiologue(int32_t code) {
  return dans(code, {{6, 6}, {74, 74}, {76, 76}}) ? 1 : 0;
}

int32_t EstSpecialiteNeuroPsychiatrie(int32_t code) {
  return dans(code, {{17, 17}, {32, 33}, {75, 75}}) ? 1 : 0;
}

const char* ClasseSpecialite(int32_t code, int32_t centre_sante) {
  return classer(resultats().classe, code, kColonneClasse, [&]() -> const char* {
    if (centre_sante != 0) return "CS";
    if (EstSpecialitePR(code) != 0) return "PR";
    if (EstSpecialiteAM(code) != 0) return "AM";
    if (EstSpecialiteLB(code) != 0) return "LB";
    if (EstSpecialiteFR(code) != 0) return "FR";
    if (EstSpecialitePH(code) != 0) return "PH";
    return nullptr;
  });
}

const char* ClasseSpecialiteDetaillee(int32_t code, int32_t centre_sante) {
  return classer(resultats().detaillee, code, kColonneDetaillee, [&]() -> const char* {
    if (centre_sante != 0) return "CS";
    if (EstSpecialitePR(code) != 0) return "ER";
    switch (code) {
      case 24: return "IF";
      case 26: return "MK";
      case 27: return "PE";
      case 28: return "OO";
      case 29: return "OY";
      default: break;
    }
    if (EstSpecialiteLB(code) != 0) return "LB";
    if (EstSpecialiteFR(code) != 0) return "FR";
    if (EstSpecialitePH(code) != 0) return "PH";
    return nullptr;
  });
}

int32_t FamilleSpecialite(int32_t code) {
  if (EstSpecialiteDentaire(code) != 0) return 4;
  if (code == 21) return 5;
  if (EstSpecialitePR(code) != 0) return 1;
  if (EstSpecialitePH(code) != 0) return 2;
  if (EstSpecialiteLB(code) != 0) return 3;
  switch (code) {
    case 24: return 6;
    case 26: return 7;
    case 27: return 8;
    case 28:
    case 29: return 9;
    default: return 0;
  }
}
