// libFuzzer harness of the cloud service's answers: the input is what the peer sends, taken by
// the exchange in pieces (the first byte sets their size) through a transport that hands them
// over one receive at a time, then the TEST answer's readers over the same bytes. An answer is
// accepted only whole, "OK/" first, without a server error; the link test's fields never exceed
// their sizes.
#include <cstdint>
#include <string>
#include <string_view>

#include "../runtime/banc_fuzz.h"
#include "client_securise.h"
#include "transport_fuzz.h"
#include "fenetres_texte.h"
#include "chaines.h"
#include "nuage.h"

namespace nuage_fuzz {

void exercer(const uint8_t* octets, size_t taille) {
  constexpr int64_t kFenetre = 73;
  const std::string_view tout(reinterpret_cast<const char*>(octets), taille);
  transport_fuzz::morceau = taille > 0 ? 1 + octets[0] % 64 : 1;
  const std::string_view reponse = taille > 0 ? tout.substr(1) : tout;
  transport_fuzz::entree = reponse;
  const TransportDistant avant =
      TransportDistant_DefinirPourTests(transport_fuzz::operations());
  Fen_Ouvrir(kFenetre);
  std::string valeur;
  const int32_t r = Nuage_Echanger(kFenetre, "TEST://", &valeur, false);
  Fen_Fermer(kFenetre);
  TransportDistant_DefinirPourTests(avant);
  if (r == 1) {
    // A whole answer read from the start: "OK/" + value + terminator, no server error.
    banc_fuzz::exiger(reponse.substr(0, 3) == "OK/");
    banc_fuzz::exiger(reponse.substr(3, valeur.size()) == valeur);
    banc_fuzz::exiger(reponse.substr(3 + valeur.size(), 5) == "\r\n.\r\n");
    banc_fuzz::exiger(valeur.empty() || valeur[0] != 'E');
  }
  std::string coupee;
  if (Nuage_ReponseTerminee(reponse, &coupee) == 1)
    banc_fuzz::exiger(coupee.size() + 5 == reponse.size());
  std::string erreur;
  if (Nuage_ReponseAcceptee(reponse, &erreur) == 1) banc_fuzz::exiger(erreur.empty());
  const ReponseTestNuage t = Nuage_LireReponseTest(reponse);
  banc_fuzz::exiger(t.nom.size() <= 31 && t.version.size() <= 7 && t.date.size() <= 10 &&
                    t.heure.size() <= 8 && t.utc.size() <= 20);
  Nuage_VersionCoherente(t, "1.75.2");
  Nuage_HorlogeCoherente(t, "20261215235040", "2026-12-15T22:50:40Z");
}

}  // namespace nuage_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  nuage_fuzz::exercer(data, size);
  return 0;
}
#endif
