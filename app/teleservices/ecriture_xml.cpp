/*
 * Appends a value to an XML document being built, escaped for element text or for an attribute.
 * The two public functions each give ajouter their own escaping rule, which it tries on bytes
 * below 0x80. Higher bytes are copied when the value is declared and verified as UTF-8, and
 * otherwise converted from Windows-1252, so what is appended is UTF-8 either way.
 */
#include "ecriture_xml.h"

#include <cstdint>

#include "cp1252.h"

namespace thelvane::teleservices {

namespace {

// Strict UTF-8 of characters a document may hold: no overlong form, nothing above U+10FFFF.
bool utf8_valide(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size()) {
    const auto c = static_cast<uint8_t>(v[i]);
    std::size_t suite = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // C0 and C1 are excluded because they could only begin overlong forms of ASCII.
      suite = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      suite = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      suite = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + suite >= v.size()) return false;  // the sequence runs past the value
    for (std::size_t k = 1; k <= suite; ++k) {
      const auto s = static_cast<uint8_t>(v[i + k]);
      if ((s & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9, 'é'.
      cp = (cp << 6) | (s & 0x3F);
    }
    // Surrogates, and U+FFFE and U+FFFF, are no characters of an XML document.
    if ((suite == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE)) ||
        (suite == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += suite + 1;
  }
  return true;
}

void ajouter_utf8(std::string& sortie, char32_t cp) {
  if (cp < 0x80) {
    sortie += static_cast<char>(cp);
  } else if (cp < 0x800) {
    sortie += static_cast<char>(0xC0 | (cp >> 6));
    sortie += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Three bytes suffice, as Windows-1252 characters lie below U+10000: '€', U+20AC, gives E2 82
    // AC.
    sortie += static_cast<char>(0xE0 | (cp >> 12));
    sortie += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <typename Echapper>
void ajouter(std::string& sortie, std::string_view valeur, Codage codage, Echapper echapper) {
  // Decided on the whole value: one invalid sequence makes every high byte be read as
  // Windows-1252.
  const bool deja_utf8 = codage == Codage::utf8 && utf8_valide(valeur);
  for (const char c : valeur) {
    const auto o = static_cast<uint8_t>(c);
    if (o >= 0x80) {
      if (deja_utf8) {
        sortie += c;
      } else {
        const char32_t cp = thelvane::cp1252::code_point(o);
        ajouter_utf8(sortie, cp != 0 ? cp : U' ');
      }
    } else if (!echapper(sortie, c)) {
      // Control characters the rule did not handle become spaces, since XML 1.0 forbids them.
      sortie += (o < 0x20) ? ' ' : c;
    }
  }
}

}  // namespace

void ajouter_texte_xml(std::string& sortie, std::string_view valeur, Codage codage) {
  ajouter(sortie, valeur, codage, [](std::string& s, char c) {
    switch (c) {
      case '&': s += "&amp;"; return true;
      case '<': s += "&lt;"; return true;
      case '>': s += "&gt;"; return true;
      // Written raw, it would be read back as a newline.
      case '\r': s += "&#xD;"; return true;
      case '\t':
      case '\n': s += c; return true;
      default: return false;
    }
  });
}

void ajouter_attribut_xml(std::string& sortie, std::string_view valeur, Codage codage) {
  ajouter(sortie, valeur, codage, [](std::string& s, char c) {
    switch (c) {
      case '&': s += "&amp;"; return true;
      case '<': s += "&lt;"; return true;
      case '"': s += "&quot;"; return true;
      // Raw tabs and newlines in an attribute would be read back as spaces.
      case '\t': s += "&#x9;"; return true;
      case '\n': s += "&#xA;"; return true;
      case '\r': s += "&#xD;"; return true;
      default: return false;
    }
  });
}

}  // namespace thelvane::teleservices
