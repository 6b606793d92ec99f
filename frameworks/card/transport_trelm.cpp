// The reader-access manager transport: the manager's two libraries, its resources and the
// look-ups by name, the readers of the layer behind it, the layer's own session and exclusivity,
// the card operations as reader messages, the sessions of callers that manage them, the end.
#include "transport_trelm.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "allocation_carte.h"
#include "chargement.h"
#include "compteurs_carte.h"
#include "conversions.h"
#include "cp1252.h"
#include "cryptographie.h"
#include "racine_systeme.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "trelm_api.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

namespace pf = thelvane::plateforme;

// Shared by the whole transport. Look-ups go either to the two library handles or, when a
// replacement table is set, to that table alone.
struct EtatTransportTRELM {
  void* G_sInstDLL_Client = nullptr;
  void* G_sInstDLL_Info = nullptr;
  std::vector<LecteurTRELM> lecteurs;  // slot n - 1 for reader n
  // While this is set, both loads succeed without opening a library and both look-ups search this
  // one table.
  const essai::FonctionTrelm* remplacement = nullptr;
  std::size_t nb_remplacement = 0;
};

// The function-local static is built on first use, so no code depends on the order in which
// globals are initialised.
EtatTransportTRELM& etat() {
  static EtatTransportTRELM e;
  return e;
}

// The reader message and its answer; every card operation gives the answer 300 bytes of room.
uint8_t G_sMessageTRELM[4 + 265];
// One buffer for every reader: the next card operation wipes it, so whatever is needed must be
// copied out first, as OnTRELM does with the ATR before it tests presence.
uint8_t G_sReponseTRELM[CAPACITE_REPONSE_TRELM];

// Text beyond 511 characters is cut by snprintf, never written past the buffer.
void trace(uint16_t usLecteur, int niveau, const char* format, auto... args) {
  char texte[512];
  std::snprintf(texte, sizeof texte, format, args...);
  TraceMessage(usLecteur, texte, niveau);
}
// Chosen over the template when there are no arguments, so a ready-made text is passed on as it is
// and a % in it is not read as a format.
void trace(uint16_t usLecteur, int niveau, const char* texte) { TraceMessage(usLecteur, texte, niveau); }

// Exact, case-sensitive match; the first entry of that name wins. A null result is reported by the
// GetFonction functions that call this.
void* chercher_remplacement(const char* nom) {
  const EtatTransportTRELM& e = etat();
  for (std::size_t i = 0; i < e.nb_remplacement; ++i)
    if (std::strcmp(e.remplacement[i].nom, nom) == 0) return e.remplacement[i].fonction;
  return nullptr;
}

// The cast is unchecked: F must be the exact signature of the function named. The address is
// looked up at each use and not cached, so it can't outlive an unload and reload of the library.
// Null when the function is missing, which callers must test.
template <typename F>
F client(const char* nom) {
  return reinterpret_cast<F>(GetFonctionTRELMClient(nom));
}
// Same contract as client, for the information library.
template <typename F>
F info(const char* nom) {
  return reinterpret_cast<F>(GetFonctionTRELMInfo(nom));
}

// A resource record of the manager (26 bytes): its names always NUL-terminated.
struct Ressource {
  char alias[9];
  char lad[9];
  uint8_t coupleur;
  uint8_t genre;
  uint16_t drapeau;
};
// Copies record i out of the raw table; i must be below the count that lire_ressources returned.
// The names take 8 bytes each, and the ninth, zeroed by the initialisation, ends them even when
// all 8 are used.
Ressource ressource(const uint8_t* pucTable, uint16_t i) {
  const uint8_t* r = pucTable + static_cast<std::size_t>(i) * trelm::TAILLE_RESSOURCE;
  Ressource x{};
  std::memcpy(x.alias, r + trelm::OFFSET_ALIAS, 8);
  std::memcpy(x.lad, r + trelm::OFFSET_NOM, 8);
  x.coupleur = r[trelm::OFFSET_INDEX_CANAL];
  x.genre = r[trelm::OFFSET_TYPE_CANAL];
  // Copied by bytes because the field may not be aligned for a 16-bit read inside the packed
  // table; it is taken in the machine's own byte order.
  std::memcpy(&x.drapeau, r + trelm::OFFSET_DRAPEAU, 2);
  return x;
}
// A reader's main record carries the same name as LAD and as alias, with a zero flag. Its further
// aliases have a different alias, so each reader is counted once.
bool est_lecteur(const Ressource& r) { return std::strcmp(r.lad, r.alias) == 0 && r.drapeau == 0; }

// The manager's resources: their count and their table, read one after the other. The table is
// given room for the count the manager announced; the count it gives back can only shrink it.
Statut lire_ressources(std::vector<uint8_t>& table, uint16_t* pusNombre, const char* fonction) {
  uint16_t nombre = 0;
  if (const Statut s = DonneNombreRessourcesTRELM(&nombre); s != TOR_OK) return s;
  try {
    // The extra byte keeps the vector non-empty, and so its pointer valid, when the manager
    // announces no resource. With 3 resources of 26 bytes the table takes 79 bytes.
    table.assign(static_cast<std::size_t>(nombre) * trelm::TAILLE_RESSOURCE + 1, 0);
  } catch (const std::bad_alloc&) {
    trace(0, PRIORITE_ERREUR, "%s : erreur d'allocation m\xE9moire pInfoRessources", fonction);
    return TOR_ERR_INTERNE;
  }
  // Goes in as the room in records and comes back as the number filled. It is kept apart from
  // nombre so the two can be compared: announced 3 and returned 5 gives 3, returned 2 gives 2.
  uint16_t lu = nombre;
  if (const Statut s = DonneTableRessourcesTRELM(table.data(), &lu); s != TOR_OK) {
    trace(0, PRIORITE_ERREUR,
          "%s : erreur d'appel \xE0 la fonction DonneTableRessourcesTRELM du TRELM, cr=%04X", fonction, s);
    return s;
  }
  *pusNombre = std::min(lu, nombre);
  return TOR_OK;
}

// The manager's version text ("9999": its PC/SC channels count as access mode 4).
constexpr uint16_t PROTOCOLES_LIRE_VERSION = 7;
// pcVersion must have 8 bytes. It is cleared before anything can fail, so callers may compare it
// even after an error. The return is TOR_ERR_INTERNE when the function is missing, otherwise the
// manager's raw code, which has not been through StatusTRELM.
Statut version_trelm(char* pcVersion) {
  std::memset(pcVersion, 0, 8);
  auto lire = client<LireVersion_t>("LireVersion");
  if (lire == nullptr) return TOR_ERR_INTERNE;
  // The manager lists its protocols too; only its own version matters here.
  ProtocoleTrelm protocoles[PROTOCOLES_LIRE_VERSION] = {};
  // In: the number of entries the protocol array can take.
  uint16_t nombre = PROTOCOLES_LIRE_VERSION;
  const uint16_t code = lire(pcVersion, &nombre, protocoles);
  // Ends the text whatever the manager wrote, since callers compare it with strcmp.
  pcVersion[trelm::TAILLE_VERSION] = '\0';
  trace(0, PRIORITE_DEBUG, "gestion_appels : LireVersion : Code retour TRELM = 0x%hx", code);
  return code;
}

