/*
 * Checks the refined analysis codes of a laboratory act against rule tables and reports failures
 * as tariff errors. Acte_ControlerCodageBiologie leaves with 1 unless the executing speciality is
 * of class LB; otherwise lire_acte gathers the act's fields and codes into an Acte, which the
 * check functions read without changing. They run through passe, which decides whether a check
 * applies and guards the codes they dereference. Five checks depend on a switch in table Regles.
 * The Sunday and holiday check comes last because it can put a question to the user. EstJourFerie
 * and Acte_AUnCode9004 can also be called on their own.
 */
#include "controles_biologie.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendrier_regles.h"
#include "chaines.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "rapport_regles.h"
#include "specialite_executant.h"
#include "specialites.h"
#include "tables_tab.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr int32_t kColonneCoefficient = 1, kColonneRepetitions = 2, kColonneSanguin = 4,
                  kColonneIncompatibles = 5, kColonneEntente = 6, kColonneDebutValidite = 8;
// Column numbers of table Regles, passed to regle_active to learn whether the matching check is
// switched on.
constexpr int32_t kRegleCompatibilite = 32, kRegleRepetitions = 33, kRegleGroupe322 = 34,
                  kRegleSommeCoefficients = 35, kRegleSanguins = 36;
constexpr int64_t kSommeSanguins = 2000;
// The first count that fails, not the highest one allowed: groupe_322 tests n < 4, so three codes
// pass and four do not.
constexpr int32_t kMaximumGroupe322 = 4;
constexpr int32_t kReponseNon = 3;
constexpr char kCode9004[] = "9004";
constexpr char kGroupe322[] = "322-323-351-354";

constexpr std::string_view kTexteCodageIllicite = "Codage affiné incorrect ou illicite pour ce type d'acte"_w1252;
constexpr std::string_view kTexteCodeInconnu = "Code affiné incorrect ou inexistant"_w1252;
constexpr std::string_view kTexteIncompatibles = "Codes incompatibles entre-eux ou non cumulables"_w1252;
constexpr std::string_view kTexteRepetitions = "Nombre de codes affinés incorrect"_w1252;
constexpr std::string_view kTexteRegleSpecifique = "Non respect d'une règle spécifique"_w1252;
constexpr std::string_view kTexteSomme = "Somme des coefficients pour lettre B incorrecte"_w1252;
constexpr std::string_view kTexteSanguins = "Non respect d'une règle spécifique aux examens sanguins"_w1252;
constexpr std::string_view kTexteEntente = "DEP nécessaire"_w1252;
constexpr std::string_view kTexteDimanche = "Majoration de dimanche ou jour férié non valide"_w1252;
constexpr std::string_view kQuestionFerie = "Est-ce un jour férié local ?"_w1252;
constexpr std::string_view kTitreFerie = "A priori, il ne s'agit pas d'un dimanche ou d'un jour férié"_w1252;
// Searched byte for byte by neant, so it has to be in the same encoding as the table cells.
constexpr std::string_view kNeant = "Néant"_w1252;

// One act line and what the checks read of it.
struct Acte {
  int32_t groupe = 0;
  int32_t occurrence = 0;
  // Borrowed from the caller, so an Acte must not outlive the invoice buffer.
  const uint8_t* zone = nullptr;
  uint64_t utilise = 0;
  bool a_un_code = false;
  std::string code;
  std::string qualificatif;
  int64_t coefficient = 0;
  // The number of codes as announced by the act line, before lire_acte bounds it; codes.size() can
  // be smaller.
  int64_t k = 0;
  std::string date;  // as written (AAAAMMJJ then the time)
  // Offsets from the start of zone, fin excluded. When no block is found fin stays 0, which
  // bloc_contient takes as an empty block.
  uint64_t debut = 0, fin = 0;  // the act's block
  // The refined codes without their leading zeros; nothing for one that cannot be read.
  std::vector<std::optional<std::string>> codes;

