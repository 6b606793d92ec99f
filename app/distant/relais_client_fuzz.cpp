// libFuzzer harness of what the relay's and the scanner's peers send: the input is read as a
// relay request (terminator, prefix, record, function), its bytes as an HTTPS relay query and
// its host against an allow-list, and as the scanning station's answer. Views stay inside the
// input; a proxy fetch only for a listed host.
#include <cstdint>
#include <string>
#include <string_view>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "profils.h"
#include "protocole_apikw.h"
#include "relais_client.h"
#include "scanner.h"

namespace relais_client_fuzz {

namespace {
std::string g_hote_demande;
int32_t get_https(int64_t, const char* hote, const char*, std::string* corps) {
  g_hote_demande = hote;
  *corps += "x";
  return 1;
}
}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const std::string entree(reinterpret_cast<const char*>(octets), taille);
  const RequeteRelais q = Relais_LireRequete(entree);
  if (!q.ignoree && q.apikw) {
    banc_fuzz::exiger(q.record.data() == entree.data() + 8);
    banc_fuzz::exiger(q.record.size() + 8 <= entree.size());
    const auto* r = reinterpret_cast<const uint8_t*>(q.record.data());
    banc_fuzz::exiger(q.fonction == Requete_NumeroFonction(r, q.record.size()));
  }
  if (q.ignoree) banc_fuzz::exiger(!q.apikw && q.record.empty());

  // The bytes as a proxy query: fetched only for the listed host.
  ServicesRelaisClient s = RelaisClient_Services();
  s.Teleservice_GetHttps = get_https;
  const ServicesRelaisClient avant = RelaisClient_DefinirServices(s);
  g_hote_demande.clear();
  const std::string page = Relais_RequeteHttps(0, std::string(entree.c_str()).c_str());
  RelaisClient_DefinirServices(avant);
  if (!g_hote_demande.empty()) {
    const std::string liste = Ini_LireCle(Ini_SectionParametres(), "Proxy_HotesAutorises", "",
                                          Chemin_ProfilPrincipal());
    banc_fuzz::exiger(Relais_HoteAutorise(g_hote_demande, liste));
  } else {
    banc_fuzz::exiger(page.empty());
  }
  // A host matches only a whole entry of the list.
  const std::size_t barre = entree.find('|');
  if (barre != std::string::npos && Relais_HoteAutorise(entree.substr(0, barre),
                                                        entree.substr(barre + 1)))
    banc_fuzz::exiger(!entree.substr(0, barre).empty() &&
                      entree.substr(barre + 1).size() >= barre);

  const ReponseScanner rs = Scanner_LireReponse(entree);
  if (rs.accepte) {
    banc_fuzz::exiger(entree.starts_with("OK/"));
    banc_fuzz::exiger(entree.ends_with(rs.texte));
    banc_fuzz::exiger(rs.texte.size() + (rs.erreur ? 4 : 3) == entree.size());
  } else {
    banc_fuzz::exiger(!rs.erreur && rs.texte.empty());
  }
}

}  // namespace relais_client_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  relais_client_fuzz::exercer(data, size);
  return 0;
}
#endif
