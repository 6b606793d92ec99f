/*
 * Builds, walks and edits a zone: a byte buffer of consecutive groups, each made of a two-byte
 * number, a coded length and a content of length-prefixed fields. One context holds the buffer and
 * a double cursor, on a current group and on a current field inside it; group number 0 means that
 * the cursor stands before the first group. Readers move to a group, then read its fields, while
 * writers insert after the current group or rewrite one field by shifting the bytes around it.
 * Growth goes through a function given by the caller and may move the buffer, so positions are
 * kept as offsets.
 */
#include "zone_tarif.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "longueur_codee.h"
#include "octets.h"
#include "statuts_tarif.h"

namespace thelvane::tarif {

namespace lc = thelvane::longueur_codee;

namespace {

// A coded length read inside [debut, fin) of the zone's used bytes; nullopt when its form is
// invalid or does not lie whole inside.
std::optional<lc::Lue> lire_longueur(const ContexteZone& z, uint64_t offset, uint64_t fin) {
  if (offset >= fin) return std::nullopt;
  // The span starts at the zone's first byte so that offsets stay absolute, and it is cut at fin
  // so that a prefix cannot run on into the next group.
  return lc::lire(std::span<const uint8_t>(z.buffer, fin), offset, lc::LECTURE_APPLICATION);
}

// The group header at `offset`: its number, prefix size and content length, when it lies whole
// inside the used bytes.
struct EnteteGroupe {
  uint16_t numero;
  // Counts the two number bytes plus the length prefix, so offset + entete is the first content
  // byte.
  uint8_t entete;
  uint64_t longueur;
};

std::optional<EnteteGroupe> lire_groupe(const ContexteZone& z, uint64_t offset) {
  // The shortest header is three bytes, two for the number and one for the length. Testing offset
  // against utilise first keeps the unsigned subtraction from wrapping.
  if (z.buffer == nullptr || offset >= z.utilise || z.utilise - offset < 3) return std::nullopt;
  const auto lue = lire_longueur(z, offset + 2, z.utilise);
  if (!lue) return std::nullopt;
  const uint64_t entete = 2 + lue->taille;
  // Compared by subtraction, because adding a large decoded length to the offset could overflow.
  if (lue->longueur > z.utilise - offset - entete) return std::nullopt;
  return EnteteGroupe{octets::lire_u16(z.buffer + offset), static_cast<uint8_t>(entete),
                      lue->longueur};
}

uint64_t fin_groupe(const ContexteZone& z) {
  // Gives 0 while the cursor stands before the first group, since the three values are then 0.
  return z.offset_groupe + z.entete_groupe + z.longueur_groupe;
}

// Counts the fields of the content [debut, debut + longueur); 255 at most, since field numbers
// are 8-bit.
uint8_t compter_champs(const ContexteZone& z, uint64_t debut, uint64_t longueur) {
  uint64_t p = debut;
  const uint64_t fin = debut + longueur;
  unsigned n = 0;
  // Stops at the first field that is malformed or overruns the content, and keeps the count
  // reached so far. The content 02 41 42 00 counts as two fields: one of two bytes, then an empty
  // one.
  while (p < fin && n < 255) {
    const auto lue = lire_longueur(z, p, fin);
    if (!lue || lue->longueur > fin - p - lue->taille) break;
    p += lue->taille + lue->longueur;
    ++n;
  }
  return static_cast<uint8_t>(n);
}

// Expects the group's bytes to be in the buffer already, because the fields are counted from them.
// The offsets are set before the field cursor is reset, as the reset computes its position from
// them.
void rendre_courant(ContexteZone* z, uint64_t offset, const EnteteGroupe& g) {
  z->numero_groupe = g.numero;
  ++z->ordinal_groupe;
  z->offset_groupe = offset;
  z->entete_groupe = g.entete;
  z->longueur_groupe = g.longueur;
  z->nombre_champs = compter_champs(*z, offset + g.entete, g.longueur);
  vSTSSIzon_PositionnerDebutGroupe(z);
}

// Moves the field cursor to field n (1 to the field count) of the current group.
bool atteindre_champ(ContexteZone* z, uint8_t n) {
  if (n == 0 || n > z->nombre_champs || z->numero_groupe == 0) return false;
  // Fields can only be walked forwards, each prefix giving the start of the next, so going back
  // restarts from the group's beginning. From field 4, asking for 6 takes two steps, while asking
  // for 2 rewinds and then takes two.
  if (z->indice_champ == 0 || n < z->indice_champ) vSTSSIzon_PositionnerDebutGroupe(z);
  const uint64_t fin = fin_groupe(*z);
  while (z->indice_champ < n) {
    const uint64_t p = z->indice_champ == 0
                           ? z->offset_groupe + z->entete_groupe
                           : z->offset_champ + z->prefixe_champ + z->longueur_champ;
    const auto lue = lire_longueur(*z, p, fin);
    // On failure the cursor stays on the last field that was read correctly.
    if (!lue || lue->longueur > fin - p - lue->taille) return false;
    z->offset_champ = p;
    z->prefixe_champ = static_cast<uint8_t>(lue->taille);
    z->longueur_champ = lue->longueur;
    ++z->indice_champ;
  }
  return true;
}

// Grows a writable zone so that `besoin` bytes fit, by max(pas, what is missing) at once; the
// new part is zeroed. The growth function's status on failure (zone unchanged).
uint16_t assurer_capacite(ContexteZone* z, uint64_t besoin, uint64_t pas) {
  if (besoin <= z->capacite) return ZUV_OK;
  // With a capacity of 100, a need of 110 and a pas of 64, the new capacity is 164; a need of 200
  // gives exactly 200.
  const uint64_t nouvelle = z->capacite + std::max(pas, besoin - z->capacite);
  uint8_t* buffer = z->buffer;
  // Works on a local copy of the pointer, so the context keeps its buffer if growth fails. The
  // growth function must preserve the existing bytes, since only the part beyond the old capacity
  // is cleared.
  const uint16_t cr = z->croissance(&buffer, nouvelle);
  if (cr != ZUV_OK) return cr;
  if (buffer == nullptr) return ZUV_ERR_MEMOIRE_ZONE;
  std::memset(buffer + z->capacite, 0, nouvelle - z->capacite);
  z->buffer = buffer;
  z->capacite = nouvelle;
  return ZUV_OK;
}

bool modifiable(const ContexteZone* z) {
  return z != nullptr && z->mode == ZONE_ECRITURE && z->croissance != nullptr;
}

// The offset where a group inserted after the current one starts.
uint64_t point_insertion(const ContexteZone& z) {
  // Also the offset of the next group to read, which is why moving forward and searching start
  // from it.
  return z.numero_groupe == 0 ? 0 : fin_groupe(z);
}

}  // namespace

// Overwrites ctx without releasing a buffer it may already hold. The growth function is called
// with a null pointer here, so it must accept that as a first allocation.
uint16_t usSTSSIzon_CreerZone(ContexteZone* ctx, uint64_t taille, FonctionCroissance croissance) {
  if (croissance == nullptr) return ZUV_ERR_MEMOIRE_ZONE;
  if (ctx == nullptr) return ZUV_ERR_ARGUMENT;
  *ctx = ContexteZone{};
  if (taille == 0) taille = TAILLE_ZONE_DEFAUT;
  uint8_t* buffer = nullptr;
  const uint16_t cr = croissance(&buffer, taille);
  if (cr != ZUV_OK) return cr;
  if (buffer == nullptr) return ZUV_ERR_MEMOIRE_ZONE;
  std::memset(buffer, 0, taille);
  ctx->buffer = buffer;
  ctx->capacite = taille;
  ctx->mode = ZONE_ECRITURE;
  ctx->croissance = croissance;
  return ZUV_OK;
}

// The buffer is adopted, not copied. In write mode it must therefore be one the growth function
// can enlarge, and as capacity equals the used length, any edit that lengthens the zone calls that
// function. A zero length is refused before ctx is touched, whereas a null buffer or a bad format
// leaves ctx reset.
uint16_t usSTSSIzon_ChargerZone(ContexteZone* ctx, uint8_t* buffer, uint64_t longueur,
                                int32_t mode, FonctionCroissance croissance) {
  if (ctx == nullptr || longueur == 0 || (mode == ZONE_ECRITURE && croissance == nullptr))
    return ZUV_ERR_ARGUMENT;
  *ctx = ContexteZone{};
  if (buffer == nullptr) return ZUV_ERR_ZONE_ABSENTE;
  const uint16_t cr = usSTSSIzon_VerifierFormatZone(buffer, longueur);
  if (cr != ZUV_OK) return cr;
  ctx->buffer = buffer;
  ctx->capacite = ctx->utilise = longueur;
  ctx->mode = mode;
  ctx->croissance = croissance;
  return ZUV_OK;
}

// A zero length is accepted when the buffer is not null, so a newly created zone passes.
uint16_t usSTSSIzon_VerifierFormatZone(const uint8_t* buffer, uint64_t longueur) {
  if (buffer == nullptr) return ZUV_ERR_ARGUMENT;
  const std::span<const uint8_t> z(buffer, longueur);
  uint64_t p = 0;
  while (p < longueur) {
    // Group header: number, then a first length byte 0x01..0x7F or 0x81..0x84.
    if (longueur - p < 3) return ZUV_ERR_FORMAT_ZONE;
    // Number 0 is refused because the cursor uses it to mean that no group is current.
    if (octets::lire_u16(buffer + p) == 0) return ZUV_ERR_FORMAT_ZONE;
    const uint8_t b = buffer[p + 2];
    if (b == 0x00 || b == 0x80 || !lc::premier_valide(b)) return ZUV_ERR_FORMAT_ZONE;
    const auto lg = lc::lire(z, p + 2, lc::LECTURE_APPLICATION);
    // Also refuses a longer form that codes zero; a group has at least one field, so its content
    // is never empty.
    if (!lg || lg->longueur == 0) return ZUV_ERR_FORMAT_ZONE;
    const uint64_t debut = p + 2 + lg->taille;
    if (lg->longueur > longueur - debut) return ZUV_ERR_FORMAT_ZONE;
    const uint64_t fin = debut + lg->longueur;
    // Fields, exactly filling the group's content; an empty field (0x00) is one.
    uint64_t q = debut;
    // After the two number bytes, 03 02 41 42 is valid: the field takes one prefix byte and two
    // value bytes, exactly the three announced. With 04 in place of 03, one more field would have
    // to follow.
    while (q < fin) {
      const uint8_t f = buffer[q];
      if (f == 0x80 || !lc::premier_valide(f)) return ZUV_ERR_FORMAT_ZONE;
      const auto lf = lc::lire(z.first(fin), q, lc::LECTURE_APPLICATION);
      // An empty field has a single accepted form, the byte 0x00; a longer form coding zero is
      // refused.
      if (!lf || (f > 0x80 && lf->longueur == 0)) return ZUV_ERR_FORMAT_ZONE;
      if (lf->longueur > fin - q - lf->taille) return ZUV_ERR_FORMAT_ZONE;
      q += lf->taille + lf->longueur;
    }
    p = fin;
  }
  return ZUV_OK;
}

// Hands out the context's own buffer, so the pointer goes stale once an edit makes the zone grow.
// Both outputs are set before the check and are therefore filled even when a format error is
// returned.
uint16_t usSTSSIzon_ObtenirZone(ContexteZone* ctx, uint8_t** buffer, uint64_t* longueur) {
  if (ctx == nullptr || buffer == nullptr || longueur == nullptr) return ZUV_ERR_ARGUMENT;
  if (ctx->buffer == nullptr) return ZUV_ERR_ZONE_ABSENTE;
  *buffer = ctx->buffer;
  *longueur = ctx->utilise;
  return usSTSSIzon_VerifierFormatZone(ctx->buffer, ctx->utilise);
}

// Resets the cursor only; buffer, used length and mode stay. The next move forward then reads the
// first group, and the next insertion goes ahead of every existing one.
void vSTSSIzon_PositionnerDebutZone(ContexteZone* ctx) {
  if (ctx == nullptr) return;
  ctx->numero_groupe = 0;
  ctx->ordinal_groupe = 0;
  ctx->offset_groupe = 0;
  ctx->longueur_groupe = 0;
  ctx->entete_groupe = 0;
  ctx->nombre_champs = 0;
  ctx->indice_champ = 0;
  ctx->prefixe_champ = 0;
  ctx->offset_champ = 0;
  ctx->longueur_champ = 0;
}

void vSTSSIzon_PositionnerDebutGroupe(ContexteZone* ctx) {
  if (ctx == nullptr) return;
  // Index 0 means before the first field, so the first step forward lands on field 1.
  ctx->indice_champ = 0;
  ctx->offset_champ = ctx->offset_groupe + ctx->entete_groupe;
  ctx->prefixe_champ = 0;
  ctx->longueur_champ = 0;
}

bool bSTSSIzon_AvancerGroupeSuivant(ContexteZone* ctx, uint16_t* numero, uint8_t* nombre_champs) {
  if (ctx == nullptr || numero == nullptr || nombre_champs == nullptr) return false;
  const uint64_t suivant = point_insertion(*ctx);
  const auto g = lire_groupe(*ctx, suivant);
  // At the end of the zone the cursor stays on the last group and the outputs are left as they
  // were.
  if (!g) return false;
  rendre_courant(ctx, suivant, *g);
  *numero = ctx->numero_groupe;
  *nombre_champs = ctx->nombre_champs;
  return true;
}

// Searches forward only, starting after the current group, so repeated calls find successive
// groups bearing the same number. To find an earlier one, go back to the start of the zone first.
// A failed search leaves the cursor where it was.
bool bSTSSIzon_AtteindreGroupe(ContexteZone* ctx, uint16_t numero, uint8_t* nombre_champs) {
  if (ctx == nullptr || numero == 0 || nombre_champs == nullptr) return false;
  uint64_t p = point_insertion(*ctx);
  while (const auto g = lire_groupe(*ctx, p)) {
    if (g->numero == numero) {
      rendre_courant(ctx, p, *g);
      *nombre_champs = ctx->nombre_champs;
      return true;
    }
    p += g->entete + g->longueur;
  }
  return false;
}

bool bSTSSIzon_EstDernierGroupe(const ContexteZone* ctx) {
  // Before the first group the end is 0, so the answer is then true only for an empty zone.
  return ctx == nullptr || fin_groupe(*ctx) >= ctx->utilise;
}

bool bSTSSIzon_AvancerChampsSuivant(ContexteZone* ctx) {
  if (ctx == nullptr || ctx->indice_champ >= ctx->nombre_champs) return false;
  return atteindre_champ(ctx, static_cast<uint8_t>(ctx->indice_champ + 1));
}

// Moves the field cursor to the field read. No terminator is added to the destination.
bool bSTSSIzon_LireChamp(ContexteZone* ctx, uint8_t numero, uint8_t* destination, uint64_t taille,
                         uint64_t* longueur) {
  if (ctx == nullptr || numero == 0 || destination == nullptr || taille == 0 ||
      longueur == nullptr)
    return false;
  *longueur = 0;
  if (ctx->utilise == 0 || numero > ctx->nombre_champs) return false;
  if (!atteindre_champ(ctx, numero)) return false;
  *longueur = ctx->longueur_champ;
  // The length is reported before this test, so a caller can retry with enough room: a 5-byte
  // field read into 3 bytes returns false with *longueur at 5.
  if (taille < ctx->longueur_champ) return false;
  if (ctx->longueur_champ > 0)
    std::memcpy(destination, ctx->buffer + ctx->offset_champ + ctx->prefixe_champ,
                ctx->longueur_champ);
  return true;
}

// Inserts a group whose fields are all empty, to be filled by usSTSSIzon_ModifierChamp. The new
// group becomes current, so successive calls lay groups down in call order.
uint16_t usSTSSIzon_AjouterGroupe(ContexteZone* ctx, uint16_t numero, uint8_t nombre_champs) {
  if (!modifiable(ctx) || numero == 0 || nombre_champs == 0) return ZUV_ERR_ARGUMENT;
  uint8_t prefixe[lc::TAILLE_MAX];
  const std::size_t taille_prefixe = lc::ecrire(prefixe, nombre_champs, lc::SEUILS_TARIF);
  // Each empty field is one 0x00 byte, so the content length equals the field count: three fields
  // with a one-byte length prefix take 2 + 1 + 3 = 6 bytes.
  const uint64_t taille = 2 + taille_prefixe + nombre_champs;
  const uint16_t cr = assurer_capacite(ctx, ctx->utilise + taille, PAS_CROISSANCE);
  if (cr != ZUV_OK) return cr;
  const uint64_t p = point_insertion(*ctx);
  uint8_t* b = ctx->buffer;
  // Opens the gap by pushing the following groups back; the regions can overlap, hence memmove.
  std::memmove(b + p + taille, b + p, ctx->utilise - p);
  octets::ecrire_u16(b + p, numero);
  std::memcpy(b + p + 2, prefixe, taille_prefixe);
  std::memset(b + p + 2 + taille_prefixe, 0, nombre_champs);
  ctx->utilise += taille;
  rendre_courant(ctx, p,
                 EnteteGroupe{numero, static_cast<uint8_t>(2 + taille_prefixe), nombre_champs});
  return ZUV_OK;
}

uint16_t usSTSSIzon_CopierGroupe(ContexteZone* destination, const ContexteZone* source) {
  if (!modifiable(destination) || source == nullptr || source->buffer == nullptr ||
      source->utilise == 0 || source->numero_groupe == 0 ||
      fin_groupe(*source) > source->utilise)
    return ZUV_ERR_ARGUMENT;
  vSTSSIzon_PositionnerDebutGroupe(destination);
  // The group is taken aside first: the source may be a second cursor on the destination's own
  // buffer, which the growth below may move.
  const uint8_t* debut = source->buffer + source->offset_groupe;
  const std::vector<uint8_t> groupe(debut, debut + source->entete_groupe + source->longueur_groupe);
  // Kept by value because source may be the very context being changed, whose cursor is rewritten
  // below.
  const EnteteGroupe entete{source->numero_groupe, source->entete_groupe, source->longueur_groupe};
  const uint8_t champs = source->nombre_champs;
  const uint16_t cr = assurer_capacite(destination, destination->utilise + groupe.size(),
                                       std::max<uint64_t>(PAS_CROISSANCE, groupe.size()));
  if (cr != ZUV_OK) return cr;
  const uint64_t p = point_insertion(*destination);
  uint8_t* b = destination->buffer;
  std::memmove(b + p + groupe.size(), b + p, destination->utilise - p);
  std::memcpy(b + p, groupe.data(), groupe.size());
  destination->utilise += groupe.size();
  rendre_courant(destination, p, entete);
  destination->nombre_champs = champs;
  return ZUV_OK;
}

// Replaces one field's value and leaves the field count unchanged. A null valeur with length 0
// empties the field. If growth fails the bytes are untouched, but the field cursor has already
// moved to numero.
uint16_t usSTSSIzon_ModifierChamp(ContexteZone* ctx, uint8_t numero, const uint8_t* valeur,
                                  uint64_t longueur) {
  if (!modifiable(ctx) || numero == 0 || numero > ctx->nombre_champs ||
      (valeur == nullptr && longueur > 0))
    return ZUV_ERR_ARGUMENT;
  if (!atteindre_champ(ctx, numero)) return ZUV_ERR_ARGUMENT;
  const std::size_t nouveau_prefixe = lc::taille(longueur, lc::SEUILS_TARIF);
  // d is the change in the field's total size, prefix included: a 2-byte value replaced by a
  // 5-byte one, both with one-byte prefixes, gives +3.
  const int64_t d = static_cast<int64_t>(nouveau_prefixe + longueur) -
                    static_cast<int64_t>(ctx->prefixe_champ + ctx->longueur_champ);
  const uint64_t longueur_groupe = ctx->longueur_groupe + d;
  const std::size_t nouvel_entete = 2 + lc::taille(longueur_groupe, lc::SEUILS_TARIF);
  // A size of 0 from lc::taille is taken as a length that cannot be coded.
  if (nouveau_prefixe == 0 || nouvel_entete == 2) return ZUV_ERR_ARGUMENT;
  // h is the change in the group header's size, non-zero when the new content length needs a
  // prefix of another size.
  const int64_t h = static_cast<int64_t>(nouvel_entete) - ctx->entete_groupe;

  // A value taken from the zone itself is set aside before the bytes move.
  std::vector<uint8_t> copie;
  if (longueur > 0 && valeur >= ctx->buffer && valeur < ctx->buffer + ctx->capacite) {
    copie.assign(valeur, valeur + longueur);
    valeur = copie.data();
  }
  // An edit that keeps or reduces the total size never calls the growth function.
  if (d + h > 0) {
    const uint16_t cr = assurer_capacite(ctx, ctx->utilise + d + h,
                                         std::max<uint64_t>(PAS_CROISSANCE, d + h));
    if (cr != ZUV_OK) return cr;
  }
  uint8_t* b = ctx->buffer;
  const uint64_t g = ctx->offset_groupe;
  const uint64_t f = ctx->offset_champ;
  const uint64_t queue = f + ctx->prefixe_champ + ctx->longueur_champ;
  const uint64_t debut_contenu = g + ctx->entete_groupe;
  // The bytes after the field move by h + d, those between the group header and the field by h;
  // whichever moves towards the other goes second.
  auto deplacer_queue = [&] { std::memmove(b + queue + h + d, b + queue, ctx->utilise - queue); };
  auto deplacer_milieu = [&] { std::memmove(b + debut_contenu + h, b + debut_contenu, f - debut_contenu); };
  if (h + d > 0) {
    deplacer_queue();
    deplacer_milieu();
  } else {
    deplacer_milieu();
    deplacer_queue();
  }
  // Written only after the moves, since a longer header would otherwise overwrite the first
  // content bytes.
  lc::ecrire(b + g + 2, longueur_groupe, lc::SEUILS_TARIF);
  const uint64_t nouveau_f = f + h;
  lc::ecrire(b + nouveau_f, longueur, lc::SEUILS_TARIF);
  if (longueur > 0) std::memcpy(b + nouveau_f + nouveau_prefixe, valeur, longueur);
  ctx->utilise += d + h;
  // The cursor is brought in line with the new layout, so the next field can be reached from here
  // without rewinding.
  ctx->entete_groupe = static_cast<uint8_t>(nouvel_entete);
  ctx->longueur_groupe = longueur_groupe;
  ctx->offset_champ = nouveau_f;
  ctx->prefixe_champ = static_cast<uint8_t>(nouveau_prefixe);
  ctx->longueur_champ = longueur;
  ctx->indice_champ = numero;
  return ZUV_OK;
}

// Copies the cursor but shares the buffer. An edit through one context does not update the other's
// offsets, used length or buffer pointer, so take a new copy after editing.
void vSTSSIzon_DupliquerContexte(ContexteZone* destination, const ContexteZone* source) {
  if (destination != nullptr && source != nullptr) *destination = *source;
}

// Receives no buffer size, so the caller must make sure that the announced length bytes are
// readable. The byte 0x05 gives length 5 and prefix 1; a form announcing two bytes, 01 00, gives
// 256 and prefix 3. The byte 0x80 or an invalid first byte gives length 0 and prefix 1.
void vSTSSIzon_ZoneDecoderLongueur(const uint8_t* octets, uint64_t* longueur, uint8_t* prefixe) {
  if (octets == nullptr || longueur == nullptr || prefixe == nullptr) return;
  const uint8_t b = octets[0];
  if (b <= 0x80 || !lc::premier_valide(b)) {
    *longueur = b < 0x80 ? b : 0;
    *prefixe = 1;
    return;
  }
  const std::size_t n = lc::octets_annonces(b);
  *longueur = octets::lire_be(octets + 1, n);
  *prefixe = static_cast<uint8_t>(n + 1);
}

// The caller's octets must have room for the longest prefix, lc::TAILLE_MAX bytes.
void vSTSSIzon_TailleLongueur(uint64_t longueur, uint8_t* prefixe, uint8_t* octets) {
  if (prefixe == nullptr || octets == nullptr) return;
  *prefixe = static_cast<uint8_t>(lc::ecrire(octets, longueur, lc::SEUILS_TARIF));
}

// Suits the growth role: realloc allocates afresh from a null pointer and keeps the old bytes
// otherwise. On failure *buffer is still valid and still belongs to the caller.
uint16_t usSTSSIzon_ReAllouer(uint8_t** buffer, uint64_t taille) {
  if (buffer == nullptr) return ZUV_ERR_ARGUMENT;
  // Asks for at least one byte because realloc with size 0 may free the block or return null.
  void* nouveau = std::realloc(*buffer, taille == 0 ? 1 : taille);
  if (nouveau == nullptr) return ZUV_ERR_MEMOIRE_ZONE;
  *buffer = static_cast<uint8_t*>(nouveau);
  return ZUV_OK;
}

// Pairs with usSTSSIzon_ReAllouer; a buffer obtained from another growth function must be released
// by that function's own counterpart.
void vSTSSIzon_Liberer(uint8_t* buffer) { std::free(buffer); }

void vSTSSIzon_DemarrerTrace() {}
void vSTSSIzon_ArreterTrace() {}

}  // namespace thelvane::tarif
