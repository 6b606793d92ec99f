// The card management's readers, resources and sessions.
#include "lecteurs_mgc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "codes_mgc.h"
#include "cp1252.h"
#include "gestion_cartes.h"
#include "utilitaires_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// Finds the reader that holds the wanted card, opens a session on it and turns the lower layers'
// codes into those of the card management. The two exported functions check the state and
// arguments, then hand over to ListeLecteursMGC and InfosLecteurMGC. sessionCarte runs the full
// chain: rechercheRessource picks the reader by name or detection, lecture_Init gets its number,
// ouvrirSession takes the session and exclusivity, and finExclu releases it. Sessions sit in a
// table of etat_mgc indexed by reader number minus one, which agrandir_sessions must have grown
// before session() is used.
void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
void erreur(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte); }

// The name error of the kind sought.
Statut erreur_nom(uint16_t type) {
  if (type == CARTE_ORBILE) return MGC_ERR_NOM_ORBILE;
  if (type == CARTE_CPS) return MGC_ERR_NOM_CPS;
  // Every other kind ends here, CARTE_TERMINAL included, so a missing name for it is reported as a
  // wrong kind.
  return MGC_ERR_TYPE_CARTE;
}

bool terminal(uint8_t mode) { return mode == 3 || mode == 4; }

// The card present against the kind sought.
Statut controle_type(const InfosLecteur& i, uint16_t type) {
  switch (i.type_carte) {
    case 0:
      // In access modes 3 and 4 a type_carte of 0 is not held against the reader, whatever kind is
      // sought.
      if (terminal(i.mode_acces)) return 0;
      return type == CARTE_ORBILE ? MGC_ERR_ORBILE_ABSENTE : type == CARTE_CPS ? MGC_ERR_CPS_ABSENTE : 0;
    case 1:
      return type == CARTE_CPS ? MGC_ERR_CPS_ABSENTE : 0;
    case 2:
      return type == CARTE_ORBILE ? MGC_ERR_PAS_ORBILE : 0;
    case 3:
      return type == CARTE_ORBILE ? MGC_ERR_PAS_ORBILE : type == CARTE_CPS ? MGC_ERR_CPS_ABSENTE : 0;
    case 4:
      return terminal(i.mode_acces) ? 0 : MGC_ERR_CARTE_ABSENTE;
    default:
      return 0;
  }
}

// Reader numbers start at 1, so 0 must be turned away before this call. The reference holds only
// until the table is next grown, since realloc may move it.
SessionLecteurMGC& session(uint16_t lecteur) { return etat_mgc().g_session_lecteur[lecteur - 1]; }

Statut exclusivite(uint16_t lecteur) {
  debug("API = GEST_DebutExclu start ... ");
  const Statut s = GEST_DebutExclu(lecteur, session(lecteur).usSession, 3);
  debug("API = GEST_DebutExclu end ... code retour : 0x%hx", s);
  return s;
}

}  // namespace

Statut agrandir_sessions(uint16_t n) {
  EtatMGC& m = etat_mgc();
  if (m.g_session_lecteur != nullptr && n <= m.G_ausNbLecteurs) return 0;
  // Number of records to keep. It is 0 when there is no table yet, so that the whole new block
  // gets cleared.
  const uint16_t avant = m.g_session_lecteur != nullptr ? m.G_ausNbLecteurs : 0;
  // At least one record is asked for, because realloc with a size of 0 has no portable result.
  auto* t = static_cast<SessionLecteurMGC*>(std::realloc(m.g_session_lecteur, std::max<std::size_t>(n, 1) * sizeof(SessionLecteurMGC)));
  // On failure the old block is still valid, and both pointer and count are left as they were.
  if (t == nullptr) {
    erreur("Probleme d allocation memoire");
    return MGC_ERR_GENERALE;
  }
  // Only the added records are cleared: going from 2 to 5 zeroes indexes 2 to 4 and keeps the open
  // sessions. A usSession of 0 is what ouvrirSession takes for no session.
  std::memset(static_cast<void*>(t + avant), 0, (std::max<std::size_t>(n, 1) - avant) * sizeof(SessionLecteurMGC));
  m.g_session_lecteur = t;
  m.G_ausNbLecteurs = std::max<uint16_t>(n, avant);
  return 0;
}

