/*
 * Reads and writes a byte zone made of groups: a 2-byte identifier, a coded length, then fields,
 * each a coded length and its bytes. One cursor, kept as offsets of a current group and a current
 * field, serves both uses: readers step it forward, and additions insert right after it and then
 * stand on the new element. tailleDonnees_ counts the bytes in use and must not pass
 * tailleBuffer_, the capacity. Lengths read are checked against the data or the enclosing group
 * before the cursor moves onto them.
 */
#include "zone.h"

#include <cstring>
#include <memory>
#include <span>

#include "cp1252.h"
#include "trace_zone.h"
#include "longueur_codee.h"
#include "octets.h"
#include "statuts_sgd.h"
#include "systeme.h"
#include "type_simple.h"

using namespace thelvane::cp1252;
namespace lc = thelvane::longueur_codee;

namespace {

constexpr int NIVEAU_PASSAGE = 2;  // entry and exit lines of the operations
constexpr int NIVEAU_ERREUR = 5;
constexpr uint64_t TAILLE_ENTETE_VIDE = 3;  // identifier and a length byte 0
constexpr uint64_t LIMITE_DUMP = 60;

// Sizes and offsets are traced the way the lines were always written: as 32-bit unsigned.
unsigned u(uint64_t v) { return static_cast<unsigned>(v); }

void erreur_fin_zone() { trace_zone::tracer(NIVEAU_ERREUR, "ERREUR: Fin de la zone atteinte."); }

void erreur_identifiant(uint64_t tailleBuffer) {
  trace_zone::tracer(NIVEAU_ERREUR,
              "ERREUR: Buffer trop petit pour coder l'identifiant (tailleBuffer = %u).",
              u(tailleBuffer));
}

void erreur_buffer_plein(uint64_t tailleBuffer) {
  trace_zone::tracer(NIVEAU_ERREUR, "ERREUR: buffer plein (tailleBuffer = %u).", u(tailleBuffer));
}

}  // namespace

// A failed allocation is not thrown: buffer_ is null and the status reaches only the trace, so the
// creator must test the buffer before use.
Zone::Zone(uint64_t taille) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::Zone >> IN : taille = %u", u(taille));
  const uint64_t capacite = taille == 0 ? 1 : taille;
  uint16_t cr = mc::MC_ERR_MEMOIRE;
  if (capacite <= SIZE_MAX) cr = Systeme::allouer(buffer_, static_cast<std::size_t>(capacite));
  if (cr == mc::MC_OK) {
    tailleBuffer_ = capacite;
    positionnerDebut();
  } else {
    buffer_ = nullptr;
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::Zone << OUT cr = 0x%04X", cr);
}

// Takes existing bytes and counts them all as data, so nothing can be added until redimensionner
// makes room. The pointer is kept without a copy. The groups are not checked here: bad coding
// shows when the cursor reaches it.
Zone::Zone(uint8_t* buffer, uint64_t taille)
    : buffer_(buffer), tailleBuffer_(taille), tailleDonnees_(taille) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::Zone >> IN : buffer = 0x%p, taille = %u",
              static_cast<void*>(buffer), u(taille));
  positionnerDebut();
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::Zone << OUT");
}

// Moves the data to a new block. The old one goes to Systeme::liberer, so it must have come from
// Systeme, and pointers given out into it die on success. The cursor holds offsets and stays
// valid. On failure the zone is unchanged.
uint16_t Zone::redimensionner(uint64_t taille) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::redimensionner >> IN : taille = %u", u(taille));
  uint16_t cr = mc::MC_OK;
  uint8_t* nouveau = nullptr;
  if (taille < tailleDonnees_) {
    trace_zone::tracer(NIVEAU_ERREUR,
                "ERREUR: Nouvelle taille (%u) inférieure à la taille des données (%u)."_w1252.c_str(),
                u(taille), u(tailleDonnees_));
    cr = mc::MC_ERR_MEMOIRE;
  } else if (taille > SIZE_MAX ||
             Systeme::allouer(nouveau, static_cast<std::size_t>(taille)) != mc::MC_OK) {
    cr = mc::MC_ERR_MEMOIRE;
  } else {
    if (tailleDonnees_ > 0) std::memcpy(nouveau, buffer_, tailleDonnees_);
    Systeme::liberer(buffer_);
    buffer_ = nouveau;
    tailleBuffer_ = taille;
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::redimensionner << OUT : cr = 0x%04X", cr);
  return cr;
}