// Either failure becomes TOR_ERR_GESTIONNAIRE, but a missing client library is traced as a warning
// and a missing information library as an error. The client stays loaded when the second load
// fails.
Statut charger_les_deux(const char* client_absent, const char* info_absente) {
  if (ChargeTRELMClient() != TOR_OK) {
    trace(0, PRIORITE_AVERTISSEMENT, client_absent);
    return TOR_ERR_GESTIONNAIRE;
  }
  if (ChargeTRELMInfo() != TOR_OK) {
    trace(0, PRIORITE_ERREUR, info_absente);
    return TOR_ERR_GESTIONNAIRE;
  }
  return TOR_OK;
}

// At most 8 characters of a name and a NUL.
void copier8(char* destination, const char* source) {
  // The destination needs 9 bytes and must not overlap the source, which would be cleared before
  // being read. The source needs no NUL if it has 8 characters or more: "ABCDEFGHIJ" gives
  // "ABCDEFGH".
  std::memset(destination, 0, 9);
  std::memcpy(destination, source, ::strnlen(source, 8));
}

// The reader message of a card operation through the manager: byte 0 = 0, byte 1 = the reader's
// coupler, then the operation; the answer is checked against the room it was given.
Statut echange_carte(uint16_t usLecteur, uint32_t ulLongueur, uint32_t* pulLgReponse, bool rapport = true) {
  // The caller has already put the operation in G_sMessageTRELM from byte 2 on. ulLongueur counts
  // from byte 0, so an operation without data is 3 bytes long.
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  G_sMessageTRELM[0] = 0;
  // The message has one byte for the coupler, so only the low byte of the stored number is sent.
  G_sMessageTRELM[1] = static_cast<uint8_t>(l->G_sTabNumCoupleurTRELM);
  // Looked up before the counters are touched, so a missing function counts no command.
  auto echange = client<Echange_t>("Echange");
  if (echange == nullptr) return TOR_ERR_INTERNE;
  // Wiped so that a short answer can't be completed by bytes of an earlier exchange, perhaps with
  // another reader.
  std::memset(G_sReponseTRELM, 0, sizeof G_sReponseTRELM);
  // Instructions (entering 0x00, leaving 0x01) are the card's commands; the rest reader messages.
  if (G_sMessageTRELM[2] <= 0x01) compter_apdu(usLecteur, l->G_sTabNumCoupleurTRELM);
  else compter_message(usLecteur, l->G_sTabNumCoupleurTRELM);
  *pulLgReponse = CAPACITE_REPONSE_TRELM;
  // The length goes in as the room available and comes back as the size of the answer. The session
  // is the one stored by MaJSessionRessource or DebutExcluTRELM.
  const uint16_t code = echange(l->G_sTabNumSessionTRELM, 0, G_sMessageTRELM, ulLongueur, G_sReponseTRELM,
                                pulLgReponse);
  // The manager's refusal comes before any look at the answer. The length goes back to 0 so that
  // callers testing it alone read nothing.
  if (const Statut s = StatusTRELM(usLecteur, code); s != TOR_OK) {
    *pulLgReponse = 0;
    return s;
  }
  // A manager that claims more than the room it was given has answered nothing usable.
  if (*pulLgReponse > CAPACITE_REPONSE_TRELM) {
    *pulLgReponse = 0;
    return TOR_ERR_LONGUEUR_REPONSE;
  }
  // Without the report check even a very short answer is accepted, so a caller passing false must
  // test the length before using the answer.
  if (!rapport) return TOR_OK;
  // The report takes bytes 0 to 2 and the data start at byte 3. When StatusVRM then returns an
  // error the length is kept, and SortantTRELM relies on that to read the counter.
  if (*pulLgReponse < 3) return TOR_ERR_LECTEUR;
  return StatusVRM(G_sReponseTRELM);
}

}  // namespace

// ---- Libraries ---------------------------------------------------------------------------------

Statut ChargeTRELMClient() {
  // May be called before every use: a handle already open, or a replacement table, ends it at
  // once.
  EtatTransportTRELM& e = etat();
  if (e.remplacement != nullptr || e.G_sInstDLL_Client != nullptr) return TOR_OK;
  trace(0, PRIORITE_DEBUG, "Chargement du TRELM client");
  e.G_sInstDLL_Client = pf::ouvrir_bibliotheque(pf::chemin_systeme(CHEMIN_TRELM_CLIENT));
  if (e.G_sInstDLL_Client != nullptr) return TOR_OK;
  trace(0, PRIORITE_ERREUR, "Impossible de charger la biblioth\xE8que du TRELM client");
  return TOR_ERR_INTERNE;
}

// Works as ChargeTRELMClient does, with its own handle.
Statut ChargeTRELMInfo() {
  EtatTransportTRELM& e = etat();
  if (e.remplacement != nullptr || e.G_sInstDLL_Info != nullptr) return TOR_OK;
  trace(0, PRIORITE_DEBUG, "Chargement du TRELM info");
  e.G_sInstDLL_Info = pf::ouvrir_bibliotheque(pf::chemin_systeme(CHEMIN_TRELM_INFO));
  if (e.G_sInstDLL_Info != nullptr) return TOR_OK;
  trace(0, PRIORITE_ERREUR, "Impossible de charger la biblioth\xE8que du TRELM info");
  return TOR_ERR_INTERNE;
}

// Every function address taken from the library is dead after this call. Clearing the handle makes
// a second call harmless and lets ChargeTRELMClient open the library again.
Statut DechargeTRELMClient() {
  EtatTransportTRELM& e = etat();
  if (e.G_sInstDLL_Client == nullptr) return TOR_OK;
  trace(0, PRIORITE_DEBUG, "Dechargement du TRELM client");
  pf::fermer_bibliotheque(e.G_sInstDLL_Client);
  e.G_sInstDLL_Client = nullptr;
  return TOR_OK;
}

// The same rules as for the client library apply to addresses and repeated calls.
Statut DechargeTRELMInfo() {
  EtatTransportTRELM& e = etat();
  if (e.G_sInstDLL_Info == nullptr) return TOR_OK;
  trace(0, PRIORITE_DEBUG, "Dechargement du TRELM info");
  pf::fermer_bibliotheque(e.G_sInstDLL_Info);
  e.G_sInstDLL_Info = nullptr;
  return TOR_OK;
}

// The replacement table comes before an open library: a name missing from the table is not then
// searched in the library. Null, with an error traced, when the name is not found or nothing is
// loaded.
void* GetFonctionTRELMClient(const char* pcNom) {
  const EtatTransportTRELM& e = etat();
  void* f = e.remplacement != nullptr ? chercher_remplacement(pcNom)
            : e.G_sInstDLL_Client != nullptr ? pf::symbole(e.G_sInstDLL_Client, pcNom)
                                             : nullptr;
  if (f == nullptr) trace(0, PRIORITE_ERREUR, "Fonction %s inaccessible dans la biblioth\xE8que du TRELM client", pcNom);
  return f;
}

