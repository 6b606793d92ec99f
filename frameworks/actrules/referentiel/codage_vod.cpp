#include "codage_vod.h"

#include <cmath>
#include <cstring>

#include "format_vod.h"
#include "statuts_referentiel.h"

namespace vod {

uint16_t crcRegistre(uint16_t registre, const uint8_t* octets, std::size_t n) {
  uint32_t r = registre;
  for (std::size_t i = 0; i < n; ++i) {
    uint32_t x = r + (uint32_t{octets[i]} << 16);  // the byte enters above the register
    for (int k = 0; k < 8; ++k) x = (x & 1u) ? (x >> 1) ^ 0x8408u : x >> 1;
    r = x;
  }
  return static_cast<uint16_t>(r);
}

bool calculerCRC16(std::FILE* fichier, uint16_t& crc) {
  crc = 0;
  if (fichier == nullptr || std::fseek(fichier, format::DEBUT_CRC, SEEK_SET) != 0) return false;
  uint16_t registre = 0;
  uint8_t tampon[8192];
  std::size_t lu;
  while ((lu = std::fread(tampon, 1, sizeof tampon, fichier)) > 0)
    registre = crcRegistre(registre, tampon, lu);
  if (std::ferror(fichier)) return false;
  crc = crcStocke(registre);
  return true;
}

namespace {

// Integer digits of a "%f" text (after an optional sign).
int chiffresEntiers(const char* texte) {
  if (*texte == '-') ++texte;
  int n = 0;
  while (texte[n] >= '0' && texte[n] <= '9') ++n;
  return n;
}

}  // namespace

uint16_t encoderDouble(double valeur, uint8_t octets[8]) {
  if (!std::isfinite(valeur)) return VOD_ERR_ECRITURE;
  const double grandeur = std::fabs(valeur);
  if (grandeur >= 1e15) return VOD_ERR_ECRITURE;
  int entiers = grandeur < 1 ? 1 : static_cast<int>(std::log10(grandeur)) + 1;
  if (entiers > format::CHIFFRES_DOUBLE) entiers = format::CHIFFRES_DOUBLE;
  // log10 may miss a power of ten, and rounding may carry into one more digit (9.99...95 ->
  // 10.0...): the digits of the text printed decide, and the text is printed again to fit.
  char texte[48];
  for (int essai = 0;; ++essai) {
    std::snprintf(texte, sizeof texte, "%.*f", format::CHIFFRES_DOUBLE - entiers, valeur);
    const int lus = chiffresEntiers(texte);
    if (lus == entiers) break;
    if (lus > format::CHIFFRES_DOUBLE || essai == 2) return VOD_ERR_ECRITURE;
    entiers = lus;
  }
  const bool negatif = texte[0] == '-';
  const char* chiffres = negatif ? texte + 1 : texte;
  char quinze[16];
  std::size_t n = 0;
  for (const char* p = chiffres; *p != '\0' && n < 15; ++p)
    quinze[n++] = (*p == ',') ? '.' : *p;  // a decimal comma of another locale is a point
  if (n == 14) quinze[n++] = '.';
  if (n != 15) return VOD_ERR_ECRITURE;
  auto demi = [&](std::size_t i) -> uint8_t {
    return quinze[i] == '.' ? format::DEMI_POINT : static_cast<uint8_t>(quinze[i] - '0');
  };
  octets[0] = static_cast<uint8_t>((negatif ? 0x10 : 0x00) | demi(0));
  for (std::size_t i = 1; i < 8; ++i)
    octets[i] = static_cast<uint8_t>((demi(2 * i - 1) << 4) | demi(2 * i));
  return VOD_OK;
}

uint16_t decoderDouble(const uint8_t octets[8], double& valeur) {
  uint8_t demis[15];
  demis[0] = octets[0] & 0x0F;
  for (std::size_t i = 1; i < 8; ++i) {
    demis[2 * i - 1] = octets[i] >> 4;
    demis[2 * i] = octets[i] & 0x0F;
  }
  // Only digits and one point after the first digit are ever written.
  int64_t entier = 0;
  int apresPoint = -1;
  for (std::size_t i = 0; i < 15; ++i) {
    const uint8_t d = demis[i];
    if (d == format::DEMI_POINT && i > 0 && apresPoint < 0) {
      apresPoint = 0;
      continue;
    }
    if (d > 9) return VOD_ERR_LECTURE;
    entier = entier * 10 + d;
    if (apresPoint >= 0) ++apresPoint;
  }
  // 15 digits at most stay below 2^53 and 10^k is exact: one correctly rounded division.
  static constexpr double puissances[15] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
  double v = static_cast<double>(entier);
  if (apresPoint > 0) v /= puissances[apresPoint];
  valeur = (octets[0] & 0xF0) != 0 ? -v : v;
  return VOD_OK;
}

}  // namespace vod