// Puts the cursor before the first group: identifier and field number 0 mean that nothing is
// current, and the zero offsets make the next step read at offset 0.
void Zone::positionnerDebut() {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::positionnerDebut >> IN");
  idGroupe_ = 0;
  offsetGroupe_ = tailleEnteteGroupe_ = longueurGroupe_ = 0;
  ordinalGroupe_ = 0;
  numeroChamp_ = 0;
  offsetChamp_ = tailleLongueurChamp_ = longueurChamp_ = 0;
  ordinalChamp_ = 0;
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::positionnerDebut << OUT");
}

// Goes forward from where the cursor stands, not from the start: groups are jumped by their length
// until the last one, whose remaining fields are then walked. After success, an addition lands at
// the end of the data.
uint16_t Zone::positionnerFin() {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::positionnerFin >> IN");
  uint16_t cr = mc::MC_OK;
  uint16_t identifiant = 0;
  while (cr == mc::MC_OK && !finZone()) cr = avancerUnGroupe(identifiant, false);
  while (cr == mc::MC_OK && !finGroupe()) cr = avancerUnChamp();
  trace_zone::tracer(NIVEAU_PASSAGE, "cr = 0x%04X", cr);
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::positionnerFin << OUT");
  return cr;
}

// On the last group, with fields still unread, finZone is already true while finDonnees is false.
bool Zone::finDonnees() const { return finChampCourant() >= tailleDonnees_; }
bool Zone::finZone() const { return finGroupeCourant() >= tailleDonnees_; }
bool Zone::finGroupe() const { return finChampCourant() >= finGroupeCourant(); }

// Gives the length coded at `offset` and the bytes its coding takes, both set on success alone.
// Reading is bounded by the buffer only; the callers that move the cursor check the value against
// the data or the group.
uint16_t Zone::decoderLongueur(uint64_t& longueur, uint64_t& taille, uint64_t offset) const {
  if (offset < tailleBuffer_ && !lc::premier_valide(buffer_[offset])) {
    trace_zone::tracer(NIVEAU_ERREUR, "ERREUR: Nombre d'octets pour coder la longueur (%u) > %d.",
                unsigned(lc::octets_annonces(buffer_[offset])), int(lc::OCTETS_ANNONCES_MAX));
    return mc::MC_ERR_CODAGE;
  }
  const auto lue = lc::lire(std::span<const uint8_t>(buffer_, tailleBuffer_), offset);
  if (!lue) {
    const unsigned n = offset < tailleBuffer_ ? unsigned(lc::octets_annonces(buffer_[offset])) : 0;
    trace_zone::tracer(NIVEAU_ERREUR,
                "ERREUR: Buffer trop petit pour coder la longueur (%u) (tailleBuffer = %u).", n,
                u(tailleBuffer_));
    return mc::MC_ERR_CODAGE;
  }
  longueur = lue->longueur;
  taille = lue->taille;
  return mc::MC_OK;
}

uint16_t Zone::decoderEnteteGroupe(uint16_t& identifiant, uint64_t& longueur,
                                   uint64_t& tailleEntete, uint64_t offset) const {
  // A header needs at least 3 bytes: in a 10-byte buffer, offset 7 passes and offset 8 does not.
  // Testing the offset first keeps the unsigned subtraction from wrapping.
  if (offset >= tailleBuffer_ || tailleBuffer_ - offset <= 2) {
    erreur_identifiant(tailleBuffer_);
    return mc::MC_ERR_CODAGE;
  }
  uint64_t l = 0, t = 0;
  const uint16_t cr = decoderLongueur(l, t, offset + 2);
  if (cr != mc::MC_OK) return cr;
  identifiant = thelvane::octets::lire_u16(buffer_ + offset);
  longueur = l;
  tailleEntete = 2 + t;
  return mc::MC_OK;
}

