// The CPS card's PKCS#11 module stand-in: every call goes to SoftHSM2, which holds the card's
// keys and certificates, and this module adds what a card reader gives and SoftHSM2 lacks:
// - one slot per reader, its description the reader's name (optionally "VRM Reader on <name>");
//   SoftHSM2's own slots, its spare empty one included, are never shown; readers come and go
//   while the module runs (PC/SC's, or the configuration's reader lines, read again at each
//   call when the file changed), and a reader keeps its slot id for the module's life;
// - the token is present while the reader holds the card: pcsc-lite's view of the reader, or a
//   presence file for a reader of the configuration; the sessions opened on a card end with it
//   (CKR_SESSION_HANDLE_INVALID), its login with them;
// - a login without a code takes the code the holder types on the reader (code_lecteur);
// - a try counter kept with the card's token (compteur_essais.h), shared by every process using
//   the card and kept across its removal: each wrong code lowers it, the last one locks the code
//   (CKR_PIN_LOCKED), a right code restores it;
// - one-shot faults injected by function name (p11proxy_injecter_faute);
// - one lock over the whole module: its callers may come from several threads.
#include <dlfcn.h>
#include <sys/stat.h>
#include <winscard.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compteur_essais.h"
#include "configuration_p11.h"

#define CK_PTR *
#define CK_DECLARE_FUNCTION(rv, name) rv name
#define CK_DECLARE_FUNCTION_POINTER(rv, name) rv(*name)
#define CK_CALLBACK_FUNCTION(rv, name) rv(*name)
#ifndef NULL_PTR
#define NULL_PTR nullptr
#endif
#include <p11-kit/pkcs11.h>

#define EXPORTE __attribute__((visibility("default")))

namespace p11proxy {
namespace {

struct Slot {
  std::string lecteur;
  std::string fichier_presence;  // readers of the configuration
  std::string jeton;
  // A reader of the configuration stays plugged while its line is in the file.
  bool branche = true;
};

struct Session {
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE hsm = 0;
  // A card's module searches its objects while a signature is under way; SoftHSM2 runs one
  // operation per session: the searches go to a second session of the same token.
  CK_SESSION_HANDLE recherche = 0;
  uint64_t carte = 0;  // identity of the card the session was opened on
};

struct Etat {
  std::mutex verrou;
  bool initialise = false;
  Configuration conf;
  std::string chemin_conf;
  std::string texte_conf;  // the configuration's text as last read
  void* bibliotheque = nullptr;
  CK_FUNCTION_LIST_PTR hsm = nullptr;
  SCARDCONTEXT pcsc = 0;
  bool pcsc_ouvert = false;
  std::vector<Slot> slots;  // the slot id is the index
  std::map<CK_SESSION_HANDLE, Session> sessions;
  CK_SESSION_HANDLE prochaine = 1;
  // SoftHSM2's token folder, where each card's try counter is kept; empty when unknown.
  std::string dossier_jetons;
  std::multimap<std::string, CK_RV> fautes;
};

Etat& etat() {
  static Etat e;
  return e;
}

void copier_blanc(CK_UTF8CHAR* champ, std::size_t taille, const std::string& texte) {
  std::memset(champ, ' ', taille);
  std::memcpy(champ, texte.data(), std::min(taille, texte.size()));
}

std::optional<CK_RV> faute(Etat& e, const char* fonction) {
  const auto it = e.fautes.lower_bound(fonction);
  if (it == e.fautes.end() || it->first != fonction) return std::nullopt;
  const CK_RV rv = it->second;
  e.fautes.erase(it);
  return rv;
}

std::optional<std::string> lire_fichier(const std::string& chemin) {
  std::ifstream f(chemin);
  if (!f) return std::nullopt;
  std::stringstream texte;
  texte << f.rdbuf();
  return texte.str();
}

std::string dossier_du_module() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&dossier_du_module), &info) == 0 || info.dli_fname == nullptr)
    return {};
  std::string chemin = info.dli_fname;
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string::npos ? std::string{} : chemin.substr(0, barre);
}

