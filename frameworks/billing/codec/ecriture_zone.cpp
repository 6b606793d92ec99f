// Writing half of the zone codec: appending groups and fields to a zero-filled output zone,
// extending the last field, and inserting bytes into a field already written.
//
// Every coded length is written in as few bytes as the common thresholds allow, so each growth of
// a group or a field codes its length again; when the new form is longer, the bytes behind it
// move right across the blocks (block-sized memory moves, last byte first). Checked before use:
// every write tests the room from its position to the end of the last block and refuses with
// 0xFFFF what does not fit; a position outside the zone is refused the same way.
#include <algorithm>
#include <cstring>

#include "codec_interne.h"
#include "codec_zone.h"

using kob::PositionZData;
using kob::Statut;
using kob::ZData;
using kob::codec::Longueur;
using namespace kob::codec;

namespace {

// Bytes from the zone's first byte to the position.
uint64_t absolu(const ZData& z, const PositionZData& p) {
  uint64_t a = p.szPosDansMatrice;
  // The block index is capped at the number of blocks, so an index past the zone never reads a
  // size behind the table's used part.
  const uint16_t fin = std::min(p.usIndiceMatrice, nombre_blocs(z));
  for (uint16_t b = 0; b < fin; ++b) a += z.TTailleZone[b];
  return a;
}

// A position where a writer may still stand: inside a block, or at the very end of one.
bool position_ecriture(const ZData& z, const PositionZData& p) {
  return !apres_fin(z, p) && p.szPosDansMatrice <= z.TTailleZone[p.usIndiceMatrice];
}

// An end position (between two bytes) taken at the end of the block before when it stands at the
// start of a block, so that the bytes in front of it lie in its own block.
void fin_de_bloc(const ZData& z, PositionZData& p) {
  // A loop and not a single test, because the block before may itself be empty: its end is then
  // offset 0 again and the search goes on. The zone's very first byte stays where it is, having no
  // block in front.
  while (p.szPosDansMatrice == 0 && p.usIndiceMatrice > 0) {
    --p.usIndiceMatrice;
    p.szPosDansMatrice = z.TTailleZone[p.usIndiceMatrice];
  }
}

// Tells whether n bytes fit between the position and the end of the zone. Both paths give the same
// verdict; with traces off, the first one answers in a single expression and skips the trace
// calls.
Statut verifier_trace(const ZData& z, const PositionZData& p, uint64_t n) {
  constexpr const char* NOM = "usMANVerifieTailleResteOK";
  if (!kob::trace_active())
    return !apres_fin(z, p) && reste_zone(z, p) >= n ? kob::KOB_OK : kob::KOB_ERR_ZONE;
  trace_entree(NOM);
  if (apres_fin(z, p)) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  if (reste_zone(z, p) < n) {
    TRACE_CODEC(kob::NIVEAU_ERREUR, "Pas assez de place pour ajouter les %lu octets a ajouter", n);
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  }
  return trace_resultat(NOM, kob::KOB_OK);
}

// Copies n bytes of the input zone at `in` to the output position; stops with 0xFFFF where the
// input zone ends.
Statut copier_trace(const ZData& sortie, PositionZData& p, const ZData& entree, PositionZData in,
                    uint64_t n) {
  constexpr const char* NOM = "usMANCopieDonneesDataInFinDataOut";
  trace_entree(NOM);
  if (const Statut s = verifier_trace(sortie, p, n); s != kob::KOB_OK)
    return trace_resultat(NOM, s);
  // The room in the output was checked for all n bytes at once, but the input is only checked
  // piece by piece. When it ends early, the pieces already copied stay in the output and `p`
  // stands behind them.
  while (n > 0) {
    if (!dans_zone(entree, in)) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
    normaliser(sortie, p);
    // A piece stops at the nearest of three limits. With n = 10, 4 bytes left in the output block
    // and 7 in the input block, the pieces are 4, 3 and 3 if the next blocks are large enough. `p`
    // is normalised first because a position at the very end of a block would leave 0 bytes of
    // room, and a piece of 0 would never bring n down.
    const uint64_t morceau =
        std::min({n, sortie.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice,
                  entree.TTailleZone[in.usIndiceMatrice] - in.szPosDansMatrice});
    std::memmove(sortie.TZData[p.usIndiceMatrice] + p.szPosDansMatrice,
                 entree.TZData[in.usIndiceMatrice] + in.szPosDansMatrice, morceau);
    avancer(sortie, p, morceau);
    avancer(entree, in, morceau);
    n -= morceau;
  }
  return trace_resultat(NOM, kob::KOB_OK);
}

// Moves the n bytes that end at `fin` d bytes right, last byte first, and moves `fin` by d.
Statut deplacer_trace(const ZData& z, PositionZData& fin, uint64_t n, uint64_t d) {
  constexpr const char* NOM = "usMANDeplaceDonneesDataOut";
  trace_entree(NOM);
  if (const Statut s = verifier_trace(z, fin, d); s != kob::KOB_OK) return trace_resultat(NOM, s);
  PositionZData source = fin;
  normaliser(z, source);
  // There must be n bytes in front of the end position. This also guards the loop below: at the
  // zone's first byte with bytes still to move, each piece would be 0 and the loop would not end.
  if (n > absolu(z, source)) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  PositionZData destination = source;
  avancer(z, destination, d);
  // This test and the next one only choose the trace text; the move itself does not depend on
  // them.
  if (fin.szPosDansMatrice + d < z.TTailleZone[fin.usIndiceMatrice])
    TRACE_CODEC(kob::NIVEAU_DEBUG, "La fin des donnees se trouvera dans la meme matrice");
  else
    TRACE_CODEC(kob::NIVEAU_DEBUG, "La fin des donnees se trouvera dans la matrice suivante");
  if (n <= fin.szPosDansMatrice)
    TRACE_CODEC(kob::NIVEAU_DEBUG, "Le debut des donnees se trouve dans la meme matrice");
  else
    TRACE_CODEC(kob::NIVEAU_DEBUG,
                "Le debut des donnees se trouve dans une des matrices precedentes");
  // Kept aside now, since `destination` walks back to the left during the move. `fin` takes this
  // value only at the end, so a refusal leaves it unchanged.
  const PositionZData nouvelle_fin = destination;
  // Going from the end leftwards keeps source bytes from being overwritten before they are read.
  // With blocks of 4 bytes, an end at offset 2 of block 1, n = 5 and d = 1, the pieces are 2, 1
  // and 2: bytes 4-5 go to 5-6, byte 3 to 4, then bytes 1-2 to 2-3. A shift of 0 moves nothing.
  for (uint64_t reste = d == 0 ? 0 : n; reste > 0;) {
    fin_de_bloc(z, source);
    fin_de_bloc(z, destination);
    const uint64_t morceau =
        std::min({reste, source.szPosDansMatrice, destination.szPosDansMatrice});
    uint8_t* de = z.TZData[source.usIndiceMatrice] + source.szPosDansMatrice - morceau;
    uint8_t* vers = z.TZData[destination.usIndiceMatrice] + destination.szPosDansMatrice - morceau;
    // Source and destination of one piece overlap when d is smaller than the piece, which memmove
    // allows and memcpy does not.
    std::memmove(vers, de, morceau);
    TRACE_CODEC(kob::NIVEAU_DEBUG, "Source = %p , Destination = %p, Nombre d'octets deplaces = %lu",
                static_cast<void*>(de), static_cast<void*>(vers), morceau);
    source.szPosDansMatrice -= morceau;
    destination.szPosDansMatrice -= morceau;
    reste -= morceau;
  }
  fin = nouvelle_fin;
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Nouvelle position de fin de donnees = %lu dans la matrice %u ",
              fin.szPosDansMatrice, unsigned(fin.usIndiceMatrice));
  return trace_resultat(NOM, kob::KOB_OK);
}

