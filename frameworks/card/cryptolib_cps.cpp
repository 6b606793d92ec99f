/*
 * Loads a PKCS#11 module at run time and builds card operations on it: slot lookup, sessions found
 * by reader name, login, signature, certificate reading and random bytes. One process-wide state
 * holds the module, its function table, the slot table and the open sessions. The expected order
 * is CRYPTO_InitLib, then CRYPTO_SessionLecteur, which reuses a session that still answers or
 * opens another, then the operations on that session, and last CRYPTO_FermerSessions. Slots, the
 * signature key's handle and the certificates are kept to spare repeated module calls. Module
 * errors are turned into 16-bit statuses by getErrMGC.
 */
#include "cryptolib_cps.h"

#include <dlfcn.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "allocation_carte.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "poignees_mgc.h"
#include "services_cps_mgc.h"
#include "racine_systeme.h"
#include "statuts_carte.h"

// PKCS#11 headers by convention leave these macros to the including program, so they have to stand
// ahead of the include.
#define CK_PTR *
#define CK_DECLARE_FUNCTION(rv, name) rv name
#define CK_DECLARE_FUNCTION_POINTER(rv, name) rv(*name)
#define CK_CALLBACK_FUNCTION(rv, name) rv(*name)
#ifndef NULL_PTR
#define NULL_PTR nullptr
#endif
#include <p11-kit/pkcs11.h>

namespace carte {

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t TAILLE_NOM_RESSOURCE = 256;

// One row of the slot table. The name is kept in the form getNomRessource gives it, since
// CRYPTO_RechercheSlot compares it byte for byte with the caller's reader name.
struct SlotCPS {
  char nom[TAILLE_NOM_RESSOURCE] = {};
  CK_SLOT_ID id = 0;
};

// The state every function here shares. A non-null module means the library is loaded; initialise
// means C_Initialize has also succeeded, and only then may fonctions be called for card work.
struct EtatCryptolib {
  void* module = nullptr;
  // Holds CHEMIN_CRYPTOLIB for the traces, not the resolved path given to dlopen; a path over 39
  // characters is cut.
  char chemin[40] = {};
  CK_FUNCTION_LIST_PTR fonctions = nullptr;
  bool initialise = false;
  bool detection_auto = false;
  std::string application;
  std::vector<SlotCPS> slots;
  // Null until CRYPTO_InitLib succeeds and again after CRYPTO_FermerSessions, so users test it
  // first. Each session is its own allocation: the raw SessionCPS pointers handed to callers stay
  // valid while other sessions are added or removed.
  std::unique_ptr<std::list<std::unique_ptr<SessionCPS>>> sessions;
};

EtatCryptolib& etat() {
  static EtatCryptolib e;
  return e;
}

// The text is passed on whether or not the format uses it, so a format given here may hold one %s
// at most.
void debug(const char* format, const char* texte = "") { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, texte); }
void erreur(const char* format, const char* texte = "") { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, format, texte); }

// Every call into the module is traced before and after; a failure with its value.
template <typename F>
CK_RV appel(const char* nom, F&& f) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s start ...", nom);
  const CK_RV rv = f();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s end ...", nom);
  // A module another part of the process started already answers C_Initialize with
  // CKR_CRYPTOKI_ALREADY_INITIALIZED: that is its success, not an error to trace.
  const bool deja_initialise = rv == CKR_CRYPTOKI_ALREADY_INITIALIZED && std::strcmp(nom, "C_Initialize") == 0;
  if (rv != CKR_OK && !deja_initialise) {
    if (std::strcmp(nom, "C_CloseSession") == 0)
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Code 0x%08X retourne par C_CloseSession", static_cast<unsigned>(rv));
    else
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur 0x%08X retournee par %s", static_cast<unsigned>(rv), nom);
  }
  return rv;
}

// Guard for the functions that need a started module: returns true, after tracing the error, when
// the caller must give up.
bool non_initialise() {
  if (etat().initialise) return false;
  erreur("Erreur interne, cryptolib non initialisee");
  return true;
}

// Builds the name CRYPTO_InitLib stores and CRYPTO_OuvrirSession passes to the module: "MGC", a
// UUID in text, then "_S". In the LIBPELV build the UUID text itself begins with an underscore.
std::string identifiant_application() {
#ifdef THELVANE_LIBPELV
  // 38 bytes are exactly what genereUUID writes: an underscore, 36 characters of UUID and the
  // terminating zero.
  char id[38];
  pelv::genereUUID(id);
  return std::string("MGC") + id + "_S";
#else
  // A random version-4 UUID, 36 lower-case characters, from the system's generator.
  uint8_t u[16] = {};
  // getrandom may return fewer bytes than asked, so each turn asks for the rest, starting after
  // what has arrived.
  for (std::size_t lu = 0; lu < sizeof u;) {
    const ssize_t n = ::getrandom(u + lu, sizeof u - lu, 0);
    if (n <= 0) break;
    lu += static_cast<std::size_t>(n);
  }
  // The high four bits of byte 6 become the version and the top two of byte 8 the variant. With
  // 0xC7 in both, byte 6 becomes 0x47 and byte 8 becomes 0x87.
  u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
  char id[37];
  std::snprintf(id, sizeof id, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1], u[2],
                u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return std::string("MGC") + id + "_S";
#endif
}

