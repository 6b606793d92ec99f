// libFuzzer harness of the patient chooser's cells: the input is a patient entry as a card gives
// it (marks 0xFF 0x80 <letter> anywhere, or cut short, or none). Every column must be a piece of
// the entry's first 79 bytes, never more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "choix_listes.h"

namespace choix_listes_fuzz {

inline void exercer(const uint8_t* octets, std::size_t taille) {
  const std::string_view entree(reinterpret_cast<const char*>(octets), taille);
  const std::string_view coupee = entree.substr(0, 79);
  for (const char* colonne : {"0", "1", "2", "3", "4"}) {
    const std::string cellule = ChoixListes_CellulePatient(entree, colonne);
    if (cellule.size() > 79 || coupee.find(cellule) == std::string_view::npos) std::abort();
  }
}

}  // namespace choix_listes_fuzz

#ifndef THELVANE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, std::size_t taille) {
  choix_listes_fuzz::exercer(octets, taille);
  return 0;
}
#endif
