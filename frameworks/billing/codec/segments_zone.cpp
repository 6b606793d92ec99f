// Segments, field values and text utilities of the zone codec: copying a field's bytes out of a
// zone into a plain buffer, reading it as a number, trimming the zeros or blanks of fixed-width
// formats, comparing two fields, and decimal text of a required width.
//
// Checked before use: copies and comparisons stop at the zone's last block (status 1); decimal
// text is converted only when every character is a digit and the value fits its result, since a
// wrapped or letter-polluted number would be taken for a real amount or count downstream.
#include <algorithm>
#include <cstring>
#include <limits>

#include "codec_interne.h"
#include "codec_zone.h"

using kob::PositionZData;
using kob::Statut;
using kob::ZData;
using namespace kob::codec;

namespace {

// Copies n bytes from the position to `destination`, adding each run copied to *copies; false
// when the zone ends first.
bool copier_hors_zone(const ZData& z, PositionZData p, uint64_t n, uint8_t* destination,
                      uint64_t* copies) {
  // With n at 0 nothing is checked or copied, so even a position outside the zone succeeds.
  while (n > 0) {
    if (!dans_zone(z, p)) return false;
    // A run ends at the end of the current block or of the request, whichever comes first. With
    // blocks of 3 and 4 bytes, 3 bytes from offset 2 of the first are copied as 1, then 2.
    const uint64_t morceau = std::min(n, z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice);
    std::memcpy(destination, z.TZData[p.usIndiceMatrice] + p.szPosDansMatrice, morceau);
    avancer(z, p, morceau);
    destination += morceau;
    n -= morceau;
    // Counting run by run keeps the total right when the zone ends early: it then holds the bytes
    // really written, not the n asked for.
    if (copies != nullptr) *copies += morceau;
  }
  return true;
}

// The index is both the place in the segment where writing starts and the counter that the copy
// moves on. After a short copy it stands behind the last byte written.
Statut copier_segment_trace(const ZData& z, PositionZData p, uint64_t n, uint8_t* segment,
                            uint64_t* index) {
  constexpr const char* NOM = "usMANCopieDonneesDataInDansSegment";
  trace_entree(NOM);
  const bool complet = copier_hors_zone(z, p, n, segment + *index, index);
  return trace_resultat(NOM, complet ? kob::KOB_OK : kob::KOB_FIN_ZONE);
}

// Decimal digits to a number of type T: false, value 0 and a level-5 line, for a non-digit or a
// value above T's range.
template <class T>
bool convertir(const char* texte, uint8_t longueur, T& valeur) {
  uint64_t v = 0;
  valeur = 0;
  // A null text with a length fails without a trace line. A length of 0 skips the loop and gives
  // the value 0 as a success, whatever the pointer.
  if (texte == nullptr && longueur != 0) return false;
  for (unsigned i = 0; i < longueur; ++i) {
    const char c = texte[i];
    if (c < '0' || c > '9') {
      TRACE_CODEC(kob::NIVEAU_ERREUR, "Caractere non numerique (0x%02x) en position %u",
                  unsigned(static_cast<uint8_t>(c)), i + 1);
      return false;
    }
    const unsigned chiffre = static_cast<unsigned>(c - '0');
    // The test comes before the multiplication, so v cannot wrap, even when T is 64 bits wide. For
    // 16 bits, after 6553 a digit 5 passes, as (65535 - 5) / 10 = 6553, but a digit 6 lowers the
    // limit to 6552 and is refused.
    if (v > (std::numeric_limits<T>::max() - chiffre) / 10) {
      TRACE_CODEC(kob::NIVEAU_ERREUR, "Valeur superieure a %lu",
                  static_cast<uint64_t>(std::numeric_limits<T>::max()));
      return false;
    }
    v = v * 10 + chiffre;
  }
  // The result is set only here, so a text refused halfway leaves 0 and not its first digits.
  valeur = static_cast<T>(v);
  return true;
}

// The value is traced after a failure too, and is then 0. Only the returned flag tells a refused
// text from a real zero.
bool en_ushort_trace(const char* texte, uint8_t longueur, uint16_t& valeur) {
  trace_entree("vMANChaineEnUShort");
  const bool ok = convertir(texte, longueur, valeur);
  trace_sortie("vMANChaineEnUShort");
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie : *pusValeur = %u", unsigned(valeur));
  return ok;
}

bool en_ulong_trace(const char* texte, uint8_t longueur, uint64_t& valeur) {
  trace_entree("vMANChaineEnULong");
  const bool ok = convertir(texte, longueur, valeur);
  trace_sortie("vMANChaineEnULong");
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie : *pulValeur = %lu", valeur);
  return ok;
}

// Bytes that are blanks (or, for type 1, the leading zeros) are the padding of fixed widths.
bool blanc(uint8_t c) { return c == ' '; }
bool zero(uint8_t c) { return c == '0'; }

// The length of a segment without its trailing blanks (0 when all are blanks).
uint8_t sans_blancs_finaux(const uint8_t* segment, uint8_t longueur) {
  while (longueur != 0 && blanc(segment[longueur - 1])) --longueur;
  return longueur;
}

// The leading zero digits of a segment that a number drops: all but the last character.
uint8_t zeros_en_tete(const uint8_t* segment, uint8_t longueur) {
  // The last character is kept even if it is a zero: "007" gives 2, and "000" also gives 2, which
  // leaves "0". With a length of 0 or 1 no byte is read.
  uint8_t n = 0;
  while (longueur - n > 1 && zero(segment[n])) ++n;
  return n;
}

// Common end of the two segment trims. A null length is traced as 0.
void fin_reduction_segment(const char* nom, const uint8_t* longueur) {
  trace_sortie(nom);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie: Taille du segment = %u",
              unsigned(longueur != nullptr ? *longueur : 0));
}

}  // namespace