// Searches the same replacement table as the client look-up, so one table has to hold the
// functions of both libraries.
void* GetFonctionTRELMInfo(const char* pcNom) {
  const EtatTransportTRELM& e = etat();
  void* f = e.remplacement != nullptr ? chercher_remplacement(pcNom)
            : e.G_sInstDLL_Info != nullptr ? pf::symbole(e.G_sInstDLL_Info, pcNom)
                                           : nullptr;
  if (f == nullptr) trace(0, PRIORITE_ERREUR, "Fonction %s inaccessible dans la biblioth\xE8que du TRELM info", pcNom);
  return f;
}

// ---- Codes -------------------------------------------------------------------------------------

Statut StatusTRELM(uint16_t usLecteur, uint16_t usCode) {
  // Reader 0 stands for calls not tied to a reader, such as those on resources; their code is kept
  // in the general state.
  if (usLecteur == 0) {
    etat_torval().G_sErreurGest_LectNonInit = usCode;
  } else if (controle_num_lect(usLecteur) == TOR_OK) {
    // The raw code is kept on success too, so 0 replaces an earlier error. demander_exclusivite
    // reads it back from here to recognise code 4.
    if (LecteurTRELM* l = lecteur_trelm(usLecteur); l != nullptr) l->G_sErreurTRELM = usCode;
    // Set whatever the code, 0 included, so this field alone does not show that an error took
    // place.
    lecteur(usLecteur).G_sTypeErreurGEST = ERREUR_GEST_TRELM;
  }
  // Callers see only success or TOR_ERR_GESTIONNAIRE; the exact code is read with
  // RecupErreurTRELM.
  return usCode == 0 ? TOR_OK : TOR_ERR_GESTIONNAIRE;
}

// Byte 1 decides first: with its two low bits clear the card is absent, whatever byte 0 says. Thus
// 00 03 is success, 11 01 a mute card, 05 03 a reader error and 11 00 an absent card. The answer
// must have at least two bytes.
Statut StatusVRM(const uint8_t* pucReponse) {
  if ((pucReponse[1] & 0x03) != 0) {
    if (pucReponse[0] == 0) return TOR_OK;
    return pucReponse[0] == 0x11 ? TOR_CARTE_MUETTE : TOR_ERR_LECTEUR;
  }
  return TOR_CARTE_ABSENTE;
}

// ---- Resources and look-ups --------------------------------------------------------------------

Statut DonneNombreRessourcesTRELM(uint16_t* pusNombre) {
  *pusNombre = 0;
  auto f = info<DonneNombreRessources_t>("DonneNombreRessources");
  // A missing information function gives TOR_ERR_GESTIONNAIRE without recording any code, whereas
  // a missing client function gives TOR_ERR_INTERNE elsewhere.
  if (f == nullptr) return TOR_ERR_GESTIONNAIRE;
  return StatusTRELM(0, f(pusNombre));
}

// pusNombre holds the room of pucTable in records on entry, and the manager's own count on return;
// lire_ressources is what bounds it.
Statut DonneTableRessourcesTRELM(uint8_t* pucTable, uint16_t* pusNombre) {
  auto f = info<DonneTableRessources_t>("DonneTableRessources");
  if (f == nullptr) return TOR_ERR_GESTIONNAIRE;
  return StatusTRELM(0, f(pucTable, pusNombre));
}

// Turns a LAD name or an alias into the LAD name. pcLad needs 9 bytes. An unknown name is not an
// error: the result is TOR_OK with pcLad empty, so callers must test both.
Statut usDonneNomLAD(const char* pcNom, char* pcLad) {
  if (pcNom == nullptr || pcLad == nullptr) return TOR_ERR_INTERNE;
  pcLad[0] = '\0';
  std::vector<uint8_t> table;
  uint16_t nombre = 0;
  if (const Statut s = lire_ressources(table, &nombre, "usDonneNomLAD"); s != TOR_OK) return s;
  for (uint16_t i = 0; i < nombre; ++i) {
    const Ressource r = ressource(table.data(), i);
    // The first record that matches by either name wins.
    if (std::strcmp(r.lad, pcNom) == 0 || std::strcmp(r.alias, pcNom) == 0) {
      copier8(pcLad, r.lad);
      break;
    }
  }
  return TOR_OK;
}

// Finds the number of a reader already initialised. A result of 0 with TOR_OK means an empty name,
// a name the manager does not know, or a reader not initialised here.
Statut ChercheLecteurTRELM(const char* pcNom, uint16_t* pusLecteur) {
  *pusLecteur = 0;
  if (pcNom == nullptr || pcNom[0] == '\0') return TOR_OK;
  if (const Statut s = charger_les_deux("ChercheLecteurTRELM : TRELM client non charg\xE9",
                                        "ChercheLecteurTRELM : probl\xE8me de chargement du TRELM Information");
      s != TOR_OK)
    return s;
  char lad[9] = {};
  // Readers are stored under their LAD name, so an alias has to be translated before the
  // comparison below.
  if (const Statut s = usDonneNomLAD(pcNom, lad); s != TOR_OK) return s;
  if (lad[0] == '\0') return TOR_OK;
  // The counter holds the next number to give out: with a counter of 3, the readers are 1 and 2.
  for (uint16_t n = 1; n < etat_torval().G_usCompteurLecteurs; ++n) {
    const LecteurTRELM* l = lecteur_trelm(n);
    if (l != nullptr && std::strcmp(l->G_sTabRessourceTRELM, lad) == 0) {
      *pusLecteur = n;
      break;
    }
  }
  return TOR_OK;
}

// Gives 3 for a reader of the manager, 4 or 2 for a PC/SC channel depending on the version, and 0
// with TOR_OK when nothing fits.
Statut RechRessTrelm(const char* pcLad, const uint8_t* pucTable, uint16_t usNombre, uint16_t* pusType) {
  trace(0, PRIORITE_DEBUG, "Recherche Ressource Trelm, pucNomRes = %s", pcLad);
  *pusType = 0;
  for (uint16_t i = 0; i < usNombre; ++i) {
    const Ressource r = ressource(pucTable, i);
    trace(0, PRIORITE_DEBUG, "pInfoRessources[i].NomRessource = %s, pInfoRessources[i].NomAlias = %s", r.lad,
          r.alias);
    // A matching record of another channel type does not end the search either: the loop goes on
    // to the next one.
    if (std::strcmp(r.lad, pcLad) != 0 && std::strcmp(r.alias, pcLad) != 0) continue;
    if (r.genre == trelm::CANAL_LECTEUR_TRELM) {
      *pusType = 3;
      return TOR_OK;
    }
    if (r.genre == trelm::CANAL_PCSC) {
      char version[8];
      // The type is set even if the version can't be read, and the failure is returned beside it,
      // so a caller must look at the status before trusting the choice between 2 and 4.
      const Statut s = version_trelm(version);
      *pusType = std::strcmp(version, "9999") == 0 ? 4 : 2;
      return s;
    }
  }
  return TOR_OK;
}

