/*
 * Writes and reads length-prefixed messages held in byte strings. A message is built front to
 * back: prefix, group 1, group 2 when wanted, end marker. RecordApiKW::lire takes the groups
 * alone, so a caller strips the prefix and end marker first; it checks the lengths and keeps
 * offsets into its own copy of the bytes. The field accessors go through champ, and find nothing
 * until a lire has succeeded.
 */
#include "protocole_apikw.h"

#include <cstring>

namespace {
// Eleven digits reach at most 99999999999, far below the uint64_t limit, so the sum in nombre
// cannot overflow.
constexpr std::size_t kChiffresMax = 11;
}

void ApiKW_AjouterLongueur(std::string& sortie, uint64_t valeur) {
  if (valeur < 0x80) {
    sortie.push_back(static_cast<char>(valeur));
    return;
  }
  int n = valeur < 0x100 ? 1 : valeur < 0x10000 ? 2 : valeur < 0x1000000 ? 3 : 4;
  sortie.push_back(static_cast<char>(0x80 + n));
  for (int i = n - 1; i >= 0; --i) sortie.push_back(static_cast<char>((valeur >> (8 * i)) & 0xFF));
}

void ApiKW_AjouterGroupe(std::string& sortie, uint16_t id, const std::vector<ChampApiKW>& champs) {
  // The coded length ahead of the content varies in size with its value, so the content must be
  // complete before the head is written.
  std::string contenu;
  for (const ChampApiKW& c : champs) {
    ApiKW_AjouterLongueur(contenu, c.longueur);
    if (c.longueur != 0) contenu.append(reinterpret_cast<const char*>(c.octets), c.longueur);
  }
  sortie.push_back(static_cast<char>(id >> 8));
  sortie.push_back(static_cast<char>(id & 0xFF));
  ApiKW_AjouterLongueur(sortie, contenu.size());
  sortie += contenu;
}

std::string ApiKW_Decimal(uint64_t n) { return std::to_string(n); }

std::string ApiKW_Requete(int32_t fonction, const std::vector<ChampApiKW>& arguments,
                          bool avec_groupe2) {
  std::string m(kApiKWPrefixeRequete);
  // A negative number is written as 0; cast directly, -1 would become a 20-digit number. The text
  // needs a named local because the field only points at its bytes.
  const std::string numero = ApiKW_Decimal(static_cast<uint64_t>(fonction < 0 ? 0 : fonction));
  ApiKW_AjouterGroupe(m, 1, {ChampApiKW::texte(numero)});
  if (avec_groupe2) ApiKW_AjouterGroupe(m, 2, arguments);
  m += kApiKWFin;
  return m;
}

std::string ApiKW_Reponse(int32_t fonction, uint16_t resultat,
                          const std::vector<ChampApiKW>* groupe2) {
  std::string m(kApiKWPrefixeReponse);
  const std::string numero = ApiKW_Decimal(static_cast<uint64_t>(fonction < 0 ? 0 : fonction));
  const std::string r = ApiKW_Decimal(resultat);
  ApiKW_AjouterGroupe(m, 1, {ChampApiKW::texte(numero), ChampApiKW::texte(r)});
  // Null leaves group 2 out, while an empty vector still writes it, as 00 02 00.
  if (groupe2 != nullptr) ApiKW_AjouterGroupe(m, 2, *groupe2);
  m += kApiKWFin;
  return m;
}

std::string ApiKW_Refus() {
  std::string m(kApiKWRefusFonction);
  m += kApiKWFin;
  return m;
}

std::optional<std::pair<uint64_t, uint64_t>> ApiKW_LireLongueur(const uint8_t* p, uint64_t n) {
  if (n == 0) return std::nullopt;
  const uint8_t b = p[0];
  if (b < 0x80) return std::pair<uint64_t, uint64_t>{b, 1};
  const uint64_t k = b - 0x80u;
  // Capping k at 4 keeps v within 32 bits; the second test keeps the loop inside the n bytes.
  if (k > 4 || k + 1 > n) return std::nullopt;
  uint64_t v = 0;
  for (uint64_t i = 1; i <= k; ++i) v = v << 8 | p[i];
  return std::pair<uint64_t, uint64_t>{v, k + 1};
}

