// trelm.ini texts of any content: the table reader never reads out of bounds, every record it
// writes holds NUL-terminated names, and the card a message of any coupler reaches is a resource
// of the sender's terminal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ressources_trelm.h"
#include "trelm_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const trelm::TableTrelm table =
      trelm::lire_table(std::string_view(reinterpret_cast<const char*>(data), size));
  uint8_t enregistrement[trelm::TAILLE_RESSOURCE];
  for (const auto& r : table.ressources) {
    trelm::ecrire_enregistrement(r, enregistrement);
    if (enregistrement[trelm::OFFSET_NOM + trelm::TAILLE_NOM - 1] != 0) __builtin_trap();
    for (unsigned c = 0; c < 4; ++c) {
      const trelm::Ressource* carte = trelm::ressource_du_coupleur(table, r, static_cast<uint8_t>(c));
      if (carte != nullptr && (carte->coupleur != c || carte->canal != r.canal || carte->pad != r.pad)) __builtin_trap();
    }
  }
  return 0;
}
