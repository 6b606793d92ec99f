// Memory zones: the table of 100 numbered zones, the cursor walks and searches, the in-place
// writers, raw access, the coded-length functions and the syntax control.
//
// Every coded length, identifier and offset read from a zone is checked against the data
// really there before use; a cursor left on a group or field that overruns its container (the
// walks leave it there on purpose, with 0xF810 or 0xF805) is never used to read or write.
#include "zone_memoire.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "allocation.h"
#include "longueur_codee.h"
#include "octets.h"
#include "statuts.h"
#include "trace_front.h"

namespace lc = thelvane::longueur_codee;
using mc::Statut;

// Error lines of the zone operations (module 3) and of the syntax control (module 1).
#define TRACE_ZONE(module, ...)                                  \
  do {                                                           \
    if (bActivationTrace) MC_TraceEcrire(mc::kCategorie, module, mc::kNiveauErreur, __VA_ARGS__); \
  } while (0)

namespace {

constexpr int MODULE_SYNTAXE = 1;
constexpr int MODULE_ZONES = 3;
constexpr size_t TAILLE_ENTETE_VIDE = 3;  // identifier and a length byte 0

// The process-wide table ZM: a zone's number is its index; an empty entry is a free number.
struct TableZones {
  // The table owns the descriptors. The cursor is kept in the descriptor, so callers using the
  // same zone number share one position and one pair of counters.
  std::array<ZoneMemoire*, mc::NOMBRE_ZONES> zm{};
  // Used for descriptors and for the buffers of created or resized zones. They are released with
  // MC_Liberer, so a replacement must return blocks which that function can free.
  void* (*allouer)(size_t) = MC_Allouer;
};

TableZones g_zones;

// Testing the bound before indexing makes a number of 100 or more look the same as a free one:
// both give null, and the callers answer MC_ERR_NUMERO.
ZoneMemoire* zone(uint16_t numero) {
  return numero < mc::NOMBRE_ZONES ? g_zones.zm[numero] : nullptr;
}

// The zone of `numero` when it exists and is of the wanted kind; `statut` says why not.
ZoneMemoire* zone_de_type(uint16_t numero, bool structuree, Statut& statut, const char* operation) {
  ZoneMemoire* z = zone(numero);
  if (z == nullptr) {
    TRACE_ZONE(MODULE_ZONES, "%s: zone %u inconnue", operation, unsigned{numero});
    statut = mc::MC_ERR_NUMERO;
    return nullptr;
  }
  // Any non-zero Structuree counts as structured, so both sides are reduced to a bool before they
  // are compared.
  if ((z->Structuree != 0) != structuree) {
    TRACE_ZONE(MODULE_ZONES, "%s: type de zone incorrect (zone %u)", operation,
               unsigned{numero});
    statut = mc::MC_ERR_TYPE_ZONE;
    return nullptr;
  }
  statut = mc::MC_OK;
  return z;
}

// Spans the data and not the whole buffer, so that a length or header is not decoded from the
// unused bytes behind the data.
std::span<const uint8_t> donnees(const ZoneMemoire& z) { return {z.Buffer, z.TailleDonnees}; }

// At the start position the three terms are 0, so the end of "no group" is offset 0, where the
// first header is read. A group at 0 with a 3-byte header and 10 content bytes ends at 13, the
// offset of the next header.
size_t fin_groupe(const ZoneMemoire& z) {
  return z.OffsetGroupe + z.TailleEnteteGroupe + z.LongueurGroupe;
}
size_t debut_contenu(const ZoneMemoire& z) { return z.OffsetGroupe + z.TailleEnteteGroupe; }
// Just after a group is entered the two sizes are 0 and this gives the start of its content, where
// the first field begins. With content at 3, a field of 1 length byte and 4 value bytes ends at 8,
// where the next one starts.
size_t fin_champ(const ZoneMemoire& z) {
  return z.OffsetChamp + z.TailleLongueurChamp + z.LongueurChamp;
}

// A field is current once a coded length (at least one byte) was stepped onto.
bool champ_courant(const ZoneMemoire& z) { return z.TailleLongueurChamp != 0; }

// The current group lies wholly inside the data (a walk may leave the cursor on one that does
// not).
bool groupe_sain(const ZoneMemoire& z) { return fin_groupe(z) <= z.TailleDonnees; }

// The current field lies wholly inside its group, which lies inside the data.
bool champ_sain(const ZoneMemoire& z) {
  // Also true when a group has just been entered and no field is current: the empty position lies
  // at the start of the content. MC_usAjouterChamp relies on this to put a first field into an
  // empty group.
  return groupe_sain(z) && z.OffsetChamp >= debut_contenu(z) && fin_champ(z) <= fin_groupe(z);
}

void positionner_debut(ZoneMemoire& z) {
  // Puts the cursor before the first group, not on it: a step is needed to make a group current.
  // IdGroupe 0 then stands for "no group". The buffer and its sizes are left alone.
  z.OffsetChamp = z.OffsetGroupe = 0;
  z.TailleLongueurChamp = z.LongueurChamp = z.LongueurGroupe = z.TailleEnteteGroupe = 0;
  z.IdGroupe = z.NumeroChamp = z.CompteurGroupe = z.CompteurChamp = 0;
}

struct Entete {
  uint16_t identifiant;
  size_t longueur;
  size_t taille;
};

// The group header at `p`: its identifier and its coded length must lie inside the data.
std::optional<Entete> lire_entete(std::span<const uint8_t> d, size_t p) {
  // The first test keeps the subtraction from wrapping. More than 2 bytes must remain, for the
  // identifier and at least one length byte. Whether the group's content fits in the data is left
  // to the callers.
  if (p >= d.size() || d.size() - p <= 2) return std::nullopt;
  const auto l = lc::lire(d, p + 2);
  if (!l) return std::nullopt;
  return Entete{thelvane::octets::lire_u16(d.data() + p), static_cast<size_t>(l->longueur),
                l->taille + 2};
}

// The pointer leads into the zone's own buffer, so it is good only until a write moves the bytes
// or a resize replaces the buffer.
struct ChampLu {
  uint16_t numero;
  uint8_t* valeur;
  size_t longueur;
};

// Steps onto the next field of the current group, `nombre` times (0 counts as 1).
Statut avancer_champ(ZoneMemoire& z, uint16_t nombre, ChampLu* lu) {
  // For 3 steps the loop makes two single steps and the code below makes the last, so `lu`
  // describes the final field alone. A failure on the way leaves the cursor where the earlier
  // steps brought it.
  for (uint16_t i = 1; i < nombre; ++i) {
    if (const Statut s = avancer_champ(z, 1, nullptr); s != mc::MC_OK) return s;
  }
  const size_t p = fin_champ(z);
  // The ordinary end of a group: nothing has been changed yet, so the last field stays current.
  if (p >= fin_groupe(z)) return mc::MC_ERR_FIN;
  const auto l = lc::lire(donnees(z), p);
  if (!l) {
    TRACE_ZONE(MODULE_ZONES, "Longueur de champ illisible a l'offset %lu", (unsigned long)p);
    return mc::MC_ERR_CODAGE;
  }
  // The cursor moves before the two overrun checks, so a field that is too long becomes current
  // and is counted. champ_sain then refuses to read or change it, and after an overrun of the
  // group the next step finds its start beyond the end and returns MC_ERR_FIN.
  z.OffsetChamp = p;
  ++z.NumeroChamp;
  ++z.CompteurChamp;
  z.LongueurChamp = static_cast<size_t>(l->longueur);
  z.TailleLongueurChamp = l->taille;
  // An overrun of the group gives the same status as its normal end and is tested first.
  // MC_ERR_CODAGE below is therefore left for a field that fits a group which itself runs past the
  // data.
  if (fin_champ(z) > fin_groupe(z)) {
    TRACE_ZONE(MODULE_ZONES, "Champ %u depassant la fin de son groupe", unsigned{z.NumeroChamp});
    return mc::MC_ERR_FIN;
  }
  if (fin_champ(z) > z.TailleDonnees) {
    TRACE_ZONE(MODULE_ZONES, "Champ %u depassant la fin des donnees", unsigned{z.NumeroChamp});
    return mc::MC_ERR_CODAGE;
  }
  if (lu != nullptr) *lu = {z.NumeroChamp, z.Buffer + p + l->taille, z.LongueurChamp};
  return mc::MC_OK;
}

// Steps onto the next group, `nombre` times (0 counts as 1); with `parcours`, the remaining
// fields of the group left are stepped through first so that CompteurChamp counts them.
Statut avancer_groupe(ZoneMemoire& z, uint16_t nombre, int parcours, uint16_t* identifiant) {
  for (uint16_t i = 1; i < nombre; ++i) {
    if (const Statut s = avancer_groupe(z, 1, parcours, nullptr); s != mc::MC_OK) return s;
  }
  // Using >= also ends the walk after a group that overruns the data, so a second step from it
  // gives MC_ERR_FIN and reads nothing.
  if (fin_groupe(z) >= z.TailleDonnees) return mc::MC_ERR_FIN;
  if (parcours != 0) {
    // Whatever stops this loop is of no interest here: the field position is replaced once the
    // next header has been read. If that header is unreadable, the cursor stays on the old group,
    // at the field reached.
    while (avancer_champ(z, 1, nullptr) == mc::MC_OK) {
    }
  }
  const size_t p = fin_groupe(z);
  const auto e = lire_entete(donnees(z), p);
  if (!e) {
    TRACE_ZONE(MODULE_ZONES, "Entete de groupe illisible a l'offset %lu", (unsigned long)p);
    return mc::MC_ERR_CODAGE;
  }
  z.OffsetGroupe = p;
  ++z.CompteurGroupe;
  z.IdGroupe = e->identifiant;
  z.LongueurGroupe = e->longueur;
  z.TailleEnteteGroupe = e->taille;
  // No field is current yet: zero sizes at the start of the content make the next field step begin
  // there. NumeroChamp restarts in each group, while CompteurChamp goes on counting since the
  // start position.
  z.OffsetChamp = debut_contenu(z);
  z.TailleLongueurChamp = z.LongueurChamp = 0;
  z.NumeroChamp = 0;
  // As with fields, the cursor stays on the overlong group. The identifier is not handed out, and
  // groupe_sain blocks writing until the cursor is moved elsewhere.
  if (!groupe_sain(z)) {
    TRACE_ZONE(MODULE_ZONES, "Groupe %u plus long que les donnees", unsigned{z.IdGroupe});
    return mc::MC_ERR_CODAGE;
  }
  if (identifiant != nullptr) *identifiant = z.IdGroupe;
  return mc::MC_OK;
}

// From the current position, makes current the `occurrence`-th next group of `identifiant`
// (0 counts as 1). A missing first occurrence is 0xF805, a missing later one 0xF806.
Statut rechercher_groupe_suivant(ZoneMemoire& z, uint16_t identifiant, uint16_t occurrence,
                                 int parcours) {
  // Identifier 0 asks for no search: the cursor stays where it is and the call succeeds.
  if (identifiant == 0) return mc::MC_OK;
  const uint16_t k = occurrence == 0 ? 1 : occurrence;
  for (uint16_t trouves = 0; trouves < k; ++trouves) {
    for (;;) {
      uint16_t id = 0;
      const Statut s = avancer_groupe(z, 1, parcours, &id);
      // Asking for occurrence 3 when two groups match ends here with `trouves` at 2 and gives
      // MC_ERR_OCCURRENCE. With no match at all it would be MC_ERR_FIN. A coding error is passed
      // on unchanged in both cases.
      if (s == mc::MC_ERR_FIN && trouves > 0) return mc::MC_ERR_OCCURRENCE;
      if (s != mc::MC_OK) return s;
      if (id == identifiant) break;
    }
  }
  return mc::MC_OK;
}

// One part of a zone that moves when a field is rewritten.
struct Segment {
  size_t de;
  size_t vers;
  size_t taille;
};

// Moves segments given in increasing order whose destinations keep that order without
// overlapping: those going down first in order, then those going up in reverse order, so that
// no segment lands on bytes still to be moved.
void deplacer(uint8_t* buffer, std::span<const Segment> segments) {
  for (const Segment& s : segments) {
    if (s.vers < s.de && s.taille != 0) std::memmove(buffer + s.vers, buffer + s.de, s.taille);
  }
  // Going up needs the reverse order. With A at [10, 20) and B at [20, 30), both moving up by 5,
  // moving A first would overwrite B's bytes 20 to 24. memmove is needed because a segment may
  // overlap its own destination.
  for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
    if (it->vers > it->de && it->taille != 0)
      std::memmove(buffer + it->vers, buffer + it->de, it->taille);
  }
}

