// Whom a request is meant for: the Host it names and the page (Origin, Sec-Fetch-Site) a browser
// sent it from. A web page the user opens can make the browser send GETs and simple POSTs to the
// loopback, and a host name of its own can be made to resolve to the loopback (DNS rebinding):
// such a request names another host, or shows another origin, and is refused before any of it
// acts. Host programs send neither header, or the right Host, and are served as before.
#include <arpa/inet.h>
#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "reponses_web.h"
#include "serveur_http_interne.h"

namespace thelvane::web {

namespace {

bool egaux_sans_casse(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view sans_blancs(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

bool loopback_ipv4(std::string_view adresse) {
  in_addr ip{};
  return inet_pton(AF_INET, std::string(adresse).c_str(), &ip) == 1 &&
         (ntohl(ip.s_addr) >> 24) == 127;
}

bool ipv4(std::string_view adresse) {
  in_addr ip{};
  return inet_pton(AF_INET, std::string(adresse).c_str(), &ip) == 1;
}

// "host", "host:port", "[v6]" or "[v6]:port": true when it names this server, its port given
// or, without one, `port_defaut`.
bool autorite_du_serveur(std::string_view autorite, const AdresseServeur& serveur,
                         int port_defaut) {
  std::string_view hote;
  std::string_view port;
  if (!autorite.empty() && autorite.front() == '[') {
    const std::size_t fin = autorite.find(']');
    if (fin == std::string_view::npos) return false;
    hote = autorite.substr(0, fin + 1);
    const std::string_view reste = autorite.substr(fin + 1);
    if (!reste.empty()) {
      if (reste.front() != ':') return false;
      port = reste.substr(1);
      if (port.empty()) return false;
    }
  } else {
    const std::size_t deux_points = autorite.find(':');
    hote = autorite.substr(0, deux_points);
    if (deux_points != std::string_view::npos) {
      port = autorite.substr(deux_points + 1);
      if (port.empty()) return false;
    }
  }
  if (hote.empty()) return false;
  int numero = port_defaut;
  if (!port.empty()) {
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    numero = std::stoi(std::string(port));
  }
  if (numero != serveur.port) return false;
  const bool boucle = serveur.adresse.empty() || loopback_ipv4(serveur.adresse);
  if (egaux_sans_casse(hote, "localhost")) return boucle;
  if (boucle && egaux_sans_casse(hote, "[::1]")) return true;
  if (!serveur.adresse.empty() && hote == serveur.adresse) return true;
  if (serveur.adresse.empty() && hote == "127.0.0.1") return true;
  if (!serveur.nom.empty() && egaux_sans_casse(hote, serveur.nom)) return true;
  // Listening on every address: any IPv4 address of the machine reaches it, and an address is
  // never a name another site could make resolve to it.
  return serveur.adresse == "0.0.0.0" && ipv4(hote);
}

// True when "Entete_HTTP.par" grants `origine` access by an "Access-Control-Allow-Origin" line
// naming it exactly; "*" names none (a page of any site is not one the site chose).
bool origine_listee(std::string_view origine) {
  if (origine.empty()) return false;
  const std::string lignes = Http_EntetesSite();
  constexpr std::string_view kNom = "Access-Control-Allow-Origin:";
  std::string_view reste = lignes;
  while (!reste.empty()) {
    const std::size_t fin = reste.find_first_of("\r\n");
    const std::string_view ligne = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
    if (ligne.size() < kNom.size() || !egaux_sans_casse(ligne.substr(0, kNom.size()), kNom))
      continue;
    const std::string_view valeur = sans_blancs(ligne.substr(kNom.size()));
    if (valeur != "*" && egaux_sans_casse(valeur, origine)) return true;
  }
  return false;
}

// The value of the header `nom` among the header lines, up to the first empty line (a line ends
// at CR, LF or CR LF); `plusieurs` set when it comes twice.
std::optional<std::string_view> entete(std::string_view entetes, std::string_view nom,
                                       bool* plusieurs) {
  std::optional<std::string_view> trouve;
  while (!entetes.empty()) {
    const std::size_t fin = entetes.find_first_of("\r\n");
    std::string_view ligne = entetes.substr(0, fin);
    std::size_t suite = fin == std::string_view::npos ? entetes.size() : fin + 1;
    if (fin != std::string_view::npos && entetes[fin] == '\r' && suite < entetes.size() &&
        entetes[suite] == '\n')
      ++suite;
    entetes.remove_prefix(suite);
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t'))
      ligne.remove_prefix(1);
    if (ligne.empty()) break;
    if (ligne.size() <= nom.size() || ligne[nom.size()] != ':' ||
        !egaux_sans_casse(ligne.substr(0, nom.size()), nom))
      continue;
    if (trouve) *plusieurs = true;
    trouve = sans_blancs(ligne.substr(nom.size() + 1));
  }
  return trouve;
}

}  // namespace

bool origine_du_serveur(std::string_view origine, const AdresseServeur& serveur) {
  constexpr std::string_view kSchema = "http://";
  if (origine.size() <= kSchema.size() || !egaux_sans_casse(origine.substr(0, kSchema.size()), kSchema))
    return false;
  const std::string_view autorite = origine.substr(kSchema.size());
  if (autorite.find_first_of("/?#@") != std::string_view::npos) return false;
  return autorite_du_serveur(autorite, serveur, 80);
}

bool referent_du_serveur(std::string_view referent, const AdresseServeur& serveur) {
  // The origin of the page: its scheme and authority, up to the path, query or fragment.
  constexpr std::string_view kSchema = "://";
  const std::size_t schema = referent.find(kSchema);
  if (schema == std::string_view::npos) return false;
  const std::size_t fin = referent.find_first_of("/?#", schema + kSchema.size());
  const std::string_view origine = referent.substr(0, fin);
  return origine_du_serveur(origine, serveur) || origine_listee(origine);
}

const char* requete_etrangere(std::string_view requete, const AdresseServeur& serveur) {
  // The header lines follow the request line.
  const std::size_t fin_ligne = requete.find_first_of("\r\n");
  if (fin_ligne == std::string_view::npos) return nullptr;
  std::string_view entetes = requete.substr(fin_ligne + 1);
  if (requete[fin_ligne] == '\r' && !entetes.empty() && entetes.front() == '\n')
    entetes.remove_prefix(1);
  bool plusieurs = false;
  if (const auto hote = entete(entetes, "Host", &plusieurs)) {
    if (plusieurs || !autorite_du_serveur(*hote, serveur, 80)) return "hote etranger";
  }
  plusieurs = false;
  bool accordee = false;
  if (const auto origine = entete(entetes, "Origin", &plusieurs)) {
    accordee = !plusieurs && origine_listee(*origine);
    if (plusieurs || (!accordee && !origine_du_serveur(*origine, serveur)))
      return "origine etrangere";
  }
  plusieurs = false;
  if (const auto site = entete(entetes, "Sec-Fetch-Site", &plusieurs)) {
    // "same-origin" (a page of this server) or "none" (the user's own address bar or bookmark);
    // "same-site" and "cross-site" are pages of another origin, served only when the site
    // listed that origin.
    const bool du_serveur =
        egaux_sans_casse(*site, "same-origin") || egaux_sans_casse(*site, "none");
    if (plusieurs || (!du_serveur && !accordee)) return "page d'un autre site";
    return nullptr;
  }
  // Without Origin nor Sec-Fetch-Site (an older browser, a simple GET), the page a request was
  // sent from is still shown by its Referer: one of another origin is refused as its Origin
  // would be.
  plusieurs = false;
  if (!accordee && !entete(entetes, "Origin", &plusieurs)) {
    plusieurs = false;
    if (const auto referent = entete(entetes, "Referer", &plusieurs)) {
      if (plusieurs || !referent_du_serveur(*referent, serveur)) return "page d'un autre site";
    }
  }
  return nullptr;
}

}  // namespace thelvane::web
