#pragma once
// Test support of the bridge: groups data zones written byte by byte from their groups and
// fields, and the text form of the card zones of fixtures/cartes (its README gives the form).
//
//   zone_essai({{101, {"a", "b"}}, {104, {}}})   small zones, every field and group below 128
//                                                bytes (one-byte coded lengths)
//   zone_carte("trois_beneficiaires.zone")       a fixture card zone, any length
//   depuis_texte("101|a|b\n104\n")               the same from a text
//   vers_texte(zone, utilise)                    the text form back, through the zone library
//
// The text form is UTF-8 in the sources and Windows-1252 in the zone ("Zoé" gives the byte 0xE9),
// as the card reading gives it.
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cp1252.h"
#include "support_test.h"
#include "zone_groupes.h"

namespace thelvane::test {

using Octets = std::vector<uint8_t>;
using GroupeEssai = std::pair<uint16_t, std::vector<std::string>>;

inline std::vector<uint8_t> zone_essai(std::initializer_list<GroupeEssai> groupes) {
  std::vector<uint8_t> z;
  for (const auto& [id, champs] : groupes) {
    std::vector<uint8_t> contenu;
    for (const std::string& c : champs) {
      contenu.push_back(static_cast<uint8_t>(c.size()));
      contenu.insert(contenu.end(), c.begin(), c.end());
    }
    z.push_back(static_cast<uint8_t>(id >> 8));
    z.push_back(static_cast<uint8_t>(id & 0xFF));
    z.push_back(static_cast<uint8_t>(contenu.size()));
    z.insert(z.end(), contenu.begin(), contenu.end());
  }
  return z;
}

// A coded length, written from the layout (one byte below 128, else 0x80 + n then n bytes,
// most significant first), independently of the library's writer.
inline void ajouter_longueur_codee(Octets& o, uint64_t v) {
  if (v < 128) {
    o.push_back(static_cast<uint8_t>(v));
    return;
  }
  const int n = v < 256 ? 1 : v < 65536 ? 2 : 3;
  o.push_back(static_cast<uint8_t>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Appends group `id` with these fields: identifier on two bytes, coded length of the content,
// then each field's coded length and bytes.
inline void groupe(Octets& z, uint16_t id, const std::vector<std::string>& champs) {
  Octets contenu;
  for (const auto& c : champs) {
    ajouter_longueur_codee(contenu, c.size());
    contenu.insert(contenu.end(), c.begin(), c.end());
  }
  z.push_back(static_cast<uint8_t>(id >> 8));
  z.push_back(static_cast<uint8_t>(id));
  ajouter_longueur_codee(z, contenu.size());
  z.insert(z.end(), contenu.begin(), contenu.end());
}

// The Windows-1252 bytes of a UTF-8 text; a character that Windows-1252 cannot hold, or bytes
// that are not UTF-8, throw (a fixture mistake).
inline std::string utf8_vers_w1252(std::string_view utf8) {
  std::string w;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    std::size_t suite;
    if (c < 0x80) { cp = c; suite = 0; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; suite = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; suite = 2; }
    else throw std::invalid_argument("not UTF-8 in a zone text");
    if (i + suite >= utf8.size())
      throw std::invalid_argument("truncated UTF-8 in a zone text");
    for (std::size_t k = 1; k <= suite; ++k) {
      const auto s = static_cast<unsigned char>(utf8[i + k]);
      if ((s & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8 in a zone text");
      cp = (cp << 6) | (s & 0x3F);
    }
    const int octet = thelvane::cp1252::octet(cp);
    if (octet < 0) throw std::invalid_argument("a character Windows-1252 cannot hold");
    w += static_cast<char>(octet);
    i += suite + 1;
  }
  return w;
}

// A zone from its text form: one group a line, the group id then each field behind a '|'
// ("106||||" four empty fields, "106" no field); empty lines and lines starting with '#' are
// skipped.
inline Octets depuis_texte(const std::string& texte) {
  Octets z;
  std::istringstream lignes(texte);
  std::string ligne;
  while (std::getline(lignes, ligne)) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (ligne.empty() || ligne[0] == '#') continue;
    std::vector<std::string> morceaux;
    std::size_t debut = 0;
    for (;;) {
      const std::size_t barre = ligne.find('|', debut);
      morceaux.push_back(utf8_vers_w1252(std::string_view(ligne).substr(debut, barre - debut)));
      if (barre == std::string::npos) break;
      debut = barre + 1;
    }
    const auto id = static_cast<uint16_t>(std::stoi(morceaux[0]));
    groupe(z, id, std::vector<std::string>(morceaux.begin() + 1, morceaux.end()));
  }
  return z;
}

// The text form of a zone (fields as their bytes), through the library's walks.
inline std::string vers_texte(const uint8_t* z, uint64_t u) {
  std::string t;
  uint64_t offset = 0;
  while (offset < u) {
    const uint8_t* g = z + offset;
    const int32_t id = KOB_Get_struct_id(g);
    const uint64_t taille = static_cast<uint64_t>(KOB_Next_struct(g) - g);
    t += std::to_string(id);
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    for (int32_t n = 1; KOB_Find_field(id, 1, n, g, taille, &d, &l); ++n) {
      t += '|';
      t.append(reinterpret_cast<const char*>(d), l);
    }
    t += "\n";
    offset += taille;
  }
  return t;
}

// The text of fixtures/cartes/<nom>, and the zone it describes.
inline std::string texte_carte(const std::string& nom) {
  return lire_fichier(dossier_sources() + "/fixtures/cartes/" + nom);
}
inline Octets zone_carte(const std::string& nom) { return depuis_texte(texte_carte(nom)); }

}  // namespace thelvane::test
