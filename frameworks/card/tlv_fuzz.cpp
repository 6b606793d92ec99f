// libFuzzer harness of the readers of card data: BER-TLV search, and the first-generation words
// (control bits removed, characters unpacked). The input gives the occurrence (first byte), the
// path (the bytes up to a zero, at most six) and the card data (the rest), copied into a block of
// its exact size so that any read past it is caught. A value found must lie inside the data; an
// unpacked text must stay inside its output. The unit tests drive the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compactage.h"
#include "tlv.h"

namespace tlv_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  const uint16_t occurrence = octets[0] % 5;
  size_t i = 1;
  uint8_t chemin[8] = {};
  for (size_t k = 0; k < 6 && i < taille && octets[i] != 0; ++k) chemin[k] = octets[i++];
  if (i < taille) ++i;
  const size_t longueur = taille - i > 0xFFFF ? 0xFFFF : taille - i;
  auto donnees = std::make_unique<uint8_t[]>(longueur == 0 ? 1 : longueur);
  if (longueur != 0) std::memcpy(donnees.get(), octets + i, longueur);
  const uint8_t* debut = donnees.get();

  const uint8_t* valeur = nullptr;
  uint16_t lg = 0;
  const uint16_t s = UC_LectureASN(debut, static_cast<uint16_t>(longueur), chemin, &valeur, &lg, occurrence);
  exiger(s == 0 || s == 0xA0);
  if (s == 0) {
    exiger(valeur >= debut && valeur <= debut + longueur);
    exiger(lg <= static_cast<size_t>(debut + longueur - valeur));
    volatile uint8_t somme = 0;
    for (uint16_t k = 0; k < lg; ++k) somme = static_cast<uint8_t>(somme + valeur[k]);
  }

  uint8_t sans_vc[64];
  uint16_t n = 0;
  uint8_t valide = 0;
  const uint16_t v = UC_SuppVC(debut, static_cast<uint16_t>(longueur), &valide, sans_vc, &n, sizeof sans_vc);
  exiger((v == 0 || v == 0x64) && n <= sizeof sans_vc && valide <= 1);

  static const char* const formats[] = {"12A", "#20A4N", "#16X", "3O2B", "8N#5A1X"};
  char texte[24];
  const char* format = formats[octets[0] % 5];
  const uint16_t d = UC_Decompactage(debut, static_cast<uint16_t>(longueur), &valide, format, texte,
                                     &n, sizeof texte, octets[0] & 1);
  exiger(d == 0 || d == 0x80);
  exiger(n < sizeof texte && texte[n] == '\0');
}

}  // namespace tlv_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tlv_fuzz::exercer(data, size);
  return 0;
}
#endif
