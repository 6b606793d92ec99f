// Card information and configuration requests.
#include "informations_carte.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "allocation_carte.h"
#include "api_cartes.h"
#include "codes_mgc.h"
#include "cp1252.h"
#include "cryptolib_cps.h"
#include "etat_carte.h"
#include "gestion_cartes.h"
#include "lecteurs_mgc.h"
#include "lecture_orbile.h"
#include "presence_carte.h"
#include "services_orbile_mgc.h"
#include "trace_torval.h"

// Answers lists of named requests about the inserted card or about the module's configuration.
// InfosCarteMGC and LireConfigMGC share one scheme: count the names, allocate a table under a
// handle, fill one entry per name with addReponse, then give table and handle to the caller. An
// entry carries its own status, so one failed request does not spoil the others. Card requests
// first go through findandconnect, which finds the reader, opens a session and determines the card
// type. The version of the PC/SC service is read by running its program and parsing the output.
extern char** environ;

using namespace thelvane::cp1252;

namespace carte {

namespace {

void debug(const char* format, auto... args) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, args...); }
// Preferred over the template for a single argument, so a percent sign in a plain text is not
// taken as a format.
void debug(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }

inline constexpr uint16_t TYPE_INCONNU = 0xFF;
inline constexpr Statut RESULTAT_CLE_REFUSEE = 0x25;
// Also the size a caller must provide to InfoGestRessource_unix, which clears that many bytes.
inline constexpr std::size_t TAILLE_VERSION = 256;
inline constexpr std::size_t SORTIE_PCSCD_MAX = 64 * 1024;

const char* const PCSCD_DEFAUT = "/usr/sbin/pcscd";
// The path lives in a function so that the test hook below can replace it before the program is
// run.
std::string& programme_pcscd() {
  static std::string p = PCSCD_DEFAUT;
  return p;
}

// The card information requests: name, parameter required, card types allowed.
struct DemandeConnue {
  const char* nom;
  bool parametre;
  bool orbile_seule;
};
const DemandeConnue listedemande[] = {
    {"TYPE_CARTE", false, false}, {"NATURE_CARTE", false, false}, {"ATR", false, false},
    {"NUM_ENCAR", false, false},  {"NUM_SERIE", false, false},    {"NUM_APPLI", false, false},
    {"NOM_CLE_MERE", true, true},
};

// The comparison is exact and case-sensitive. A null result becomes MGC_ERR_NOM_INFORMATION in
// that request's entry.
const DemandeConnue* demande_connue(const char* nom) {
  if (nom == nullptr) return nullptr;
  for (const DemandeConnue& d : listedemande)
    if (std::strcmp(d.nom, nom) == 0) return &d;
  return nullptr;
}

bool type_permis(uint16_t type, const DemandeConnue& d) {
  // Types 6 and 7 are the ORBILE cards; NOM_CLE_MERE is refused for the others.
  if (d.orbile_seule) return type == 6 || type == 7;
  return type == 6 || type == 7 || type == 8 || type == 9 || type == 10 || type == 12 || type == 20;
}

bool famille_cps(uint16_t type) { return type == 8 || type == 9 || type == 10 || type == 12; }

// The configuration requests and their descriptions.
struct ConfigConnue {
  const char* nom;
  const char* description;
};
const ConfigConnue demandeList[] = {
    {"ACT_VIRT", "Mode Carte Virtuelle"},
    {"CONF_VIRT", "Fichier de configuration Carte Virtuelle"},
    {"ACT_TRACE", "Mode Trace"},
    {"CONF_TRACE", "Repertoire de configuration Log4c"},
    {"VER_SCARDSRV_VISTA", "version de scardsvr.dll"},
    {"VER_SMCLIB", "version de smclib.sys"},
    {"VER_PCSC", "version de PCSC"},
    {"VER_CHARGE", "nom de la librairie PKCS11"},
    {"INT_CRYPTO", "Interface Cryptolib"},
    {"LIB_CRYPTO", "Librairie Cryptolib"},
    {"VERSION", "version de MGC"},
};

const ConfigConnue* config_connue(const char* nom) {
  if (nom == nullptr) return nullptr;
  for (const ConfigConnue& c : demandeList)
    if (std::strcmp(c.nom, nom) == 0) return &c;
  return nullptr;
}

