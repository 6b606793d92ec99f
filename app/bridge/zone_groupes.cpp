#include "zone_groupes.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "services_pont.h"
#include "longueur_codee.h"

ZoneGroupes ZoneFacture;

namespace {

// The application writes its coded lengths with the full-byte thresholds and reads a lone 0x80
// as 0 (longueur_codee.h).
namespace lc = thelvane::longueur_codee;

// Bytes of the coded form of `longueur`; 0 when it has none.
constexpr uint64_t taille_longueur(uint64_t longueur) {
  return lc::taille(longueur, lc::SEUILS_PLEINS);
}

// Writes the coded form at `p` (room for taille_longueur bytes); the bytes written.
uint64_t ecrire_longueur(uint8_t* p, uint64_t longueur) {
  return lc::ecrire(p, longueur, lc::SEUILS_PLEINS);
}

// The coded length at `offset` of `octets`; nullopt when its first byte is above 0x84 or when
// one of its bytes lies at or past the end of `octets`.
std::optional<lc::Lue> lire_longueur(std::span<const uint8_t> octets, uint64_t offset) {
  return lc::lire(octets, offset, lc::LECTURE_APPLICATION);
}

// Message box flags: information icon, one OK button.
constexpr int32_t kBoiteInformation = 0;

// A group as a walk found it, every byte of it inside the used zone. Offsets are from the
// start of the zone given.
struct Groupe {
  uint64_t debut;
  uint16_t id;
  uint64_t tete;     // 2 + the size of the coded content length
  uint64_t contenu;  // the content length
  uint64_t debut_contenu() const { return debut + tete; }
  uint64_t fin() const { return debut + tete + contenu; }
};

// A field inside its group's content.
struct Champ {
  uint64_t debut;
  uint64_t tete;  // size of its coded length
  uint64_t longueur;
  uint64_t donnees() const { return debut + tete; }
  uint64_t fin() const { return debut + tete + longueur; }
};

// The coded length at `p`, with `dispo` bytes readable from there, as lire_longueur reads it;
// false where lire_longueur gives nothing. Every walk goes through it, so it works on plain
// values.
inline bool decoder_longueur(const uint8_t* p, uint64_t dispo, uint64_t& longueur,
                             uint64_t& taille) {
  if (dispo == 0) return false;
  const uint8_t b = p[0];
  if (b <= 0x80) {
    longueur = b == 0x80 ? 0 : b;  // a lone 0x80 reads as 0
    taille = 1;
    return true;
  }
  const uint64_t n = b - 0x80u;
  if (n > lc::OCTETS_ANNONCES_MAX || dispo <= n) return false;
  uint64_t v = 0;
  for (uint64_t i = 1; i <= n; ++i) v = v << 8 | p[i];
  longueur = v;
  taille = n + 1;
  return true;
}

// The group at `debut` of the `utilise` bytes at `zone` into `g`; false when its id, its coded
// length or its content would run past the used zone.
inline bool groupe_a(const uint8_t* zone, uint64_t utilise, uint64_t debut, Groupe& g) {
  if (utilise < 2 || debut > utilise - 2) return false;
  uint64_t longueur = 0, taille = 0;
  if (!decoder_longueur(zone + debut + 2, utilise - debut - 2, longueur, taille)) return false;
  const uint64_t tete = 2 + taille;
  if (longueur > utilise - debut - tete) return false;
  g = Groupe{debut, static_cast<uint16_t>(zone[debut] << 8 | zone[debut + 1]), tete, longueur};
  return true;
}

// The group at `debut`, or nullopt when its id, its coded length or its content would run past
// the used zone.
std::optional<Groupe> lire_groupe(std::span<const uint8_t> zone, uint64_t debut) {
  Groupe g;
  if (!groupe_a(zone.data(), zone.size(), debut, g)) return std::nullopt;
  return g;
}

enum class Issue { trouve, absent, malforme };

struct Recherche {
  Issue issue;
  Groupe groupe;  // when found
  uint64_t fin;   // where the walk stopped: the used length, or a malformed group's offset
};

// Walks the groups from offset 0 and stops at the o-th group for which `correspond(id)` holds.
template <class Correspond>
Recherche chercher(std::span<const uint8_t> zone, int32_t o, Correspond correspond) {
  int64_t compte = 0;
  uint64_t offset = 0;
  while (offset < zone.size()) {
    const auto g = lire_groupe(zone, offset);
    if (!g) return {Issue::malforme, {}, offset};
    if (correspond(g->id) && ++compte == o) return {Issue::trouve, *g, offset};
    offset = g->fin();
  }
  return {Issue::absent, {}, offset};
}

// The groups of the last zone searched on this thread, so that reading a zone occurrence by
// occurrence does not walk it again from its start each time. The memo keeps a copy of the bytes
// it walked, and trusts a group it holds only once the zone's bytes up to that group's content
// compare equal to the copy (comparing bytes in a row costs far less than stepping from group to
// group). A walk's answer depends on nothing but those bytes and the used length, so the memo
// answers what a fresh walk answers, whatever changed the zone in between: this library's
// editors, the zone's owner or another zone laid at the same address. Where the bytes differ,
// the groups from the first difference on are forgotten and walked again.
class MemoZone {
 public:
  // Occurrence o (1 and more) of group g of the zone, as chercher finds it.
  Recherche chercher(std::span<const uint8_t> zone, int32_t g, int32_t o) {
    if (zone.data() != zone_) {
      zone_ = zone.data();
      tronquer(0);
    }
    // Only groups that lie whole inside the used length stand.
    std::size_t garde = chaine_.size();
    while (garde > 0 && chaine_[garde - 1].fin() > zone.size()) --garde;
    if (garde < chaine_.size()) tronquer(garde);

    Position p = situer(g, o);
    const uint64_t verifie = p.trouve ? chaine_[p.index].debut_contenu() : couvert();
    if (verifie != 0 && std::memcmp(zone.data(), copie_.data(), verifie) != 0) {
      const uint64_t ecart = premier_ecart(zone, verifie);
      std::size_t n = 0;
      while (n < chaine_.size() && chaine_[n].fin() <= ecart) ++n;
      tronquer(n);
      p = situer(g, o);
    }
    if (p.trouve) {
      curseur_ = {g, o, p.index};
      return {Issue::trouve, chaine_[p.index], chaine_[p.index].debut};
    }

    // Beyond the groups known, a walk of the zone itself, which the memo then takes in.
    const uint64_t debut_copie = couvert();
    int64_t compte = p.compte;
    uint64_t offset = debut_copie;
    Recherche r{Issue::absent, {}, zone.size()};
    while (offset < zone.size()) {
      const auto gr = lire_groupe(zone, offset);
      if (!gr) {
        r = {Issue::malforme, {}, offset};
        break;
      }
      chaine_.push_back(*gr);
      offset = gr->fin();
      if (gr->id == g && ++compte == o) {
        curseur_ = {g, o, chaine_.size() - 1};
        r = {Issue::trouve, *gr, gr->debut};
        break;
      }
    }
    copie_.insert(copie_.end(), zone.begin() + static_cast<std::ptrdiff_t>(debut_copie),
                  zone.begin() + static_cast<std::ptrdiff_t>(couvert()));
    return r;
  }

