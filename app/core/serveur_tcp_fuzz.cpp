// libFuzzer harness of the TCP command server's message handling: the input is one received
// message, given the end tests (where its first request ends, searched whole and as it comes;
// its size bound) and then, when whole (or as it is otherwise), to
// Tcp_TraiterRequete on a test folder, as the worker loop does. Every verb runs for real over
// the folder's working directories (archives packed and unpacked, commands run); nothing may
// crash, leak or throw out of the handler. Seeds: graines_fuzz/serveur_tcp_fuzz/.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "banc_fuzz_serveurs.h"
#include "boucle.h"
#include "serveur_tcp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* donnees, size_t taille) {
  static banc_fuzz::BancServeurs banc;
  if (taille > 256 * 1024) return 0;
  banc.avant_entree();
  Tcp_ServirPourTests(-1, 1000, 1 << 20);
  int serveur = -1, pair = -1;
  if (!banc_fuzz::BancServeurs::paire(serveur, pair)) return 0;
  Tcp_ServeurBoucle()->definir_client(serveur);
  std::string tampon(reinterpret_cast<const char*>(donnees), taille);
  int32_t longueur = static_cast<int32_t>(taille);
  // The end of the first request as the loop finds it, searched whole then as the bytes come.
  int32_t examine = 0;
  const int32_t fin = Tcp_FinRequete(tampon.data(), longueur, &examine);
  examine = 0;
  for (int32_t n = 1; n <= longueur; n += 97) {
    const int32_t partielle = Tcp_FinRequete(tampon.data(), n, &examine);
    if (partielle != 0 && (partielle > n || partielle < 5)) __builtin_trap();
    if (partielle != 0) break;
  }
  Tcp_TailleMaxRequete(tampon.data(), longueur, 256u << 20);
  if (fin > longueur) __builtin_trap();
  MessageTermine(tampon.data(), &longueur);
  Tcp_TraiterRequete(0, tampon.data(), tampon.size() + 1, longueur);
  Tcp_ServeurBoucle()->definir_client(-1);
  Tcp_FermerServeur();
  close(serveur);
  close(pair);
  return 0;
}