Statut usMANExtraitDonneesZDataDansSegment(ZData tZData, PositionZData tPos, uint64_t n,
                                           uint8_t* pucDestination) {
  // Every exported function of the codec below starts with this test of the library status and
  // does nothing else when it is not KOB_OK, not even trace its entry. Functions without a status
  // return silently, and bMANGetSegment returns false.
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANExtraitDonneesZDataDansSegment";
  trace_entree(NOM);
  if (pucDestination == nullptr && n != 0) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  // On failure, the bytes that came before the zone's end are already in the destination, so its
  // content counts only with KOB_OK. The caller provides room for n bytes.
  if (!copier_hors_zone(tZData, tPos, n, pucDestination, nullptr)) {
    // Written through KOB_TRACE because this line goes out under the operations module.
    KOB_TRACE(kob::MODULE_OPERATIONS, kob::NIVEAU_ERREUR,
              "usMANExtraitDonneesZDataDansSegment : tpPosDebut.usIndiceMatrice hors limite par "
              "rapport a t_ZData.sNbZData => sortie de la boucle");
    return trace_resultat(NOM, kob::KOB_FIN_ZONE);
  }
  return trace_resultat(NOM, kob::KOB_OK);
}

Statut usMANCopieDonneesZDataDansSegment(ZData tZData, PositionZData tPos, uint64_t n,
                                         uint8_t* pucSegment, uint64_t* pulIndex) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  // *pulIndex must be set before the call, and the segment must have room for *pulIndex + n bytes.
  // From index 4, copying 3 bytes fills 4 to 6 and leaves 7, so successive calls append.
  if (pulIndex == nullptr || (pucSegment == nullptr && n != 0)) return kob::KOB_ERR_ZONE;
  return copier_segment_trace(tZData, tPos, n, pucSegment, pulIndex);
}

Statut usMANAlloueSegmentEtCopieDonneesDeZData(ZData tZData, PositionZData tPos, uint64_t n,
                                               uint8_t** ppucSegment) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANCopieDonneesZDataDansSegment";
  trace_entree(NOM);
  // This status stands both for a null output pointer and for a failed allocation; only an
  // attempted copy replaces it.
  Statut s = kob::KOB_ERR_SORTIE;
  if (ppucSegment != nullptr) {
    *ppucSegment = static_cast<uint8_t*>(kob::allouer(n));
    if (*ppucSegment == nullptr) {
      TRACE_CODEC(kob::NIVEAU_ERREUR, "*pcAdrSegment = NULL");
    } else {
      // The copy starts at the beginning of the new buffer. If the zone ends first, the buffer is
      // not released here: the caller receives it in *ppucSegment along with the error status.
      uint64_t index = 0;
      s = copier_segment_trace(tZData, tPos, n, *ppucSegment, &index);
    }
  }
  trace_sortie(NOM);
  return s;
}

