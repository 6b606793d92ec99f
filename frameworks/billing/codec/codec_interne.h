#pragma once
// What the codec's units share and nothing else sees: moving through the blocks, reading a
// byte, decoding a coded length across blocks, and the trace lines. The guard is called once by
// each operation of codec_zone.h; these helpers never call it again, but they write the lines of
// the operation whose rule they apply (an advance writes those of usMANAvanceDansZone).
#include <cstdint>

#include "cadre_kob.h"
#include "longueur_codee.h"
#include "statuts_kob.h"
#include "zdata.h"

// A trace line of the codec, formatted only while the trace switch is on.
#define KOB_TRACE(module, niveau, ...)                                     \
  do {                                                                     \
    if (::kob::trace_active()) ::kob::tracer(module, niveau, __VA_ARGS__); \
  } while (0)
#define TRACE_CODEC(niveau, ...) KOB_TRACE(::kob::MODULE_CODEC, niveau, __VA_ARGS__)
// The same where the operation read the trace switch once into `actives` (the hot paths).
#define TRACE_CODEC_SI(actives, niveau, ...)                              \
  do {                                                                    \
    if (actives) ::kob::tracer(::kob::MODULE_CODEC, niveau, __VA_ARGS__); \
  } while (0)

namespace kob::codec {

namespace lc = thelvane::longueur_codee;

inline constexpr std::size_t OCTETS_ID_GROUPE = 2;

// Entry and exit lines of an operation.
inline void trace_entree(const char* nom) { TRACE_CODEC(NIVEAU_DEBUG, "%s >> IN", nom); }
inline void trace_sortie(const char* nom) { TRACE_CODEC(NIVEAU_DEBUG, "%s << OUT", nom); }
inline Statut trace_resultat(const char* nom, Statut s) {
  trace_sortie(nom);
  TRACE_CODEC(NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

inline uint16_t nombre_blocs(const ZData& z) { return static_cast<uint16_t>(z.sNbZData); }

inline bool apres_fin(const ZData& z, const PositionZData& p) {
  return p.usIndiceMatrice >= nombre_blocs(z);
}

// Carries an offset at or beyond its block's size into the following blocks (an offset equal to
// the size is offset 0 of the next block), so that a byte is only ever read inside its block.
inline void normaliser(const ZData& z, PositionZData& p) {
  while (p.usIndiceMatrice < nombre_blocs(z) &&
         p.szPosDansMatrice >= z.TTailleZone[p.usIndiceMatrice]) {
    p.szPosDansMatrice -= z.TTailleZone[p.usIndiceMatrice];
    ++p.usIndiceMatrice;
  }
}

// True, with the position normalised, when it designates a byte of the zone.
inline bool dans_zone(const ZData& z, PositionZData& p) {
  normaliser(z, p);
  return !apres_fin(z, p);
}

// The byte at a position for which dans_zone() holds.
inline uint8_t octet(const ZData& z, const PositionZData& p) {
  return z.TZData[p.usIndiceMatrice][p.szPosDansMatrice];
}

// The next byte: offset + 1, offset 0 of the next block at the end of a block (empty blocks are
// crossed). Past the end the offset grows alone (no block size is looked at there).
inline void pas(const ZData& z, PositionZData& p) {
  normaliser(z, p);
  ++p.szPosDansMatrice;
  if (p.usIndiceMatrice < nombre_blocs(z) &&
      p.szPosDansMatrice >= z.TTailleZone[p.usIndiceMatrice]) {
    p.szPosDansMatrice = 0;
    ++p.usIndiceMatrice;
  }
}

// Bytes from the position to the end of the zone (the room a writer has there).
inline uint64_t reste_zone(const ZData& z, PositionZData p) {
  if (!dans_zone(z, p)) return 0;
  uint64_t reste = z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice;
  for (uint16_t b = p.usIndiceMatrice + 1; b < nombre_blocs(z); ++b) reste += z.TTailleZone[b];
  return reste;
}

// Moves the position n bytes forward (usMANAvanceDansZone's rule, without its lines): false
// when the zone ends first, the position then past the end.
bool avancer(const ZData& z, PositionZData& p, uint64_t n);
// The same, writing usMANAvanceDansZone's lines.
Statut avancer_trace(const ZData& z, PositionZData& p, uint64_t n);

// A coded length read in the zone.
struct Longueur {
  Statut statut;  // 0, 0xFFFF (past the end) or 0xF810 (more than four bytes)
  uint64_t valeur;
  uint8_t taille;  // bytes of its form: 0 for a first byte 0 (no length coded yet)
};

// Decodes the coded length at the position (usMANRechercheLgEtNbOctetsDejaCodes's rule); writes
// its line on a first byte of 0x85 or more at the level given.
Longueur decoder(const ZData& z, PositionZData p, int niveau_erreur = NIVEAU_DEBUG);

// The bytes a field's coded length takes in a field walk: an empty field is at least one byte.
inline uint64_t taille_champ(const Longueur& l) { return l.taille == 0 ? 1 : l.taille; }

// Codes a length the way this codec writes it, with usMANCodeLongueur's lines; 0 bytes for a
// length that has no coded form.
std::size_t coder_trace(uint64_t longueur, uint8_t (&octets)[lc::TAILLE_MAX]);

// Writes n bytes at the position and moves it (usMANCopieSegmentDansDataOut's rule and lines).
Statut ecrire_trace(const ZData& z, PositionZData& p, const uint8_t* source, uint64_t n);

// Opens d zero bytes at the position (usMANDecalerADroite's rule and lines).
Statut ouvrir_trace(const ZData& z, PositionZData p, uint64_t d, PositionZData& fin);

// usMANGetAdresseChampGroupeCourant's field walk from the group's coded length at p.
Statut parcourir_champs(const ZData& z, PositionZData p, const Longueur& groupe, uint8_t champ,
                        PositionZData* pos_champ, uint64_t* longueur_champ);

}  // namespace kob::codec