// One group forward. The cursor moves only onto a group that ends inside the data.
uint16_t Zone::avancerUnGroupe(uint16_t& identifiant, bool parcourirChamps) {
  if (finZone()) {
    erreur_fin_zone();
    return mc::MC_ERR_FIN;
  }
  // Walking the rest of the group first makes a badly coded field stop the move and lets
  // ordinalChamp_ count these fields; otherwise the group is skipped by its length alone.
  if (parcourirChamps) {
    while (!finGroupe()) {
      const uint16_t cr = avancerUnChamp();
      if (cr != mc::MC_OK) return cr;
    }
  }
  const uint64_t offset = finGroupeCourant();
  ++ordinalGroupe_;
  uint16_t id = 0;
  uint64_t longueur = 0, entete = 0;
  const uint16_t cr = decoderEnteteGroupe(id, longueur, entete, offset);
  if (cr != mc::MC_OK) return cr;
  // Compared with the data, not the capacity: a group may not claim bytes beyond those in use.
  if (offset + entete + longueur > tailleDonnees_) {
    trace_zone::tracer(NIVEAU_ERREUR,
                "ERREUR: La taille du groupe (%u) dépasse la taille des données."_w1252.c_str(),
                u(longueur));
    return mc::MC_ERR_CODAGE;
  }
  idGroupe_ = id;
  offsetGroupe_ = offset;
  tailleEnteteGroupe_ = entete;
  longueurGroupe_ = longueur;
  // Field 0, with no length, sits at the start of the content, so the next read or insertion
  // happens there.
  numeroChamp_ = 0;
  offsetChamp_ = offset + entete;
  tailleLongueurChamp_ = longueurChamp_ = 0;
  identifiant = id;
  return mc::MC_OK;
}

// One field forward inside the current group. The cursor moves only onto a field that ends
// inside its group.
uint16_t Zone::avancerUnChamp() {
  if (finGroupe()) {
    trace_zone::tracer(NIVEAU_ERREUR, "ERREUR: Fin du groupe atteinte.");
    return mc::MC_ERR_FIN;
  }
  const uint64_t offset = finChampCourant();
  uint64_t longueur = 0, taille = 0;
  const uint16_t cr = decoderLongueur(longueur, taille, offset);
  if (cr != mc::MC_OK) return cr;
  // A field may end exactly with its group: if the content stops at offset 10, a field at 6 with
  // one length byte can hold 3 bytes (6 + 1 + 3 = 10), not 4.
  if (offset + taille + longueur > finGroupeCourant()) {
    trace_zone::tracer(NIVEAU_ERREUR,
                "ERREUR: La taille du champ (%u) dépasse la taille du groupe."_w1252.c_str(),
                u(longueur));
    return mc::MC_ERR_CODAGE;
  }
  offsetChamp_ = offset;
  tailleLongueurChamp_ = taille;
  longueurChamp_ = longueur;
  ++numeroChamp_;
  ++ordinalChamp_;
  return mc::MC_OK;
}

uint16_t Zone::avancerGroupeSuivant(uint16_t& identifiant, int32_t n, bool parcourirChamps) {
  for (int32_t i = 0; i < n; ++i) {
    const uint16_t cr = avancerUnGroupe(identifiant, parcourirChamps);
    if (cr != mc::MC_OK) return cr;
  }
  return mc::MC_OK;
}

// Steps n fields and gives out the last one reached. `donnees` points into the buffer, so an
// addition or a resize makes it stale. With n = 0 the results are left untouched.
uint16_t Zone::avancerChampSuivant(uint16_t& numero, const uint8_t*& donnees, uint64_t& longueur,
                                   uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t cr = avancerUnChamp();
    if (cr != mc::MC_OK) return cr;
    numero = numeroChamp_;
    donnees = buffer_ + offsetChamp_ + tailleLongueurChamp_;
    longueur = longueurChamp_;
  }
  return mc::MC_OK;
}

// Searches from the group after the current one; occurrence 0 counts as 1. With groups 5, 7, 5
// from the start, occurrence 2 of group 5 stops on the third group, occurrence 3 gives
// MC_ERR_OCCURRENCE, and group 9 gives MC_ERR_FIN.
uint16_t Zone::rechercherGroupeSuivant(uint16_t identifiant, uint16_t occurrence) {
  // Identifier 0 leaves the cursor where it is, so through rechercherGroupe it is a plain rewind.
  if (identifiant == 0) return mc::MC_OK;
  const uint16_t etapes = occurrence == 0 ? 1 : occurrence;
  for (uint16_t etape = 1; etape <= etapes; ++etape) {
    uint16_t id = 0;
    do {
      const uint16_t cr = avancerUnGroupe(id, false);
      // Past the first occurrence, running out of groups means that the group exists but
      // not that occurrence.
      if (cr == mc::MC_ERR_FIN && etape > 1) return mc::MC_ERR_OCCURRENCE;
      if (cr != mc::MC_OK) return cr;
    } while (id != identifiant);
  }
  return mc::MC_OK;
}

