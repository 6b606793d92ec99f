// libFuzzer harness of what the teleservice exchange reads from a server: the answer bytes go
// through the HTTP reader in blocks of the exchange's size, its parts are taken as the exchange
// takes them, and the answer and each part are masked as the trace files get them. The masking
// must keep within its bounds (each withheld content becomes three bytes) and be stable: what
// it gives, masked again, stays the same.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "analyse_http.h"
#include "banc_fuzz.h"
#include "conteneurs.h"
#include "echange_soap.h"

namespace echange_soap_fuzz {

using banc_fuzz::exiger;

void masquer(std::string_view texte) {
  const std::string m = Teleservice_Masquer(texte);
  const std::size_t balises = static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '<'));
  exiger(m.size() <= texte.size() + 3 * balises);
  exiger(Teleservice_Masquer(m) == m);
}

void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view recu(reinterpret_cast<const char*>(octets), taille);
  masquer(recu);
  MessageHttp message;
  Http_InitMessage(&message);
  Tampon* corps = NouveauTampon();
  bool entier = false;
  for (std::size_t i = 0; i < recu.size() && !entier; i += 16384) {
    const std::string_view bloc = recu.substr(i, 16384);
    entier =
        Http_AjouterRecu(bloc.data(), static_cast<uint32_t>(bloc.size()), &message, corps) == 1;
  }
  if (!entier) entier = Http_FinConnexion(&message) == 1;
  for (uint32_t n = 1; entier && message.erreur == 0 && n <= 64; ++n) {
    Tampon* p = Http_PartieCorps(&message, corps, n);
    if (p == nullptr) break;
    const bool vide = LongueurTampon(p) == 0;
    if (!vide) masquer(std::string_view(TexteTampon(p), LongueurTampon(p)));
    if (p != corps) LibererTampon(p);
    if (vide) break;
  }
  LibererTampon(corps);
}

}  // namespace echange_soap_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024 * 1024) return 0;
  echange_soap_fuzz::exercer(data, size);
  return 0;
}
#endif
