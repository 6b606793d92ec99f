/*
 * Decodes BER-TLV headers and finds elements by their tag path; values are returned as pointers
 * into the caller's buffer, not as copies, and no state is kept between calls. lire_tag and
 * lire_longueur each decode one half of a header, lire_entete joins them, and chercher walks a
 * buffer header by header. The exported element functions wrap these helpers with no limit on the
 * bytes read, while UC_LectureASN passes the bytes really left and calls chercher once or more for
 * each tag of the path.
 */
#include "tlv.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "octets.h"
#include "statuts_carte.h"

namespace {

using carte::TOR_ERR_BER;
using carte::TOR_OK;

// Stands for "no limit" where the caller gives no length: as the largest size_t it makes the tests
// against `disponible` pass, and taking the tag size off it still leaves a huge value.
constexpr std::size_t SANS_BORNE = std::numeric_limits<std::size_t>::max();
// Longest tag and path that card data uses, with room to spare.
constexpr std::size_t TAG_MAX = 4;
// Size of the array in UC_LectureASN; a ninth tag in a path is refused there before it could be
// written.
constexpr std::size_t TAGS_CHEMIN_MAX = 8;

// A decoded header. `longueur` is the length as declared, not yet compared with the bytes present;
// chercher does that. For 5F 20 82 01 00: tag size 2, header size 5, length 256.
struct Entete {
  std::size_t taille_tag = 0;
  std::size_t taille_entete = 0;  // tag and length field
  std::size_t longueur = 0;
  bool construit = false;
};

// The tag at `p`, `disponible` bytes there; false when it runs out.
bool lire_tag(const uint8_t* p, std::size_t disponible, Entete& e) {
  if (disponible == 0) return false;
  e.construit = (p[0] & 0x20) != 0;
  std::size_t n = 1;
  // For BF 81 01, 81 has bit 7 set and continues the tag, 01 ends it, so n is 3. A fourth byte
  // that still has bit 7 set is refused.
  if ((p[0] & 0x1F) == 0x1F) {
    do {
      if (n >= disponible || n >= TAG_MAX) return false;
    } while ((p[n++] & 0x80) != 0);
  }
  e.taille_tag = n;
  return true;
}

// The length field at `p`: its size and the length; false for another form or too few bytes.
bool lire_longueur(const uint8_t* p, std::size_t disponible, std::size_t& taille,
                   std::size_t& longueur) {
  if (disponible == 0) return false;
  if (p[0] < 0x80) {
    taille = 1;
    longueur = p[0];
    return true;
  }
  // The low bits count the length bytes: 0x80 gives 0 and 0x83 gives 3, both refused. 0x82 needs 3
  // bytes in all, hence 1 + n.
  const std::size_t n = p[0] - 0x80u;
  if (n < 1 || n > 2 || disponible < 1 + n) return false;
  longueur = thelvane::octets::lire_be(p + 1, n);
  taille = 1 + n;
  return true;
}

bool lire_entete(const uint8_t* p, std::size_t disponible, Entete& e) {
  if (!lire_tag(p, disponible, e)) return false;
  std::size_t taille = 0;
  // The subtraction cannot wrap, as lire_tag accepts only a tag that fits in `disponible`.
  if (!lire_longueur(p + e.taille_tag, disponible - e.taille_tag, taille, e.longueur)) return false;
  e.taille_entete = e.taille_tag + taille;
  return true;
}

// A tag of the search path, borrowed from the caller's path bytes.
struct Tag {
  const uint8_t* octets;
  std::size_t taille;
};

// The element of tag `t` found from `pos`: elements of another tag are skipped whole when
// primitive and entered when constructed. `debut` is the element's offset.
bool chercher(const uint8_t* buffer, std::size_t longueur, std::size_t pos, const Tag& t,
              std::size_t& debut, Entete& e) {
  while (pos < longueur) {
    if (!lire_entete(buffer + pos, longueur - pos, e)) return false;
    if (e.taille_tag == t.taille && std::memcmp(buffer + pos, t.octets, t.taille) == 0) {
      // Compared by subtraction, since the header is known to fit in what is left; a match whose
      // value would run past the buffer ends the search as a failure.
      if (e.longueur > longueur - pos - e.taille_entete) return false;
      debut = pos;
      return true;
    }
    // Moving past the header alone makes the first child the next candidate, so nested elements
    // are searched in the order of their bytes without recursion.
    if (e.construit)
      pos += e.taille_entete;
    else if (e.longueur > longueur - pos - e.taille_entete)
      return false;
    else
      pos += e.taille_entete + e.longueur;
  }
  return false;
}

}  // namespace

