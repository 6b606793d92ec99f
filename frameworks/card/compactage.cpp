/*
 * Packs text into 32-bit words under a format string, unpacks it again, and removes or inserts the
 * control bits of raw bit data. Both text directions parse the whole format into elements first,
 * then walk them in order while a writer or reader keeps a running data bit position p. Packing
 * and unpacking mirror each other, so the same format and strict flag must be given to both. No
 * state survives a call; results go through the caller's pointers.
 */
#include "compactage.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <vector>

#include "statuts_carte.h"

namespace {

using carte::TOR_ERR_COMPACTAGE;
using carte::TOR_NON_TROUVE;
using carte::TOR_OK;
using carte::Statut;

// Data bit p sits at stream bit (p / 30) * 32 + 2 + p % 30: bit 31 is in word 1, at 32 + 2 + 1 =
// 35.
constexpr uint32_t BITS_DONNEES = 30;

struct Element {
  char type = 0;  // upper case
  // Exact character count, or the maximum when a variable element can end at a terminator.
  uint32_t nombre = 0;
  bool variable = false;
  uint32_t bits = 0;  // per character
};

// Expects an upper-case letter; 0 doubles as the mark of an unknown type.
uint32_t bits_du_type(char type) {
  switch (type) {
    case 'A': return 5;
    case 'B': return 1;
    case 'N': return 4;
    case 'O': return 8;
    case 'X': return 6;
    default: return 0;
  }
}

// The next element of the format (elt_format): false on a format error. `total` gains its bits.
bool elt_format(const char*& f, Element& e, uint32_t& total) {
  e = {};
  if (*f == '#') {
    e.variable = true;
    ++f;
  }
  while (*f >= '0' && *f <= '9') {
    e.nombre = e.nombre * 10 + static_cast<uint32_t>(*f++ - '0');
    // Tested after each digit, so the multiplication by 10 cannot overflow 32 bits.
    if (e.nombre > 0xFFFF) return false;
  }
  e.type = static_cast<char>(std::toupper(static_cast<unsigned char>(*f)));
  e.bits = bits_du_type(e.type);
  // Also catches a format that stops after its count: the NUL has no bit width, so f never moves
  // past the end.
  if (e.nombre == 0 || e.bits == 0) return false;
  ++f;
  total += e.nombre * e.bits;
  return true;
}

// The whole format, checked before any bit is written.
bool lire_format(const char* format, std::vector<Element>& elements, uint32_t& total) {
  if (format == nullptr) return false;
  // An empty format is accepted and yields no elements.
  total = 0;
  while (*format != '\0') {
    Element e;
    if (!elt_format(format, e, total)) return false;
    elements.push_back(e);
  }
  return true;
}

uint32_t compacter(char type, uint8_t c) {
  switch (type) {
    case 'A':
      // Without these replacements the 5-bit mask would turn "'" (0x27) into 7, the code of "G",
      // and "-" (0x2D) into 13, that of "M".
      if (c == '\'') c = ']';
      else if (c == '-') c = '\\';
      else if (c == ' ') return 0;
      return c & 0x1F;
    case 'B': return c & 1;
    case 'N': return c & 0x0F;
    case 'O': return c;
    // Lower case folds onto upper case: "a" gives 0x61 - 64 = 33 and "A" gives 0x41 - 32 = 33, so
    // the original case is lost.
    default: return static_cast<uint8_t>(c >= 0x60 ? c - 64 : c - 32) & 0x3F;
  }
}

char decompacter(char type, uint32_t v) {
  switch (type) {
    case 'A': {
      if (v == 0) return ' ';
      const char c = static_cast<char>(v + 64);
      return c == '\\' ? '-' : c == ']' ? '\'' : c;
    }
    case 'B': return v != 0 ? '1' : '0';
    // Values 10 to 15 come out as the characters after "9", 10 being ":".
    case 'N': return static_cast<char>(v + 48);
    case 'O': return static_cast<char>(v);
    default: return static_cast<char>(v + 32);
  }
}

// On types B, N and O the "#" has no effect: they take their full count.
bool termine(const Element& e, char c) {
  return e.variable && (e.type == 'A' || e.type == 'X') && (c == '_' || c == '[');
}

void poser_bit(uint8_t* d, uint32_t i, bool un) {
  const auto masque = static_cast<uint8_t>(0x80u >> (i % 8));
  if (un) d[i / 8] |= masque;
  else d[i / 8] &= static_cast<uint8_t>(~masque);
}

bool bit(const uint8_t* d, uint32_t i) { return (d[i / 8] >> (7 - i % 8)) & 1; }

// The word stream of a compaction: data bit p lands in word p / 30, after its control bits.
struct Ecrivain {
  uint8_t* sortie;
  uint32_t taille;
  uint8_t controle;
  uint32_t p = 0;
  uint32_t mots = 0;

