// Client library of our reader-access manager (trelmclosx): sessions on the resources of
// trelm.ini, their contexts, exclusive use of a resource across processes and the exchanges.
//
// Exclusivity is an advisory whole-file lock (flock, never waiting) on
// "/Library/Application Support/trelm/<NomRessource>.verrou" under the system root: a second
// holder, in this process or another, is answered 4 (held elsewhere for now) and asks again
// later. The lock goes with its file descriptor, so a process that ends frees it.
//
// Exchanges carry reader messages (card instruction, power on and off, presence test) and are
// answered as the reader itself would, by the card simulator (tools/cardsim --ecoute) listening on
// "/Library/Application Support/trelm/<NomRessource>.carte": one connection per exchange, each
// message two bytes of big-endian length and its bytes (one-byte controls: 0x00 power off, 0x01
// power on, 0x04 the ATR, 0x05 the card state and its counter). A reader terminal carries its
// cards on couplers (its CPS card on 1, its patient card on 2) behind one channel: the message's
// coupler byte names the coupler, whose card is the simulator of the terminal's resource on that
// coupler (ressources_trelm.h); a coupler the terminal has not is refused with
// TRELM_ERR_COUPLEUR. While no simulator listens for that resource, an exchange fails with
// TRELM_ERR_ECHANGE and writes nothing to the answer.
//
// A message whose first byte is not 0 is no reader command but a message to the reader terminal
// itself (its identification, date, configuration, loads and unloads): it goes whole to the
// portable-terminal simulator (tools/terminalsim --ecoute) listening on
// "/Library/Application Support/trelm/<NomRessource>.terminal", framed the same way, and its
// answer comes back as it is.
//
// Every call on a session or an exclusivity is appended to the call journal
// "/Library/Application Support/trelm/appels.journal", one line each (process id, the call, its
// session or handle, its code), so that a test sees what callers opened, took, released and
// closed, across processes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "export.h"
#include "racine_systeme.h"
#include "ressources_trelm.h"
#include "trame_simulateur.h"
#include "trelm_api.h"

