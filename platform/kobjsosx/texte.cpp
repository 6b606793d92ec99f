#include "texte.h"

namespace thelvane::kobjs {

namespace {

void ajouter_unite(std::string& sortie, uint16_t u) {
  if (u < 0x80) {
    sortie.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    sortie.push_back(static_cast<char>(0xC0 | (u >> 6)));
    sortie.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    sortie.push_back(static_cast<char>(0xE0 | (u >> 12)));
    sortie.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// Length of the sequence that `premier` starts (0 when it starts none) and the bits it carries.
int longueur_sequence(unsigned char premier, uint32_t& bits) {
  if (premier < 0x80) { bits = premier; return 1; }
  if ((premier & 0xE0) == 0xC0) { bits = premier & 0x1F; return 2; }
  if ((premier & 0xF0) == 0xE0) { bits = premier & 0x0F; return 3; }
  if ((premier & 0xF8) == 0xF0) { bits = premier & 0x07; return 4; }
  return 0;
}

// Decodes one sequence at `i`; false when the bytes there form none (lenient: surrogates
// allowed, overlong forms refused).
bool decoder_un(std::string_view t, std::size_t& i, uint32_t& cp) {
  const auto premier = static_cast<unsigned char>(t[i]);
  const int n = longueur_sequence(premier, cp);
  if (n == 0 || i + n > t.size()) return false;
  for (int k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(t[i + k]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr uint32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[n] || cp > 0x10FFFF) return false;
  i += n;
  return true;
}

}  // namespace

std::string latin1_vers_cesu8(std::string_view octets) {
  std::string sortie;
  sortie.reserve(octets.size() + octets.size() / 4);
  for (unsigned char b : octets) ajouter_unite(sortie, b);
  return sortie;
}

std::string unites_vers_cesu8(const uint16_t* unites, std::size_t nombre) {
  std::string sortie;
  sortie.reserve(nombre);
  for (std::size_t i = 0; i < nombre; ++i) ajouter_unite(sortie, unites[i]);
  return sortie;
}

std::vector<uint16_t> cesu8_vers_unites(std::string_view texte) {
  std::vector<uint16_t> unites;
  unites.reserve(texte.size());
  std::size_t i = 0;
  while (i < texte.size()) {
    uint32_t cp = 0;
    if (!decoder_un(texte, i, cp)) {
      unites.push_back(static_cast<unsigned char>(texte[i]));
      ++i;
    } else if (cp > 0xFFFF) {
      cp -= 0x10000;
      unites.push_back(static_cast<uint16_t>(0xD800 | (cp >> 10)));
      unites.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      unites.push_back(static_cast<uint16_t>(cp));
    }
  }
  return unites;
}

std::string unites_vers_latin1(const uint16_t* unites, std::size_t nombre) {
  std::string sortie(nombre, '\0');
  for (std::size_t i = 0; i < nombre; ++i)
    sortie[i] = unites[i] <= 0xFF ? static_cast<char>(unites[i]) : '?';
  return sortie;
}

std::string cesu8_vers_latin1(std::string_view texte) {
  const std::vector<uint16_t> unites = cesu8_vers_unites(texte);
  return unites_vers_latin1(unites.data(), unites.size());
}

bool utf8_valide(std::string_view texte) {
  std::size_t i = 0;
  while (i < texte.size()) {
    uint32_t cp = 0;
    if (!decoder_un(texte, i, cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  }
  return true;
}

}  // namespace thelvane::kobjs