  // True for an act without codes, so an empty list goes on to the checks.
  bool lisibles() const {
    return std::all_of(codes.begin(), codes.end(), [](const auto& c) { return c.has_value(); });
  }
  int64_t j() const { return std::count_if(codes.begin(), codes.end(), [](const auto& c) { return c.has_value(); }); }
  // The first eight characters as a number: "202606160000" gives 20260616. A short date or one
  // with a non-digit gives 0, which date_9004 treats as unknown.
  uint64_t date_nombre() const {
    if (date.size() < 8 || !std::all_of(date.begin(), date.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    return std::strtoull(date.substr(0, 8).c_str(), nullptr, 10);
  }
  // Column c of table Bio for the code, at the act's date.
  std::optional<std::string> bio(const std::string& refine, int32_t colonne) const {
    // No value means that no row was found for the code at that date; an empty string means that
    // the row exists with an empty cell. The checks treat the two differently.
    char c[1024] = {};
    if (Table_LirePeriode(refine.c_str(), refine.size(), colonne, "Bio", c, sizeof c,
                          kColonneDebutValidite, date_nombre()) == 0)
      return std::nullopt;
    return std::string(c);
  }
};

std::string sans_zeros(std::string code) {
  // A code made up of zeros becomes empty, since there is no other character to stop at.
  code.erase(0, code.find_first_not_of('0') == std::string::npos ? code.size() : code.find_first_not_of('0'));
  return code;
}

// Copies field n into v and tells whether it was found; v keeps its content when it was not, and a
// field found empty still counts as found.
bool lire(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n, std::string& v) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return false;
  v.assign(reinterpret_cast<const char*>(d), l);
  return true;
}

Acte lire_acte(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t utilise) {
  Acte a;
  a.groupe = groupe;
  a.occurrence = occurrence;
  a.zone = zone;
  a.utilise = utilise;
  if (zone == nullptr) return a;
  a.a_un_code = lire(zone, utilise, groupe, occurrence, RoleDetail(groupe, Role::code), a.code);
  lire(zone, utilise, groupe, occurrence, RoleDetail(groupe, Role::qualificatif), a.qualificatif);
  lire(zone, utilise, groupe, occurrence, RoleDetail(groupe, Role::date), a.date);
  KOB_Get_field_int(groupe, occurrence, RoleDetail(groupe, Role::coefficient), zone, utilise, &a.coefficient);
  KOB_Get_field_int(groupe, occurrence, RoleDetail(groupe, Role::nombre), zone, utilise, &a.k);
  a.debut = KOB_Find_struct(groupe, occurrence, zone, utilise);
  // Without the act line there is no block to search, so codes stays empty whatever k says.
  // Leaving here also keeps utilise - a.debut from wrapping below zero.
  if (a.debut >= utilise) return a;
  // The block runs up to the next kActe group. The search starts at debut, so its result is
  // relative and has to be added back.
  a.fin = a.debut + KOB_Find_struct(kActe, 1, zone + a.debut, utilise - a.debut);
  // At most as many refined codes as the block can hold groups.
  const int64_t k = std::min<int64_t>(std::max<int64_t>(a.k, 0), static_cast<int64_t>(a.fin - a.debut));
  // A code that cannot be read keeps its place as an empty optional instead of being dropped: with
  // k = 2 and one group 1710 holding 412, codes is {412, nothing} and lisibles() is false.
  for (int32_t i = 1; i <= k; ++i) {
    std::string c;
    // The search is confined to the block, otherwise a missing code would be taken from the
    // following act.
    if (lire(zone + a.debut, a.fin - a.debut, kCodeAffine, i, 2, c))
      a.codes.emplace_back(sans_zeros(c));
    else
      a.codes.emplace_back(std::nullopt);
  }
  return a;
}

// The comparison of debut and fin comes first: it covers a null zone and an act without block
// before the pointer is moved.
bool bloc_contient(const Acte& a, int32_t g) {
  return a.debut < a.fin && KOB_Struct_exists(g, 1, a.zone + a.debut, a.fin - a.debut) != 0;
}

bool neant(const std::string& t) { return t.find(kNeant) != std::string::npos; }

// a. Refined coding allowed for the key letter.
bool codage_autorise(const Acte& a) {
  // Counts readable codes, not the announced number, so a "B" whose codes are all unreadable is
  // refused like one without codes.
  const int64_t j = a.j();
  if ((a.code == "B" || a.code == "P") && j == 0) return false;
  if (a.code == "B") return true;
  // What remains is "P" with codes, accepted, or another letter, accepted only without codes: "C"
  // with one code fails.
  return !(a.code != "P" && j > 0);
}

// b. Every refined code has a non-zero coefficient.
bool codes_connus(const Acte& a) {
  // The codes are dereferenced untested here and in the checks below; passe calls them only once
  // lisibles() holds.
  for (const auto& c : a.codes) {
    const auto coefficient = a.bio(*c, kColonneCoefficient);
    if (!coefficient) return false;
    char* fin = nullptr;
    const long long v = std::strtoll(coefficient->c_str(), &fin, 10);
    // fin still at the start means that no digit was read, which fails just as a coefficient of 0
    // does.
    if (fin == coefficient->c_str() || v == 0) return false;
  }
  return true;
}

// c. No refined code goes with one its row rules out.
bool codes_compatibles(const Acte& a) {
  // Qualifier G lifts the incompatibility rule for the whole act.
  if (!a.qualificatif.empty() && a.qualificatif[0] == 'G') return true;
  bool ok = true;
  for (std::size_t i = 0; i < a.codes.size(); ++i) {
    const auto exclus = a.bio(*a.codes[i], kColonneIncompatibles);
    if (!exclus || neant(*exclus)) continue;
    // Goes over the full list for each i, not just the codes after it, so an exclusion written in
    // only one of the two rows is still found.
    for (std::size_t m = 0; m < a.codes.size(); ++m) {
      const std::string& autre = *a.codes[m];
      if (m == i || Liste_Contient(exclus->c_str(), autre.c_str(), autre.size()) == 0) continue;
      // No return here, so that the trace window receives each conflicting pair.
      ok = false;
      const std::string trace = "\n\nCode incompatible :" + autre + "->(" + *exclus + ")";
      Fen_AjouterChaine(Fen_Trace(), trace.c_str());
    }
  }
  return ok;
}

// d. No refined code repeated more often than its row allows.
bool repetitions(const Acte& a) {
  for (std::size_t i = 0; i < a.codes.size(); ++i) {
    // Counts this code and its later copies, so the first copy sees the full number. "0412" and
    // "00000412" are both "412" by now: m is 2, too many for a maximum of 1.
    const int64_t m = 1 + std::count(a.codes.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.codes.end(), a.codes[i]);
    if (m < 2) continue;
    const auto maximum = a.bio(*a.codes[i], kColonneRepetitions);
    // A missing row or "Néant" sets no limit, whereas a cell without a number reads as 0 and
    // refuses the repetition.
    if (maximum && !neant(*maximum) && m > std::atoll(maximum->c_str())) return false;
  }
  return true;
}

// e. At most three of the codes 322, 323, 351 and 354 allowed once each.
bool groupe_322(const Acte& a) {
  // Counts lines, not distinct codes, and leaves out a code whose row allows a number of
  // repetitions other than 1.
  int32_t n = 0;
  for (const auto& c : a.codes) {
    if (Liste_Contient(kGroupe322, c->c_str(), c->size()) == 0) continue;
    const auto maximum = a.bio(*c, kColonneRepetitions);
    if (maximum && !neant(*maximum) && std::atoll(maximum->c_str()) == 1) ++n;
  }
  return n < kMaximumGroupe322;
}

// f. The refined codes' coefficients add up to the act's.
bool somme_coefficients(const Acte& a) {
  // An act announcing no codes has nothing to add up, so its coefficient is not compared.
  if (a.k <= 0) return true;
  int64_t somme = 0;
  for (const auto& c : a.codes)
    if (const auto v = a.bio(*c, kColonneCoefficient)) somme += std::atoll(v->c_str());
  // A code without a valid row adds nothing, so the total then falls short of an act coefficient
  // that included it.
  return somme == a.coefficient;
}

std::string ligne_r23(const char* cle) {
  char c[1024] = {};
  if (Table_Lire(cle, std::char_traits<char>::length(cle), 1, "TableR23", c, sizeof c) == 0) return {};
  return c;
}

// g. A blood test with its complement adds up to exactly 2000.
bool examens_sanguins(const Acte& a) {
  const std::string complements = ligne_r23("Complement");
  // Stripped like the act's codes, otherwise the comparison below would miss a table value written
  // with leading zeros.
  const std::string exclu = sans_zeros(ligne_r23("Exclure"));
  int32_t avec = 0, autres = 0;
  int64_t somme = 0;
  for (const auto& c : a.codes) {
    const auto sanguin = a.bio(*c, kColonneSanguin);
    if (!sanguin || sanguin->empty() || (*sanguin)[0] != '1') continue;
    if (!complements.empty() && Liste_Contient(complements.c_str(), c->c_str(), c->size()) != 0)
      ++avec;
    else
      ++autres;
    // The excluded code is left out of the sum but has already been counted above, so it can still
    // make the rule apply.
    if (*c != exclu)
      if (const auto v = a.bio(*c, kColonneCoefficient)) somme += std::atoll(v->c_str());
  }
  // The total matters only when a complement and another blood test are both present; either kind
  // alone passes at whatever sum.
  return avec < 1 || autres < 1 || somme == kSommeSanguins;
}

// h. A code that needs prior agreement finds its data in the act's block.
bool entente_prealable(const Acte& a) {
  for (const auto& c : a.codes) {
    const auto entente = a.bio(*c, kColonneEntente);
    // One kEntentePrealable group in the block is enough for all the codes that need it.
    if (entente && !entente->empty() && (*entente)[0] == '1' && !bloc_contient(a, kEntentePrealable)) return false;
  }
  return true;
}

// i. The Sunday and holiday code on a Sunday, a Saturday or a public holiday.
bool date_9004(const Acte& a) {
  for (const auto& c : a.codes) {
    if (*c != kCode9004) continue;
    const uint64_t d = a.date_nombre();
    // With an unreadable date the day cannot be judged, so the code is let through.
    if (d == 0) continue;
    if (EstDimanche(a.date.c_str()) != 0 || EstSamedi(a.date.c_str()) != 0) continue;
    char jour[16];
    // Splits the number into the form EstJourFerie expects: 20260714 gives 14, 7 and 2026, written
    // "14/07/2026".
    std::snprintf(jour, sizeof jour, "%02u/%02u/%04u", static_cast<unsigned>(d % 100),
                  static_cast<unsigned>(d / 100 % 100), static_cast<unsigned>(d / 10000));
    if (EstJourFerie(jour) == 0) return false;
  }
  return true;
}

// A check as the series runs it: a line other than 1610 or without code passes, and every check
// but the first passes for another key letter than "B"; a refined code that cannot be read fails.
bool passe(const Acte& a, bool (*controle)(const Acte&), bool premier = false) {
  if (a.groupe != kDetailActe || !a.a_un_code) return true;
  // Placed before the test on readable codes because codage_autorise needs only their count, and
  // before the letter test because it judges other letters too.
  if (premier) return controle(a);
  if (a.code != "B") return true;
  // The order matters: the check must not run while a code is empty.
  return a.lisibles() && controle(a);
}

bool regle_active(int32_t specialite, int32_t colonne) {
  char c[256] = {};
  return Table_LireCode(specialite, colonne, "Regles", c, sizeof c) != 0 && c[0] == '1';
}

}  // namespace