// Rewrites a field of the current group. The old field occupies [debut, debut + ancienne) (0
// bytes when a field is appended); its first `garde` value bytes are kept; the new value is
// those bytes followed by `longueur` bytes of `valeur`. The group and field lengths are
// re-coded, everything after the field moves, the data size follows, and the field becomes
// current. Nothing changes on failure.
Statut reecrire_champ(ZoneMemoire& z, size_t debut, size_t ancienne,
                      size_t ancienne_taille_longueur, size_t garde, const uint8_t* valeur,
                      size_t longueur) {
  // A length the 5-byte form cannot carry is refused, never truncated.
  if (longueur > lc::LONGUEUR_MAX - garde) {
    TRACE_ZONE(MODULE_ZONES, "Longueur de champ superieure a 0xFFFFFFFF");
    return mc::MC_ERR_CODAGE;
  }
  // Example with lengths that each take one byte: a zone of 6 bytes holds a 3-byte header and one
  // field of 1 + 2 bytes. Replacing the value by 5 bytes gives nouvelle = 6, autres_champs = 0,
  // groupe = 6, sans_ancien = 6 - 3 - 3 = 0, and a final data size of 0 + 6 + 3 = 9.
  const size_t n = garde + longueur;
  const size_t taille_longueur = lc::taille(n);
  const size_t nouvelle = taille_longueur + n;
  // Cannot wrap because the callers have checked with champ_sain that the old field lies inside
  // the group.
  const size_t autres_champs = z.LongueurGroupe - ancienne;
  if (nouvelle > lc::LONGUEUR_MAX || autres_champs > lc::LONGUEUR_MAX - nouvelle) {
    TRACE_ZONE(MODULE_ZONES, "Longueur de groupe superieure a 0xFFFFFFFF");
    return mc::MC_ERR_CODAGE;
  }
  const size_t groupe = autres_champs + nouvelle;
  // The header may change size along with the group length. In that case even the fields before
  // the rewritten one have to move, which is why they form a segment of their own below.
  const size_t taille_entete = 2 + lc::taille(groupe);
  // The data loses the old field and header and gains the new ones.
  const size_t sans_ancien = z.TailleDonnees - ancienne - z.TailleEnteteGroupe;
  // The first comparison guarantees that the subtractions in the second do not wrap. Everything is
  // still untouched at this point.
  if (nouvelle + taille_entete > z.TailleBuffer ||
      sans_ancien > z.TailleBuffer - nouvelle - taille_entete) {
    TRACE_ZONE(MODULE_ZONES, "Place insuffisante dans la zone (%lu octets)",
               (unsigned long)z.TailleBuffer);
    return mc::MC_ERR_PLACE;
  }
  // A value taken from this very zone (a pointer given by a walk or an extraction) may move
  // with the bytes below: copy it aside first.
  std::unique_ptr<uint8_t, decltype(&MC_Liberer)> copie(nullptr, MC_Liberer);
  // A partial overlap with the buffer is enough to require the copy. It is tested against the
  // whole buffer, not just the data, since the move may also write into the free part.
  if (longueur != 0 && valeur < z.Buffer + z.TailleBuffer && valeur + longueur > z.Buffer) {
    copie.reset(static_cast<uint8_t*>(MC_Allouer(longueur)));
    if (!copie) return mc::MC_ERR_MEMOIRE;
    std::memcpy(copie.get(), valeur, longueur);
    valeur = copie.get();
  }

  const size_t contenu = z.OffsetGroupe + z.TailleEnteteGroupe;
  const size_t nouveau_contenu = z.OffsetGroupe + taille_entete;
  // The distance from the start of the content is kept: the fields in front of this one do not
  // change size.
  const size_t nouveau_debut = nouveau_contenu + (debut - contenu);
  const size_t fin = debut + ancienne;
  const Segment segments[] = {
      {contenu, nouveau_contenu, debut - contenu},                                // fields before
      {debut + ancienne_taille_longueur, nouveau_debut + taille_longueur, garde},  // kept bytes
      {fin, nouveau_debut + nouvelle, z.TailleDonnees - fin},                      // all after
  };
  deplacer(z.Buffer, segments);
  // The new lengths are written after the move, because they may land on bytes that still held old
  // fields. The group keeps its offset, so its identifier needs no rewriting.
  lc::ecrire(z.Buffer + z.OffsetGroupe + 2, groupe);
  lc::ecrire(z.Buffer + nouveau_debut, n);
  if (longueur != 0)
    std::memcpy(z.Buffer + nouveau_debut + taille_longueur + garde, valeur, longueur);

  // The descriptor is updated last, when the bytes agree with it. The field number and the
  // counters are left to the caller, since an added field changes them and a modified one does
  // not.
  z.TailleDonnees = sans_ancien + nouvelle + taille_entete;
  z.TailleEnteteGroupe = taille_entete;
  z.LongueurGroupe = groupe;
  z.OffsetChamp = nouveau_debut;
  z.TailleLongueurChamp = taille_longueur;
  z.LongueurChamp = n;
  return mc::MC_OK;
}