// The answer table of n cleared entries under a handle of the answer kind: 0, 0xA107, 0xA025.
Statut allouer_reponses(std::size_t n, ReponseMGC** table, uint64_t* handle) {
  *table = static_cast<ReponseMGC*>(allouer(n * sizeof(ReponseMGC)));
  if (*table == nullptr) return MGC_ERR_MEMOIRE_SORTIE;
  // Clearing gives each entry a null value pointer before any answer is written.
  std::memset(static_cast<void*>(*table), 0, n * sizeof(ReponseMGC));
  tracer(CATEGORIE_MGC, PRIORITE_INFO, "Allocation ressource Infos %d", static_cast<int>(n));
  *handle = new_Handle(*table, HANDLE_REPONSES);
  // Handle 0 means that none was given. The table is then released at once, since no handle exists
  // through which the caller could free it.
  if (*handle == 0) {
    liberer(*table);
    *table = nullptr;
    return MGC_ERR_RESSOURCE;
  }
  return 0;
}

void ajouter_texte(ReponseMGC* r, const char* texte, uint16_t compteur) {
  // The size counts the terminator, so "Active" is stored with a size of 7.
  addReponse(r, texte, std::strlen(texte) + 1, compteur, 0);
}

// A failed answer's status: an invalidated card, a card-layer code converted for the reader,
// then an unusable card.
Statut statut_echec(Statut s, uint16_t lecteur, bool invalidation, const char* trace) {
  // With invalidation set, a card-layer code carrying bit 0x0800, such as 0x0810, means an
  // unusable card and skips the conversion. Codes of the 0xA000 family are left alone.
  if (invalidation && (s & 0x0800) != 0 && (s & 0xF000) != 0xA000) {
    s = MGC_ERR_CARTE_INUTILISABLE;
  } else if ((s & 0xF000) != 0xA000) {
    // A zero low byte is a success that only carries state bits, so 0x0400 becomes 0; other codes
    // are converted for this reader.
    s = (s & 0xFF) == 0 ? 0 : usConvCRTOR_CRMGC(s, lecteur, CONTEXTE_LECTEUR, FORME_ERREUR);
  }
  if (s == MGC_ERR_CPS_INVALIDE || s == MGC_ERR_ORBILE_INVALIDE) {
    debug("convertCarteInvalide ret=0x%04hX vers 0x%04hX", s, MGC_ERR_CARTE_INUTILISABLE);
    s = MGC_ERR_CARTE_INUTILISABLE;
  }
  debug(trace, s);
  return s;
}

}  // namespace

namespace essai {
void remplacer_programme_pcscd(const char* pcChemin) { programme_pcscd() = pcChemin != nullptr ? pcChemin : PCSCD_DEFAUT; }
}  // namespace essai

// The numbers are the values that a TYPE_CARTE request returns, not the card layer's own type
// numbers; 255 falls to the default.
const char* infocarteName(uint8_t g) {
  switch (g) {
    case 1: return "ORBILE 1 IGEA";
    case 2: return "ORBILE 1 SCOT";
    case 3: return "ORBILE 2";
    case 4: return "CPS";
    case 5: return "CPF";
    case 6: return "CPE";
    case 7: return "CPA";
    default: return "Inconnue";
  }
}

// Writes the whole entry, so it need not be prepared. The data is copied and the entry points to
// the copy, which means callers may pass local buffers. Without data the given status stands with
// a null value; if the copy cannot be allocated, MGC_ERR_MEMOIRE_SORTIE replaces the status.
void addReponse(ReponseMGC* r, const void* donnees, std::size_t taille, uint16_t compteur, uint16_t statut) {
  r->usCompteur = compteur;
  r->usStatut = statut;
  r->pcValeur = nullptr;
  r->ulTaille = 0;
  if (taille == 0 || donnees == nullptr) return;
  char* copie = static_cast<char*>(allouer(taille));
  if (copie == nullptr) {
    r->usStatut = MGC_ERR_MEMOIRE_SORTIE;
    return;
  }
  std::memcpy(copie, donnees, taille);
  r->pcValeur = copie;
  r->ulTaille = taille;
}