// One search for the objects of a template, at most two of them.
CK_RV chercher(CK_SESSION_HANDLE h, CK_ATTRIBUTE* modele, CK_ULONG n, CK_OBJECT_HANDLE* objets, CK_ULONG* trouves) {
  // The caller's array must have room for two handles. Two are enough to tell none, one and
  // several apart, so a count of 2 means "two or more", not an exact number.
  CK_FUNCTION_LIST_PTR f = etat().fonctions;
  *trouves = 0;
  CK_RV rv = appel("C_FindObjectsInit", [&] { return f->C_FindObjectsInit(h, modele, n); });
  if (rv != CKR_OK) return rv;
  rv = appel("C_FindObjects", [&] { return f->C_FindObjects(h, objets, 2, trouves); });
  // Once C_FindObjectsInit has succeeded the search is closed even if C_FindObjects failed: a
  // session allows one active search at a time, and one left open would make the next be refused.
  // The earlier error is the one reported.
  const CK_RV fin = appel("C_FindObjectsFinal", [&] { return f->C_FindObjectsFinal(h); });
  return rv != CKR_OK ? rv : fin;
}

}  // namespace

// True from a successful load by CRYPTO_RechercheLib until the library is unloaded.
bool CRYPTO_DetectionAuto() { return etat().detection_auto; }

// Loads the library without starting it. A second call while it is loaded returns 0 and does
// nothing, so the reference taken by dlopen is matched by the single dlclose in
// CRYPTO_FermerSessions.
uint16_t CRYPTO_RechercheLib() {
  EtatCryptolib& e = etat();
  if (e.module != nullptr) return 0;
  const std::string chemin = thelvane::plateforme::chemin_systeme(CHEMIN_CRYPTOLIB);
  debug("Tentative de chargement de la librairie cryptolib V5");
  // RTLD_NOW makes an unresolved symbol fail here rather than at some later card call; RTLD_LOCAL
  // keeps the module's symbols from serving libraries loaded afterwards.
  e.module = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (e.module == nullptr) {
    erreur("Erreur chargement librairie cryptolib V5 (%s)", chemin.c_str());
    return MGC_ERR_CRYPTOLIB;
  }
  debug("Chargement de la librairie cryptolib V5");
  // The path the system names, whatever root it lies under.
  std::snprintf(e.chemin, sizeof e.chemin, "%s", CHEMIN_CRYPTOLIB);
  e.detection_auto = true;
  return 0;
}

// Starts the module, loading it first if needed, and may be called again at no cost once it has
// succeeded. After a failure initialise is still false, so the next call starts over from the
// symbol lookup.
uint16_t CRYPTO_InitLib() {
  EtatCryptolib& e = etat();
  debug("[CRYPTO_initLib]");
  // The status is not needed here: the test of e.module below catches a failed load.
  if (e.module == nullptr) CRYPTO_RechercheLib();
  if (e.initialise) return 0;
  if (e.module == nullptr) {
    erreur("Erreur lors du chargement de la cryptolib ou Aucune cryptolib n est installe");
    return MGC_ERR_CRYPTOLIB;
  }
  // C_GetFunctionList is the one symbol looked up by name; the other entry points come from the
  // table it returns.
  auto* liste = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(e.module, "C_GetFunctionList"));
  if (liste == nullptr) {
    erreur("Erreur, fonction C_GetFunctionList non trouvee.");
    erreur("Erreur de chargement de la librairie %s", e.chemin);
    return MGC_ERR_CRYPTOLIB;
  }
  CK_FUNCTION_LIST_PTR fonctions = nullptr;
  if (appel("C_GetFunctionList", [&] { return liste(&fonctions); }) != CKR_OK || fonctions == nullptr) {
    erreur("Erreur de chargement de la librairie %s", e.chemin);
    return MGC_ERR_CRYPTOLIB;
  }
  e.fonctions = fonctions;
  const CK_RV rv = appel("C_Initialize", [&] { return fonctions->C_Initialize(nullptr); });
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) return getErrMGC(rv);
  e.sessions = std::make_unique<std::list<std::unique_ptr<SessionCPS>>>();
  e.application = identifiant_application();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Nom d application pour ouverture session crypto = %s", e.application.c_str());
  // Set only after the session list and the application name exist, because the other functions
  // take this flag as their leave to go on.
  e.initialise = true;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Chargement de la librairie %s OK", e.chemin);
  return 0;
}

// Turns a slot description into a reader name: trailing padding is removed, then everything up to
// and including "VRM Reader on " if that text occurs. "VRM Reader on ABC" followed by blanks gives
// "ABC"; a description without it is kept whole.
void getNomRessource(const unsigned char* pucDescription, char* pcNom, std::size_t szNom) {
  // PKCS#11 fixes the slot description at 64 bytes, padded with blanks and without a terminating
  // zero, so the length has to be found from the end. A blank description gives an empty name.
  std::size_t n = 64;
  while (n > 0 && (pucDescription[n - 1] == ' ' || pucDescription[n - 1] == '\0')) --n;
  std::string nom(reinterpret_cast<const char*>(pucDescription), n);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Nom de ressource du slot Info : %s", nom.c_str());
  constexpr const char* VRM = "VRM Reader on ";
  if (const std::size_t p = nom.find(VRM); p != std::string::npos) nom = nom.substr(p + std::strlen(VRM));
  std::snprintf(pcNom, szNom, "%s", nom.c_str());
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Nom de ressource : %s", pcNom);
}

