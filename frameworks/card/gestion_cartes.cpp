// Start and stop of the card-management module, its configuration items and its resources.
#include "gestion_cartes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "allocation_carte.h"
#include "api_lecteurs.h"
#include "codes_mgc.h"
#include "cp1252.h"
#include "cryptolib_cps.h"
#include "authentification_orbile.h"
#include "etat_carte.h"
#include "informations_carte.h"
#include "lecteurs_mgc.h"
#include "presence_carte.h"
#include "statuts_carte.h"
#include "trace_torval.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// Starts and stops the card module around the single state object that etat_mgc hands out.
// MGC_Init refuses a second start, then InitMGC walks the key/value list, checks the exclusivity
// settings, looks for the PKCS#11 library, starts the reader layer and allocates one session
// record per reader. A successful start sets the flag, adds one to the start counter and may still
// return a warning code. FinMGC undoes this in order, closing sessions before it ends the reader
// layer. MGC_LireConfig also answers before the start, while MGC_LibererRessource needs a started
// module.
uint64_t& demarrages() {
  static uint64_t n = 0;
  return n;
}

bool texte_vide(const char* t) { return t == nullptr || t[0] == '\0'; }

// "0", or 1.. without a leading zero, in ASCII digits only.
bool nombre_accepte(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  // "0" and "100" pass, while "0100" is refused for its leading zero.
  return t == "0" || t.front() != '0';
}

// One exclusivity entry ("tempo_exclu_OT" or "repetiton_exclu_OT"): false ends the walk.
bool lire_exclusivite(const char* valeur, uint16_t& cible, uint16_t code, const char* texte,
                      uint16_t& statut) {
  // An entry without a value leaves the current setting in place and is not an error.
  if (texte_vide(valeur)) return true;
  if (std::string_view(valeur) == "0") {
    cible = 0;
    return true;
  }
  // The refusal is only noted in statut and the walk goes on; InitMGC returns the code after the
  // list, unless a later entry puts another in its place.
  if (!nombre_accepte(valeur)) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte);
    statut = code;
  }
  // A setting already at 0 stays at 0, so a later entry with the same key cannot raise it again.
  if (cible != 0) {
    cible = static_cast<uint16_t>(std::strtoul(valeur, nullptr, 10));
    if (cible == 0) {
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "%s", texte);
      statut = code;
      return false;
    }
  }
  return true;
}

// "log4c_config": the trace facade started from the folder, the layer's traces on. False when
// the start-up is refused (0xA015, the walk ends).
bool configurer_traces(const char* dossier, uint16_t& statut) {
  const HoteCarte& h = hote();
  // Without a host hook for the traces, the start is refused just as when the hook itself fails.
  if (h.demarrer_traces == nullptr || !h.demarrer_traces(dossier, "mgc.log")) {
    statut = MGC_ERR_TRACES;
    return false;
  }
  etat_torval().traces_actives = true;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[InitMGC]");
  tracer(CATEGORIE_MGC, PRIORITE_INFO, "MGC Version = %s", VERSION_MGC);
  EtatMGC& m = etat_mgc();
  // The key can come twice in a list, or a failed start can have left a path behind, so the
  // earlier copy is freed before the new one takes its place.
  std::free(m.G_cheminFichierConfLog4C);
  m.G_cheminFichierConfLog4C = ::strdup(dossier);
  if (m.G_cheminFichierConfLog4C == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Probleme d allocation memoire");
    statut = MGC_ERR_DEJA_INITIALISE;
  }
  tracer(CATEGORIE_MGC, PRIORITE_INFO, "API = MGC_Init start ...");
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s",
         (std::string("Répertoire du fichier de configuration log4crc.xml : "_w1252.c_str()) + dossier).c_str());
  ConfigTracesTORVAL(dossier);
  return true;
}

// Traces the code and hands it back unchanged, so that an early exit of InitMGC can log and return
// in one statement.
uint16_t fin_init(uint16_t statut) {
  tracer(CATEGORIE_MGC, PRIORITE_INFO, "API = MGC_Init end ... code retour : 0x%hx", statut);
  return statut;
}

// "MGC" and 5 random decimal digits.
void nommer_application(char* nom) {
  std::random_device alea;
  // The nine bytes hold three letters, five digits and the terminator. The modulo keeps the number
  // within five digits and the format pads it, so 42 gives "MGC00042".
  std::snprintf(nom, 9, "MGC%05u", static_cast<unsigned>(alea() % 100000));
}