uint16_t Zone::rechercherGroupe(uint16_t identifiant, uint16_t occurrence) {
  positionnerDebut();
  return rechercherGroupeSuivant(identifiant, occurrence);
}

uint16_t Zone::rechercherChamp(uint16_t identifiant, uint16_t occurrenceGroupe, uint16_t numero,
                               const uint8_t*& donnees, uint64_t& longueur) {
  trace_zone::tracer(NIVEAU_PASSAGE,
              "Zone::rechercherChamp : identifiant = %u, occurrenceGroupe = %u, numero = %u",
              unsigned{identifiant}, unsigned{occurrenceGroupe}, unsigned{numero});
  uint16_t cr = rechercherGroupe(identifiant, occurrenceGroupe);
  // Field 0 does not exist: nothing is given out that was not read.
  if (cr == mc::MC_OK && numero == 0) cr = mc::MC_ERR_FIN;
  if (cr == mc::MC_OK) {
    uint16_t n = 0;
    // The search leaves the cursor at field 0 of the group, so `numero` steps land on field
    // `numero`.
    cr = avancerChampSuivant(n, donnees, longueur, numero);
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "cr = 0x%04X, donnees = 0x%p, longueur = %u", cr,
              cr == mc::MC_OK ? static_cast<const void*>(donnees) : nullptr,
              cr == mc::MC_OK ? u(longueur) : 0u);
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::rechercherChamp << OUT");
  return cr;
}

uint16_t Zone::lireChampCourant(uint16_t& identifiant, uint16_t& numero, const uint8_t*& donnees,
                                uint64_t& longueur) const {
  if (numeroChamp_ == 0) return mc::MC_ERR_FIN;
  identifiant = idGroupe_;
  numero = numeroChamp_;
  donnees = buffer_ + offsetChamp_ + tailleLongueurChamp_;
  longueur = longueurChamp_;
  return mc::MC_OK;
}

// Header of the group after the current one: its identifier, and its coded length checked.
uint16_t Zone::lireEnteteSuivant(uint16_t& identifiant, uint64_t& offset) const {
  const uint64_t n = finGroupeCourant();
  if (n >= tailleDonnees_) {
    erreur_fin_zone();
    return mc::MC_ERR_FIN;
  }
  if (tailleBuffer_ - n <= 2) {
    erreur_identifiant(tailleBuffer_);
    return mc::MC_ERR_CODAGE;
  }
  // The length is decoded for its status alone; whether the group fits in the data is checked by
  // avancerUnGroupe.
  if (buffer_[n + 2] >= 0x81) {
    uint64_t longueur = 0, taille = 0;
    const uint16_t cr = decoderLongueur(longueur, taille, n + 2);
    if (cr != mc::MC_OK) return cr;
  }
  identifiant = thelvane::octets::lire_u16(buffer_ + n);
  offset = n;
  return mc::MC_OK;
}

uint16_t Zone::lireGroupeSuivant(uint16_t& identifiant) const {
  uint64_t offset = 0;
  return lireEnteteSuivant(identifiant, offset);
}

// Gives the next group's identifier and its rank among groups with that identifier, and moves the
// cursor onto it. With groups 5, 7, 5 and the cursor on the 7, the walk up to the third group
// meets 5 twice: occurrence 2.
uint16_t Zone::lireGroupeSuivant(uint16_t& identifiant, uint16_t& occurrence) {
  uint16_t id = 0;
  uint64_t cible = 0;
  uint16_t cr = lireEnteteSuivant(id, cible);
  if (cr != mc::MC_OK) return cr;
  identifiant = id;
  // Counted from the start, one group at a time: every step moves forward, so this ends even
  // for a group numbered 0.
  positionnerDebut();
  uint16_t compte = 0;
  // The body must run once even when the target is at offset 0, as the rewound cursor has that
  // offset without being on a group.
  do {
    uint16_t lu = 0;
    cr = avancerUnGroupe(lu, false);
    if (cr != mc::MC_OK) return cr;
    if (lu == id) ++compte;
  } while (offsetGroupe_ < cible);
  occurrence = compte;
  return mc::MC_OK;
}