 private:
  struct Curseur {
    int32_t id = -1;
    int64_t compte = 0;  // chaine_[index] is occurrence `compte` of `id`
    std::size_t index = 0;
  };
  struct Position {
    bool trouve;
    std::size_t index;  // when found
    int64_t compte;     // otherwise, the occurrences of the id among the groups known
  };

  uint64_t couvert() const { return chaine_.empty() ? 0 : chaine_.back().fin(); }

  // Occurrence o of g among the groups known, from where the last search of g stopped when
  // that lies before it.
  Position situer(int32_t g, int32_t o) const {
    std::size_t i = 0;
    int64_t compte = 0;
    if (curseur_.id == g && curseur_.index < chaine_.size() && curseur_.compte <= o) {
      i = curseur_.index;
      compte = curseur_.compte - 1;
    }
    for (; i < chaine_.size(); ++i)
      if (chaine_[i].id == g && ++compte == o) return {true, i, compte};
    return {false, 0, compte};
  }

  // The offset of the first byte below n where the zone and the copy differ (n when none).
  uint64_t premier_ecart(std::span<const uint8_t> zone, uint64_t n) const {
    constexpr uint64_t kPas = 64;
    uint64_t i = 0;
    while (i + kPas <= n && std::memcmp(zone.data() + i, copie_.data() + i, kPas) == 0) i += kPas;
    while (i < n && zone[i] == copie_[i]) ++i;
    return i;
  }

