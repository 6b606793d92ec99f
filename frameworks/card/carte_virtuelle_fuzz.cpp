// libFuzzer harness of what the presence checks and the configuration requests read from outside:
// the input's first byte picks the reader, the rest is its input: a line of a virtual-card file,
// what the PC/SC service printed for its version, a CPS card's file 0003, a first-generation
// card's serial-number block, or a serial number to normalise. Each reader must stay within its
// input and give texts of the promised size. The unit tests run the seeds through the same
// function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "informations_carte.h"
#include "presence_carte.h"

namespace carte_virtuelle_fuzz {

namespace {
void exiger(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  using namespace carte;
  if (taille == 0) return;
  // An exact copy, so that a read past the input is caught.
  const std::vector<uint8_t> entree(octets + 1, octets + taille);
  const uint8_t* d = entree.data();
  const size_t n = entree.size();
  switch (octets[0] % 5) {
    case 0: {
      char nature = ' ';
      std::string numserie;
      const Statut s = decoder_ligne_carte_virtuelle(d, n, &nature, numserie);
      exiger(numserie.size() <= n);
      if (s != 0) exiger(numserie.empty());
      break;
    }
    case 1: {
      std::string version;
      if (version_depuis_sortie(std::string_view(reinterpret_cast<const char*>(d), n), version))
        exiger(version.size() < 256 && version.size() <= n);
      break;
    }
    case 2: {
      char texte[21];
      std::memset(texte, 'x', sizeof texte);
      if (numserie_cps(d, n, texte) == 0) exiger(std::strlen(texte) == 20);
      break;
    }
    case 3: {
      if (n < 16) break;
      uint32_t numero = 0;
      numserie_orbile1(d, &numero);
      break;
    }
    default: {
      const std::string t(reinterpret_cast<const char*>(d), n);
      exiger(normaliser_numserie(t.c_str()).size() == 20);
      memes_numseries(t.c_str(), "00000000000000000001");
    }
  }
}

}  // namespace carte_virtuelle_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  carte_virtuelle_fuzz::exercer(data, size);
  return 0;
}
#endif
