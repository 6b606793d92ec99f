/*
 * Turns a readable source text into the bytes of a reference file in two passes. The first reads
 * statements line by line, included sources in place, and appends each row's fields to its table
 * and each act's body to its act; a field that names a block or an act leaves zeros there and a
 * Renvoi in a shared list. Once the faults asked for have settled the order of the tables, the
 * second pass computes the act offsets, fills those zeros and joins header, tables and acts. The
 * CRC is computed after that, and the byte flip and the cut follow it so that they escape it.
 */
#include "constructeur_vod.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <sstream>

#include "cp1252.h"
#include "encodeurs.h"

namespace vodbin {

namespace {

// The roots of the zone descriptions (table 049 rows with a function code '1' to '6') come family
// by family, codes ascending, and within a family by identifier ascending, the letters a to z
// compared as capitals: the framework's registry searches them by halving and never sorts.
class OrdreRacines {
 public:
  // One row's source text: refuses a root out of that order.
  void verifier(const std::string& champs) {
    // The name and the code are found by their prefixes in the raw row text, before the fields are
    // parsed. A row whose code is not '1' to '6' returns early and leaves the last root seen
    // unchanged, so such rows may stand between two roots.
    const std::string nom = cite(champs, "V:\"");
    const std::string code = cite(champs, "C:\"");
    if (code.empty() || code[0] < '1' || code[0] > '6') return;
    const std::string cle = capitales(nom);
    // The <= also refuses a repeated identifier, and one that differs only in case: after "Abc" in
    // family 2, "ABC" in family 2 gives the same key and fails, while "ABC" in family 3 passes
    // because the family has moved on.
    if (!code_.empty() && (code[0] < code_[0] || (code[0] == code_[0] && cle <= nom_)))
      throw Erreur("root " + nom + " of function code " + code.substr(0, 1) +
                   " out of order: families ascend, identifiers ascend within a family");
    code_ = code.substr(0, 1);
    nom_ = cle;
  }