int32_t EstJourFerie(const char* date) {
  if (date == nullptr || std::char_traits<char>::length(date) < 10) return 0;
  // "14/07/2026" is cut into "14/07", looked up in the lists, and "2026", the table key.
  const std::string jour(date, 5);
  const std::string annee(date + 6, 4);
  char liste[1024] = {};
  // A year can have several rows, so the search goes on until a list holds the day or no row is
  // left.
  for (int trouve = Table_Lire(annee.c_str(), annee.size(), 1, "Feries", liste, sizeof liste); trouve != 0;
       trouve = Table_ChercherSuivante(annee.c_str(), annee.size(), 1, "Feries", liste, sizeof liste))
    if (Liste_Contient(liste, jour.c_str(), jour.size()) != 0) return 1;
  return 0;
}

// Unreadable codes are skipped rather than failing the answer, and the key letter is not looked
// at.
int32_t Acte_AUnCode9004(int32_t occurrence, const uint8_t* zone, uint64_t utilise) {
  const Acte a = lire_acte(kDetailActe, occurrence, zone, utilise);
  return std::any_of(a.codes.begin(), a.codes.end(), [](const auto& c) { return c && *c == kCode9004; }) ? 1 : 0;
}

int32_t Acte_ControlerCodageBiologie(int64_t fenetre, int32_t groupe, int32_t occurrence,
                                     int32_t acte, const uint8_t* zone, uint64_t utilise) {
  const int32_t specialite = SpecialiteExecutant(groupe, occurrence, zone, utilise);
  if (EstSpecialiteLB(specialite) == 0) return 1;
  const Acte a = lire_acte(groupe, occurrence, zone, utilise);
  const std::string titre = "Erreur de tarification";
  int32_t resultat = 1;
  // Reports a failure and remembers it without stopping, so one act can yield several messages.
  const auto controler = [&](bool reussi, std::string_view texte) {
    if (reussi) return;
    Regle_Erreur(fenetre, Regle_TexteActe(std::string(texte), acte), titre);
    resultat = 0;
  };
  controler(passe(a, codage_autorise, true), kTexteCodageIllicite);
  controler(passe(a, codes_connus), kTexteCodeInconnu);
  struct Optionnel {
    int32_t colonne;
    bool (*controle)(const Acte&);
    std::string_view texte;
  };
  // The order here is the order in which the user sees the messages.
  const Optionnel optionnels[] = {{kRegleCompatibilite, codes_compatibles, kTexteIncompatibles},
                                  {kRegleRepetitions, repetitions, kTexteRepetitions},
                                  {kRegleGroupe322, groupe_322, kTexteRegleSpecifique},
                                  {kRegleSommeCoefficients, somme_coefficients, kTexteSomme},
                                  {kRegleSanguins, examens_sanguins, kTexteSanguins}};
  for (const Optionnel& o : optionnels)
    if (regle_active(specialite, o.colonne)) controler(passe(a, o.controle), o.texte);
  controler(passe(a, entente_prealable), kTexteEntente);
  // passe also fails on an unreadable code, so the question can come up for a "B" act in which no
  // 9004 was read.
  if (!passe(a, date_9004)) {
    const std::string question(kQuestionFerie), titre_question(kTitreFerie);
    // An answer other than "Non" accepts the date but leaves resultat as the earlier checks set
    // it.
    if (Regle_Question(fenetre, question, titre_question, kRegleIconeQuestion) == kReponseNon) {
      controler(false, kTexteDimanche);
      return 0;
    }
  }
  return resultat;
}
