#include "package_zuv.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "fichier_binaire_format.h"
#include "longueur_codee.h"
#include "octets.h"
#include "statuts_tarif.h"

namespace thelvane::tarif {

namespace lc = thelvane::longueur_codee;

namespace {

constexpr std::size_t TAILLE_CRC = 4;
constexpr std::size_t LIGNE_ENTETE_MIN = 62;
constexpr std::size_t LIGNE_ENTETE_MAX = 262;
constexpr uint8_t FIN_ENTETE = 0x1A;
constexpr std::size_t ENTETE_FIXE_TABLE = 25;
constexpr std::size_t DESCRIPTEUR_COLONNE = 5;
constexpr uint64_t TAILLE_BLOC_PAGE = 1024;
constexpr uint64_t MARGE_LIGNE_VARIABLE = 5;  // room of a line's coded length
// Lines from which a table is indexed on its key's first byte, by layout.
constexpr uint32_t INDEX_SANS_VARIABLE = 60;
constexpr uint32_t INDEX_CLE_FIXE = 40;
constexpr uint32_t INDEX_CLE_VARIABLE = 20;

bool lire_a(std::FILE* f, uint64_t offset, void* destination, uint64_t n) {
  if (n == 0) return true;
  if (::fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(destination, 1, n, f) == n;
}

std::optional<uint64_t> taille_fichier(std::FILE* f) {
  if (::fseeko(f, 0, SEEK_END) != 0) return std::nullopt;
  const off_t t = ::ftello(f);
  if (t < 0) return std::nullopt;
  return static_cast<uint64_t>(t);
}

uint64_t position(std::FILE* f) {
  const off_t t = ::ftello(f);
  return t < 0 ? 0 : static_cast<uint64_t>(t);
}

// A line's or a value's coded length at `offset` of `donnees`: the zone coding, with a first
// byte 0x80 or above 0x84 invalid and every byte of its form inside `donnees`.
std::optional<lc::Lue> longueur_a(std::span<const uint8_t> donnees, uint64_t offset) {
  if (offset >= donnees.size() || donnees[offset] == 0x80) return std::nullopt;
  return lc::lire(donnees, offset, lc::LECTURE_APPLICATION);
}

bool variable(const TableZuv& t) { return t.colonnes_variables > 0; }
std::size_t colonnes(const TableZuv& t) { return t.colonnes_fixes + t.colonnes_variables; }

// Sizes and offsets (from the line's start) of every column of a line of a table with variable
// columns, whose `longueur` bytes (coded length included) are at `ligne`. False when the line
// does not hold its fixed columns or a value does not fit the line or its column.
bool analyser_variable(const TableZuv& t, std::span<const uint8_t> ligne,
                       std::vector<uint64_t>& tailles, std::vector<uint64_t>& offsets) {
  tailles.resize(colonnes(t));
  offsets.resize(colonnes(t));
  const auto lg = longueur_a(ligne, 0);
  if (!lg || lg->taille + lg->longueur != ligne.size()) return false;
  uint64_t p = lg->taille;
  for (std::size_t c = 0; c < t.colonnes_fixes; ++c) {
    if (t.tailles[c] > ligne.size() - p) return false;
    tailles[c] = t.tailles[c];
    offsets[c] = p;
    p += t.tailles[c];
  }
  for (std::size_t c = t.colonnes_fixes; c < colonnes(t); ++c) {
    const auto lv = longueur_a(ligne, p);
    if (!lv || lv->longueur > t.tailles[c] || lv->longueur > ligne.size() - p - lv->taille)
      return false;
    tailles[c] = lv->longueur;
    offsets[c] = p + lv->taille;
    p += lv->taille + lv->longueur;
  }
  return true;
}

void colonnes_fixes(const TableZuv& t, std::vector<uint64_t>& tailles,
                    std::vector<uint64_t>& offsets) {
  tailles.assign(t.tailles.begin(), t.tailles.end());
  offsets.resize(tailles.size());
  uint64_t p = 0;
  for (std::size_t c = 0; c < tailles.size(); ++c) {
    offsets[c] = p;
    p += tailles[c];
  }
}

// The length (coded length included) of the line at `offset` of a table with variable
// columns, when it lies whole inside the data and does not exceed the line size.
std::optional<uint64_t> longueur_ligne(const TableZuv& t, std::span<const uint8_t> donnees,
                                       uint64_t offset) {
  const auto lg = longueur_a(donnees, offset);
  if (!lg || lg->longueur > t.taille_ligne ||
      lg->longueur > donnees.size() - offset - lg->taille)
    return std::nullopt;
  return lg->taille + lg->longueur;
}

uint16_t controler(TableZuv& t, std::span<const uint8_t> donnees) {
  if (!variable(t) || donnees.empty()) return ZUV_OK;
  // First walk: every line ends inside the data, the walk ends at its end, and it finds as many
  // lines as the header announces.
  uint64_t p = 0, lignes = 0;
  while (p < donnees.size()) {
    const auto n = longueur_ligne(t, donnees, p);
    if (!n) return ZUV_ERR_FORMAT_PACKAGE;
    p += *n;
    ++lignes;
  }
  if (lignes != t.nombre_lignes) return ZUV_ERR_FORMAT_PACKAGE;
  // Second walk: the columns of every line.
  std::vector<uint64_t> tailles, offsets;
  p = 0;
  while (p < donnees.size()) {
    const uint64_t n = *longueur_ligne(t, donnees, p);
    if (!analyser_variable(t, donnees.subspan(p, n), tailles, offsets))
      return ZUV_ERR_FORMAT_PACKAGE;
    p += n;
  }
  return ZUV_OK;
}

uint16_t indexer(TableZuv& t, std::span<const uint8_t> donnees) {
  const uint8_t k = t.colonne_cle;
  if (k == 0 || t.nombre_lignes == 0) return ZUV_OK;
  const bool cle_variable = k > t.colonnes_fixes;
  const uint32_t seuil = !variable(t) ? INDEX_SANS_VARIABLE
                         : cle_variable ? INDEX_CLE_VARIABLE
                                        : INDEX_CLE_FIXE;
  if (t.nombre_lignes < seuil) return ZUV_OK;
  auto lignes = std::make_unique<std::array<uint64_t, TAILLE_INDEX>>();
  auto offsets_index = std::make_unique<std::array<uint64_t, TAILLE_INDEX>>();
  lignes->fill(AUCUNE_LIGNE);
  offsets_index->fill(0);
  std::vector<uint64_t> tailles, offsets;
  if (!variable(t)) colonnes_fixes(t, tailles, offsets);
  uint64_t p = 0;
  int precedent = -1;
  for (uint64_t i = 1; i <= t.nombre_lignes; ++i) {
    uint64_t n = t.taille_ligne;
    if (variable(t)) {
      const auto lg = longueur_ligne(t, donnees, p);
      if (!lg || !analyser_variable(t, donnees.subspan(p, *lg), tailles, offsets))
        return ZUV_ERR_FORMAT_PACKAGE;
      n = *lg;
    } else if (n > donnees.size() - p) {
      return ZUV_ERR_FORMAT_PACKAGE;
    }
    if (tailles[k - 1] == 0) {
      // An empty key may only come before the first key that is not empty; it is not indexed.
      if (precedent >= 0) return ZUV_ERR_FORMAT_PACKAGE;
    } else {
      const int b = donnees[p + offsets[k - 1]];
      if (b < precedent) return ZUV_ERR_FORMAT_PACKAGE;
      if (b != precedent) {
        (*lignes)[b] = i;
        (*offsets_index)[b] = p;
      }
      precedent = b;
    }
    p += n;
  }
  t.index_ligne = std::move(lignes);
  t.index_offset = std::move(offsets_index);
  return ZUV_OK;
}

// The table's data, read whole, after checking that its last byte exists in the file.
uint16_t lire_donnees(std::FILE* f, const TableZuv& t, std::vector<uint8_t>& donnees) {
  donnees.clear();
  if (t.taille_donnees == 0) return ZUV_OK;
  const auto taille = taille_fichier(f);
  if (!taille || t.offset_donnees > *taille || t.taille_donnees > *taille - t.offset_donnees)
    return ZUV_ERR_FORMAT_PACKAGE;
  donnees.resize(t.taille_donnees);
  if (!lire_a(f, t.offset_donnees, donnees.data(), donnees.size())) return ZUV_ERR_FICHIER_PACKAGE;
  return ZUV_OK;
}

bool chiffres(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

unsigned nombre(std::string_view s) {
  unsigned v = 0;
  for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

std::string_view couper_espace(std::string_view s) { return s.substr(0, s.find(' ')); }

void copier(char* destination, std::string_view s, std::size_t taille) {
  const std::size_t n = std::min(s.size(), taille - 1);
  std::memcpy(destination, s.data(), n);
  destination[n] = '\0';
}

TableZuv* chercher(PackageZuv* p, const char* nom) {
  for (TableZuv* t = p->premiere; t != nullptr; t = t->suivante)
    if (std::strcmp(t->nom, nom) == 0) return t;
  return nullptr;
}

bool vide(const char* s) { return s == nullptr || s[0] == '\0'; }

uint64_t taille_donnees(const TableOuverte* h) { return h->table->taille_donnees; }

// The `n` bytes at data offset `offset` of an open table, from memory or from its page
// (reloaded as needed); null when they do not lie inside the data or the page cannot hold them.
const uint8_t* acceder(TableOuverte* h, uint64_t offset, uint64_t n) {
  const uint64_t taille = taille_donnees(h);
  if (offset > taille || n > taille - offset) return nullptr;
  if (h->table->donnees != nullptr && h->page == nullptr) return h->table->donnees + offset;
  if (h->page == nullptr || n > h->taille_page) return nullptr;
  const bool dans_page = h->page_chargee && offset >= h->debut_page &&
                         offset + n <= h->debut_page + h->taille_page;
  if (!dans_page && usSTSSIpkg_ChargerPageCache(h, offset) != ZUV_OK) return nullptr;
  if (offset < h->debut_page || offset + n > h->debut_page + h->taille_page) return nullptr;
  return h->page + (offset - h->debut_page);
}

// The length of the line at `offset` of an open table.
std::optional<uint64_t> longueur_ligne_ouverte(TableOuverte* h, uint64_t offset) {
  const TableZuv& t = *h->table;
  if (!variable(t)) return t.taille_ligne;
  const uint8_t* premier = acceder(h, offset, 1);
  if (premier == nullptr || !lc::premier_valide(*premier)) return std::nullopt;
  const std::size_t prefixe = 1 + lc::octets_annonces(*premier);
  const uint8_t* forme = acceder(h, offset, prefixe);
  if (forme == nullptr) return std::nullopt;
  const auto lg = longueur_a(std::span<const uint8_t>(forme, prefixe), 0);
  if (!lg || lg->longueur > t.taille_ligne || lg->longueur > taille_donnees(h) - offset - lg->taille)
    return std::nullopt;
  return lg->taille + lg->longueur;
}

// The columns of the line of `n` bytes at `offset`, into `tailles` and `offsets`.
bool colonnes_ligne(TableOuverte* h, uint64_t offset, uint64_t n, std::vector<uint64_t>& tailles,
                    std::vector<uint64_t>& offsets) {
  if (!variable(*h->table)) {
    colonnes_fixes(*h->table, tailles, offsets);
    return acceder(h, offset, n) != nullptr;
  }
  const uint8_t* ligne = acceder(h, offset, n);
  return ligne != nullptr &&
         analyser_variable(*h->table, std::span<const uint8_t>(ligne, n), tailles, offsets);
}

bool rendre_courante(TableOuverte* h, uint64_t ligne, uint64_t offset, uint64_t n,
                     PositionLigne* position) {
  std::vector<uint64_t> tailles, offsets;
  if (!colonnes_ligne(h, offset, n, tailles, offsets)) return false;
  h->ligne = ligne;
  h->offset_ligne = offset;
  h->longueur_ligne = n;
  h->tailles_colonnes = std::move(tailles);
  h->offsets_colonnes = std::move(offsets);
  if (position != nullptr) *position = {ligne, offset};
  return true;
}

// Loads the page starting exactly at `debut`.
uint16_t charger_page(TableOuverte* h, uint64_t debut) {
  if (h->page_chargee && h->debut_page == debut) return ZUV_OK;
  h->page_chargee = false;
  if (!lire_a(h->fichier, h->table->offset_donnees + debut, h->page, h->taille_page))
    return ZUV_ERR_FICHIER_PACKAGE;
  h->debut_page = debut;
  h->page_chargee = true;
  return ZUV_OK;
}

}  // namespace

EtatPackages& etat_packages() {
  static EtatPackages etat;
  return etat;
}

uint16_t crc_package(const uint8_t* octets, uint64_t n) {
  fichier_binaire_format::Crc16 crc;
  crc.ajouter(std::span<const uint8_t>(octets, n));
  return crc.valeur();
}

bool bSTSSIpkg_ControlCRC(std::FILE* fichier, PackageZuv* package) {
  if (fichier == nullptr) return false;
  char champ[TAILLE_CRC];
  if (!lire_a(fichier, 0, champ, TAILLE_CRC)) return false;
  if (std::memcmp(champ, "TEST", TAILLE_CRC) == 0) {
    if (package != nullptr) package->crc = 0;
    return true;
  }
  constexpr std::string_view HEX = "0123456789ABCDEF";
  uint16_t attendu = 0;
  for (char c : champ) {
    const auto i = HEX.find(c);
    if (i == std::string_view::npos) return false;
    attendu = static_cast<uint16_t>(attendu << 4 | i);
  }
  if (attendu == 0) return false;
  // The package's CRC is the binary table files' one: same register, same byte swap.
  fichier_binaire_format::Crc16 crc;
  uint8_t bloc[8192];
  std::size_t lu;
  while ((lu = std::fread(bloc, 1, sizeof bloc, fichier)) > 0)
    crc.ajouter(std::span<const uint8_t>(bloc, lu));
  if (std::ferror(fichier)) return false;
  const uint16_t calcule = crc.valeur();
  if (package != nullptr) package->crc = attendu;
  return calcule == attendu;
}

uint16_t usSTSSIpkg_ChargerEnTetePackage(std::FILE* fichier, PackageZuv* package) {
  if (fichier == nullptr || package == nullptr) return ZUV_ERR_ARGUMENT;
  char tampon[LIGNE_ENTETE_MAX + 1];
  if (::fseeko(fichier, 0, SEEK_SET) != 0) return ZUV_ERR_FICHIER_PACKAGE;
  const std::size_t lu = std::fread(tampon, 1, sizeof tampon, fichier);
  const std::string_view texte(tampon, std::min(lu, LIGNE_ENTETE_MAX));
  const auto fin = texte.find('\n');
  if (fin == std::string_view::npos) return ZUV_ERR_FORMAT_PACKAGE;
  const std::size_t longueur = fin + 1;
  if (longueur >= lu || static_cast<uint8_t>(tampon[longueur]) != FIN_ENTETE)
    return ZUV_ERR_FORMAT_PACKAGE;
  if (longueur < LIGNE_ENTETE_MIN) return ZUV_ERR_FORMAT_PACKAGE;
  const std::string_view ligne = texte.substr(0, longueur);
  for (std::size_t p : {4, 17, 22, 28, 37, 42, 48, 59})
    if (ligne[p] != ' ') return ZUV_ERR_FORMAT_PACKAGE;
  const std::string_view champ_nom = ligne.substr(5, 12);
  const std::string_view nom = couper_espace(champ_nom);
  if (nom.empty()) return ZUV_ERR_FORMAT_PACKAGE;
  // The file's own name: the path after its last "/", ":" or "\".
  const std::string_view chemin = package->chemin;
  const auto sep = chemin.find_last_of("/:\\");
  const std::string_view fichier_nom = sep == std::string_view::npos ? chemin : chemin.substr(sep + 1);
  if (!champ_nom.starts_with(fichier_nom)) return ZUV_ERR_NOM_PACKAGE;
  const std::string_view version = ligne.substr(18, 4), date = ligne.substr(29, 8),
                         minimale = ligne.substr(38, 4);
  if (!chiffres(version) || !chiffres(date) || !chiffres(minimale)) return ZUV_ERR_FORMAT_PACKAGE;
  const unsigned annee = nombre(date.substr(0, 4)), mois = nombre(date.substr(4, 2)),
                 jour = nombre(date.substr(6, 2));
  if (annee < 1900 || annee > 2100 || mois < 1 || mois > 12 || jour < 1 || jour > 31)
    return ZUV_ERR_FORMAT_PACKAGE;
  package->date = annee << 16 | mois << 8 | jour;
  package->version = static_cast<uint16_t>(nombre(version.substr(0, 2)) << 8 | nombre(version.substr(2)));
  package->version_minimale =
      static_cast<uint16_t>(nombre(minimale.substr(0, 2)) << 8 | nombre(minimale.substr(2)));
  copier(package->nom, nom, sizeof package->nom);
  copier(package->identification, couper_espace(ligne.substr(49, 10)), sizeof package->identification);
  copier(package->code1, ligne.substr(23, 5), sizeof package->code1);
  copier(package->code2, ligne.substr(43, 5), sizeof package->code2);
  std::string_view libelle = ligne.substr(60, longueur - 1 - 60);
  if (!libelle.empty() && libelle.back() == '\r') libelle.remove_suffix(1);
  package->libelle = std::string(libelle);
  if (::fseeko(fichier, static_cast<off_t>(longueur + 1), SEEK_SET) != 0)
    return ZUV_ERR_FICHIER_PACKAGE;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_ChargerEnTeteFixeTable(std::FILE* fichier, TableZuv* table) {
  if (fichier == nullptr || table == nullptr) return ZUV_ERR_ARGUMENT;
  uint8_t e[ENTETE_FIXE_TABLE];
  if (std::fread(e, 1, sizeof e, fichier) != sizeof e) return ZUV_ERR_FORMAT_PACKAGE;
  if (e[0] == ' ') return ZUV_ERR_FORMAT_PACKAGE;
  const std::string_view nom =
      couper_espace(std::string_view(reinterpret_cast<const char*>(e), 10));
  for (char c : nom)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return ZUV_ERR_FORMAT_PACKAGE;
  copier(table->nom, nom, sizeof table->nom);
  table->taille_donnees = octets::lire_u32(e + 10);
  table->nombre_lignes = octets::lire_u32(e + 14);
  table->taille_ligne = octets::lire_u32(e + 18);
  table->colonnes_fixes = e[22];
  table->colonnes_variables = e[23];
  table->colonne_cle = e[24];
  const uint64_t n = colonnes(*table);
  if (n < 1 || n < table->colonne_cle) return ZUV_ERR_FORMAT_PACKAGE;
  if (table->taille_donnees < table->taille_ligne ||
      table->taille_donnees < n * table->nombre_lignes)
    return ZUV_ERR_FORMAT_PACKAGE;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_ChargerEnTeteVarTable(std::FILE* fichier, TableZuv* table) {
  if (fichier == nullptr || table == nullptr) return ZUV_ERR_ARGUMENT;
  const std::size_t n = colonnes(*table);
  std::vector<uint8_t> d(n * DESCRIPTEUR_COLONNE);
  if (std::fread(d.data(), 1, d.size(), fichier) != d.size()) return ZUV_ERR_FORMAT_PACKAGE;
  table->types.resize(n);
  table->tailles.resize(n);
  uint64_t s = 0;
  for (std::size_t c = 0; c < n; ++c) {
    const char type = static_cast<char>(d[c * DESCRIPTEUR_COLONNE]);
    const uint32_t taille = octets::lire_u32(&d[c * DESCRIPTEUR_COLONNE + 1]);
    if (std::string_view("ABDEIU").find(type) == std::string_view::npos)
      return ZUV_ERR_FORMAT_PACKAGE;
    if (c < table->colonnes_fixes) {
      if (taille == 0) return ZUV_ERR_FORMAT_PACKAGE;
      if (type == 'D' && taille != 4) return ZUV_ERR_FORMAT_PACKAGE;
      if ((type == 'I' || type == 'U') && taille != 1 && taille != 2 && taille != 4)
        return ZUV_ERR_FORMAT_PACKAGE;
      s += taille;
    } else if (type == 'D' || type == 'I' || type == 'U') {
      return ZUV_ERR_FORMAT_PACKAGE;
    }
    table->types[c] = type;
    table->tailles[c] = taille;
  }
  const uint64_t v = table->colonnes_variables;
  const uint64_t lignes = table->nombre_lignes;
  if (lignes > 0) {
    if (v == 0 && (table->taille_ligne != s || table->taille_donnees != s * lignes))
      return ZUV_ERR_FORMAT_PACKAGE;
    if (v > 0 && (table->taille_ligne < s + v || table->taille_donnees < lignes * (s + v)))
      return ZUV_ERR_FORMAT_PACKAGE;
  }
  table->offset_donnees = position(fichier);
  return ZUV_OK;
}

uint16_t usSTSSIpkg_ControlerDonneesTable(std::FILE* fichier, TableZuv* table) {
  if (fichier == nullptr || table == nullptr) return ZUV_ERR_ARGUMENT;
  std::vector<uint8_t> donnees;
  const uint16_t cr = lire_donnees(fichier, *table, donnees);
  return cr != ZUV_OK ? cr : controler(*table, donnees);
}

uint16_t usSTSSIpkg_IndexerTable(std::FILE* fichier, TableZuv* table) {
  if (fichier == nullptr || table == nullptr) return ZUV_ERR_ARGUMENT;
  std::vector<uint8_t> donnees;
  const uint16_t cr = lire_donnees(fichier, *table, donnees);
  return cr != ZUV_OK ? cr : indexer(*table, donnees);
}

namespace {

uint16_t instancier(std::FILE* f, PackageZuv* p) {
  if (!bSTSSIpkg_ControlCRC(f, p)) return ZUV_ERR_CRC_PACKAGE;
  const auto taille = taille_fichier(f);
  if (!taille) return ZUV_ERR_FICHIER_PACKAGE;
  uint16_t cr = usSTSSIpkg_ChargerEnTetePackage(f, p);
  if (cr != ZUV_OK) return cr;
  // The first table follows the header line and its 0x1A, where the header step left the file.
  uint64_t pos = position(f);
  std::vector<uint8_t> donnees;
  TableZuv* derniere = nullptr;
  while (pos < *taille) {
    auto t = std::make_unique<TableZuv>();
    if (::fseeko(f, static_cast<off_t>(pos), SEEK_SET) != 0) return ZUV_ERR_FICHIER_PACKAGE;
    cr = usSTSSIpkg_ChargerEnTeteFixeTable(f, t.get());
    if (cr == ZUV_OK) cr = usSTSSIpkg_ChargerEnTeteVarTable(f, t.get());
    if (cr == ZUV_OK) cr = lire_donnees(f, *t, donnees);
    if (cr == ZUV_OK) cr = controler(*t, donnees);
    if (cr == ZUV_OK) cr = indexer(*t, donnees);
    if (cr == ZUV_ERR_ARGUMENT || cr == ZUV_ERR_MEMOIRE) return cr;
    if (cr != ZUV_OK) return ZUV_ERR_FORMAT_PACKAGE;
    pos = t->offset_donnees + t->taille_donnees;
    TableZuv* brut = t.get();
    p->tables.push_back(std::move(t));
    (derniere == nullptr ? p->premiere : derniere->suivante) = brut;
    derniere = brut;
  }
  p->nombre_tables = static_cast<uint8_t>(std::min<std::size_t>(p->tables.size(), 255));
  return ZUV_OK;
}

}  // namespace

uint16_t usSTSSIpkg_InstancierPackage(const char* chemin, PackageZuv** package) {
  etat_packages().hote_petit_boutien = std::endian::native == std::endian::little;
  if (package == nullptr) return ZUV_ERR_ARGUMENT;
  *package = nullptr;
  if (vide(chemin)) return ZUV_ERR_ARGUMENT;
  std::FILE* f = std::fopen(chemin, "rb");
  if (f == nullptr) return ZUV_ERR_FICHIER_PACKAGE;
  PackageZuv* p = nullptr;
  uint16_t cr;
  try {
    p = new PackageZuv;
    p->chemin = chemin;
    cr = instancier(f, p);
  } catch (const std::bad_alloc&) {
    cr = ZUV_ERR_MEMOIRE;
  }
  std::fclose(f);
  if (cr != ZUV_OK) {
    usSTSSIpkg_LibererPackage(&p);
    return cr;
  }
  *package = p;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_LibererPackage(PackageZuv** package) {
  if (package == nullptr || *package == nullptr) return ZUV_ERR_ARGUMENT;
  for (auto& t : (*package)->tables) vSTSSIpkg_free(t->donnees);
  delete *package;
  *package = nullptr;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_ConsulterTable(const char* nom, PackageZuv* package, uint8_t* trouve,
                                   uint32_t* nombre_lignes) {
  if (vide(nom) || package == nullptr || trouve == nullptr || nombre_lignes == nullptr)
    return ZUV_ERR_ARGUMENT;
  const TableZuv* t = chercher(package, nom);
  *trouve = t != nullptr;
  if (t != nullptr) *nombre_lignes = t->nombre_lignes;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_PreChargerTable(const char* nom, PackageZuv* package) {
  if (vide(nom) || package == nullptr) return ZUV_ERR_ARGUMENT;
  TableZuv* t = chercher(package, nom);
  if (t == nullptr) return ZUV_ERR_TABLE_INCONNUE;
  if (t->donnees != nullptr || t->taille_donnees == 0) return ZUV_OK;
  std::FILE* f = std::fopen(package->chemin.c_str(), "rb");
  if (f == nullptr) return ZUV_ERR_FICHIER_PACKAGE;
  auto* donnees = static_cast<uint8_t*>(pvSTSSIpkg_malloc(t->taille_donnees));
  uint16_t cr = ZUV_OK;
  if (donnees == nullptr)
    cr = ZUV_ERR_MEMOIRE;
  else if (!lire_a(f, t->offset_donnees, donnees, t->taille_donnees))
    cr = ZUV_ERR_FICHIER_PACKAGE;
  std::fclose(f);
  if (cr != ZUV_OK) {
    vSTSSIpkg_free(donnees);
    return cr;
  }
  t->donnees = donnees;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_DeChargerTable(const char* nom, PackageZuv* package) {
  if (vide(nom) || package == nullptr) return ZUV_ERR_ARGUMENT;
  TableZuv* t = chercher(package, nom);
  if (t == nullptr) return ZUV_ERR_TABLE_INCONNUE;
  vSTSSIpkg_free(t->donnees);
  t->donnees = nullptr;
  return ZUV_OK;
}

uint16_t usSTSSIpkg_OuvrirTable(const char* nom, uint8_t pourcentage, PackageZuv* package,
                                TableOuverte** table) {
  if (table == nullptr) return ZUV_ERR_ARGUMENT;
  *table = nullptr;
  if (vide(nom) || package == nullptr) return ZUV_ERR_ARGUMENT;
  TableZuv* t = chercher(package, nom);
  if (t == nullptr) return ZUV_ERR_TABLE_INCONNUE;
  TableOuverte* h = new (std::nothrow) TableOuverte;
  if (h == nullptr) return ZUV_ERR_MEMOIRE;
  h->package = package;
  h->table = t;
  if (!variable(*t)) {
    colonnes_fixes(*t, h->tailles_colonnes, h->offsets_colonnes);
    h->longueur_ligne = t->taille_ligne;
  }
  if (t->taille_donnees > 0 && t->donnees == nullptr) {
    const uint64_t p = pourcentage == 0 ? 10 : pourcentage;
    uint64_t taille = std::max<uint64_t>(uint64_t{t->taille_donnees} * p / 100,
                                         t->taille_ligne + (variable(*t) ? MARGE_LIGNE_VARIABLE : 0));
    taille = (taille + TAILLE_BLOC_PAGE - 1) / TAILLE_BLOC_PAGE * TAILLE_BLOC_PAGE;
    h->taille_page = std::min<uint64_t>(taille, t->taille_donnees);
    h->fichier = std::fopen(package->chemin.c_str(), "rb");
    uint16_t cr = ZUV_OK;
    if (h->fichier == nullptr) cr = ZUV_ERR_FICHIER_PACKAGE;
    if (cr == ZUV_OK) {
      h->page = static_cast<uint8_t*>(pvSTSSIpkg_malloc(h->taille_page));
      if (h->page == nullptr) cr = ZUV_ERR_MEMOIRE;
    }
    if (cr == ZUV_OK) cr = charger_page(h, 0);
    if (cr != ZUV_OK) {
      vSTSSIpkg_FermerTable(&h);
      return cr;
    }
  }
  *table = h;
  return ZUV_OK;
}

void vSTSSIpkg_FermerTable(TableOuverte** table) {
  if (table == nullptr || *table == nullptr) return;
  if ((*table)->fichier != nullptr) std::fclose((*table)->fichier);
  vSTSSIpkg_free((*table)->page);
  delete *table;
  *table = nullptr;
}

uint16_t usSTSSIpkg_ChargerPageCache(TableOuverte* table, uint64_t offset) {
  if (table == nullptr || table->page == nullptr || table->fichier == nullptr)
    return ZUV_ERR_ARGUMENT;
  const uint64_t taille = taille_donnees(table);
  const uint64_t debut =
      offset > taille - table->taille_page ? taille - table->taille_page : offset;
  return charger_page(table, debut);
}

void vSTSSIpkg_AnalyserLigneTable(TableOuverte* table) {
  if (table == nullptr || table->ligne == 0 || !variable(*table->table)) return;
  colonnes_ligne(table, table->offset_ligne, table->longueur_ligne, table->tailles_colonnes,
                 table->offsets_colonnes);
}

bool bSTSSIpkg_AtteindreLigne(TableOuverte* table, uint64_t ligne, const PositionLigne* sauvee,
                              PositionLigne* position) {
  if (table == nullptr) return false;
  const TableZuv& t = *table->table;
  const uint64_t c = table->ligne;
  uint64_t cible;
  if (sauvee == nullptr)
    cible = ligne >= 1 ? ligne : c + 1;
  else
    cible = ligne >= 1 ? sauvee->ligne + ligne - 1 : sauvee->ligne + 1;
  if (cible == 0 || cible > t.nombre_lignes) return false;
  if (!variable(t)) {
    const uint64_t offset = (cible - 1) * t.taille_ligne;
    return rendre_courante(table, cible, offset, t.taille_ligne, position);
  }
  uint64_t i = 1, offset = 0;
  if (c >= 1 && cible >= c) {
    i = c;
    offset = table->offset_ligne;
  }
  std::optional<uint64_t> n = longueur_ligne_ouverte(table, offset);
  for (; n && i < cible; ++i) {
    offset += *n;
    n = longueur_ligne_ouverte(table, offset);
  }
  return n && rendre_courante(table, cible, offset, *n, position);
}

bool bSTSSIpkg_RechercherLigne(TableOuverte* table, uint8_t colonne, const uint8_t* cle,
                               uint64_t longueur_cle, bool continuer, PositionLigne* position) {
  if (table == nullptr || colonne == 0 || cle == nullptr) return false;
  const TableZuv& t = *table->table;
  if (t.nombre_lignes == 0 || colonne > colonnes(t)) return false;
  const bool fixe = colonne <= t.colonnes_fixes;
  if ((fixe && longueur_cle == 0) || longueur_cle > t.tailles[colonne - 1]) return false;

  // The key in file order.
  std::vector<uint8_t> k(cle, cle + longueur_cle);
  const char type = t.types[colonne - 1];
  if (type == 'I' || type == 'U') vSTSSIpkg_RealigneDonnee(k.data(), k.size());
  if (type == 'D') vSTSSIpkg_RealigneDonnee(k.data(), std::min<uint64_t>(2, k.size()));

  uint64_t ligne = 1, offset = 0;
  if (continuer) {
    if (table->ligne >= t.nombre_lignes) return false;
    if (table->ligne >= 1) {
      ligne = table->ligne + 1;
      offset = table->offset_ligne + table->longueur_ligne;
    }
  }
  uint64_t derniere = t.nombre_lignes;
  if (colonne == t.colonne_cle && t.index_ligne) {
    const auto& index = *t.index_ligne;
    if (k.empty()) {
      // Empty keys stand before the first indexed line.
      uint64_t premiere = t.nombre_lignes + 1;
      for (uint64_t l : index)
        if (l != AUCUNE_LIGNE) premiere = std::min(premiere, l);
      if (ligne >= premiere) return false;
      derniere = premiere - 1;
    } else {
      const uint8_t b = k[0];
      if (index[b] == AUCUNE_LIGNE) return false;
      if (ligne < index[b]) {
        ligne = index[b];
        offset = (*t.index_offset)[b];
      }
      if (continuer) {
        for (std::size_t s = b + 1u; s < TAILLE_INDEX; ++s)
          if (index[s] != AUCUNE_LIGNE) {
            if (ligne >= index[s]) return false;
            derniere = index[s] - 1;
            break;
          }
      }
    }
  }

  const bool page_avant = table->page_chargee;
  const uint64_t debut_avant = table->debut_page;
  std::vector<uint64_t> tailles, offsets;
  for (; ligne <= derniere; ++ligne) {
    const auto n = longueur_ligne_ouverte(table, offset);
    if (!n || !colonnes_ligne(table, offset, *n, tailles, offsets)) break;
    // A fixed column matches on its first bytes, a variable one on its whole value.
    if (fixe || tailles[colonne - 1] == k.size()) {
      if (k.empty()) return rendre_courante(table, ligne, offset, *n, position);
      const uint8_t* valeur = acceder(table, offset + offsets[colonne - 1], k.size());
      if (valeur == nullptr) break;
      if (std::memcmp(valeur, k.data(), k.size()) == 0)
        return rendre_courante(table, ligne, offset, *n, position);
    }
    offset += *n;
  }
  if (page_avant && table->page != nullptr) charger_page(table, debut_avant);
  return false;
}

bool bSTSSIpkg_LireLigne(TableOuverte* table, uint8_t colonne, uint8_t* destination,
                         uint64_t taille, uint64_t* longueur) {
  if (table == nullptr || destination == nullptr || taille == 0 || longueur == nullptr ||
      table->ligne == 0 || colonne > colonnes(*table->table))
    return false;
  if (colonne == 0) {
    if (taille < table->longueur_ligne) return false;
    const uint8_t* ligne = acceder(table, table->offset_ligne, table->longueur_ligne);
    if (ligne == nullptr) return false;
    std::memcpy(destination, ligne, table->longueur_ligne);
    *longueur = table->longueur_ligne;
    return true;
  }
  const uint64_t n = table->tailles_colonnes[colonne - 1];
  if (taille < n) return false;
  *longueur = 0;
  if (n == 0) return true;
  const uint8_t* valeur = acceder(table, table->offset_ligne + table->offsets_colonnes[colonne - 1], n);
  if (valeur == nullptr) return false;
  std::memcpy(destination, valeur, n);
  const char type = table->table->types[colonne - 1];
  if (type == 'I' || type == 'U') vSTSSIpkg_RealigneDonnee(destination, n);
  if (type == 'D') vSTSSIpkg_RealigneDonnee(destination, 2);
  *longueur = n;
  return true;
}

uint16_t usSTSSIpkg_TranscrireUShort(const uint8_t* octets, uint64_t taille) {
  if (octets == nullptr || taille == 0) return 0;
  if (taille == 1) return octets[0];
  return octets::lire_u16(octets);
}

int16_t sSTSSIpkg_TranscrireShort(const uint8_t* octets, uint64_t taille) {
  if (octets == nullptr || taille == 0) return 0;
  if (taille == 1) return static_cast<int8_t>(octets[0]);
  return static_cast<int16_t>(octets::lire_u16(octets));
}

uint32_t ulSTSSIpkg_TranscrireULong(const uint8_t* octets, uint64_t taille) {
  if (octets == nullptr || taille == 0) return 0;
  return static_cast<uint32_t>(octets::lire_be(octets, std::min<uint64_t>(taille, 4)));
}

int32_t lSTSSIpkg_TranscrireLong(const uint8_t* octets, uint64_t taille) {
  if (octets == nullptr || taille == 0) return 0;
  const std::size_t n = std::min<uint64_t>(taille, 4);
  uint32_t v = static_cast<uint32_t>(octets::lire_be(octets, n));
  if (n < 4 && (octets[0] & 0x80) != 0) v |= ~uint32_t{0} << (8 * n);
  return static_cast<int32_t>(v);
}

void vSTSSIpkg_TranscrireUPourTable(uint32_t valeur, uint8_t* destination, uint64_t taille) {
  if (destination == nullptr || taille == 0) return;
  octets::ecrire_be(destination, valeur, std::min<uint64_t>(taille, 4));
}

void vSTSSIpkg_TranscrirePourTable(int32_t valeur, uint8_t* destination, uint64_t taille) {
  vSTSSIpkg_TranscrireUPourTable(static_cast<uint32_t>(valeur), destination, taille);
}

void vSTSSIpkg_RealigneDonnee(uint8_t* octets, uint64_t longueur) {
  if (octets == nullptr || longueur < 2 || !etat_packages().hote_petit_boutien) return;
  std::reverse(octets, octets + longueur);
}

void* pvSTSSIpkg_malloc(uint64_t taille) {
  void* bloc = std::malloc(taille == 0 ? 1 : taille);
  if (bloc == nullptr)
    ++etat_packages().echecs_allocation;
  else
    ++etat_packages().blocs_alloues;
  return bloc;
}

void vSTSSIpkg_free(void* bloc) {
  if (bloc == nullptr) return;
  --etat_packages().blocs_alloues;
  std::free(bloc);
}

void vSTSSIpkg_DemarrerTrace() { etat_packages().trace = true; }
void vSTSSIpkg_ArreterTrace() { etat_packages().trace = false; }

}  // namespace thelvane::tarif