// Writes `n` times the byte `valeur` (padding).
Statut remplir_trace(const ZData& z, PositionZData& p, uint8_t valeur, uint64_t n) {
  uint8_t motif[64];
  std::memset(motif, valeur, sizeof motif);
  // The padding goes out in pieces of at most 64 bytes, so 150 bytes are written as 64, 64 and 22.
  // Each piece is checked for room by itself, so pieces written before a refusal remain. With n =
  // 0 nothing is written and the result is OK.
  for (Statut s = kob::KOB_OK; n > 0;) {
    const uint64_t morceau = std::min<uint64_t>(n, sizeof motif);
    if ((s = ecrire_trace(z, p, motif, morceau)) != kob::KOB_OK) return s;
    n -= morceau;
  }
  return kob::KOB_OK;
}

// Codes a length on at least `largeur` bytes: a length that already took more bytes than the
// writer would give it keeps its width, so no stale byte stays behind it.
std::size_t coder_au_moins(uint64_t longueur, std::size_t largeur,
                           uint8_t (&octets)[lc::TAILLE_MAX]) {
  std::size_t n = coder_trace(longueur, octets);
  // If the writer gives 1 byte and the old length took 3, the length is written again on 3. A 0
  // from the writer means that no coded form exists and is passed on, so callers must test for it
  // before they use the width.
  if (n != 0 && n < largeur && largeur >= 2) {
    lc::ecrire_sur(octets, longueur, largeur);
    n = largeur;
  }
  return n;
}

}  // namespace