// Checks the current field before it is changed.
Statut champ_modifiable(const ZoneMemoire& z, const char* operation) {
  // TailleLongueurChamp tells an empty current field, which has at least one length byte, from no
  // field at all. This check also serves MC_usExtraireChamp, which changes nothing.
  if (!champ_courant(z)) {
    TRACE_ZONE(MODULE_ZONES, "%s: pas de champ courant", operation);
    return mc::MC_ERR_FIN;
  }
  if (!champ_sain(z)) {
    TRACE_ZONE(MODULE_ZONES, "%s: champ courant hors des donnees", operation);
    return mc::MC_ERR_CODAGE;
  }
  return mc::MC_OK;
}

// Finds a number and allocates a cleared descriptor, but does not enter it in the table. A caller
// that fails afterwards just has to free the descriptor, and the number is still available.
Statut prendre_numero(ZoneMemoire*& z, uint16_t& numero) {
  uint16_t libre = 0;
  if (MC_bRechercherZoneLibre(&libre) == 0) {
    TRACE_ZONE(MODULE_ZONES, "Plus de zone memoire libre");
    return mc::MC_ERR_MEMOIRE;
  }
  z = static_cast<ZoneMemoire*>(g_zones.allouer(sizeof(ZoneMemoire)));
  if (z == nullptr) {
    TRACE_ZONE(MODULE_ZONES, "Allocation du descripteur de zone impossible");
    return mc::MC_ERR_MEMOIRE;
  }
  *z = ZoneMemoire{};
  numero = libre;
  return mc::MC_OK;
}

