// The card access layer's start from nothing or from torval.ini.
#include "configuration_torval.h"

#include <openssl/crypto.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "api_lecteurs.h"
#include "cp1252.h"
#include "conversions.h"
#include "etat_carte.h"
#include "lecteur_config.h"
#include "trace_torval.h"
#include "utilitaires_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

constexpr uint16_t TAILLE_VALEUR = 1024;  // a value holds at most 1023 characters
constexpr uint16_t NOMBRE_LECTEURS_MAX = 10;
// The comparison with this bound is strict, so a folder of exactly 1024 characters still passes
// and one of 1025 is refused.
constexpr std::size_t TAILLE_DOSSIER_MAX = 1024;

// The suffix turns accented text into single cp1252 bytes, so ê reaches the trace as 0xEA.
constexpr auto kUneSeuleFois =
    "Erreur dans la phase d'initialisation (ConfigTORVAL ne peut être appelé qu'une seule fois)"_w1252;
constexpr auto kTempoAbsente = "WARNING =  Torval.ini : TempoExclusivite non renseigné"_w1252;
constexpr auto kRepetitionAbsente = "WARNING =  Torval.ini : RepetionExclusivite  non renseigné"_w1252;
constexpr auto kTempoMal = "ERREUR =  Torval.ini : TempoExclusivite mal renseigné (valeur > 999) "_w1252;
constexpr auto kRepetitionMal = "ERREUR =  Torval.ini : RepetionExclusivite mal renseigné (valeur > 99)"_w1252;
constexpr const char* kFichierAbsent =
    "ERREUR =  fichier Torval.ini absent ou chemin du fichier Torval.ini incorrect";