// Rebuilds the whole slot table from the module. If listing the slots fails, the old table stays;
// if no slot is found or one slot cannot be described, the table is emptied, which makes the next
// CRYPTO_RechercheSlot build it again.
uint16_t CRYPTO_MemorisationSlot() {
  EtatCryptolib& e = etat();
  if (non_initialise()) return MGC_ERR_DEJA_INITIALISE;
  debug("Recuperation du nombre de slots detectes");
  CK_FUNCTION_LIST_PTR f = e.fonctions;
  CK_ULONG n = 0;
  // The usual two-step call: a null list asks for the count alone, and the second call fills an
  // array of that size. CK_FALSE also lists readers with no card in them.
  CK_RV rv = appel("C_GetSlotList", [&] { return f->C_GetSlotList(CK_FALSE, nullptr, &n); });
  if (rv != CKR_OK) return getErrMGC(rv);
  if (n == 0) {
    erreur("Erreur, aucun slot CPS détecté par la cryptolib."_w1252.c_str());
    e.slots.clear();
    return MGC_ERR_DEJA_INITIALISE;
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%u slot(s) trouve(s)", static_cast<unsigned>(n));
  std::vector<CK_SLOT_ID> ids(n);
  debug("Recuperation de la liste des slots");
  rv = appel("C_GetSlotList", [&] { return f->C_GetSlotList(CK_FALSE, ids.data(), &n); });
  if (rv != CKR_OK) return getErrMGC(rv);
  if (n == 0) {
    erreur("Erreur, aucun slot détecté par la cryptolib."_w1252.c_str());
    e.slots.clear();
    return MGC_ERR_DEJA_INITIALISE;
  }
  // The second call rewrites n, and a reader may have been removed between the two: only the ids
  // really returned are kept.
  ids.resize(std::min<std::size_t>(n, ids.size()));
  // Filled apart and moved into place at the end, so the shared table is never seen half built.
  std::vector<SlotCPS> table(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    CK_SLOT_INFO info{};
    rv = appel("C_GetSlotInfo", [&] { return f->C_GetSlotInfo(ids[i], &info); });
    if (rv != CKR_OK) {
      e.slots.clear();
      return getErrMGC(rv);
    }
    getNomRessource(info.slotDescription, table[i].nom, sizeof table[i].nom);
    table[i].id = ids[i];
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Memorisation du slot %lu avec comme nom de ressource %s", ids[i],
           table[i].nom);
  }
  e.slots = std::move(table);
  return 0;
}

// Finds a slot by exact reader name, building the table on first use. *pulSlot is written only
// when 0 is returned; a null or unknown name gives 0xA100.
uint16_t CRYPTO_RechercheSlot(const char* pcNomRessource, unsigned long* pulSlot) {
  EtatCryptolib& e = etat();
  if (non_initialise()) return MGC_ERR_DEJA_INITIALISE;
  if (pcNomRessource == nullptr) return 0xA100;
  // Remembers whether the table predates this call. One that was just built is already fresh, so a
  // miss in it ends the search after one pass; an older one gets a rebuild and a second pass.
  const bool existait = !e.slots.empty();
  if (!existait)
    if (const uint16_t s = CRYPTO_MemorisationSlot(); s != 0) return s;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Recherche du slot correspondant au nom de ressource : %s", pcNomRessource);
  for (int tour = 0; tour < 2; ++tour) {
    for (const SlotCPS& s : e.slots) {
      if (std::strcmp(s.nom, pcNomRessource) == 0) {
        tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Le nom de ressource correspond au slot %lu", s.id);
        *pulSlot = s.id;
        return 0;
      }
    }
    // A reader plugged in after the table was built: the table is built again, once.
    if (tour > 0 || !existait) break;
    debug("Nom de ressource inconnu, on remet la liste de slot a jour");
    if (const uint16_t s = CRYPTO_MemorisationSlot(); s != 0) return s;
  }
  erreur("Erreur, le nom de ressource CPS ne correspond a aucun des slots CPS detectes.");
  return 0xA100;
}

// Gives the PKCS#11 interface version and the module's own version as "major.minor" text; major 2
// and minor 40 give "2.40". szTaille is the size of each of the two buffers, not of both together.
uint16_t CRYPTO_LireConfig(char* pcVersionInterface, char* pcVersionModule, std::size_t szTaille) {
  EtatCryptolib& e = etat();
  if (non_initialise()) return MGC_ERR_DEJA_INITIALISE;
  CK_INFO info{};
  if (const CK_RV rv = appel("C_GetInfo", [&] { return e.fonctions->C_GetInfo(&info); }); rv != CKR_OK)
    return getErrMGC(rv);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Crypto Interface Version :%d.%d", info.cryptokiVersion.major,
         info.cryptokiVersion.minor);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Crypto Librairie version :%d.%d", info.libraryVersion.major,
         info.libraryVersion.minor);
  std::snprintf(pcVersionInterface, szTaille, "%d.%d", info.cryptokiVersion.major, info.cryptokiVersion.minor);
  std::snprintf(pcVersionModule, szTaille, "%d.%d", info.libraryVersion.major, info.libraryVersion.minor);
  return 0;
}

// Returns 0 when a session is recorded for the reader and 1 when none is, when the name is null or
// when there is no list. The session stays owned by the list, and whether it still works is for
// CRYPTO_TestSession to say.
int CRYPTO_ChercheSession(const char* pcNomRessource, SessionCPS** ppSession) {
  EtatCryptolib& e = etat();
  if (pcNomRessource == nullptr || !e.sessions) return 1;
  for (const auto& s : *e.sessions)
    tracer(CATEGORIE_MGC, PRIORITE_TRACE, "Session 0x%lx du lecteur %s (connecte %d)", s->hSession, s->nom.c_str(),
           s->iConnecte);
  for (const auto& s : *e.sessions) {
    if (s->nom == pcNomRessource) {
      *ppSession = s.get();
      return 0;
    }
  }
  return 1;
}