  // Sends the value most significant bit first, and may split it across words: the eighth N digit
  // starts at p = 28 and leaves two bits for the next word.
  bool ecrire(uint32_t valeur, uint32_t bits) {
    for (uint32_t k = bits; k-- > 0;) {
      const uint32_t mot = p / BITS_DONNEES;
      if (p % BITS_DONNEES == 0) {
        // A word must fit whole even if one bit of it is needed. This precedes the fill, so a
        // refused word leaves the output untouched.
        if ((mot + 1) * 4 > taille) return false;
        std::memset(sortie + mot * 4, 0xFF, 4);
        poser_bit(sortie, mot * 32, (controle >> 1) & 1);
        poser_bit(sortie, mot * 32 + 1, controle & 1);
        mots = mot + 1;
      }
      poser_bit(sortie, mot * 32 + 2 + p % BITS_DONNEES, (valeur >> k) & 1);
      ++p;
    }
    return true;
  }
};

struct Lecteur {
  const uint8_t* entree;
  uint32_t bits_entree;
  // Once cleared it stays 0; only words from which data is read are examined.
  uint8_t valide = 1;
  uint32_t p = 0;

  bool lire(uint32_t bits, uint32_t& valeur) {
    valeur = 0;
    for (uint32_t k = 0; k < bits; ++k) {
      const uint32_t mot = p / BITS_DONNEES;
      const uint32_t i = mot * 32 + 2 + p % BITS_DONNEES;
      if (i >= bits_entree) return false;
      if (p % BITS_DONNEES == 0 && bit(entree, mot * 32)) valide = 0;
      valeur = valeur << 1 | (bit(entree, i) ? 1u : 0u);
      ++p;
    }
    return true;
  }
};

}  // namespace