bool RecordApiKW::lire(const uint8_t* octets, uint64_t longueur) {
  // Emptied before any check and refilled only once the last group has passed, so a refusal
  // halfway leaves no fields behind.
  groupes_.clear();
  octets_.reset();
  if (octets == nullptr) return longueur == 0;
  uint64_t p = 0;
  std::vector<Groupe> groupes;
  while (p < longueur) {
    if (longueur - p < 3) return false;
    Groupe g{static_cast<uint16_t>(octets[p] << 8 | octets[p + 1]), {}};
    p += 2;
    const auto l = ApiKW_LireLongueur(octets + p, longueur - p);
    // The coded length took no more bytes than remained, so this subtraction cannot wrap.
    if (!l || l->first > longueur - p - l->second) return false;
    p += l->second;
    const uint64_t fin = p + l->first;
    while (p < fin) {
      const auto lc = ApiKW_LireLongueur(octets + p, fin - p);
      if (!lc || lc->first > fin - p - lc->second) return false;
      p += lc->second;
      g.champs.emplace_back(p, lc->first);
      p += lc->first;
    }
    groupes.push_back(std::move(g));
  }
  octets_ = std::make_shared<const std::string>(reinterpret_cast<const char*>(octets), longueur);
  groupes_ = std::move(groupes);
  return true;
}

std::optional<ChampApiKW> RecordApiKW::champ(uint16_t groupe, int32_t n) const {
  for (const Groupe& g : groupes_) {
    if (g.id != groupe) continue;
    if (n < 1 || static_cast<std::size_t>(n) > g.champs.size()) return std::nullopt;
    const auto [offset, longueur] = g.champs[static_cast<std::size_t>(n - 1)];
    // A present but empty field has null bytes; an absent one gives none.
    if (longueur == 0) return ChampApiKW();
    return ChampApiKW(octets_->data() + offset, longueur);
  }
  return std::nullopt;
}

std::optional<uint64_t> RecordApiKW::nombre(uint16_t groupe, int32_t n) const {
  const auto c = champ(groupe, n);
  if (!c || c->longueur == 0 || c->longueur > kChiffresMax) return std::nullopt;
  uint64_t v = 0;
  for (uint64_t i = 0; i < c->longueur; ++i) {
    const uint8_t d = c->octets[i];
    if (d < '0' || d > '9') return std::nullopt;
    v = v * 10 + (d - '0');
  }
  return v;
}

std::string RecordApiKW::texte(uint16_t groupe, int32_t n, std::size_t max) const {
  const auto c = champ(groupe, n);
  if (!c || c->longueur == 0) return {};
  std::string_view v = c->vue();
  if (const std::size_t z = v.find('\0'); z != std::string_view::npos) v = v.substr(0, z);
  return std::string(v.substr(0, max));
}

char RecordApiKW::caractere(uint16_t groupe, int32_t n) const {
  const auto c = champ(groupe, n);
  return c && c->longueur != 0 ? static_cast<char>(c->octets[0]) : '\0';
}

bool ApiKW_Termine(const uint8_t* octets, uint64_t longueur) {
  // The size is tested first: with fewer than 5 bytes the subtraction would point before the
  // buffer.
  return octets != nullptr && longueur >= kApiKWFin.size() &&
         std::memcmp(octets + longueur - kApiKWFin.size(), kApiKWFin.data(), kApiKWFin.size()) == 0;
}

int32_t Requete_NumeroFonction(const uint8_t* record, uint64_t longueur) {
  RecordApiKW r;
  if (!r.lire(record, longueur)) return 0;
  const auto n = r.nombre(1, 1);
  // An 11-digit value can exceed int32_t: 99999999999 passes nombre but gives 0 here.
  return n && *n <= 0x7FFFFFFF ? static_cast<int32_t>(*n) : 0;
}