// Opens a session on the reader's slot and records it. The SessionCPS handed back belongs to the
// list and must be released through CRYPTO_FermerSession, not deleted. *ppSession is left
// untouched on failure.
uint16_t CRYPTO_OuvrirSession(const char* pcNomRessource, uint16_t usTypeRessource, SessionCPS** ppSession) {
  EtatCryptolib& e = etat();
  debug("[CRYPTO_ouvrirSession] ");
  if (non_initialise()) return MGC_ERR_DEJA_INITIALISE;
  if (pcNomRessource == nullptr) {
    erreur("Erreur interne, parametre pcNomRessource=NULL");
    return 0xA100;
  }
  CK_SLOT_ID slot = 0;
  if (const uint16_t s = CRYPTO_RechercheSlot(pcNomRessource, &slot); s != 0) return s;
  CK_FUNCTION_LIST_PTR f = e.fonctions;
  auto application = reinterpret_cast<CK_VOID_PTR>(e.application.data());
  CK_SESSION_HANDLE h = 0;
  // CKF_SERIAL_SESSION is mandatory in PKCS#11; without CKF_RW_SESSION beside it the session is
  // read-only. The lambda takes slot by reference, and the retry below passes the value found by
  // the second lookup.
  CK_RV rv = appel("C_OpenSession", [&] { return f->C_OpenSession(slot, CKF_SERIAL_SESSION, application, nullptr, &h); });
  if (rv == CKR_TOKEN_NOT_PRESENT) {
    // The card may have come back in a reader whose slot changed: the table again, once.
    if (const uint16_t s = CRYPTO_MemorisationSlot(); s != 0) {
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur 0x%08X retournee par CRYPTO_MemorisationSlot", s);
      return s;
    }
    if (const uint16_t s = CRYPTO_RechercheSlot(pcNomRessource, &slot); s != 0) {
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur 0x%08X retournee par CRYPTO_RechercheSlot", s);
      return s;
    }
    rv = appel("C_OpenSession", [&] { return f->C_OpenSession(slot, CKF_SERIAL_SESSION, application, nullptr, &h); });
  }
  if (rv != CKR_OK) return getErrMGCWithNomRessourceCPS(pcNomRessource, usTypeRessource, rv);
  // A module that refused to finalise stays initialised without its list: the session cannot be
  // recorded, and is not left open.
  if (!e.sessions) {
    appel("C_CloseSession", [&] { return f->C_CloseSession(h); });
    erreur("Erreur interne, probleme lors de l'ajout de la session dans la liste");
    return MGC_ERR_DEJA_INITIALISE;
  }
  // The nothrow form gives null instead of an exception, so the module's session can be closed
  // below rather than left open with no record of it.
  auto session = std::unique_ptr<SessionCPS>(new (std::nothrow) SessionCPS);
  if (session) {
    session->nom = pcNomRessource;
    session->hSession = h;
  }
  if (!session) {
    appel("C_CloseSession", [&] { return f->C_CloseSession(h); });
    erreur("Erreur interne, probleme d'allocation mémoire"_w1252.c_str());
    return MGC_ERR_DEJA_INITIALISE;
  }
  *ppSession = session.get();
  e.sessions->push_back(std::move(session));
  return 0;
}

// The return value and *piValide answer different questions. 0 with *piValide at 1 is a usable
// session; 0 with *piValide at 0 is a dead one, which CRYPTO_SessionLecteur closes and replaces;
// any other status is an error to pass up.
uint16_t CRYPTO_TestSession(SessionCPS* pSession, int* piValide) {
  EtatCryptolib& e = etat();
  debug("[CRYPTO_TestSession]");
  *piValide = 0;
  if (pSession == nullptr || !e.initialise) return 0xA133;
  // lEtatTeste carries the state read here to a CRYPTO_Login that follows at once, sparing it a
  // C_GetSessionInfo. -1 means nothing is known, and the signature, certificate and random
  // functions put it back to -1.
  pSession->lEtatTeste = -1;
  CK_SESSION_INFO info{};
  CK_RV rv = appel("C_GetSessionInfo", [&] { return e.fonctions->C_GetSessionInfo(pSession->hSession, &info); });
  if (rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_DEVICE_ERROR) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Erreur 0x%08X : Nouvel appel à C_GetSessionInfo ..."_w1252.c_str(),
           static_cast<unsigned>(rv));
    // The second answer decides: success means the reader is back and gives 0xA211, while a
    // failure replaces the first code and is sorted by the tests below.
    const CK_RV second =
        appel("C_GetSessionInfo", [&] { return e.fonctions->C_GetSessionInfo(pSession->hSession, &info); });
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Erreur 0x%08X : Fin nouvel appel à C_GetSessionInfo ..."_w1252.c_str(),
           static_cast<unsigned>(second));
    if (second == CKR_OK) {
      // A reader terminal that restarted answers again: the caller closes and powers up again.
      debug("Probable reboot TL : on ferme la session et on remet la CPS sous tension");
      return 0xA211;
    }
    rv = second;
  }
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
    *piValide = 1;
    // Only CKR_OK means info was filled in; in the other accepted case lEtatTeste stays at -1 and
    // CRYPTO_Login asks the module itself.
    if (rv == CKR_OK) pSession->lEtatTeste = static_cast<long>(info.state);
    debug("CRYPTO_TestSession end ...");
    return 0;
  }
  if (rv == CKR_SESSION_HANDLE_INVALID || rv == CKR_DEVICE_ERROR) {
    // The reader may be gone or have a new slot, so the table is refreshed for the reopening. Its
    // status is ignored, since a later slot lookup reports any lasting problem.
    CRYPTO_MemorisationSlot();
    debug("Handle session invalide (carte arrachée ou lecteur débranché)"_w1252.c_str());
    return 0;
  }
  return getErrMGC(rv);
}

