// Sessions of the PC/SC readers inside one process: which sessions are open on a reader, which of
// them holds the reader exclusively (the PC/SC transaction across processes comes with it), the
// context the exclusive session keeps, and the session the layer opens for itself.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "codes_pcsc.h"
#include "conversions.h"
#include "transport_pcsc.h"

namespace carte {

namespace {

// One open session. The name only has to be unique on its own reader, while the number is what
// closing, exclusivity and context calls use to find the session again.
struct SessionPCSC {
  std::string nom;
  uint16_t numero;
  // 1 on the session holding the reader, 0 otherwise; it is set and cleared together with the
  // reader's exclusivite.
  uint16_t exclusive;
};

struct T_Ressource {
  uint16_t exclusivite = 0;
  std::vector<SessionPCSC> sessions;  // in order of opening
  // Kept when exclusivity ends or the sessions close; only a reset, a new allocation of the entry
  // or the freeing of the table empties it.
  std::vector<uint8_t> contexte;
};

// The two vectors are indexed differently: G_TabRessources holds reader n at n, entry 0 being
// unused, and G_sNumSessionInterne holds it at n - 1.
struct TablesSessions {
  bool presente = false;
  std::vector<T_Ressource> G_TabRessources;
  std::vector<uint16_t> G_sNumSessionInterne;
};

TablesSessions& tables() {
  static TablesSessions t;
  return t;
}

// Gives the entry of a reader, or nullptr for reader 0, a number beyond the table or an absent
// table. The pointer must not be kept across an allocation, since a resize can move the entries.
T_Ressource* entree(uint16_t usLecteur) {
  TablesSessions& t = tables();
  if (!t.presente || usLecteur == 0 || usLecteur >= t.G_TabRessources.size()) return nullptr;
  return &t.G_TabRessources[usLecteur];
}

// The pointer leads into the reader's vector, so adding or removing a session there invalidates
// it.
SessionPCSC* session(uint16_t usLecteur, uint16_t usNumero) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr) return nullptr;
  for (SessionPCSC& s : r->sessions)
    if (s.numero == usNumero) return &s;
  return nullptr;
}

}  // namespace

// Makes room for reader n and empties its entry, leaving the other readers as they were: n = 3 on
// an empty table gives 4 entries, 0 to 3. If memory runs out the whole table is dropped, the
// sessions of the other readers included.
Statut AllocDynT_Ressource(uint16_t n) {
  TablesSessions& t = tables();
  try {
    if (t.G_TabRessources.size() < static_cast<std::size_t>(n) + 1) t.G_TabRessources.resize(n + 1u);
    t.G_TabRessources[n] = T_Ressource{};
    t.presente = true;
  } catch (const std::bad_alloc&) {
    tracer(CATEGORIE_TORPCSC, PRIORITE_ERREUR, "Erreur d'allocation mémoire..");
    t.G_TabRessources.clear();
    t.presente = false;
    return TOR_ERR_INTERNE;
  }
  return TOR_OK;
}

void FreeDynT_Ressource() {
  tables().G_TabRessources.clear();
  tables().G_TabRessources.shrink_to_fit();
  tables().presente = false;
}

Statut AllouerGlobalesTORPCSC(uint16_t n) { return AllocDynT_Ressource(n); }

// Resets reader n in both tables. Its internal session number goes back to 0, which
// gestion_appels_pcsc takes as a session still to be opened.
Statut AllouerTORPCSC(uint16_t n) {
  if (const Statut s = AllocDynT_Ressource(n); s != TOR_OK) return s;
  try {
    std::vector<uint16_t>& v = tables().G_sNumSessionInterne;
    if (v.size() < n) v.resize(n, 0);
    v[n - 1] = 0;
  } catch (const std::bad_alloc&) {
    return TOR_ERR_INTERNE;
  }
  return TOR_OK;
}

// 0 means that the reader is unknown or has no internal session yet; real numbers start at 1.
uint16_t numero_session_interne(uint16_t usLecteur) {
  const std::vector<uint16_t>& v = tables().G_sNumSessionInterne;
  return usLecteur == 0 || usLecteur > v.size() ? 0 : v[usLecteur - 1];
}

int isSessionOuverte(const char* pcNom, uint16_t usLecteur) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr || pcNom == nullptr) return 0;
  return std::any_of(r->sessions.begin(), r->sessions.end(),
                     [&](const SessionPCSC& s) { return s.nom == pcNom; })
             ? 1
             : 0;
}