Statut enregistrer(uint8_t* buffer, size_t taille, size_t taille_donnees, uint16_t* numero,
                   int structuree) {
  ZoneMemoire* z = nullptr;
  uint16_t libre = 0;
  if (const Statut s = prendre_numero(z, libre); s != mc::MC_OK) return s;
  // The caller's buffer is recorded by address, not copied, so it must outlive the zone.
  // MC_usRedimensionner hands this address to MC_Liberer, so a zone that may be resized needs a
  // buffer that function can free.
  z->Buffer = buffer;
  z->TailleBuffer = taille;
  z->TailleDonnees = taille_donnees;
  z->Structuree = structuree;
  g_zones.zm[libre] = z;
  *numero = libre;
  return mc::MC_OK;
}

}  // namespace

namespace mc {

const ZoneMemoire* ZM(uint16_t numero) { return zone(numero); }

namespace essai {
Allocateur remplacer_allocateur(Allocateur allouer) {
  const Allocateur avant = g_zones.allouer;
  // Null brings back MC_Allouer. The previous function is returned so that a test can restore it.
  g_zones.allouer = allouer != nullptr ? allouer : MC_Allouer;
  return avant;
}
}  // namespace essai

}  // namespace mc

// ---- Table and life cycle ----

uint16_t MC_usCreerZoneMemoire(size_t taille, int structuree, uint16_t* numero) {
  if (numero == nullptr) return mc::MC_ERR_PARAMETRE;
  ZoneMemoire* z = nullptr;
  uint16_t libre = 0;
  if (const Statut s = prendre_numero(z, libre); s != mc::MC_OK) return s;
  // One byte is allocated for size 0, so that a null result can be taken as a failure.
  // TailleBuffer still records 0, and the zone has no room for data.
  const size_t capacite = taille == 0 ? 1 : taille;
  auto* buffer = static_cast<uint8_t*>(g_zones.allouer(capacite));
  if (buffer == nullptr) {
    // The number stays free: nothing was registered.
    MC_Liberer(z);
    TRACE_ZONE(MODULE_ZONES, "MC_usCreerZoneMemoire: allocation de %lu octets impossible",
               (unsigned long)capacite);
    return mc::MC_ERR_MEMOIRE;
  }
  std::memset(buffer, 0, capacite);
  z->Buffer = buffer;
  z->TailleBuffer = taille;
  z->Structuree = structuree;
  // Registered once both allocations have succeeded, so the table does not show a half-built zone.
  g_zones.zm[libre] = z;
  *numero = libre;
  return mc::MC_OK;
}

uint16_t MC_usInitialiserZoneMemoire(uint8_t* buffer, size_t taille, uint16_t* numero,
                                     int structuree) {
  // The whole buffer counts as data, so nothing can be added until the zone is resized or a field
  // shortened.
  return MC_usInitialiserZoneMemoireNonPlein(buffer, taille, taille, numero, structuree);
}

uint16_t MC_usInitialiserZoneMemoireNonPlein(uint8_t* buffer, size_t taille, size_t tailleDonnees,
                                             uint16_t* numero, int structuree) {
  if (buffer == nullptr || taille == 0 || numero == nullptr) {
    TRACE_ZONE(MODULE_ZONES, "Initialisation de zone: buffer nul ou taille nulle");
    return mc::MC_ERR_PARAMETRE;
  }
  // Establishes the rule that the data size does not exceed the buffer size, on which later
  // subtractions and copies rest.
  if (tailleDonnees > taille) {
    TRACE_ZONE(MODULE_ZONES, "Initialisation de zone: donnees (%lu) au-dela de la taille (%lu)",
               (unsigned long)tailleDonnees, (unsigned long)taille);
    return mc::MC_ERR_PARAMETRE;
  }
  return enregistrer(buffer, taille, tailleDonnees, numero, structuree);
}

uint16_t MC_usLibererZoneMemoire(uint16_t numero) {
  ZoneMemoire* z = zone(numero);
  if (z == nullptr) return mc::MC_ERR_NUMERO;
  // Frees the descriptor alone. The data buffer stays allocated, and its address can no longer be
  // obtained from the number, so a caller who needs it takes it with MC_pucLireBuffer first.
  // Pointers from mc::ZM to this zone end here.
  MC_Liberer(z);
  g_zones.zm[numero] = nullptr;
  return mc::MC_OK;
}

uint16_t MC_usRedimensionner(uint16_t numero, size_t taille) {
  ZoneMemoire* z = zone(numero);
  if (z == nullptr) return mc::MC_ERR_NUMERO;
  // A zone can grow or keep its size, but not shrink. The status is the same as for a failed
  // allocation.
  if (taille < z->TailleBuffer) {
    TRACE_ZONE(MODULE_ZONES, "MC_usRedimensionner: nouvelle taille %lu < taille %lu",
               (unsigned long)taille, (unsigned long)z->TailleBuffer);
    return mc::MC_ERR_MEMOIRE;
  }
  const size_t capacite = taille == 0 ? 1 : taille;
  auto* buffer = static_cast<uint8_t*>(g_zones.allouer(capacite));
  if (buffer == nullptr) {
    TRACE_ZONE(MODULE_ZONES, "MC_usRedimensionner: allocation de %lu octets impossible",
               (unsigned long)capacite);
    return mc::MC_ERR_MEMOIRE;
  }
  if (z->TailleDonnees != 0) std::memcpy(buffer, z->Buffer, z->TailleDonnees);
  // What is carried over is the data, not the full old buffer, and everything after it is zero.
  // The cursor consists of offsets and remains usable, whereas pointers into the old buffer do
  // not.
  std::memset(buffer + z->TailleDonnees, 0, capacite - z->TailleDonnees);
  // The old buffer is given up after the new one is filled, so a failed allocation above leaves
  // the zone as it was.
  MC_Liberer(z->Buffer);
  z->Buffer = buffer;
  z->TailleBuffer = taille;
  return mc::MC_OK;
}