// Works in two ways. With a code, the user is logged out and in again so that this code is
// checked. With a null or empty code, an existing login is kept, and otherwise C_Login is called
// without a PIN.
uint16_t CRYPTO_Login(SessionCPS* pSession, const char* pcCode) {
  EtatCryptolib& e = etat();
  debug("[CRYPTO_Login]");
  if (non_initialise()) return 0xA142;
  if (pSession == nullptr) return 0xA133;
  CK_FUNCTION_LIST_PTR f = e.fonctions;
  const CK_SESSION_HANDLE h = pSession->hSession;
  // Read before it is cleared, because the state a test left serves one login only: the login may
  // change it.
  const long teste = pSession->lEtatTeste;
  pSession->lEtatTeste = -1;
  CK_RV rv = CKR_OK;
  if (pcCode != nullptr && pcCode[0] != '\0') {
    // Without this logout, a session already logged in would answer C_Login with
    // CKR_USER_ALREADY_LOGGED_IN and the code given would not be verified. Having had no login to
    // end is accepted.
    rv = appel("C_Logout", [&] { return f->C_Logout(h); });
    if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN) return getErrMGC(rv);
    pSession->iConnecte = 0;
    // The private key is found again under the new login.
    pSession->hCleSignature = 0;
    auto* code = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pcCode));
    rv = appel("C_Login", [&] { return f->C_Login(h, CKU_USER, code, std::strlen(pcCode)); });
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) return getErrMGC(rv);
    pSession->iConnecte = 1;
    debug("CRYPTO_Login end ...");
    return 0;
  }
  debug("CP NULL ");
  CK_SESSION_INFO info{};
  if (teste >= 0) {
    // The state the session's test read just before.
    info.state = static_cast<CK_STATE>(teste);
  } else {
    rv = appel("C_GetSessionInfo", [&] { return f->C_GetSessionInfo(h, &info); });
    if (rv != CKR_OK) return getErrMGC(rv);
  }
  // The two public states are those in which no one is logged in; in any other state the card is
  // left as it is.
  if (info.state != CKS_RO_PUBLIC_SESSION && info.state != CKS_RW_PUBLIC_SESSION) {
    debug("Code porteur deja presenté à la crypto"_w1252.c_str());
    return 0;
  }
  debug("Code porteur non presenté à la crypto, il faut le presenter"_w1252.c_str());
  pSession->hCleSignature = 0;
  // In PKCS#11 a null PIN leaves the entry of the code to the token's own protected path, such as
  // a reader's keypad.
  rv = appel("C_Login", [&] { return f->C_Login(h, CKU_USER, nullptr, 0); });
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
    debug("Code porteur correctement présenté à la crypto"_w1252.c_str());
    pSession->iConnecte = 1;
    return 0;
  }
  // A wrong code gets 0xA003 in this mode, whereas the mode with a code goes through getErrMGC and
  // gets 0xA002.
  if (rv == CKR_PIN_INCORRECT) return 0xA003;
  return getErrMGC(rv);
}

namespace {

// The signature key of the session: the one kept, or searched for (exactly one must answer the
// key's template) and kept.
uint16_t cle_signature(SessionCPS* pSession, CK_OBJECT_HANDLE* cle) {
  // Zero stands for "no key kept". CRYPTO_Login puts it back before a new login, and CRYPTO_Signer
  // does so when the module rejects the handle.
  if (pSession->hCleSignature != 0) {
    *cle = pSession->hCleSignature;
    return 0;
  }
  CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
  CK_BBOOL vrai = CK_TRUE;
  char label[] = "CPS_PRIV_SIG";
  // The four attributes must all match. The label's length leaves out the terminating zero, as
  // PKCS#11 strings carry none and a longer length would match nothing.
  CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe},
                           {CKA_TOKEN, &vrai, sizeof vrai},
                           {CKA_PRIVATE, &vrai, sizeof vrai},
                           {CKA_LABEL, label, sizeof label - 1}};
  CK_OBJECT_HANDLE cles[2] = {};
  CK_ULONG trouvees = 0;
  if (const CK_RV rv = chercher(pSession->hSession, modele, 4, cles, &trouvees); rv != CKR_OK) return getErrMGC(rv);
  if (trouvees == 0) {
    erreur("Erreur, aucune clé privée de signature n'a été trouvée"_w1252.c_str());
    return 0xA004;
  }
  // Signing with either of two candidates would be a guess, so nothing is kept and the call fails
  // with the same status as when no key exists.
  if (trouvees > 1) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur, %d clés de signature CPS ont été trouvées"_w1252.c_str(), static_cast<int>(trouvees));
    return 0xA004;
  }
  pSession->hCleSignature = cles[0];
  *cle = cles[0];
  return 0;
}

// The two codes by which a module may say that the key handle it was given is no longer good.
bool handle_invalide(CK_RV rv) { return rv == CKR_OBJECT_HANDLE_INVALID || rv == CKR_KEY_HANDLE_INVALID; }

}  // namespace

