// libFuzzer harness of the scrambled-file loader: the input becomes a file read as a scrambled
// one (header, declared length, blocks), with and without line-end conversion, and as a plain
// one. A loaded memory file never holds more than the file's bytes allow, and reads back whole.
#include <cstdint>
#include <string>
#include <vector>

#include "banc_fuzz.h"
#include "fichiers_memoire.h"

namespace fichier_brouille_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::string chemin = banc_fuzz::ecrire("brouille.dat", octets, taille);
  for (int convertir : {0, 1}) {
    const int32_t slot = MemFichier_ChargerBrouille(chemin.c_str(), convertir);
    if (slot < 0) continue;
    const int64_t t = MemFichier_Taille(slot);
    exiger(t >= 0 && static_cast<uint64_t>(t) <= taille);
    std::vector<char> tout(static_cast<size_t>(t) + 1);
    MemFichier_Positionner(slot, 0);
    exiger(MemFichier_Lire(slot, tout.data(), t) == t);
    exiger(MemFichier_Fermer(slot) == 0);
  }
  for (int32_t slot : {MemFichier_ChargerConvertir(chemin.c_str()),
                       MemFichier_ChargerSansConvertir(chemin.c_str())}) {
    if (slot < 0) continue;
    exiger(MemFichier_Taille(slot) >= 0);
    MemFichier_Fermer(slot);
  }
}

}  // namespace fichier_brouille_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  fichier_brouille_fuzz::exercer(data, size);
  return 0;
}
#endif