// Tells whether the manager knows the name, and under which LAD. An unknown name gives type 0, an
// empty pcLad and TOR_OK. pcLad needs 9 bytes and is left untouched when loading or reading the
// resources fails.
Statut isTRELM(const char* pcNom, uint16_t* pusType, char* pcLad) {
  *pusType = 0;
  if (const Statut s = charger_les_deux("isTRELM : TRELM client non charg\xE9",
                                        "isTRELM : probl\xE8me de chargement du TRELM Information");
      s != TOR_OK)
    return s;
  trace(0, PRIORITE_DEBUG, "Recherche du nom de ressource dans le trelm");
  uint16_t nombre = 0;
  // This first count serves the trace and gives its failure a message of its own; lire_ressources
  // asks again, and its count is the one used from there on.
  if (const Statut s = DonneNombreRessourcesTRELM(&nombre); s != TOR_OK) {
    trace(0, PRIORITE_ERREUR, "isTRELM  : erreur d'appel \xE0 la fonction DonneNombreRessourcesTRELM du TRELM, cr=%04X",
          s);
    return s;
  }
  trace(0, PRIORITE_DEBUG, "le TRELM contient %d Ressource(s)", nombre);
  std::vector<uint8_t> table;
  if (const Statut s = lire_ressources(table, &nombre, "isTRELM"); s != TOR_OK) return s;
  if (nombre != 0) {
    // The name is taken as a LAD name, cut to 8 characters, unless a record has it as alias.
    copier8(pcLad, pcNom);
    for (uint16_t i = 0; i < nombre; ++i) {
      const Ressource r = ressource(table.data(), i);
      if (std::strcmp(r.alias, pcNom) == 0) {
        copier8(pcLad, r.lad);
        break;
      }
    }
  } else {
    pcLad[0] = '\0';
    trace(0, PRIORITE_DEBUG, "isTRELM : nom de ressource inconnu du TRELM et du Ressource Manager PC/SC");
  }
  // With no resource the loop inside does not run and the type stays 0.
  const Statut s = RechRessTrelm(pcLad, table.data(), nombre, pusType);
  if (*pusType != 0) {
    trace(0, PRIORITE_DEBUG, "isTRELM : nom de ressource [%s] trouv\xE9 dans le TRELM", pcNom);
  } else {
    pcLad[0] = '\0';
    trace(0, PRIORITE_DEBUG, "isTRELM : nom de ressource inconnu");
  }
  return s;
}

// Meant to be called twice: with a null list it gives only the number of readers, then with a list
// of exactly that many entries it fills them.
Statut ListeLectTRELM(InfosLecteur* pListe, uint16_t* pusNombre) {
  if (const Statut s = charger_les_deux("L_ListeLecteur : TRELM client non charg\xE9",
                                        "L_ListeLecteur : probl\xE8me de chargement du TRELM Information");
      s != TOR_OK)
    return s;
  char version[8];
  // TOR_ERR_INTERNE means the function was not found and passes unchanged; any other value is the
  // manager's code and is recorded under reader 0.
  if (const Statut s = version_trelm(version); s != TOR_OK) return s == TOR_ERR_INTERNE ? s : StatusTRELM(0, s);
  std::vector<uint8_t> table;
  uint16_t nombre = 0;
  if (const Statut s = lire_ressources(table, &nombre, "ListeLectTRELM"); s != TOR_OK) return s;
  uint16_t lecteurs = 0;
  for (uint16_t i = 0; i < nombre; ++i) lecteurs += est_lecteur(ressource(table.data(), i)) ? 1 : 0;
  if (pListe == nullptr) {
    *pusNombre = lecteurs;
    return TOR_OK;
  }
  // If the number of readers changed between the two calls, the list is refused, not overrun or
  // left partly filled.
  if (*pusNombre != lecteurs) return TOR_ERR_PARAM;
  uint16_t k = 0;
  for (uint16_t i = 0; i < nombre; ++i) {
    const Ressource r = ressource(table.data(), i);
    if (!est_lecteur(r)) continue;
    InfosLecteur& l = pListe[k];
    // The zeros also serve as the NUL after each name copied below.
    std::memset(&l, 0, sizeof l);
    // The LAD name, then each further alias with its NUL while the whole stays within 255.
    std::size_t pos = std::strlen(r.lad);
    std::memcpy(l.nom_ressource, r.lad, pos);
    // Steps over the NUL: after a LAD name of 5 characters the first alias starts at 6, and an
    // alias of 3 characters moves the position on to 10.
    ++pos;
    for (uint16_t j = 0; j < nombre; ++j) {
      const Ressource a = ressource(table.data(), j);
      // Keeps the other records with the same LAD name, which are this reader's further aliases.
      if (j == i || std::strcmp(a.lad, r.lad) != 0) continue;
      const std::size_t lg = std::strlen(a.alias);
      // The first alias that does not fit ends the list; shorter ones after it are not tried.
      if (pos + lg + 1 > 255) break;
      std::memcpy(l.nom_ressource + pos, a.alias, lg);
      pos += lg + 1;
    }
    uint16_t numero = 0;
    // The status is not needed: the number is set to 0 on entry, so a failure reads as a reader
    // not initialised. Each call reads the manager's table again.
    ChercheLecteurTRELM(r.lad, &numero);
    l.num_lect = numero;
    l.is_init = numero != 0 ? 1 : 0;
    l.position_pcsc = numero != 0 ? static_cast<uint8_t>(k + 1) : 0;
    l.num_coupleur = r.coupleur;
    l.type_carte = 4;
    // The same values as RechRessTrelm gives; a change to one must be made in the other.
    l.mode_acces = r.genre == trelm::CANAL_LECTEUR_TRELM ? 3
                   : r.genre == trelm::CANAL_PCSC        ? (std::strcmp(version, "9999") == 0 ? 4 : 2)
                                                         : 0;
    ++k;
  }
  return TOR_OK;
}

// ---- Readers -----------------------------------------------------------------------------------

LecteurTRELM* lecteur_trelm(uint16_t usLecteur) {
  // Reader numbers start at 1, so 0 and numbers past the end give null. The pointer must not be
  // kept across AllouerGlobalesTRELM, which may move the vector, or TRELM_FreeDyna, which empties
  // it.
  std::vector<LecteurTRELM>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

Statut AllouerGlobalesTRELM(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    std::vector<LecteurTRELM>& v = etat().lecteurs;
    // Only grows, so preparing a low number leaves the higher readers in place.
    if (v.size() < n) v.resize(n);
    // A slot already used goes back to its defaults, losing its session, exclusivity and last
    // code.
    v[n - 1] = LecteurTRELM{};
  } catch (const std::bad_alloc&) {
    tracer_echec_allocation();
    return TOR_ERR_INTERNE;
  }
  return TOR_OK;
}