bool ouvrir_pcsc(Etat& e) {
  if (e.pcsc_ouvert) return true;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &e.pcsc) != SCARD_S_SUCCESS) return false;
  e.pcsc_ouvert = true;
  return true;
}

void fermer_pcsc(Etat& e) {
  if (e.pcsc_ouvert) SCardReleaseContext(e.pcsc);
  e.pcsc_ouvert = false;
}

// pcsc-lite's readers, added to the slots in the order they are first seen (a slot keeps its id
// for the module's life); the list of those present now.
std::vector<CK_SLOT_ID> lecteurs_pcsc(Etat& e) {
  std::vector<CK_SLOT_ID> presents;
  for (int essai = 0; essai < 2; ++essai) {
    if (!ouvrir_pcsc(e)) return presents;
    DWORD taille = 0;
    LONG r = SCardListReaders(e.pcsc, nullptr, nullptr, &taille);
    std::string noms;
    if (r == SCARD_S_SUCCESS) {
      noms.assign(taille, '\0');
      r = SCardListReaders(e.pcsc, nullptr, noms.data(), &taille);
      noms.resize(std::min<std::size_t>(taille, noms.size()));
    }
    if (r == SCARD_E_NO_READERS_AVAILABLE) return presents;
    if (r != SCARD_S_SUCCESS) {
      // The daemon restarted: a new context, once.
      fermer_pcsc(e);
      continue;
    }
    for (std::size_t i = 0; i < noms.size() && noms[i] != '\0';) {
      const std::string nom(noms.c_str() + i);
      i += nom.size() + 1;
      std::size_t id = 0;
      while (id < e.slots.size() && e.slots[id].lecteur != nom) ++id;
      if (id == e.slots.size()) e.slots.push_back(Slot{nom, {}, e.conf.jeton});
      presents.push_back(id);
    }
    return presents;
  }
  return presents;
}

// The identity of the card in the slot's reader (never 0), or nothing when the reader holds no
// CPS card.
std::optional<uint64_t> carte(Etat& e, CK_SLOT_ID id) {
  const Slot& s = e.slots[id];
  if (!e.conf.pcsc) {
    if (!s.branche) return std::nullopt;
    struct stat st{};
    if (::stat(s.fichier_presence.c_str(), &st) != 0) return std::nullopt;
    return (static_cast<uint64_t>(st.st_ino) << 32) ^ static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000007ULL ^
           static_cast<uint64_t>(st.st_mtim.tv_nsec) ^ 1ULL << 63;
  }
  if (!ouvrir_pcsc(e)) return std::nullopt;
  SCARD_READERSTATE lecteur{};
  lecteur.szReader = s.lecteur.c_str();
  lecteur.dwCurrentState = SCARD_STATE_UNAWARE;
  if (SCardGetStatusChange(e.pcsc, 0, &lecteur, 1) != SCARD_S_SUCCESS) return std::nullopt;
  if ((lecteur.dwEventState & SCARD_STATE_PRESENT) == 0 || (lecteur.dwEventState & SCARD_STATE_MUTE) != 0)
    return std::nullopt;
  const std::size_t lg = std::min<std::size_t>(lecteur.cbAtr, sizeof lecteur.rgbAtr);
  if (!e.conf.atr.empty() &&
      (lg < e.conf.atr.size() || !std::equal(e.conf.atr.begin(), e.conf.atr.end(), lecteur.rgbAtr)))
    return std::nullopt;
  // pcsc-lite counts the reader's events in the high 16 bits of its state.
  return (static_cast<uint64_t>(lecteur.dwEventState >> 16) & 0xFFFF) | 1ULL << 63;
}

// SoftHSM2's slot holding the token of that label.
std::optional<CK_SLOT_ID> slot_hsm(Etat& e, const std::string& jeton) {
  CK_ULONG n = 0;
  if (e.hsm->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0) return std::nullopt;
  std::vector<CK_SLOT_ID> ids(n);
  if (e.hsm->C_GetSlotList(CK_TRUE, ids.data(), &n) != CKR_OK) return std::nullopt;
  ids.resize(n);
  CK_UTF8CHAR attendu[32];
  copier_blanc(attendu, sizeof attendu, jeton);
  for (CK_SLOT_ID id : ids) {
    CK_TOKEN_INFO info{};
    if (e.hsm->C_GetTokenInfo(id, &info) == CKR_OK && std::memcmp(info.label, attendu, sizeof attendu) == 0)
      return id;
  }
  return std::nullopt;
}

