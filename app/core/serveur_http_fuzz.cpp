// libFuzzer harness of the web server's request handling: the input is one received request,
// handed to the completeness test and then, whole, to Web_TraiterRequete on a test folder, as
// the worker loop does. Verbs, commands by URL, form fields, JSON and XML bodies, SOAP calls
// and Pages files all run for real; nothing may crash, leak or throw out of the handler.
// Seeds: graines_fuzz/serveur_http_fuzz/.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "banc_fuzz_serveurs.h"
#include "serveur_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  static banc_fuzz::BancServeurs banc;
  if (taille > 64 * 1024) return 0;
  banc.avant_entree();
  Web_ServirPourTests(-1, 1000, 1 << 20);
  int serveur = -1, pair = -1;
  if (!banc_fuzz::BancServeurs::paire(serveur, pair)) return 0;
  // The loop's buffer: the bytes, then a terminating zero not counted.
  std::string tampon(reinterpret_cast<const char*>(donnees), taille);
  const int32_t longueur = static_cast<int32_t>(taille);
  Web_RequeteComplete(serveur, tampon.c_str(), longueur);
  Web_TraiterRequete(0, serveur, tampon.data(), tampon.size() + 1, longueur);
  Web_Arreter();
  close(serveur);
  close(pair);
  return 0;
}