Statut InitLecteurTRELM(const char* pcLad, uint16_t* pusLecteur, uint16_t usCoupleur) {
  *pusLecteur = 0;
  if (pcLad == nullptr || pcLad[0] == '\0') {
    trace(0, PRIORITE_ERREUR, "Erreur interne : nom de LAD non trouv\xE9 dans la table de ressources du TRELM");
    return TOR_ERR_INTERNE;
  }
  EtatTorval& t = etat_torval();
  // The number is only taken once the counter moves on below. A failure before that leaves it free
  // for the next attempt.
  const uint16_t n = t.G_usCompteurLecteurs;
  if (Allocinit(n) != TOR_OK) return TOR_ERR_INTERNE;
  if (AllouerTORPCSC(n) != TOR_OK) return TOR_ERR_INTERNE;
  EtatLecteur& l = t.lecteurs[n - 1];
  // Nothing is known yet about a card in this reader, so its state, counters, power flag and reset
  // length all start at unknown marks.
  l.G_sLastEtat = INCONNU_8;
  l.G_sLastCompteurEtat = -1;
  l.G_sCompteurEtatPrecedentCARTE = -1;
  l.G_sMiseSousTensionParTORVAL = INCONNU_16;
  l.G_sLongueurReponseReset = INCONNU_16;
  l.G_sTypeLecteur = TYPE_LECTEUR_TRELM;
  // Needs slot n - 1 of this layer to exist by now, as AllouerGlobalesTRELM(n) makes it.
  LecteurTRELM& m = etat().lecteurs[n - 1];
  // Must be the LAD name and not an alias, because ChercheLecteurTRELM compares with it.
  copier8(m.G_sTabRessourceTRELM, pcLad);
  m.G_sTabNumCoupleurTRELM = usCoupleur;
  t.G_usCompteurLecteurs = static_cast<uint16_t>(n + 1);
  *pusLecteur = n;
  return TOR_OK;
}

// Takes effect with the next message, since echange_carte reads the coupler each time.
Statut ChangeCoupleurLecteurTRELM(uint16_t usLecteur, uint16_t usCoupleur) {
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  l->G_sTabNumCoupleurTRELM = usCoupleur;
  return TOR_OK;
}

// 0 is returned for an unknown reader as well as for a coupler stored as 0.
uint16_t DonneNumCoupleur(uint16_t usLecteur) {
  const LecteurTRELM* l = lecteur_trelm(usLecteur);
  return l == nullptr ? 0 : l->G_sTabNumCoupleurTRELM;
}

namespace {
// Builds the text DebutExclusivite expects: five characters of session number, a colon, the mode
// and a NUL, 8 bytes in all. Session 12345 in mode 3 gives "12345:3".
void liste_ressource(LecteurTRELM& l, uint16_t usSession, char cMode) {
  char numero[6];
  UC_ShortToAsciiDeci(usSession, numero, 5);
  std::memcpy(l.G_sTabListeRessourceTRELM, numero, 5);
  l.G_sTabListeRessourceTRELM[5] = ':';
  l.G_sTabListeRessourceTRELM[6] = cMode;
  l.G_sTabListeRessourceTRELM[7] = '\0';
}

// The exclusivity request, asked again while the manager answers "held elsewhere" (code 4) and
// the reader's repetitions allow, with the reader's delay between the attempts.
Statut demander_exclusivite(uint16_t usLecteur, LecteurTRELM& l, bool interne) {
  auto debut = client<DebutExclusivite_t>("DebutExclusivite");
  if (debut == nullptr) return TOR_ERR_INTERNE;
  const EtatLecteur& e = lecteur(usLecteur);
  Statut s = TOR_OK;
  for (unsigned tentative = 1;; ++tentative) {
    // l must be the record of usLecteur, since StatusTRELM stores there the code tested below. The
    // manager writes into G_sTabExclu the value that FinExclusivite takes later.
    s = StatusTRELM(usLecteur, debut(l.G_sTabListeRessourceTRELM, 0, 0, &l.G_sTabExclu));
    if (interne)
      trace(usLecteur, PRIORITE_DEBUG,
            "   gestion_appels : DebutExclusivite : Code retour TRELM = 0x%hx, session = %s,  exclusivit\xE9 = 0x%hx ",
            l.G_sErreurTRELM, l.G_sTabListeRessourceTRELM, l.G_sTabExclu);
    else
      trace(usLecteur, PRIORITE_DEBUG,
            "gestion_appels : DebutExclusivite : Code retour TRELM = 0x%hx, "
            "G_sTabListeRessourceTRELM[num_lect-1U]=%s, num_lect=0x%hx, G_sTabExclu[num_lect-1U]=0x%hx",
            l.G_sErreurTRELM, l.G_sTabListeRessourceTRELM, usLecteur, l.G_sTabExclu);
    if (s == TOR_OK) compter_connexion(usLecteur, l.G_sTabNumCoupleurTRELM);
    // Only code 4 is worth another attempt; success and any other error end the loop at once.
    if (s != TOR_ERR_GESTIONNAIRE || l.G_sErreurTRELM != CODE_TRELM_OCCUPE) break;
    // Held elsewhere: wait, then ask again while the attempts (repetitions + 1) allow.
    std::this_thread::sleep_for(std::chrono::milliseconds(e.G_sTempoExclu));
    trace(usLecteur, PRIORITE_DEBUG, "Echec (DebutExclusivite ret = %08lXH) lors de la tentative N\xB0 %d)",
          static_cast<unsigned long>(l.G_sErreurTRELM), tentative);
    // With 2 repetitions, attempts 1 and 2 go round again and attempt 3 ends the loop. The delay
    // has also been spent after the last refusal.
    if (tentative > e.G_sRepetitionExclu) break;
  }
  return s;
}
}  // namespace

// Changes the session number and the resource text together: card operations use the first,
// exclusivity requests the second.
Statut MaJSessionRessource(uint16_t usLecteur, uint16_t usSession) {
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  l->G_sTabNumSessionTRELM = usSession;
  liste_ressource(*l, usSession, '3');
  return TOR_OK;
}