 private:
  static std::string cite(const std::string& champs, const std::string& debut) {
    const std::size_t p = champs.find(debut);
    if (p == std::string::npos) return {};
    const std::size_t d = p + debut.size(), f = champs.find('"', d);
    return f == std::string::npos ? std::string{} : champs.substr(d, f - d);
  }
  // Compared as the registry compares: signed bytes, a to z folded.
  static std::string capitales(std::string t) {
    for (char& c : t)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // std::string compares its chars as unsigned bytes, so adding 128 to the signed value makes
    // that comparison follow signed order. Byte 0xE9 is -23 and becomes 105, 'A' is 65 and becomes
    // 193: the high byte sorts before the letter.
    for (char& c : t) c = static_cast<char>(static_cast<signed char>(c) + 128);
    return t;
  }
  std::string code_;
  std::string nom_;
};

// Throws instead of returning a marker, so callers can combine two digits without a test: "4F" is
// 4 * 16 + 15 = 79.
int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw Erreur(std::string("bad hexadecimal digit '") + c + "'");
}

// Decodes one code point and leaves i on the byte after it. The caller makes sure that i is inside
// the text, since the first byte is read without a test.
uint32_t utf8(const std::string& s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int suite = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (suite < 0) throw Erreur("invalid UTF-8");
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
  // following bytes. For C3 A9, C3 gives 3, then 3 * 64 + 0x29 = 233, which is U+00E9.
  uint32_t cp = c & (0x3F >> suite);
  for (int k = 0; k < suite; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) throw Erreur("invalid UTF-8");
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// A quoted text starting at s[i] == '"': its Windows-1252 bytes; i after the closing quote.
std::string texte_cite(const std::string& s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') throw Erreur("a quoted text is expected");
  ++i;
  std::string octets;
  for (;;) {
    if (i >= s.size()) throw Erreur("unterminated text");
    if (s[i] == '"') {
      ++i;
      return octets;
    }
    if (s[i] == '\\') {
      if (i + 1 >= s.size()) throw Erreur("bad escape");
      // Only \x has a meaning of its own, and it takes exactly two hexadecimal digits. Any other
      // character after the backslash stands for itself, which is how a quote or a backslash gets
      // into a text.
      const char e = s[i + 1];
      if (e == 'x') {
        if (i + 3 >= s.size()) throw Erreur("bad escape");
        octets += static_cast<char>(hexa(s[i + 2]) * 16 + hexa(s[i + 3]));
        i += 4;
      } else {
        octets += e;
        i += 2;
      }
      continue;
    }
    // A negative result marks a character with no Windows-1252 byte. Bytes written as \xHH do not
    // pass here, so they can take any value.
    const int o = thelvane::cp1252::octet(utf8(s, i));
    if (o < 0) throw Erreur("character outside Windows-1252");
    octets += static_cast<char>(o);
  }
}

void ajouter_be(Octets& o, uint64_t v, int n) {
  // Most significant byte first; bits above n bytes are dropped, so callers check the range
  // beforehand. A negative number cast to uint64_t keeps its two's complement form: -2 on two
  // bytes gives FF FE.
  for (int k = n - 1; k >= 0; --k) o.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

long long nombre(const std::string& texte, long long min, long long max) {
  std::size_t fin = 0;
  long long v = 0;
  // stoll throws on empty text and on overflow; both become an Erreur, so the callers' handlers
  // can add the line number.
  try {
    v = std::stoll(texte, &fin, 10);
  } catch (const std::exception&) {
    throw Erreur("bad number '" + texte + "'");
  }
  // stoll stops at the first character it cannot use, so comparing fin with the length is what
  // refuses "12a". Both bounds are inclusive.
  if (fin != texte.size() || v < min || v > max) throw Erreur("bad number '" + texte + "'");
  return v;
}

// A place in the output that is known only once every table and act is laid out.
struct Renvoi {
  // The sort fixes the bytes reserved: bloc16 is 2 + 2 (first row, count), bloc32 4 + 4, bloc32_16
  // 4 + 2, ligne16 2 and acte 4.
  enum class Sorte { bloc16, bloc32, bloc32_16, ligne16, acte } sorte;
  std::string cible;        // "<table>/<group>" or an act code
  // Points at the vector object, not at its bytes: the vector reallocates as rows are added, so
  // the place inside it is kept as an index.
  Octets* donnees;          // the table or act whose bytes hold the place
  std::size_t position;     // where, in those bytes
  int ligne;                // source line, for errors
};

struct Contexte {
  Octets* donnees = nullptr;
  // Where champ records the places to fill later. Null means there is no later pass, and the
  // reference fields are then refused.
  std::vector<Renvoi>* renvois = nullptr;
  int ligne = 0;
};

// One field "<type>:<value>" starting at s[i]; its bytes appended to `o`.
void champ(const std::string& s, std::size_t& i, Octets& o, const Contexte& ctx = {}) {
  // The type is all the text from i to the next ':', so i must stand on the first letter of a
  // field. On return i is just past the value, and the caller skips the blanks.
  const std::size_t deux_points = s.find(':', i);
  if (deux_points == std::string::npos) throw Erreur("a field is <type>:<value>");
  const std::string type = s.substr(i, deux_points - i);
  i = deux_points + 1;
  auto mot = [&] {
    const std::size_t debut = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(debut, i - debut);
  };
  if (!type.empty() && type[0] == 'F') {
    // The width is part of the type: F12 gives 12. The length is checked and padded after
    // conversion, so an accented letter counts as one byte even though it takes two in the UTF-8
    // source.
    const auto largeur = static_cast<std::size_t>(nombre(type.substr(1), 1, 100000));
    std::string t = texte_cite(s, i);
    if (t.size() > largeur) throw Erreur("fixed text longer than its width");
    t.resize(largeur, ' ');
    o.insert(o.end(), t.begin(), t.end());
  } else if (type == "V") {
    // V: alone and V:"" give the same result, the single zero byte that ends the text.
    if (i < s.size() && s[i] == '"') {
      const std::string t = texte_cite(s, i);
      o.insert(o.end(), t.begin(), t.end());
    }
    o.push_back(0);
  } else if (type == "C") {
    if (i < s.size() && s[i] == '"') {
      const std::string t = texte_cite(s, i);
      if (t.size() != 1) throw Erreur("C:\"c\" takes one character");
      o.push_back(static_cast<uint8_t>(t[0]));
    } else {
      o.push_back(static_cast<uint8_t>(nombre(mot(), 0, 255)));
    }
  } else if (type == "S") {
    ajouter_be(o, static_cast<uint64_t>(nombre(mot(), 0, 65535)), 2);
  } else if (type == "s") {
    ajouter_be(o, static_cast<uint64_t>(nombre(mot(), -32768, 32767)), 2);
  } else if (type == "L") {
    ajouter_be(o, static_cast<uint64_t>(nombre(mot(), 0, 4294967295LL)), 4);
  } else if (type == "l") {
    ajouter_be(o, static_cast<uint64_t>(nombre(mot(), -2147483648LL, 2147483647LL)), 4);
  } else if (type == "D") {
    const std::string t = mot();
    // An empty result means the encoder could not represent the text. The number of bytes added is
    // whatever the encoder returns.
    const auto d = tablebin::double_decimal(t);
    if (!d) throw Erreur("decimal that does not fit 14 digits: " + t);
    o.insert(o.end(), d->begin(), d->end());
  } else if (type == "J") {
    const std::string t = mot();
    // The length is checked first because the date is cut at fixed positions. 20240315 becomes 07
    // E8 03 0F. Month and day accept 0 to 99, which lets the unset date 00000000 through as four
    // zero bytes.
    if (t.size() != 8) throw Erreur("a date is YYYYMMDD");
    ajouter_be(o, static_cast<uint64_t>(nombre(t.substr(0, 4), 0, 9999)), 2);
    o.push_back(static_cast<uint8_t>(nombre(t.substr(4, 2), 0, 99)));
    o.push_back(static_cast<uint8_t>(nombre(t.substr(6, 2), 0, 99)));
  } else if (type == "R" || type == "RL" || type == "RM" || type == "P" || type == "A") {
    // Filled in once everything is laid out: a block of rows (position, count) or an act's offset.
    if (ctx.renvois == nullptr) throw Erreur("field " + type + ": outside a table or an act");
    const std::string cible = mot();
    if (cible.empty()) throw Erreur("field " + type + ": names nothing");
    const auto sorte = type == "R"    ? Renvoi::Sorte::bloc16
                       : type == "RL" ? Renvoi::Sorte::bloc32
                       : type == "RM" ? Renvoi::Sorte::bloc32_16
                       : type == "P"  ? Renvoi::Sorte::ligne16
                                      : Renvoi::Sorte::acte;
    // With the slash at index 3 the table identifier has three characters, and construire relies
    // on this when it splits the target at fixed positions.
    if (sorte != Renvoi::Sorte::acte && cible.find('/') != 3)
      throw Erreur("a block is <table>/<group>");
    // Recorded before the zeros are appended, while o.size() is still the offset of the place:
    // after one S: field in an empty table it is 2.
    ctx.renvois->push_back({sorte, cible, &o, o.size(), ctx.ligne});
    // These widths must equal what construire writes for the same sort. A larger value there would
    // run over the next field, a smaller one would leave zeros behind.
    const std::size_t largeur = sorte == Renvoi::Sorte::bloc16      ? 4
                                : sorte == Renvoi::Sorte::bloc32    ? 8
                                : sorte == Renvoi::Sorte::bloc32_16 ? 6
                                : sorte == Renvoi::Sorte::ligne16   ? 2
                                                                    : 4;
    // Reserving the full width now makes the sizes of tables and acts final after reading, so
    // offsets can be computed before any place is filled.
    o.insert(o.end(), largeur, 0);
  } else if (type == "X") {
    const std::string t = mot();
    if (t.size() % 2 != 0) throw Erreur("odd hexadecimal length");
    for (std::size_t k = 0; k < t.size(); k += 2)
      o.push_back(static_cast<uint8_t>(hexa(t[k]) * 16 + hexa(t[k + 1])));
  } else {
    throw Erreur("unknown field type '" + type + "'");
  }
}

struct Table {
  std::string identifiant;
  // Replaces the row count in the table's header only; group positions and the data length still
  // follow the rows really read.
  std::optional<uint32_t> lignes_annoncees;
  uint32_t lignes = 0;
  Octets donnees;
  // Rows are counted from 0, so a group opened after five rows starts at 5.
  std::map<std::string, std::pair<uint32_t, uint32_t>> groupes;  // name -> first row, rows
  std::string groupe;                                             // group being filled
};

// An act record: its lines, nested by indentation, turned into bytes.
struct Acte {
  // Serves to resolve A: fields and to refuse duplicates; it is not written to the output.
  std::string code;
  Octets donnees;
};

struct LigneActe {
  // Index of the first character that is not blank, so a tab counts as one column, like a space.
  std::size_t retrait;
  std::string texte;
  int numero;
};

// Lines [debut, fin) of an act body, all indented more than `retrait_parent`; writes them and
// returns the number of list items met at the first level (for the count of an enclosing list).
void ecrire_corps(const std::vector<LigneActe>& lignes, std::size_t debut, std::size_t fin,
                  Octets& o, std::vector<Renvoi>& renvois);

// The fields of one body line; words before the first "<type>:" are a label and skipped.
void champs_ligne(const LigneActe& l, std::size_t i, Octets& o, std::vector<Renvoi>& renvois) {
  const std::string& s = l.texte;
  Contexte ctx{&o, &renvois, l.numero};
  while (i < s.size()) {
    const std::size_t fin_mot = s.find_first_of(" \t", i);
    // A word without ':' is skipped wherever it stands, also between two fields. Blanks inside a
    // quoted text do not matter here, because champ moves i past the closing quote.
    const std::string mot = s.substr(i, fin_mot == std::string::npos ? std::string::npos : fin_mot - i);
    if (mot.find(':') == std::string::npos) {
      i = fin_mot == std::string::npos ? s.size() : fin_mot;
    } else {
      champ(s, i, o, ctx);
    }
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
}

// Children of the line at `parent`: the lines after it until one is not indented more.
std::size_t fin_enfants(const std::vector<LigneActe>& lignes, std::size_t parent, std::size_t fin) {
  std::size_t k = parent + 1;
  while (k < fin && lignes[k].retrait > lignes[parent].retrait) ++k;
  return k;
}

// A list line "LISTE <label>": a 16-bit count of its "- " items, then each item: the fields on
// its line, then its own indented lines.
void ecrire_corps(const std::vector<LigneActe>& lignes, std::size_t debut, std::size_t fin,
                  Octets& o, std::vector<Renvoi>& renvois) {
  std::size_t k = debut;
  while (k < fin) {
    const LigneActe& l = lignes[k];
    const std::size_t suivante = fin_enfants(lignes, k, fin);
    try {
      // LISTE must end the line or be followed by a blank, so a longer word that merely begins
      // with it is read as an ordinary line.
      if (l.texte.rfind("LISTE", 0) == 0 &&
          (l.texte.size() == 5 || std::isspace(static_cast<unsigned char>(l.texte[5])))) {
        std::vector<std::size_t> elements;
        // The items are gathered before anything is written because their count comes first in the
        // bytes. Deeper lines are stepped over here and handled by the recursion below.
        for (std::size_t e = k + 1; e < suivante; e = fin_enfants(lignes, e, suivante)) {
          if (lignes[e].texte.rfind("- ", 0) != 0 && lignes[e].texte != "-")
            throw Erreur("a list holds \"- \" items only");
          // Under a LISTE at indent 2, an item at 6 followed by one at 4 would both count as
          // direct children; this refuses the mix.
          if (!elements.empty() && lignes[e].retrait != lignes[elements[0]].retrait)
            throw Erreur("the items of a list are indented alike");
          elements.push_back(e);
        }
        if (elements.size() > 65535) throw Erreur("list too long");
        // A LISTE without items is accepted and writes 00 00; three items write 00 03 and then
        // their contents.
        ajouter_be(o, elements.size(), 2);
        for (std::size_t e : elements) {
          // Starts at index 1 to pass the dash. An item that is only "-" writes no bytes of its
          // own but still counts, and may have indented lines.
          champs_ligne(lignes[e], 1, o, renvois);
          ecrire_corps(lignes, e + 1, fin_enfants(lignes, e, suivante), o, renvois);
        }
      } else if (l.texte.rfind("- ", 0) == 0 || l.texte == "-") {
        throw Erreur("an item \"- \" stands under a LISTE");
      } else {
        if (suivante != k + 1) throw Erreur("only a LISTE or an item has indented lines");
        champs_ligne(l, 0, o, renvois);
      }
    } catch (const Erreur& e) {
      // An error from a nested call already carries the number of the innermost line. Without this
      // test each level of recursion would put its own line number in front.
      if (std::string(e.what()).rfind("line ", 0) == 0) throw;
      throw Erreur("line " + std::to_string(l.numero) + ": " + e.what());
    }
    k = suivante;
  }
}

// Cuts a value that is too long, where an F field refuses it; either way the header columns keep
// their width.
std::string fixe(const std::string& valeur, std::size_t largeur) {
  std::string s = valeur.substr(0, largeur);
  s.resize(largeur, ' ');
  return s;
}

}  // namespace

Octets champs(const std::string& ligne) {
  Octets o;
  // On a blank line this is npos, the loop is skipped and the result is empty.
  std::size_t i = ligne.find_first_not_of(" \t");
  while (i != std::string::npos && i < ligne.size()) {
    champ(ligne, i, o);
    while (i < ligne.size() && std::isspace(static_cast<unsigned char>(ligne[i]))) ++i;
  }
  return o;
}

uint16_t crc_fichier(const Octets& octets) {
  // The first four bytes hold the CRC text itself, so they stay out of the sum, and their content
  // at the time of the call does not matter.
  if (octets.size() <= 4) return 0;
  return tablebin::crc16(octets.data() + 4, octets.size() - 4);
}

Octets construire(const std::string& source, const Defauts& defauts, const Inclusion& inclure) {
  // The keys double as the list of accepted header statements: a word, or a replacement in
  // defauts.entete, that is not here is refused.
  std::map<std::string, std::string> entete{{"FICHIER", "table_v2.vod"}, {"VERSION", "1000"},
                                            {"BASE", "00000"},          {"DATE", "20000101"},
                                            {"LOGICIEL", "0304"},       {"REVISION", "0"},
                                            {"VARIANTE", "0000000000"}, {"COMMENTAIRE", ""}};
  // Deques: the places left open point into their bytes, which must not move.
  std::deque<Table> tables;
  std::deque<Acte> actes;
  std::vector<Renvoi> renvois;
  // Included sources are read in place: a stack of (name, lines, line number).
  struct Source {
    std::string nom;
    std::istringstream lignes;
    int numero = 0;
  };
  std::vector<std::unique_ptr<Source>> pile;
  pile.push_back(std::make_unique<Source>());
  pile.back()->lignes.str(source);
  std::vector<LigneActe> corps;  // body of the act being read
  // The body is held back until it is complete, since list counts and nesting need the lines that
  // follow. It therefore runs at each unindented statement, and once more after the loop for the
  // last act.
  auto finir_acte = [&] {
    if (actes.empty() || corps.empty()) {
      corps.clear();
      return;
    }
    ecrire_corps(corps, 0, corps.size(), actes.back().donnees, renvois);
    corps.clear();
  };
  std::string ligne;
  int numero = 0;
  std::string nom_source;
  OrdreRacines racines;
  try {
    for (;;) {
      // At the end of an included source, reading resumes in the including one just after its
      // INCLURE line; the end of the outermost source ends the loop.
      if (!std::getline(pile.back()->lignes, ligne)) {
        if (pile.size() == 1) break;
        pile.pop_back();
        continue;
      }
      // Copied out of the stack so that the handler below can name the place. The outermost source
      // has an empty name, and its errors show the line number alone.
      numero = ++pile.back()->numero;
      nom_source = pile.back()->nom;
      std::size_t i = ligne.find_first_not_of(" \t\r");
      if (i == std::string::npos || ligne[i] == '#') continue;
      // An indented line under ACTE belongs to the act's body.
      if (i > 0 && !actes.empty()) {
        std::string t = ligne.substr(i);
        t.erase(t.find_last_not_of(" \t\r") + 1);
        corps.push_back({i, t, numero});
        continue;
      }
      finir_acte();
      const std::size_t fin_mot = ligne.find_first_of(" \t\r", i);
      const std::string mot = ligne.substr(i, fin_mot - i);
      i = fin_mot == std::string::npos ? ligne.size() : ligne.find_first_not_of(" \t\r", fin_mot);
      // Without an argument i becomes the length of the line, where substr yields an empty text,
      // so each statement can make its own test for a missing name.
      if (i == std::string::npos) i = ligne.size();
      if (mot == "INCLURE") {
        if (!inclure) throw Erreur("INCLURE: no way to read another source here");
        std::string nom = ligne.substr(i, ligne.find_last_not_of(" \t\r") + 1 - i);
        // The stack may hold the outermost source and eight nested ones, which also ends a source
        // that includes itself.
        if (nom.empty() || pile.size() > 8) throw Erreur("INCLURE: bad or too deep");
        auto inclus = std::make_unique<Source>();
        inclus->nom = nom;
        inclus->lignes.str(inclure(nom));
        pile.push_back(std::move(inclus));
      } else if (mot == "ACTE") {
        std::string code = ligne.substr(i, ligne.find_last_not_of(" \t\r") + 1 - i);
        if (code.empty()) throw Erreur("ACTE names its code");
        for (const Acte& a : actes)
          if (a.code == code) throw Erreur("act " + code + " given twice");
        actes.push_back({code, {}});
      } else if (!actes.empty()) {
        throw Erreur("the acts come after every table and header statement");
      } else if (mot == "GROUPE") {
        if (tables.empty()) throw Erreur("GROUPE outside a TABLE");
        Table& t = tables.back();
        const std::string nom = ligne.substr(i, ligne.find_last_not_of(" \t\r") + 1 - i);
        if (nom.empty() || t.groupes.count(nom) != 0) throw Erreur("GROUPE: empty or repeated name");
        // The group starts at the current row count with no rows, and each following LIGNE adds
        // one to it. Rows before the first GROUPE of a table belong to no group.
        t.groupes[nom] = {t.lignes, 0};
        t.groupe = nom;
      } else if (mot == "TABLE") {
        std::istringstream reste(ligne.substr(i));
        Table t;
        reste >> t.identifiant;
        if (t.identifiant.size() != 3) throw Erreur("a table identifier has 3 characters");
        std::string option;
        if (reste >> option) {
          if (option.rfind("LIGNES=", 0) != 0) throw Erreur("unknown option " + option);
          t.lignes_annoncees = static_cast<uint32_t>(nombre(option.substr(7), 0, 4294967295LL));
        }
        tables.push_back(std::move(t));
      } else if (mot == "LIGNE") {
        if (tables.empty()) throw Erreur("LIGNE outside a TABLE");
        Table& t = tables.back();
        // Leaves before the fields are parsed, so an emptied table records no references either,
        // and its groups stay at first row 0 with 0 rows.
        if (std::find(defauts.vider.begin(), defauts.vider.end(), t.identifiant) != defauts.vider.end()) continue;
        if (t.identifiant == "049") racines.verifier(ligne.substr(i));
        const Contexte ctx{&t.donnees, &renvois, numero};
        while (i < ligne.size()) {
          champ(ligne, i, t.donnees, ctx);
          while (i < ligne.size() && std::isspace(static_cast<unsigned char>(ligne[i]))) ++i;
        }
        ++t.lignes;
        if (!t.groupe.empty()) ++t.groupes[t.groupe].second;
      } else if (entete.count(mot) != 0) {
        entete[mot] = (i < ligne.size() && ligne[i] == '"') ? texte_cite(ligne, i)
                                                             : ligne.substr(i, ligne.find_last_not_of(" \t\r") + 1 - i);
      } else {
        throw Erreur("unknown statement " + mot);
      }
    }
    finir_acte();
  } catch (const Erreur& e) {
    if (std::string(e.what()).rfind("line ", 0) == 0) throw;
    throw Erreur((nom_source.empty() ? "" : nom_source + ", ") + "line " + std::to_string(numero) +
                 ": " + e.what());
  }
  // Applied after the whole source is read, so a replacement wins over the statement. The test
  // comes first because entete[cle] would silently create an unknown key.
  for (const auto& [cle, valeur] : defauts.entete) {
    if (entete.count(cle) == 0) throw Erreur("unknown header field " + cle);
    entete[cle] = valeur;
  }

  char revision[16];
  std::snprintf(revision, sizeof revision, "%05lld", nombre(entete["REVISION"], 0, 99999));
  // The leading "0000" holds the place of the CRC. The fixed columns and their spaces take 60
  // bytes, so the comment starts at offset 60, and a header without comment is 63 bytes long with
  // its three closing bytes.
  const std::string texte = "0000 " + fixe(entete["FICHIER"], 12) + ' ' + fixe(entete["VERSION"], 4) +
                            ' ' + fixe(entete["BASE"], 5) + ' ' + fixe(entete["DATE"], 8) + ' ' +
                            fixe(entete["LOGICIEL"], 4) + ' ' + revision + ' ' +
                            fixe(entete["VARIANTE"], 10) + ' ' + entete["COMMENTAIRE"] + "\r\n\x1A";
  Octets o(texte.begin(), texte.end());

  // The tables in the order written, with the faults asked for.
  auto nomme = [](const std::vector<std::string>& liste, const std::string& id) {
    return std::find(liste.begin(), liste.end(), id) != liste.end();
  };
  std::deque<Table> ajoutees;
  std::vector<const Table*> ordre;
  for (const Table& t : tables) {
    // The table leaves the output order but stays in `tables`, so references to its groups are
    // still resolved.
    if (nomme(defauts.sans, t.identifiant)) continue;
    ordre.push_back(&t);
    // The same pointer goes in twice, so both copies carry the same bytes, references included,
    // and both count in the layout.
    if (nomme(defauts.doubler, t.identifiant)) ordre.push_back(&t);
  }
  for (const std::string& id : defauts.ajouter) {
    if (id.size() != 3) throw Erreur("a table identifier has 3 characters: " + id);
    ajoutees.push_back(Table{});
    ajoutees.back().identifiant = id;
    // Inserted just before the last table, so several added tables keep the order in which they
    // were asked for.
    ordre.insert(ordre.empty() ? ordre.end() : ordre.end() - 1, &ajoutees.back());
  }
  if (defauts.deplacer) {
    const auto& id = defauts.deplacer->first;  // named, not bound: a lambda captures it with any compiler
    const auto& rang = defauts.deplacer->second;
    // Only the first match moves, so one copy of a doubled table stays in place.
    const auto t = std::find_if(ordre.begin(), ordre.end(), [&](const Table* x) { return x->identifiant == id; });
    if (t == ordre.end() || rang < 1 || rang > ordre.size()) throw Erreur("cannot move table " + id);
    const Table* deplacee = *t;
    // Removed before it is inserted, so the rank is its final place: moving D to 2 in A B C D
    // gives A D B C. A rank equal to the old size then inserts at the end.
    ordre.erase(t);
    ordre.insert(ordre.begin() + static_cast<long>(rang - 1), deplacee);
  }

  // Every place left open: the blocks from the groups, the acts' offsets from the layout (the
  // act records follow the last table in source order).
  std::map<std::string, uint64_t> offsets;
  uint64_t position = o.size();
  // Each table takes 11 bytes before its data: 3 of identifier, 4 of row count and 4 of length.
  // With a 63-byte header and one table of 20 bytes, the first act is at 63 + 11 + 20 = 94.
  for (const Table* t : ordre) position += 11 + t->donnees.size();
  for (const Acte& a : actes) {
    offsets[a.code] = position;
    position += a.donnees.size();
  }
  if (position > 0xFFFFFFFFULL) throw Erreur("file too large for 32-bit offsets");
  for (const Renvoi& r : renvois) {
    Octets valeur;
    if (r.sorte == Renvoi::Sorte::acte) {
      const auto a = offsets.find(r.cible);
      if (a == offsets.end()) throw Erreur("line " + std::to_string(r.ligne) + ": no act " + r.cible);
      ajouter_be(valeur, a->second, 4);
    } else {
      const std::string id = r.cible.substr(0, 3), nom = r.cible.substr(4);
      // The search runs to the end of `tables`, so if an identifier was declared twice the later
      // table is the one used.
      const Table* cible = nullptr;
      for (const Table& t : tables)
        if (t.identifiant == id) cible = &t;
      if (cible == nullptr || cible->groupes.count(nom) == 0)
        throw Erreur("line " + std::to_string(r.ligne) + ": no group " + r.cible);
      // A copy of the pair, so the overrun below changes this reference and leaves the group
      // itself as it was.
      auto [premiere, nombre_lignes] = cible->groupes.at(nom);
      // For a group of 3 rows starting at row 4 in a table of 10, the count becomes 10 - 4 + 1 =
      // 7, so the block covers rows 4 to 10 while the last row is 9. A P: field gets 10.
      if (std::find(defauts.deborder.begin(), defauts.deborder.end(), r.cible) != defauts.deborder.end()) {
        // The block now ends one row past its table; a lone position names that row.
        if (r.sorte == Renvoi::Sorte::ligne16) premiere = cible->lignes;
        else nombre_lignes = cible->lignes - premiere + 1;
      }
      // Widths of the position and of the number (0: not written).
      const int np = r.sorte == Renvoi::Sorte::bloc16 || r.sorte == Renvoi::Sorte::ligne16 ? 2 : 4;
      const int nn = r.sorte == Renvoi::Sorte::ligne16  ? 0
                     : r.sorte == Renvoi::Sorte::bloc32 ? 4
                                                        : 2;
      if ((np == 2 && premiere > 65535) || (nn == 2 && nombre_lignes > 65535))
        throw Erreur("line " + std::to_string(r.ligne) + ": block beyond 16 bits " + r.cible);
      // (A table emptied on purpose, or a block run past it on purpose, may be named anyway.)
      if (r.sorte == Renvoi::Sorte::ligne16 && nombre_lignes == 0 &&
          std::find(defauts.deborder.begin(), defauts.deborder.end(), r.cible) == defauts.deborder.end() &&
          std::find(defauts.vider.begin(), defauts.vider.end(), id) == defauts.vider.end())
        throw Erreur("line " + std::to_string(r.ligne) + ": P: names an empty group " + r.cible);
      ajouter_be(valeur, premiere, np);
      if (nn != 0) ajouter_be(valeur, nombre_lignes, nn);
    }
    // Overwrites the reserved zeros without changing the size, so the offsets computed above
    // remain valid.
    std::copy(valeur.begin(), valeur.end(), r.donnees->begin() + static_cast<long>(r.position));
  }

  for (const Table* t : ordre) {
    o.insert(o.end(), t->identifiant.begin(), t->identifiant.end());
    ajouter_be(o, t->lignes_annoncees.value_or(t->lignes), 4);
    ajouter_be(o, t->donnees.size(), 4);
    o.insert(o.end(), t->donnees.begin(), t->donnees.end());
  }
  // Same order as the loop that assigned the offsets; the two must change together.
  for (const Acte& a : actes) o.insert(o.end(), a.donnees.begin(), a.donnees.end());
  // The CRC last, over everything after its own four characters.
  char crc[8];
  // Four digits with leading zeros, so 0x2AF is written "02AF". This must come after the places
  // are filled, since the sum covers them.
  std::snprintf(crc, sizeof crc, "%04X", crc_fichier(o));
  std::copy(crc, crc + 4, o.begin());

  if (defauts.inverser) {
    // The position counts from 0 in the whole file, before any cut. Positions 0 to 3 alter the CRC
    // text itself.
    if (*defauts.inverser >= o.size()) throw Erreur("byte to flip beyond the file");
    o[*defauts.inverser] ^= 0xFF;
  }
  if (defauts.couper) {
    // A size equal to the file's is accepted and changes nothing. Since the cut comes last, it can
    // also remove the flipped byte.
    if (*defauts.couper > o.size()) throw Erreur("cut beyond the file");
    o.resize(*defauts.couper);
  }
  return o;
}

}  // namespace vodbin