// The attribute has the compiler check the arguments against the format; it needs this separate
// declaration because GCC does not accept it in that place on a definition.
void ligne(int niveau, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ligne(int niveau, const char* format, ...) {
  char texte[2048];
  va_list args;
  va_start(args, format);
  // Longer text is cut at 2047 characters and still terminated, which matters because
  // LectureFichier traces the folder before it checks its length.
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  TraceMessage(0, texte, niveau);
}

void erreur(const char* texte) { TraceMessage(0, texte, PRIORITE_ERREUR); }

// The key's value, or nothing when the reader reports an error for it.
std::optional<std::string> lire(const char* section, const char* cle, const char* defaut) {
  char valeur[TAILLE_VALEUR] = {};
  // A missing key can also come back as CFG_OK with the default in its place, so an empty text and
  // an absent value are different cases for the callers.
  if (CFG_MacReadParam(section, cle, defaut, TAILLE_VALEUR, valeur) != CFG_OK) return std::nullopt;
  return std::string(valeur);
}

// Fields are read in a fixed order and the first fault ends the reading: the detail names that
// fault alone, and the fields already read stay filled.
Statut lire_lecteur(uint16_t n, ConfigLecteur& entree, uint16_t* detail) {
  char section[16] = "LECTEUR";
  // The prefix takes indexes 0 to 6, the two digits 7 and 8, the terminator 9: reader 3 gives
  // "LECTEUR03".
  UC_ShortToAsciiDeci(n, section + 7, 2);
  section[9] = '\0';
  const auto type = lire(section, "TypeLecteur", "");
  if (!type) {
    *detail = DETAIL_TYPE_ABSENT;
    erreur("ERREUR =  Torval.ini : Champ Type lecteur absent");
    return CONFIG_ERREUR;
  }
  // The match is exact, case included. An empty text from a missing key also ends as an unknown
  // type (detail 7), not as an absent one (detail 8).
  if (*type == "TORTRVRM") {
    entree.transport.emplace(1, '4');
  } else if (*type == "TORPCSC") {
    entree.transport.emplace(1, '7');
  } else {
    *detail = DETAIL_TYPE_INCONNU;
    erreur("ERREUR =  Torval.ini : Type lecteur inconnu");
    return CONFIG_ERREUR;
  }
  // A PC/SC reader skips these two keys, so its coupler and resource stay empty and initialiser
  // hands L_Init an empty name.
  if (*entree.transport == "4") {
    entree.coupleur = lire(section, "NumCoupleur", "");
    if (!entree.coupleur) {
      *detail = DETAIL_COUPLEUR_ABSENT;
      erreur("ERREUR =  Torval.ini : Champ NumCoupleur absent");
      return CONFIG_ERREUR;
    }
    const uint16_t coupleur = valeur_decimale(*entree.coupleur);
    // A text such as "65537" reads as 0xFFFF and fails here instead of wrapping to coupler 1. This
    // refusal leaves only its detail, no error line.
    if (coupleur < 1 || coupleur > 256) {
      *detail = DETAIL_COUPLEUR_HORS_BORNES;
      return CONFIG_ERREUR;
    }
    entree.ressource = lire(section, "NomRessource", "");
    if (!entree.ressource) {
      *detail = DETAIL_RESSOURCE_ABSENT;
      erreur("ERREUR =  Torval.ini : Champ NomRessource absent");
      return CONFIG_ERREUR;
    }
  }
  entree.tempo = lire(section, "TempoExclusivite", "100");
  if (!entree.tempo) {
    // An unreadable value is no fault: the default is filled in and the reader is kept, with a
    // warning.
    entree.tempo = "100";
    TraceMessage(0, kTempoAbsente.c_str(), PRIORITE_AVERTISSEMENT);
  } else if (entree.tempo->size() > 4) {
    *detail = DETAIL_TEMPO;
    // Only the length is judged here. "1500" has four characters, passes, and is refused by value
    // in initialiser.
    erreur(kTempoMal.c_str());
    return CONFIG_ERREUR;
  }
  entree.repetitions = lire(section, "RepetionExclusivite", "10");
  if (!entree.repetitions) {
    entree.repetitions = "10";
    TraceMessage(0, kRepetitionAbsente.c_str(), PRIORITE_AVERTISSEMENT);
  } else if (entree.repetitions->size() > 3) {
    *detail = DETAIL_REPETITION;
    erreur(kRepetitionMal.c_str());
    return CONFIG_ERREUR;
  }
  return TOR_OK;
}

// One reader of the list initialised; 0 when it is unknown to both transports, or a PC/SC reader
// while the PC/SC library is absent.
Statut initialiser(const ConfigLecteur& entree, uint16_t& coupleur, uint16_t* detail) {
  const std::string nom = entree.ressource.value_or("");
  ligne(PRIORITE_DEBUG, "ConfigTORVAL : nom de ressource : %s", nom.c_str());
  if (entree.coupleur) {
    coupleur = valeur_decimale(*entree.coupleur);
    ligne(PRIORITE_DEBUG, "ConfigTORVAL : numero de coupleur : %d", coupleur);
  }
  const uint16_t tempo = valeur_decimale(entree.tempo.value_or(""));
  ligne(PRIORITE_DEBUG, "ConfigTORVAL : Tempo exclu : %d", tempo);
  if (tempo >= 1000) {
    *detail = DETAIL_TEMPO;
    return CONFIG_ERREUR;
  }
  const uint16_t repetitions = valeur_decimale(entree.repetitions.value_or(""));
  ligne(PRIORITE_DEBUG, "ConfigTORVAL : Repetition exclu : %d", repetitions);
  if (repetitions >= 100) {
    *detail = DETAIL_REPETITION;
    return CONFIG_ERREUR;
  }
  // A text without leading digits reads as 0, so "abc" with the default 10 repetitions is refused
  // here as well.
  if (tempo == 0 && repetitions != 0) {
    *detail = DETAIL_TEMPO;
    return CONFIG_ERREUR;
  }
  uint16_t numero = 0;
  Statut s = L_Init(nom.c_str(), coupleur, tempo, repetitions, &numero);
  // Reported as success because configurer stops at the first other status; the remaining readers
  // of the list still get their turn.
  if (s == TOR_LECTEUR_INCONNU) return TOR_OK;
  if (s == TOR_ERR_GESTIONNAIRE) {
    uint16_t cause = 0;
    // The manager error is forgiven only when its cause can be fetched and is the missing PC/SC
    // library; with another cause, or none, the error itself is returned.
    if (GEST_RecupErreur(numero, &cause) == TOR_OK && cause == TOR_PCSC_ABSENT) return TOR_OK;
  }
  return s;
}

// Runs in three stages: refuse a repeated call, open the trace and reset the shared state, then
// read the file and initialise its readers. G_usNombreConfigTORVAL rises from 0 only on success.
Statut configurer(uint16_t* detail, const char* pcDossier) {
  EtatTorval& e = etat_torval();
  if (e.G_usNombreConfigTORVAL != 0) {
    ligne(PRIORITE_DEBUG, "TORVAL Version = %s", VERSION_TORVAL);
    TraceMessage(0, "API = ConfigTORVAL", PRIORITE_DEBUG);
    TraceMessage(0, kUneSeuleFois.c_str(), PRIORITE_DEBUG);
    ++e.G_usNombreConfigTORVAL;
    return CONFIG_DEJA_FAITE;
  }
  TraceOuvrir();
  TraceMessageDebut(0, "API = ConfigTORVAL", PRIORITE_DEBUG);
  ligne(PRIORITE_INFO, "TORVAL Version = %s", VERSION_TORVAL);
  const HoteCarte& h = hote();
  ligne(PRIORITE_INFO, "LOG4C Version = %s", h.version_traces != nullptr ? h.version_traces() : "");
  TraceMessage(0, OpenSSL_version(OPENSSL_VERSION), PRIORITE_INFO);
  ligne(PRIORITE_INFO, "utilCarte Version = %s", VERSION_UTILCARTE);
  GetSystemVersion();
  TraceMessage(0,
               pcDossier != nullptr ? "Initialisation avec fichier de configuration."
                                    : "Initialisation sans fichier de configuration.",
               PRIORITE_DEBUG);
  e.G_sModeInitTORVAL = pcDossier != nullptr ? 2 : 1;
  *detail = DETAIL_AUCUN;
  e.G_usCompteurLecteurs = 1;
  e.G_sErreurGest_LectNonInit = INCONNU_16;
  std::memcpy(e.G_acApplication, "TOR", 3);
  // Five random digits follow the prefix, giving eight characters such as "TOR04718", with the
  // terminator at index 8.
  UC_CreationNomAleatoire(e.G_acApplication + 3, 5);
  e.G_acApplication[8] = '\0';
  e.configure = true;
  if (pcDossier == nullptr) {
    ++e.G_usNombreConfigTORVAL;
    return TOR_OK;
  }
  std::vector<ConfigLecteur> entrees;
  Statut s = LectureFichier(entrees, detail, pcDossier);
  uint16_t coupleur = 0;
  for (const ConfigLecteur& entree : entrees) {
    // The list may hold readers even when the reading failed, so the status is tested before each
    // one; it also ends the loop after a failed initialisation.
    if (s != TOR_OK) break;
    if (!entree.transport) continue;
    s = initialiser(entree, coupleur, detail);
  }
  // Leaving before the increment keeps the count at 0, so ConfigTORVAL can be called again without
  // FinTORVAL.
  if (s != TOR_OK) return s;
  ++e.G_usNombreConfigTORVAL;
  return TOR_OK;
}

}  // namespace