namespace kob::codec {

// Writes the length into `octets` and returns the number of bytes used, 0 when it cannot be coded.
// The result is the same with and without traces.
std::size_t coder_trace(uint64_t longueur, uint8_t (&octets)[lc::TAILLE_MAX]) {
  constexpr const char* NOM = "usMANCodeLongueur";
  if (!trace_active()) return lc::ecrire(octets, longueur, lc::SEUILS_COMMUNS);
  trace_entree(NOM);
  const std::size_t n = lc::ecrire(octets, longueur, lc::SEUILS_COMMUNS);
  if (n == 0) {
    trace_resultat(NOM, KOB_ERR_ZONE);  // 2^32 or more: no coded form
    return 0;
  }
  trace_sortie(NOM);
  TRACE_CODEC(NIVEAU_DEBUG, "Sortie de usMANCodeLongueur = OK");
  return n;
}

// Copies n bytes from memory to the output position and moves the position behind them. The room
// for all n is tested before the first byte, so a refusal leaves the zone and `p` as they were.
// With n = 0 the call succeeds without looking at the source or the position.
Statut ecrire_trace(const ZData& z, PositionZData& p, const uint8_t* source, uint64_t n) {
  constexpr const char* NOM = "usMANCopieSegmentDansDataOut";
  const bool traces = trace_active();
  if (traces) trace_entree(NOM);
  Statut s = KOB_OK;
  if (n != 0 && source == nullptr) s = KOB_ERR_ZONE;
  if (n != 0 && s == KOB_OK) s = verifier_trace(z, p, n);
  while (s == KOB_OK && n > 0) {
    normaliser(z, p);
    // At most the rest of the current block is taken; the next turn goes on in the following
    // block. The source must not overlap the zone, as memcpy requires.
    const uint64_t morceau = std::min(n, z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice);
    std::memcpy(z.TZData[p.usIndiceMatrice] + p.szPosDansMatrice, source, morceau);
    avancer(z, p, morceau);
    source += morceau;
    n -= morceau;
  }
  return traces ? trace_resultat(NOM, s) : s;
}

// Opens a gap of d zero bytes at `p` by moving the bytes between `p` and `fin` right. `p` is a
// copy, so the caller's own position still marks the start of the gap and can be used to write
// into it.
Statut ouvrir_trace(const ZData& z, PositionZData p, uint64_t d, PositionZData& fin) {
  constexpr const char* NOM = "usMANDecalerADroite";
  trace_entree(NOM);
  Statut s = KOB_ERR_ZONE;
  const uint64_t debut = absolu(z, p);
  const uint64_t bout = absolu(z, fin);
  // A start behind the end is refused here; the unsigned difference below would otherwise wrap to
  // a huge count.
  if (debut <= bout) {
    const uint64_t n = bout - debut;
    TRACE_CODEC(NIVEAU_DEBUG, "Nb d'octets deja codes a droite a decaler : %d ", int(n));
    PositionZData nouvelle_fin = fin;
    s = deplacer_trace(z, nouvelle_fin, n, d);
    if (s == KOB_OK) {
      static constexpr uint8_t ZEROS[255] = {};
      // The bytes left behind by the move are cleared in pieces of at most 255: a gap of 300 takes
      // 255, then 45.
      for (uint64_t reste = d; s == KOB_OK && reste > 0;) {
        const uint64_t morceau = std::min<uint64_t>(reste, sizeof ZEROS);
        s = ecrire_trace(z, p, ZEROS, morceau);
        reste -= morceau;
      }
      // The end follows the bytes once they have been moved, whatever the status of the zero
      // filling.
      fin = nouvelle_fin;
    }
  }
  TRACE_CODEC(NIVEAU_DEBUG, "usMANDecalerADroite << OUT usResultat = 0x%04x", s);
  return s;
}

}  // namespace kob::codec