// Opens the layer's own session, then asks for exclusivity. Two flags of the reader let each step
// be done once, so this can be called ahead of every operation.
Statut gestion_appel_tortrelm(uint16_t usLecteur) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  EtatLecteur& e = lecteur(usLecteur);
  Statut s = TOR_OK;
  // The first flag is set only after a successful opening, so a failed one is tried again at the
  // next call.
  if (etat_torval().G_sFlagGestionExclu == 1 && e.G_tab_first_session == 0) {
    l->G_sOuvertureSession = 0;
    char application[16] = {};
    // The session's name is at most 6 characters of the application name followed by the reader
    // number plus one: for reader 11, "ABCDEF" becomes "ABCDEF12". Writing at strlen leaves no gap
    // after a shorter name.
    std::memcpy(application, etat_torval().G_acApplication, 6);
    application[6] = '\0';
    UC_ShortToAsciiDeci(static_cast<uint16_t>(usLecteur + 1), application + std::strlen(application), 2);
    trace(usLecteur, PRIORITE_DEBUG, "   gestion_appels : appel a OuvrirSession");
    trace(usLecteur, PRIORITE_DEBUG, "nom_appli : %s", application);
    auto ouvrir = client<OuvrirSession_t>("OuvrirSession");
    if (ouvrir == nullptr) return TOR_ERR_INTERNE;
    uint16_t session = 0;
    uint8_t octet = 0;
    const uint16_t code = ouvrir(application, l->G_sTabRessourceTRELM, &session, &octet);
    trace(usLecteur, PRIORITE_DEBUG,
          "   gestion_appels : OuvrirSession : Code retour TRELM = 0x%hx, nom_appli=%s, ressource=%.8s, session = "
          "0x%hx",
          code, application, l->G_sTabRessourceTRELM, session);
    s = StatusTRELM(usLecteur, code);
    if (s != TOR_OK) return s;
    // Marks the session as this layer's own; FinTORTRVRM releases and closes only readers that
    // carry this mark.
    l->G_sOuvertureSession = 1;
    MaJSessionRessource(usLecteur, session);
    e.G_tab_first_session = 1;
  }
  // Nothing is left to do when the layer has no session of its own or has already asked for
  // exclusivity. A failed opening has returned above, so s is TOR_OK here.
  if (l->G_sOuvertureSession == 0 || e.G_tab_first_exclu == 1) return s;
  trace(usLecteur, PRIORITE_DEBUG, "   gestion_appels : appel a DebutExclusivite");
  s = demander_exclusivite(usLecteur, *l, true);
  // Set whatever the answer: a refusal is returned by this call and later calls do not ask again.
  e.G_tab_first_exclu = 1;
  return s;
}

// ---- Card operations ---------------------------------------------------------------------------

Statut EntrantTRELM(uint16_t usLecteur, const uint8_t* pucApdu, uint16_t usLongueur, uint8_t* pucSw,
                    uint16_t* pusLgSw) {
  *pusLgSw = 0;
  // 265 is the room left in G_sMessageTRELM after its 4 leading bytes.
  if (usLongueur > 265) return TOR_ERR_PARAM;
  G_sMessageTRELM[2] = 0x00;
  G_sMessageTRELM[3] = 0x00;
  std::memcpy(G_sMessageTRELM + 4, pucApdu, usLongueur);
  uint32_t lg = 0;
  // The data sent (a holder code among them) does not stay in the module's buffer.
  const Statut echange = echange_carte(usLecteur, 4u + usLongueur, &lg);
  // Done before the result is tested, so the data are erased on failure too.
  thelvane::cryptographie::effacer(G_sMessageTRELM + 4, usLongueur);
  if (echange != TOR_OK) return echange;
  // Three report bytes and the two status bytes SW1 SW2; an entering command returns no data.
  if (lg != 5) return TOR_ERR_LONGUEUR_REPONSE;
  pucSw[0] = G_sReponseTRELM[3];
  pucSw[1] = G_sReponseTRELM[4];
  *pusLgSw = 2;
  return TOR_OK;
}

Statut SortantTRELM(uint16_t usLecteur, const uint8_t* pucEntete, uint8_t* pucDonnees, uint16_t* pusLongueur,
                    uint8_t* pucCompteur) {
  // A length byte of 0 asks for 256 bytes. pucDonnees must therefore have room for up to 258, the
  // status bytes included.
  const uint16_t le = pucEntete[4] == 0 ? 256 : pucEntete[4];
  *pusLongueur = static_cast<uint16_t>(le + 2);
  G_sMessageTRELM[2] = 0x01;
  G_sMessageTRELM[3] = 0x00;
  std::memcpy(G_sMessageTRELM + 4, pucEntete, 5);
  uint32_t lg = 0;
  Statut s = echange_carte(usLecteur, 9, &lg);
  // The counter is handed over even when the reader reports an error such as an absent card; after
  // a refusal by the manager lg is 0 and it is left alone.
  if (lg >= 3 && pucCompteur != nullptr) *pucCompteur = G_sReponseTRELM[2];
  // A full answer has 3 report bytes, the data and 2 status bytes: 21 for a length of 16. Five
  // bytes or fewer are accepted as well, since a card that refuses the command sends only its
  // status.
  if (s == TOR_OK && lg > 5 && lg != static_cast<uint32_t>(le) + 5) s = TOR_ERR_LONGUEUR_REPONSE;
  if (s != TOR_OK) {
    *pusLongueur = 0;
    return s;
  }
  *pusLongueur = static_cast<uint16_t>(lg - 3);
  // The report is dropped and the status bytes stay behind the data: 21 bytes received give 18.
  // echange_carte has ensured lg is at least 3, so the subtraction can't wrap.
  std::memcpy(pucDonnees, G_sReponseTRELM + 3, *pusLongueur);
  return TOR_OK;
}

Statut PresTRELM(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur) {
  trace(usLecteur, PRIORITE_DEBUG, "\tTest Presence Carte : num_lect=0x%hx, num_coupleur=0x%hx", usLecteur,
        DonneNumCoupleur(usLecteur));
  G_sMessageTRELM[2] = 0x16;
  uint32_t lg = 0;
  // The usual report check is turned off because it would make an absent card an error, while here
  // absence is one of the states to return.
  if (const Statut s = echange_carte(usLecteur, 3, &lg, false); s != TOR_OK) return s;
  // Does the checks skipped above: enough bytes to hold state and counter, and no reader error in
  // byte 0.
  if (lg < 3 || G_sReponseTRELM[0] != 0) return TOR_ERR_LECTEUR;
  *pucEtat = G_sReponseTRELM[1];
  *pucCompteur = G_sReponseTRELM[2];
  lecteur(usLecteur).G_sLastEtat = *pucEtat;
  lecteur(usLecteur).G_sLastCompteurEtat = *pucCompteur;
  trace(usLecteur, PRIORITE_DEBUG, "\tTest Presence Carte : Code retour TRELM = 0x%hx, etat=0x%hx, compteur = 0x%hx",
        0, *pucEtat, *pucCompteur);
  return TOR_OK;
}

// Asks the reader anew, which also refreshes the last state and counter kept for it.
Statut EtatTRELM(uint16_t usLecteur, uint8_t* pucEtat) {
  uint8_t compteur = 0;
  return PresTRELM(usLecteur, pucEtat, &compteur);
}

Statut CompteurEtatTRELM(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur) {
  return PresTRELM(usLecteur, pucEtat, pucCompteur);
}