// Called with a null table to obtain just the number of readers, then with a table of that size;
// chercheRessourceInconnue does both in turn.
uint16_t ListeLecteursMGC(void* pTable, uint16_t* pusNombre) {
  entree_mgc("[ListeLecteursMGC]");
  debug(pTable != nullptr ? "API = L_Liste  Lecteurs start ... " : "API = L_ListeLecteurs start ... ");
  Statut s = L_ListeLecteurs(TYPE_LECTEUR_PCSC, static_cast<InfosLecteur*>(pTable), pusNombre);
  debug("API = L_ListeLecteurs end ... code retour : 0x%hx", s);
  // 0 is passed on as it is; any other code is converted, with 0 as reader number because the list
  // concerns no single reader.
  if (s != 0) s = usConvCRTOR_CRMGC(s, 0, CONTEXTE_LECTEUR, FORME_ERREUR);
  sortie_mgc("[ListeLecteursMGC]");
  return s;
}

Statut chercheRessourceInconnue(uint16_t usType, InfosLecteur* pInfos) {
  entree_mgc("%s", "Début détection automatique ..."_w1252.c_str());
  uint16_t nombre = 0;
  Statut s = ListeLecteursMGC(nullptr, &nombre);
  std::vector<InfosLecteur> table;
  // A list that succeeds with no reader in it is treated like the explicit code, so callers have
  // one case to handle.
  if (s == MGC_AUCUN_LECTEUR || (s == 0 && nombre == 0)) {
    erreur("Aucun lecteur est detecte");
    s = MGC_AUCUN_LECTEUR;
  }
  if (s == 0) s = agrandir_sessions(nombre);
  if (s == 0) {
    // The allocation failure is turned into a code here so that no exception leaves the function.
    try {
      table.resize(nombre);
    } catch (const std::bad_alloc&) {
      s = MGC_ERR_GENERALE;
    }
  }
  if (s == 0) {
    entree_mgc("%d lecteurs détectes"_w1252.c_str(), nombre);
    s = ListeLecteursMGC(table.data(), &nombre);
    // The number of readers can change between the two calls. If 2 were counted and 3 are now
    // reported, the searches below still stop at the 2 records held.
    nombre = std::min<uint16_t>(nombre, static_cast<uint16_t>(table.size()));
  }
  if (s == 0) {
    if (usType == CARTE_ORBILE || usType == CARTE_CPS) {
      const bool orbile = usType == CARTE_ORBILE;
      debug(orbile ? "Recherche d'une carte de type Orbile" : "Recherche d'une carte de type CPS");
      uint16_t trouves = 0;
      const uint16_t indice = orbile ? UC_nbCarteOrbile(table.data(), nombre, &trouves)
                                     : UC_nbCarteCPS(table.data(), nombre, &trouves);
      // Detection accepts exactly one matching card. With two there is no ground for choosing, and
      // MGC_ERR_DETECTION is returned.
      if (trouves == 1) {
        debug(orbile ? "Ressource Orbile détectée"_w1252.c_str() : "Ressource CPS détectée"_w1252.c_str());
        *pInfos = table[indice];
      } else if (trouves == 0) {
        erreur(orbile ? "Carte Orbile Absente" : "Carte CPS Absente");
        s = orbile ? MGC_ERR_ORBILE_ABSENTE : MGC_ERR_CPS_ABSENTE;
      } else {
        erreur("Plus d'une carte est detecté"_w1252.c_str());
        s = MGC_ERR_DETECTION;
      }
    } else if (usType == CARTE_TERMINAL) {
      // The first match wins here, unlike for cards: the name must contain " TL " and its slot
      // number must be 1.
      const auto t = std::find_if(table.begin(), table.begin() + nombre, [](const InfosLecteur& l) {
        return std::strstr(l.nom_ressource, " TL ") != nullptr && ucGetSlot(l.nom_ressource) == 1;
      });
      if (t != table.begin() + nombre) {
        debug("Ressource Lecteur détectée"_w1252.c_str());
        *pInfos = *t;
      } else {
        erreur("Aucun TL/TLA n est detecte");
        s = MGC_ERR_DETECTION;
      }
    } else {
      erreur("Le type de carte recherché ne correspond pas avec ceux existant"_w1252.c_str());
      s = MGC_ERR_TYPE_CARTE;
    }
  }
  // Whatever step failed, the caller gets a blank record and not one left from a partial search.
  if (s != 0) *pInfos = InfosLecteur{};
  sortie_mgc("%s", "Fin détection automatique ..."_w1252.c_str());
  return s;
}

