// Client library of our reader-access manager (trelmclosx): sessions on the resources of
// trelm.ini, their contexts, exclusive use of a resource across processes and the exchanges.
//
// Exclusivity is an advisory whole-file lock (flock, never waiting) on
// "/Library/Application Support/trelm/<NomRessource>.verrou" under the system root: a second
// holder, in this process or another, is answered 4 (held elsewhere for now) and asks again
// later. The lock goes with its file descriptor, so a process that ends frees it.
//
// Exchanges are forwarded to the card and terminal simulators; until a simulator answers for a
// resource, an exchange fails with TRELM_ERR_ECHANGE and writes nothing to the answer.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "export.h"
#include "racine_systeme.h"
#include "ressources_trelm.h"
#include "trelm_api.h"

namespace trelm {

namespace {

inline constexpr uint16_t TRELM_ERR_ARGUMENT = 0x0001;
inline constexpr uint16_t TRELM_ERR_RESSOURCE = 0x0002;  // no such resource in trelm.ini
inline constexpr uint16_t TRELM_ERR_SESSION = 0x0003;    // no such session (or exclusivity)
inline constexpr uint16_t TRELM_ERR_VERROU = 0x0005;     // the lock file cannot be opened
inline constexpr uint16_t TRELM_ERR_ECHANGE = 0x0006;    // no simulator answers the exchange
inline constexpr uint16_t TRELM_ERR_CONTEXTE = 0x0007;   // context too long for the buffer
inline constexpr std::size_t TAILLE_CONTEXTE_MAX = 256;

struct Session {
  std::string application;
  Ressource ressource;
  std::vector<uint8_t> contexte;
};

// The process-wide state of the client: sessions by number, exclusivities by handle (the
// descriptor that holds the lock).
struct EtatClient {
  std::map<uint16_t, Session> sessions;
  uint16_t prochaine_session = 1;
  std::map<uint16_t, int> exclusivites;
  uint16_t prochaine_exclusivite = 1;
};

EtatClient& etat() {
  static EtatClient e;
  return e;
}

const Ressource* chercher(const TableTrelm& table, std::string_view nom) {
  for (const Ressource& r : table.ressources)
    if (r.alias == nom || r.nom == nom) return &r;
  return nullptr;
}

// "NNNNN:m": five-digit session number, ':' and the mode digit 1 to 3.
bool lire_liste(const char* liste, uint16_t* session) {
  if (liste == nullptr || std::strlen(liste) != 7 || liste[5] != ':' || liste[6] < '1' ||
      liste[6] > '3')
    return false;
  unsigned n = 0;
  for (int i = 0; i < 5; ++i) {
    if (liste[i] < '0' || liste[i] > '9') return false;
    n = n * 10 + static_cast<unsigned>(liste[i] - '0');
  }
  if (n > 0xFFFF) return false;
  *session = static_cast<uint16_t>(n);
  return true;
}

int ouvrir_verrou(const std::string& nom) {
  const std::string dossier =
      thelvane::plateforme::chemin_systeme("/Library/Application Support/trelm");
  ::mkdir(thelvane::plateforme::chemin_systeme("/Library/Application Support").c_str(), 0755);
  ::mkdir(dossier.c_str(), 0755);
  return ::open((dossier + "/" + nom + ".verrou").c_str(),
                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

}  // namespace

}  // namespace trelm

using trelm::etat;

extern "C" {

THELVANE_EXPORT uint16_t OuvrirSession(const char* pcApplication, const char* pcRessource,
                                       uint16_t* pusSession, uint8_t* pucOctet) {
  if (pcApplication == nullptr || pcRessource == nullptr || pusSession == nullptr)
    return trelm::TRELM_ERR_ARGUMENT;
  const std::string nom(pcRessource, ::strnlen(pcRessource, trelm::TAILLE_NOM - 1));
  for (const auto& [numero, s] : etat().sessions)
    if (s.application == pcApplication && s.ressource.nom == nom) {
      *pusSession = numero;
      return trelm::TRELM_SESSION_DEJA_OUVERTE;
    }
  const trelm::TableTrelm table = trelm::table_installee();
  const trelm::Ressource* r = trelm::chercher(table, nom);
  if (r == nullptr) return trelm::TRELM_ERR_RESSOURCE;
  for (const auto& [numero, s] : etat().sessions)
    if (s.application == pcApplication && s.ressource.nom == r->nom) {
      *pusSession = numero;
      return trelm::TRELM_SESSION_DEJA_OUVERTE;
    }
  const uint16_t numero = etat().prochaine_session++;
  etat().sessions[numero] = {pcApplication, *r, {}};
  *pusSession = numero;
  if (pucOctet != nullptr) *pucOctet = r->type;
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t FermerSession(uint16_t usSession, uint16_t* pusNonLu) {
  if (pusNonLu != nullptr) *pusNonLu = 0;
  return etat().sessions.erase(usSession) == 1 ? trelm::TRELM_OK : trelm::TRELM_ERR_SESSION;
}

THELVANE_EXPORT uint16_t DebutExclusivite(const char* pcListeRessources, int32_t, int32_t,
                                          uint16_t* pusExclusivite) {
  uint16_t session = 0;
  if (pusExclusivite == nullptr || !trelm::lire_liste(pcListeRessources, &session))
    return trelm::TRELM_ERR_ARGUMENT;
  const auto it = etat().sessions.find(session);
  if (it == etat().sessions.end()) return trelm::TRELM_ERR_SESSION;
  const int fd = trelm::ouvrir_verrou(it->second.ressource.nom);
  if (fd < 0) return trelm::TRELM_ERR_VERROU;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int erreur = errno;
    ::close(fd);
    return erreur == EWOULDBLOCK ? trelm::TRELM_OCCUPE : trelm::TRELM_ERR_VERROU;
  }
  const uint16_t poignee = etat().prochaine_exclusivite++;
  etat().exclusivites[poignee] = fd;
  *pusExclusivite = poignee;
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t FinExclusivite(uint16_t usExclusivite) {
  const auto it = etat().exclusivites.find(usExclusivite);
  if (it == etat().exclusivites.end()) return trelm::TRELM_ERR_SESSION;
  ::flock(it->second, LOCK_UN);
  ::close(it->second);
  etat().exclusivites.erase(it);
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t EcritContexte(int32_t, uint16_t usSession, uint8_t* pucContexte,
                                       uint32_t* pulLongueur) {
  if (pulLongueur == nullptr || (pucContexte == nullptr && *pulLongueur != 0))
    return trelm::TRELM_ERR_ARGUMENT;
  if (*pulLongueur > trelm::TAILLE_CONTEXTE_MAX) return trelm::TRELM_ERR_CONTEXTE;
  const auto it = etat().sessions.find(usSession);
  if (it == etat().sessions.end()) return trelm::TRELM_ERR_SESSION;
  it->second.contexte.assign(pucContexte, pucContexte + *pulLongueur);
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t LitContexte(int32_t, uint16_t usSession, uint8_t* pucContexte,
                                     uint32_t* pulLongueur) {
  if (pulLongueur == nullptr || pucContexte == nullptr) return trelm::TRELM_ERR_ARGUMENT;
  const auto it = etat().sessions.find(usSession);
  if (it == etat().sessions.end()) return trelm::TRELM_ERR_SESSION;
  const auto& contexte = it->second.contexte;
  if (contexte.size() > *pulLongueur) return trelm::TRELM_ERR_CONTEXTE;
  if (!contexte.empty()) std::memcpy(pucContexte, contexte.data(), contexte.size());
  *pulLongueur = static_cast<uint32_t>(contexte.size());
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t Echange(uint16_t usSession, uint16_t, const uint8_t*, uint32_t,
                                 uint8_t*, uint32_t* pulLongueur) {
  if (etat().sessions.count(usSession) == 0) return trelm::TRELM_ERR_SESSION;
  if (pulLongueur != nullptr) *pulLongueur = 0;
  return trelm::TRELM_ERR_ECHANGE;
}

THELVANE_EXPORT uint16_t LireVersion(char* pcVersion, int32_t, int32_t* plNonLu) {
  if (pcVersion == nullptr) return trelm::TRELM_ERR_ARGUMENT;
  const std::string version = trelm::table_installee().version;
  std::memcpy(pcVersion, version.c_str(), 5);
  if (plNonLu != nullptr) *plNonLu = 0;
  return trelm::TRELM_OK;
}

}  // extern "C"
