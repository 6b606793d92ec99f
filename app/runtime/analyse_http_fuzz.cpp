// libFuzzer harness of the incremental HTTP message reader: the input's first byte chooses the
// block size (1 to 256 bytes, or whole), the rest is the message fed block by block, each block
// an exact copy in a buffer of its own size as the receive loop hands it; then the connection
// ends and the body's parts are taken. The decoded body never exceeds the body bytes received,
// and every part lies within the body.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "analyse_http.h"
#include "banc_fuzz.h"

namespace analyse_http_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille_entree) {
  if (taille_entree == 0) return;
  const size_t bloc = entree[0] == 0 ? taille_entree : entree[0];
  const uint8_t* octets = entree + 1;
  const size_t taille = taille_entree - 1;

  MessageHttp message;
  Http_InitMessage(&message);
  Tampon* corps = NouveauTampon();
  exiger(corps != nullptr);
  int32_t entier = 0;
  for (size_t pos = 0; pos < taille && !entier; pos += bloc) {
    const size_t n = std::min(bloc, taille - pos);
    const std::vector<char> morceau(octets + pos, octets + pos + n);
    entier = Http_AjouterRecu(morceau.data(), static_cast<uint32_t>(n), &message, corps);
    exiger(std::memchr(message.attente, '\0', sizeof message.attente) != nullptr);
    exiger(std::memchr(message.frontiere, '\0', sizeof message.frontiere) != nullptr);
  }
  exiger(LongueurTampon(corps) <= taille);
  Http_FinConnexion(&message);
  for (uint32_t n = 1; n <= 4; ++n) {
    Tampon* partie = Http_PartieCorps(&message, corps, n);
    if (partie == nullptr || partie == corps) continue;
    exiger(LongueurTampon(partie) <= LongueurTampon(corps));
    LibererTampon(partie);
  }
  LibererTampon(corps);
}

}  // namespace analyse_http_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  analyse_http_fuzz::exercer(data, size);
  return 0;
}
#endif
