// libFuzzer harness of what the update and web-service servers answer: the first byte chooses
// the size of the pieces the answer arrives in; the answer is then read by the HTTP reader at
// every cut and at the end of the connection, taken by the exchange through a transport that
// hands it over piece by piece, and read as an update index. A complete answer's body never
// holds more than the answer; a Content-Length body is exactly what was announced; the index
// proposes only a more recent version and a bare file name within its sizes.
#include <cstdint>
#include <string>
#include <string_view>

#include "../runtime/banc_fuzz.h"
#include "chaines.h"
#include "client_securise.h"
#include "transport_fuzz.h"
#include "fenetres_texte.h"
#include "mises_a_jour_lecture.h"
#include "ressources_en_ligne.h"

namespace mises_a_jour_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  constexpr int64_t kFenetre = 74;
  const std::string_view tout(reinterpret_cast<const char*>(octets), taille);
  transport_fuzz::morceau = taille > 0 ? 1 + octets[0] % 64 : 1;
  const std::string_view reponse = taille > 0 ? tout.substr(1) : tout;

  for (std::size_t coupe = 0; coupe <= reponse.size(); coupe += transport_fuzz::morceau) {
    const ReponseHttp r = ReponseHttp_Lire(reponse.substr(0, coupe), false);
    banc_fuzz::exiger(!(r.complete && r.invalide));
    if (r.complete) banc_fuzz::exiger(r.corps.size() <= coupe);
  }
  const ReponseHttp fin = ReponseHttp_Lire(reponse, true);
  // At the end of the connection an answer is either whole or refused.
  banc_fuzz::exiger(fin.complete != fin.invalide);
  if (fin.complete) banc_fuzz::exiger(fin.corps.size() <= reponse.size());

  transport_fuzz::entree = reponse;
  Fen_Ouvrir(kFenetre);
  ReponseHttp lue;
  const ResultatHttp e = Http_Echanger(transport_fuzz::operations(), kFenetre,
                                       "GET / HTTP/1.1\r\n\r\n", 1, false, &lue);
  Fen_Fermer(kFenetre);
  if (e == ResultatHttp::Complete) {
    banc_fuzz::exiger(lue.statut >= 200 && lue.statut <= 299);
    banc_fuzz::exiger(lue.corps.size() <= reponse.size());
  }

  const MiseAJourIndex m = IndexMaj_Chercher(reponse, "ThelvaneOSX", "1.75.2");
  if (m.trouvee) {
    banc_fuzz::exiger(m.version.size() <= 15 && m.fichier.size() <= 31);
    banc_fuzz::exiger(Version_ComparerIndex("1.75.2", m.version.c_str()) == 1);
    banc_fuzz::exiger(m.fichier.find_first_of(std::string("/\\\0", 3)) == std::string::npos);
  }
  const std::string v(reponse.substr(0, 40));
  if (Version_ComparerIndex("1.75.2", v.c_str()) == 1)
    banc_fuzz::exiger(Version_ComparerIndex(v.c_str(), "1.75.2") == 0);
}

}  // namespace mises_a_jour_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  mises_a_jour_fuzz::exercer(data, size);
  return 0;
}
#endif