uint16_t valeur_decimale(const std::string& texte) {
  const char* debut = texte.c_str();
  while (*debut == ' ' || *debut == '\t') ++debut;
  // strtoul accepts a minus sign and negates in unsigned arithmetic, which could turn a negative
  // text into a small valid number.
  if (*debut == '-') return INCONNU_16;
  // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
  // a good value.
  errno = 0;
  char* fin = nullptr;
  const unsigned long v = std::strtoul(debut, &fin, 10);
  // No digits at all, as in "" or "abc". Trailing text is ignored instead: "100x" gives 100.
  if (fin == debut) return 0;
  if (errno == ERANGE || v > 0xFFFF) return INCONNU_16;
  return static_cast<uint16_t>(v);
}

Statut LectureFichier(std::vector<ConfigLecteur>& entrees, uint16_t* pusDetail, const char* pcDossier) {
  entrees.clear();
  *pusDetail = DETAIL_AUCUN;
  if (pcDossier != nullptr)
    ligne(PRIORITE_INFO, "INFO : LectureFichier[ENTREE] : szCheminFichConfig vaut : %s ", pcDossier);
  else
    TraceMessage(0, "INFO : LectureFichier[ENTREE] : szCheminFichConfig vaut NULL ", PRIORITE_INFO);
  if (pcDossier != nullptr && std::strlen(pcDossier) > TAILLE_DOSSIER_MAX) {
    *pusDetail = DETAIL_FICHIER_ABSENT;
    erreur(kFichierAbsent);
    return CONFIG_FICHIER_ABSENT;
  }
  char chemin[CFG_TAILLE_NOM] = {};
  // This must come before the first lire, which names only a section and a key and depends on the
  // file selected here.
  const uint16_t r = CFG_MacSetFileName(pcDossier, "torval.ini", chemin);
  ligne(PRIORITE_INFO, "INFO : LectureFichier[appel UC_SetFileName] : szNomComplet vaut : %s : ret %d", chemin, r);
  if (r != CFG_OK) {
    // Other failures return the same status but leave the detail at DETAIL_AUCUN and trace no
    // error line.
    if (r == CFG_ERR_OUVERTURE || r == CFG_ERR_NOM || r == CFG_ERR_CHEMIN) {
      *pusDetail = DETAIL_FICHIER_ABSENT;
      erreur(kFichierAbsent);
    }
    return CONFIG_FICHIER_ABSENT;
  }
  const auto nombre = lire("CONFIG", "NbLecteur", "");
  if (!nombre) {
    *pusDetail = DETAIL_NBLECTEUR_ABSENT;
    erreur("ERREUR =  Torval.ini : Champ NbLecteur absent ");
    return CONFIG_ERREUR;
  }
  const uint16_t n = valeur_decimale(*nombre);
  if (n == 0 || n > NOMBRE_LECTEURS_MAX) {
    *pusDetail = DETAIL_NBLECTEUR_INCORRECT;
    erreur("ERREUR =  Torval.ini : Champ NbLecteur incorrect ");
    return CONFIG_ERREUR;
  }
  // The list gets its full size first: if reader 2 of 3 is faulty, entry 1 is complete, entry 2
  // partly filled and entry 3 empty.
  entrees.resize(n);
  for (uint16_t i = 1; i <= n; ++i)
    if (const Statut s = lire_lecteur(i, entrees[i - 1], pusDetail); s != TOR_OK) return s;
  return TOR_OK;
}

Statut GetSystemVersion() {
  tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, ">GetSystemVersion");
  struct utsname u {};
  if (::uname(&u) == 0)
    tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "Syst\xE8me UNIX %s.%s%s", u.sysname, u.release, u.machine);
  else
    tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "Syst\xE8me Mac OS X");
  return TOR_OK;
}

uint16_t ConfigTORVAL(uint16_t* pusDetail, const char* pcDossier) {
  uint16_t detail = DETAIL_AUCUN;
  Statut s = TOR_OK;
  try {
    s = configurer(pusDetail != nullptr ? pusDetail : &detail, pcDossier);
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    s = TOR_ERR_MEMOIRE;
  }
  // A repeated call wrote no opening entry through TraceMessageDebut, so it gets no closing one.
  if (s != CONFIG_DEJA_FAITE) TraceMessageFin(0, "ConfigTORVAL", PRIORITE_DEBUG, s);
  return s;
}

uint16_t ConfigTORVAL(const char* pcDossier) { return ConfigTORVAL(nullptr, pcDossier); }

}  // namespace carte
