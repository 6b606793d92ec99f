/*
 * Turns a line-based source text into a Package, then into the bytes of a table package, and can
 * describe the result as text. lire_source encodes each value to its stored bytes as soon as it is
 * read, so a table's columns must be declared before its lines. construire lays out the header and
 * the tables first and puts the CRC in front at the end, because the CRC covers everything after
 * itself. The Fautes switches bend single steps of that path. decrire prints the Package, taking
 * only the CRC from the built bytes.
 */
#include "constructeur_zuv.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "encodeurs.h"

namespace zuv {

namespace {

std::string hex(const Octets& o) {
  std::string s;
  char b[3];
  for (uint8_t c : o) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// Most significant byte first: 300 is written 00 00 01 2C.
void ajouter_u32(Octets& o, uint32_t v) {
  for (int i = 3; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Pads with spaces to exactly taille bytes, so that whatever follows keeps its fixed position;
// longer text is refused.
void ajouter_texte(Octets& o, const std::string& s, std::size_t taille) {
  if (s.size() > taille) throw Erreur("field longer than " + std::to_string(taille) + ": " + s);
  std::string c = s;
  c.resize(taille, ' ');
  o.insert(o.end(), c.begin(), c.end());
}

void ajouter(Octets& o, const Octets& a) { o.insert(o.end(), a.begin(), a.end()); }

std::string garnir(const std::string& s, std::size_t n) {
  std::string c = s;
  c.resize(n, ' ');
  return c;
}

std::vector<std::string> decouper(const std::string& s, char sep) {
  std::vector<std::string> r;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) r.push_back(cur);
  // getline reports nothing after a final separator, so the last empty value is added by hand:
  // "a|" gives "a" and "". An empty text gives no value at all.
  if (!s.empty() && s.back() == sep) r.emplace_back();
  return r;
}

std::string rogner(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// A value's stored bytes for its column: integers big-endian on the column's size, a date
// "YYYY-MM-DD" as year (2 bytes), month, day; a text as its bytes; "x" then hex digits as bytes.
Octets valeur(const Colonne& c, const std::string& texte) {
  Octets o;
  // Tested before the column type, so raw bytes can be given for any column, even ones that are no
  // real date. The price is that a text starting with x must itself be written in hex, "x78" for
  // the letter alone.
  if (texte.size() >= 1 && texte[0] == 'x') {
    for (std::size_t i = 1; i + 1 < texte.size(); i += 2)
      o.push_back(static_cast<uint8_t>(std::stoul(texte.substr(i, 2), nullptr, 16)));
  } else if (c.type == 'I' || c.type == 'U') {
    // Base 0 accepts 0x1F as well as decimal, but a leading zero means octal: "010" is stored as
    // 8. Negative numbers go through unsigned and keep their two's complement bytes, so -2 on 2
    // bytes is FF FE.
    const long long v = std::stoll(texte, nullptr, 0);
    for (int i = static_cast<int>(c.taille) - 1; i >= 0; --i)
      o.push_back(static_cast<uint8_t>(static_cast<unsigned long long>(v) >> (8 * i)));
  } else if (c.type == 'D') {
    unsigned a = 0, m = 0, j = 0;
    if (std::sscanf(texte.c_str(), "%u-%u-%u", &a, &m, &j) != 3) throw Erreur("bad date " + texte);
    // 2024-01-15 becomes 07 E8 01 0F, so a fixed date column has to be declared with size 4.
    o = {static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a), static_cast<uint8_t>(m),
         static_cast<uint8_t>(j)};
  } else {
    o.assign(texte.begin(), texte.end());
  }
  // Short text is padded with spaces and short B values with zeros: "AB" in A4 gains two spaces.
  // Numbers and dates have no neutral filler, so a wrong byte count, such as xFF for a U2, is an
  // error.
  if (!c.variable && o.size() != c.taille) {
    if (c.type == 'A' || c.type == 'E' || c.type == 'B')
      o.resize(c.taille, c.type == 'B' ? 0 : ' ');
    else
      throw Erreur("value " + texte + " does not fit its column");
  }
  if (c.variable && o.size() > c.taille) throw Erreur("value " + texte + " longer than its column");
  return o;
}

Colonne colonne(const std::string& s) {
  // "U2" fixed, "A*20" variable.
  if (s.size() < 2) throw Erreur("bad column " + s);
  // The size digits start after the type letter, or after the star. A size that is not a number
  // makes stoul throw, which lire_source reports as "bad number".
  Colonne c{s[0], 0, s[1] == '*'};
  c.taille = static_cast<uint32_t>(std::stoul(s.substr(c.variable ? 2 : 1)));
  return c;
}

std::string remplacer_numero(std::string s, unsigned n) {
  // Each search restarts from the beginning; it ends because the digits put in never form a new
  // marker. "{n}" does not match inside "{n03}", so both can be mixed: with 7, "{n}|A{n03}" gives
  // "7|A007".
  for (std::size_t p; (p = s.find("{n}")) != std::string::npos;) s.replace(p, 3, std::to_string(n));
  for (std::size_t p; (p = s.find("{n03}")) != std::string::npos;) {
    char b[16];
    std::snprintf(b, sizeof b, "%03u", n);
    s.replace(p, 5, b);
  }
  return s;
}

uint32_t somme_fixes(const Table& t) {
  uint32_t s = 0;
  for (const auto& c : t.colonnes)
    if (!c.variable) s += c.taille;
  return s;
}

bool a_variables(const Table& t) {
  return std::any_of(t.colonnes.begin(), t.colonnes.end(), [](const Colonne& c) { return c.variable; });
}

// A line's body as stored: fixed columns, then each variable one with its coded length.
Octets corps(const Table& t, const std::vector<Octets>& ligne) {
  Octets o;
  for (std::size_t i = 0; i < t.colonnes.size(); ++i) {
    // Columns go out in declared order, so the source must list the fixed ones first. For columns
    // U2 A*300, the values 258 and abc give 01 02, the coded length 03, then the three letters.
    if (t.colonnes[i].variable) ajouter(o, tablebin::longueur_codee(static_cast<uint32_t>(ligne[i].size())));
    ajouter(o, ligne[i]);
  }
  return o;
}

}  // namespace

// The key number counts from 1, and 0 means no key; it must not exceed the number of columns. The
// threshold is 60 lines when all columns are fixed, 40 with a fixed key beside variable columns,
// and 20 with a variable key.
bool indexee(const Table& t) {
  if (t.cle == 0) return false;
  const std::size_t n = t.lignes.size();
  if (!a_variables(t)) return n >= 60;
  return t.colonnes[t.cle - 1].variable ? n >= 20 : n >= 40;
}

Package lire_source(const std::string& texte, const std::string& nom_fichier) {
  Package p;
  p.nom = nom_fichier;
  std::istringstream in(texte);
  std::string ligne;
  unsigned numero = 0;
  Table* t = nullptr;
  try {
    while (std::getline(in, ligne)) {
      ++numero;
      if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
      if (rogner(ligne).empty() || rogner(ligne)[0] == '#') continue;
      // The keyword is cut from the untrimmed line, so it must start in the first column; an
      // indented line is an unknown word.
      const auto sp = ligne.find(' ');
      const std::string mot = ligne.substr(0, sp);
      const std::string reste = sp == std::string::npos ? "" : ligne.substr(sp + 1);
      // CODE1, CODE2, LIBELLE and the value lines keep their spaces as typed, since these may be
      // part of the content; the other header fields are trimmed.
      if (mot == "CRC") p.crc = rogner(reste);
      else if (mot == "NOM") p.nom = rogner(reste);
      else if (mot == "VERSION") p.version = rogner(reste);
      else if (mot == "CODE1") p.code1 = reste;
      else if (mot == "DATE") p.date = rogner(reste);
      else if (mot == "MINIMALE") p.minimale = rogner(reste);
      else if (mot == "CODE2") p.code2 = reste;
      else if (mot == "IDENT") p.identification = rogner(reste);
      else if (mot == "LIBELLE") p.libelle = reste;
      else if (mot == "TABLE") {
        // TABLE <name> [CLE <k>] [LIGNE <size>]
        p.tables.emplace_back();
        // Adding a table can move the earlier ones in memory, so the pointer is taken again after
        // each emplace_back and never kept from a previous table.
        t = &p.tables.back();
        std::istringstream m(reste);
        m >> t->nom;
        std::string k;
        while (m >> k) {
          unsigned v = 0;
          m >> v;
          if (k == "CLE") t->cle = static_cast<uint8_t>(v);
          else if (k == "LIGNE") t->taille_ligne = v;
          else throw Erreur("unknown table word " + k);
        }
      } else if (mot == "COLONNES") {
        if (t == nullptr) throw Erreur("COLONNES outside a table");
        std::istringstream m(reste);
        std::string c;
        while (m >> c) t->colonnes.push_back(colonne(c));
      } else if (mot == "L" || mot == "SERIE") {
        // L v1|v2|...   or   SERIE <count> v1|v2|... with {n} / {n03} the line number.
        if (t == nullptr) throw Erreur("line outside a table");
        // L is handled as a series of one, so {n} in an L line becomes 1. "SERIE 30 B|{n}" makes
        // thirty lines, from B|1 to B|30.
        unsigned combien = 1;
        std::string modele = reste;
        if (mot == "SERIE") {
          const auto e = reste.find(' ');
          combien = static_cast<unsigned>(std::stoul(reste.substr(0, e)));
          modele = reste.substr(e + 1);
        }
        for (unsigned i = 1; i <= combien; ++i) {
          const auto valeurs = decouper(remplacer_numero(modele, i), '|');
          // Also catches values that come before COLONNES, as the table then has no column to
          // match them.
          if (valeurs.size() != t->colonnes.size()) throw Erreur("wrong number of values");
          std::vector<Octets> l;
          for (std::size_t c = 0; c < valeurs.size(); ++c) l.push_back(valeur(t->colonnes[c], valeurs[c]));
          t->lignes.push_back(std::move(l));
        }
      } else {
        throw Erreur("unknown word " + mot);
      }
    }
  } catch (const Erreur& e) {
    throw Erreur("line " + std::to_string(numero) + ": " + e.what());
  } catch (const std::exception& e) {
    throw Erreur("line " + std::to_string(numero) + ": bad number (" + e.what() + ")");
  }
  return p;
}

Octets construire(const Package& p, const Fautes& f) {
  // The padded fields and their separating spaces add up to 56 characters, so the label starts at
  // offset 60 once the 4 CRC characters stand in front.
  std::string entete = " " + garnir(p.nom, 12) + " " + garnir(p.version, 4) + " " +
                       garnir(p.code1, 5) + " " + garnir(p.date, 8) + " " + garnir(p.minimale, 4) +
                       " " + garnir(p.code2, 5) + " " + garnir(p.identification, 10) + " " +
                       p.libelle;
  if (entete.size() != 56 + p.libelle.size()) throw Erreur("a header field is too long");
  entete += '\n';
  if (f.longueur_entete) {
    // Counted from the start of the file, CRC included.
    const std::size_t n = *f.longueur_entete - 4;
    // The last character is kept for the line feed: a length of 40 leaves 36 after the CRC, 35 of
    // text and the line end. The length must be at least 5 for the subtraction to hold.
    entete.resize(n - 1, ' ');
    entete += '\n';
  }
  Octets corps_fichier(entete.begin(), entete.end());
  if (!f.sans_1a) corps_fichier.push_back(0x1A);

  for (const Table& t : p.tables) {
    const bool var = a_variables(t);
    Octets donnees;
    uint32_t plus_longue = 0;
    for (const auto& l : t.lignes) {
      const Octets c = corps(t, l);
      // Lines of varying size need their own length in front; lines of fixed columns only are
      // found by the line size in the table header. plus_longue leaves that prefix out: a body of
      // 6 bytes takes 7 in the data but counts as 6.
      if (var) {
        ajouter(donnees, tablebin::longueur_codee(static_cast<uint32_t>(c.size())));
        plus_longue = std::max<uint32_t>(plus_longue, static_cast<uint32_t>(c.size()));
      }
      ajouter(donnees, c);
    }
    // Keys in order where the reader indexes the table on their first byte.
    if (indexee(t) && !f.desordre) {
      // Starting at -1 lets the first key begin with any byte, even 0. Equal first bytes are
      // accepted and later bytes are not compared. Empty keys have no first byte and are skipped.
      // Thirty lines keyed B followed by thirty keyed A are refused, as 0x41 comes after 0x42.
      int precedent = -1;
      for (const auto& l : t.lignes) {
        const Octets& k = l[t.cle - 1];
        if (k.empty()) continue;
        if (k[0] < precedent) throw Erreur("table " + t.nom + ": keys not sorted on their first byte");
        precedent = k[0];
      }
    }
    std::size_t fixes = 0;
    for (const auto& c : t.colonnes) fixes += !c.variable;
    // The table header takes 25 bytes: name 10, data size 4, line count 4, line size 4, then one
    // byte each for the fixed count, the variable count and the key. The data size is known only
    // because the lines were encoded beforehand.
    ajouter_texte(corps_fichier, t.nom, 10);
    ajouter_u32(corps_fichier, static_cast<uint32_t>(donnees.size()));
    ajouter_u32(corps_fichier, static_cast<uint32_t>(t.lignes.size()));
    // A table without lines has no data, so its line size is 0 (never above the data size).
    const uint32_t taille_ligne = t.lignes.empty() ? 0 : var ? plus_longue : somme_fixes(t);
    // A LIGNE size given in the source is written as it stands, even when it disagrees with the
    // data.
    ajouter_u32(corps_fichier, t.taille_ligne.value_or(taille_ligne));
    corps_fichier.push_back(static_cast<uint8_t>(fixes));
    corps_fichier.push_back(static_cast<uint8_t>(t.colonnes.size() - fixes));
    corps_fichier.push_back(t.cle);
    // Five bytes per column, the type letter and the size. Nothing here marks a column as
    // variable; only the two counts above tell, which again relies on fixed columns coming first.
    for (const auto& c : t.colonnes) {
      corps_fichier.push_back(static_cast<uint8_t>(c.type));
      ajouter_u32(corps_fichier, c.taille);
    }
    ajouter(corps_fichier, donnees);
  }

  // A CRC given in the source or by the caller replaces the computed one unchanged. It must still
  // be 4 characters, or every later offset would shift.
  std::string crc = p.crc;
  if (crc.empty()) {
    char b[5];
    std::snprintf(b, sizeof b, "%04X", tablebin::crc16(corps_fichier.data(), corps_fichier.size()));
    crc = b;
  }
  if (crc.size() != 4) throw Erreur("CRC field of 4 characters expected");
  Octets o;
  o.reserve(crc.size() + corps_fichier.size());
  o.insert(o.end(), crc.begin(), crc.end());
  ajouter(o, corps_fichier);
  return o;
}

std::string decrire(const Package& p, const Octets& octets) {
  std::ostringstream s;
  // Read from the bytes because p.crc is empty when the CRC was computed; octets must hold at
  // least those 4 characters.
  s << "crc " << std::string(octets.begin(), octets.begin() + 4) << "\n";
  // The two codes are shown in hexadecimal so that spaces and unprintable bytes stay visible: five
  // spaces read 2020202020.
  s << "nom " << p.nom << "\nversion " << p.version << "\ncode1 " << hex(Octets(p.code1.begin(), p.code1.end()))
    << "\ndate " << p.date << "\nminimale " << p.minimale << "\ncode2 "
    << hex(Octets(p.code2.begin(), p.code2.end())) << "\nident " << p.identification
    << "\nlibelle " << p.libelle << "\n";
  for (const Table& t : p.tables) {
    std::size_t fixes = 0;
    for (const auto& c : t.colonnes) fixes += !c.variable;
    // The key is a uint8_t, which a stream would print as a character; int makes it a number.
    s << "table " << t.nom << " lignes " << t.lignes.size() << " fixes " << fixes << " variables "
      << t.colonnes.size() - fixes << " cle " << int{t.cle} << "\n";
    for (const auto& c : t.colonnes) s << "colonne " << c.type << " " << c.taille << "\n";
    for (const auto& l : t.lignes) {
      s << "ligne";
      for (const auto& v : l) s << " " << (v.empty() ? "-" : hex(v));
      s << "\n";
    }
  }
  return s.str();
}

}  // namespace zuv