// A difference and the end of the zone give the same status, so a caller cannot tell them apart.
// Only one length is passed, so fields of unequal length must be told apart before the call. The
// positions are copies, and the caller's own do not move.
Statut usMANCompare2Champs(ZData tZData, PositionZData tPosA, PositionZData tPosB, uint64_t n) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANCompare2Champs";
  trace_entree(NOM);
  for (; n > 0; --n) {
    // Both positions are tested before either byte is read, and the order of the conditions
    // guarantees it.
    if (!dans_zone(tZData, tPosA) || !dans_zone(tZData, tPosB) ||
        octet(tZData, tPosA) != octet(tZData, tPosB))
      return trace_resultat(NOM, kob::KOB_FIN_ZONE);
    pas(tZData, tPosA);
    pas(tZData, tPosB);
  }
  return trace_resultat(NOM, kob::KOB_OK);
}

Statut usMANGetValeurChampEnUShort(uint16_t usIdGroupe, uint8_t ucOccurrence, uint8_t ucNumChamp,
                                   uint16_t* pusValeur, ZData tZData) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetValeurChampEnUShort";
  // 65535 has five digits, so a longer number cannot fit once its leading zeros are gone.
  constexpr uint64_t CHIFFRES_MAX = 5;
  trace_entree(NOM);
  PositionZData p{};
  uint64_t longueur = 0;
  Statut s = usMANGetAdresseChamp(usIdGroupe, ucOccurrence, ucNumChamp, tZData, &p, &longueur);
  if (s != kob::KOB_OK) return trace_resultat(NOM, s);
  // Trimming must come before the length test: "0000000042" shrinks to two digits and is accepted,
  // while "100000" keeps six and is refused. "65536" passes the length test and is refused by the
  // conversion. An empty field gives 0.
  vMANReduireTailleChampDataIn(tZData, &p, &longueur, kob::TYPE_NUMERIQUE);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Apres reduction : ulLgChamp = %lu", longueur);
  if (longueur > CHIFFRES_MAX) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  char chiffres[CHIFFRES_MAX + 1] = {};
  s = usMANExtraitDonneesZDataDansSegment(tZData, p, longueur,
                                          reinterpret_cast<uint8_t*>(chiffres));
  if (s != kob::KOB_OK) return trace_resultat(NOM, s);
  uint16_t valeur = 0;
  if (!en_ushort_trace(chiffres, static_cast<uint8_t>(longueur), valeur))
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Valeur du short = %u", unsigned(valeur));
  // The output is written only on success, so a caller's default survives an absent or invalid
  // field.
  if (pusValeur != nullptr) *pusValeur = valeur;
  return trace_resultat(NOM, kob::KOB_OK);
}

Statut usMANGetValeurChampCourantEnULong(ZData tZData, PositionZData tPos, uint64_t ulLongueur,
                                         uint64_t* pulValeur) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANGetValeurChampCourantEnUShort";
  constexpr uint64_t CHIFFRES_MAX = 10;
  trace_entree(NOM);
  // Leading zeros are not trimmed here and count towards the ten characters, so "00000000042",
  // with eleven, is refused. The test also protects the buffer, which holds exactly ten bytes.
  if (ulLongueur > CHIFFRES_MAX) return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  char chiffres[CHIFFRES_MAX] = {};
  const Statut s = usMANExtraitDonneesZDataDansSegment(tZData, tPos, ulLongueur,
                                                       reinterpret_cast<uint8_t*>(chiffres));
  if (s != kob::KOB_OK) return trace_resultat(NOM, s);
  uint64_t valeur = 0;
  if (!en_ulong_trace(chiffres, static_cast<uint8_t>(ulLongueur), valeur))
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  if (pulValeur != nullptr) *pulValeur = valeur;
  return trace_resultat(NOM, kob::KOB_OK);
}