Statut rechercheRessource(const char* pcNom, uint16_t usType, InfosLecteur* pInfos) {
  Statut s = 0;
  const bool sans_nom = pcNom == nullptr || pcNom[0] == '\0';
  if (sans_nom) {
    debug("Nom de ressource non renseigné"_w1252.c_str());
    // Without a name, the search goes on only when automatic detection is switched on; otherwise
    // the missing name is itself the error.
    if (etat_mgc().G_detectionAuto != 1) return erreur_nom(usType);
    s = chercheRessourceInconnue(usType, pInfos);
  } else {
    // The length is measured over 256 bytes at most, so an overlong or unterminated name is
    // refused without being read to its end.
    if (::strnlen(pcNom, 256) > 255) return erreur_nom(usType);
    debug("API = L_InfosLecteur start ... ");
    s = L_InfosLecteur(pcNom, pInfos);
    debug("API = L_InfosLecteur end ... code retour : 0x%hx", s);
    // Needed on this route only: detection has already chosen the reader by the kind sought.
    if (s == 0) s = controle_type(*pInfos, usType);
  }
  if (s == 0) {
    // Mode 4 is folded into 3 once the kind check is done, so later steps such as lecture_Init
    // have a single value to handle.
    if (pInfos->mode_acces == 4) pInfos->mode_acces = 3;
    // Found by detection, the name given counts as the reader's own.
    const char* donne = sans_nom ? pInfos->nom_ressource : pcNom;
    if (std::strcmp(donne, pInfos->nom_ressource) != 0)
      debug("Nom de ressource utilise :%s, alias %s, access %d", donne, pInfos->nom_ressource, pInfos->mode_acces);
    else
      debug("Nom de ressource utilise :%s, access:%d", donne, pInfos->mode_acces);
    return 0;
  }
  // Two lower-layer codes become the name error of the kind sought. The others leave unconverted,
  // and InfosLecteurMGC converts them afterwards.
  if (s == TOR_ERR_PARAM || s == TOR_LECTEUR_INCONNU) return erreur_nom(usType);
  return s;
}

// Reads the name from its end and returns the word before the last one as a number, or what
// follows "(" if that comes first. "X TL 1 0" gives 1, "X (1 0)" gives 1 and "X (12)" gives 12.
// 255 means no usable number, as for a null name.
uint8_t ucGetSlot(const char* pcNom) {
  std::string lu;  // backwards
  bool blanc = false, arrete = false;
  for (std::size_t i = pcNom != nullptr ? std::strlen(pcNom) : 0; i > 0; --i) {
    const char c = pcNom[i - 1];
    if (c == ')') continue;
    if (c == '(') {
      arrete = true;
      break;
    }
    if (c == ' ') {
      if (blanc) {
        arrete = true;
        break;
      }
      blanc = true;
      // The first blank met from the end shows that what was gathered is the last word, which is
      // not the slot, so it is thrown away.
      lu.clear();
      continue;
    }
    lu.push_back(c);
  }
  // Reaching the start of the name is only a warning: "12 0" still gives 12.
  if (!arrete) tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s", "Pas de slot trouvé dans le FriendlyName"_w1252.c_str());
  // Two digits at most keep the result at 99 or below, so a real slot cannot be confused with 255.
  if (lu.empty() || lu.size() > 2) return 255;
  int v = 0;
  // The characters were gathered backwards; walking them in reverse restores the order, so "01"
  // gives 1.
  for (auto it = lu.rbegin(); it != lu.rend(); ++it) {
    if (*it < '0' || *it > '9') return 255;
    v = v * 10 + (*it - '0');
  }
  return static_cast<uint8_t>(v);
}