// An unknown reader counts as 0 sessions with TOR_OK, so the status does not tell it from a reader
// without sessions.
Statut usGetCompteurSessions(uint16_t usLecteur, uint16_t* pusNombre) {
  T_Ressource* r = entree(usLecteur);
  *pusNombre = r == nullptr ? 0 : static_cast<uint16_t>(r->sessions.size());
  return TOR_OK;
}

// Takes the highest number in use over all readers, plus one: sessions 1 and 2 on one reader and 5
// on another give 6, and no session at all gives 1. The number is reserved only once usAddSession
// has stored it.
Statut usGetNumNouvelleSession(uint16_t* pusNumero) {
  uint16_t max = 0;
  for (const T_Ressource& r : tables().G_TabRessources)
    for (const SessionPCSC& s : r.sessions) max = std::max(max, s.numero);
  *pusNumero = static_cast<uint16_t>(max + 1);
  return TOR_OK;
}

Statut usCalculNumSession(uint16_t, uint16_t* pusNumero) { return usGetNumNouvelleSession(pusNumero); }

Statut usAddSession(const char* pcNom, uint16_t usLecteur, uint16_t usNumero) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr) return TOR_ERR_INTERNE;
  try {
    r->sessions.push_back(SessionPCSC{pcNom, usNumero, 0});
  } catch (const std::bad_alloc&) {
    return TOR_ERR_INTERNE;
  }
  return TOR_OK;
}

// Leaves the reader's exclusivite untouched, so the holder must not be removed this way: the
// reader would stay marked as taken with no session left to match. PCSC_FermerSession checks this
// first.
Statut usSupprSession(uint16_t usLecteur, uint16_t usNumero) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr) return TOR_NON_CONNECTE;
  const auto it = std::find_if(r->sessions.begin(), r->sessions.end(),
                               [&](const SessionPCSC& s) { return s.numero == usNumero; });
  if (it == r->sessions.end()) return TOR_NON_CONNECTE;
  r->sessions.erase(it);
  return TOR_OK;
}

// Without a table the answer is 1, as if the reader were taken, which makes PCSC_DebutExclusivite
// refuse. With a table, an unknown reader gives 0.
uint16_t isExcl(uint16_t usLecteur) {
  if (!tables().presente) return 1;
  T_Ressource* r = entree(usLecteur);
  return r == nullptr ? 0 : r->exclusivite;
}

// Unlike isExcl, an absent table gives false here: only an exclusivity really recorded counts.
bool ExclusiviteAccordee(uint16_t usLecteur) {
  const T_Ressource* r = entree(usLecteur);
  return r != nullptr && r->exclusivite == 1;
}

// Marks both the session and its reader, without looking for an earlier holder; the caller checks
// isExcl beforehand.
Statut usSetExcl(uint16_t usLecteur, uint16_t usNumero) {
  SessionPCSC* s = session(usLecteur, usNumero);
  if (s == nullptr) return TOR_NON_CONNECTE;
  s->exclusive = 1;
  entree(usLecteur)->exclusivite = 1;
  return TOR_OK;
}

// Clears the mark on all the reader's sessions, so the caller need not know which one held it.
Statut usEffaceExcl(uint16_t usLecteur) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr) return TOR_TABLE_SESSIONS_ABSENTE;
  r->exclusivite = 0;
  for (SessionPCSC& s : r->sessions) s.exclusive = 0;
  return TOR_OK;
}

uint16_t isSessionExcl(uint16_t usLecteur, uint16_t usNumero) {
  const SessionPCSC* s = session(usLecteur, usNumero);
  return s == nullptr ? 0 : s->exclusive;
}

int sessionExiste(uint16_t usLecteur, uint16_t usNumero) { return session(usLecteur, usNumero) != nullptr; }

// Replaces the former context with a copy of the caller's bytes; a length of 0 leaves it empty.
Statut usSetContexte(uint16_t usLecteur, const uint8_t* pucContexte, const uint16_t* pusLongueur) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr) return TOR_TABLE_SESSIONS_ABSENTE;
  try {
    r->contexte.assign(pucContexte, pucContexte + *pusLongueur);
  } catch (const std::bad_alloc&) {
    return TOR_ERR_INTERNE;
  }
  return TOR_OK;
}