// The coded bytes go through a local buffer, and `pucOctets` must have room for the longest form,
// up to lc::TAILLE_MAX bytes. A length without a coded form copies nothing, sets the count to 0
// and returns 0xFFFF. The count is also set to 0 when the library status stops the call.
Statut usMANCodeLongueur(uint64_t ulLongueur, uint8_t* pucOctets, uint8_t* pucNbOctets) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) {
    if (pucNbOctets != nullptr) *pucNbOctets = 0;
    return g;
  }
  if (pucOctets == nullptr || pucNbOctets == nullptr) return kob::KOB_ERR_ZONE;
  uint8_t octets[lc::TAILLE_MAX];
  const std::size_t n = coder_trace(ulLongueur, octets);
  std::memcpy(pucOctets, octets, n);
  *pucNbOctets = static_cast<uint8_t>(n);
  return n == 0 ? kob::KOB_ERR_ZONE : kob::KOB_OK;
}

Statut usMANVerifieTailleResteOK(ZData tZData, PositionZData tPos, uint64_t n) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  return verifier_trace(tZData, tPos, n);
}

Statut usMANCopieSegmentDansDataOut(ZData tZData, uint64_t* pszPos, uint16_t* pusIndice,
                                    const uint8_t* pucSource, uint64_t n) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (pszPos == nullptr || pusIndice == nullptr) return kob::KOB_ERR_ZONE;
  PositionZData p{*pszPos, *pusIndice};
  // The position comes in as two separate values and is written back whatever the status.
  const Statut s = ecrire_trace(tZData, p, pucSource, n);
  *pszPos = p.szPosDansMatrice;
  *pusIndice = p.usIndiceMatrice;
  return s;
}

Statut usMANCopieDonneesDataInFinDataOut(uint64_t* pszPosOut, uint16_t* pusIndiceOut,
                                         PositionZData tPosIn, uint64_t n, ZData tZDataOut,
                                         ZData tZDataIn) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (pszPosOut == nullptr || pusIndiceOut == nullptr) return kob::KOB_ERR_ZONE;
  PositionZData p{*pszPosOut, *pusIndiceOut};
  // The position is written back even when the input ended early, so the caller then finds it
  // behind the bytes that were really copied.
  const Statut s = copier_trace(tZDataOut, p, tZDataIn, tPosIn, n);
  *pszPosOut = p.szPosDansMatrice;
  *pusIndiceOut = p.usIndiceMatrice;
  return s;
}

// Moves the n bytes in front of the given end, and hands back the end moved by d. The shift is a
// single byte wide, so one call moves by 255 at most.
Statut usMANDeplaceDonneesDataOut(ZData tZData, uint64_t* pszPosFin, uint16_t* pusIndiceFin,
                                  uint64_t n, uint8_t d) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (pszPosFin == nullptr || pusIndiceFin == nullptr) return kob::KOB_ERR_ZONE;
  PositionZData fin{*pszPosFin, *pusIndiceFin};
  const Statut s = deplacer_trace(tZData, fin, n, d);
  *pszPosFin = fin.szPosDansMatrice;
  *pusIndiceFin = fin.usIndiceMatrice;
  return s;
}

Statut usMANDecalerADroite(ZData tZData, PositionZData tPos, uint8_t d, PositionZData* ptPosFin) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  if (ptPosFin == nullptr) return kob::KOB_ERR_ZONE;
  return ouvrir_trace(tZData, tPos, d, *ptPosFin);
}