Statut lecture_Init(uint8_t ucModeAcces, uint16_t usType, const InfosLecteur* pInfos, uint16_t* pusLecteur) {
  uint16_t coupleur = 1;
  if (ucModeAcces == 3) {
    // In access mode 3 the kind decides the coupler: 1 for CARTE_CPS, 2 for anything else. Mode 1
    // keeps 1 for every kind.
    coupleur = usType == CARTE_CPS ? 1 : 2;
    debug("Mode d'accès TRELM TL"_w1252.c_str());
  } else if (ucModeAcces == 1) {
    debug("Mode d'accès FULL PC/CS ou TRELM PC/CS"_w1252.c_str());
  } else {
    // Mode 4 is refused too, so callers must bring it down to 3 first.
    return MGC_ERR_GENERALE;
  }
  const EtatMGC& m = etat_mgc();
  debug("API = L_Init start ... ");
  const Statut s = L_Init(pInfos->nom_ressource, coupleur, m.tempoExcluOT, m.repetitionExcluOT, pusLecteur);
  debug("API = L_Init end ... code retour : 0x%hx", s);
  if (s != 0) return s;
  // The number returned may lie beyond the readers counted so far, and the session table has to
  // cover it before any session is opened.
  return agrandir_sessions(*pusLecteur);
}

// With iExclusivite at 0 the call only makes sure a session exists; otherwise it also takes
// exclusivity, renewing the session once if the manager no longer accepts it.
Statut ouvrirSession(uint16_t usLecteur, int iExclusivite) {
  if (usLecteur == 0) return MGC_ERR_GENERALE;
  // Repeated here because lecture_Init returns before growing the table when its code is not 0,
  // even one that notError lets through.
  if (const Statut s = agrandir_sessions(usLecteur); s != 0) return s;
  const char* application = etat_mgc().G_acApplicationMGC;
  if (session(usLecteur).usSession != 0) {
    if (iExclusivite == 0) return 0;
  } else {
    GEST_GestionExterne();
    debug("API = GEST_OuvrirSession start, numlect = %i ", usLecteur);
    const Statut s =
        GEST_OuvrirSession(usLecteur, application, &session(usLecteur).usSession, session(usLecteur).aucReste);
    debug("API = GEST_OuvrirSession end ... code retour : 0x%hx", s);
    // A warning from the opening does not stop the exclusivity request; the code returned is then
    // that of the request.
    if (iExclusivite == 0 || !(notError(s) || warnMGC(s))) return s;
  }
  Statut s = exclusivite(usLecteur);
  // Only these two codes lead to a renewal. Success and all other errors go straight back to the
  // caller.
  if (s != TOR_NON_CONNECTE && s != TOR_ERR_GESTIONNAIRE) return s;
  SessionLecteurMGC& rec = session(usLecteur);
  if (rec.usSession == 0) return s;
  // The manager lost the session (or failed): it is renewed once.
  debug("API = GEST_FermerSession start numlect = %i, num_session = %i... ", usLecteur, rec.usSession);
  const Statut fermee = GEST_FermerSession(usLecteur, rec.usSession);
  debug("API = GEST_FermerSession end ... code retour : 0x%hx", fermee);
  debug("API = GEST_OuvrirSession start ... ");
  s = GEST_OuvrirSession(usLecteur, application, &rec.usSession, rec.aucReste);
  debug("API = GEST_OuvrirSession end ... code retour : 0x%hx num_session = %i", s, rec.usSession);
  // The detail fetched here goes to the trace only; the caller receives the code of the failed
  // opening.
  if (!notError(s)) {
    debug("API = GEST_RecupErreur start ... ");
    uint16_t detail = 0;
    const Statut lu = GEST_RecupErreur(usLecteur, &detail);
    debug("API = GEST_RecupErreur end ... code retour : 0x%hx", lu);
    if (lu == 0)
      debug("GEST_RecupErreur suite echec API GEST_OuvrirSession, ... code erreur : 0x%hx num_session = %i", detail,
            rec.usSession);
    return s;
  }
  // The second attempt is final: its code is returned as it is, so there is no endless renewal.
  return exclusivite(usLecteur);
}

