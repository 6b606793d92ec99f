// libFuzzer harness of the decoders of outside texts: URL escapes (every output size, '+' as a
// blank or not), base64 (as received, and back from its own encoding), "\xHH" escapes of
// certificate names and the UTF-8 walk. The inputs are exact copies and the outputs exactly as
// large as the decoders may need, so that any access past either is caught.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "encodages.h"

namespace encodages_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::vector<char> brut(octets, octets + taille);
  const std::string texte(reinterpret_cast<const char*>(octets),
                          strnlen(reinterpret_cast<const char*>(octets), taille));

  // URL: the output never grows beyond the input.
  for (uint64_t place : {uint64_t{1}, uint64_t{2}, uint64_t{taille / 2 + 1}, uint64_t{taille + 1}}) {
    for (int plus : {0, 1}) {
      std::vector<char> sortie(place);
      const uint64_t n = Url_Decoder(sortie.data(), place, brut.data(), taille, plus);
      // Always terminated within the output; 0 when it filled up before the input ended.
      exiger(n < place && std::memchr(sortie.data(), '\0', place) != nullptr);
      if (n != 0) exiger(sortie[n] == '\0');
    }
  }

  // Base64 as received: at most three bytes for four characters.
  std::vector<uint8_t> decode(texte.size() / 4 * 3 + 3);
  const int64_t d = Base64_Decoder(decode.data(), texte.c_str());
  exiger(d >= -1 && d <= static_cast<int64_t>(decode.size()));
  // And its own encoding back.
  // (A text without padding ends with the CR of its line.)
  std::vector<char> encode((taille + 2) / 3 * 4 + 2);
  Base64_Encoder(encode.data(), octets, taille);
  if (taille % 3 == 0) std::strcat(encode.data(), "\r");
  std::vector<uint8_t> retour(taille + 3);
  exiger(Base64_Decoder(retour.data(), encode.data()) == static_cast<int64_t>(taille));
  exiger(taille == 0 || std::memcmp(retour.data(), octets, taille) == 0);
  std::vector<char> lignes((taille + 2) / 3 * 4 + (taille / 57 + 2) + 8);
  Base64_EncoderLignes(lignes.data(), octets, taille);
  exiger(std::strlen(lignes.data()) < lignes.size());

  // "\xHH": the conversion never grows a text.
  std::vector<char> hexa(texte.size() + 1);
  Chaine_DecoderEchappementsHexa(hexa.data(), texte.c_str());
  exiger(std::strlen(hexa.data()) <= texte.size());
  if (texte.size() >= 2) HexaVersOctet(texte.c_str());

  // UTF-8 walk: each step moves forward and stays inside the terminated text.
  const char* p = texte.c_str();
  const char* fin = p + texte.size();
  while (*p != '\0') {
    const char* avant = p;
    Utf8_DecoderCaractere(&p);
    exiger(p <= fin);
    if (p == avant) ++p;  // a lone continuation expected: the caller steps over it
  }
  p = texte.c_str();
  while (*p != '\0') {
    const char* suivant = Utf8_Suivant(p);
    exiger(suivant <= fin && static_cast<uint64_t>(suivant - p) == Utf8_Longueur(p));
    p = suivant == p ? p + 1 : suivant;
  }
  std::vector<char> utf8(taille * 2 + 1);
  exiger(Latin1VersUtf8(utf8.data(), brut.data(), taille) <= taille * 2);
  TexteSansAccentsA(texte.c_str());
}

}  // namespace encodages_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  encodages_fuzz::exercer(data, size);
  return 0;
}
#endif