// Each step runs only if the previous one did not fail. The session opened here is not closed
// here, even on failure: InfosCarteMGC ends it after its last request.
Statut findandconnect(const char* pcNom, uint16_t usGenre, uint16_t* pusLecteur, uint16_t* pusType) {
  *pusType = TYPE_INCONNU;
  entree_mgc("findandconnect");
  InfosLecteur infos{};
  Statut s = rechercheRessource(pcNom, usGenre, &infos);
  if (s == 0) s = lecture_Init(infos.mode_acces, usGenre, &infos, pusLecteur);
  uint8_t etat = 0;
  if (notError(s)) s = ouvrirSession(*pusLecteur, 1);
  if (notError(s)) s = checkEtat(*pusLecteur, &etat, 0);
  // A mute card is not yet an error, as it may simply be unpowered. With access mode 1 it is
  // powered here.
  if (s == TOR_CARTE_MUETTE) {
    if (infos.mode_acces == 1) {
      debug("API = M_Mst start ... ");
      s = M_Mst(*pusLecteur, nullptr);
      debug("API = M_Mst end ... code retour : 0x%hx", s);
    } else {
      // In a reader terminal the card is powered up below, as its kind asks.
      s = 0;
    }
  }
  if (notError(s)) {
    Statut t = 0;
    // Kind 2 takes the CPS path, where power-up comes before the type is read; the other kinds
    // leave both to ORB_AccesCarte.
    if (usGenre == 2) {
      if (infos.mode_acces != 1) t = miseSousTensionCarteCPS(*pusLecteur, infos.mode_acces);
      if (notError(t)) {
        uint16_t type = TYPE_INCONNU;
        M_TypeCarte(*pusLecteur, &type);
        *pusType = type;
      }
    } else {
      t = ORB_AccesCarte(*pusLecteur, pusType);
    }
    // Only a non-zero access result replaces s, so state bits from the earlier steps remain for
    // the test below.
    if (t != 0) s = t;
    if (!notError(s)) *pusType = TYPE_INCONNU;
  }
  // Among codes that are not errors, 0x8000, any bit of 0x1C00, or both bits of 0x0300 together
  // mark the card as unusable. 0x0100 alone passes and is reduced to 0 afterwards, while 0x0300 is
  // refused.
  if (notError(s) && (s & 0xF000) != 0xA000 &&
      ((s & 0x8000) != 0 || (s & 0x1C00) != 0 || (s & 0x0300) == 0x0300)) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Carte invalide");
    s = MGC_ERR_CARTE_INUTILISABLE;
  }
  // A success of the card layer that only carries card-state bits is a success.
  if (notError(s) && (s & 0xF000) != 0xA000) s = 0;
  sortie_mgc("findandconnect usRet=0x%04hX", s);
  return s;
}