// Writes the group's identifier at the end of the data and sets all three positions just behind
// it, where the group's length will go. Each of the three must already be a possible writing
// position on entry, even the two that are only overwritten.
Statut usMANAddGroupeDataOut(uint16_t usIdGroupe, PositionZData* ptPosFin,
                             PositionZData* ptPosGroupe, PositionZData* ptPosChamp, ZData tZData) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANAddGroupeDataOut";
  trace_entree(NOM);
  if (ptPosFin == nullptr || ptPosGroupe == nullptr || ptPosChamp == nullptr)
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  Statut s = kob::KOB_ERR_ZONE;
  if (!position_ecriture(tZData, *ptPosFin)) {
    TRACE_CODEC(kob::NIVEAU_ERREUR,
                "La zone de sortie est complete, impossible d'ajouter un groupe");
  } else if (!position_ecriture(tZData, *ptPosGroupe)) {
    TRACE_CODEC(kob::NIVEAU_ERREUR, "La position de debut de groupe est erronee");
  } else if (!position_ecriture(tZData, *ptPosChamp)) {
    TRACE_CODEC(kob::NIVEAU_ERREUR, "La position de debut de champ est erronee");
  } else if ((s = verifier_trace(tZData, *ptPosFin, OCTETS_ID_GROUPE)) == kob::KOB_OK) {
    // The work is done on a copy, and the caller's positions change only once both bytes are in
    // place.
    PositionZData p = *ptPosFin;
    normaliser(tZData, p);
    TRACE_CODEC(kob::NIVEAU_DEBUG,
                "Avant 1er octet  groupe : Indice matrice de fin de donnees = %u et position de "
                "fin dans la matrice = %lu",
                unsigned(p.usIndiceMatrice), p.szPosDansMatrice);
    // High byte first: 0x1234 is written as 0x12, then 0x34. The position is normalised before
    // each byte because the two may fall in different blocks.
    tZData.TZData[p.usIndiceMatrice][p.szPosDansMatrice] = static_cast<uint8_t>(usIdGroupe >> 8);
    pas(tZData, p);
    normaliser(tZData, p);
    TRACE_CODEC(kob::NIVEAU_DEBUG,
                "Avant 2eme octet groupe : Indice matrice de fin de donnees = %u et position de "
                "fin dans la matrice = %lu",
                unsigned(p.usIndiceMatrice), p.szPosDansMatrice);
    tZData.TZData[p.usIndiceMatrice][p.szPosDansMatrice] = static_cast<uint8_t>(usIdGroupe);
    pas(tZData, p);
    *ptPosFin = *ptPosGroupe = *ptPosChamp = p;
  }
  // On failure the group position alone is reset; the end and field positions keep their values.
  if (s != kob::KOB_OK) *ptPosGroupe = PositionZData{};
  return trace_resultat(NOM, s);
}

