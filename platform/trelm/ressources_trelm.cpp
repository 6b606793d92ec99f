/*
 * Turns an INI-style text into a table of versions, protocols and numbered resources, and writes a
 * resource as a fixed-layout record. The text is first split into sections and keys, from which
 * each field is then checked and converted. An unreadable version leaves the table's default,
 * while the first bad protocol or resource ends its list and keeps the entries before it. The
 * installed table takes the same path, its text coming from the preferences file under the
 * configured root.
 */
#include "ressources_trelm.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "racine_systeme.h"
#include "trelm_api.h"

namespace trelm {

namespace {

constexpr std::size_t LONGUEUR_NOM_MAX = 8;
constexpr std::size_t RESSOURCES_MAX = 255;
constexpr std::size_t PROTOCOLES_MAX = 255;

std::string_view sans_blancs(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  // '\r' is removed at the end only, which lets files with CRLF line ends read like the others.
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

std::string majuscules(std::string_view t) {
  std::string s(t);
  // Only ASCII letters change, whatever the locale; accented bytes stay as they are and so must
  // match exactly.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

using Sections = std::map<std::string, std::map<std::string, std::string>>;

// Section and key names compare without case; values are kept as written.
Sections lire_sections(std::string_view texte) {
  // A section that appears twice is merged into one, and a repeated key keeps its last value.
  Sections sections;
  std::string courante;
  while (!texte.empty()) {
    const std::size_t fin = texte.find('\n');
    std::string_view ligne = sans_blancs(texte.substr(0, fin));
    texte.remove_prefix(fin == std::string_view::npos ? texte.size() : fin + 1);
    if (ligne.empty() || ligne.front() == ';') continue;
    if (ligne.front() == '[') {
      const std::size_t fermant = ligne.find(']');
      // For "[Trelm]" the bracket is at 6, so 5 characters from index 1 give "TRELM". Without a
      // closing bracket the name becomes empty, and the keys that follow are skipped until the
      // next header.
      courante = fermant == std::string_view::npos ? std::string() : majuscules(ligne.substr(1, fermant - 1));
      continue;
    }
    // The split is at the first '=', so a value may itself contain that sign.
    const std::size_t egal = ligne.find('=');
    if (egal == std::string_view::npos || courante.empty()) continue;
    sections[courante][majuscules(sans_blancs(ligne.substr(0, egal)))] =
        std::string(sans_blancs(ligne.substr(egal + 1)));
  }
  return sections;
}

std::optional<uint8_t> octet_decimal(const std::map<std::string, std::string>& cles,
                                     const char* cle) {
  const auto it = cles.find(cle);
  // Three digits at most keep the sum below 1000, so it cannot overflow: "007" gives 7, while
  // "256", "-1" and "0010" are refused.
  if (it == cles.end() || it->second.empty() || it->second.size() > 3) return std::nullopt;
  unsigned valeur = 0;
  for (char c : it->second) {
    if (c < '0' || c > '9') return std::nullopt;
    valeur = valeur * 10 + static_cast<unsigned>(c - '0');
  }
  if (valeur > 255) return std::nullopt;
  return static_cast<uint8_t>(valeur);
}

std::optional<std::string> nom(const std::map<std::string, std::string>& cles, const char* cle,
                               bool requis) {
  // An empty optional means the resource must be refused; an optional name that is absent or blank
  // gives an empty string instead, which lets the caller tell the two apart.
  const auto it = cles.find(cle);
  if (it == cles.end() || it->second.empty()) {
    if (requis) return std::nullopt;
    return std::string();
  }
  // A name that is too long is refused, not shortened. A NUL inside it would end the name early in
  // the zero-filled record.
  if (it->second.size() > LONGUEUR_NOM_MAX || it->second.find('\0') != std::string::npos)
    return std::nullopt;
  return it->second;
}

// "type:version" entries separated by commas, up to the first that does not read.
std::vector<Protocole> lire_protocoles(std::string_view liste) {
  // "1:A,2:B,x:C,3:D" gives the types 1 and 2 only: "x" ends the reading, so the valid entry after
  // it is not reached. An empty entry between two commas ends it as well.
  std::vector<Protocole> protocoles;
  while (!liste.empty() && protocoles.size() < PROTOCOLES_MAX) {
    const std::size_t virgule = liste.find(',');
    const std::string_view entree = sans_blancs(liste.substr(0, virgule));
    liste.remove_prefix(virgule == std::string_view::npos ? liste.size() : virgule + 1);
    const std::size_t deux_points = entree.find(':');
    // Ten characters at most keep `type` well within 64 bits, so the 32-bit limit can be tested
    // after the loop.
    if (deux_points == std::string_view::npos || deux_points == 0 || deux_points > 10) break;
    uint64_t type = 0;
    bool chiffres = true;
    for (char c : entree.substr(0, deux_points)) {
      chiffres = chiffres && c >= '0' && c <= '9';
      // A character that is not a digit may wrap this unsigned sum, which does no harm because
      // `chiffres` then rejects the entry.
      type = type * 10 + static_cast<uint64_t>(c - '0');
    }
    const auto version = version_sur_4(entree.substr(deux_points + 1));
    if (!chiffres || type > 0xFFFFFFFFu || !version) break;
    protocoles.push_back({static_cast<uint32_t>(type), *version});
  }
  return protocoles;
}

}  // namespace

std::optional<std::string> version_sur_4(std::string_view texte) {
  if (texte.empty() || texte.size() > TAILLE_VERSION || texte.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::string v(texte);
  // Short versions are filled with spaces to the fixed size; longer ones were refused above, so
  // resize never cuts.
  v.resize(TAILLE_VERSION, ' ');
  return v;
}

TableTrelm lire_table(std::string_view texte) {
  TableTrelm table;
  const Sections sections = lire_sections(texte);
  if (const auto it = sections.find("TRELM"); it != sections.end()) {
    const auto cle = [&](const char* nom) -> std::optional<std::string> {
      const auto v = it->second.find(nom);
      return v == it->second.end() ? std::nullopt : std::optional<std::string>(v->second);
    };
    if (const auto v = cle("VERSION"); v && version_sur_4(*v)) table.version = *version_sur_4(*v);
    if (const auto v = cle("VERSIONINFORMATION"); v && version_sur_4(*v))
      table.version_information = *version_sur_4(*v);
    if (const auto v = cle("PROTOCOLES")) table.protocoles = lire_protocoles(*v);
  }
  // Numbering must start at 1 without gaps: with RESSOURCE1 and RESSOURCE3 alone, only the first
  // is read.
  for (std::size_t i = 1; i <= RESSOURCES_MAX; ++i) {
    const auto it = sections.find("RESSOURCE" + std::to_string(i));
    if (it == sections.end()) break;
    const auto& cles = it->second;
    const auto n = nom(cles, "NOM", true);
    const auto a = nom(cles, "ALIAS", false);
    const auto lad = octet_decimal(cles, "LAD");
    const auto pad = octet_decimal(cles, "PAD");
    const auto coupleur = octet_decimal(cles, "COUPLEUR");
    const auto type = octet_decimal(cles, "TYPE");
    // A missing CANAL takes the value of COUPLEUR, but one that is present and unreadable rejects
    // the resource.
    const auto canal = cles.count("CANAL") != 0 ? octet_decimal(cles, "CANAL") : coupleur;
    if (!n || !a || !lad || !pad || !coupleur || !type || !canal) break;
    // The values are matched by position, so their order must follow the fields of Ressource. An
    // empty alias is replaced by the name.
    table.ressources.push_back({a->empty() ? *n : *a, *n, *lad, *pad, *coupleur, *type, *canal});
  }
  return table;
}

TableTrelm table_installee() {
  std::ifstream f(thelvane::plateforme::chemin_systeme("/Library/Preferences/trelm.ini"),
                  std::ios::binary);
  // A file that cannot be opened gives a default table and no error, so callers cannot tell it
  // from an empty file.
  if (!f) return {};
  const std::string texte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return lire_table(texte);
}

// The result points to the argument itself or into `table`, so it is valid only as long as they
// are and the list is not changed. When several resources match, the first in table order is
// returned.
const Ressource* ressource_du_coupleur(const TableTrelm& table, const Ressource& ressource, uint8_t coupleur) {
  if (ressource.coupleur == coupleur) return &ressource;
  for (const Ressource& r : table.ressources)
    if (r.coupleur == coupleur && r.canal == ressource.canal && r.pad == ressource.pad && r.type == ressource.type)
      return &r;
  return nullptr;
}

void ecrire_enregistrement(const Ressource& ressource, uint8_t* pucEnregistrement) {
  // The caller must provide TAILLE_RESSOURCE bytes. Clearing them first gives the names their
  // final NUL, as each copy stops at TAILLE_NOM - 1 bytes.
  std::memset(pucEnregistrement, 0, TAILLE_RESSOURCE);
  std::memcpy(pucEnregistrement + OFFSET_ALIAS, ressource.alias.data(),
              std::min(ressource.alias.size(), TAILLE_NOM - 1));
  std::memcpy(pucEnregistrement + OFFSET_NOM, ressource.nom.data(),
              std::min(ressource.nom.size(), TAILLE_NOM - 1));
  pucEnregistrement[OFFSET_LAD] = ressource.lad;
  pucEnregistrement[OFFSET_PAD] = ressource.pad;
  // The record takes the channel, while the coupler number is not written to it.
  pucEnregistrement[OFFSET_INDEX_CANAL] = ressource.canal;
  pucEnregistrement[OFFSET_TYPE_CANAL] = ressource.type;
}

}  // namespace trelm