// Returns the bytes written, or 0 with nothing written when the length cannot be coded or does not
// fit. The cursor and tailleDonnees_ are left to the caller.
uint64_t Zone::coderLongueur(uint64_t longueur, uint64_t offset) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::coderLongueur >> IN : longueur = %u, offset = %u",
              u(longueur), u(offset));
  const std::size_t taille = lc::taille(longueur, lc::SEUILS_COMMUNS);
  uint64_t nbOctets = 0;
  if (taille != 0 && offset <= tailleBuffer_ && tailleBuffer_ - offset >= taille)
    nbOctets = lc::ecrire(buffer_ + offset, longueur, lc::SEUILS_COMMUNS);
  trace_zone::tracer(NIVEAU_PASSAGE, "nbOctets = %u", u(nbOctets));
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::coderLongueur << OUT");
  return nbOctets;
}

uint64_t Zone::coderEnteteGroupe(uint16_t identifiant, uint64_t longueur, uint64_t offset) {
  trace_zone::tracer(NIVEAU_PASSAGE,
              "Zone::coderEnteteGroupe >> IN : identifiant = %u, longueur = %u, offset = %u",
              unsigned{identifiant}, u(longueur), u(offset));
  uint64_t taille = 0;
  const std::size_t tailleLongueur = lc::taille(longueur, lc::SEUILS_COMMUNS);
  if (tailleLongueur != 0 && offset <= tailleBuffer_ &&
      tailleBuffer_ - offset >= 2 + tailleLongueur) {
    thelvane::octets::ecrire_u16(buffer_ + offset, identifiant);
    taille = 2 + coderLongueur(longueur, offset + 2);
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::coderEnteteGroupe << OUT");
  return taille;
}

// Inserts an empty group after the current one and makes it current. After a rewind that place is
// offset 0, before the existing groups; positionnerFin must come first to append.
uint16_t Zone::ajouterGroupe(uint16_t identifiant) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::ajouterGroupe >> IN : identifiant = %u",
              unsigned{identifiant});
  uint16_t cr = mc::MC_OK;
  // Buffers under 3 bytes are excluded first so that the subtraction cannot wrap. A 10-byte buffer
  // takes a new group with 7 bytes in use, not with 8.
  if (tailleBuffer_ < TAILLE_ENTETE_VIDE || tailleDonnees_ > tailleBuffer_ - TAILLE_ENTETE_VIDE) {
    erreur_buffer_plein(tailleBuffer_);
    cr = mc::MC_ERR_PLACE;
  } else {
    const uint64_t p = finGroupeCourant();
    if (p < tailleDonnees_)
      std::memmove(buffer_ + p + TAILLE_ENTETE_VIDE, buffer_ + p, tailleDonnees_ - p);
    coderEnteteGroupe(identifiant, 0, p);
    idGroupe_ = identifiant;
    offsetGroupe_ = p;
    tailleEnteteGroupe_ = TAILLE_ENTETE_VIDE;
    longueurGroupe_ = 0;
    ++ordinalGroupe_;
    numeroChamp_ = 0;
    offsetChamp_ = p + TAILLE_ENTETE_VIDE;
    tailleLongueurChamp_ = longueurChamp_ = 0;
    tailleDonnees_ += TAILLE_ENTETE_VIDE;
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "cr = 0x%04X, tailleDonnees = %u", cr, u(tailleDonnees_));
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::ajouterGroupe << OUT");
  return cr;
}

// How many bytes the current group's coded length grows by to hold `longueur`. The group may
// come from outside with a longer coding than the writers' (0x81 0x05 for 5): that width is
// kept, so the coding only ever grows and never leaves a stray byte behind.
uint64_t Zone::croissanceEntete(uint64_t longueur) const {
  // The 2 is the identifier. A group must be current, since a header size of 0 would wrap;
  // ajouterChamp tests this before calling.
  const uint64_t actuelle = tailleEnteteGroupe_ - 2;
  const uint64_t necessaire = calculerTailleLongueur(longueur);
  return necessaire > actuelle ? necessaire - actuelle : 0;
}