// The group's coded length and, in extend mode, the last field's are coded again for their new
// lengths; a longer form moves the bytes behind it right. An empty last field is the single byte
// 0: it is extended as a one-byte length, not as "no length coded yet".
Statut usMANAddChampDansDataOut(PositionZData tPosIn, const uint8_t* pucBuffer,
                                uint64_t ulLgDonnees, uint64_t ulLgAttendue, uint8_t ucType,
                                ZData tZDataIn, uint8_t ucAjout, ZData tZDataOut,
                                PositionZData tPosGroupe, PositionZData* ptPosChamp,
                                PositionZData* ptPosFin) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANAddChampDansDataOut";
  const bool traces = kob::trace_active();
  trace_entree(NOM);
  if (ptPosChamp == nullptr || ptPosFin == nullptr) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  // An expected length of 0 means none was given. Any other must cover the data, which also keeps
  // the padding count, expected minus given, from wrapping below zero.
  if (ulLgAttendue != 0 && ulLgAttendue < ulLgDonnees) {
    TRACE_CODEC_SI(traces, kob::NIVEAU_ERREUR,
                   "Longueur attendue (%lu) inferieure a la longueur des donnees (%lu)",
                   ulLgAttendue, ulLgDonnees);
    return trace_resultat(NOM, kob::KOB_ERR_ARGUMENT);
  }
  const ZData& z = tZDataOut;
  // `t` is what the field's content gains, padding included; both the field's and the group's new
  // lengths are computed from it.
  const uint64_t t = ulLgAttendue != 0 ? ulLgAttendue : ulLgDonnees;
  if (!position_ecriture(z, *ptPosFin)) {
    TRACE_CODEC_SI(traces, kob::NIVEAU_ERREUR,
                   "La zone de sortie est complete, impossible d'ajouter un groupe");
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  }
  // `tPosGroupe` must point at the group's length, behind the identifier, which is the position
  // usMANAddGroupeDataOut hands back. The insertion function below takes the identifier's position
  // instead.
  const Longueur groupe = decoder(z, tPosGroupe);
  if (groupe.statut != kob::KOB_OK) return trace_resultat(NOM, groupe.statut);
  TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Longueur du groupe deja code = %lu code sur %u octets",
                 groupe.valeur, unsigned(groupe.taille));

  uint8_t code_champ[lc::TAILLE_MAX];
  std::size_t n_champ = 0;
  uint64_t croissance_tete_champ = 0;  // new field: its coded length; extend: what it gains
  Longueur dernier{};
  if (ucAjout == 0) {
    n_champ = coder_trace(t, code_champ);
    if (n_champ == 0) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
    croissance_tete_champ = n_champ;
  } else {
    dernier = decoder(z, *ptPosChamp);
    if (dernier.statut != kob::KOB_OK) return trace_resultat(NOM, dernier.statut);
    dernier.taille = static_cast<uint8_t>(taille_champ(dernier));
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG,
                   "Longueur du champ deja code = %lu code sur %u octets", dernier.valeur,
                   unsigned(dernier.taille));
    // Tested before the addition, so that a huge `t` cannot make the sum wrap round to a small
    // length that would be accepted.
    if (t > lc::LONGUEUR_MAX) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
    n_champ = coder_au_moins(dernier.valeur + t, dernier.taille, code_champ);
    if (n_champ == 0) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Nouvelle longueur du champ  = %lu",
                   dernier.valeur + t);
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG,
                   "Nombre d'octets pour coder la nouvelle longueur du champ = %u",
                   unsigned(n_champ));
    // coder_au_moins never returns fewer bytes than the old width once it succeeds, so this
    // unsigned difference cannot go below zero.
    croissance_tete_champ = n_champ - dernier.taille;
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "ucNbOctetsDecaleChamp = %u",
                   unsigned(croissance_tete_champ));
  }

  // The group's length counts its fields with their coded lengths, but not its own length bytes.
  // Say a group of 101 holds one field of 100 behind a 1-byte length: extending it by 60, with a
  // length that now takes 2 bytes, gives 101 + 60 + 1 = 162.
  const uint64_t nouvelle_lg_groupe = groupe.valeur + t + croissance_tete_champ;
  uint8_t code_groupe[lc::TAILLE_MAX];
  const std::size_t n_groupe = coder_au_moins(nouvelle_lg_groupe, groupe.taille, code_groupe);
  if (n_groupe == 0) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Nouvelle longueur du groupe  = %lu",
                 nouvelle_lg_groupe);
  TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG,
                 "Nombre d'octets pour coder la nouvelle longueur du groupe = %u",
                 unsigned(n_groupe));

  // The end advances on this copy and reaches the caller only after the last write. A refusal from
  // here on leaves *ptPosFin unchanged, although bytes of the zone and *ptPosChamp may already
  // have moved.
  PositionZData fin = *ptPosFin;
  Statut s = kob::KOB_OK;
  if (n_groupe > groupe.taille) {
    const uint64_t decalage = n_groupe - groupe.taille;
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Decalage du groupe de %u octets",
                   unsigned(decalage));
    // The bytes moved are the `groupe.valeur` bytes that end at `fin`, so this group must be the
    // last thing in the zone. The move comes before the longer length is written, which would
    // otherwise cover the group's first bytes.
    if ((s = deplacer_trace(z, fin, groupe.valeur, decalage)) != kob::KOB_OK)
      return trace_resultat(NOM, s);
    // The last field sits behind the group's length and has moved with it; extend mode needs its
    // new place below.
    avancer_trace(z, *ptPosChamp, decalage);
  }
  TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Copie la nouvelle longueur du groupe");
  PositionZData p = tPosGroupe;
  if ((s = ecrire_trace(z, p, code_groupe, n_groupe)) != kob::KOB_OK) return trace_resultat(NOM, s);

  if (ucAjout != 0) {
    if (croissance_tete_champ != 0) {
      TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Decalage du dernier champ de %u octets",
                     unsigned(croissance_tete_champ));
      // Only the field's content moves, counted back from `fin`, so the field to extend must be
      // the last of the group. `fin` already includes the group's own shift.
      if ((s = deplacer_trace(z, fin, dernier.valeur, croissance_tete_champ)) != kob::KOB_OK)
        return trace_resultat(NOM, s);
    }
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Copie la nouvelle longueur du champ");
    p = *ptPosChamp;
    if ((s = ecrire_trace(z, p, code_champ, n_champ)) != kob::KOB_OK) return trace_resultat(NOM, s);
  } else {
    *ptPosChamp = fin;
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Copie la longueur du champ a ajouter");
    // The field position was taken just before this write, so it marks the first byte of the coded
    // length, which a later call in extend mode decodes from there.
    if ((s = ecrire_trace(z, fin, code_champ, n_champ)) != kob::KOB_OK)
      return trace_resultat(NOM, s);
  }

  TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Copie le champ a la fin des donnees de sortie");
  // The type decides the side and the byte of the padding. On 5 bytes the numeric "42" becomes
  // "00042"; the alphanumeric "AB" on 4 gets two spaces behind it; the date "20240131" on 12
  // becomes "202401310000", which is midnight.
  const uint64_t bourrage = ulLgAttendue != 0 ? ulLgAttendue - ulLgDonnees : 0;
  if (ulLgAttendue != 0 && ucType == kob::TYPE_NUMERIQUE) {
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Ajoute %lu 0x30 avant le champ", bourrage);
    if ((s = remplir_trace(z, fin, '0', bourrage)) != kob::KOB_OK) return trace_resultat(NOM, s);
  }
  // A buffer takes precedence: the input zone is read only when the buffer pointer is null.
  if (pucBuffer != nullptr) {
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Le champ provient d'un buffer");
    s = ecrire_trace(z, fin, pucBuffer, ulLgDonnees);
  } else {
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Le champ provient de ZDataIn");
    s = copier_trace(z, fin, tZDataIn, tPosIn, ulLgDonnees);
  }
  if (s != kob::KOB_OK) return trace_resultat(NOM, s);
  if (ulLgAttendue != 0 && ucType == kob::TYPE_ALPHANUMERIQUE) {
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Ajoute %lu 0x20 apres le champ ALPHANUM", bourrage);
    s = remplir_trace(z, fin, ' ', bourrage);
  } else if (ulLgAttendue != 0 && ucType == kob::TYPE_DATE12) {
    TRACE_CODEC_SI(traces, kob::NIVEAU_DEBUG, "Ajoute %lu 0x30 apres le champ DATE12", bourrage);
    s = remplir_trace(z, fin, '0', bourrage);
  }
  if (s != kob::KOB_OK) return trace_resultat(NOM, s);
  *ptPosFin = fin;
  return trace_resultat(NOM, kob::KOB_OK);
}