Statut OnTRELM(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr) {
  trace(usLecteur, PRIORITE_DEBUG, "On TRELM");
  *pusLgAtr = 0;
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  EtatLecteur& l = lecteur(usLecteur);
  // Only a power-up made by this layer can be reused, because only then is its ATR stored.
  if (l.G_sMiseSousTensionParTORVAL == 1) {
    uint8_t etat = 0;
    uint8_t compteur = 0;
    // The stored ATR is returned only if the card is still in state 3 and the change counter
    // equals the one noted after power-up; a card removed and put back must not get the old ATR.
    // The length test also keeps an unknown mark from being used as a size.
    if (PresTRELM(usLecteur, &etat, &compteur) == TOR_OK && etat == 3 &&
        compteur == l.G_sCompteurEtatPrecedentLECTEUR && l.G_sLongueurReponseReset <= sizeof l.G_sReponseReset) {
      trace(usLecteur, PRIORITE_DEBUG,
            "INFO = Carte d\xE9j\xE0 sous tension et le compteur de changement d'\xE9tat n'a pas chang\xE9...");
      std::memcpy(pucAtr, l.G_sReponseReset, l.G_sLongueurReponseReset);
      *pusLgAtr = l.G_sLongueurReponseReset;
      return TOR_OK;
    }
  }
  trace(usLecteur, PRIORITE_DEBUG, "INFO = Mise sous tension de la carte ...");
  // The noted counter is dropped before the attempt; a new one is noted only once power-up and the
  // presence test after it have both succeeded.
  l.G_sCompteurEtatPrecedentLECTEUR = -1;
  trace(usLecteur, PRIORITE_DEBUG, "\tMise sous tension : num_lect=0x%hx, num_coupleur=0x%hx", usLecteur,
        DonneNumCoupleur(usLecteur));
  G_sMessageTRELM[2] = 0x14;
  uint32_t lg = 0;
  const Statut s = echange_carte(usLecteur, 3, &lg);
  const LecteurTRELM* t = lecteur_trelm(usLecteur);
  trace(usLecteur, PRIORITE_DEBUG, "\tMise sous tension : Code retour TRELM = 0x%hx, session = 0x%hx, exclu = 0x%hx",
        t != nullptr ? t->G_sErreurTRELM : 0, t != nullptr ? t->G_sTabNumSessionTRELM : 0,
        t != nullptr ? t->G_sTabExclu : 0);
  if (s != TOR_OK) return s;
  // The ATR (answer bytes 3 on) is kept as the answer to reset: at most 32 bytes.
  const uint32_t lg_atr = lg < 4 ? 0 : std::min<uint32_t>(lg - 3, sizeof l.G_sAtrCarte);
  // Must come before PresTRELM below, whose exchange overwrites the answer. 12 bytes received give
  // an ATR of 9, and 40 are cut to 32.
  std::memcpy(pucAtr, G_sReponseTRELM + 3, lg_atr);
  *pusLgAtr = static_cast<uint16_t>(lg_atr);
  std::memcpy(l.G_sReponseReset, G_sReponseTRELM + 3, lg_atr);
  l.G_sLongueurReponseReset = static_cast<uint16_t>(lg_atr);
  l.G_sMiseSousTensionParTORVAL = 1;
  uint8_t etat = 0;
  uint8_t compteur = 0;
  // The counter is read after power-up so that the value noted is the one the next call will
  // compare. If this test fails its error is returned, although the ATR has already been copied
  // out.
  const Statut p = PresTRELM(usLecteur, &etat, &compteur);
  if (p == TOR_OK) l.G_sCompteurEtatPrecedentLECTEUR = compteur;
  return p;
}

Statut OffTRELM(uint16_t usLecteur) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  G_sMessageTRELM[2] = 0x15;
  G_sMessageTRELM[3] = 0x01;
  // Cleared before the exchange: even if power-off fails, the next OnTRELM powers the card up
  // again and does not return the stored ATR.
  lecteur(usLecteur).G_sMiseSousTensionParTORVAL = 0;
  uint32_t lg = 0;
  // Only the manager's status counts: the reader's report is not examined.
  return echange_carte(usLecteur, 4, &lg, false);
}

// ---- Sessions for callers that manage them -----------------------------------------------------

Statut OuvrirSessionTRELM(uint16_t usLecteur, const char* pcApplication, uint16_t* pusSession, uint8_t* pucOctet) {
  // The session belongs to the caller: it is neither stored in the reader's record nor marked as
  // the layer's own, so the caller must close it with FermerSessionTRELM.
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  auto f = client<OuvrirSession_t>("OuvrirSession");
  if (f == nullptr) return TOR_ERR_INTERNE;
  const uint16_t code = f(pcApplication, l->G_sTabRessourceTRELM, pusSession, pucOctet);
  trace(usLecteur, PRIORITE_DEBUG,
        "gestion_appels : OuvrirSession : Code retour TRELM = 0x%hx, nom_appli=%s, num_lect=0x%hx, ressource=%.8s, "
        "*num_session = 0x%hx",
        code, pcApplication, usLecteur, l->G_sTabRessourceTRELM, *pusSession);
  return StatusTRELM(usLecteur, code);
}

// The reader's stored session number is not touched; the value the manager returns in non_lu is
// dropped.
Statut FermerSessionTRELM(uint16_t usLecteur, uint16_t usSession) {
  auto f = client<FermerSession_t>("FermerSession");
  if (f == nullptr) return TOR_ERR_INTERNE;
  uint16_t non_lu = 0;
  return StatusTRELM(usLecteur, f(usSession, &non_lu));
}

Statut DebutExcluTRELM(uint16_t usLecteur, uint16_t usSession, uint16_t usMode) {
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  // Kept so that a refused request leaves the reader on the session it had.
  const uint16_t precedente = l->G_sTabNumSessionTRELM;
  l->G_sTabNumSessionTRELM = usSession;
  // Modes 1 to 3 become their digit and any other value becomes 3: session 12345 in mode 2 gives
  // "12345:2". The text must be ready before the request, which sends it.
  liste_ressource(*l, usSession, usMode >= 1 && usMode <= 3 ? static_cast<char>('0' + usMode) : '3');
  const Statut s = demander_exclusivite(usLecteur, *l, false);
  if (s == TOR_OK) return TOR_OK;
  // Number and text go back together; the text returns with mode 3, as MaJSessionRessource writes
  // it.
  l->G_sTabNumSessionTRELM = precedente;
  liste_ressource(*l, precedente, '3');
  return s == TOR_ERR_INTERNE ? s : TOR_ERR_GESTIONNAIRE;
}

Statut FinExcluTRELM(uint16_t usLecteur) {
  LecteurTRELM* l = lecteur_trelm(usLecteur);
  if (l == nullptr) return TOR_NON_INIT;
  auto f = client<FinExclusivite_t>("FinExclusivite");
  if (f == nullptr) return TOR_ERR_INTERNE;
  // Gives back the value that the last DebutExclusivite wrote for this reader.
  return StatusTRELM(usLecteur, f(l->G_sTabExclu));
}