void fermer_session(Etat& e, std::map<CK_SESSION_HANDLE, Session>::iterator it) {
  e.hsm->C_CloseSession(it->second.hsm);
  if (it->second.recherche != 0) e.hsm->C_CloseSession(it->second.recherche);
  e.sessions.erase(it);
}

// The sessions opened on a card that is no longer in its reader end.
void oublier_carte(Etat& e, CK_SLOT_ID id, std::optional<uint64_t> presente) {
  for (auto it = e.sessions.begin(); it != e.sessions.end();) {
    auto suivante = std::next(it);
    if (it->second.slot == id && (!presente || *presente != it->second.carte)) fermer_session(e, it);
    it = suivante;
  }
}

// The readers of the configuration as a hotplugging module sees them: a reader met for the first
// time takes the next slot id, one no longer listed is unplugged (its card with it), one listed
// again comes back on its own id. A reader whose presence file or token changed is unplugged and
// plugged again: the sessions on its former card end.
void placer_lecteurs(Etat& e, const std::vector<LecteurFixe>& lecteurs) {
  for (Slot& s : e.slots) s.branche = false;
  for (const LecteurFixe& l : lecteurs) {
    Slot nouveau{l.nom, l.fichier_presence, l.jeton.empty() ? e.conf.jeton : l.jeton};
    const auto it = std::find_if(e.slots.begin(), e.slots.end(), [&](const Slot& s) { return s.lecteur == l.nom; });
    if (it == e.slots.end()) {
      e.slots.push_back(std::move(nouveau));
      continue;
    }
    if (it->fichier_presence != nouveau.fichier_presence || it->jeton != nouveau.jeton)
      oublier_carte(e, static_cast<CK_SLOT_ID>(it - e.slots.begin()), std::nullopt);
    *it = std::move(nouveau);
  }
}

// The configuration read again when its text changed: its reader lines are taken, its other
// settings stay those of C_Initialize. A text that cannot be read or does not hold keeps the
// readers as they are, as a module keeps its readers while a file is being written.
void relire_lecteurs(Etat& e) {
  std::optional<std::string> texte = lire_fichier(e.chemin_conf);
  if (!texte || *texte == e.texte_conf) return;
  const std::optional<Configuration> conf = lire_configuration(*texte, nullptr);
  if (!conf) return;
  placer_lecteurs(e, conf->lecteurs);
  e.texte_conf = std::move(*texte);
}

Session* session(Etat& e, CK_SESSION_HANDLE h, CK_RV* rv) {
  const auto it = e.sessions.find(h);
  if (it == e.sessions.end()) {
    *rv = CKR_SESSION_HANDLE_INVALID;
    return nullptr;
  }
  const CK_SLOT_ID id = it->second.slot;
  const std::optional<uint64_t> presente = carte(e, id);
  if (!presente || *presente != it->second.carte) {
    oublier_carte(e, id, presente);
    *rv = CKR_SESSION_HANDLE_INVALID;
    return nullptr;
  }
  return &it->second;
}

// SoftHSM2's token folder, from the configuration file it reads: the module's `softhsm_conf`,
// else SOFTHSM2_CONF, else SoftHSM2's own file.
std::string dossier_des_jetons_softhsm(const Configuration& conf) {
  std::string chemin = conf.softhsm_conf;
  if (chemin.empty()) {
    const char* env = std::getenv("SOFTHSM2_CONF");
    chemin = env != nullptr ? env : "/etc/softhsm/softhsm2.conf";
  }
  const std::optional<std::string> texte = lire_fichier(chemin);
  if (!texte) return {};
  return dossier_des_jetons(*texte).value_or(std::string{});
}

