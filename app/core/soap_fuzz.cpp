// libFuzzer harness of the SOAP request reader: the input is a request body decoded and run as
// the web server runs it (on a test folder, answering on a socket nobody reads); the answer
// body built for it is released. Nothing may crash, leak or throw out of the call.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "banc_fuzz_serveurs.h"
#include "soap.h"

namespace soap_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  static banc_fuzz::BancServeurs banc;
  banc.avant_entree();
  int serveur = -1, pair = -1;
  if (!banc_fuzz::BancServeurs::paire(serveur, pair)) return;
  const std::string corps(reinterpret_cast<const char*>(octets), taille);
  Tampon* reponse = Soap_TraiterRequete(0, serveur, corps.data(), corps.size());
  if (reponse != nullptr) LibererTampon(reponse);
  close(serveur);
  close(pair);
}

}  // namespace soap_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  soap_fuzz::exercer(data, size);
  return 0;
}
#endif