Statut InfosCarteMGC(const char* pcNom, uint16_t usGenre, const DemandeInfoCarte* pDemandes, ReponseMGC** ppReponses,
                     uint64_t* pulHandle) {
  entree_mgc("[InfosCarteMGC]");
  *ppReponses = nullptr;
  *pulHandle = 0;
  // The list ends at the first entry with a null name; a null list counts as empty.
  std::size_t n = 0;
  while (pDemandes != nullptr && pDemandes[n].pcNom != nullptr) ++n;
  Statut s = 0;
  uint16_t lecteur = 0;
  bool connecte = false;
  if (n == 0) {
    s = MGC_ERR_NOMBRE_CONFIG;
  } else {
    ReponseMGC* table = nullptr;
    uint64_t handle = 0;
    s = allouer_reponses(n, &table, &handle);
    if (s == 0) {
      Statut connexion = 0;
      uint16_t type = TYPE_INCONNU;
      for (std::size_t i = 0; i < n; ++i) {
        // Three requests get the counters 3, 2 and 1.
        const uint16_t compteur = static_cast<uint16_t>(n - i);
        ReponseMGC* r = &table[i];
        const DemandeConnue* d = demande_connue(pDemandes[i].pcNom);
        if (d == nullptr) {
          debug("APPLI ret=0x%04hX", MGC_ERR_NOM_INFORMATION);
          addReponse(r, nullptr, 0, compteur, MGC_ERR_NOM_INFORMATION);
          continue;
        }
        debug("%s", d->nom);
        // The connection is made once, at the first known name, so a list of unknown names never
        // touches the card. Its result is kept: after a failure the later requests get the same
        // status without another attempt.
        if (!connecte) {
          connexion = findandconnect(pcNom, usGenre, &lecteur, &type);
          connecte = true;
        }
        const std::string_view nom = d->nom;
        if (connexion != 0) {
          addReponse(r, nullptr, 0, compteur, statut_echec(connexion, lecteur, true, "APPLI ret=0x%04hX"));
          continue;
        }
        if (type == 0 || type == TYPE_INCONNU || !type_permis(type, *d)) {
          addReponse(r, nullptr, 0, compteur, MGC_ERR_TYPE_CARTE);
          continue;
        }
        if (nom == "TYPE_CARTE") {
          // Type 6 needs the mask to tell the two first-generation cards apart: 13 gives 1, 14
          // gives 2 and other masks give 255. The remaining types map directly, for example 7 to 3
          // and 12 to 7.
          uint16_t genre = 255;
          switch (type) {
            case 6: {
              uint16_t masque = 0;
              SCOT_VersMasque(lecteur, &masque);
              genre = masque == 13 ? 1 : masque == 14 ? 2 : 255;
              debug("Detection ORBILE1");
              break;
            }
            case 7: genre = 3; break;
            case 8: genre = 4; break;
            case 9: genre = 5; break;
            case 10: genre = 6; break;
            case 12: genre = 7; break;
            default: genre = 255;
          }
          Statut st = 0;
          // The card must match the kind asked for: type 7 under kind 2 gives MGC_ERR_CPS_ABSENTE,
          // and type 8 under kind 1 gives MGC_ERR_PAS_ORBILE.
          if (usGenre == 2 && !famille_cps(type)) st = MGC_ERR_CPS_ABSENTE;
          if (usGenre == 1 && type != 6 && type != 7) st = MGC_ERR_PAS_ORBILE;
          debug("detection %s", infocarteName(static_cast<uint8_t>(genre)));
          if (st != 0) {
            debug("TYPE_CARTE ret=0x%04hX", st);
            addReponse(r, nullptr, 0, compteur, st);
          } else {
            // The value is the two bytes of a 16-bit integer in the machine's order, not text.
            addReponse(r, &genre, 2, compteur, 0);
          }
        } else if (nom == "NATURE_CARTE") {
          char nature = 0;
          const Statut st = natureCarte(lecteur, 4, nullptr, nullptr, &nature);
          if (st == 0) addReponse(r, &nature, 1, compteur, 0);
          else addReponse(r, nullptr, 0, compteur, statut_echec(st, lecteur, true, "NAT_CARTE ret=0x%04hX"));
        } else if (nom == "ATR") {
          uint8_t atr[33] = {};
          uint16_t lg = 0;
          const Statut st = C_Atr(lecteur, atr, &lg);
          // The copied length is capped at the 33 bytes of the local buffer.
          if (st == 0) addReponse(r, atr, lg > 33 ? 33 : lg, compteur, 0);
          else addReponse(r, nullptr, 0, compteur, statut_echec(st, lecteur, true, "ATR ret=0x%04hX"));
        } else if (nom == "NUM_ENCAR") {
          uint16_t encar = 0;
          const Statut st = C_NumEncar(lecteur, &encar);
          if (st == 0) addReponse(r, &encar, 2, compteur, 0);
          else addReponse(r, nullptr, 0, compteur, statut_echec(st, lecteur, true, "ENCAR ret=0x%04hX"));
        } else if (nom == "NUM_SERIE") {
          uint8_t serie[21] = {};
          const Statut st = C_NumSerie(lecteur, serie, 0);
          if (st == 0) addReponse(r, serie, 21, compteur, 0);
          else addReponse(r, nullptr, 0, compteur, statut_echec(st, lecteur, true, "SERIE ret=0x%04hX"));
        } else if (nom == "NUM_APPLI") {
          uint64_t appli = 0;
          // The second-generation reading is tried first; whatever its failure, the
          // first-generation one follows and its status is the one reported.
          Statut st = V2_NumAppliEFOrbile1(lecteur, &appli);
          if (st != 0) {
            uint8_t protection[6] = {};
            st = SCOT_NumAppli(lecteur, &appli, protection);
          }
          debug("APPLI ret=0x%04hX", st);
          // Invalidation is off here, so bit 0x0800 alone does not turn the failure into an
          // unusable card.
          if (st == 0) addReponse(r, &appli, 8, compteur, 0);
          else addReponse(r, nullptr, 0, compteur, statut_echec(st, lecteur, false, "APPLI ret=0x%04hX"));
        } else {  // NOM_CLE_MERE
          uint8_t cle[256] = {};
          uint16_t lg = 0;
          const Statut st = V2_LectureCleMere(lecteur, static_cast<const char*>(pDemandes[i].pParametre), cle, &lg);
          if (st == 0) {
            addReponse(r, cle, lg > sizeof cle ? sizeof cle : lg, compteur, 0);
          } else if (st == RESULTAT_CLE_REFUSEE) {
            debug("CLE_MERE ret=0x%04hX", MGC_ERR_NOM_OBJET_SECURITE);
            addReponse(r, nullptr, 0, compteur, MGC_ERR_NOM_OBJET_SECURITE);
          } else {
            addReponse(r, nullptr, 0, compteur, statut_echec(st, lecteur, true, "CLE_MERE ret=0x%04hX"));
          }
        }
      }
      // A single unknown name fails the whole call and gives no table. Among several names it
      // stays in its own entry and the call succeeds.
      if (n == 1 && table[0].usStatut == MGC_ERR_NOM_INFORMATION) s = MGC_ERR_NOM_INFORMATION;
      if (notError(s)) {
        *ppReponses = table;
        *pulHandle = handle;
      } else {
        delete_handle(handle, delete_MGChandle);
      }
    }
  }
  // Runs after a failed connection too, because a session may already be open; reader 0 means that
  // none was found.
  if (connecte && lecteur != 0) finExclu(lecteur);
  sortie_mgc("[InfosCarteMGC usRet=0x%04hX]", s);
  return s;
}