uint16_t MC_pucLireBuffer(uint16_t numero, size_t* tailleDonnees, uint8_t** buffer) {
  const ZoneMemoire* z = zone(numero);
  if (z == nullptr) return mc::MC_ERR_NUMERO;
  // Works for both kinds of zone and gives the zone's own buffer, not a copy. A null output is
  // skipped.
  if (tailleDonnees != nullptr) *tailleDonnees = z->TailleDonnees;
  if (buffer != nullptr) *buffer = z->Buffer;
  return mc::MC_OK;
}

int MC_bRechercherZoneLibre(uint16_t* numero) {
  // The lowest free number is taken: with 0, 1 and 3 in use the answer is 2. A null `numero`
  // merely asks whether one is left.
  for (uint16_t i = 0; i < mc::NOMBRE_ZONES; ++i) {
    if (g_zones.zm[i] == nullptr) {
      if (numero != nullptr) *numero = i;
      return 1;
    }
  }
  return 0;
}

// ---- Cursor, walk and search ----

uint16_t MC_usPositionnerDebut(uint16_t numero) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usPositionnerDebut");
  if (z == nullptr) return s;
  positionner_debut(*z);
  return mc::MC_OK;
}

uint16_t MC_usPositionnerFin(uint16_t numero, int parcours) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usPositionnerFin");
  if (z == nullptr) return s;
  // Goes to the last group, then to its last field, so that a following addition lands at the end.
  // Any status other than MC_OK ends a loop and is not passed on. With `parcours` 0, fields of the
  // groups passed over are not counted in CompteurChamp.
  while (avancer_groupe(*z, 1, parcours, nullptr) == mc::MC_OK) {
  }
  while (avancer_champ(*z, 1, nullptr) == mc::MC_OK) {
  }
  return mc::MC_OK;
}

uint16_t MC_usAvancerGroupeSuivant(uint16_t numero, uint16_t nombre, int parcours,
                                   uint16_t* identifiant) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usAvancerGroupeSuivant");
  if (z == nullptr) return s;
  return avancer_groupe(*z, nombre, parcours, identifiant);
}

uint16_t MC_usAvancerChampSuivant(uint16_t numero, uint16_t nombre, uint16_t* numeroChamp,
                                  uint8_t** valeur, size_t* longueur) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usAvancerChampSuivant");
  if (z == nullptr) return s;
  ChampLu lu{};
  s = avancer_champ(*z, nombre, &lu);
  // The outputs are filled after complete success, so they keep their former values on failure
  // even though the cursor may have moved.
  if (s != mc::MC_OK) return s;
  if (numeroChamp != nullptr) *numeroChamp = lu.numero;
  if (valeur != nullptr) *valeur = lu.valeur;
  if (longueur != nullptr) *longueur = lu.longueur;
  return mc::MC_OK;
}

uint16_t MC_usRechercherGroupe(uint16_t numero, uint16_t identifiant, uint16_t occurrence,
                               int parcours) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usRechercherGroupe");
  if (z == nullptr) return s;
  // Occurrence 0 is refused here, while the search from the current position takes it as 1.
  if (occurrence == 0) return mc::MC_ERR_PARAMETRE;
  positionner_debut(*z);
  return rechercher_groupe_suivant(*z, identifiant, occurrence, parcours);
}

uint16_t MC_usRechercherGroupeSuivant(uint16_t numero, uint16_t identifiant, uint16_t occurrence,
                                      int parcours) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usRechercherGroupeSuivant");
  if (z == nullptr) return s;
  // The search begins with the group after the current one, so repeating a call with occurrence 1
  // visits the matches one after the other.
  return rechercher_groupe_suivant(*z, identifiant, occurrence, parcours);
}

uint16_t MC_usRechercherChamp(uint16_t numero, uint16_t identifiant, uint16_t occurrence,
                              uint16_t numeroChamp, int parcours, uint8_t** valeur,
                              size_t* longueur) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usRechercherChamp");
  if (z == nullptr) return s;
  if (occurrence == 0 || numeroChamp == 0) return mc::MC_ERR_PARAMETRE;
  positionner_debut(*z);
  if ((s = rechercher_groupe_suivant(*z, identifiant, occurrence, parcours)) != mc::MC_OK) return s;
  ChampLu lu{};
  // The group has just been entered, so `numeroChamp` steps lead to that field. With identifier 0
  // the search above succeeded without entering a group: both ends are then 0 and this step
  // returns MC_ERR_FIN.
  if ((s = avancer_champ(*z, numeroChamp, &lu)) != mc::MC_OK) return s;
  if (valeur != nullptr) *valeur = lu.valeur;
  if (longueur != nullptr) *longueur = lu.longueur;
  return mc::MC_OK;
}

// The group that follows the current one becomes current, with its occurrence among the groups
// of its identifier. One walk from the start counts the groups of that identifier up to it:
// the same result as searching occurrence 1, 2, ... from the start until the group is reached.
uint16_t MC_usLireGroupeSuivant(uint16_t numero, int parcours, uint16_t* identifiant,
                                uint16_t* occurrence) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usLireGroupeSuivant");
  if (z == nullptr) return s;
  // The target's offset and identifier are read ahead, while the cursor is still in place. Up to
  // the reset below, an error leaves the position unchanged.
  const size_t p = fin_groupe(*z);
  if (p >= z->TailleDonnees) {
    TRACE_ZONE(MODULE_ZONES, " Fin des donnees atteinte.");
    return mc::MC_ERR_FIN;
  }
  const auto e = lire_entete(donnees(*z), p);
  if (!e) {
    TRACE_ZONE(MODULE_ZONES, "Entete de groupe illisible a l'offset %lu", (unsigned long)p);
    return mc::MC_ERR_CODAGE;
  }
  positionner_debut(*z);
  size_t trouves = 0;
  for (;;) {
    uint16_t id = 0;
    s = avancer_groupe(*z, 1, parcours, &id);
    if (s == mc::MC_ERR_FIN && trouves > 0) return mc::MC_ERR_OCCURRENCE;
    if (s != mc::MC_OK) return s;
    if (id != e->identifiant) continue;
    ++trouves;
    // Take groups 10, 20, 10 with the second one current: p is the offset of the third. The walk
    // counts the first 10, passes over 20, counts the third and stops there, giving occurrence 2.
    if (z->OffsetGroupe >= p) break;
  }
  if (identifiant != nullptr) *identifiant = e->identifiant;
  if (occurrence != nullptr) *occurrence = static_cast<uint16_t>(trouves);
  return mc::MC_OK;
}

