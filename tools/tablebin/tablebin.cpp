// tablebin <source> <output> [--cle <private-key file>]: builds a binary table file from a
// readable source (format: README.md beside this file).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cp1252.h"
#include "encodeurs.h"
#include "fichier_atomique.h"

namespace {

using tablebin::Octets;

// Turns a line-based source text into one binary table file, built in memory and then written in a
// single step. lire_source cuts each line into tokens with decouper and fills a Fichier; row
// values are encoded by encoder_valeur as they are read, so that an error can name its line.
// construire then lays out the header and the tables and, last of all, fills in a checksum or
// appends a signature, since both cover the finished bytes. Refused input is reported through this
// one exception type, which lire_source prefixes with the line number and main turns into exit
// code 1.
struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value of a line: a bare word, a quoted text (code points; a \xHH escape is kept as a raw
// byte, marked above the Unicode range) or a hex literal x"...".
struct Jeton {
  // Tells which of the three members below holds the value; the other two stay empty, so a reader
  // must test this before trusting an empty mot.
  enum class Sorte { mot, texte, hex } sorte = Sorte::mot;
  std::string mot;
  std::vector<uint32_t> texte;
  Octets hex;
};

// One past the last Unicode code point, 0x10FFFF, so a marked byte cannot collide with a real
// character: \xE9 is held as 0x1100E9, while a typed é is held as 0xE9.
constexpr uint32_t OCTET_BRUT = 0x110000;

int valeur_hex(char c) {
  const int v = tablebin::valeur_hexadecimale(c);
  if (v < 0) throw Erreur("bad hexadecimal digit");
  return v;
}

uint32_t lire_utf8(const std::string& s, std::size_t& i) {
  const auto cp = tablebin::lire_utf8(s, i);
  if (!cp) throw Erreur("invalid UTF-8");
  return *cp;
}

// Scans the line once from left to right, with i as the only position; each branch must move i
// forward or the loop would not end.
std::vector<Jeton> decouper(const std::string& ligne) {
  std::vector<Jeton> jetons;
  std::size_t i = 0;
  while (i < ligne.size()) {
    if (ligne[i] == ' ' || ligne[i] == '\t' || ligne[i] == '\r') {
      ++i;
      continue;
    }
    Jeton j;
    // Only an x directly followed by a quote opens a hex literal; any other word starting with x
    // stays a bare word.
    const bool hex = ligne[i] == 'x' && i + 1 < ligne.size() && ligne[i + 1] == '"';
    if (ligne[i] == '"' || hex) {
      j.sorte = hex ? Jeton::Sorte::hex : Jeton::Sorte::texte;
      i += hex ? 2 : 1;
      std::string brut;
      bool ferme = false;
      while (i < ligne.size()) {
        const char c = ligne[i];
        if (c == '"') {
          ferme = true;
          ++i;
          break;
        }
        // No escapes exist inside a hex literal: the digits are gathered as they stand and checked
        // once the closing quote has been found.
        if (hex) {
          brut += c;
          ++i;
          continue;
        }
        // A backslash that ends the line has nothing to escape, so it is kept as a character and
        // the line then fails as unterminated.
        if (c == '\\' && i + 1 < ligne.size()) {
          const char e = ligne[i + 1];
          i += 2;
          switch (e) {
            case 'n': j.texte.push_back('\n'); break;
            case 'r': j.texte.push_back('\r'); break;
            case 't': j.texte.push_back('\t'); break;
            case 'x':
              if (i + 2 > ligne.size()) throw Erreur("short \\x escape");
              j.texte.push_back(OCTET_BRUT + valeur_hex(ligne[i]) * 16 + valeur_hex(ligne[i + 1]));
              i += 2;
              break;
            // Any other escaped character stands for itself, which is how a quote or a backslash
            // gets into a text.
            default: j.texte.push_back(static_cast<unsigned char>(e)); break;
          }
          continue;
        }
        j.texte.push_back(lire_utf8(ligne, i));
      }
      if (!ferme) throw Erreur("unterminated quoted value");
      if (hex) {
        // Two digits make one byte, so x"0A1F" gives 0A 1F. Refusing an odd count here keeps
        // brut[k + 1] in range below.
        if (brut.size() % 2 != 0) throw Erreur("odd number of hexadecimal digits");
        for (std::size_t k = 0; k < brut.size(); k += 2)
          j.hex.push_back(static_cast<uint8_t>(valeur_hex(brut[k]) * 16 + valeur_hex(brut[k + 1])));
      }
    } else {
      // A bare word ends only at a blank, so commas, equals signs and even quotes inside it belong
      // to it: descripteurs=2,1 is one token.
      const std::size_t debut = i;
      while (i < ligne.size() && ligne[i] != ' ' && ligne[i] != '\t' && ligne[i] != '\r') ++i;
      j.mot = ligne.substr(debut, i - debut);
    }
    jetons.push_back(std::move(j));
  }
  return jetons;
}

// Converts code points to Windows-1252, one byte each; bytes given as \xHH skip the conversion and
// go out unchanged.
Octets en_cp1252(const std::vector<uint32_t>& texte) {
  Octets o;
  for (uint32_t cp : texte) {
    if (cp >= OCTET_BRUT) {
      o.push_back(static_cast<uint8_t>(cp - OCTET_BRUT));
      continue;
    }
    const int octet = thelvane::cp1252::octet(static_cast<char32_t>(cp));
    if (octet < 0) throw Erreur("character outside Windows-1252");
    o.push_back(static_cast<uint8_t>(octet));
  }
  return o;
}

// Gives UTF-16 units; a raw byte becomes one unit with a zero high half.
std::vector<uint16_t> en_utf16(const std::vector<uint32_t>& texte) {
  std::vector<uint16_t> u;
  for (uint32_t cp : texte) {
    if (cp >= OCTET_BRUT) {
      u.push_back(static_cast<uint16_t>(cp - OCTET_BRUT));
    } else if (cp >= 0x10000) {
      // Above 0xFFFF a character needs a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top
      // bits 0x3D and low ten bits 0x200 give D83D DE00.
      cp -= 0x10000;
      u.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
      u.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      u.push_back(static_cast<uint16_t>(cp));
    }
  }
  return u;
}

// Lets names and header values be written with or without quotes; only the quoted form goes
// through the Windows-1252 conversion, and a hex literal is refused.
std::string texte_ou_mot(const Jeton& j) {
  if (j.sorte == Jeton::Sorte::texte) {
    const Octets o = en_cp1252(j.texte);
    return std::string(o.begin(), o.end());
  }
  if (j.sorte == Jeton::Sorte::mot) return j.mot;
  throw Erreur("a text is expected");
}

// Appends the n low bytes of v, highest first. Negative numbers arrive in two's complement, so -2
// on two bytes gives FF FE. Higher bytes are dropped silently, so callers check the range
// beforehand.
void pousser_be(Octets& o, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int64_t entier(const std::string& mot) {
  if (mot.empty()) throw Erreur("empty number");
  std::size_t fin = 0;
  int64_t v = 0;
  try {
    // Base 0 lets the prefix choose the base: 0x10 is 16, 010 is octal 8 and 10 is ten. The
    // library's exceptions are turned into Erreur because the callers catch nothing else.
    v = std::stoll(mot, &fin, 0);
  } catch (const std::exception&) {
    throw Erreur("bad number '" + mot + "'");
  }
  // stoll stops at the first character it cannot use, so 12ab would pass as 12 without this test.
  if (fin != mot.size()) throw Erreur("bad number '" + mot + "'");
  return v;
}

// Appends one value to o in the encoding its column type names. Types are compared here and not
// when COLONNES is read, so an unknown type is reported at the first LIGNE that uses it.
void encoder_valeur(Octets& o, const std::string& type, const Jeton& j) {
  struct Entier {
    int octets;
    int64_t min, max;
  };
  static const std::map<std::string, Entier> entiers = {
      {"u8", {1, 0, 0xFF}},      {"s8", {1, -128, 127}},
      {"u16", {2, 0, 0xFFFF}},   {"s16", {2, -32768, 32767}},
      {"u32", {4, 0, 0xFFFFFFFFLL}}, {"s32", {4, -2147483648LL, 2147483647LL}}};
  if (auto it = entiers.find(type); it != entiers.end()) {
    if (j.sorte != Jeton::Sorte::mot) throw Erreur("a number is expected for " + type);
    const int64_t v = entier(j.mot);
    // Must come before the bytes are cut: 300 in a u8 column would otherwise be written as 2C.
    if (v < it->second.min || v > it->second.max) throw Erreur("value out of range for " + type);
    pousser_be(o, static_cast<uint64_t>(v), it->second.octets);
  } else if (type == "double") {
    const auto d = tablebin::double_decimal(j.mot);
    if (j.sorte != Jeton::Sorte::mot || !d) throw Erreur("bad double '" + j.mot + "'");
    o.insert(o.end(), d->begin(), d->end());
  } else if (type == "date") {
    int annee = 0, a = 0, b = 0;
    // Catches anything after the third number: 2024-01-05x fills four items instead of three and
    // is refused. The two last numbers only have to fit a byte each; 2024-01-05 is written as 07
    // E8 01 05.
    char fin = 0;
    if (j.sorte != Jeton::Sorte::mot ||
        std::sscanf(j.mot.c_str(), "%d-%d-%d%c", &annee, &a, &b, &fin) != 3 || annee < 0 ||
        annee > 0xFFFF || a < 0 || a > 0xFF || b < 0 || b > 0xFF)
      throw Erreur("bad date '" + j.mot + "'");
    pousser_be(o, static_cast<uint64_t>(annee), 2);
    o.push_back(static_cast<uint8_t>(a));
    o.push_back(static_cast<uint8_t>(b));
  } else if (type == "chaine") {
    if (j.sorte != Jeton::Sorte::texte) throw Erreur("a quoted text is expected for chaine");
    const Octets t = en_cp1252(j.texte);
    // The length counts converted bytes, not source bytes: é takes two bytes in the UTF-8 source
    // but one here, so the conversion has to come first.
    const Octets l = tablebin::longueur_codee(static_cast<uint32_t>(t.size()));
    o.insert(o.end(), l.begin(), l.end());
    // A prefix test: the digits after fixe are the width in bytes, as in fixe4.
    o.insert(o.end(), t.begin(), t.end());
  } else if (type.rfind("fixe", 0) == 0 && type.size() > 4) {
    const auto n = static_cast<std::size_t>(entier(type.substr(4)));
    Octets t = j.sorte == Jeton::Sorte::hex     ? j.hex
               : j.sorte == Jeton::Sorte::texte ? en_cp1252(j.texte)
                                                : throw Erreur("a text or x\"..\" is expected");
    // A hex value must fill the field exactly, while a shorter text is completed with zero bytes:
    // "AB" in fixe4 gives 41 42 00 00.
    if (j.sorte == Jeton::Sorte::hex ? t.size() != n : t.size() > n)
      throw Erreur("value does not fit " + type);
    t.resize(n, 0);
    o.insert(o.end(), t.begin(), t.end());
  } else if (type.rfind("utf16", 0) == 0 && type.size() > 5) {
    // The width counts 16-bit units, so the field takes twice as many bytes, and a character above
    // 0xFFFF uses two units of it.
    const auto n = static_cast<std::size_t>(entier(type.substr(5)));
    if (j.sorte != Jeton::Sorte::texte) throw Erreur("a quoted text is expected for " + type);
    std::vector<uint16_t> u = en_utf16(j.texte);
    if (u.size() > n) throw Erreur("value does not fit " + type);
    u.resize(n, 0);
    for (uint16_t unite : u) {
      // Low byte first, the reverse of the integer columns.
      o.push_back(static_cast<uint8_t>(unite));
      o.push_back(static_cast<uint8_t>(unite >> 8));
    }
  } else {
    throw Erreur("unknown column type '" + type + "'");
  }
}

struct Table {
  std::string nom;
  int descripteurs1 = 0, descripteurs2 = 0;
  // When set, these replace the computed data size and row count in the table header; the data
  // itself is written in full either way.
  std::optional<uint32_t> taille, nombre;
  std::vector<std::string> colonnes;
  Octets donnees;
  uint32_t lignes = 0;
};

struct Fichier {
  std::string nom;
  // 1 writes a CRC into the first four bytes, 2 appends a signature, and any other value leaves
  // the four zeros in place.
  int controle = 1;
  // Kept in the order they are written. The widths 4, 5, 8, 4, 5 and 10 must agree with the map in
  // lire_source, since construire copies these strings without padding.
  std::vector<std::string> champs{"0001", "00000", "20240101", "0001", "00000", "0000000000"};
  std::string libelle;
  std::vector<Table> tables;
};

void lire_option_table(Table& t, const std::string& option) {
  const auto egal = option.find('=');
  if (egal == std::string::npos) throw Erreur("bad TABLE option '" + option + "'");
  const std::string cle = option.substr(0, egal), valeur = option.substr(egal + 1);
  if (cle == "descripteurs") {
    const auto virgule = valeur.find(',');
    if (virgule == std::string::npos) throw Erreur("descripteurs=<n1>,<n2>");
    t.descripteurs1 = static_cast<int>(entier(valeur.substr(0, virgule)));
    t.descripteurs2 = static_cast<int>(entier(valeur.substr(virgule + 1)));
    if (t.descripteurs1 < 0 || t.descripteurs1 > 255 || t.descripteurs2 < 0 || t.descripteurs2 > 255)
      throw Erreur("descriptor count out of range");
  } else if (cle == "taille" || cle == "nombre") {
    const int64_t v = entier(valeur);
    if (v < 0 || v > 0xFFFFFFFFLL) throw Erreur(cle + " out of range");
    (cle == "taille" ? t.taille : t.nombre) = static_cast<uint32_t>(v);
  } else {
    throw Erreur("unknown TABLE option '" + cle + "'");
  }
}

// Reads the statements in order, with table as the only state: null outside a table, set from
// TABLE to FIN. Header statements are accepted only before the first TABLE.
Fichier lire_source(std::istream& entree) {
  Fichier f;
  static const std::map<std::string, std::pair<int, std::size_t>> champs = {
      {"VERSION", {0, 4}},         {"TAILLERUNTIME", {1, 5}}, {"DATE", {2, 8}},
      {"VERSIONMINIMALE", {3, 4}}, {"RESERVE2", {4, 5}},      {"RESERVE3", {5, 10}}};
  // Points at the last element of f.tables. It survives because the vector grows only at a TABLE
  // statement, which is refused until FIN has cleared the pointer.
  Table* table = nullptr;
  std::string ligne;
  int numero = 0;
  while (std::getline(entree, ligne)) {
    ++numero;
    try {
      const auto debut = ligne.find_first_not_of(" \t\r");
      // Blank and comment lines leave before decouper runs, so a comment may hold an unclosed
      // quote, and jetons[0] exists below. A # further along a line does not start a comment.
      if (debut == std::string::npos || ligne[debut] == '#') continue;
      const auto jetons = decouper(ligne);
      if (jetons[0].sorte != Jeton::Sorte::mot) throw Erreur("a keyword is expected");
      const std::string& mot = jetons[0].mot;
      auto un_argument = [&]() -> const Jeton& {
        if (jetons.size() != 2) throw Erreur(mot + " takes one value");
        return jetons[1];
      };
      if (mot == "TABLE") {
        if (table != nullptr) throw Erreur("FIN missing before TABLE");
        if (jetons.size() < 2) throw Erreur("TABLE needs a name");
        Table t;
        t.nom = texte_ou_mot(jetons[1]);
        if (t.nom.empty() || t.nom.size() > 10) throw Erreur("table name of 1 to 10 characters");
        for (std::size_t i = 2; i < jetons.size(); ++i) lire_option_table(t, jetons[i].mot);
        f.tables.push_back(std::move(t));
        table = &f.tables.back();
      } else if (mot == "COLONNES") {
        // Several COLONNES lines add up, but none may follow a row, because the rows already
        // encoded would no longer match the column list.
        if (table == nullptr || table->lignes != 0) throw Erreur("COLONNES belongs after TABLE");
        for (std::size_t i = 1; i < jetons.size(); ++i) table->colonnes.push_back(jetons[i].mot);
      } else if (mot == "LIGNE") {
        if (table == nullptr) throw Erreur("LIGNE outside a table");
        if (jetons.size() - 1 != table->colonnes.size())
          throw Erreur("LIGNE needs one value per column");
        for (std::size_t i = 1; i < jetons.size(); ++i)
          encoder_valeur(table->donnees, table->colonnes[i - 1], jetons[i]);
        ++table->lignes;
      } else if (mot == "FIN") {
        if (table == nullptr) throw Erreur("FIN outside a table");
        table = nullptr;
      } else if (!f.tables.empty() || table != nullptr) {
        throw Erreur("header statement after the first TABLE");
      } else if (mot == "FICHIER") {
        f.nom = texte_ou_mot(un_argument());
        if (f.nom.size() > 12) throw Erreur("file name longer than 12 characters");
      } else if (mot == "CONTROLE") {
        f.controle = static_cast<int>(entier(un_argument().mot));
      } else if (mot == "LIBELLE") {
        f.libelle = texte_ou_mot(un_argument());
        // The comment has no fixed length; construire ends it with CR LF, so a CR inside would cut
        // it short.
        if (f.libelle.find('\r') != std::string::npos) throw Erreur("a comment holds no CR");
      } else if (auto it = champs.find(mot); it != champs.end()) {
        const std::string v = texte_ou_mot(un_argument());
        if (v.size() != it->second.second)
          throw Erreur(mot + " takes exactly " + std::to_string(it->second.second) + " characters");
        f.champs[it->second.first] = v;
      } else {
        throw Erreur("unknown statement '" + mot + "'");
      }
    } catch (const Erreur& e) {
      throw Erreur("line " + std::to_string(numero) + ": " + e.what());
    }
  }
  if (table != nullptr) throw Erreur("FIN missing at the end");
  return f;
}

Octets construire(const Fichier& f, const Octets* cle) {
  // The four zeros hold the place of the CRC, which can be computed only once everything after
  // them is known.
  Octets o = {'0', '0', '0', '0', ' '};
  std::string nom = f.nom;
  nom.resize(12, ' ');
  o.insert(o.end(), nom.begin(), nom.end());
  o.push_back(' ');
  for (const std::string& champ : f.champs) {
    o.insert(o.end(), champ.begin(), champ.end());
    o.push_back(' ');
  }
  o.insert(o.end(), f.libelle.begin(), f.libelle.end());
  o.insert(o.end(), {0x0D, 0x0A, 0x1A});
  for (const Table& t : f.tables) {
    std::string n = t.nom;
    n.resize(10, ' ');
    o.insert(o.end(), n.begin(), n.end());
    pousser_be(o, t.taille.value_or(static_cast<uint32_t>(t.donnees.size())), 4);
    pousser_be(o, t.nombre.value_or(t.lignes), 4);
    pousser_be(o, 0, 4);
    o.push_back(static_cast<uint8_t>(t.descripteurs1));
    o.push_back(static_cast<uint8_t>(t.descripteurs2));
    o.push_back(0);
    // Five zero bytes for each declared descriptor: descripteurs=2,1 reserves 15 bytes between the
    // table header and its rows.
    o.insert(o.end(), 5u * (t.descripteurs1 + t.descripteurs2), 0);
    o.insert(o.end(), t.donnees.begin(), t.donnees.end());
  }
  if (f.controle == 1) {
    char chiffres[5];
    // Starts at byte 4 to leave out the digits about to be filled in. The buffer has room for four
    // digits and the final zero, which is not copied.
    std::snprintf(chiffres, sizeof chiffres, "%04X", tablebin::crc16(o.data() + 4, o.size() - 4));
    std::copy(chiffres, chiffres + 4, o.begin());
  } else if (f.controle == 2) {
    if (cle == nullptr) throw Erreur("a signed file (CONTROLE 2) needs --cle");
    // Signs the same range as the CRC, from byte 4 on; the 128 signature bytes go at the end and
    // are not part of what is signed.
    const auto signature = tablebin::signature_md5_rsa(Octets(o.begin() + 4, o.end()), *cle);
    if (!signature || signature->size() != 128) throw Erreur("the key cannot sign");
    o.insert(o.end(), signature->begin(), signature->end());
  }
  return o;
}

Octets lire_tout(const std::string& chemin) {
  std::ifstream in(chemin, std::ios::binary);
  if (!in) throw Erreur("cannot read " + chemin);
  return Octets(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes through a temporary file beside the target, then renames it.
void ecrire(const std::string& chemin, const Octets& octets) {
  if (thelvane::plateforme::remplacer_fichier(chemin, {std::span(octets.data(), octets.size())},
                                              0644) != thelvane::plateforme::EchecRemplacement::aucun)
    throw Erreur("cannot write " + chemin);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> chemin_cle;
  // Dropping the option once it is read leaves two arguments in both accepted forms, so a single
  // size test follows.
  if (args.size() == 4 && args[2] == "--cle") {
    chemin_cle = args[3];
    args.resize(2);
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: %s <source> <output> [--cle <private-key file>]\n", argv[0]);
    return 2;
  }
  try {
    std::ifstream source(args[0]);
    if (!source) throw Erreur("cannot read " + args[0]);
    Fichier f = lire_source(source);
    // Without a FICHIER statement the name comes from the output path: out/tablebin.kob gives
    // tablebin.kob, exactly the 12 bytes the header allows; a longer name is cut.
    if (f.nom.empty()) {
      const auto barre = args[1].find_last_of('/');
      f.nom = barre == std::string::npos ? args[1] : args[1].substr(barre + 1);
      if (f.nom.size() > 12) f.nom.resize(12);
    }
    std::optional<Octets> cle;
    if (chemin_cle) cle = lire_tout(*chemin_cle);
    // The whole file is built before anything is written, so a refused source or key leaves an
    // existing output as it was.
    ecrire(args[1], construire(f, cle ? &*cle : nullptr));
  } catch (const Erreur& e) {
    std::fprintf(stderr, "tablebin: %s: %s\n", args[0].c_str(), e.what());
    return 1;
  }
  return 0;
}
