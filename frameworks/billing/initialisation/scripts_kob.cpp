// Loading of the business scripts of kobosx (traces in module 7).
#include "scripts_kob.h"

#include <cstdint>
#include <cstring>

#include "cadre_kob.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "jsapi.h"
#include "korum.h"
#include "pont_script.h"
#include "version_composant.h"

namespace kob {

namespace {

// Brings the scripting engine into service for the billing code. One call prepares the common
// libraries, opens and checks scripts.kob, creates the runtime and loads the two common scripts
// and then those of listScript; another call destroys the scripts. The script handles and runtime
// live in etat_scripts(), the context and global object in environnement_scripts(), so loading
// must come before the version query, and the scripts must be released while the context still
// exists.
constexpr const char* VERSION_FICHIER_MINIMALE = "0800";
constexpr const char* VERSION_FORMAT_KOB = "0812";
constexpr uint8_t COMPOSANT_SCRIPTS_KOB = 91;
constexpr uint16_t CONTROLE_SIGNATURE = 2;

// A failure of the common binary reader from 0xF600 to 0xF680, shifted by 3 for scripts.kob.
Statut statut_ouverture(Statut s) {
  // Both bounds are included: 0xF600 becomes 0xF603 and 0xF680 becomes 0xF683, while 0xF681 passes
  // unchanged.
  return s >= 0xF600 && s <= 0xF680 ? static_cast<Statut>(s + 3) : s;
}

// The header's runtime field: digits only (empty passes), else nothing.
bool taille_entete(const char* champ, uint32_t* nombre) {
  uint32_t n = 0;
  // "0120" gives 120; "12A" returns false and leaves *nombre untouched. An empty field gives 0.
  for (const char* c = champ; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(*c - '0');
  }
  *nombre = n;
  return true;
}

}  // namespace

// The position in this table is also the index of the loaded script in jsScriptKOB, so the order
// here decides both the loading order and the slot.
const char* const listScript[longueurListScript] = {
    "CHFACT_CF", "CONST",    "DCHFACT_DF", "MEFFACT_FF", "CTLFACT_FF", "CTRLLOT_FL", "MEFLOT_FL",
    "CTLFICH_FF", "GRPCART_OB", "ZONCART_OB", "DATE_OB",  "DROITS_OB", "CODCOUV_OB", "KOBLCP_V",
    "SECFACT_SF", "TRADFSE_TF", "SECFACT_FF", "KOBDB_DB", "OUTILS",    "HOMOL_DFT",  "SSP_LC",
    "CHIF_CF",   "LIRECPS_LP", "VERSION",   "HOMOL_DFTN"};

EtatScripts& etat_scripts() {
  static EtatScripts e;
  return e;
}

uint8_t getAjoutSigCPSAppele() { return etat_scripts().bAjoutSigCPSAppele; }
void setAjoutSigCPSAppele(uint8_t valeur) { etat_scripts().bAjoutSigCPSAppele = valeur; }

// Runs as a chain in which each step needs S still 0, so the first error skips the rest and
// reaches the common cleanup. W holds a 0xF6F2 answer, which does not stop the loading and is
// returned only when no error follows.
Statut usInitScript() {
  KOB_GARDE();
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usInitScript >> IN");
  EtatScripts& e = etat_scripts();
  EnvironnementScripts& env = environnement_scripts();
  Statut S = 0, W = 0;
  bool erreur_module = false;
  char* version_hote = nullptr;
  char* version_commun = nullptr;
  char* repertoire = nullptr;
  auto* entete = static_cast<EnteteFichierBinaire*>(nullptr);
  uint16_t fichier = 0;
  bool ouvert = false;

  Statut s = KOB_LIE(MS_usInitLIB)(&version_hote, &version_commun);
  if (s == 0xF6F2)
    W = s;
  else if (s != 0)
    S = s;
  if (S == 0) {
    repertoire = static_cast<char*>(allouer_zero(1024));
    entete = static_cast<EnteteFichierBinaire*>(allouer_zero(sizeof(EnteteFichierBinaire)));
    if (repertoire == nullptr || entete == nullptr) S = KOB_ERR_MEMOIRE;
  }
  if (S == 0) {
    KOB_LIE(MC_ulLireChaineKorum)("kob", "repertoiretable", repertoire, 1024);
    s = KOB_LIE(MC_usInitialiserFichierBinaire)(repertoire, "scripts.kob", CONTROLE_SIGNATURE,
                                                &fichier, entete);
    // Judged by the handle, not by the status: a failed opening that still gave a handle is
    // released at the end too.
    ouvert = fichier != 0;
    if (s != 0) {
      S = statut_ouverture(s);
      tracer(MODULE_OPERATIONS, NIVEAU_ERREUR,
             "Erreur ouverture fichier binaire script KOB usResultat = 0x%04X", S);
    }
  }
  if (S == 0) {
    // Versions are four characters compared as text, which orders zero-padded digits correctly. A
    // file at "0750" is refused as too old; one that requires at least "0900" is refused because
    // this code stops at "0812".
    const bool trop_ancien =
        std::strncmp(entete->szVersion, VERSION_FICHIER_MINIMALE, 4) < 0;
    const bool trop_recent = std::strncmp(VERSION_FORMAT_KOB, entete->szVersionMinimale, 4) < 0;
    if (trop_ancien || trop_recent) {
      S = KOB_ERR_SCRIPTS_VERSION;
      tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "Erreur fichier binaire script KOB obsolete = 0x%04X",
             S);
    }
  }
  if (S == 0) {
    s = KOB_LIE(MC_usEcrireVersionComposant)(COMPOSANT_SCRIPTS_KOB, entete->szVersion,
                                             static_cast<uint16_t>(std::strlen(entete->szVersion)));
    if (s == 0xF6F2)
      W = s;
    else if (s != 0)
      S = s;
  }
  uint32_t nombre = 0;
  if (S == 0) {
    // The configured size takes precedence over the one in the file header; -1 means no setting,
    // and only then is the header read. A configured 0 is kept as 0.
    const int32_t cle = KOB_LIE(MC_lLireLongKorum)("kob", "tailleruntime");
    if (cle != -1) {
      // A negative size other than "absent" is refused as a malformed runtime size.
      if (cle < 0) {
        S = KOB_ERR_TAILLE_RUNTIME;
      } else {
        nombre = static_cast<uint32_t>(cle);
      }
    } else if (!taille_entete(entete->szTailleRuntime, &nombre)) {
      S = KOB_ERR_TAILLE_RUNTIME;
    }
    // The engine takes the size in bytes on 32 bits: a count of units beyond that would reach it
    // wrapped, as some other, much smaller runtime.
    if (S == 0 && static_cast<uint64_t>(nombre) * UNITE_RUNTIME > UINT32_MAX)
      S = KOB_ERR_TAILLE_RUNTIME;
    if (S == KOB_ERR_TAILLE_RUNTIME)
      tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "Taille du Runtime incorrect dans scripts.kob");
  }
  if (S == 0) {
    // The product fits in 32 bits thanks to the check above. The context and global object created
    // here are needed by every load that follows.
    e.ulTailleRuntime = nombre * UNITE_RUNTIME;
    S = KOB_LIE(MS_usInitialiserEnvironnement)(e.ulTailleRuntime, &e.runtimeJS, &env.contextJS,
                                               &env.globalJS);
    if (S == 0)
      S = KOB_LIE(MS_usChargerScriptCommun)(env.contextJS, env.globalJS, "CONSTANTES",
                                            &e.ConstantesJS);
    if (S == 0)
      S = KOB_LIE(MS_usChargerScriptCommun)(env.contextJS, env.globalJS, "ROUTINES",
                                            &e.RoutinesJS);
  }
  if (S == 0) {
    // Stops at the first script that fails; the handles already stored stay in the state until
    // usLibererScripts.
    for (std::size_t i = 0; i < longueurListScript && S == 0; ++i) {
      tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "Chargement du script  %s ", listScript[i]);
      S = KOB_LIE(MS_usChargerScript)(env.contextJS, env.globalJS, fichier, listScript[i],
                                      &e.jsScriptKOB[i]);
      if (S != 0) {
        erreur_module = true;
        tracer(MODULE_OPERATIONS, NIVEAU_ERREUR,
               "Erreur usResultat = 0x%04X durant le chargement du script  %s ", S, listScript[i]);
      }
    }
    if (S == 0) {
      S = KOB_LIE(MC_usLibererFichierBinaire)(fichier, nullptr);
      // Cleared even when the release fails, so that the error path does not release the same
      // handle a second time.
      ouvert = false;
    }
  }
  if (S != 0) {
    // A script that failed to load has already been traced by name, so the general message is left
    // out.
    if (!erreur_module)
      tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "Erreur initialisation de l'environnement JavaScript");
    if (ouvert) KOB_LIE(MC_usLibererFichierBinaire)(fichier, nullptr);
  }
  liberer(repertoire);
  liberer(entete);
  liberer(version_hote);
  liberer(version_commun);
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usInitScript << OUT");
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usResultat = 0x%04x", S != 0 ? S : W);
  return S != 0 ? S : W;
}