// Tells whether the same card stayed powered between two snapshots: state counter, start count,
// ATR and serial number must all agree. A snapshot in another state than ETAT_SOUS_TENSION matches
// nothing, not even itself.
bool SessionCarte::meme_que(const SessionCarte& o) const {
  return etat == ETAT_SOUS_TENSION && o.etat == etat && o.compteur == compteur && o.demarrage == demarrage &&
         std::memcmp(o.atr, atr, sizeof atr) == 0 && std::memcmp(o.num_serie, num_serie, sizeof num_serie) == 0;
}

Statut sessionCarte(const char* pcNom, uint16_t usType, SessionCarte* pSession) {
  *pSession = SessionCarte{};
  pSession->demarrage = demarrages_mgc();
  InfosLecteur infos{};
  uint16_t numero = 0;
  Statut s = rechercheRessource(pcNom, usType, &infos);
  // The fold of mode 4 is repeated because lecture_Init rejects that value.
  if (s == 0) s = lecture_Init(infos.mode_acces == 4 ? 3 : infos.mode_acces, usType, &infos, &numero);
  if (notError(s)) s = ouvrirSession(numero, 1);
  if (notError(s)) {
    debug("API = L_CompteurEtat start ... ");
    s = L_CompteurEtat(numero, &pSession->etat, &pSession->compteur);
    debug("API = L_CompteurEtat end ... code retour : 0x%hx, etat : 0x%hx, compteur : 0x%hx", s,
          static_cast<uint16_t>(pSession->etat), static_cast<uint16_t>(pSession->compteur));
  }
  // The card's identity is copied only after a plain 0 and for a valid reader number; otherwise
  // both fields keep the values of the reset above.
  if (s == 0 && controle_num_lect(numero) == TOR_OK) {
    const EtatLecteur& l = lecteur(numero);
    std::memcpy(pSession->atr, l.G_sAtrCarte, sizeof pSession->atr);
    std::memcpy(pSession->num_serie, l.G_sTabNumSerie, sizeof pSession->num_serie);
  }
  // Runs on every path, so exclusivity is not kept after a failure. If no reader number was
  // obtained, numero is still 0 and finExclu does nothing.
  finExclu(numero);
  return s;
}

void finExclu(uint16_t usLecteur) {
  if (usLecteur == 0) return;
  GEST_FinExclu(usLecteur);
  debug("Fin Exclu");
}

