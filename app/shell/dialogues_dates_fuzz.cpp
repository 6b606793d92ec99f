// libFuzzer harness of the history search's date reader: the input is a line of a history cache
// (a file other stations sharing the folders write: any bytes). A date, when one is read, is ten
// bytes of the line that follow the date column's mark, behind the key and the parts' states;
// nothing is read outside the line.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "dialogues_dates.h"

namespace dialogues_dates_fuzz {

inline void exercer(const uint8_t* octets, std::size_t taille) {
  const std::string_view ligne(reinterpret_cast<const char*>(octets), taille);
  const std::optional<std::string> date = HistoriqueCache_DateFacture(ligne);
  if (!date) return;
  const std::size_t cle = ligne.find(' ');
  if (cle == std::string_view::npos || date->size() != 10) std::abort();
  const std::size_t colonne = cle + 11;
  if (ligne.substr(colonne, 3) != "\xFF\x80\x3C" || ligne.substr(colonne + 3, 10) != *date)
    std::abort();
}

}  // namespace dialogues_dates_fuzz

#ifndef THELVANE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* octets, std::size_t taille) {
  dialogues_dates_fuzz::exercer(octets, taille);
  return 0;
}
#endif