// The try counter's file of the card whose token SoftHSM2 describes by `info`; empty when the
// token folder is unknown.
std::string fichier_essais(const Etat& e, const CK_TOKEN_INFO& info) {
  if (e.dossier_jetons.empty()) return {};
  const std::string_view serie(reinterpret_cast<const char*>(info.serialNumber), sizeof info.serialNumber);
  return e.dossier_jetons + "/" + nom_compteur(serie);
}

// The tries left on the card: none when its counter cannot be read.
int essais_restants(const Etat& e, const std::string& fichier) {
  const std::optional<int> echecs = fichier.empty() ? std::nullopt : echecs_du_fichier(fichier);
  return echecs ? std::max(0, e.conf.essais - *echecs) : 0;
}

// ---- the functions of the module ----------------------------------------------------------------

// Every call sees the readers of the configuration as they are now: a reader unplugged takes
// its card with it at once, as with PC/SC.
#define DEBUT(nom)                                        \
  Etat& e = etat();                                       \
  std::lock_guard<std::mutex> verrou(e.verrou);           \
  if (auto f = faute(e, nom)) return *f;                  \
  if (!e.initialise) return CKR_CRYPTOKI_NOT_INITIALIZED; \
  if (!e.conf.pcsc) relire_lecteurs(e)

CK_RV P_Initialize(CK_VOID_PTR args) {
  Etat& e = etat();
  std::lock_guard<std::mutex> verrou(e.verrou);
  if (auto f = faute(e, "C_Initialize")) return *f;
  if (e.initialise) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  if (args != nullptr) {
    // The caller gives the four mutex functions or none (then the module locks as it likes);
    // pReserved is reserved.
    const auto* a = static_cast<const CK_C_INITIALIZE_ARGS*>(args);
    const int fonctions = (a->CreateMutex != nullptr) + (a->DestroyMutex != nullptr) + (a->LockMutex != nullptr) +
                          (a->UnlockMutex != nullptr);
    if (a->pReserved != nullptr || (fonctions != 0 && fonctions != 4)) return CKR_ARGUMENTS_BAD;
  }
  const std::string chemin_conf = dossier_du_module() + "/p11proxy.conf";
  std::optional<std::string> texte = lire_fichier(chemin_conf);
  if (!texte) return CKR_GENERAL_ERROR;
  std::optional<Configuration> conf = lire_configuration(*texte, nullptr);
  if (!conf) return CKR_GENERAL_ERROR;
  e.conf = std::move(*conf);
  e.chemin_conf = chemin_conf;
  e.texte_conf = std::move(*texte);
  if (!e.conf.softhsm_conf.empty()) ::setenv("SOFTHSM2_CONF", e.conf.softhsm_conf.c_str(), 1);
  e.bibliotheque = ::dlopen(e.conf.softhsm.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (e.bibliotheque == nullptr) return CKR_GENERAL_ERROR;
  auto* liste = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(e.bibliotheque, "C_GetFunctionList"));
  CK_RV rv = liste == nullptr ? CKR_GENERAL_ERROR : liste(&e.hsm);
  if (rv == CKR_OK) rv = e.hsm->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    ::dlclose(e.bibliotheque);
    e.bibliotheque = nullptr;
    e.hsm = nullptr;
    return CKR_GENERAL_ERROR;
  }
  e.dossier_jetons = dossier_des_jetons_softhsm(e.conf);
  e.slots.clear();
  if (!e.conf.pcsc) placer_lecteurs(e, e.conf.lecteurs);
  e.initialise = true;
  return CKR_OK;
}

CK_RV P_Finalize(CK_VOID_PTR reserve) {
  DEBUT("C_Finalize");
  if (reserve != nullptr) return CKR_ARGUMENTS_BAD;
  for (auto& [h, s] : e.sessions) {
    e.hsm->C_CloseSession(s.hsm);
    e.hsm->C_CloseSession(s.recherche);
  }
  e.sessions.clear();
  e.hsm->C_Finalize(nullptr);
  ::dlclose(e.bibliotheque);
  e.bibliotheque = nullptr;
  e.hsm = nullptr;
  fermer_pcsc(e);
  e.slots.clear();
  e.initialise = false;
  return CKR_OK;
}