Statut usMANAddSegmentDansDataOut(const uint8_t* pucBuffer, uint64_t ulLgDonnees,
                                  uint64_t ulLgAttendue, uint8_t ucType, uint8_t ucAjout,
                                  PositionZData* ptPosChamp, ZData tZDataOut,
                                  PositionZData tPosGroupe, PositionZData* ptPosFin) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANAddSegmentDansDataOut";
  trace_entree(NOM);
  // The input zone and its position are passed empty, so the buffer is the only source of data
  // here.
  return trace_resultat(
      NOM, usMANAddChampDansDataOut({}, pucBuffer, ulLgDonnees, ulLgAttendue, ucType, ZData{},
                                    ucAjout, tZDataOut, tPosGroupe, ptPosChamp, ptPosFin));
}

Statut usMANAddChampDataInDansDataOut(PositionZData tPosIn, uint64_t ulLgDonnees,
                                      uint64_t ulLgAttendue, uint8_t ucType, uint8_t ucAjout,
                                      ZData tZDataIn, ZData tZDataOut, PositionZData tPosGroupe,
                                      PositionZData* ptPosChamp, PositionZData* ptPosFin) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANAddChampDataInDansDataOut";
  trace_entree(NOM);
  // The null buffer is what makes the shared function read from the input zone at `tPosIn`.
  return trace_resultat(
      NOM, usMANAddChampDansDataOut(tPosIn, nullptr, ulLgDonnees, ulLgAttendue, ucType, tZDataIn,
                                    ucAjout, tZDataOut, tPosGroupe, ptPosChamp, ptPosFin));
}

