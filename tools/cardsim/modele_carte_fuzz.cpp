// libFuzzer harness of the card-model reader and of the simulated card's command handling: the
// input is a model text; when it reads, every line of the input after the model's end marker
// "\n--\n" (hexadecimal bytes) is sent to the card as a command. An answer always ends with a
// two-byte status and never exceeds 258 bytes. The unit tests run the seeds through it.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "modele_carte.h"

namespace modele_carte_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  const std::string tout(reinterpret_cast<const char*>(octets), taille);
  const std::size_t fin = tout.find("\n--\n");
  cardsim::ModeleCarte modele;
  std::string erreur;
  if (!cardsim::lire_modele(tout.substr(0, fin), &modele, &erreur)) {
    if (erreur.empty()) std::abort();
    return;
  }
  if (modele.atr.empty() || modele.atr.size() > 33 || modele.classes.empty()) std::abort();
  cardsim::CarteSimulee carte(modele);
  // Commands: the bytes of the input after the marker, cut at each 0xFF into one command.
  std::vector<uint8_t> commande{0x00, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  const std::size_t debut = fin == std::string::npos ? taille : fin + 4;
  for (std::size_t i = debut; i <= taille; ++i) {
    if (i == taille || octets[i] == 0xFF) {
      const std::vector<uint8_t> r = carte.traiter(commande);
      if (r.size() < 2 || r.size() > 258) std::abort();
      commande.clear();
    } else {
      commande.push_back(octets[i]);
    }
  }
}

}  // namespace modele_carte_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modele_carte_fuzz::exercer(data, size);
  return 0;
}
#endif