Statut checkEtat(uint16_t usLecteur, uint8_t* pucEtat, int iStrict) {
  *pucEtat = 0;
  debug("API = L_Etat start ... ");
  Statut s = L_Etat(usLecteur, pucEtat);
  // This code is tried once more, and a success on the second call is traced as a probable restart
  // of the reader. A second failure is returned.
  if (s == TOR_ERR_GESTIONNAIRE) {
    s = L_Etat(usLecteur, pucEtat);
    if (s == 0)
      tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "%s",
             "Warning : Le lecteur TL a probablement été rebooté"_w1252.c_str());
  }
  if (s == 0) {
    // The call succeeded but the state itself becomes an error code; *pucEtat keeps the raw state
    // for callers that need it.
    if (*pucEtat == ETAT_ABSENTE) {
      debug("EtatCarte = CARTE_ABSENTE (0x03)");
      s = MGC_ERR_CARTE_ABSENTE;
    } else if (*pucEtat == ETAT_MUETTE) {
      debug("Carte muette");
      s = TOR_CARTE_MUETTE;
    } else if (iStrict == 1 && *pucEtat != ETAT_PRESENTE && *pucEtat != ETAT_SOUS_TENSION) {
      erreur("Carte Invalide");
      s = MGC_ERR_CPS_INVALIDE;
    }
  }
  debug("API = L_Etat end ... code retour : 0x%hx,  (L_Etat=0x%hx)", s, static_cast<uint16_t>(*pucEtat));
  return s;
}

Statut natureCarte(uint16_t usLecteur, uint16_t usContexte, char* pcQuatre, char* pcVingt, char* pcNature) {
  debug("Determination de la nature physique de la carte");
  T_TORVAL_Gen gen{};
  Statut s = M_InfoGen(usLecteur, &gen);
  const bool orbile = usContexte == 1;
  // The layer's warning bits ride in the high byte: the low byte tells the card gone.
  if ((s & 0xFF) == TOR_CARTE_ABSENTE) {
    erreur("Carte arrachée"_w1252.c_str());
    s = orbile ? MGC_ERR_ORBILE_ABSENTE : MGC_ERR_CARTE_ABSENTE;
  } else if (notError(s)) {
    // Bit 0x8000, any bit of 0x1C00, or both bits of 0x0300 make the card unusable. 0x0100 alone
    // passes, 0x0300 does not.
    if ((s & 0x8000) != 0 || (s & 0x1C00) != 0 || (s & 0x0300) == 0x0300) {
      erreur("Carte invalide");
      s = orbile ? MGC_ERR_ORBILE_INVALIDE : MGC_ERR_CARTE_INUTILISABLE;
    } else {
      debug("Mise a jour de la nature de la carte");
      // Bit 0x2000 is tested first, so 0x6000 gives 'T' and not 'D'; with neither bit the result
      // is 'R'.
      if (pcNature != nullptr) *pcNature = (s & 0x2000) != 0 ? 'T' : (s & 0x4000) != 0 ? 'D' : 'R';
      // The remaining warning bits are dropped, so callers can compare the code with 0.
      s = 0;
    }
    // The general information's 4-character field (byte 15) and 20-character field (byte 19).
    const auto* octets = reinterpret_cast<const char*>(&gen);
    // Both fields are copied without a terminator, even for a card just judged unusable. When the
    // card is gone or the read failed, the caller's places are not touched.
    if (pcQuatre != nullptr) std::memcpy(pcQuatre, octets + 15, 4);
    if (pcVingt != nullptr) std::memcpy(pcVingt, octets + 19, 20);
  }
  debug("Determination de la nature physique de la carte usRet=0x%hx", s);
  return s;
}