// Signs in one or two calls. With iForcage at 1 a signature operation is started and then C_Sign
// runs; with another value C_Sign goes on with the operation already started. A caller can thus
// ask for the length with a null buffer first, then sign with iForcage at 0, since PKCS#11 keeps
// the operation open after a length query.
uint16_t CRYPTO_Signer(SessionCPS* pSession, int iAlgo, unsigned long ulLgDonnees, const uint8_t* pucDonnees,
                       unsigned long* pulLgSignature, uint8_t* pucSignature, int iForcage) {
  EtatCryptolib& e = etat();
  debug("[CRYPTO_Signer]");
  if (pSession == nullptr || !e.initialise) return 0xA133;
  pSession->lEtatTeste = -1;
  debug(iAlgo == ALGO_SHA256 ? "algorithme utilisé : SHA256"_w1252.c_str() : "algorithme utilisé : SHA1"_w1252.c_str());
  debug(iForcage == 1 ? "Forcage de l'initialisation de signature" : "Non Forcage de l'initialisation de signature");
  CK_FUNCTION_LIST_PTR f = e.fonctions;
  const CK_SESSION_HANDLE h = pSession->hSession;
  // The key of the session, searched once per card session (the continuation of an operation
  // already initialised with it needs no search).
  const bool gardee = pSession->hCleSignature != 0;
  CK_OBJECT_HANDLE cle = 0;
  if (const uint16_t s = cle_signature(pSession, &cle); s != 0) return s;
  if (iForcage == 1) {
    debug("Initialisation de la signature");
    // Both mechanisms hash inside the module, so pucDonnees is the data itself and not a digest.
    // An algorithm other than ALGO_SHA256 means SHA-1.
    CK_MECHANISM mecanisme{static_cast<CK_MECHANISM_TYPE>(iAlgo == ALGO_SHA256 ? CKM_SHA256_RSA_PKCS : CKM_SHA1_RSA_PKCS),
                           nullptr, 0};
    CK_RV rv = appel("C_SignInit", [&] { return f->C_SignInit(h, &mecanisme, cle); });
    // Only a handle kept from an earlier call is worth a new search; one found a moment ago by
    // cle_signature would come back the same.
    if (gardee && handle_invalide(rv)) {
      // The kept handle no longer names the key: searched again, once.
      pSession->hCleSignature = 0;
      if (const uint16_t s = cle_signature(pSession, &cle); s != 0) return s;
      rv = appel("C_SignInit", [&] { return f->C_SignInit(h, &mecanisme, cle); });
    }
    if (rv != CKR_OK) {
      if (handle_invalide(rv)) pSession->hCleSignature = 0;
      return getErrMGC(rv);
    }
  }
  debug("Lancement de la signature");
  // Holds the buffer's capacity on entry and the signature's length on return. It is copied back
  // even after an error, so with CKR_BUFFER_TOO_SMALL the caller can learn the size needed.
  CK_ULONG lg = *pulLgSignature;
  const CK_RV rv = appel("C_Sign", [&] {
    return f->C_Sign(h, const_cast<CK_BYTE_PTR>(pucDonnees), ulLgDonnees, pucSignature, &lg);
  });
  *pulLgSignature = lg;
  if (handle_invalide(rv)) pSession->hCleSignature = 0;
  return rv == CKR_OK ? 0 : getErrMGC(rv);
}

// Hands over a fresh copy of the certificate with a handle registered for it. The three outputs
// are cleared first and filled only at the very end, so a failure leaves a zero size, a null
// pointer and a zero handle.
uint16_t CRYPTO_LireCertificat(SessionCPS* pSession, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                               uint64_t* pulHandle) {
  EtatCryptolib& e = etat();
  debug("[CRYPTO_LireCertificat]");
  *pusTaille = 0;
  *ppucCertificat = nullptr;
  *pulHandle = 0;
  if (pSession == nullptr || !e.initialise) return 0xA133;
  pSession->lEtatTeste = -1;
  const char* label = nullptr;
  if (iType == CERTIFICAT_SIGNATURE) label = LABEL_CERTIFICAT_SIGNATURE;
  else if (iType == CERTIFICAT_AUTHENTIFICATION) label = LABEL_CERTIFICAT_AUTHENTIFICATION;
  else {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur type certificat(%d) incorrect.", iType);
    return MGC_ERR_DEJA_INITIALISE;
  }
  // The index is the type less one, which is why the type is checked above before it is used. An
  // empty entry means the certificate has not been read yet.
  std::vector<uint8_t>& garde = pSession->certificats[iType - 1];
  if (garde.empty()) {
    // Read once in the session: the certificate's object (exactly one must answer its label) and
    // its value.
    CK_FUNCTION_LIST_PTR f = e.fonctions;
    const CK_SESSION_HANDLE h = pSession->hSession;
    CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
    CK_ATTRIBUTE modele[] = {{CKA_CLASS, &classe, sizeof classe},
                             {CKA_LABEL, const_cast<char*>(label), std::strlen(label)}};
    CK_OBJECT_HANDLE objets[2] = {};
    CK_ULONG trouves = 0;
    if (const CK_RV rv = chercher(h, modele, 2, objets, &trouves); rv != CKR_OK) return getErrMGC(rv);
    if (trouves == 0) {
      erreur("Erreur, aucun certificat de signature n'a été trouvé"_w1252.c_str());
      return 0xA004;
    }
    if (trouves > 1) {
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur, %d certificats de signature CPS ont été trouvés"_w1252.c_str(), static_cast<int>(trouves));
      return 0xA004;
    }
    // The value in one request, into a block as large as the 16-bit length the record carries: a
    // longer value cannot be handed over whole.
    constexpr CK_ULONG TAILLE_MAX = 0xFFFF;
    // Allocated without being zeroed, since only the bytes the module reports as written are
    // copied out.
    const auto tampon = std::make_unique_for_overwrite<uint8_t[]>(TAILLE_MAX);
    CK_ATTRIBUTE valeur{CKA_VALUE, tampon.get(), TAILLE_MAX};
    const CK_RV rv = appel("C_GetAttributeValue", [&] { return f->C_GetAttributeValue(h, objets[0], &valeur, 1); });
    if (rv == CKR_BUFFER_TOO_SMALL) return 0xA107;
    if (rv != CKR_OK) return getErrMGC(rv);
    // CK_UNAVAILABLE_INFORMATION is how a module marks an attribute it could not give; taken as a
    // length, it would run far past the buffer.
    if (valeur.ulValueLen == CK_UNAVAILABLE_INFORMATION || valeur.ulValueLen > TAILLE_MAX) return 0xA107;
    garde.assign(tampon.get(), tampon.get() + valeur.ulValueLen);
  } else {
    debug("Certificat lu dans la session de la carte");
  }
  // The caller gets its own block, so releasing it does not touch the copy kept in the session.
  // The minimum of one byte avoids a request for zero bytes.
  auto* bloc = static_cast<uint8_t*>(allouer(std::max<std::size_t>(garde.size(), 1)));
  if (bloc == nullptr) {
    erreur("Probleme d allocation");
    return 0xA107;
  }
  std::memcpy(bloc, garde.data(), garde.size());
  // Until a handle exists the block still belongs to this function, so it is released here if
  // registration fails.
  const uint64_t handle = new_Handle(bloc, HANDLE_CERTIFICAT);
  if (handle == 0) {
    liberer(bloc);
    return 0xA025;
  }
  *pusTaille = static_cast<uint16_t>(garde.size());
  *ppucCertificat = bloc;
  *pulHandle = handle;
  return 0;
}