CK_RV P_GetInfo(CK_INFO_PTR info) {
  DEBUT("C_GetInfo");
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  *info = CK_INFO{};
  info->cryptokiVersion = {2, 40};
  copier_blanc(info->manufacturerID, sizeof info->manufacturerID, "Thelvane");
  copier_blanc(info->libraryDescription, sizeof info->libraryDescription, "Module CPS de test");
  info->libraryVersion = {5, 0};
  return CKR_OK;
}

CK_RV P_GetSlotList(CK_BBOOL presents, CK_SLOT_ID_PTR liste, CK_ULONG_PTR nombre) {
  DEBUT("C_GetSlotList");
  if (nombre == nullptr) return CKR_ARGUMENTS_BAD;
  std::vector<CK_SLOT_ID> ids;
  if (e.conf.pcsc) {
    ids = lecteurs_pcsc(e);
  } else {
    for (CK_SLOT_ID id = 0; id < e.slots.size(); ++id)
      if (e.slots[id].branche) ids.push_back(id);
  }
  if (presents) std::erase_if(ids, [&](CK_SLOT_ID id) { return !carte(e, id); });
  if (liste == nullptr) {
    *nombre = ids.size();
    return CKR_OK;
  }
  if (*nombre < ids.size()) {
    *nombre = ids.size();
    return CKR_BUFFER_TOO_SMALL;
  }
  std::copy(ids.begin(), ids.end(), liste);
  *nombre = ids.size();
  return CKR_OK;
}

CK_RV P_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  DEBUT("C_GetSlotInfo");
  if (id >= e.slots.size()) return CKR_SLOT_ID_INVALID;
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  *info = CK_SLOT_INFO{};
  copier_blanc(info->slotDescription, sizeof info->slotDescription,
               (e.conf.prefixe_vrm ? "VRM Reader on " : "") + e.slots[id].lecteur);
  copier_blanc(info->manufacturerID, sizeof info->manufacturerID, "Thelvane");
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (carte(e, id) ? CKF_TOKEN_PRESENT : 0);
  info->hardwareVersion = {1, 0};
  info->firmwareVersion = {1, 0};
  return CKR_OK;
}

// The SoftHSM2 slot behind a slot whose reader holds the card.
CK_RV slot_present(Etat& e, CK_SLOT_ID id, CK_SLOT_ID* hsm, uint64_t* identite = nullptr) {
  if (id >= e.slots.size()) return CKR_SLOT_ID_INVALID;
  const std::optional<uint64_t> presente = carte(e, id);
  if (!presente) return CKR_TOKEN_NOT_PRESENT;
  const std::optional<CK_SLOT_ID> s = slot_hsm(e, e.slots[id].jeton);
  if (!s) return CKR_TOKEN_NOT_RECOGNIZED;
  *hsm = *s;
  if (identite != nullptr) *identite = *presente;
  return CKR_OK;
}

CK_RV P_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  DEBUT("C_GetTokenInfo");
  CK_SLOT_ID hsm = 0;
  if (const CK_RV rv = slot_present(e, id, &hsm); rv != CKR_OK) return rv;
  if (info == nullptr) return CKR_ARGUMENTS_BAD;
  if (const CK_RV rv = e.hsm->C_GetTokenInfo(hsm, info); rv != CKR_OK) return rv;
  // The code is typed on the reader; the card keeps its own count of tries.
  info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
  info->flags &= ~(CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED);
  const int restants = essais_restants(e, fichier_essais(e, *info));
  if (restants == 0) info->flags |= CKF_USER_PIN_LOCKED;
  else if (restants == 1) info->flags |= CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_COUNT_LOW;
  else if (restants < e.conf.essais) info->flags |= CKF_USER_PIN_COUNT_LOW;
  return CKR_OK;
}

CK_RV P_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR liste, CK_ULONG_PTR nombre) {
  DEBUT("C_GetMechanismList");
  CK_SLOT_ID hsm = 0;
  if (const CK_RV rv = slot_present(e, id, &hsm); rv != CKR_OK) return rv;
  return e.hsm->C_GetMechanismList(hsm, liste, nombre);
}