extern "C" {

uint16_t UC_Compactage(uint8_t ucControle, const char* pcTexte, uint16_t usLgTexte,
                       const char* pcFormat, uint8_t* pucSortie, uint16_t* pusMots,
                       uint16_t* pusMotsNecessaires, uint16_t usTailleSortie, uint8_t ucStrict) {
  std::vector<Element> elements;
  uint32_t total = 0;
  if (pusMots != nullptr) *pusMots = 0;
  if (!lire_format(pcFormat, elements, total) || pcTexte == nullptr || pucSortie == nullptr)
    return TOR_ERR_COMPACTAGE;
  // Counts the full length of variable elements: "#10A2N" needs 58 bits, two words, though a
  // strict "AB_12" fills one.
  if (pusMotsNecessaires != nullptr) *pusMotsNecessaires = UC_NbMot(total);
  Ecrivain w{pucSortie, usTailleSortie, ucControle};
  uint32_t t = 0;
  Statut statut = TOR_OK;
  for (const Element& e : elements) {
    for (uint32_t k = 0; k < e.nombre && statut == TOR_OK; ++k) {
      // Text left over after the last element is ignored, not refused.
      if (t >= usLgTexte) {
        statut = TOR_ERR_COMPACTAGE;
        break;
      }
      const auto c = static_cast<uint8_t>(pcTexte[t++]);
      if (termine(e, static_cast<char>(c))) {
        // Spaces push the terminator to the element's last position: in "#10A", "AB_" becomes two
        // letters, seven spaces and "_".
        if (e.type == 'A' && ucStrict == 0)
          for (; k + 1 < e.nombre; ++k)
            if (!w.ecrire(compacter('A', ' '), e.bits)) statut = TOR_ERR_COMPACTAGE;
        if (statut == TOR_OK && !w.ecrire(compacter(e.type, c), e.bits)) statut = TOR_ERR_COMPACTAGE;
        break;
      }
      if (!w.ecrire(compacter(e.type, c), e.bits)) statut = TOR_ERR_COMPACTAGE;
    }
    if (statut != TOR_OK) break;
  }
  if (pusMots != nullptr) *pusMots = static_cast<uint16_t>(w.mots);
  return statut;
}

uint16_t UC_Decompactage(const uint8_t* pucEntree, uint16_t usLgEntree, uint8_t* pucValide,
                         const char* pcFormat, char* pcSortie, uint16_t* pusLgTexte,
                         uint16_t usTailleSortie, uint8_t ucStrict) {
  std::vector<Element> elements;
  uint32_t total = 0;
  if (pusLgTexte != nullptr) *pusLgTexte = 0;
  if (pucValide != nullptr) *pucValide = 1;
  if (!lire_format(pcFormat, elements, total) || pucEntree == nullptr || pcSortie == nullptr ||
      usTailleSortie == 0)
    return TOR_ERR_COMPACTAGE;
  pcSortie[0] = '\0';
  Lecteur r{pucEntree, static_cast<uint32_t>(usLgEntree) * 8};
  uint32_t o = 0;
  Statut statut = TOR_OK;
  for (const Element& e : elements) {
    // Keeps the space removal below inside this element.
    const uint32_t debut = o;
    for (uint32_t k = 0; k < e.nombre; ++k) {
      uint32_t v = 0;
      // Room is needed for the character and its NUL, so three characters take four bytes. On
      // failure the text decoded so far stays, terminated and counted.
      if (!r.lire(e.bits, v) || o + 2 > usTailleSortie) {
        statut = TOR_ERR_COMPACTAGE;
        break;
      }
      const char c = decompacter(e.type, v);
      pcSortie[o++] = c;
      pcSortie[o] = '\0';
      if (termine(e, c)) {
        if (ucStrict == 0)
          while (o - 1 > debut && pcSortie[o - 2] == ' ') {
            pcSortie[o - 2] = c;
            pcSortie[--o] = '\0';
          }
        break;
      }
    }
    if (statut != TOR_OK) break;
  }
  if (pusLgTexte != nullptr) *pusLgTexte = static_cast<uint16_t>(o);
  if (pucValide != nullptr) *pucValide = r.valide;
  return statut;
}

uint16_t UC_SuppVC(const uint8_t* pucEntree, uint16_t usLgEntree, uint8_t* pucValide,
                   uint8_t* pucSortie, uint16_t* pusLgSortie, uint16_t usTailleSortie) {
  *pucValide = 1;
  *pusLgSortie = 0;
  uint32_t q = 0;  // output bit
  // Trailing bytes that do not make a whole word are ignored.
  for (uint32_t mot = 0; mot < usLgEntree / 4u; ++mot) {
    const uint8_t* m = pucEntree + mot * 4;
    // Unlike decompaction, this tolerates a set first control bit when bytes 1 and 2 are FF. The
    // data bits are copied either way.
    if ((m[0] & 0x80) != 0 && !(m[1] == 0xFF && m[2] == 0xFF)) *pucValide = 0;
    for (uint32_t b = 0; b < BITS_DONNEES; ++b, ++q) {
      if (q % 8 == 0) {
        if (q / 8 >= usTailleSortie) {
          *pusLgSortie = usTailleSortie;
          return TOR_NON_TROUVE;
        }
        // Bits never reached stay 1: one word gives 30 bits, so the fourth byte ends in two 1
        // bits.
        pucSortie[q / 8] = 0xFF;
        *pusLgSortie = static_cast<uint16_t>(q / 8 + 1);
      }
      poser_bit(pucSortie, q, bit(m, 2 + b));
    }
  }
  return TOR_OK;
}

uint16_t UC_AjouteVC(uint8_t ucDrapeaux, const uint8_t* pucEntree, uint16_t usLgEntree,
                     uint8_t* pucSortie, uint16_t* pusMots, uint16_t usTailleSortie) {
  *pusMots = 0;
  const uint32_t bits = static_cast<uint32_t>(usLgEntree) * 8;
  for (uint32_t p = 0; p < bits; ++p) {
    const uint32_t mot = p / BITS_DONNEES;
    if (p % BITS_DONNEES == 0) {
      // The count then covers only whole words: a size of 6 gives 1.
      if ((mot + 1) * 4 > usTailleSortie) {
        *pusMots = static_cast<uint16_t>(usTailleSortie / 4);
        return TOR_NON_TROUVE;
      }
      std::memset(pucSortie + mot * 4, 0xFF, 4);
      poser_bit(pucSortie, mot * 32, (ucDrapeaux & 2) != 0);
      poser_bit(pucSortie, mot * 32 + 1, (ucDrapeaux & 1) != 0);
      *pusMots = static_cast<uint16_t>(mot + 1);
    }
    poser_bit(pucSortie, mot * 32 + 2 + p % BITS_DONNEES, bit(pucEntree, p));
  }
  return TOR_OK;
}

// Rounds up: 31 bits give 60 / 30 = 2 words, 0 bits give 0.
uint16_t UC_NbMot(uint32_t ulBits) { return static_cast<uint16_t>((ulBits + BITS_DONNEES - 1) / BITS_DONNEES); }

uint8_t UC_GetBit(uint32_t ulIndice, const uint8_t* pucDonnees) { return bit(pucDonnees, ulIndice) ? 1 : 0; }

void UC_SetBit(uint32_t ulIndice, uint8_t ucValeur, uint8_t* pucDonnees) {
  poser_bit(pucDonnees, ulIndice, ucValeur != 0);
}

}