// Takes the first line that mentions a version and keeps its last word without the final
// character. "pcsc-lite version 1.9.5." ends in the word "1.9.5." and gives "1.9.5". Returns
// false, with an empty version, when no line matches.
bool version_depuis_sortie(std::string_view sortie, std::string& version) {
  version.clear();
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    std::size_t fin = sortie.find('\n', debut);
    if (fin == std::string_view::npos) fin = sortie.size();
    const std::string_view ligne = sortie.substr(debut, fin - debut);
    debut = fin + 1;
    // The second name needs its own test, because its capital V does not match "version".
    if (ligne.find("version") == std::string_view::npos &&
        ligne.find("CFBundleShortVersionString") == std::string_view::npos)
      continue;
    // The line's last word.
    std::size_t f = ligne.size();
    while (f > 0 && (ligne[f - 1] == ' ' || ligne[f - 1] == '\t' || ligne[f - 1] == '\r')) --f;
    std::size_t d = f;
    while (d > 0 && ligne[d - 1] != ' ' && ligne[d - 1] != '\t') --d;
    std::string mot(ligne.substr(d, f - d));
    // Only the first quote is erased; the closing one goes with the last character, so "1.4" in
    // quotes also comes out bare.
    if (const std::size_t q = mot.find('"'); q != std::string::npos) mot.erase(q, 1);
    // The line ended by its line feed loses two characters: the feed and the word's last one.
    if (!mot.empty()) mot.pop_back();
    // At most 255 characters remain, which leaves room for the terminator in the caller's 256
    // bytes.
    if (mot.size() >= TAILLE_VERSION) mot.resize(TAILLE_VERSION - 1);
    version = mot;
    return true;
  }
  return false;
}