// The caller says how much room it has: a context that does not fit is not copied (its length
// is given so that the caller can ask again), never written past the buffer.
Statut usGetContexte(uint16_t usLecteur, uint8_t* pucTampon, uint16_t usCapacite, uint16_t* pusLongueur) {
  T_Ressource* r = entree(usLecteur);
  if (r == nullptr) return TOR_TABLE_SESSIONS_ABSENTE;
  *pusLongueur = static_cast<uint16_t>(r->contexte.size());
  if (r->contexte.size() > usCapacite) return TOR_ERR_LONGUEUR_REPONSE;
  std::copy(r->contexte.begin(), r->contexte.end(), pucTampon);
  return TOR_OK;
}

// Empties each entry but keeps the table and its size. The PC/SC connections and the internal
// session numbers are not touched.
void RazSessionExcluTORPCSC() {
  for (T_Ressource& r : tables().G_TabRessources) r = T_Ressource{};
}

void PCSC_FreeDyna() {
  tables().G_sNumSessionInterne.clear();
  FreeDynT_Ressource();
}

// The sessions of a reader share one PC/SC connection: the first one opened makes it, the
// following ones only add an entry. A name already open on the reader is refused before anything
// is changed.
Statut PCSC_OuvrirSession(uint16_t usLecteur, const char* pcNom, uint16_t* pusSession, uint8_t* pucLecteur) {
  *pusSession = 0;
  *pucLecteur = 0;
  if (isSessionOuverte(pcNom, usLecteur)) return TOR_SESSION_OUVERTE;
  uint16_t numero = 0;
  uint16_t nombre = 0;
  usCalculNumSession(usLecteur, &numero);
  usGetCompteurSessions(usLecteur, &nombre);
  if (nombre == 0) {
    if (const Statut s = ConvertCrPCSC(usLecteur, usPCSC_Connexion(usLecteur)); s != TOR_OK) return s;
  }
  if (usAddSession(pcNom, usLecteur, numero) != TOR_OK) {
    // The connection is undone only if this call made it; with other sessions open it is still
    // theirs. An unknown reader that did connect also ends here, since it counted 0 sessions and
    // has no entry to add to.
    if (nombre == 0) usPCSC_Deconnexion(usLecteur);
    return TOR_ERR_INTERNE;
  }
  *pusSession = numero;
  *pucLecteur = static_cast<uint8_t>(usLecteur);
  return TOR_OK;
}

// The holder must end its exclusivity before closing. An unknown session passes that test, as
// isSessionExcl gives 0 for it, and is then refused by usSupprSession.
Statut PCSC_FermerSession(uint16_t usLecteur, uint16_t usSession) {
  if (isSessionExcl(usLecteur, usSession)) return TOR_EXCLUSIVITE_PRISE;
  if (const Statut s = usSupprSession(usLecteur, usSession); s != TOR_OK) return s;
  uint16_t nombre = 0;
  usGetCompteurSessions(usLecteur, &nombre);
  // Counted after the removal: with two sessions open, closing the first keeps the connection and
  // closing the second ends it. The session stays removed even if the disconnection fails.
  if (nombre == 0) return ConvertCrPCSC(usLecteur, usPCSC_Deconnexion(usLecteur));
  return TOR_OK;
}

// The marks are set before the PC/SC transaction is requested, which also proves that the session
// exists; a wrong number therefore never reaches the reader.
Statut PCSC_DebutExclusivite(uint16_t usLecteur, uint16_t usSession) {
  if (usPCSC_EstConnecte(usLecteur) == 0) return TOR_NON_CONNECTE;
  if (isExcl(usLecteur) == 1) return TOR_EXCLUSIVITE_PRISE;
  if (usSetExcl(usLecteur, usSession) != TOR_OK) return TOR_NON_CONNECTE;
  const Statut s = ConvertCrPCSC(usLecteur, usPCSC_SetExclusivity(usLecteur));
  if (s == TOR_OK) return TOR_OK;
  // Takes the marks back and releases the reader, but returns the status of the first failure
  // rather than that of the release.
  if (usEffaceExcl(usLecteur) == TOR_OK) ConvertCrPCSC(usLecteur, usPCSC_RelExclusivity(usLecteur));
  return s;
}

// Takes no session number: whichever session holds the reader loses it.
Statut PCSC_FinExclusivite(uint16_t usLecteur) {
  Statut s = usEffaceExcl(usLecteur);
  if (s == TOR_OK) s = ConvertCrPCSC(usLecteur, usPCSC_RelExclusivity(usLecteur));
  // Tested last so that the marks are cleared even for a disconnected reader; this status then
  // replaces the one obtained above.
  if (usPCSC_EstConnecte(usLecteur) == 0) return TOR_NON_CONNECTE;
  return s;
}

