#include "serveur_commun.h"

#include <arpa/inet.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <exception>
#include <typeinfo>

#include "profils.h"
#include "sockets_tcp.h"
#include "traces.h"

namespace thelvane::serveur {

namespace {

using Horloge = std::chrono::steady_clock;

// The listening address; when it is given and is not the loopback, the peers allowed.
std::string lire_adresse_et_pairs(LimitesRequete& limites, const char* section,
                                  const char* cle_adresse, const char* cle_clients,
                                  const char* profil) {
  const std::string adresse = Ini_LireCle(section, cle_adresse, "", profil);
  limites.filtrer_pairs = !adresse.empty() && adresse != kTcpAdresseBoucle;
  limites.pairs.clear();
  if (!limites.filtrer_pairs) return adresse;
  std::string liste = Ini_LireCle(section, cle_clients, "", profil);
  for (char& c : liste)
    if (c == ';' || c == ',' || c == '\t') c = ' ';
  std::size_t debut = 0;
  while ((debut = liste.find_first_not_of(' ', debut)) != std::string::npos) {
    const std::size_t fin = liste.find(' ', debut);
    const std::string a = liste.substr(debut, fin - debut);
    in_addr ip{};
    if (inet_pton(AF_INET, a.c_str(), &ip) == 1) limites.pairs.push_back(ip.s_addr);
    debut = fin;
  }
  return adresse;
}

int lire_delai_ms(const char* section, const char* cle, int32_t defaut_s, const char* profil) {
  const int delai_ms = static_cast<int>(GetPrivateProfileInt(section, cle, defaut_s, profil)) * 1000;
  return delai_ms <= 0 ? defaut_s * 1000 : delai_ms;
}

uint64_t lire_taille_max(const char* section, const char* cle, uint64_t defaut,
                         const char* profil) {
  if (cle == nullptr) return defaut;
  const uint64_t ko = GetPrivateProfileInt(section, cle, static_cast<int32_t>(defaut >> 10), profil);
  return ko == 0 ? defaut : ko << 10;
}

}  // namespace

std::optional<Ecoute> lire_reglages(LimitesRequete& limites, const ClesServeur& cles,
                                    const char* profil) {
  const char* section = Ini_SectionParametres();
  if (Ini_LireOuiNon(section, cles.marche, 0, profil) == 0) return std::nullopt;
  Ecoute ecoute;
  ecoute.port = static_cast<int>(GetPrivateProfileInt(section, cles.port, cles.port_defaut, profil));
  ecoute.adresse = lire_adresse_et_pairs(limites, section, cles.adresse, cles.clients, profil);
  limites.delai_ms = lire_delai_ms(section, cles.delai, cles.delai_defaut_s, profil);
  limites.taille_max = lire_taille_max(section, cles.taille_ko, cles.taille_defaut, profil);
  return ecoute;
}

void limites_pour_tests(LimitesRequete& limites, int delai_ms, uint64_t taille_max) {
  limites.delai_ms = delai_ms;
  limites.taille_max = taille_max;
  limites.filtrer_pairs = false;
}

bool pair_autorise(const LimitesRequete& limites, int socket) {
  if (!limites.filtrer_pairs) return true;
  sockaddr_in pair{};
  socklen_t taille = sizeof pair;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&pair), &taille) != 0 ||
      pair.sin_family != AF_INET) {
    return false;
  }
  for (in_addr_t a : limites.pairs) {
    if (a == pair.sin_addr.s_addr) return true;
  }
  return false;
}

void abandonner(LimitesRequete& limites, const char* serveur, int client, const char* raison) {
  Trace_Analyse("Client %s %d abandonne : %s\n", serveur, client, raison);
  shutdown(client, SHUT_RDWR);
  limites.requete_en_cours = false;
  limites.abandonne = true;
}

bool traiter_protege(LimitesRequete& limites, const char* serveur, int client,
                     std::string_view reponse_erreur, const std::function<void()>& traiter) {
  const char* raison = nullptr;
  try {
    traiter();
    return true;
  } catch (const std::exception& erreur) {
    // The kind of fault only: a request may carry a card-holder code, which never reaches a trace.
    raison = typeid(erreur).name();
  } catch (...) {
    raison = "exception";
  }
  Trace_Analyse("Requete %s en erreur (%s)\n", serveur, raison);
  if (client >= 0) {
    [[maybe_unused]] const ssize_t n =
        send(client, reponse_erreur.data(), reponse_erreur.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  abandonner(limites, serveur, client, "erreur interne");
  return false;
}

void nouveau_client(LimitesRequete& limites, const char* serveur, int socket) {
  limites.requete_en_cours = false;
  limites.abandonne = false;
  if (socket < 0) return;
  timeval delai{limites.delai_ms / 1000, (limites.delai_ms % 1000) * 1000};
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai);
  if (!pair_autorise(limites, socket)) abandonner(limites, serveur, socket, "adresse non autorisee");
}

bool requete_complete(LimitesRequete& limites, const char* serveur, int client,
                      const int32_t* longueur, const std::function<bool()>& complete) {
  if (limites.abandonne) return false;
  if (!limites.requete_en_cours) {
    limites.requete_en_cours = true;
    limites.echeance = Horloge::now() + std::chrono::milliseconds(limites.delai_ms);
  }
  if (complete()) {
    limites.requete_en_cours = false;
    return true;
  }
  if (static_cast<uint64_t>(*longueur) > limites.taille_max) {
    abandonner(limites, serveur, client, "requete trop longue");
    return false;
  }
  const auto reste =
      std::chrono::duration_cast<std::chrono::milliseconds>(limites.echeance - Horloge::now());
  pollfd attente{client, POLLIN, 0};
  int n = 0;
  do {
    n = reste.count() > 0 ? poll(&attente, 1, static_cast<int>(reste.count())) : 0;
  } while (n < 0 && errno == EINTR);
  if (n <= 0) abandonner(limites, serveur, client, "requete incomplete dans le delai");
  return false;
}

bool fichier_profil(std::string_view chemin) {
  for (std::string_view extension : {".ini", ".par"}) {
    if (chemin.size() >= extension.size() &&
        strncasecmp(chemin.data() + chemin.size() - extension.size(), extension.data(),
                    extension.size()) == 0)
      return true;
  }
  return false;
}

std::string sans_cles_brouillees(std::string_view contenu) {
  std::string reste;
  reste.reserve(contenu.size());
  while (!contenu.empty()) {
    const std::size_t fin = contenu.find('\n');
    const std::string_view ligne =
        fin == std::string_view::npos ? contenu : contenu.substr(0, fin + 1);
    contenu.remove_prefix(ligne.size());
    const std::size_t egal = ligne.find('=', 1);
    std::string_view cle =
        egal == std::string_view::npos ? std::string_view{} : ligne.substr(0, egal);
    while (!cle.empty() && (cle.back() == ' ' || cle.back() == '\t')) cle.remove_suffix(1);
    if (!cle_brouillee(cle)) reste.append(ligne);
  }
  return reste;
}
}  // namespace thelvane::serveur
