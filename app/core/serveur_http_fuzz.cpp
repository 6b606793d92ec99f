// libFuzzer harness of the web server's request handling: the input is what one client sent,
// taken as the worker loop takes it: the completeness test cuts the first whole request, which
// the handler gets, and the bytes after it are the client's next requests (pipelining), each
// taken the same way; bytes that make no whole request still go to Web_TraiterRequete. Verbs,
// commands by URL, form fields, JSON and XML bodies, SOAP calls and Pages files all run for
// real on a test folder; nothing may crash, leak or throw out of the handler.
// Seeds: graines_fuzz/serveur_http_fuzz/ (run by serveur_http_graines_test.cpp).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "banc_fuzz_serveurs.h"
#include "boucle.h"
#include "serveur_http.h"

namespace serveur_http_fuzz {

void exercer(const uint8_t* donnees, size_t taille) {
  static banc_fuzz::BancServeurs banc;
  banc.avant_entree();
  Web_ServirPourTests(-1, 1000, 1 << 20);
  int serveur = -1, pair = -1;
  if (!banc_fuzz::BancServeurs::paire(serveur, pair)) return;
  const ServeurBoucle& boucle = *Web_ServeurBoucle();
  boucle.definir_client(serveur);
  std::string_view reste(reinterpret_cast<const char*>(donnees), taille);
  for (int rang = 0; rang < 8 && !reste.empty(); ++rang) {
    // The loop's buffer: the bytes, then a terminating zero not counted.
    std::string tampon(reste);
    const auto recu = static_cast<int32_t>(tampon.size());
    int32_t longueur = recu;
    const bool complete = boucle.requete_complete(serveur, tampon.data(), &longueur);
    // A whole request is never empty nor longer than what was received.
    if (complete && (longueur <= 0 || longueur > recu)) std::abort();
    if (!complete) {
      if (rang == 0 && !boucle.client_abandonne())
        Web_TraiterRequete(0, serveur, tampon.data(), tampon.size() + 1, recu);
      break;
    }
    boucle.traiter(serveur, tampon.data(), tampon.size() + 1, longueur);
    if (boucle.client_abandonne()) break;
    reste.remove_prefix(static_cast<std::size_t>(longueur));
  }
  boucle.definir_client(-1);
  Web_Arreter();
  close(serveur);
  close(pair);
}

}  // namespace serveur_http_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  if (taille > 64 * 1024) return 0;
  serveur_http_fuzz::exercer(donnees, taille);
  return 0;
}
#endif