// The caller's buffer is cleared first, so it holds an empty text when the module is not started.
// A program that cannot be run, or whose output has no version, gives the text "ERREUR" with
// status 0.
Statut InfoGestRessource_unix(char* pcTexte) {
  entree_mgc("[InfoGestRessource]");
  std::memset(pcTexte, 0, TAILLE_VERSION);
  if (etat_mgc().FLAG_MGC_INIT != 1) {
    debug("%s", "MGC non initialisé"_w1252.c_str());
    sortie_mgc("[InfoGestRessource]");
    return MGC_ERR_NON_INITIALISE;
  }
  debug("OS de type Unix");
  // The service's program run directly (no shell, no temporary file): its output read here.
  std::string sortie;
  bool lance = false;
  int tube[2];
  // Both pipe ends close themselves when the program starts; the copies made on outputs 1 and 2
  // stay open, as duplication drops that flag.
  if (::pipe2(tube, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 1);
    posix_spawn_file_actions_adddup2(&actions, tube[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string programme = programme_pcscd();
    char* argv[] = {const_cast<char*>(programme.c_str()), const_cast<char*>("-v"), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so 0 is the success value.
    lance = ::posix_spawn(&pid, programme.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[1]);
    if (lance) {
      char tampon[4096];
      // Reading ends when the program closes its outputs. This works only because the parent has
      // already closed its own write end.
      for (;;) {
        const ssize_t n = ::read(tube[0], tampon, sizeof tampon);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Beyond the limit the output is still read but dropped, since a full pipe would block the
        // program and the wait below.
        if (sortie.size() < SORTIE_PCSCD_MAX) sortie.append(tampon, static_cast<std::size_t>(n));
      }
      int etat = 0;
      // Collects the ended process so that it does not remain as a zombie; its exit status is not
      // used.
      while (::waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
      }
    }
    ::close(tube[0]);
  }
  std::string version;
  if (!lance || !version_depuis_sortie(sortie, version)) version = "ERREUR";
  std::memcpy(pcTexte, version.c_str(), version.size() + 1);
  sortie_mgc("[InfoGestRessource]");
  return 0;
}

Statut LireConfigMGC(const char* const* ppcNoms, ReponseMGC** ppReponses, uint64_t* pulHandle) {
  entree_mgc("[LireConfigMGC]");
  *ppReponses = nullptr;
  *pulHandle = 0;
  std::size_t n = 0;
  while (ppcNoms != nullptr && ppcNoms[n] != nullptr) ++n;
  Statut s = 0;
  if (n == 0) {
    s = MGC_ERR_NOMBRE_CONFIG;
  } else {
    ReponseMGC* table = nullptr;
    uint64_t handle = 0;
    s = allouer_reponses(n, &table, &handle);
    if (s == MGC_ERR_MEMOIRE_SORTIE) debug("%s", "erreur allocation mémoire"_w1252.c_str());
    if (s == 0) {
      // INT_CRYPTO and LIB_CRYPTO come from one call, so the first of them fills both texts and
      // the status, and the second reuses them even after a failure.
      bool crypto_lu = false;
      Statut crypto = 0;
      char interface[64] = {}, librairie[64] = {};
      for (std::size_t i = 0; i < n; ++i) {
        const uint16_t compteur = static_cast<uint16_t>(n - i);
        ReponseMGC* r = &table[i];
        const ConfigConnue* c = config_connue(ppcNoms[i]);
        if (c == nullptr) {
          addReponse(r, nullptr, 0, compteur, MGC_ERR_NOM_INFORMATION);
          continue;
        }
        debug("%s : %s", c->nom, c->description);
        const std::string_view nom = c->nom;
        if (nom == "ACT_VIRT") {
          ajouter_texte(r, chemin_carte_virtuelle() != nullptr ? "Active" : "Desactive", compteur);
        } else if (nom == "CONF_VIRT") {
          const char* chemin = chemin_carte_virtuelle();
          // An absent path is a valid answer, a null value with status 0, and the same holds for
          // the trace folder.
          if (chemin != nullptr) ajouter_texte(r, chemin, compteur);
          else addReponse(r, nullptr, 0, compteur, 0);
        } else if (nom == "ACT_TRACE") {
          ajouter_texte(r, etat_torval().traces_actives ? "Active" : "Desactive", compteur);
        } else if (nom == "CONF_TRACE") {
          const char* dossier = etat_mgc().G_cheminFichierConfLog4C;
          if (dossier != nullptr) ajouter_texte(r, dossier, compteur);
          else addReponse(r, nullptr, 0, compteur, 0);
        } else if (nom == "VER_SCARDSRV_VISTA" || nom == "VER_SMCLIB") {
          addReponse(r, nullptr, 0, compteur, 0);
        } else if (nom == "VER_PCSC") {
          char version[TAILLE_VERSION];
          // Before the module's start this entry carries MGC_ERR_NON_INITIALISE, while the rest of
          // the list is still answered.
          const Statut st = InfoGestRessource_unix(version);
          if (st == 0) addReponse(r, version, std::strlen(version) + 1, compteur, 0);
          else addReponse(r, nullptr, 0, compteur, st);
        } else if (nom == "VER_CHARGE") {
          if (CRYPTO_DetectionAuto()) ajouter_texte(r, CHEMIN_CRYPTOLIB, compteur);
          else addReponse(r, nullptr, 0, compteur, 0);
        } else if (nom == "INT_CRYPTO" || nom == "LIB_CRYPTO") {
          if (!crypto_lu) {
            crypto = CRYPTO_LireConfig(interface, librairie, sizeof interface);
            crypto_lu = true;
          }
          if (crypto != 0) addReponse(r, nullptr, 0, compteur, crypto);
          else ajouter_texte(r, nom == "INT_CRYPTO" ? interface : librairie, compteur);
        } else {  // VERSION
          ajouter_texte(r, VERSION_MGC, compteur);
        }
      }
      if (n == 1 && table[0].usStatut == MGC_ERR_NOM_INFORMATION) s = MGC_ERR_NOM_INFORMATION;
      if (notError(s)) {
        *ppReponses = table;
        *pulHandle = handle;
      } else {
        // Releases the table through its handle; the caller's outputs are still null and 0 from
        // the beginning.
        delete_handle(handle, delete_MGChandle);
      }
    }
  }
  sortie_mgc("[LireConfigMGC  code retour :0x%hx]", s);
  return s;
}

}  // namespace carte
