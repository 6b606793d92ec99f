// libFuzzer harness of the text rules the insurer's teleservices apply to a result text that a
// server shaped: the flux part and its CR LF lines, ALDi's rewriting of its flux and display, and
// HRi's display. Every flux line ends with CR LF and holds no other line end; HRi writes one
// line for each line of the text; ALDi never shows a line that starts with '*'.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "teleservices_am.h"

namespace teleservices_am_fuzz {

using banc_fuzz::exiger;

// Every line of the flux ends with CR LF, and no CR or LF stands elsewhere.
void exiger_lignes_crlf(const std::string& flux) {
  for (std::size_t p = 0; p < flux.size();) {
    const std::size_t q = flux.find_first_of("\r\n", p);
    exiger(q != std::string::npos && flux.compare(q, 2, "\r\n") == 0);
    p = q + 2;
  }
}

void exercer(const uint8_t* octets, size_t taille) {
  const std::string_view texte(reinterpret_cast<const char*>(octets), taille);
  const std::size_t debut = TeleservicesAM_DebutFlux(texte);
  exiger(debut <= taille);
  exiger(debut == taille || texte[debut] == '[');
  exiger_lignes_crlf(TeleservicesAM_Flux(texte));
  exiger_lignes_crlf(ALDi_Flux(texte));
  // HRi writes each line of the text again, as one line.
  const std::string hri = HRi_Affichage(texte);
  const std::size_t lignes =
      static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n')) +
      (!texte.empty() && texte.back() != '\n' ? 1 : 0);
  exiger(static_cast<std::size_t>(std::count(hri.begin(), hri.end(), '\n')) == lignes);
  exiger(hri.empty() || hri.back() == '\n');
  for (bool succes : {false, true}) {
    const std::string ald = ALDi_Affichage(texte.substr(0, debut), succes);
    for (std::size_t p = 0; p < ald.size();) {
      exiger(ald[p] != '*');
      const std::size_t q = ald.find('\n', p);
      if (q == std::string::npos) break;
      p = q + 1;
    }
  }
}

}  // namespace teleservices_am_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  teleservices_am_fuzz::exercer(data, size);
  return 0;
}
#endif