uint16_t InitMGC(const ListeInitMGC* liste) {
  EtatMGC& m = etat_mgc();
  // FinMGC does not reset these settings, so each start puts the defaults back. Without this a 0
  // from an earlier start would persist, since lire_exclusivite does not parse a number over a 0.
  m.tempoExcluOT = 100;
  m.G_detectionAuto = 1;
  m.repetitionExcluOT = 10;
  uint16_t statut = MGC_OK;
  uint16_t avertissement = MGC_OK;
  bool cryptolib = false;
  bool traces = false;

  if (liste == nullptr || liste->lNombre < 1) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Desactivation Traces");
    ConfigTracesTORVAL(nullptr);
    traces = true;  // handled: step 4 is not repeated
  } else {
    // The count is at least 1 here, so the cast cannot wrap; a count above the array's eight pairs
    // is cut to eight.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(liste->lNombre), PAIRES_INIT_MGC_MAX);
    bool continuer = true;
    for (std::size_t i = 0; i < n && continuer; ++i) {
      const PaireInitMGC& p = liste->paires[i];
      if (texte_vide(p.cle)) continue;
      const std::string_view cle(p.cle);
      // An empty folder matches no branch and is skipped like an unknown key, which leaves the
      // traces to be switched off after the walk.
      if (cle == "log4c_config" && !texte_vide(p.valeur)) {
        continuer = configurer_traces(p.valeur, statut);
        traces = traces || continuer;
        if (!continuer) return fin_init(statut);
      } else if (cle == "tempo_exclu_OT") {
        continuer = lire_exclusivite(p.valeur, m.tempoExcluOT, MGC_ERR_TEMPO_OT,
                                     "Le parametre tempo d exclusivite OT incorrect", statut);
      } else if (cle == "repetiton_exclu_OT") {
        continuer = lire_exclusivite(p.valeur, m.repetitionExcluOT, MGC_ERR_REPETITION_OT,
                                     "Le parametre repetition d exclusivite OT incorrect", statut);
      } else if (cle == "initialisation cryptolib") {
        cryptolib = true;
      }
    }
  }
  if (!traces) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Desactivation Traces");
    ConfigTracesTORVAL(nullptr);
  }

  // A delay of 0 is accepted only with 0 repetitions. Giving the delay "0" alone fails, because
  // the repetitions keep their default of 10.
  if (statut == MGC_OK && m.tempoExcluOT == 0 && m.repetitionExcluOT != 0) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Le parametre repetition d exclusivite OT incorrect");
    return fin_init(MGC_ERR_REPETITION_OT);
  }
  // The upper limits are 999 for the delay and 99 for the repetitions. When both are exceeded, the
  // repetition code is the one returned.
  if (statut == MGC_OK && (m.tempoExcluOT > 999 || m.repetitionExcluOT > 99)) {
    if (m.repetitionExcluOT >= 100) {
      tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Le parametre repetition d exclusivite OT incorrect");
      return fin_init(MGC_ERR_REPETITION_OT);
    }
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Le parametre tempo d exclusivite OT incorrect");
    return fin_init(MGC_ERR_TEMPO_OT);
  }
  // Codes noted during the walk end the start here, before any library or reader is touched.
  if (statut != MGC_OK) return fin_init(statut);

  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s",
         (std::string("Temporisation exclusivité OT = "_w1252.c_str()) + std::to_string(m.tempoExcluOT)).c_str());
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s",
         (std::string("Répétition exclusivité OT = "_w1252.c_str()) + std::to_string(m.repetitionExcluOT)).c_str());
  if (cryptolib)
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG,
           "Initialisation de la Cryptolib lors de l'initialisation de MGC");

  // A missing library does not stop the start. Only one warning is kept, so an inactive
  // virtual-card mode further down replaces this one.
  if (CRYPTO_RechercheLib() != 0) {
    tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "PKCS11 non trouve");
    avertissement = MGC_PKCS11_ABSENT;
  }
  if (cryptolib) {
    // The presence of the key, whatever its value, makes a failed library start fatal. Failing to
    // record the slots is only traced.
    if (const uint16_t s = CRYPTO_InitLib(); s != 0) return fin_init(s);
    if (CRYPTO_MemorisationSlot() != 0)
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG,
             "Probleme lors de la memorisation des slots, elle se refera ulterieurement");
  }
  if (initModeCarteVirtuelle() != 0) {
    tracer(CATEGORIE_MGC, PRIORITE_AVERTISSEMENT, "Mode Carte virtuelle non active");
    avertissement = MGC_CARTE_VIRTUELLE_INACTIVE;
  }
  nommer_application(m.G_acApplicationMGC);

  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = ConfigTORVAL start ... ");
  statut = ConfigTORVAL(nullptr);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = ConfigTORVAL end ... code retour : 0x%hx", statut);
  if (statut == 0) {
    uint16_t nombre = 0;
    const uint16_t s = ListeLecteursMGC(nullptr, &nombre);
    // Having no reader is a valid start: the count is 0 and no session table is allocated.
    if (s == MGC_AUCUN_LECTEUR || s == TORVAL_PAS_DE_LECTEUR)
      nombre = 0;
    else if (s != 0)
      statut = s;
    m.G_ausNbLecteurs = nombre;
    if (statut == 0 && nombre != 0) {
      // The zeroed records matter: session number 0 means no open session, and FinMGC skips those
      // readers.
      m.g_session_lecteur =
          static_cast<SessionLecteurMGC*>(std::calloc(nombre, sizeof(SessionLecteurMGC)));
      if (m.g_session_lecteur == nullptr) {
        tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Probleme d allocation memoire");
        return fin_init(MGC_ERR_DEJA_INITIALISE);
      }
    }
  }
  fin_init(statut);
  if (statut == 0) {
    m.FLAG_MGC_INIT = 1;
    ++demarrages();
    return avertissement;
  }
  // Codes of the 0xA000 family are already the module's own and go out as they are; the others
  // come from the reader layer and are converted first.
  if ((statut & 0xF000) == 0xA000) return statut;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "le code erreur a convertir :0x%hx", statut);
  return usConvCRTOR_CRMGC(statut, 1, CONTEXTE_LECTEUR, FORME_ERREUR);
}