CK_RV P_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  DEBUT("C_GetMechanismInfo");
  CK_SLOT_ID hsm = 0;
  if (const CK_RV rv = slot_present(e, id, &hsm); rv != CKR_OK) return rv;
  return e.hsm->C_GetMechanismInfo(hsm, type, info);
}

CK_RV P_OpenSession(CK_SLOT_ID id, CK_FLAGS drapeaux, CK_VOID_PTR application, CK_NOTIFY, CK_SESSION_HANDLE_PTR h) {
  DEBUT("C_OpenSession");
  if (h == nullptr) return CKR_ARGUMENTS_BAD;
  CK_SLOT_ID hsm = 0;
  uint64_t identite = 0;
  if (const CK_RV rv = slot_present(e, id, &hsm, &identite); rv != CKR_OK) return rv;
  // Sessions of a card taken out in the meantime end before one opens on the new card.
  oublier_carte(e, id, identite);
  Session s{id, 0, 0, identite};
  if (const CK_RV rv = e.hsm->C_OpenSession(hsm, drapeaux, application, nullptr, &s.hsm); rv != CKR_OK) return rv;
  if (const CK_RV rv = e.hsm->C_OpenSession(hsm, CKF_SERIAL_SESSION, nullptr, nullptr, &s.recherche); rv != CKR_OK) {
    e.hsm->C_CloseSession(s.hsm);
    return rv;
  }
  *h = e.prochaine++;
  e.sessions[*h] = s;
  return CKR_OK;
}

CK_RV P_CloseSession(CK_SESSION_HANDLE h) {
  DEBUT("C_CloseSession");
  const auto it = e.sessions.find(h);
  if (it == e.sessions.end()) return CKR_SESSION_HANDLE_INVALID;
  const bool presente = carte(e, it->second.slot) == it->second.carte;
  fermer_session(e, it);
  return presente ? CKR_OK : CKR_SESSION_HANDLE_INVALID;
}

CK_RV P_CloseAllSessions(CK_SLOT_ID id) {
  DEBUT("C_CloseAllSessions");
  if (id >= e.slots.size()) return CKR_SLOT_ID_INVALID;
  for (auto it = e.sessions.begin(); it != e.sessions.end();) {
    auto suivante = std::next(it);
    if (it->second.slot == id) fermer_session(e, it);
    it = suivante;
  }
  return CKR_OK;
}

CK_RV P_GetSessionInfo(CK_SESSION_HANDLE h, CK_SESSION_INFO_PTR info) {
  DEBUT("C_GetSessionInfo");
  CK_RV rv = CKR_OK;
  Session* s = session(e, h, &rv);
  if (s == nullptr) return rv;
  rv = e.hsm->C_GetSessionInfo(s->hsm, info);
  if (rv == CKR_OK) info->slotID = s->slot;
  return rv;
}

CK_RV P_Login(CK_SESSION_HANDLE h, CK_USER_TYPE qui, CK_UTF8CHAR_PTR code, CK_ULONG longueur) {
  DEBUT("C_Login");
  CK_RV rv = CKR_OK;
  Session* s = session(e, h, &rv);
  if (s == nullptr) return rv;
  if (qui != CKU_USER) return e.hsm->C_Login(s->hsm, qui, code, longueur);
  CK_SESSION_INFO session_hsm{};
  CK_TOKEN_INFO jeton{};
  if ((rv = e.hsm->C_GetSessionInfo(s->hsm, &session_hsm)) != CKR_OK ||
      (rv = e.hsm->C_GetTokenInfo(session_hsm.slotID, &jeton)) != CKR_OK)
    return rv;
  const std::string fichier = fichier_essais(e, jeton);
  if (fichier.empty()) return CKR_PIN_LOCKED;
  // The card's counter is ours until the code is checked and counted: a code presented at the
  // same time by another program waits.
  const std::optional<CompteurEssais> compteur = CompteurEssais::prendre(fichier);
  if (!compteur) return CKR_DEVICE_ERROR;
  const std::optional<int> echecs = compteur->lire();
  if (!echecs || *echecs >= e.conf.essais) return CKR_PIN_LOCKED;
  std::string saisi;
  if (code == nullptr) {
    // No code given: the holder types it on the reader's keypad.
    if (!e.conf.code_lecteur) return CKR_FUNCTION_CANCELED;
    saisi = *e.conf.code_lecteur;
  } else {
    saisi.assign(reinterpret_cast<const char*>(code), longueur);
  }
  // As a card does, the try is counted before the code is checked, so that a presentation cut
  // short is counted all the same; it is given back once the code proves right.
  if (!compteur->enregistrer(*echecs + 1)) return CKR_DEVICE_ERROR;
  rv = e.hsm->C_Login(s->hsm, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(saisi.data()), saisi.size());
  ::explicit_bzero(saisi.data(), saisi.size());
  if (rv == CKR_PIN_INCORRECT) return *echecs + 1 >= e.conf.essais ? CKR_PIN_LOCKED : CKR_PIN_INCORRECT;
  // A right code gives every try back; a code that was not checked (a session already logged
  // in, an error) counts nothing. Should the count not be written back, the card keeps one try
  // fewer, never one more.
  compteur->enregistrer(rv == CKR_OK ? 0 : *echecs);
  return rv;
}