namespace {
// The read-only queries of the cursor: `lire` gives the answer from the descriptor.
template <typename T, typename Lire>
Statut interroger(uint16_t numero, T* sortie, const char* operation, Lire lire) {
  Statut s;
  const ZoneMemoire* z = zone_de_type(numero, true, s, operation);
  if (z == nullptr) return s;
  // A null output is accepted: the call then just checks the number and the kind of the zone.
  if (sortie != nullptr) *sortie = lire(*z);
  return mc::MC_OK;
}
}  // namespace

uint16_t MC_usFinZone(uint16_t numero, int* fin) {
  return interroger(numero, fin, "MC_usFinZone", [](const ZoneMemoire& z) {
    // Asks whether another group follows the current one. On the last group it is already 1, even
    // if its fields have not been read. At the start position it is 0 as soon as there is data.
    return fin_groupe(z) >= z.TailleDonnees ? 1 : 0;
  });
}

uint16_t MC_usFinGroupe(uint16_t numero, int* fin) {
  return interroger(numero, fin, "MC_usFinGroupe", [](const ZoneMemoire& z) {
    // Gives 1 in an empty group, and also before the first group, where both ends are 0.
    return fin_champ(z) >= fin_groupe(z) ? 1 : 0;
  });
}

uint16_t MC_usFinDonnees(uint16_t numero, int* fin) {
  return interroger(numero, fin, "MC_usFinDonnees", [](const ZoneMemoire& z) {
    // Compares the end of the field, so inside the last group it stays 0 until the last field has
    // been stepped onto.
    return fin_champ(z) >= z.TailleDonnees ? 1 : 0;
  });
}

uint16_t MC_usLireCompteurGroupe(uint16_t numero, uint16_t* compteur) {
  return interroger(numero, compteur, "MC_usLireCompteurGroupe",
                    [](const ZoneMemoire& z) { return z.CompteurGroupe; });
}

uint16_t MC_usLireCompteurChamp(uint16_t numero, uint16_t* compteur) {
  return interroger(numero, compteur, "MC_usLireCompteurChamp",
                    [](const ZoneMemoire& z) { return z.CompteurChamp; });
}

uint16_t MC_usExtraireChamp(uint16_t numero, uint8_t** pointeur, size_t position,
                            size_t longueur) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usExtraireChamp");
  if (z == nullptr) return s;
  if ((s = champ_modifiable(*z, "MC_usExtraireChamp")) != mc::MC_OK) return s;
  // A position equal to the length is allowed and gives an empty extract. In a field of 4 bytes,
  // position 2 with length 2 passes, while position 3 with length 2 is refused because 2 > 4 - 3.
  if (position > z->LongueurChamp) {
    TRACE_ZONE(MODULE_ZONES, " position > longueur du champ (%u).", unsigned(z->LongueurChamp));
    return mc::MC_ERR_POSITION_CHAMP;
  }
  if (longueur > z->LongueurChamp - position) {
    TRACE_ZONE(MODULE_ZONES, " position + longueur > longueur du champ (%u).",
               unsigned(z->LongueurChamp));
    return mc::MC_ERR_POSITION_CHAMP;
  }
  // Nothing is copied: the caller gets an address inside the zone, which a later growth or resize
  // can make stale.
  if (pointeur != nullptr) *pointeur = z->Buffer + z->OffsetChamp + z->TailleLongueurChamp + position;
  return mc::MC_OK;
}

// ---- Writing ----

uint16_t MC_usAjouterGroupe(uint16_t numero, uint16_t identifiant) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usAjouterGroupe");
  if (z == nullptr) return s;
  if (z->TailleDonnees > z->TailleBuffer || z->TailleBuffer - z->TailleDonnees < TAILLE_ENTETE_VIDE) {
    TRACE_ZONE(MODULE_ZONES, "MC_usAjouterGroupe: place insuffisante");
    return mc::MC_ERR_PLACE;
  }
  if (!groupe_sain(*z)) {
    TRACE_ZONE(MODULE_ZONES, "MC_usAjouterGroupe: groupe courant hors des donnees");
    return mc::MC_ERR_CODAGE;
  }
  // The new group goes right after the current one, not at the end of the data. From the start
  // position it becomes the first group.
  const size_t p = fin_groupe(*z);
  if (p < z->TailleDonnees)
    std::memmove(z->Buffer + p + TAILLE_ENTETE_VIDE, z->Buffer + p, z->TailleDonnees - p);
  // Written after the following groups have moved up by 3 bytes, since the header takes their
  // former place.
  thelvane::octets::ecrire_u16(z->Buffer + p, identifiant);
  z->Buffer[p + 2] = 0;
  z->TailleDonnees += TAILLE_ENTETE_VIDE;
  z->OffsetGroupe = p;
  z->TailleEnteteGroupe = TAILLE_ENTETE_VIDE;
  z->LongueurGroupe = 0;
  z->IdGroupe = identifiant;
  ++z->CompteurGroupe;
  // The new group is current and empty, so the first field added will start directly behind its
  // header.
  z->OffsetChamp = p + TAILLE_ENTETE_VIDE;
  z->TailleLongueurChamp = z->LongueurChamp = 0;
  z->NumeroChamp = 0;
  return mc::MC_OK;
}