// Inserts a field after the current one, or first in a group just entered, and makes it current.
// For an empty group alone at offset 0, adding 3 bytes gives f = 4: the length byte at 2 becomes
// 4, the field starts at 3, and the data grows from 3 to 7 bytes.
uint16_t Zone::ajouterChamp(const uint8_t* donnees, uint64_t longueur) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::ajouterChamp >> IN : donnees = 0x%p, longueur = %u",
              static_cast<const void*>(donnees), u(longueur));
  uint16_t cr = mc::MC_OK;
  const uint64_t l = longueurGroupe_;
  // An over-long value gives 0 here, which keeps the sum from overflowing; the size test below
  // refuses it.
  const uint64_t f = longueur <= lc::LONGUEUR_MAX ? calculerTailleChamp(longueur) : 0;
  if (idGroupe_ == 0) {
    trace_zone::tracer(NIVEAU_ERREUR, "ERREUR: groupe courant invalide.");
    cr = sgd::SGD_ERR_PAS_DE_GROUPE;
  } else if (donnees == nullptr && longueur > 0) {
    cr = mc::MC_ERR_PARAMETRE;
  } else if (longueur > lc::LONGUEUR_MAX || l + f > lc::LONGUEUR_MAX ||
             tailleDonnees_ + croissanceEntete(l + f) + f > tailleBuffer_) {
    // A group's content must also stay codable: below 2^32 bytes.
    erreur_buffer_plein(tailleBuffer_);
    cr = mc::MC_ERR_PLACE;
  } else {
    // d is the growth of the group's length coding and f the full size of the new field. Every
    // refusal comes before this point, so none leaves the zone half changed.
    const uint64_t d = croissanceEntete(l + f);
    const uint64_t tailleLongueurGroupe = tailleEnteteGroupe_ - 2 + d;
    uint64_t q = finChampCourant();
    // The later fields and groups move first, by d + f: moving the earlier fields up before them
    // would overwrite the first d bytes of this tail.
    if (q < tailleDonnees_) std::memmove(buffer_ + q + d + f, buffer_ + q, tailleDonnees_ - q);
    if (d > 0) {
      // The group's coded length grows: its fields before the insertion point move up.
      const uint64_t contenu = offsetGroupe_ + tailleEnteteGroupe_;
      std::memmove(buffer_ + contenu + d, buffer_ + contenu, q - contenu);
      tailleEnteteGroupe_ += d;
      // The insertion point follows the moved fields: with d = 1, a field due at 10 is written at
      // 11.
      q += d;
    }
    longueurGroupe_ = l + f;
    // A group coded 0x81 0x01 that receives 3 bytes reaches length 5. One byte would do, but two
    // are held, so 0x81 0x05 is written; a shorter coding would leave the second byte to be read
    // as a field.
    if (calculerTailleLongueur(longueurGroupe_) == tailleLongueurGroupe) {
      coderLongueur(longueurGroupe_, offsetGroupe_ + 2);
    } else {
      // A group read with a longer coding than needed keeps its width.
      lc::ecrire_sur(buffer_ + offsetGroupe_ + 2, longueurGroupe_, tailleLongueurGroupe);
    }
    ++numeroChamp_;
    ++ordinalChamp_;
    offsetChamp_ = q;
    tailleLongueurChamp_ = coderLongueur(longueur, q);
    longueurChamp_ = longueur;
    if (longueur > 0) std::memmove(buffer_ + q + tailleLongueurChamp_, donnees, longueur);
    tailleDonnees_ += d + f;
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "cr = 0x%04X, tailleDonnees = %u", cr, u(tailleDonnees_));
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::ajouterChamp << OUT");
  return cr;
}

uint16_t Zone::ajouterChamp(const TypeSimple& valeur) {
  uint64_t longueur = 0;
  const std::unique_ptr<uint8_t[]> octets = valeur.lireBytes(longueur);
  // Null with length 0 passes as an empty field; only null with another length counts as a failed
  // conversion.
  if (octets == nullptr && longueur != 0) {
    trace_zone::tracer(NIVEAU_ERREUR,
                "ERREUR: Conversion d'un type simple en un champ d'octets impossible.");
    return sgd::SGD_ERR_TYPE_SIMPLE;
  }
  return ajouterChamp(octets.get(), longueur);
}