// For numbers the start moves forward as the length shrinks, so the caller must use both outputs
// together. For text only the length changes. Other types leave both as they were.
void vMANReduireTailleChampDataIn(ZData tZData, PositionZData* ptPos, uint64_t* pulLongueur,
                                  uint8_t ucType) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK) return;
  constexpr const char* NOM = "vMANReduireTailleChampDataIn";
  trace_entree(NOM);
  if (ptPos != nullptr && pulLongueur != nullptr) {
    uint64_t& longueur = *pulLongueur;
    if (ucType == kob::TYPE_NUMERIQUE) {
      PositionZData p = *ptPos;
      // Stopping at length 1 keeps one digit of an all-zero field, and the zone test comes before
      // the byte is read.
      while (longueur > 1 && dans_zone(tZData, p) && zero(octet(tZData, p))) {
        --longueur;
        pas(tZData, p);
      }
      *ptPos = p;
    } else if (ucType == kob::TYPE_ALPHANUMERIQUE) {
      while (longueur != 0) {
        PositionZData dernier = *ptPos;
        // Each pass goes again from the field's start to its last character: "AB" followed by two
        // blanks is tested at offsets 3, 2 and 1, and the length ends at 2. A field that runs past
        // the zone stops at once with its length unchanged.
        if (avancer_trace(tZData, dernier, longueur - 1) != kob::KOB_OK ||
            !dans_zone(tZData, dernier) || !blanc(octet(tZData, dernier)))
          break;
        --longueur;
      }
    }
  }
  trace_sortie(NOM);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie: Taille du champ = %lu",
              pulLongueur != nullptr ? *pulLongueur : 0);
}

// For numbers the caller's pointer itself moves: "00120" becomes a pointer two bytes further with
// length 3. A caller that must release the buffer has to keep its original address. Blanks are
// trimmed for TYPE_DATE12 here, but not in the other two reductions.
void vMANReduireTailleSegment(uint8_t** ppucSegment, uint8_t* pucLongueur, uint8_t ucType) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK) return;
  constexpr const char* NOM = "vMANReduireTailleSegment";
  trace_entree(NOM);
  if (ppucSegment != nullptr && *ppucSegment != nullptr && pucLongueur != nullptr) {
    if (ucType == kob::TYPE_ALPHANUMERIQUE || ucType == kob::TYPE_DATE12) {
      *pucLongueur = sans_blancs_finaux(*ppucSegment, *pucLongueur);
    } else if (ucType == kob::TYPE_NUMERIQUE) {
      // At most the length minus one, so the subtraction below cannot go under zero.
      const uint8_t zeros = zeros_en_tete(*ppucSegment, *pucLongueur);
      *ppucSegment += zeros;
      *pucLongueur = static_cast<uint8_t>(*pucLongueur - zeros);
    }
  }
  fin_reduction_segment(NOM, pucLongueur);
}

void vMANReduireTailleSegmentLocal(uint8_t* pucBuffer, uint8_t* pucLongueur, uint8_t ucType) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK) return;
  constexpr const char* NOM = "vMANReduireTailleSegmentLocal";
  trace_entree(NOM);
  if (pucBuffer != nullptr && pucLongueur != nullptr) {
    if (ucType == kob::TYPE_NUMERIQUE) {
      const uint8_t zeros = zeros_en_tete(pucBuffer, *pucLongueur);
      *pucLongueur = static_cast<uint8_t>(*pucLongueur - zeros);
      // The buffer's start is fixed, so the digits are shifted down, and memmove is needed because
      // the two ranges can overlap. "00120" becomes "12020" with length 3: bytes behind the new
      // length keep their old content.
      std::memmove(pucBuffer, pucBuffer + zeros, *pucLongueur);
    } else if (ucType == kob::TYPE_ALPHANUMERIQUE) {
      *pucLongueur = sans_blancs_finaux(pucBuffer, *pucLongueur);
    }
  }
  fin_reduction_segment(NOM, pucLongueur);
}

bool bMANGetSegment(const uint8_t* pucSource, uint64_t ulLgSource, uint64_t ulOffset, uint16_t n,
                    uint8_t* pucDestination) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK) return false;
  constexpr const char* NOM = "bMANGetSegment";
  trace_entree(NOM);
  // The offset is tested first so that the subtraction cannot wrap, and n is compared with what
  // remains because offset + n could overflow. In a source of 10 bytes, offset 8 allows 2 bytes
  // but not 3. Offset 10 is valid only for n = 0.
  const bool dedans = ulOffset <= ulLgSource && n <= ulLgSource - ulOffset &&
                      (n == 0 || (pucSource != nullptr && pucDestination != nullptr));
  if (dedans) {
    // An empty copy is accepted with null pointers, which must not reach memcpy.
    if (n != 0) std::memcpy(pucDestination, pucSource + ulOffset, n);
    TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie VRAI");
  } else {
    TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie FAUX");
  }
  trace_sortie(NOM);
  return dedans;
}

