// libFuzzer harness of the scanner station's answer reader: the bytes taken as what the station
// sends, cut into parts at the places the first byte chooses (as TCP may deliver them), each
// part appended to what came before and the whole tested for its terminator, as the reception
// does; a whole answer is then read. Whatever the bytes: an answer is whole only when the bytes
// received end with CR LF "." CR LF, the answer is what precedes them, it is accepted only when
// it begins with "OK/", and the data read are its bytes after "OK/" (after "OK/E" for the
// station's error), never more.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "scanner.h"

namespace scanner_amc_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  const unsigned pas = 1u + entree[0] % 7u;
  const std::string_view octets(reinterpret_cast<const char*>(entree + 1), taille - 1);
  std::string recu;
  std::size_t debut = 0;
  while (debut < octets.size()) {
    const std::size_t n = std::min<std::size_t>(pas + debut % 3, octets.size() - debut);
    recu.append(octets.substr(debut, n));
    debut += n;
    const auto reponse = Scanner_ReponseTerminee(recu);
    const bool termine = recu.size() >= 5 && recu.ends_with("\r\n.\r\n");
    exiger(reponse.has_value() == termine);
    if (!reponse) continue;
    exiger(reponse->size() + 5 == recu.size());
    exiger(recu.starts_with(*reponse));
    const ReponseScanner r = Scanner_LireReponse(*reponse);
    exiger(r.accepte == reponse->starts_with("OK/"));
    if (!r.accepte) {
      exiger(!r.erreur && r.texte.empty());
      continue;
    }
    exiger(r.erreur == (reponse->size() > 3 && (*reponse)[3] == 'E'));
    exiger(reponse->ends_with(r.texte));
    exiger(r.texte.size() + (r.erreur ? 4 : 3) == reponse->size());
  }
}

}  // namespace scanner_amc_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  scanner_amc_fuzz::exercer(data, size);
  return 0;
}
#endif
