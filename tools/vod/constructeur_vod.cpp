#include "constructeur_vod.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

#include "cp1252.h"
#include "encodeurs.h"

namespace vodbin {

namespace {

int hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  throw Erreur(std::string("bad hexadecimal digit '") + c + "'");
}

uint32_t utf8(const std::string& s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int suite = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (suite < 0) throw Erreur("invalid UTF-8");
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
    const int o = thelvane::cp1252::octet(utf8(s, i));
    if (o < 0) throw Erreur("character outside Windows-1252");
    octets += static_cast<char>(o);
  }
}

void ajouter_be(Octets& o, uint64_t v, int n) {
  for (int k = n - 1; k >= 0; --k) o.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

long long nombre(const std::string& texte, long long min, long long max) {
  std::size_t fin = 0;
  long long v = 0;
  try {
    v = std::stoll(texte, &fin, 10);
  } catch (const std::exception&) {
    throw Erreur("bad number '" + texte + "'");
  }
  if (fin != texte.size() || v < min || v > max) throw Erreur("bad number '" + texte + "'");
  return v;
}

// One field "<type>:<value>" starting at s[i]; its bytes appended to `o`.
void champ(const std::string& s, std::size_t& i, Octets& o) {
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
    const auto largeur = static_cast<std::size_t>(nombre(type.substr(1), 1, 100000));
    std::string t = texte_cite(s, i);
    if (t.size() > largeur) throw Erreur("fixed text longer than its width");
    t.resize(largeur, ' ');
    o.insert(o.end(), t.begin(), t.end());
  } else if (type == "V") {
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
    const auto d = tablebin::double_decimal(t);
    if (!d) throw Erreur("decimal that does not fit 14 digits: " + t);
    o.insert(o.end(), d->begin(), d->end());
  } else if (type == "J") {
    const std::string t = mot();
    if (t.size() != 8) throw Erreur("a date is YYYYMMDD");
    ajouter_be(o, static_cast<uint64_t>(nombre(t.substr(0, 4), 0, 9999)), 2);
    o.push_back(static_cast<uint8_t>(nombre(t.substr(4, 2), 0, 99)));
    o.push_back(static_cast<uint8_t>(nombre(t.substr(6, 2), 0, 99)));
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
  std::optional<uint32_t> lignes_annoncees;
  uint32_t lignes = 0;
  Octets donnees;
};

std::string fixe(const std::string& valeur, std::size_t largeur) {
  std::string s = valeur.substr(0, largeur);
  s.resize(largeur, ' ');
  return s;
}

}  // namespace

uint16_t crc_fichier(const Octets& octets) {
  if (octets.size() <= 4) return 0;
  return tablebin::crc16(octets.data() + 4, octets.size() - 4);
}

Octets construire(const std::string& source, const Defauts& defauts) {
  std::map<std::string, std::string> entete{{"FICHIER", "table_v2.vod"}, {"VERSION", "1000"},
                                            {"BASE", "00000"},          {"DATE", "20000101"},
                                            {"LOGICIEL", "0304"},       {"REVISION", "0"},
                                            {"VARIANTE", "0000000000"}, {"COMMENTAIRE", ""}};
  std::vector<Table> tables;
  std::istringstream lignes(source);
  std::string ligne;
  int numero = 0;
  try {
    while (std::getline(lignes, ligne)) {
      ++numero;
      std::size_t i = ligne.find_first_not_of(" \t\r");
      if (i == std::string::npos || ligne[i] == '#') continue;
      const std::size_t fin_mot = ligne.find_first_of(" \t\r", i);
      const std::string mot = ligne.substr(i, fin_mot - i);
      i = fin_mot == std::string::npos ? ligne.size() : ligne.find_first_not_of(" \t\r", fin_mot);
      if (i == std::string::npos) i = ligne.size();
      if (mot == "TABLE") {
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
        while (i < ligne.size()) {
          champ(ligne, i, t.donnees);
          while (i < ligne.size() && std::isspace(static_cast<unsigned char>(ligne[i]))) ++i;
        }
        ++t.lignes;
      } else if (entete.count(mot) != 0) {
        entete[mot] = (i < ligne.size() && ligne[i] == '"') ? texte_cite(ligne, i)
                                                             : ligne.substr(i, ligne.find_last_not_of(" \t\r") + 1 - i);
      } else {
        throw Erreur("unknown statement " + mot);
      }
    }
  } catch (const Erreur& e) {
    throw Erreur("line " + std::to_string(numero) + ": " + e.what());
  }
  for (const auto& [cle, valeur] : defauts.entete) {
    if (entete.count(cle) == 0) throw Erreur("unknown header field " + cle);
    entete[cle] = valeur;
  }

  char revision[16];
  std::snprintf(revision, sizeof revision, "%05lld", nombre(entete["REVISION"], 0, 99999));
  const std::string texte = "0000 " + fixe(entete["FICHIER"], 12) + ' ' + fixe(entete["VERSION"], 4) +
                            ' ' + fixe(entete["BASE"], 5) + ' ' + fixe(entete["DATE"], 8) + ' ' +
                            fixe(entete["LOGICIEL"], 4) + ' ' + revision + ' ' +
                            fixe(entete["VARIANTE"], 10) + ' ' + entete["COMMENTAIRE"] + "\r\n\x1A";
  Octets o(texte.begin(), texte.end());
  for (const Table& t : tables) {
    o.insert(o.end(), t.identifiant.begin(), t.identifiant.end());
    ajouter_be(o, t.lignes_annoncees.value_or(t.lignes), 4);
    ajouter_be(o, t.donnees.size(), 4);
    o.insert(o.end(), t.donnees.begin(), t.donnees.end());
  }
  // The CRC last, over everything after its own four characters.
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", crc_fichier(o));
  std::copy(crc, crc + 4, o.begin());

  if (defauts.inverser) {
    if (*defauts.inverser >= o.size()) throw Erreur("byte to flip beyond the file");
    o[*defauts.inverser] ^= 0xFF;
  }
  if (defauts.couper) {
    if (*defauts.couper > o.size()) throw Erreur("cut beyond the file");
    o.resize(*defauts.couper);
  }
  return o;
}

}  // namespace vodbin