// Overwrites the current field in place. The length must match exactly, because nothing is shifted
// and no coded length is rewritten.
uint16_t Zone::modifierChamp(const uint8_t* donnees, uint64_t longueur) {
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::modifierChamp >> IN : donnees = 0x%p, longueur = %u",
              static_cast<const void*>(donnees), u(longueur));
  uint16_t cr = mc::MC_OK;
  if (numeroChamp_ == 0) {
    trace_zone::tracer(NIVEAU_ERREUR, "ERREUR: champ courant invalide.");
    cr = mc::MC_ERR_FIN;
  } else if (longueur != longueurChamp_) {
    trace_zone::tracer(NIVEAU_ERREUR,
                "ERREUR: longueur des données différente de longueur du champ (%u)."_w1252.c_str(),
                u(longueurChamp_));
    cr = sgd::SGD_ERR_LONGUEUR_CHAMP;
  } else if (donnees == nullptr && longueur > 0) {
    cr = mc::MC_ERR_PARAMETRE;
  } else if (longueur > 0) {
    std::memmove(buffer_ + offsetChamp_ + tailleLongueurChamp_, donnees, longueur);
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "cr = 0x%04X", cr);
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::modifierChamp << OUT");
  return cr;
}

uint64_t Zone::calculerTailleLongueur(uint64_t longueur) {
  return lc::taille_comptee(longueur, lc::SEUILS_COMMUNS);
}

uint64_t Zone::calculerTailleChamp(uint64_t longueur) {
  return longueur + calculerTailleLongueur(longueur);
}

uint64_t Zone::calculerTailleGroupe(uint64_t longueur) {
  return longueur + 2 + calculerTailleLongueur(longueur);
}

// Gives the bytes a whole group takes from its field lengths: for 3 and 0 the content is 4 + 1 =
// 5, and the group 5 + 2 + 1 = 8.
uint64_t Zone::calculerTailleGroupe(std::initializer_list<uint64_t> longueursChamps) {
  uint64_t contenu = 0;
  for (uint64_t l : longueursChamps) contenu += calculerTailleChamp(l);
  return calculerTailleGroupe(contenu);
}

// Gives a value as text for the trace, cut to tailleMax. The next call reuses the string, so the
// pointer must be used before then. Printed with %s, a value holding a NUL byte shows only what
// precedes it.
const char* Zone::dumpChamp(const uint8_t* donnees, uint64_t longueur, uint64_t tailleMax) {
  static std::string texte;  // shared by all zones; holds tailleMax + 1 bytes with its NUL
  if (donnees == nullptr) longueur = 0;
  if (longueur <= tailleMax) {
    texte.assign(reinterpret_cast<const char*>(donnees), longueur);
  } else {
    // With a limit of 60, a 100-byte value keeps 57 bytes and three dots; a limit below 3 leaves
    // dots alone.
    const uint64_t garde = tailleMax >= 3 ? tailleMax - 3 : 0;
    texte.assign(reinterpret_cast<const char*>(donnees), garde);
    texte.append("...", tailleMax - garde);
  }
  return texte.c_str();
}

// Walks the zone from the start, so the caller's position is lost and must be set again
// afterwards. The first coding error ends the walk and is returned.
uint16_t Zone::dump() {
  trace_zone::tracer(NIVEAU_PASSAGE,
              "Zone::dump >> IN : buffer = 0x%p, tailleBuffer = %u, tailleDonnees = %u",
              static_cast<void*>(buffer_), u(tailleBuffer_), u(tailleDonnees_));
  positionnerDebut();
  uint16_t cr = mc::MC_OK;
  while (cr == mc::MC_OK && tailleDonnees_ > 0 && !finZone()) {
    uint16_t id = 0;
    cr = avancerUnGroupe(id, false);
    if (cr != mc::MC_OK) break;
    trace_zone::tracer(NIVEAU_PASSAGE, "%d - Groupe %u (l=%u) {", int{ordinalGroupe_},
                unsigned{id}, u(longueurGroupe_));
    while (!finGroupe()) {
      cr = avancerUnChamp();
      // This leaves the field loop only; the group loop then stops because it tests cr.
      if (cr != mc::MC_OK) break;
      trace_zone::tracer(NIVEAU_PASSAGE, "  %d - Champ %u (l=%u) = %s", int{ordinalChamp_},
                  unsigned{numeroChamp_}, u(longueurChamp_),
                  dumpChamp(buffer_ + offsetChamp_ + tailleLongueurChamp_, longueurChamp_,
                            LIMITE_DUMP));
    }
  }
  trace_zone::tracer(NIVEAU_PASSAGE, "cr = 0x%04X.", cr);
  trace_zone::tracer(NIVEAU_PASSAGE, "Zone::dump << OUT");
  return cr;
}