namespace trelm {

namespace {

inline constexpr uint16_t TRELM_ERR_ARGUMENT = 0x0001;
inline constexpr uint16_t TRELM_ERR_RESSOURCE = 0x0002;  // no such resource in trelm.ini
inline constexpr uint16_t TRELM_ERR_SESSION = 0x0003;    // no such session (or exclusivity)
inline constexpr uint16_t TRELM_ERR_VERROU = 0x0005;     // the lock file cannot be opened
inline constexpr uint16_t TRELM_ERR_ECHANGE = 0x0006;    // no simulator answers the exchange
inline constexpr uint16_t TRELM_ERR_CONTEXTE = 0x0007;   // context too long for the buffer
inline constexpr uint16_t TRELM_ERR_COUPLEUR = 0x0008;   // a coupler the terminal has not
// A session context holds the card context readers share (1076 bytes) and no more.
inline constexpr std::size_t TAILLE_CONTEXTE_MAX = 1076;

// Reader protocol: commands, reports (CR) and card states.
inline constexpr uint8_t CMD_INSTRUCTION_ENTRANTE = 0x00;
inline constexpr uint8_t CMD_INSTRUCTION_SORTANTE = 0x01;
inline constexpr uint8_t CMD_MISE_SOUS_TENSION = 0x14;
inline constexpr uint8_t CMD_MISE_HORS_TENSION = 0x15;
inline constexpr uint8_t CMD_PRESENCE = 0x16;
inline constexpr uint8_t CR_OK = 0x00;
inline constexpr uint8_t CR_COMMANDE_INCONNUE = 0x02;
inline constexpr uint8_t CR_CARTE_MUETTE = 0x11;
inline constexpr uint8_t CR_LONGUEUR = 0x13;
inline constexpr uint8_t CR_COMPTEUR = 0x16;
inline constexpr uint8_t CR_CARTE_ABSENTE = 0x17;
inline constexpr uint8_t ETAT_SOUS_TENSION = 3;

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

std::string dossier_trelm() {
  ::mkdir(thelvane::plateforme::chemin_systeme("/Library/Application Support").c_str(), 0755);
  const std::string dossier = thelvane::plateforme::chemin_systeme("/Library/Application Support/trelm");
  ::mkdir(dossier.c_str(), 0755);
  return dossier;
}

// One line of the call journal, written in one append so that processes never mix their lines.
void journaliser(const char* format, ...) {
  char ligne[256];
  int n = std::snprintf(ligne, sizeof ligne, "%d ", static_cast<int>(::getpid()));
  va_list args;
  va_start(args, format);
  if (n > 0 && static_cast<std::size_t>(n) < sizeof ligne)
    n += std::vsnprintf(ligne + n, sizeof ligne - static_cast<std::size_t>(n), format, args);
  va_end(args);
  if (n <= 0) return;
  std::size_t lg = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof ligne - 2);
  ligne[lg++] = '\n';
  const int fd = ::open((dossier_trelm() + "/appels.journal").c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t e = ::write(fd, ligne, lg);
  ::close(fd);
}

int ouvrir_verrou(const std::string& nom) {
  return ::open((dossier_trelm() + "/" + nom + ".verrou").c_str(),
                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

// One connection to the card simulator of a resource; closed with the object.
class LiaisonCarte {
 public:
  explicit LiaisonCarte(const std::string& ressource, const char* suffixe = ".carte")
      : fd_(trame::connecter(thelvane::plateforme::chemin_systeme("/Library/Application Support/trelm") + "/" +
                             ressource + suffixe)) {}
  ~LiaisonCarte() {
    if (fd_ >= 0) ::close(fd_);
  }
  LiaisonCarte(const LiaisonCarte&) = delete;
  LiaisonCarte& operator=(const LiaisonCarte&) = delete;
  bool ouverte() const { return fd_ >= 0; }

  bool envoyer(const uint8_t* octets, std::size_t n) { return trame::envoyer(fd_, octets, n); }
  bool controle(uint8_t c) { return envoyer(&c, 1); }
  // One answer of the simulator; false when the connection ended.
  bool recevoir(std::vector<uint8_t>* reponse) { return trame::recevoir(fd_, reponse); }
  // The card's state and its counter.
  bool etat(uint8_t* etat_carte, uint8_t* compteur) {
    std::vector<uint8_t> r;
    if (!controle(0x05) || !recevoir(&r) || r.size() != 2) return false;
    *etat_carte = r[0];
    *compteur = r[1];
    return true;
  }

 private:
  int fd_ = -1;
};

// The reader's answer to one message: report, card state, counter, then data.
uint16_t repondre_message(const Ressource& ressource, const uint8_t* message, uint32_t longueur,
                          std::vector<uint8_t>* reponse) {
  const TableTrelm table = table_installee();
  const Ressource* du_coupleur = ressource_du_coupleur(table, ressource, message[1]);
  if (du_coupleur == nullptr) return TRELM_ERR_COUPLEUR;
  LiaisonCarte carte(du_coupleur->nom);
  uint8_t etat_carte = 0;
  uint8_t compteur = 0;
  if (!carte.ouverte() || !carte.etat(&etat_carte, &compteur)) return TRELM_ERR_ECHANGE;
  const auto court = [&](uint8_t cr) { *reponse = {cr, etat_carte, compteur}; };
  switch (message[2]) {
    case CMD_PRESENCE:
      court(CR_OK);
      return TRELM_OK;
    case CMD_MISE_HORS_TENSION:
      if (!carte.controle(0x00) || !carte.etat(&etat_carte, &compteur)) return TRELM_ERR_ECHANGE;
      court(CR_OK);
      return TRELM_OK;
    case CMD_MISE_SOUS_TENSION: {
      // An empty reader answers "done" with the state absent.
      if (etat_carte == 0) {
        court(CR_OK);
        return TRELM_OK;
      }
      std::vector<uint8_t> atr;
      if (!carte.controle(0x01) || !carte.controle(0x04) || !carte.recevoir(&atr) ||
          !carte.etat(&etat_carte, &compteur))
        return TRELM_ERR_ECHANGE;
      court(CR_OK);
      reponse->insert(reponse->end(), atr.begin(), atr.end());
      return TRELM_OK;
    }
    case CMD_INSTRUCTION_ENTRANTE:
    case CMD_INSTRUCTION_SORTANTE: {
      if (longueur <= 4) {
        court(CR_LONGUEUR);
      } else if (message[3] != 0 && message[3] != compteur) {
        court(CR_COMPTEUR);
      } else if (etat_carte == 0) {
        court(CR_CARTE_ABSENTE);
      } else if (etat_carte != ETAT_SOUS_TENSION) {
        court(CR_CARTE_MUETTE);
      } else {
        std::vector<uint8_t> r;
        if (!carte.envoyer(message + 4, longueur - 4) || !carte.recevoir(&r)) return TRELM_ERR_ECHANGE;
        court(r.size() < 2 ? CR_CARTE_MUETTE : CR_OK);
        if (r.size() >= 2) reponse->insert(reponse->end(), r.begin(), r.end());
      }
      return TRELM_OK;
    }
    default:
      *reponse = {CR_COMMANDE_INCONNUE};
      return TRELM_OK;
  }
}

// The reader terminal's own answer to a message, from its simulator.
uint16_t repondre_terminal(const Ressource& ressource, const uint8_t* message, uint32_t longueur,
                           std::vector<uint8_t>* reponse) {
  if (longueur > 0xFFFF) return TRELM_ERR_ARGUMENT;
  LiaisonCarte terminal(ressource.nom, ".terminal");
  if (!terminal.ouverte() || !terminal.envoyer(message, longueur) || !terminal.recevoir(reponse))
    return TRELM_ERR_ECHANGE;
  return TRELM_OK;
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
  if (r == nullptr) {
    trelm::journaliser("OuvrirSession %s refusee", nom.c_str());
    return trelm::TRELM_ERR_RESSOURCE;
  }
  for (const auto& [numero, s] : etat().sessions)
    if (s.application == pcApplication && s.ressource.nom == r->nom) {
      *pusSession = numero;
      return trelm::TRELM_SESSION_DEJA_OUVERTE;
    }
  const uint16_t numero = etat().prochaine_session++;
  etat().sessions[numero] = {pcApplication, *r, {}};
  *pusSession = numero;
  if (pucOctet != nullptr) *pucOctet = r->type;
  trelm::journaliser("OuvrirSession %s %u", r->nom.c_str(), numero);
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t FermerSession(uint16_t usSession, uint16_t* pusNonLu) {
  if (pusNonLu != nullptr) *pusNonLu = 0;
  const uint16_t code = etat().sessions.erase(usSession) == 1 ? trelm::TRELM_OK : trelm::TRELM_ERR_SESSION;
  trelm::journaliser("FermerSession %u %u", usSession, code);
  return code;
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
    const uint16_t code = erreur == EWOULDBLOCK ? trelm::TRELM_OCCUPE : trelm::TRELM_ERR_VERROU;
    trelm::journaliser("DebutExclu %u %u", session, code);
    return code;
  }
  const uint16_t poignee = etat().prochaine_exclusivite++;
  etat().exclusivites[poignee] = fd;
  *pusExclusivite = poignee;
  trelm::journaliser("DebutExclu %u 0", session);
  return trelm::TRELM_OK;
}

THELVANE_EXPORT uint16_t FinExclusivite(uint16_t usExclusivite) {
  const auto it = etat().exclusivites.find(usExclusivite);
  if (it == etat().exclusivites.end()) {
    trelm::journaliser("FinExclu %u %u", usExclusivite, trelm::TRELM_ERR_SESSION);
    return trelm::TRELM_ERR_SESSION;
  }
  ::flock(it->second, LOCK_UN);
  ::close(it->second);
  etat().exclusivites.erase(it);
  trelm::journaliser("FinExclu %u 0", usExclusivite);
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

THELVANE_EXPORT uint16_t Echange(uint16_t usSession, uint16_t, const uint8_t* pucMessage,
                                 uint32_t ulLongueur, uint8_t* pucReponse, uint32_t* pulLongueur) {
  const auto it = etat().sessions.find(usSession);
  if (it == etat().sessions.end()) return trelm::TRELM_ERR_SESSION;
  if (pulLongueur == nullptr) return trelm::TRELM_ERR_ARGUMENT;
  const uint32_t capacite = *pulLongueur;
  *pulLongueur = 0;
  if (pucMessage == nullptr || pucReponse == nullptr || ulLongueur == 0) return trelm::TRELM_ERR_ARGUMENT;
  // Byte 0 is 0 for a reader command (to a card of the terminal), anything else for a message to
  // the terminal itself.
  const bool terminal = pucMessage[0] != 0;
  if (!terminal && ulLongueur < 3) return trelm::TRELM_ERR_ARGUMENT;
  std::vector<uint8_t> reponse;
  const uint16_t code = terminal
                            ? trelm::repondre_terminal(it->second.ressource, pucMessage, ulLongueur, &reponse)
                            : trelm::repondre_message(it->second.ressource, pucMessage, ulLongueur, &reponse);
  if (terminal) trelm::journaliser("Echange %u terminal %u", usSession, code);
  if (code != trelm::TRELM_OK) return code;
  if (reponse.size() > capacite) return trelm::TRELM_ERR_ARGUMENT;
  std::memcpy(pucReponse, reponse.data(), reponse.size());
  *pulLongueur = static_cast<uint32_t>(reponse.size());
  return trelm::TRELM_OK;
}

// The version (4 characters, no terminator) and as many protocols of trelm.ini as the table has
// room for.
THELVANE_EXPORT uint16_t LireVersion(char* pcVersion, uint16_t* pusNombre, ProtocoleTrelm* ptProtocoles) {
  if (pcVersion == nullptr || pusNombre == nullptr || (ptProtocoles == nullptr && *pusNombre != 0))
    return trelm::TRELM_ERR_ARGUMENT;
  const trelm::TableTrelm table = trelm::table_installee();
  std::memcpy(pcVersion, table.version.data(), trelm::TAILLE_VERSION);
  uint16_t n = 0;
  for (; n < *pusNombre && n < table.protocoles.size(); ++n) {
    ptProtocoles[n].ulType = table.protocoles[n].type;
    std::memcpy(ptProtocoles[n].acVersion, table.protocoles[n].version.data(), trelm::TAILLE_VERSION);
  }
  *pusNombre = n;
  return trelm::TRELM_OK;
}

}  // extern "C"