uint16_t CRYPTO_GenererDonneesAleatoireCPS(SessionCPS* pSession, std::size_t szTaille, uint8_t* pucTampon) {
  EtatCryptolib& e = etat();
  if (pSession == nullptr || !e.initialise) return 0xA133;
  pSession->lEtatTeste = -1;
  const CK_RV rv =
      appel("C_GenerateRandom", [&] { return e.fonctions->C_GenerateRandom(pSession->hSession, pucTampon, szTaille); });
  return rv == CKR_OK ? 0 : getErrMGC(rv);
}

// Removes the session from the list, then closes it in the module. pSession is dead on return
// whatever the status, provided it was in the list.
uint16_t CRYPTO_FermerSession(SessionCPS* pSession) {
  EtatCryptolib& e = etat();
  if (pSession == nullptr) {
    erreur("Erreur interne, parametre pSession NULL");
    return 0xA133;
  }
  // Copied out now because erasing the list entry frees the object, while C_CloseSession still
  // needs the handle.
  const CK_SESSION_HANDLE h = pSession->hSession;
  bool enregistree = false;
  if (e.sessions) {
    for (auto it = e.sessions->begin(); it != e.sessions->end(); ++it) {
      if (it->get() == pSession) {
        e.sessions->erase(it);  // pSession is freed here
        enregistree = true;
        break;
      }
    }
  }
  if (!enregistree) tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s", "Warning, la session fermée n'a pas été enregistrée auparavant"_w1252.c_str());
  if (!e.initialise) return 0xA133;
  const CK_RV rv = appel("C_CloseSession", [&] { return e.fonctions->C_CloseSession(h); });
  return rv == CKR_OK ? 0 : getErrMGC(rv);
}

// Shuts everything down in dependency order: sessions, then the module, then the library. Failures
// are traced and the function still returns 0. SessionCPS pointers obtained earlier are invalid
// afterwards.
uint16_t CRYPTO_FermerSessions() {
  EtatCryptolib& e = etat();
  if (e.initialise && e.fonctions != nullptr && e.sessions) {
    for (const auto& s : *e.sessions) {
      const CK_SESSION_HANDLE h = s->hSession;
      appel("C_CloseSession", [&] { return e.fonctions->C_CloseSession(h); });
    }
  }
  e.sessions.reset();
  e.slots.clear();
  if (e.initialise && e.fonctions != nullptr) {
    // On failure initialise and fonctions keep their values, and that in turn prevents the unload
    // below.
    if (appel("C_Finalize", [&] { return e.fonctions->C_Finalize(nullptr); }) != CKR_OK) {
      tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s", "Erreur lors de l'appel à C_Finalize"_w1252.c_str());
    } else {
      e.fonctions = nullptr;
      e.initialise = false;
    }
  }
  // fonctions points into the library, so it is unloaded only when the module is no longer
  // started. A library that was loaded but not started is unloaded here too.
  if (e.module != nullptr && !e.initialise) {
    if (::dlclose(e.module) != 0) {
      tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s", "Erreur lors de l'appel à FreeLibrary"_w1252.c_str());
    } else {
      // Unloaded: no module is named any more.
      e.module = nullptr;
      e.chemin[0] = '\0';
      e.detection_auto = false;
    }
  }
  e.application.clear();
  return 0;
}

// The usual way to get a session for a reader: the recorded one if its test finds it valid,
// otherwise a new one. An error from the test, 0xA211 included, is returned without closing or
// reopening anything.
uint16_t CRYPTO_SessionLecteur(const char* pcNomRessource, uint16_t usTypeRessource, SessionCPS** ppSession) {
  SessionCPS* session = nullptr;
  if (CRYPTO_ChercheSession(pcNomRessource, &session) == 0) {
    int valide = 0;
    if (const uint16_t s = CRYPTO_TestSession(session, &valide); s != 0) return s;
    if (valide == 1) {
      *ppSession = session;
      return 0;
    }
    // The status is ignored because the module may well refuse a dead handle; what matters is that
    // the stale record leaves the list before a new one is added.
    CRYPTO_FermerSession(session);
  }
  return CRYPTO_OuvrirSession(pcNomRessource, usTypeRessource, ppSession);
}