CK_RV P_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV P_InitToken(CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }

// The calls on a session go to SoftHSM2's session once the card is known to be the same.
template <typename Membre, Membre CK_FUNCTION_LIST::*M, typename... A>
CK_RV transmettre(const char* nom, CK_SESSION_HANDLE h, A... a) {
  DEBUT(nom);
  CK_RV rv = CKR_OK;
  Session* s = session(e, h, &rv);
  if (s == nullptr) return rv;
  return (e.hsm->*M)(s->hsm, a...);
}

#define SESSION(nom, ...)                                                                        \
  template <typename... A>                                                                       \
  CK_RV P_##nom(CK_SESSION_HANDLE h, A... a) {                                                   \
    return transmettre<decltype(CK_FUNCTION_LIST::C_##nom), &CK_FUNCTION_LIST::C_##nom>("C_" #nom, h, a...); \
  }

SESSION(GetOperationState)
SESSION(SetOperationState)
SESSION(Logout)
SESSION(CreateObject)
SESSION(CopyObject)
SESSION(DestroyObject)
SESSION(GetObjectSize)
SESSION(GetAttributeValue)
SESSION(SetAttributeValue)

// Searches on the session's second SoftHSM2 session.
template <typename Membre, Membre CK_FUNCTION_LIST::*M, typename... A>
CK_RV rechercher(const char* nom, CK_SESSION_HANDLE h, A... a) {
  DEBUT(nom);
  CK_RV rv = CKR_OK;
  Session* s = session(e, h, &rv);
  if (s == nullptr) return rv;
  return (e.hsm->*M)(s->recherche, a...);
}

#define RECHERCHE(nom)                                                                            \
  template <typename... A>                                                                        \
  CK_RV P_##nom(CK_SESSION_HANDLE h, A... a) {                                                    \
    return rechercher<decltype(CK_FUNCTION_LIST::C_##nom), &CK_FUNCTION_LIST::C_##nom>("C_" #nom, h, a...); \
  }

RECHERCHE(FindObjectsInit)
RECHERCHE(FindObjects)
RECHERCHE(FindObjectsFinal)
SESSION(EncryptInit)
SESSION(Encrypt)
SESSION(EncryptUpdate)
SESSION(EncryptFinal)
SESSION(DecryptInit)
SESSION(Decrypt)
SESSION(DecryptUpdate)
SESSION(DecryptFinal)
SESSION(DigestInit)
SESSION(Digest)
SESSION(DigestUpdate)
SESSION(DigestKey)
SESSION(DigestFinal)
SESSION(SignInit)
SESSION(Sign)
SESSION(SignUpdate)
SESSION(SignFinal)
SESSION(SignRecoverInit)
SESSION(SignRecover)
SESSION(VerifyInit)
SESSION(Verify)
SESSION(VerifyUpdate)
SESSION(VerifyFinal)
SESSION(VerifyRecoverInit)
SESSION(VerifyRecover)
SESSION(DigestEncryptUpdate)
SESSION(DecryptDigestUpdate)
SESSION(SignEncryptUpdate)
SESSION(DecryptVerifyUpdate)
SESSION(GenerateKey)
SESSION(GenerateKeyPair)
SESSION(WrapKey)
SESSION(UnwrapKey)
SESSION(DeriveKey)
SESSION(SeedRandom)
SESSION(GenerateRandom)
SESSION(GetFunctionStatus)
SESSION(CancelFunction)
SESSION(InitPIN)
SESSION(SetPIN)