Statut EchangeTRELM(uint16_t usLecteur, uint16_t usSession, uint16_t usTempsMax, const uint8_t* pucMessage,
                    uint32_t* pulLgMessage, uint8_t* pucReponse, uint32_t* pulLgReponse) {
  auto f = client<Echange_t>("Echange");
  if (f == nullptr) return TOR_ERR_INTERNE;
  // Saved before the call, because the manager writes the answer's length over the room it was
  // given.
  const uint32_t capacite = *pulLgReponse;
  // A message whose first byte is not 0 is for the reader terminal itself; one for a card names
  // its coupler (byte 1), then the instruction or the reader command (byte 2).
  if (const LecteurTRELM* l = lecteur_trelm(usLecteur); l != nullptr && *pulLgMessage > 0 && pucMessage[0] != 0)
    compter_terminal(usLecteur, l->G_sTabNumCoupleurTRELM);
  else if (*pulLgMessage > 2 && pucMessage[2] <= 0x01)
    compter_apdu(usLecteur, pucMessage[1]);
  else if (*pulLgMessage > 2)
    compter_message(usLecteur, pucMessage[1]);
  // Uses the session passed by the caller, not the one stored for the reader, and the caller's own
  // buffers.
  const uint16_t code = f(usSession, usTempsMax, pucMessage, *pulLgMessage, pucReponse, pulLgReponse);
  // Each message byte is shown only if the length covers it, so a short message is not read past
  // its end.
  trace(usLecteur, PRIORITE_DEBUG,
        "gestion_appels : Echange : Code retour TRELM = 0x%hx, usNumSession=%u, usTMax=%u, pcMessage=0x%hx 0x%hx "
        "0x%hx ..., *pulTailleMessage = %lu, *pulTailleReponse = %lu",
        code, usSession, usTempsMax, *pulLgMessage > 0 ? pucMessage[0] : 0, *pulLgMessage > 1 ? pucMessage[1] : 0,
        *pulLgMessage > 2 ? pucMessage[2] : 0, static_cast<unsigned long>(*pulLgMessage),
        static_cast<unsigned long>(*pulLgReponse));
  const Statut s = StatusTRELM(usLecteur, code);
  // A length beyond the room given is never handed on, whatever the manager's code.
  if (*pulLgReponse > capacite) {
    *pulLgReponse = 0;
    // A manager error takes precedence over the length error, so its cause is not hidden.
    return s == TOR_OK ? TOR_ERR_LONGUEUR_REPONSE : s;
  }
  return s;
}

// pulLongueur holds the room of pucContexte on entry and the length read on return, or 0 if the
// manager claims more than that room.
Statut LireContexteTRELM(uint16_t usLecteur, uint16_t usSession, uint8_t* pucContexte, uint32_t* pulLongueur) {
  auto f = client<LitContexte_t>("LitContexte");
  if (f == nullptr) return TOR_ERR_INTERNE;
  const uint32_t capacite = *pulLongueur;
  const Statut s = StatusTRELM(usLecteur, f(2, usSession, pucContexte, pulLongueur));
  if (*pulLongueur > capacite) {
    *pulLongueur = 0;
    return s == TOR_OK ? TOR_ERR_LONGUEUR_REPONSE : s;
  }
  return s;
}

Statut EcrireContexteTRELM(uint16_t usLecteur, uint16_t usSession, uint8_t* pucContexte, uint32_t* pulLongueur) {
  auto f = client<EcritContexte_t>("EcritContexte");
  if (f == nullptr) return TOR_ERR_INTERNE;
  return StatusTRELM(usLecteur, f(2, usSession, pucContexte, pulLongueur));
}

// Gives the raw code that StatusTRELM reduced to TOR_ERR_GESTIONNAIRE. An unknown reader gives 0,
// the same as no error, and the status is always TOR_OK.
Statut RecupErreurTRELM(uint16_t usLecteur, uint16_t* pusCode) {
  const LecteurTRELM* l = lecteur_trelm(usLecteur);
  *pusCode = l == nullptr ? 0 : l->G_sErreurTRELM;
  return TOR_OK;
}

void resetErreurTRELM(uint16_t usLecteur) {
  if (LecteurTRELM* l = lecteur_trelm(usLecteur); l != nullptr) l->G_sErreurTRELM = 0;
}

// ---- End ---------------------------------------------------------------------------------------

void RazTRELM() {
  // The slots are reset in place, not removed, so lecteur_trelm still finds them; their names are
  // gone, so ChercheLecteurTRELM no longer does.
  for (LecteurTRELM& l : etat().lecteurs) l = LecteurTRELM{};
  EtatTorval& t = etat_torval();
  for (uint16_t n = 1; t.lecteurs != nullptr && n < t.G_usCompteurLecteurs; ++n)
    if (lecteur(n).G_sTypeLecteur == TYPE_LECTEUR_TRELM) lecteur(n).G_sTypeErreurGEST = 0;
}

// clear alone would keep the memory; shrink_to_fit asks for its return. Every pointer from
// lecteur_trelm is invalid afterwards.
void TRELM_FreeDyna() {
  etat().lecteurs.clear();
  etat().lecteurs.shrink_to_fit();
}

// The order matters: exclusivities are released, then sessions closed, then the libraries
// unloaded, and only then are the records holding those numbers reset. The result is TOR_OK even
// if the manager refuses a step.
Statut FinTORTRVRM() {
  EtatTorval& t = etat_torval();
  const auto est_trelm = [&](uint16_t n) {
    return t.lecteurs != nullptr && lecteur(n).G_sTypeLecteur == TYPE_LECTEUR_TRELM && lecteur_trelm(n) != nullptr;
  };
  bool aucun = true;
  for (uint16_t n = 1; n < t.G_usCompteurLecteurs; ++n) aucun = aucun && !est_trelm(n);
  // Without a reader of this layer no function is looked up, which avoids tracing an error when
  // the libraries were never loaded.
  bool continuer = !aucun;
  if (aucun) {
  } else if (auto fin = client<FinExclusivite_t>("FinExclusivite"); fin == nullptr) {
    continuer = false;
  } else {
    for (uint16_t n = 1; n < t.G_usCompteurLecteurs; ++n) {
      if (!est_trelm(n)) continue;
      const LecteurTRELM& l = *lecteur_trelm(n);
      // Skips readers whose session the layer did not open and those that hold no exclusivity.
      if (l.G_sOuvertureSession != 1 || l.G_sTabExclu == 0) continue;
      // The first refusal ends the releases and also skips the closing of sessions below.
      if (fin(l.G_sTabExclu) != 0) {
        continuer = false;
        break;
      }
    }
  }
  if (continuer) {
    if (auto fermer = client<FermerSession_t>("FermerSession"); fermer != nullptr) {
      for (uint16_t n = 1; n < t.G_usCompteurLecteurs; ++n) {
        if (!est_trelm(n)) continue;
        const LecteurTRELM& l = *lecteur_trelm(n);
        if (l.G_sTabNumCoupleurTRELM == 0 || l.G_sOuvertureSession != 1) continue;
        uint16_t non_lu = 0;
        // As with the releases, the first refusal ends the loop, but the unloading and reset still
        // follow.
        if (fermer(l.G_sTabNumSessionTRELM, &non_lu) != 0) break;
      }
    }
  }
  // Comes after the last call through fin and fermer, whose addresses point into this library.
  DechargeTRELMClient();
  DechargeTRELMInfo();
  RazTRELM();
  return TOR_OK;
}

namespace essai {
// The table is not copied, so it must stay alive while it is in use. Passing null goes back to the
// libraries; handles opened earlier were kept and serve again.
void remplacer_trelm(const FonctionTrelm* table, std::size_t nombre) {
  etat().remplacement = table;
  etat().nb_remplacement = table == nullptr ? 0 : nombre;
}
}  // namespace essai

}  // namespace carte