// Maps a PKCS#11 code to a status by family: a locked PIN gives 0xA001, a removed device 0xA00D.
// CKR_OK has no case of its own and would give 0xA142, so callers test for success first.
uint16_t getErrMGC(unsigned long rv) {
  debug("[getErrMGC]");
  uint16_t s = 0xA142;
  switch (rv) {
    case CKR_HOST_MEMORY: case CKR_BUFFER_TOO_SMALL: s = 0xA107; break;
    case CKR_FUNCTION_FAILED: case CKR_FUNCTION_CANCELED: case CKR_FUNCTION_NOT_PARALLEL:
    case CKR_FUNCTION_NOT_SUPPORTED: case CKR_USER_ALREADY_LOGGED_IN: case CKR_USER_NOT_LOGGED_IN:
    case CKR_USER_PIN_NOT_INITIALIZED: case CKR_USER_TYPE_INVALID: case CKR_USER_ANOTHER_ALREADY_LOGGED_IN:
    case CKR_USER_TOO_MANY_TYPES: case CKR_FUNCTION_REJECTED: s = 0xA137; break;
    case CKR_ARGUMENTS_BAD: case CKR_ATTRIBUTE_READ_ONLY: case CKR_ATTRIBUTE_SENSITIVE:
    case CKR_ATTRIBUTE_TYPE_INVALID: case CKR_ATTRIBUTE_VALUE_INVALID: case CKR_OBJECT_HANDLE_INVALID: s = 0xA136; break;
    case CKR_DATA_INVALID: case CKR_DATA_LEN_RANGE: s = 0xA134; break;
    case CKR_DEVICE_ERROR: case CKR_DEVICE_MEMORY: case CKR_DEVICE_REMOVED: s = 0xA00D; break;
    case CKR_ENCRYPTED_DATA_INVALID: case CKR_ENCRYPTED_DATA_LEN_RANGE: case CKR_RANDOM_SEED_NOT_SUPPORTED:
    case CKR_RANDOM_NO_RNG: case CKR_CRYPTOKI_NOT_INITIALIZED: case CKR_CRYPTOKI_ALREADY_INITIALIZED: s = 0xA139; break;
    case CKR_KEY_HANDLE_INVALID: case CKR_KEY_SIZE_RANGE: case CKR_KEY_TYPE_INCONSISTENT: case CKR_KEY_NOT_NEEDED:
    case CKR_KEY_FUNCTION_NOT_PERMITTED: case CKR_KEY_NOT_WRAPPABLE: case CKR_KEY_UNEXTRACTABLE:
    case CKR_UNWRAPPING_KEY_HANDLE_INVALID: case CKR_UNWRAPPING_KEY_SIZE_RANGE:
    case CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT: s = 0xA138; break;
    case CKR_PIN_INCORRECT: case CKR_PIN_INVALID: case CKR_PIN_LEN_RANGE: s = 0xA002; break;
    case CKR_PIN_LOCKED: s = 0xA001; break;
    case CKR_SESSION_CLOSED: case CKR_SESSION_HANDLE_INVALID: case CKR_SESSION_PARALLEL_NOT_SUPPORTED: s = 0xA133; break;
    case CKR_SIGNATURE_INVALID: case CKR_SIGNATURE_LEN_RANGE: s = 0xA135; break;
    case CKR_TOKEN_NOT_PRESENT: case CKR_TOKEN_NOT_RECOGNIZED: s = 0xA000; break;
    case CKR_WRAPPED_KEY_INVALID: case CKR_WRAPPED_KEY_LEN_RANGE: case CKR_WRAPPING_KEY_HANDLE_INVALID:
    case CKR_WRAPPING_KEY_SIZE_RANGE: case CKR_WRAPPING_KEY_TYPE_INCONSISTENT: s = 0xA141; break;
    default:
      // The status stays 0xA142 for every unlisted code; the test decides only whether the trace
      // calls it unknown.
      if (rv >= 0x1000) debug("Code de retour cryptolib inconnu");
      break;
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[getErrMGC  conversion code erreur crypto :0x%hx en code retour : 0x%hx]",
         static_cast<unsigned short>(rv), s);
  return s;
}

// As getErrMGC, but when the result is 0xA000 it asks the reader for its card state to refine it.
// A state status of 68 or 0xA004 gives 0xA004, 0 or 0xA011 keeps 0xA000, and anything else gives
// 0xA00E. Other errors pass through unchanged.
uint16_t getErrMGCWithNomRessourceCPS(const char* pcNomRessource, uint16_t usTypeRessource, unsigned long rv) {
  debug("[getErrMGCWithNomRessourceCPS]");
  uint16_t s = getErrMGC(rv);
  if (s == 0xA000) {
    // Token absent: the reader's card state tells whether the card is out or not a CPS card.
    uint16_t etat_carte = 0;
    const uint16_t r = etatLecteurCPSCrypto(pcNomRessource, usTypeRessource, &etat_carte);
    if (r == 0) {
      // A card the reader holds, usable, that the module shows no token for: still no CPS card
      // to open a session on (never a success without a session).
      s = 0xA000;
    } else if (r == 68 || r == 0xA004) {
      s = 0xA004;
    } else if (r == 0xA011) {
      s = 0xA000;
    } else {
      erreur("Erreur du L_Etat lors du décodage de l'erreur MGC_ERR_CPS_ABS retourné par la crypto"_w1252.c_str());
      s = 0xA00E;
    }
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[getErrMGCWithNomRessourceCPS  code retour : 0x%hx]", s);
  return s;
}

namespace pelv {

// Writes an underscore and a 36-character version-4 UUID with its terminating zero: the buffer
// must hold 38 bytes.
void genereUUID(char* pcTexte) {
  // The initialiser of a static local runs once, so later calls continue the random sequence
  // instead of restarting it; restarting within the same second would repeat the same text.
  static const bool graine = [] {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    return true;
  }();
  (void)graine;
  const char* chiffres = "0123456789abcdef";
  char* p = pcTexte;
  *p++ = '_';
  // i counts UUID characters without the leading underscore: dashes fall at 8, 13, 18 and 23, the
  // version digit at 14. Position 19 takes 8, 9, a or b, from 8 plus two random bits.
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      *p++ = '-';
    } else if (i == 14) {
      *p++ = '4';  // version 4
    } else if (i == 19) {
      *p++ = chiffres[8 + (std::rand() & 3)];  // variant 10xx
    } else {
      *p++ = chiffres[std::rand() & 15];
    }
  }
  *p = '\0';
}

}  // namespace pelv

}  // namespace carte
