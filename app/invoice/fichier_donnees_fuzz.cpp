// libFuzzer harness of the invoice data file's block reader: whatever bytes a data file holds
// once unscrambled (markers cut, nested, unnamed, lengths running past the end), the reader
// reads only inside the content, stops at a point inside it, and gives blocks in order that
// neither overlap nor run past that point; the marker texts it answers come from the content.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "banc_fuzz.h"
#include "fichier_donnees.h"

namespace fichier_donnees_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  // A copy of exactly the given size: a read past it is seen by the sanitizer.
  const std::vector<uint8_t> donnees(octets, octets + taille);
  uint64_t lu = 0;
  const auto blocs = FichierDonnees_LireBlocs(donnees.data(), donnees.size(), &lu);
  exiger(lu <= donnees.size());
  uint64_t fin = 0;
  for (const BlocDonnees& b : blocs) {
    exiger(b.debut >= fin && b.debut <= lu && b.longueur <= lu - b.debut);
    exiger(b.nom.size() < donnees.size() || b.nom.empty());
    exiger(!b.nom.empty() || !b.complet);
    fin = b.debut + b.longueur;
  }
  // The same bytes read from a null content give nothing.
  exiger(FichierDonnees_LireBlocs(nullptr, donnees.size(), nullptr).empty());
}

}  // namespace fichier_donnees_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  fichier_donnees_fuzz::exercer(data, size);
  return 0;
}
#endif
