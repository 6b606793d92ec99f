#include "echange_apikw.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "chargement_frameworks.h"
#include "conversions_carte.h"
#include "fenetres_texte.h"

bool ApiKW_LireReponse(std::string_view reponse, RecordApiKW& record) {
  if (!reponse.starts_with(kApiKWPrefixeReponse)) return false;
  const std::string_view corps = reponse.substr(kApiKWPrefixeReponse.size());
  const auto* octets = reinterpret_cast<const uint8_t*>(corps.data());
  if (!record.lire(octets, corps.size())) return false;
  Fen_AjouterChaine(Fen_Trace(), "Retour API KW :");
  KOB_Trace_zone(Fen_Trace(), octets, corps.size());
  return true;
}

uint16_t ApiKW_Resultat(const RecordApiKW& record) {
  return static_cast<uint16_t>(record.nombre(1, 2).value_or(0));
}

bool ApiKW_SortieZone(const RecordApiKW& record, uint8_t** sortie, uint64_t* taille) {
  const uint64_t n = record.nombre(2, 1).value_or(0);
  const auto donnees = record.champ(2, 2);
  uint8_t* zone = nullptr;
  if (donnees && n != 0) {
    if (n > donnees->longueur && n - donnees->longueur > kApiKWTailleMaxSortie) return false;
    void* bloc = nullptr;
    if (Appel_KOB_AllouerZoneMem(&bloc, n) != 0 || bloc == nullptr) return false;
    zone = static_cast<uint8_t*>(bloc);
    const uint64_t copie = std::min(n, donnees->longueur);
    if (copie != 0) std::memcpy(zone, donnees->octets, copie);
    if (copie < n) std::memset(zone + copie, 0, n - copie);
  }
  if (sortie != nullptr) *sortie = zone;
  else if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  if (taille != nullptr) *taille = n;
  return true;
}

void ApiKW_SortieDate(const RecordApiKW& record, char* date) {
  if (date == nullptr) return;
  const std::string t = record.texte(2, 1, 12);
  std::memcpy(date, t.data(), t.size());
  date[t.size()] = '\0';
}

bool ApiKW_CodeTransmissible(const char* code_porteur, bool pair_local) {
  if (code_porteur == nullptr || code_porteur[0] == '\0' || code_porteur[0] == 'D') return true;
  return pair_local;
}

bool ApiKW_HoteLocal(const char* hote) {
  addrinfo indices{};
  indices.ai_family = AF_INET;
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  if (hote == nullptr || getaddrinfo(hote, nullptr, &indices, &liste) != 0 || liste == nullptr)
    return false;
  const auto* a = reinterpret_cast<const sockaddr_in*>(liste->ai_addr);
  const bool local = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  freeaddrinfo(liste);
  return local;
}

bool ApiKW_SocketLocale(int socket) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (socket < 0 || getpeername(socket, reinterpret_cast<sockaddr*>(&a), &n) != 0) return false;
  if (a.ss_family == AF_UNIX) return true;
  if (a.ss_family != AF_INET) return false;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
  return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
}

std::string ApiKW_CodeCourt(const char* code_porteur) {
  if (code_porteur == nullptr) return {};
  return std::string(code_porteur, strnlen(code_porteur, 4));
}