extern "C" {

uint16_t UC_AnalyseTag(const uint8_t* pucDonnees, uint8_t* pucConstruit, uint16_t* pusTailleTag) {
  Entete e;
  lire_tag(pucDonnees, SANS_BORNE, e);
  *pucConstruit = e.construit ? 1 : 0;
  *pusTailleTag = static_cast<uint16_t>(e.taille_tag);
  return TOR_OK;
}

uint16_t UC_AnalyseLongueur(const uint8_t* pucDonnees, uint16_t* pusLongueur, uint16_t* pusTaille) {
  std::size_t taille = 0, longueur = 0;
  if (!lire_longueur(pucDonnees, SANS_BORNE, taille, longueur)) return TOR_ERR_BER;
  *pusLongueur = static_cast<uint16_t>(longueur);
  *pusTaille = static_cast<uint16_t>(taille);
  return TOR_OK;
}

// Returns the size written, not a status. 127 gives 7F, 128 gives 81 80, 256 gives 82 01 00, so
// the output needs room for three bytes. pusTaille may be null.
uint16_t UC_FormateLongueur(uint16_t usLongueur, uint8_t* pucSortie, uint16_t* pusTaille) {
  uint16_t n = 0;
  if (usLongueur < 0x80) {
    pucSortie[n++] = static_cast<uint8_t>(usLongueur);
  } else if (usLongueur < 0x100) {
    pucSortie[n++] = 0x81;
    pucSortie[n++] = static_cast<uint8_t>(usLongueur);
  } else {
    pucSortie[n++] = 0x82;
    pucSortie[n++] = static_cast<uint8_t>(usLongueur >> 8);
    pucSortie[n++] = static_cast<uint8_t>(usLongueur);
  }
  if (pusTaille != nullptr) *pusTaille = n;
  return n;
}

// The total is 32 bits wide because a value of up to 65535 bytes plus its header can exceed 16
// bits.
uint16_t UC_LgTagLgVal(const uint8_t* pucElement, uint32_t* pulTotal) {
  Entete e;
  if (!lire_entete(pucElement, SANS_BORNE, e)) return TOR_ERR_BER;
  *pulTotal = static_cast<uint32_t>(e.taille_entete + e.longueur);
  return TOR_OK;
}

uint16_t UC_LgTagLg(const uint8_t* pucElement, uint16_t* pusEntete) {
  Entete e;
  if (!lire_entete(pucElement, SANS_BORNE, e)) return TOR_ERR_BER;
  *pusEntete = static_cast<uint16_t>(e.taille_entete);
  return TOR_OK;
}

uint16_t UC_LectureASN(const uint8_t* pucBuffer, uint16_t usLongueur, const uint8_t* pucChemin,
                       const uint8_t** ppucValeur, uint16_t* pusLgValeur, uint16_t usOccurrence) {
  if (pucBuffer == nullptr || pucChemin == nullptr || ppucValeur == nullptr || pusLgValeur == nullptr)
    return TOR_ERR_BER;
  *ppucValeur = pucBuffer;
  // Tested after *ppucValeur is set, so occurrence 0 still leaves the buffer start there.
  if (usOccurrence == 0) return TOR_ERR_BER;

  Tag tags[TAGS_CHEMIN_MAX];
  std::size_t nombre = 0;
  for (const uint8_t* p = pucChemin; *p != 0;) {
    Entete e;
    if (nombre == TAGS_CHEMIN_MAX || !lire_tag(p, TAG_MAX, e)) return TOR_ERR_BER;
    // A zero has bit 7 clear, so lire_tag stops on the terminator. Without this check, 9F 00 would
    // pass as a two-byte tag and p would step over the end of the path.
    for (std::size_t i = 1; i < e.taille_tag; ++i)
      if (p[i] == 0) return TOR_ERR_BER;  // the path ends inside a tag
    tags[nombre++] = {p, e.taille_tag};
    p += e.taille_tag;
  }
  if (nombre == 0) return TOR_ERR_BER;

  std::size_t pos = 0;
  for (std::size_t i = 0; i < nombre; ++i) {
    uint16_t rencontres = 0;
    for (;;) {
      std::size_t debut = 0;
      Entete e;
      if (!chercher(pucBuffer, usLongueur, pos, tags[i], debut, e)) return TOR_ERR_BER;
      *ppucValeur = pucBuffer + debut + e.taille_entete;
      *pusLgValeur = static_cast<uint16_t>(e.longueur);
      // A path of one tag ends here on its first match, whatever the occurrence asked.
      if (i + 1 == nombre) return TOR_OK;
      // Only matches of the first tag are counted. With path 61 4F and occurrence 2 on 61 08 ...
      // 61 04 4F 02 B1 B2, the 61 at offset 0 counts 1, the one at offset 10 counts 2, and 4F is
      // then searched from offset 12.
      if (i > 0 || ++rencontres == usOccurrence) {
        pos = debut + e.taille_entete;  // the next tag is searched from the start of this value
        break;
      }
      // The match is skipped whole, so the same tag nested inside it is not counted.
      pos = debut + e.taille_entete + e.longueur;
    }
  }
  return TOR_ERR_BER;
}

}