Statut PCSC_LitContexte(uint16_t usLecteur, uint16_t usSession, uint8_t* pucTampon, uint16_t usCapacite,
                        uint16_t* pusLongueur) {
  if (!isSessionExcl(usLecteur, usSession)) return TOR_SANS_EXCLUSIVITE;
  return usGetContexte(usLecteur, pucTampon, usCapacite, pusLongueur);
}

Statut PCSC_EcritContexte(uint16_t usLecteur, uint16_t usSession, const uint8_t* pucContexte,
                          const uint16_t* pusLongueur) {
  if (!isSessionExcl(usLecteur, usSession)) return TOR_SANS_EXCLUSIVITE;
  return usSetContexte(usLecteur, pucContexte, pusLongueur);
}

Statut OuvrirSessionPCSC(uint16_t usLecteur, const char* pcNom, uint16_t* pusSession, uint8_t* pucLecteur) {
  return PCSC_OuvrirSession(usLecteur, pcNom, pusSession, pucLecteur);
}
Statut FermerSessionPCSC(uint16_t usLecteur, uint16_t usSession) { return PCSC_FermerSession(usLecteur, usSession); }
Statut DebutExcluPCSC(uint16_t usLecteur, uint16_t usSession) { return PCSC_DebutExclusivite(usLecteur, usSession); }
Statut FinExcluPCSC(uint16_t usLecteur) { return PCSC_FinExclusivite(usLecteur); }
Statut LireContextePCSC(uint16_t usLecteur, uint16_t usSession, uint8_t* pucTampon, uint16_t usCapacite,
                        uint16_t* pusLongueur) {
  return PCSC_LitContexte(usLecteur, usSession, pucTampon, usCapacite, pusLongueur);
}
Statut EcrireContextePCSC(uint16_t usLecteur, uint16_t usSession, const uint8_t* pucContexte,
                          const uint16_t* pusLongueur) {
  return PCSC_EcritContexte(usLecteur, usSession, pucContexte, pusLongueur);
}
Statut EchangePCSC(uint16_t usLecteur, uint16_t usSession, uint16_t usType, const uint8_t* pucMessage,
                   uint16_t usLgMessage, uint8_t* pucReponse, uint16_t* pusLgReponse) {
  return PCSC_Echange(usLecteur, usSession, usType, pucMessage, usLgMessage, pucReponse, pusLgReponse);
}

// An invalid reader number gives code 0 with TOR_OK; the check comes first because lecteur() is
// then indexed with that number.
Statut RecupErreurPCSC(uint16_t usLecteur, uint16_t* pusCode) {
  *pusCode = controle_num_lect(usLecteur) == TOR_OK ? lecteur(usLecteur).G_usErrRMPcsc : 0;
  return TOR_OK;
}

// Gives the layer its own exclusive session on the reader when G_sFlagGestionExclu is 1, and does
// nothing otherwise. The session is opened once and its number remembered, so later calls only
// take the exclusivity again if it was released.
Statut gestion_appels_pcsc(uint16_t usLecteur) {
  if (etat_torval().G_sFlagGestionExclu != 1) return TOR_OK;
  std::vector<uint16_t>& internes = tables().G_sNumSessionInterne;
  if (usLecteur == 0 || usLecteur > internes.size()) return TOR_NON_INIT;
  if (internes[usLecteur - 1] == 0) {
    char nom[16] = "TORVAL";
    // The number written after the six letters is the reader's plus one, on two positions; the NUL
    // at index 8 ends the name there.
    UC_ShortToAsciiDeci(static_cast<uint16_t>(usLecteur + 1), nom + 6, 2);
    nom[8] = '\0';
    uint16_t numero = 0;
    uint8_t lu = 0;
    if (const Statut s = PCSC_OuvrirSession(usLecteur, nom, &numero, &lu); s != TOR_OK) return s;
    internes[usLecteur - 1] = numero;
  }
  // Skipped when the reader is already marked, because PCSC_DebutExclusivite would answer
  // TOR_EXCLUSIVITE_PRISE.
  if (isExcl(usLecteur) != 1) return PCSC_DebutExclusivite(usLecteur, internes[usLecteur - 1]);
  return TOR_OK;
}

}  // namespace carte