CK_RV P_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR liste);

CK_FUNCTION_LIST construire_liste() {
  CK_FUNCTION_LIST l{};
  l.version = {2, 40};
  l.C_Initialize = P_Initialize;
  l.C_Finalize = P_Finalize;
  l.C_GetInfo = P_GetInfo;
  l.C_GetFunctionList = P_GetFunctionList;
  l.C_GetSlotList = P_GetSlotList;
  l.C_GetSlotInfo = P_GetSlotInfo;
  l.C_GetTokenInfo = P_GetTokenInfo;
  l.C_GetMechanismList = P_GetMechanismList;
  l.C_GetMechanismInfo = P_GetMechanismInfo;
  l.C_InitToken = P_InitToken;
  l.C_OpenSession = P_OpenSession;
  l.C_CloseSession = P_CloseSession;
  l.C_CloseAllSessions = P_CloseAllSessions;
  l.C_GetSessionInfo = P_GetSessionInfo;
  l.C_Login = P_Login;
  l.C_WaitForSlotEvent = P_WaitForSlotEvent;
#define LIER(nom) l.C_##nom = P_##nom;
  LIER(InitPIN) LIER(SetPIN) LIER(GetOperationState) LIER(SetOperationState) LIER(Logout)
  LIER(CreateObject) LIER(CopyObject) LIER(DestroyObject) LIER(GetObjectSize) LIER(GetAttributeValue)
  LIER(SetAttributeValue) LIER(FindObjectsInit) LIER(FindObjects) LIER(FindObjectsFinal)
  LIER(EncryptInit) LIER(Encrypt) LIER(EncryptUpdate) LIER(EncryptFinal) LIER(DecryptInit)
  LIER(Decrypt) LIER(DecryptUpdate) LIER(DecryptFinal) LIER(DigestInit) LIER(Digest)
  LIER(DigestUpdate) LIER(DigestKey) LIER(DigestFinal) LIER(SignInit) LIER(Sign) LIER(SignUpdate)
  LIER(SignFinal) LIER(SignRecoverInit) LIER(SignRecover) LIER(VerifyInit) LIER(Verify)
  LIER(VerifyUpdate) LIER(VerifyFinal) LIER(VerifyRecoverInit) LIER(VerifyRecover)
  LIER(DigestEncryptUpdate) LIER(DecryptDigestUpdate) LIER(SignEncryptUpdate)
  LIER(DecryptVerifyUpdate) LIER(GenerateKey) LIER(GenerateKeyPair) LIER(WrapKey) LIER(UnwrapKey)
  LIER(DeriveKey) LIER(SeedRandom) LIER(GenerateRandom) LIER(GetFunctionStatus) LIER(CancelFunction)
#undef LIER
  return l;
}

CK_RV P_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR liste) {
  static CK_FUNCTION_LIST table = construire_liste();
  if (liste == nullptr) return CKR_ARGUMENTS_BAD;
  *liste = &table;
  return CKR_OK;
}

}  // namespace
}  // namespace p11proxy

extern "C" {

EXPORTE CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR liste) { return p11proxy::P_GetFunctionList(liste); }

// The next call of `fonction` (a PKCS#11 name such as "C_Sign") answers `valeur` without going
// further; each injection serves once, several for one name serve in order.
EXPORTE CK_RV p11proxy_injecter_faute(const char* fonction, CK_RV valeur) {
  if (fonction == nullptr) return CKR_ARGUMENTS_BAD;
  p11proxy::Etat& e = p11proxy::etat();
  std::lock_guard<std::mutex> verrou(e.verrou);
  e.fautes.emplace(fonction, valeur);
  return CKR_OK;
}

}  // extern "C"