void vMANChaineEnUShort(const char* pcTexte, uint8_t ucLongueur, uint16_t* pusValeur) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK || pusValeur == nullptr) return;
  // The success flag is dropped, so a caller sees invalid text only as the value 0 and its trace
  // line. When the library status stops the call earlier, the old value remains.
  en_ushort_trace(pcTexte, ucLongueur, *pusValeur);
}

void vMANChaineEnULong(const char* pcTexte, uint8_t ucLongueur, uint64_t* pulValeur) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK || pulValeur == nullptr) return;
  // Unlike the field reader above, no ten-digit limit applies: the full 64-bit range is accepted.
  en_ulong_trace(pcTexte, ucLongueur, *pulValeur);
}

void vMANChaineEnSize_t(const char* pcTexte, uint8_t ucLongueur, uint64_t* pszValeur) {
  if (KOB_getStatuslibrairieExtern() != kob::KOB_OK || pszValeur == nullptr) return;
  trace_entree("vMANChaineEnSize_t");
  // The value is set to 0 first even when the text is refused, so the trace below reads a defined
  // number.
  convertir(pcTexte, ucLongueur, *pszValeur);
  trace_sortie("vMANChaineEnSize_t");
  TRACE_CODEC(kob::NIVEAU_DEBUG, "Sortie : *pszValeur = %lu", *pszValeur);
}

// *pucLongueur is the room available on entry and the number of digits on return. No terminating
// zero is written, so the text must be used with that length.
Statut usMANLongEnChaine(char* pcDestination, uint64_t ulValeur, uint8_t* pucLongueur) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANLongEnChaine";
  trace_entree(NOM);
  // Starting at 1 gives the value 0 its single digit. 1234 needs 4, and with room for only 3
  // neither the buffer nor the length is changed.
  unsigned chiffres = 1;
  for (uint64_t v = ulValeur; v >= 10; v /= 10) ++chiffres;
  if (pcDestination == nullptr || pucLongueur == nullptr || *pucLongueur < chiffres)
    return trace_resultat(NOM, kob::KOB_ERR_ZONE);
  uint64_t v = ulValeur;
  // The remainders come out last digit first, so the text is filled from its end.
  for (unsigned i = chiffres; i > 0; --i, v /= 10)
    pcDestination[i - 1] = static_cast<char>('0' + v % 10);
  *pucLongueur = static_cast<uint8_t>(chiffres);
  return trace_resultat(NOM, kob::KOB_OK);
}

// Pads in place, so the buffer must already have room for szTailleAttendue bytes. A type other
// than numeric or alphanumeric returns KOB_OK with the buffer unchanged.
Statut usMANFormaterChaine(uint8_t ucType, char* pcBuffer, uint64_t szTailleDepart,
                           uint64_t szTailleAttendue) {
  if (const Statut g = KOB_getStatuslibrairieExtern(); g != kob::KOB_OK) return g;
  constexpr const char* NOM = "usMANFormaterChaine";
  trace_entree(NOM);
  Statut s = kob::KOB_OK;
  // A text longer than the width is refused, not cut.
  if (szTailleAttendue < szTailleDepart || (pcBuffer == nullptr && szTailleAttendue != 0)) {
    s = kob::KOB_ERR_ZONE;
  } else if (ucType == kob::TYPE_NUMERIQUE) {
    TRACE_CODEC(kob::NIVEAU_DEBUG, "szTailleAttendue = %u, szTailleDepart = %u",
                unsigned(szTailleAttendue), unsigned(szTailleDepart));
    const uint64_t bourrage = szTailleAttendue - szTailleDepart;
    // The digits must move before the zeros are written, or the padding would overwrite them. For
    // "42" in width 5, they move 3 places and the result is "00042".
    std::memmove(pcBuffer + bourrage, pcBuffer, szTailleDepart);
    std::memset(pcBuffer, '0', bourrage);
  } else if (ucType == kob::TYPE_ALPHANUMERIQUE) {
    std::memset(pcBuffer + szTailleDepart, ' ', szTailleAttendue - szTailleDepart);
  }
  trace_sortie(NOM);
  TRACE_CODEC(kob::NIVEAU_DEBUG, "cr = 0x%04x", s);
  return s;
}