Statut InfosLecteurMGC(const char* pcNom, uint16_t usType, InfosLecteur* pInfos, uint8_t* pucIdent,
                       uint16_t* pusLgIdent) {
  entree_mgc("[InfosLecteurMGC]");
  *pInfos = InfosLecteur{};
  Statut s = rechercheRessource(pcNom, usType, pInfos);
  // The identity is read only in access mode 1 and when both places are given; otherwise they are
  // left unchanged. The buffer must hold TAILLE_IDENT_LECTEUR bytes, all of which are cleared
  // first.
  if (s == 0 && pucIdent != nullptr && pusLgIdent != nullptr && pInfos->mode_acces == 1) {
    std::memset(pucIdent, 0, TAILLE_IDENT_LECTEUR);
    *pusLgIdent = 0;
    debug("API = L_InfosIdentLect start ... ");
    s = L_InfosIdentLect(pInfos->nom_ressource, reinterpret_cast<IdentiteLecteur*>(pucIdent), pusLgIdent);
    debug("API = L_InfosIdentLect end ... code retour : 0x%hx", s);
  }
  // The buffer is filled through a cast to IdentiteLecteur, so the build stops if that structure
  // outgrows it.
  static_assert(sizeof(IdentiteLecteur) <= TAILLE_IDENT_LECTEUR);
  const bool nomme = pcNom != nullptr && pcNom[0] != '\0';
  // The codes listed first already belong to this layer and are kept, as converting them again
  // could change their meaning. All others go through the conversion, 0 included.
  switch (s) {
    case MGC_ERR_CPS_ABSENTE:
    case MGC_ERR_ORBILE_ABSENTE:
    case MGC_ERR_PAS_ORBILE:
    case MGC_ERR_DETECTION:
    case MGC_AUCUN_LECTEUR:
    case MGC_ERR_NON_INITIALISE:
    case MGC_ERR_RESSOURCE_INTROUVABLE:
    case MGC_ERR_TYPE_CARTE:
    case MGC_ERR_LG_INFOS_NUL:
      break;
    case MGC_ERR_NOM_CPS:
    case MGC_ERR_NOM_ORBILE:
      // A name error stands when the caller gave a name; without one it is converted like a
      // lower-layer code.
      if (nomme) break;
      [[fallthrough]];
    default:
      debug("le code erreur a convertir :0x%hx", s);
      s = usConvCRTOR_CRMGC(s, pInfos->num_lect, CONTEXTE_LECTEUR, FORME_ERREUR);
  }
  sortie_mgc("[InfosLecteurMGC]");
  return s;
}

}  // namespace carte

using namespace carte;

uint16_t MGC_ListeLecteurs(InfosLecteur* pTable, uint16_t* pusNombre) {
  entree_mgc("[API = MGC_ListeLecteurs]");
  Statut s = 0;
  // Tested before anything else, so that no lower layer is called until the card management is
  // initialised.
  if (etat_mgc().FLAG_MGC_INIT != 1) {
    debug("MGC non initialisé"_w1252.c_str());
    s = MGC_ERR_NON_INITIALISE;
  } else {
    s = ListeLecteursMGC(pTable, pusNombre);
  }
  sortie_mgc("[API = MGC_ListeLecteurs   code retour : 0x%hx]", s);
  return s;
}

uint16_t MGC_InfosLecteur(const char* pcNomRessource, uint16_t usTypeCarte, InfosLecteur* pInfos,
                          uint8_t* pucIdentification, uint16_t* pusLgIdentification) {
  entree_mgc("[API = MGC_InfosLecteur]");
  Statut s = 0;
  if (etat_mgc().FLAG_MGC_INIT != 1) {
    debug("MGC non initialisé"_w1252.c_str());
    s = MGC_ERR_NON_INITIALISE;
  } else if (pInfos == nullptr) {
    erreur("Le parametre infosLecteur est NULL");
    s = MGC_ERR_INFOS_LECTEUR_NUL;
  } else if (pucIdentification != nullptr && pusLgIdentification == nullptr) {
    erreur("Le paramètre état information est incorrect (pointeur null)"_w1252.c_str());
    s = MGC_ERR_LG_INFOS_NUL;
  } else if (usTypeCarte != CARTE_ORBILE && usTypeCarte != CARTE_CPS && usTypeCarte != CARTE_TERMINAL) {
    erreur("Le type de carte recherché ne correspond pas avec ceux pris en compte"_w1252.c_str());
    s = MGC_ERR_TYPE_CARTE;
  } else {
    // The record can be cleared and filled without further checks because the branches above have
    // ruled out a null pointer and an unknown kind.
    s = InfosLecteurMGC(pcNomRessource, usTypeCarte, pInfos, pucIdentification, pusLgIdentification);
  }
  sortie_mgc("[API = MGC_InfosLecteur  code retour : 0x%hx]", s);
  return s;
}