uint16_t MC_usAjouterChamp(uint16_t numero, const uint8_t* valeur, size_t longueur) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usAjouterChamp");
  if (z == nullptr) return s;
  if (z->IdGroupe == 0) {
    TRACE_ZONE(MODULE_ZONES, "MC_usAjouterChamp: pas de groupe courant");
    return mc::MC_ERR_FIN;
  }
  if (valeur == nullptr && longueur != 0) return mc::MC_ERR_PARAMETRE;
  if (!champ_sain(*z)) {
    TRACE_ZONE(MODULE_ZONES, "MC_usAjouterChamp: groupe courant hors des donnees");
    return mc::MC_ERR_CODAGE;
  }
  // Inserts behind the current field, in front of the fields that follow it. The zeros say that no
  // old field is replaced and no byte kept. With no current field, the new one becomes the first
  // of the group.
  s = reecrire_champ(*z, fin_champ(*z), 0, 0, 0, valeur, longueur);
  if (s != mc::MC_OK) return s;
  ++z->NumeroChamp;
  ++z->CompteurChamp;
  return mc::MC_OK;
}

uint16_t MC_usModifierChamp(uint16_t numero, const uint8_t* valeur, size_t position,
                            size_t longueur, int agrandir) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usModifierChamp");
  if (z == nullptr) return s;
  if ((s = champ_modifiable(*z, "MC_usModifierChamp")) != mc::MC_OK) return s;
  const size_t v = z->LongueurChamp;
  if (position > v) {
    TRACE_ZONE(MODULE_ZONES, " position > longueur du champ (%u).", unsigned(v));
    return mc::MC_ERR_POSITION_CHAMP;
  }
  if (valeur == nullptr && longueur != 0) return mc::MC_ERR_PARAMETRE;
  // The part fits, so it is overwritten in place and the field keeps its length: 2 bytes at
  // position 1 of a 4-byte field leave bytes 0 and 3 as they were. memmove allows a source in the
  // same zone.
  if (longueur <= v - position) {
    if (longueur != 0)
      std::memmove(z->Buffer + z->OffsetChamp + z->TailleLongueurChamp + position, valeur, longueur);
    return mc::MC_OK;
  }
  if (agrandir == 0) {
    TRACE_ZONE(MODULE_ZONES,
               "Agrandissement non autorise Position + Longueur > ZM[Zone]->LongueurChamp (%u).",
               unsigned(v));
    return mc::MC_ERR_POSITION_CHAMP;
  }
  // The first `position` bytes are kept and the rest replaced: 5 bytes at position 2 of a 4-byte
  // field give 7. Position 4 would append.
  return reecrire_champ(*z, z->OffsetChamp, z->TailleLongueurChamp + v, z->TailleLongueurChamp,
                        position, valeur, longueur);
}

uint16_t MC_usModifierChampEntier(uint16_t numero, const uint8_t* valeur, size_t longueur) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usModifierChampEntier");
  if (z == nullptr) return s;
  if ((s = champ_modifiable(*z, "MC_usModifierChampEntier")) != mc::MC_OK) return s;
  if (valeur == nullptr && longueur != 0) return mc::MC_ERR_PARAMETRE;
  // With an equal length no header or neighbour changes. Otherwise the field is rebuilt with
  // nothing kept, which can also shorten it, down to an empty value for length 0.
  if (longueur == z->LongueurChamp) {
    if (longueur != 0)
      std::memmove(z->Buffer + z->OffsetChamp + z->TailleLongueurChamp, valeur, longueur);
    return mc::MC_OK;
  }
  return reecrire_champ(*z, z->OffsetChamp, z->TailleLongueurChamp + z->LongueurChamp,
                        z->TailleLongueurChamp, 0, valeur, longueur);
}

// ---- Raw zones ----

namespace {
Statut verifier_plage(const ZoneMemoire& z, size_t offset, size_t longueur, const char* operation) {
  // Checked against the buffer size, not the data size, so a read may cover bytes past the data.
  // The second test subtracts, because offset + longueur could wrap.
  if (offset > z.TailleBuffer || longueur > z.TailleBuffer - offset) {
    TRACE_ZONE(MODULE_ZONES, "%s: offset %lu + longueur %lu > taille %lu", operation,
               (unsigned long)offset, (unsigned long)longueur, (unsigned long)z.TailleBuffer);
    return mc::MC_ERR_PLACE;
  }
  return mc::MC_OK;
}
}  // namespace

uint16_t MC_usLireZoneMemoire(uint16_t numero, size_t offset, uint8_t** destination,
                              size_t longueur) {
  Statut s;
  const ZoneMemoire* z = zone_de_type(numero, false, s, "MC_usLireZoneMemoire");
  if (z == nullptr) return s;
  if ((s = verifier_plage(*z, offset, longueur, "MC_usLireZoneMemoire")) != mc::MC_OK) return s;
  // Tested before the pointers, so an empty transfer with null pointers succeeds as long as the
  // offset is in range.
  if (longueur == 0) return mc::MC_OK;
  if (destination == nullptr || *destination == nullptr) return mc::MC_ERR_PARAMETRE;
  // Copies into memory supplied by the caller: `*destination` is read and not replaced.
  std::memmove(*destination, z->Buffer + offset, longueur);
  return mc::MC_OK;
}

uint16_t MC_usEcrireZoneMemoire(uint16_t numero, size_t offset, const uint8_t* source,
                                size_t longueur) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, false, s, "MC_usEcrireZoneMemoire");
  if (z == nullptr) return s;
  if ((s = verifier_plage(*z, offset, longueur, "MC_usEcrireZoneMemoire")) != mc::MC_OK) return s;
  if (longueur == 0) return mc::MC_OK;
  if (source == nullptr) return mc::MC_ERR_PARAMETRE;
  std::memmove(z->Buffer + offset, source, longueur);
  // The data size grows to the highest byte written and is not lowered. Writing 4 bytes at offset
  // 10 of a new zone makes it 14, with bytes 0 to 9 counted as data.
  if (offset + longueur > z->TailleDonnees) z->TailleDonnees = offset + longueur;
  return mc::MC_OK;
}

// ---- Coding and sizes ----

size_t MC_stCoderLongueur(size_t longueur, size_t offset, uint8_t** buffer) {
  if (buffer == nullptr || *buffer == nullptr) return 0;
  // The room behind `offset` is not known here, so the caller must provide it, for instance from
  // MC_stCalculerTailleLongueur.
  return lc::ecrire(*buffer + offset, longueur);
}

