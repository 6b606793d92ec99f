// Reading the test norm (norme.h).
#include "norme.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "cp1252.h"
#include "encodeurs.h"
#include "fichier_atomique.h"

namespace tablekob {
namespace {

namespace fs = std::filesystem;

// A value of a line: a bare word or a quoted text (Windows-1252 bytes; \xHH a raw byte).
struct Jeton {
  // True when the value was quoted and sits in octets, false when it is a bare word in mot; the
  // unused member stays empty.
  bool texte = false;
  std::string mot;
  Octets octets;
};

int chiffre_hex(char c) {
  const int v = tablebin::valeur_hexadecimale(c);
  if (v < 0) throw Erreur("bad hexadecimal digit");
  return v;
}

uint32_t lire_utf8(const std::string& s, std::size_t& i) {
  const auto cp = tablebin::lire_utf8(s, i);
  if (!cp) throw Erreur("invalid UTF-8");
  return *cp;
}

// Cuts a line into tokens and converts quoted texts to Windows-1252 on the way, so later code
// handles bytes only. A blank or comment line gives an empty list, which parcourir skips.
std::vector<Jeton> decouper(const std::string& ligne) {
  std::vector<Jeton> jetons;
  std::size_t i = 0;
  while (i < ligne.size()) {
    const char c = ligne[i];
    if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
    // A # starts a comment only where a token could begin; inside quotes or within a bare word, as
    // in a#1, it is an ordinary character.
    if (c == '#') break;
    Jeton j;
    if (c == '"') {
      j.texte = true;
      ++i;
      bool ferme = false;
      while (i < ligne.size()) {
        if (ligne[i] == '"') { ferme = true; ++i; break; }
        if (ligne[i] == '\\' && i + 1 < ligne.size()) {
          const char e = ligne[i + 1];
          i += 2;
          if (e == 'x') {
            if (i + 2 > ligne.size()) throw Erreur("short \\x escape");
            j.octets.push_back(static_cast<uint8_t>(chiffre_hex(ligne[i]) * 16 + chiffre_hex(ligne[i + 1])));
            i += 2;
          } else {
            // Apart from \x, an escaped character stands for itself, which lets a text hold a
            // quote or a backslash.
            j.octets.push_back(static_cast<uint8_t>(e));
          }
          continue;
        }
        const int octet = thelvane::cp1252::octet(static_cast<char32_t>(lire_utf8(ligne, i)));
        if (octet < 0) throw Erreur("character outside Windows-1252");
        j.octets.push_back(static_cast<uint8_t>(octet));
      }
      if (!ferme) throw Erreur("unterminated quoted value");
    } else {
      const std::size_t debut = i;
      while (i < ligne.size() && ligne[i] != ' ' && ligne[i] != '\t' && ligne[i] != '\r') ++i;
      j.mot = ligne.substr(debut, i - debut);
    }
    jetons.push_back(std::move(j));
  }
  return jetons;
}

// Base 0 accepts decimal, 0x and leading-zero octal forms, and the whole word must be used. A
// quoted token has an empty mot, so it is refused here where a number is wanted.
int64_t entier(const std::string& mot) {
  std::size_t fin = 0;
  int64_t v = 0;
  try {
    v = std::stoll(mot, &fin, 0);
  } catch (const std::exception&) {
    throw Erreur("bad number '" + mot + "'");
  }
  if (fin != mot.size()) throw Erreur("bad number '" + mot + "'");
  return v;
}

std::string texte(const Jeton& j) {
  return j.texte ? std::string(j.octets.begin(), j.octets.end()) : j.mot;
}

// Checks a token against its field and fills one side of the Valeur: octets for fixe2 and texte,
// entier for the numbers. changer_champ uses it too, so edited values obey the same limits as
// those read from files.
Valeur valeur(const Champ& c, const Jeton& j) {
  Valeur v;
  if (c.genre == Genre::fixe2 || c.genre == Genre::texte) {
    if (!j.texte) throw Erreur(c.nom + ": a quoted text is expected");
    if (c.genre == Genre::fixe2 && j.octets.size() != 2)
      throw Erreur(c.nom + ": exactly 2 characters");
    v.octets = j.octets;
    return v;
  }
  if (j.texte) throw Erreur(c.nom + ": a number is expected");
  struct Bornes { int64_t min, max; };
  // The signed kinds accept the unsigned range as well, so an s8 may be written -1 or 0xFF. The
  // stored 64-bit values differ, but masque and pousser_be keep the low byte, FF in both cases.
  static const std::map<Genre, Bornes> bornes = {
      {Genre::u8, {0, 0xFF}},       {Genre::s8, {-128, 0xFF}},  {Genre::u16, {0, 0xFFFF}},
      {Genre::s16, {-32768, 0xFFFF}}, {Genre::s32, {-2147483648LL, 0xFFFFFFFFLL}}};
  const int64_t n = entier(j.mot);
  const Bornes b = bornes.at(c.genre);
  if (n < b.min || n > b.max) throw Erreur(c.nom + ": value out of range");
  v.entier = static_cast<uint64_t>(n);
  return v;
}

// Reads a file line by line, handing each non-empty line's tokens to `f`; errors name the line.
template <class F>
void parcourir(const fs::path& chemin, F f) {
  std::ifstream in(chemin);
  if (!in) throw Erreur("cannot read " + chemin.string());
  std::string ligne;
  int numero = 0;
  while (std::getline(in, ligne)) {
    ++numero;
    try {
      const auto jetons = decouper(ligne);
      if (!jetons.empty()) f(jetons);
    } catch (const Erreur& e) {
      // Adds the path and line here, once, so the handlers passed to f can throw bare messages.
      throw Erreur(chemin.string() + ":" + std::to_string(numero) + ": " + e.what());
    }
  }
}

void lire_entetes(const fs::path& chemin, Norme& n) {
  parcourir(chemin, [&](const std::vector<Jeton>& j) {
    if (j.size() != 3) throw Erreur("<KOB|SSP|SMC> <field> <value>");
    Entete& e = j[0].mot == "KOB" ? n.kob : j[0].mot == "SSP" ? n.ssp : j[0].mot == "SMC" ? n.smc
              : throw Erreur("unknown file " + j[0].mot);
    e[j[1].mot] = texte(j[2]);
  });
}

// Reads one file of TABLE, LIGNE and FIN statements; the current layout is kept outside the
// handler because it must last from one line to the next.
void lire_tables(const fs::path& chemin, Norme& n) {
  const Disposition* table = nullptr;
  parcourir(chemin, [&](const std::vector<Jeton>& j) {
    const std::string& mot = j[0].mot;
    if (mot == "TABLE") {
      if (table != nullptr) throw Erreur("FIN missing");
      if (j.size() != 3) throw Erreur("TABLE <id> <name>");
      table = disposition(static_cast<uint16_t>(entier(j[1].mot)));
      // Id and name must both match the catalogue, so a mistyped id cannot send rows to another
      // table.
      if (table == nullptr || table->nom != j[2].mot) throw Erreur("unknown table " + j[1].mot + " " + j[2].mot);
      // Creates the entry even if no row follows, so an empty table still counts as present in
      // verifier. It also refuses tables 100, 101, 200 and 201, which lire_dictionnaire has
      // already filled when lire_norme gets here.
      if (!n.tables.emplace(table->id, std::vector<Ligne>{}).second)
        throw Erreur("table " + j[1].mot + " given twice");
    } else if (mot == "LIGNE") {
      if (table == nullptr) throw Erreur("LIGNE outside a table");
      if (j.size() - 1 != table->champs.size())
        throw Erreur(table->nom + " rows have " + std::to_string(table->champs.size()) + " values");
      Ligne l;
      // Values are stored in layout order, so index k of a row belongs to champs[k]; attendu and
      // encoder_ligne depend on this.
      for (std::size_t i = 0; i < table->champs.size(); ++i) l.push_back(valeur(table->champs[i], j[i + 1]));
      n.tables[table->id].push_back(std::move(l));
    } else if (mot == "FIN") {
      if (table == nullptr) throw Erreur("FIN outside a table");
      table = nullptr;
    } else {
      throw Erreur("unknown statement " + mot);
    }
  });
  // The handler no longer runs after the last line, so this message has to name the file itself.
  if (table != nullptr) throw Erreur(chemin.string() + ": FIN missing at the end");
}

// Kinds of field of the dictionary: the type code of table 101 and the control format of
// tablebin.smc.
struct Sorte {
  uint8_t type_kob;
  char format_smc;
};
// The two codes are not interchangeable: date and dateheure share D in tablebin.smc but are 9 and
// 5 in table 101, and exact and libre share X but are 8 and 6.
const std::map<std::string, Sorte> SORTES = {
    {"numerique", {1, 'N'}}, {"alphanumerique", {3, 'A'}}, {"exact", {8, 'X'}},
    {"date", {9, 'D'}},      {"dateheure", {5, 'D'}},      {"libre", {6, 'X'}}};

Ligne ligne_entiers(std::initializer_list<uint64_t> valeurs) {
  Ligne l;
  for (uint64_t v : valeurs) l.push_back(Valeur{v, {}});
  return l;
}

// GROUPE <id> <function>:<max occurrences> ...  then its fields, one a line:
// CHAMP <kind> <min> <max> <presence 0|1|2> <B2 definitions> ["allowed value" ...]
void lire_dictionnaire(const fs::path& chemin, Norme& n) {
  struct Groupe {
    uint16_t id;
    std::vector<std::pair<uint8_t, uint8_t>> fonctions;
    // The raw tokens are kept because each field is expanded once for tablebin.smc and again for
    // each function of its group.
    std::vector<std::vector<Jeton>> champs;
  };
  // Groups are collected first and expanded afterwards, since a group's field count is known only
  // when its last CHAMP has been read.
  std::vector<Groupe> groupes;
  parcourir(chemin, [&](const std::vector<Jeton>& j) {
    if (j[0].mot == "GROUPE") {
      if (j.size() < 3) throw Erreur("GROUPE <id> <function>:<occurrences> ...");
      Groupe g{static_cast<uint16_t>(entier(j[1].mot)), {}, {}};
      for (std::size_t i = 2; i < j.size(); ++i) {
        const auto deux_points = j[i].mot.find(':');
        if (deux_points == std::string::npos) throw Erreur("<function>:<occurrences>");
        g.fonctions.emplace_back(static_cast<uint8_t>(entier(j[i].mot.substr(0, deux_points))),
                                 static_cast<uint8_t>(entier(j[i].mot.substr(deux_points + 1))));
      }
      groupes.push_back(std::move(g));
    } else if (j[0].mot == "CHAMP") {
      if (groupes.empty()) throw Erreur("CHAMP before GROUPE");
      // Six tokens at least keep c.size() - 6 from wrapping below zero further down, and the kind
      // test means SORTES.at finds its entry.
      if (j.size() < 6 || !SORTES.count(j[1].mot)) throw Erreur("CHAMP <kind> <min> <max> <presence> <B2>");
      groupes.back().champs.push_back(j);
    } else {
      throw Erreur("unknown statement " + j[0].mot);
    }
  });
  std::vector<Ligne> t100, t101, t200, t201;
  for (const Groupe& g : groupes) {
    // The start index must be taken before this group's fields are added: if the first group has 3
    // fields, the second starts at 3.
    n.groupes_smc.push_back({g.id, static_cast<uint16_t>(n.champs_smc.size()),
                             static_cast<uint16_t>(g.champs.size())});
    for (const auto& c : g.champs) {
      const Sorte s = SORTES.at(c[1].mot);
      const auto presence = entier(c[4].mot);
      // Here presence is reduced to 1 or 0, so 0 and 2 look alike; table 101 receives the number
      // as written.
      n.champs_smc.push_back({presence == 1 ? 1 : 0, static_cast<uint16_t>(entier(c[2].mot)),
                              static_cast<uint16_t>(entier(c[3].mot)), s.format_smc,
                              static_cast<uint16_t>(n.valeurs_smc.size()),
                              static_cast<uint16_t>(c.size() - 6)});
      for (std::size_t i = 6; i < c.size(); ++i) n.valeurs_smc.push_back(texte(c[i]));
    }
    // One record of table 100 per function that accepts the group, each with its fields.
    for (const auto& [fonction, occurrences] : g.fonctions) {
      // A group with 2 functions and 3 fields gives 2 records here and 6 in table 101, but one
      // group and 3 fields in the smc lists.
      t100.push_back(ligne_entiers({g.id, fonction, occurrences, g.champs.size()}));
      for (const auto& c : g.champs) {
        t101.push_back(ligne_entiers({SORTES.at(c[1].mot).type_kob, static_cast<uint64_t>(entier(c[2].mot)),
                                      static_cast<uint64_t>(entier(c[3].mot)), static_cast<uint64_t>(entier(c[4].mot)),
                                      static_cast<uint64_t>(entier(c[5].mot)), c.size() - 6}));
        for (std::size_t i = 6; i < c.size(); ++i) {
          // A quoted value "AB" gives one record holding 2 in table 200 and two records, 65 and
          // 66, in table 201.
          t200.push_back(ligne_entiers({c[i].octets.size()}));
          for (uint8_t octet : c[i].octets) t201.push_back(ligne_entiers({octet}));
        }
      }
    }
  }
  // The four tables are entered even when empty, so that verifier finds them.
  for (auto& [id, lignes] : std::map<uint16_t, std::vector<Ligne>>{
           {100, t100}, {101, t101}, {200, t200}, {201, t201}})
    if (!n.tables.emplace(id, lignes).second) throw Erreur("table " + std::to_string(id) + " given twice");
}

// The child tables whose records a parent's count field covers, one after another.
struct Lien {
  uint16_t parent;
  // Must be spelled as in the catalogue, since rang_champ looks it up by name and throws when it
  // is absent.
  const char* compte;
  uint16_t enfant;
};
// A parent appears once for each of its child tables, and a child can be a parent in turn: 100
// covers 101, which covers 200, which covers 201.
const Lien LIENS[] = {
    {100, "ucNbChamps", 101},    {101, "ucNbDefB2", 210},     {101, "ucNbValeurs", 200},
    {200, "ucLgValeur", 201},    {210, "NbChpB2", 211},       {230, "ucNbChpVerif", 231},
    {240, "ucNbHyperGrp", 241},  {240, "ucNbGrpExcl", 244},   {241, "ucNbSuperGrp", 242},
    {242, "ucNbGrp", 243},       {244, "ucNbGrpPlage", 245},  {260, "ucNbChpB2", 261},
    {294, "ucNbFamillesPS", 295}, {300, "ucNbParam", 301},    {400, "ucNbChampEntite", 401},
    {501, "ucNbGroupes", 502},   {600, "ucNbAffectations", 605}, {601, "ucNbConditions", 602},
    {610, "usNbTypeB2", 611},    {611, "ucNbChpB2", 612},     {614, "usNbFicat", 615},
    {617, "usNbFicat", 618},     {900, "usNbConditions", 901}, {900, "usNbTypesB2", 902},
    {902, "usNbChampsMasques", 903}};

// Checks presence before counts, so the at() calls further down find their tables.
void verifier(const Norme& n) {
  for (const auto* liste : {&dispositions_kob(), &dispositions_ssp()})
    for (const Disposition& d : *liste)
      if (!n.tables.count(d.id)) throw Erreur("the norm lacks table " + std::to_string(d.id) + " " + d.nom);
  for (const Lien& l : LIENS) {
    const std::size_t rang = rang_champ(*disposition(l.parent), l.compte);
    uint64_t somme = 0;
    for (const Ligne& ligne : n.tables.at(l.parent)) somme += ligne[rang].entier;
    // Compares totals only: counts of 2 and 3 in table 100 need 5 records in table 101, but how
    // they are shared out between the parents is not examined.
    if (somme != n.tables.at(l.enfant).size())
      throw Erreur("table " + std::to_string(l.parent) + ": the " + l.compte + " add up to " +
                   std::to_string(somme) + ", table " + std::to_string(l.enfant) + " has " +
                   std::to_string(n.tables.at(l.enfant).size()) + " records");
  }
  // Table 613 is read as its first three records.
  if (n.tables.at(613).size() < 3) throw Erreur("table 613 needs at least three records");
}

// Writes a text in quotes on one line; quotes, backslashes and bytes outside printable ASCII
// become \xHH, so different texts cannot look the same. Bytes 41 22 E9 give "A\x22\xE9".
std::string texte_attendu(const Octets& o) {
  std::string s = "\"";
  char b[8];
  for (uint8_t c : o) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      std::snprintf(b, sizeof b, "\\x%02X", c);
      s += b;
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

// Cuts a number to its stored width for printing, which shows signed fields unsigned: -1 in an s16
// appears as 65535.
uint64_t masque(Genre g) {
  switch (g) {
    case Genre::u8: case Genre::s8: return 0xFF;
    case Genre::u16: case Genre::s16: return 0xFFFF;
    default: return 0xFFFFFFFF;
  }
}

}  // namespace

std::size_t rang_champ(const Disposition& d, const std::string& nom) {
  for (std::size_t i = 0; i < d.champs.size(); ++i)
    if (d.champs[i].nom == nom) return i;
  throw Erreur("table " + d.nom + " has no field " + nom);
}

// Loads the norm from its folder: headers, then the dictionary, then the table files of kob and
// ssp. verifier comes last because its links join tables from different sources.
Norme lire_norme(const std::string& dossier) {
  Norme n;
  const fs::path racine(dossier);
  lire_entetes(racine / "entetes.txt", n);
  lire_dictionnaire(racine / "dictionnaire.txt", n);
  for (const char* sous : {"kob", "ssp"}) {
    std::vector<fs::path> fichiers;
    for (const auto& e : fs::directory_iterator(racine / sous))
      if (e.path().extension() == ".txt") fichiers.push_back(e.path());
    // Directory order is unspecified; sorting makes a norm with several errors report the same one
    // on each run.
    std::sort(fichiers.begin(), fichiers.end());
    for (const auto& f : fichiers) lire_tables(f, n);
  }
  verifier(n);
  return n;
}

// Prints the given tables as text, one line a row, with stored fields first and derived ones
// after. The norm must hold each table of the list, which verifier has established for a norm from
// lire_norme.
std::string attendu(const Norme& n, const std::vector<Disposition>& dispositions) {
  std::string s;
  for (const Disposition& d : dispositions) {
    const auto& lignes = n.tables.at(d.id);
    s += "TABLE " + std::to_string(d.id) + " " + std::to_string(lignes.size()) + "\n";
    // One running sum per derived field, starting again at zero for each table.
    std::vector<uint64_t> sommes(d.derives.size(), 0);
    for (std::size_t i = 0; i < lignes.size(); ++i) {
      s += std::to_string(d.id) + " " + std::to_string(i) + ":";
      for (std::size_t k = 0; k < d.champs.size(); ++k) {
        const Champ& c = d.champs[k];
        const Valeur& v = lignes[i][k];
        s += " " + c.nom + "=";
        if (c.genre == Genre::fixe2) {
          char b[8];
          std::snprintf(b, sizeof b, "x%02X%02X", v.octets[0], v.octets[1]);
          s += b;
        } else if (c.genre == Genre::texte) {
          // The unquoted dash stands for no text, and cannot be confused with a text made of a
          // dash, which is printed in quotes.
          s += d.vide_nul && v.octets.empty() ? "-" : texte_attendu(v.octets);
        } else {
          s += std::to_string(v.entier & masque(c.genre));
        }
      }
      for (std::size_t k = 0; k < d.derives.size(); ++k) {
        const Derive& dv = d.derives[k];
        const uint64_t m = dv.bits == 8 ? 0xFF : 0xFFFF;
        // Printed before this row's own count is added, so it is the index of the row's first
        // child: counts 2, 3, 1 print 0, 2, 5.
        s += " " + dv.nom + "=" + std::to_string(sommes[k] & m);
        // The sum wraps at the field's width: on 8 bits, 250 plus 10 becomes 4.
        sommes[k] = (sommes[k] + lignes[i][rang_champ(d, dv.compte)].entier) & m;
      }
      s += "\n";
    }
  }
  return s;
}

void pousser_be(Octets& o, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends one row in layout order; memoire selects the tablebin.ssp form, where a text ends with a
// zero byte instead of starting with its length. The row needs a value for each field of d.
void encoder_ligne(Octets& o, const Disposition& d, const Ligne& l, bool memoire) {
  for (std::size_t k = 0; k < d.champs.size(); ++k) {
    const Valeur& v = l[k];
    switch (d.champs[k].genre) {
      case Genre::u8: case Genre::s8: pousser_be(o, v.entier, 1); break;
      case Genre::u16: case Genre::s16: pousser_be(o, v.entier, 2); break;
      case Genre::s32: pousser_be(o, v.entier, 4); break;
      case Genre::fixe2: o.insert(o.end(), v.octets.begin(), v.octets.end()); break;
      case Genre::texte:
        if (memoire) {
          // A zero inside the text would be taken for its end and shift everything after it.
          if (std::find(v.octets.begin(), v.octets.end(), 0) != v.octets.end())
            throw Erreur(d.nom + ": a text of tablebin.ssp holds no zero byte");
          o.insert(o.end(), v.octets.begin(), v.octets.end());
          o.push_back(0);
        } else {
          const Octets lg = tablebin::longueur_codee(static_cast<uint32_t>(v.octets.size()));
          o.insert(o.end(), lg.begin(), lg.end());
          o.insert(o.end(), v.octets.begin(), v.octets.end());
        }
        break;
    }
  }
}

namespace {
// Uses find and not the map's brackets, which would quietly create an empty table for an unknown
// id.
std::vector<Ligne>& lignes_de(Norme& n, uint16_t id) {
  const auto it = n.tables.find(id);
  if (it == n.tables.end()) throw Erreur("no table " + std::to_string(id));
  return it->second;
}
Ligne& ligne_de(Norme& n, uint16_t id, std::size_t ligne) {
  auto& lignes = lignes_de(n, id);
  if (ligne >= lignes.size()) throw Erreur("table " + std::to_string(id) + " has no row " + std::to_string(ligne));
  return lignes[ligne];
}
}  // namespace

// Replaces one field of one row. The text is taken byte for byte, without escapes or conversion,
// and a refused value leaves the row as it was. Neither this nor the two functions below runs
// verifier again, so the count links may stop holding after an edit.
void changer_champ(Norme& n, uint16_t id, std::size_t ligne, const std::string& champ,
                   const std::string& valeur_texte) {
  const Disposition* d = disposition(id);
  if (d == nullptr) throw Erreur("unknown table " + std::to_string(id));
  const std::size_t rang = rang_champ(*d, champ);
  const Champ& c = d->champs[rang];
  Jeton j;
  if (c.genre == Genre::fixe2 || c.genre == Genre::texte) {
    j.texte = true;
    j.octets.assign(valeur_texte.begin(), valeur_texte.end());
  } else {
    j.mot = valeur_texte;
  }
  ligne_de(n, id, ligne)[rang] = valeur(c, j);
}

// The copy goes to the end of the table, so the numbers of the existing rows do not change.
void dupliquer_ligne(Norme& n, uint16_t id, std::size_t ligne) {
  const Ligne copie = ligne_de(n, id, ligne);
  lignes_de(n, id).push_back(copie);
}

void garder_lignes(Norme& n, uint16_t id, std::size_t nombre) {
  auto& lignes = lignes_de(n, id);
  // Without this test a larger number would make resize add rows with no values, which attendu and
  // encoder_ligne would then index out of range.
  if (nombre < lignes.size()) lignes.resize(nombre);
}

void ecrire_fichier(const std::string& chemin, const Octets& octets) {
  // The target folder has to exist before the file can be put in it; folders already there are
  // left alone.
  fs::create_directories(fs::path(chemin).parent_path());
  if (thelvane::plateforme::remplacer_fichier(chemin, {std::span(octets.data(), octets.size())},
                                              0644) != thelvane::plateforme::EchecRemplacement::aucun)
    throw Erreur("cannot write " + chemin);
}

// Passes the characters on as bytes, with no line-ending or character conversion.
void ecrire_fichier(const std::string& chemin, const std::string& texte) {
  ecrire_fichier(chemin, Octets(texte.begin(), texte.end()));
}

}  // namespace tablekob