  // Keeps the first n groups known.
  void tronquer(std::size_t n) {
    chaine_.resize(n);
    copie_.resize(couvert());
    if (curseur_.index >= n) curseur_ = {};
  }

  const uint8_t* zone_ = nullptr;
  std::vector<Groupe> chaine_;  // the groups from offset 0, back to back
  std::vector<uint8_t> copie_;  // the zone's bytes up to the end of the last of them
  Curseur curseur_;
};

// Zones larger than this are walked without a memo: the copy would cost more than it saves.
constexpr std::size_t kMemoTailleMax = 256 * 1024;

// A search past the zone's first group.
[[gnu::noinline]] Recherche chercher_plus_loin(std::span<const uint8_t> zone, int32_t g,
                                               int32_t o) {
  if (o <= 0 || zone.empty() || zone.size() > kMemoTailleMax)
    return chercher(zone, o, [g](uint16_t id) { return id == g; });
  thread_local MemoZone memo;
  return memo.chercher(zone, g, o);
}

// A zone handed from the group sought (a record's stretch, a group being filled) is answered
// from its first group alone.
inline bool en_tete(std::span<const uint8_t> zone, int32_t g, int32_t o) {
  return o == 1 && zone.size() >= 2 && (zone[0] << 8 | zone[1]) == g;
}

Recherche chercher_groupe(std::span<const uint8_t> zone, int32_t g, int32_t o) {
  if (en_tete(zone, g, o)) {
    Recherche r{Issue::trouve, {}, 0};
    if (!groupe_a(zone.data(), zone.size(), 0, r.groupe)) r.issue = Issue::malforme;
    return r;
  }
  return chercher_plus_loin(zone, g, o);
}

std::span<const uint8_t> vue(const uint8_t* zone, uint64_t utilise) {
  if (zone == nullptr) return {};
  return {zone, utilise};
}

enum class IssueChamp { trouve, absent, malforme };

// Field n of the group: the walk skips n - 1 fields while it stays inside the content; a field
// that starts at the content's end does not exist; a field that runs past it is malformed.
inline IssueChamp chercher_champ(std::span<const uint8_t> zone, const Groupe& g, int32_t n,
                                 Champ& champ) {
  if (n <= 0) return IssueChamp::absent;
  const auto contenu = zone.first(g.fin());
  uint64_t offset = g.debut_contenu();
  // Fields of fewer than 128 bytes (one byte of coded length) are stepped over directly.
  int32_t i = 1;
  while (i < n && offset < g.fin() && contenu[offset] < 0x80) {
    const uint64_t suite = offset + 1 + contenu[offset];
    if (suite > g.fin()) return IssueChamp::malforme;
    offset = suite;
    ++i;
  }
  for (;; ++i) {
    if (offset >= g.fin()) return IssueChamp::absent;
    uint64_t longueur = 0, taille = 0;
    if (!decoder_longueur(contenu.data() + offset, g.fin() - offset, longueur, taille) ||
        longueur > g.fin() - offset - taille)
      return IssueChamp::malforme;
    if (i == n) {
      champ = Champ{offset, taille, longueur};
      return IssueChamp::trouve;
    }
    offset += taille + longueur;
  }
}

// Group o of g and its field n into `p`, both well formed; false otherwise.
struct Place {
  Groupe groupe;
  Champ champ;
};
inline bool localiser(std::span<const uint8_t> zone, int32_t g, int32_t o, int32_t n, Place& p) {
  if (en_tete(zone, g, o)) {
    if (!groupe_a(zone.data(), zone.size(), 0, p.groupe)) return false;
  } else {
    const Recherche r = chercher_plus_loin(zone, g, o);
    if (r.issue != Issue::trouve) return false;
    p.groupe = r.groupe;
  }
  return chercher_champ(zone, p.groupe, n, p.champ) == IssueChamp::trouve;
}

// Change of the group's coded length when its content becomes `contenu`; nullopt when that
// length has no coded form.
std::optional<int64_t> ecart_tete(const Groupe& g, uint64_t contenu) {
  const uint64_t t = taille_longueur(contenu);
  if (t == 0) return std::nullopt;
  return static_cast<int64_t>(t) - static_cast<int64_t>(g.tete - 2);
}

// Rewrites the coded length at offset 2 of the group, moving the `reste` bytes behind it.
inline int64_t reecrire_longueur(uint8_t* groupe, uint64_t reste, uint64_t ancienne_taille,
                                 uint64_t longueur) {
  const uint64_t nouvelle_taille = taille_longueur(longueur);
  // Nothing behind the coded length moves when it keeps its size.
  if (nouvelle_taille != ancienne_taille)
    std::memmove(groupe + 2 + nouvelle_taille, groupe + 2 + ancienne_taille,
                 reste - 2 - ancienne_taille);
  ecrire_longueur(groupe + 2, longueur);
  return static_cast<int64_t>(nouvelle_taille) - static_cast<int64_t>(ancienne_taille);
}

// An edit grows the used zone by `croissance`: it must fit the capacity.
bool tient(uint64_t capacite, uint64_t utilise, int64_t croissance) {
  if (utilise > capacite) return false;
  return croissance <= 0 || static_cast<uint64_t>(croissance) <= capacite - utilise;
}

// A field edit moves the tail by m, then the group's head by dg: each step must fit (a group
// length written on more bytes than needed shrinks when rewritten, after the tail has moved).
bool tient_etapes(uint64_t capacite, uint64_t utilise, int64_t m, int64_t dg) {
  return tient(capacite, utilise, m) && tient(capacite, utilise, m + dg);
}

void erreur_interne(const char* operation) {
  Pont_BoiteMessage(Fen_Principale(), "Erreur interne", operation, kBoiteInformation);
}

constexpr int32_t kChampsMaxInsertion = 127;

// Inserts a group of k empty fields at p (the start of a group or the used length).
int64_t inserer(uint64_t p, uint8_t* zone, uint64_t capacite, uint64_t utilise, int32_t id,
                int32_t k, const char* operation) {
  const int64_t taille = static_cast<int64_t>(k) + 3;
  if (k < 0 || k > kChampsMaxInsertion || !tient(capacite, utilise, taille)) {
    erreur_interne(operation);
    return 0;
  }
  std::memmove(zone + p + taille, zone + p, utilise - p);
  KOB_Init_struct(id, k, zone + p, capacite - p);
  return taille;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading and stepping.

uint16_t KOB_Get_struct_id(const uint8_t* groupe) {
  return static_cast<uint16_t>(groupe[0] << 8 | groupe[1]);
}

uint64_t KOB_Get_binary(const uint8_t* octets, int32_t n) {
  uint64_t valeur = 0;
  for (int32_t i = 0; i < n; ++i) valeur = valeur << 8 | octets[i];
  return valeur;
}

namespace {
// Size of the coded length at p without a bound: a first byte above 0x84 counts as one byte.
uint64_t taille_lue(const uint8_t* p) {
  return lc::premier_valide(p[0]) ? 1u + lc::octets_annonces(p[0]) : 1u;
}
}  // namespace

uint64_t KOB_Get_length(const uint8_t* longueur) {
  const uint8_t b = longueur[0];
  if (const auto courte = lc::forme_courte(b, lc::LECTURE_APPLICATION)) return courte->longueur;
  if (!lc::premier_valide(b)) return 0;
  return KOB_Get_binary(longueur + 1, static_cast<int32_t>(lc::octets_annonces(b)));
}

uint64_t KOB_Get_struct_length(const uint8_t* groupe) { return KOB_Get_length(groupe + 2); }

uint64_t KOB_Put_length(uint64_t valeur, uint8_t* place) {
  if (place == nullptr) return taille_longueur(valeur);
  return ecrire_longueur(place, valeur);
}

const uint8_t* KOB_First_field(const uint8_t* groupe) { return groupe + 2 + taille_lue(groupe + 2); }

const uint8_t* KOB_Field_data(const uint8_t* champ) { return champ + taille_lue(champ); }

const uint8_t* KOB_Next_struct(const uint8_t* groupe) {
  return KOB_First_field(groupe) + KOB_Get_struct_length(groupe);
}

const uint8_t* KOB_Next_field(const uint8_t* champ) {
  return KOB_Field_data(champ) + KOB_Get_length(champ);
}

int32_t KOB_Struct_exists(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return chercher_groupe(vue(zone, utilise), g, o).issue == Issue::trouve ? 1 : 0;
}

uint64_t KOB_Find_struct(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  const Recherche r = chercher_groupe(vue(zone, utilise), g, o);
  return r.issue == Issue::trouve ? r.groupe.debut : utilise;
}

uint64_t KOB_Find_struct_in_range(int32_t g, int32_t diviseur, int32_t o, const uint8_t* zone,
                                  uint64_t utilise) {
  if (diviseur <= 0) return utilise;
  const Recherche r = chercher(vue(zone, utilise), o,
                               [g, diviseur](uint16_t id) { return id / diviseur == g / diviseur; });
  return r.issue == Issue::trouve ? r.groupe.debut : utilise;
}

int32_t KOB_Find_field(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise,
                       const uint8_t** donnees, uint64_t* longueur) {
  Place p;
  if (!localiser(vue(zone, utilise), g, o, n, p)) return 0;
  if (donnees != nullptr) *donnees = zone + p.champ.donnees();
  if (longueur != nullptr) *longueur = p.champ.longueur;
  return 1;
}

int32_t KOB_Get_field_int(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise,
                          int64_t* nombre) {
  const uint8_t* donnees = nullptr;
  uint64_t longueur = 0;
  if (!KOB_Find_field(g, o, n, zone, utilise, &donnees, &longueur)) return 0;
  int64_t valeur = 0;
  const int code = ChaineVersEntier(reinterpret_cast<const char*>(donnees), longueur, &valeur);
  const bool bon = code == 0 && valeur >= 0;
  if (nombre != nullptr) *nombre = bon ? valeur : 0;
  return bon ? 1 : 0;
}

uint64_t KOB_End_of_zone(const uint8_t*, uint64_t utilise) { return utilise; }

uint8_t* KOB_Zone_at(uint8_t* zone, uint64_t longueur, uint64_t offset) {
  if (zone == nullptr || offset > longueur) return nullptr;
  return zone + offset;
}

uint64_t KOB_Zone_rest(uint64_t longueur, uint64_t offset) {
  return offset > longueur ? 0 : longueur - offset;
}

uint64_t KOB_Zone_span(uint64_t, uint64_t debut, uint64_t fin) {
  return debut > fin ? 0 : fin - debut;
}

int64_t KOB_For_each_struct(const uint8_t* zone, uint64_t utilise, KOB_Fonction_struct fonction) {
  const auto z = vue(zone, utilise);
  uint64_t offset = 0;
  while (offset < z.size()) {
    const auto g = lire_groupe(z, offset);
    if (!g) break;
    if (fonction != nullptr) {
      const int64_t reponse = fonction(g->id, zone + offset, utilise - offset);
      if (reponse != 0) return reponse;
    }
    offset = g->fin();
  }
  return static_cast<int64_t>(offset);
}

// ---------------------------------------------------------------------------------------------
// Editing.

uint64_t KOB_Init_struct(int32_t id, int32_t k, uint8_t* place, uint64_t room) {
  if (place == nullptr || room < 3) return 0;
  if (k >= 0 && k < 0x80 && static_cast<uint64_t>(k) + 3 <= room) {
    // The usual case: a one-byte content length, every field fitting.
    place[0] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> 8);
    place[1] = static_cast<uint8_t>(id);
    place[2] = static_cast<uint8_t>(k);
    static constexpr uint8_t kVides[0x80] = {};
    thelvane::zone_groupes::deplacer(place + 3, kVides, static_cast<uint64_t>(k));
    return static_cast<uint64_t>(k) + 3;
  }
  // As many empty fields as fit beside the group's head; the head grows to 2 + 2 bytes from
  // 128 fields on.
  uint64_t champs = k > 0 ? static_cast<uint64_t>(k) : 0;
  if (champs > room) champs = room;
  while (2 + taille_longueur(champs) + champs > room) --champs;
  place[0] = static_cast<uint8_t>(static_cast<uint32_t>(id) >> 8);
  place[1] = static_cast<uint8_t>(id);
  const uint64_t tete = 2 + ecrire_longueur(place + 2, champs);
  std::memset(place + tete, 0, champs);
  return tete + champs;
}

int64_t KOB_Insert_struct_before(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite,
                                 uint64_t utilise, int32_t id, int32_t k) {
  if (zone == nullptr) return 0;
  const Recherche r = chercher_groupe(vue(zone, utilise), g, o);
  if (r.issue == Issue::malforme) return 0;
  const uint64_t p = r.issue == Issue::trouve ? r.groupe.debut : r.fin;
  return inserer(p, zone, capacite, utilise, id, k, "KOB_Insert_struct_before");
}

int64_t KOB_Insert_struct_after(int32_t g, int32_t o, uint8_t* zone, uint64_t capacite,
                                uint64_t utilise, int32_t id, int32_t k) {
  if (zone == nullptr) return 0;
  const Recherche r = chercher_groupe(vue(zone, utilise), g, o);
  if (r.issue == Issue::malforme) return 0;
  const uint64_t p = r.issue == Issue::trouve ? r.groupe.fin() : r.fin;
  return inserer(p, zone, capacite, utilise, id, k, "KOB_Insert_struct_after");
}

int64_t KOB_Insert_struct_at(uint64_t offset, uint8_t* zone, uint64_t capacite, uint64_t utilise,
                             int32_t id, int32_t k) {
  if (zone == nullptr || offset > utilise) return 0;
  // The offset must be where a group starts (or the end of the zone) in a well-formed stretch.
  const auto z = vue(zone, utilise);
  uint64_t p = 0;
  while (p < offset) {
    const auto gr = lire_groupe(z, p);
    if (!gr) return 0;
    p = gr->fin();
  }
  if (p != offset) return 0;
  return inserer(offset, zone, capacite, utilise, id, k, "KOB_Insert_struct_before");
}

int64_t KOB_Delete_struct(int32_t g, int32_t o, uint8_t* zone, uint64_t utilise) {
  const Recherche r = chercher_groupe(vue(zone, utilise), g, o);
  if (r.issue != Issue::trouve) return 0;
  const Groupe& gr = r.groupe;
  std::memmove(zone + gr.debut, zone + gr.fin(), utilise - gr.fin());
  return -static_cast<int64_t>(gr.fin() - gr.debut);
}

int64_t KOB_Set_struct_length(uint64_t longueur, uint8_t* groupe, uint64_t reste) {
  if (groupe == nullptr || taille_longueur(longueur) == 0) return 0;
  const auto l = lire_longueur({groupe, reste}, 2);
  if (!l) return 0;
  return reecrire_longueur(groupe, reste, l->taille, longueur);
}

// The general path of a field edit (the short one is inline in the header).
int64_t thelvane::zone_groupes::remplacer_champ(int32_t g, int32_t o, int32_t n, uint8_t* zone,
                                                uint64_t capacite, uint64_t utilise,
                                                const void* valeur, uint64_t longueur) {
  Place p;
  if (!localiser(vue(zone, utilise), g, o, n, p)) return 0;
  const Groupe& gr = p.groupe;
  const Champ& ch = p.champ;
  const uint64_t tete = taille_longueur(longueur);
  if (tete == 0) return 0;
  const int64_t m = static_cast<int64_t>(tete + longueur) - static_cast<int64_t>(ch.tete + ch.longueur);
  const auto dg = ecart_tete(gr, gr.contenu + m);
  if (!dg || !tient_etapes(capacite, utilise, m, *dg)) return 0;

  if (m != 0) std::memmove(zone + ch.fin() + m, zone + ch.fin(), utilise - ch.fin());
  ecrire_longueur(zone + ch.debut, longueur);
  if (longueur != 0) std::memmove(zone + ch.debut + tete, valeur, longueur);
  const uint64_t nouvel_utilise = utilise + m;
  return m + reecrire_longueur(zone + gr.debut, nouvel_utilise - gr.debut, gr.tete - 2,
                               gr.contenu + m);
}

int64_t KOB_Extend_field(int32_t g, int32_t o, int32_t n, uint8_t* zone, uint64_t capacite,
                         uint64_t utilise, int32_t mode, const void* valeur, uint64_t longueur) {
  if (mode != 0 && mode != 1) return 0;
  if (valeur == nullptr && longueur != 0) return 0;
  Place p;
  if (!localiser(vue(zone, utilise), g, o, n, p)) return 0;
  const Groupe& gr = p.groupe;
  const Champ& ch = p.champ;
  const uint64_t total = ch.longueur + longueur;
  const uint64_t tete = taille_longueur(total);
  if (tete == 0) return 0;
  const uint64_t dc = tete - ch.tete;
  const int64_t m = static_cast<int64_t>(longueur + dc);
  const auto dg = ecart_tete(gr, gr.contenu + m);
  if (!dg || !tient_etapes(capacite, utilise, m, *dg)) return 0;

  const uint64_t nouvelles_donnees = ch.debut + tete;
  if (mode == 1) {
    std::memmove(zone + ch.donnees() + m, zone + ch.donnees(), utilise - ch.donnees());
    if (longueur != 0) std::memmove(zone + nouvelles_donnees, valeur, longueur);
  } else {
    // A field received with a longer coded length than needed is rewritten in the short form:
    // its data then moves down, and must leave before the tail (which may move down too) lands
    // on it.
    const bool donnees_descendent = nouvelles_donnees < ch.donnees();
    if (donnees_descendent) std::memmove(zone + nouvelles_donnees, zone + ch.donnees(), ch.longueur);
    std::memmove(zone + ch.fin() + m, zone + ch.fin(), utilise - ch.fin());
    if (!donnees_descendent) std::memmove(zone + nouvelles_donnees, zone + ch.donnees(), ch.longueur);
    if (longueur != 0) std::memmove(zone + nouvelles_donnees + ch.longueur, valeur, longueur);
  }
  ecrire_longueur(zone + ch.debut, total);
  const uint64_t nouvel_utilise = utilise + m;
  return m + reecrire_longueur(zone + gr.debut, nouvel_utilise - gr.debut, gr.tete - 2,
                               gr.contenu + m);
}

namespace {
constexpr uint64_t kLargeurNombreMax = 11;
}  // namespace

int64_t KOB_Replace_field_int(int32_t g, int32_t o, int32_t n, uint8_t* zone, uint64_t capacite,
                              uint64_t utilise, int64_t nombre) {
  // The number's own text when it holds at most 11 characters (the width of the decimal texts
  // of the zones); a longer one changes nothing.
  char texte[24];
  uint64_t longueur = 0;
  if (nombre >= 0 && nombre < 100000000) {
    // The usual small counts and amounts, digit by digit from the end.
    char* fin = texte + sizeof texte;
    char* p = fin;
    uint64_t v = static_cast<uint64_t>(nombre);
    do {
      *--p = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    longueur = static_cast<uint64_t>(fin - p);
    return KOB_Replace_field(g, o, n, zone, capacite, utilise, p, longueur);
  }
  const auto ecrit = std::to_chars(texte, texte + sizeof texte, nombre);
  longueur = static_cast<uint64_t>(ecrit.ptr - texte);
  if (longueur > kLargeurNombreMax) return 0;
  return KOB_Replace_field(g, o, n, zone, capacite, utilise, texte, longueur);
}

// ---------------------------------------------------------------------------------------------
// Prior agreement carried over from one act line to the next.

namespace {

constexpr int32_t kGroupeLigneActe = 1600;
constexpr int32_t kGroupeActe = 1610;
constexpr int32_t kGroupeEntente = 1840;
constexpr uint64_t kLongueurCodeActe = 7;

struct Texte {
  const uint8_t* octets = nullptr;
  uint64_t longueur = 0;
};

Texte lire_champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  Texte t;
  KOB_Find_field(g, o, n, zone, utilise, &t.octets, &t.longueur);
  return t;
}

}  // namespace

int32_t Acte_ReporterEntentePrealable(int32_t a, int32_t b) {
  ZoneGroupes& f = ZoneFacture;
  if (b <= 1 || f.donnees == nullptr) return 0;
  int64_t nature = 0;
  if (KOB_Get_field_int(kGroupeLigneActe, b - 1, 2, f.donnees, f.utilise, &nature) &&
      nature != kGroupeActe)
    return 0;
  int64_t c = 0;
  KOB_Get_field_int(kGroupeLigneActe, b - 1, 3, f.donnees, f.utilise, &c);
  if (c <= 0 || c > INT32_MAX) return 0;
  const auto oc = static_cast<int32_t>(c);

  // The block of act c: from its group 1610 to the next act line (or the end of the zone).
  const uint64_t debut = KOB_Find_struct(kGroupeActe, oc, f.donnees, f.utilise);
  if (debut == f.utilise) return 0;
  const uint8_t* bloc = f.donnees + debut;
  const uint64_t longueur_bloc =
      KOB_Find_struct(kGroupeLigneActe, 1, bloc, f.utilise - debut);
  if (!KOB_Struct_exists(kGroupeEntente, 1, bloc, longueur_bloc)) return 0;

  Texte code_c = lire_champ(kGroupeActe, oc, 4, f.donnees, f.utilise);
  Texte code_a = lire_champ(kGroupeActe, a, 4, f.donnees, f.utilise);
  code_c.longueur = std::min(code_c.longueur, kLongueurCodeActe);
  code_a.longueur = std::min(code_a.longueur, kLongueurCodeActe);
  int64_t n8_c = 0, n8_a = 0;
  KOB_Get_field_int(kGroupeActe, oc, 8, f.donnees, f.utilise, &n8_c);
  KOB_Get_field_int(kGroupeActe, a, 8, f.donnees, f.utilise, &n8_a);
  if (code_c.longueur != code_a.longueur ||
      (code_c.longueur != 0 && std::memcmp(code_c.octets, code_a.octets, code_c.longueur) != 0) ||
      n8_c != n8_a)
    return 0;

  // Copies of the agreement's code and date: the zone moves under them as the new group fills.
  std::vector<uint8_t> entente[2];
  for (int i = 0; i < 2; ++i) {
    const Texte t = lire_champ(kGroupeEntente, 1, 2 + i, bloc, longueur_bloc);
    entente[i].assign(t.octets, t.octets + t.longueur);
  }

  const uint64_t place = KOB_End_of_zone(f.donnees, f.utilise);
  const uint64_t ecrit = KOB_Init_struct(kGroupeEntente, 4, KOB_Zone_at(f.donnees, f.capacite, place),
                                         KOB_Zone_rest(f.capacite, place));
  if (ecrit != 4 + 3) return 0;  // no room: the zone stays as it was
  f.utilise += ecrit;
  uint8_t* groupe = f.donnees + place;
  auto reste = [&] { return f.utilise - place; };
  const uint64_t capacite = f.capacite - place;
  f.utilise += KOB_Replace_field_int(kGroupeEntente, 1, 1, groupe, capacite, reste(), b);
  for (int champ : {3, 2})
    if (!entente[champ - 2].empty())
      f.utilise += KOB_Replace_field(kGroupeEntente, 1, champ, groupe, capacite, reste(),
                                     entente[champ - 2].data(), entente[champ - 2].size());
  return 1;
}