uint16_t MC_stDecoderLongueur(const uint8_t* buffer, size_t tailleDonnees, size_t offset,
                              size_t* longueur, size_t* nombreOctets) {
  if (buffer == nullptr) return mc::MC_ERR_CODAGE;
  const auto l = lc::lire({buffer, tailleDonnees}, offset);
  if (!l) return mc::MC_ERR_CODAGE;
  if (longueur != nullptr) *longueur = static_cast<size_t>(l->longueur);
  if (nombreOctets != nullptr) *nombreOctets = l->taille;
  return mc::MC_OK;
}

size_t MC_stCoderEnteteGroupe(uint16_t identifiant, size_t longueur, size_t offset,
                              uint8_t** buffer) {
  // The length is tested before anything is written, so a size that cannot be coded does not leave
  // a lone identifier in the buffer.
  if (buffer == nullptr || *buffer == nullptr || lc::taille(longueur) == 0) return 0;
  thelvane::octets::ecrire_u16(*buffer + offset, identifiant);
  return 2 + lc::ecrire(*buffer + offset + 2, longueur);
}

uint16_t MC_usDecoderEnteteGroupe(const uint8_t* buffer, size_t tailleDonnees, size_t offset,
                                  uint16_t* identifiant, size_t* longueur, size_t* tailleEntete) {
  if (buffer == nullptr) return mc::MC_ERR_CODAGE;
  const auto e = lire_entete({buffer, tailleDonnees}, offset);
  // Success means that the header is readable. The caller still has to compare the length with the
  // data that follows.
  if (!e) return mc::MC_ERR_CODAGE;
  if (identifiant != nullptr) *identifiant = e->identifiant;
  if (longueur != nullptr) *longueur = e->longueur;
  if (tailleEntete != nullptr) *tailleEntete = e->taille;
  return mc::MC_OK;
}

size_t MC_stCalculerTailleLongueur(size_t longueur) { return lc::taille(longueur); }

size_t MC_stCalculerTailleChamp(size_t longueur) {
  const size_t t = lc::taille(longueur);
  // 0 means that the length cannot be coded. It cannot be mistaken for a real size, since even an
  // empty field takes one length byte.
  return t == 0 ? 0 : longueur + t;
}

size_t MC_stCalculerTailleEnteteGroupe(size_t longueur) {
  const size_t t = lc::taille(longueur);
  return t == 0 ? 0 : 2 + t;
}

size_t MC_stCalculerTailleGroupe2(size_t longueur) {
  const size_t t = lc::taille(longueur);
  return t == 0 ? 0 : longueur + 2 + t;
}

// The count is a 16-bit parameter because callers bind this signature; on the supported ABI
// (x86-64 System V) named arguments travel in registers and va_start does not depend on the
// promoted type of the last one.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
size_t MC_stCalculerTailleGroupe1(uint16_t nombre, ...) {
  va_list valeurs;
  va_start(valeurs, nombre);
  size_t somme = 0;
  bool codable = true;
  for (uint16_t i = 0; i < nombre; ++i) {
    // Each argument is fetched as size_t, so callers must pass that type and not a plain int.
    const size_t champ = MC_stCalculerTailleChamp(va_arg(valeurs, size_t));
    // After the first failure the sum is frozen and the result is 0. The comparison with what is
    // left below the maximum avoids an overflow.
    if (champ == 0 || champ > lc::LONGUEUR_MAX - somme) codable = false;
    if (codable) somme += champ;
  }
  va_end(valeurs);
  // Fields of 2 and 4 bytes with one-byte lengths give 3 + 5 = 8, and the group then takes 8 + 2 +
  // 1 = 11. With no field the result is 3, an empty header.
  return codable ? MC_stCalculerTailleGroupe2(somme) : 0;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

// ---- Syntax control ----

uint16_t MC_usControlerSyntaxeZoneMemoire(uint16_t numero) {
  Statut s;
  ZoneMemoire* z = zone_de_type(numero, true, s, "MC_usControlerSyntaxeZoneMemoire");
  if (z == nullptr) return s;
  // The control uses the zone's own cursor, so the caller's position is lost. After success it
  // rests on the last field of the last group.
  positionner_debut(*z);
  size_t reste = z->TailleDonnees;
  for (;;) {
    // The header is read ahead because avancer_groupe accepts a group of length 0, which is an
    // error here. A zone without data also fails at this point, having no header to read.
    const auto e = lire_entete(donnees(*z), fin_groupe(*z));
    if (!e) {
      TRACE_ZONE(MODULE_SYNTAXE, "Entete de groupe illisible (offset %lu)",
                 (unsigned long)fin_groupe(*z));
      return mc::MC_ERR_CODAGE;
    }
    if (e->longueur == 0) {
      TRACE_ZONE(MODULE_SYNTAXE, "Groupe de longueur 0 => ERREUR");
      return mc::MC_ERR_CODAGE;
    }
    // Subtracting in two steps avoids a wrap when less than a header remains.
    if (reste < e->taille || reste - e->taille < e->longueur) {
      TRACE_ZONE(MODULE_SYNTAXE, "Groupe %u plus long que les donnees", unsigned{e->identifiant});
      return mc::MC_ERR_CODAGE;
    }
    reste -= e->taille + e->longueur;
    if (avancer_groupe(*z, 1, 1, nullptr) != mc::MC_OK) return mc::MC_ERR_CODAGE;
    // A field must not cross the end of its group, so leaving this loop means that the fields fill
    // the group exactly.
    while (fin_champ(*z) < fin_groupe(*z)) {
      if (avancer_champ(*z, 1, nullptr) != mc::MC_OK) {
        TRACE_ZONE(MODULE_SYNTAXE, "Impossible de lire la longueur du champ");
        return mc::MC_ERR_CODAGE;
      }
    }
    // Success needs the groups to use up the data exactly. With 13 bytes and groups of 3 + 5 and 3
    // + 2, `reste` goes 13, 5, 0. A leftover byte would be taken as a header on the next turn and
    // refused.
    if (reste == 0) return mc::MC_OK;
  }
}