// Calls the script function FKW_GetVersion and reads its text from output parameter 0; null when
// any step fails. The text belongs to the script engine: the caller must not free it, and must
// copy it to keep it.
const char* csSCRIPT_FKW_GetVersion() {
  if (KOB_getStatuslibrairieExtern() != 0) return nullptr;
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "FKW_GetVersion >> IN");
  const EnvironnementScripts& env = environnement_scripts();
  const char* version = nullptr;
  JSObject* sortie = nullptr;
  jsval resultat = 0;
  jsval valeur = 0;
  if (env.contextJS != nullptr &&
      KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS, PARAMETRES_SORTIE,
                                          &sortie) == 0 &&
      KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, "FKW_GetVersion", 0, nullptr,
                                   &resultat) &&
      ((JSVAL_IS_INT(resultat) && JSVAL_TO_INT(resultat) == 0) || JSVAL_IS_NULL(resultat)) &&
      KOB_LIE(MS_usLireParametreSortie)(env.contextJS, sortie, 0, &valeur) == 0) {
    if (JSString* texte = KOB_LIE(JS_ValueToString)(env.contextJS, valeur))
      version = KOB_LIE(JS_GetStringBytes)(texte);
  }
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "FKW_GetVersion  << OUT");
  tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "Buffer=%s", version != nullptr ? version : "(null)");
  return version;
}

// Each pointer is set to null once handled, so a second call destroys nothing twice. Without a
// context the handles are only forgotten, hence the need to call this before the context goes
// away.
Statut usLibererScripts() {
  EtatScripts& e = etat_scripts();
  EnvironnementScripts& env = environnement_scripts();
  auto detruire = [&](JSScript*& script) {
    if (script != nullptr && env.contextJS != nullptr) KOB_LIE(JS_DestroyScript)(env.contextJS, script);
    script = nullptr;
  };
  detruire(e.ConstantesJS);
  detruire(e.RoutinesJS);
  for (JSScript*& script : e.jsScriptKOB) detruire(script);
  return 0;
}

}  // namespace kob