uint16_t FinMGC() {
  EtatMGC& m = etat_mgc();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[FinMGC]");
  // The stop does not look at the start flag, so it also cleans up after a refused start. A null
  // table then skips the loop, whatever reader count is left in the state.
  if (m.g_session_lecteur != nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Fermeture des sessions ouvertes dans mgc");
    for (uint16_t lecteur = 1; lecteur <= m.G_ausNbLecteurs; ++lecteur) {
      const uint16_t session = m.g_session_lecteur[lecteur - 1].usSession;
      if (session == 0) continue;
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG,
             "API = GEST_FermerSession start numlect = %i, num_session = %i... ", lecteur, session);
      // A failed close is traced and the loop goes on, so one reader cannot keep the other
      // sessions open.
      const uint16_t s = GEST_FermerSession(lecteur, session);
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_FermerSession end ... code retour : 0x%hx", s);
    }
  }
  CRYPTO_FermerSessions();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = FinTORVAL start ... ");
  const uint16_t fin = FinTORVAL();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = FinTORVAL end ... code retour : 0x%hx", fin);
  // Both pointers are set to null after the release, which lets a second stop run without freeing
  // them again.
  std::free(m.g_session_lecteur);
  m.g_session_lecteur = nullptr;
  std::free(m.G_cheminFichierConfLog4C);
  m.G_cheminFichierConfLog4C = nullptr;
  m.FLAG_MGC_INIT = 0;
  liberer_toutes_ressources();
  oublier_caches_authentification();
  oublier_carte_virtuelle();
  tracer(CATEGORIE_MGC, PRIORITE_INFO, "API = MGC_Terminer end ... code retour : 0x%hx", fin);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[FinMGC]");
  return usConvCRTOR_CRMGC(fin, 1, CONTEXTE_LECTEUR, FORME_ERREUR);
}

}  // namespace

EtatMGC& etat_mgc() {
  static EtatMGC e;
  return e;
}

uint64_t demarrages_mgc() { return demarrages(); }

}  // namespace carte

using carte::tracer;

uint16_t MGC_Init(const ListeInitMGC* pListe) {
  if (carte::etat_mgc().FLAG_MGC_INIT == 1) {
    tracer(carte::CATEGORIE_MGC, carte::PRIORITE_ERREUR, "le Module MGC est deja initialise");
    return carte::MGC_ERR_DEJA_INITIALISE;
  }
  return carte::InitMGC(pListe);
}

uint16_t MGC_Terminer() {
  carte::entree_mgc("[API=MGC_Terminer]");
  const uint16_t statut = carte::FinMGC();
  carte::sortie_mgc("[API=MGC_Terminer   code retour : 0x%hx]", statut);
  return statut;
}

uint16_t MGC_LireConfig(const char* const* ppcNoms, ReponseConfigMGC** ppReponses,
                        uint64_t* pulHandle) {
  using namespace carte;
  entree_mgc("[API = MGC_LireConfig]");
  if (etat_mgc().FLAG_MGC_INIT != 1) tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", "MGC non initialisé"_w1252.c_str());
  uint16_t statut = MGC_OK;
  // LireConfigMGC writes through both pointers without testing them, so null ones must be stopped
  // here.
  if (ppReponses == nullptr || pulHandle == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur parametre retour null");
    statut = MGC_ERR_RETOUR_NUL;
  } else {
    std::size_t n = 0;
    if (ppcNoms != nullptr)
      while (ppcNoms[n] != nullptr) ++n;
    // An empty list is only traced here; LireConfigMGC returns the error for it.
    if (n == 0) tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur parametre nombre de configuration incorrect");
    statut = LireConfigMGC(ppcNoms, ppReponses, pulHandle);
  }
  sortie_mgc("[API = MGC_LireConfig  code retour : 0x%hx]", statut);
  return statut;
}

uint16_t MGC_LibererRessource(uint64_t ulHandle) {
  using namespace carte;
  entree_mgc("[API = MGC_LibererRessource]");
  uint16_t statut = MGC_OK;
  // A handle obtained before the start can be released only once the module is started.
  if (etat_mgc().FLAG_MGC_INIT == 0) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", "MGC non initialisé"_w1252.c_str());
    statut = MGC_ERR_NON_INITIALISE;
  } else {
    statut = LibererRessourceMGC(ulHandle);
  }
  sortie_mgc("[API = MGC_LibererRessource\tcode retour : 0x%hx]", statut);
  return statut;
}