// Works from right to left: the segment first, then the field's length, then the group's. Each gap
// is opened behind the lengths still to be rewritten, so their positions remain valid. This holds
// as long as the insertion point is not in front of the field's data.
Statut usMANInsertSegmentDansDataOut(const uint8_t* pucSegment, uint8_t ucLgSegment,
                                     uint8_t ucMajChamp, PositionZData tPosGroupe,
                                     uint8_t ucNumChamp, ZData tZDataOut,
                                     PositionZData tPosInsertion, PositionZData* ptPosFin) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANInsertSegmentDansDataOut";
  trace_entree(NOM);
  const ZData& z = tZDataOut;
  if (ptPosFin == nullptr || (pucSegment == nullptr && ucLgSegment != 0))
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  PositionZData donnees{};
  uint64_t lg_champ = 0;
  // Looked up before anything moves, while the lengths in the zone still match its content;
  // `lg_champ` is therefore the length before the insertion.
  Statut s = usMANGetAdresseChampGroupeCourant(ucNumChamp, z, tPosGroupe, &donnees, &lg_champ);
  if (s != kob::KOB_OK) return trace_resultat(NOM, s);
  if ((s = ouvrir_trace(z, tPosInsertion, ucLgSegment, *ptPosFin)) != kob::KOB_OK)
    return trace_resultat(NOM, s);
  PositionZData p = tPosInsertion;
  if ((s = ecrire_trace(z, p, pucSegment, ucLgSegment)) != kob::KOB_OK)
    return trace_resultat(NOM, s);

  uint64_t croissance_champ = 0;
  // With another value the field keeps its coded length, and only the group's grows by the
  // segment.
  if (ucMajChamp == 1) {
    // The old width is computed from the value, and stepping back by it from the data reaches the
    // length's first byte. The field's length must therefore stand in the form the writer gives
    // it.
    const std::size_t ancienne = lc::taille(lg_champ, lc::SEUILS_COMMUNS);
    PositionZData tete = donnees;
    if ((s = usMANReculeDansZone(z, &tete, static_cast<int64_t>(ancienne))) != kob::KOB_OK)
      return trace_resultat(NOM, s);
    uint8_t code[lc::TAILLE_MAX];
    const std::size_t nouvelle = coder_trace(lg_champ + ucLgSegment, code);
    if (nouvelle == 0) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
    if (nouvelle > ancienne) {
      croissance_champ = nouvelle - ancienne;
      // Only the missing bytes are opened in front of the old length. Going from 1 byte to 2, one
      // zero byte is inserted, then the new code covers it and the old byte.
      if ((s = ouvrir_trace(z, tete, croissance_champ, *ptPosFin)) != kob::KOB_OK)
        return trace_resultat(NOM, s);
    }
    if ((s = ecrire_trace(z, tete, code, nouvelle)) != kob::KOB_OK) return trace_resultat(NOM, s);
  }

  PositionZData tete_groupe = tPosGroupe;
  if (avancer_trace(z, tete_groupe, OCTETS_ID_GROUPE) != kob::KOB_OK)
    return trace_resultat(NOM, kob::KOB_FIN_ZONE);
  const Longueur groupe = decoder(z, tete_groupe);
  if (groupe.statut != kob::KOB_OK) return trace_resultat(NOM, groupe.statut);
  uint8_t code[lc::TAILLE_MAX];
  // The group grows by the segment and by what the field's length gained: a group of 130 with a
  // 5-byte segment and a field length one byte longer becomes 136.
  const std::size_t nouvelle =
      coder_au_moins(groupe.valeur + ucLgSegment + croissance_champ, groupe.taille, code);
  if (nouvelle == 0) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  // A longer group length needs its own gap, which moves the end once more; *ptPosFin thus adds up
  // all the shifts made in this call.
  if (nouvelle > groupe.taille &&
      (s = ouvrir_trace(z, tete_groupe, nouvelle - groupe.taille, *ptPosFin)) != kob::KOB_OK)
    return trace_resultat(NOM, s);
  return trace_resultat(NOM, ecrire_trace(z, tete_groupe, code, nouvelle));
}
