// Entry points of the mutual-insurer module: binding status first, initialisation (package
// tablesm.zuv, common services, script host, script file checks), requests run by the scripts,
// version zone, counted allocation and termination.
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "trace_module.h"
#include "allocation.h"
#include "cycle_vie.h"
#include "etat_mutuelle.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "korum.h"
#include "statuts_tarif.h"
#include "texte_date.h"
#include "trace_front.h"
#include "version_composant.h"
#include "zone_memoire.h"
#include "zone_tarif.h"

// Keeps an entry point visible to callers of the shared library even when it is built with hidden
// symbols by default.
#define STSM_EXPORTE __attribute__((visibility("default")))

namespace thelvane::tarif::mutuelle {

namespace {

// Looks the function up by its own name at each use and casts it to the type declared in the
// header, so argument types are still checked. The three macros expand alike; the separate names
// only show which family is called.
#define SMC(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))
#define SMS(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))
#define SJS(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))

const char* const TABLES_REQUISES[6] = {"T9", "T3", "TDM", "T1", "T2A", "T2B"};
// T3 is checked with the required tables but is not preloaded.
const char* const TABLES_EN_MEMOIRE[5] = {"T9", "TDM", "T1", "T2A", "T2B"};

// The flag is set before the first trace because tracer stays silent while it is zero.
void demarrer_traces(const char* dossier) {
  if (auto activer = SMC(MC_usActiverTrace)) activer(CATEGORIE_TRACE, dossier);
  etat().bActivationTrace = 1;
  tracer(1, "usSTSM_InitTrace << OUT : usCr=0x%04X ZUV initialise=%u", 0u,
         unsigned(etat().bGMInitDone));
}

// Statuses that let initialisation go on: success and three that count as warnings.
bool accepte(uint16_t cr) {
  return cr == STSM_OK || cr == STSM_DEJA_INITIALISE || cr == STSM_SANS_TRAVAIL ||
         cr == STSM_ECHEC_ADM;
}

// Writes the high byte and the low byte as two decimal digits each, so 0x020A gives "0210". Even
// 0xFFFF gives only "255255", which fits the eight bytes.
std::string version_package() {
  const uint16_t v = etat().pstGMPackage->version;
  char t[8];
  std::snprintf(t, sizeof t, "%02u%02u", unsigned(v >> 8), unsigned(v & 0xFF));
  return t;
}

// Checks compatibility both ways: the package must not demand a newer module, and must not be
// older than the module accepts. The packed numbers compare correctly because the high byte weighs
// most. Tables are consulted only if the versions agree.
uint16_t usSTSM_VerifierPackage(PackageZuv* p) {
  uint16_t cr = STSM_OK;
  if (p->version_minimale > VERSION_MODULE || p->version < VERSION_PACKAGE_MINIMALE)
    cr = STSM_ERR_VERSION;
  tracer(2,
         "Verification des versions terminee BinVersion=0x%04X BinVersionMinPkg=0x%04X "
         "PkgVersion=0x%04X PkgVersionMinAMC=0x%04X",
         VERSION_MODULE, VERSION_PACKAGE_MINIMALE, p->version, p->version_minimale);
  for (const char* nom : TABLES_REQUISES) {
    if (cr != STSM_OK) break;
    uint8_t trouve = 0;
    uint32_t lignes = 0;
    const uint16_t c = usSTSSIpkg_ConsulterTable(nom, p, &trouve, &lignes);
    // A table that exists but has no rows is refused like an absent one.
    if (c != ZUV_OK)
      cr = usSTSM_TranscrireCRSI(c);
    else if (!trouve || lignes == 0)
      cr = STSM_ERR_TABLE;
  }
  return cr;
}

// The script file's checks at initialisation, and the engine memory of each request.
uint16_t usSTSM_InitScript() {
  // No script is loaded here. The file is opened for its header, and what remains afterwards is
  // the runtime size, which is needed when a request builds its environment.
  EtatMutuelle& e = etat();
  auto liberer = SMC(MC_Liberer);
  char* dossier = static_cast<char*>(SMC(MC_Allouer)(256));
  auto* entete = static_cast<EnteteFichierBinaire*>(SMC(MC_Allouer)(sizeof(EnteteFichierBinaire)));
  uint16_t cr = STSM_OK, cr_version = STSM_OK;
  uint16_t fichier = 0;
  if (dossier == nullptr || entete == nullptr) cr = STSM_ERR_INTERNE;
  if (cr == STSM_OK) {
    std::memset(dossier, 0, 256);
    std::memset(entete, 0, sizeof *entete);
    if (SMC(MC_ulLireChaineKorum)("zuv", "repertoiretable", dossier, 255) == 0) {
      tracer(5, "SECTION %s CLEF %s introuvable dans korum.ini", "zuv", "repertoiretable");
      cr = STSM_ERR_INTERNE;
    }
  }
  if (cr == STSM_OK)
    cr = SMC(MC_usInitialiserFichierBinaire)(dossier, "scriptsm.zuv", 2, &fichier, entete);
  if (cr == STSM_OK) {
    cr_version = SMC(MC_usEcrireVersionComposant)(43, entete->szVersion, 4);
    if (cr_version != STSM_OK) tracer(3, "Echec d'ecriture de la version de script");
    // Fixed four-character versions, so comparing them as text orders them as numbers.
    if (std::strncmp(entete->szVersionMinimale, TEXTE_VERSION_MODULE, 4) > 0 ||
        std::strncmp(entete->szVersion, VERSION_SCRIPTS_MINIMALE, 4) < 0) {
      tracer(5, "Incompatibilite de version entre script et module");
      cr = STSM_ERR_VERSION_SCRIPT;
    }
  }
  if (cr == STSM_OK) {
    // A size from the configuration, else from the script file; either in units of 100 KiB,
    // 1 to 1000, so that the product stays well inside 32 bits.
    long unites = SMC(MC_lLireLongKorum)("zuv", "tailleruntime");
    if (unites == -1)
      unites = SMC(MC_bEstNumerique)(entete->szTailleRuntime) ? std::atol(entete->szTailleRuntime) : -1;
    // Also catches the -1 left by a size that is missing or not numeric.
    if (unites < 1 || unites > RUNTIME_MAXIMAL) {
      tracer(5, "Erreur taille du runtime");
      cr = STSM_ERR_RUNTIME;
    } else {
      e.uiTailleRunTime = uint32_t(unites) * UNITE_RUNTIME;
    }
  }
  // A number still at zero means the file was not opened.
  if (fichier != 0) SMC(MC_usLibererFichierBinaire)(fichier, nullptr);
  liberer(dossier);
  liberer(entete);
  // Statuses from 0xF610 to 0xF660 move up by 9, so 0xF612 becomes 0xF61B.
  if (cr >= 0xF610 && cr <= 0xF660) cr = uint16_t(cr + 9);
  return cr != STSM_OK ? cr : cr_version;
}

// Writes the module version as component 34 and the package version as component 35.
// STSM_ECHEC_ADM on the first does not prevent the second and is reported at the end; any other
// failure returns at once.
uint16_t usSTSM_GenererADM() {
  auto ecrire = SMC(MC_usEcrireVersionComposant);
  const uint16_t cr34 = ecrire(34, TEXTE_VERSION_MODULE, 4);
  if (cr34 != STSM_OK && cr34 != STSM_ECHEC_ADM) return cr34;
  const std::string v = version_package();
  const uint16_t cr35 = ecrire(35, v.c_str(), 4);
  if (cr35 != STSM_OK && cr35 != STSM_ECHEC_ADM) return cr35;
  return cr34 == STSM_ECHEC_ADM || cr35 == STSM_ECHEC_ADM ? STSM_ECHEC_ADM : STSM_OK;
}

// Termination of what the module holds; the common services and the script host only when this
// module initialised them.
uint16_t usSTSM_TermLIB() {
  EtatMutuelle& e = etat();
  if (!e.bGMInitDone) {
    tracer(5, "ZUV non initialises usCr=0x%04X", STSM_NON_INITIALISE);
    return STSM_NON_INITIALISE;
  }
  // Cleared first, so a second termination returns STSM_NON_INITIALISE and releases nothing twice.
  e.bGMInitDone = 0;
  uint16_t cr = STSM_OK;
  if (e.pstGMPackage != nullptr && usSTSSIpkg_LibererPackage(&e.pstGMPackage) != ZUV_OK)
    tracer(5, "Liberation du package usCr=0x%04X", STSM_ERR_INTERNE);
  e.pstGMPackage = nullptr;
  // Reverse order of initialisation: the script host ends before the common services. Each flag is
  // cleared before its call, and when both run the returned status is that of the common services.
  if (e.bMSInitLibOk) {
    e.bMSInitLibOk = 0;
    cr = SMS(MS_usTermLIB)();
  }
  if (e.bMCInitLibOk) {
    e.bMCInitLibOk = 0;
    cr = SMC(MC_usTermLIB)();
  }
  // Traces stop last so that the steps above can still write theirs.
  if (auto arret = SMC(MC_ArretTraces)) arret();
  e.bActivationTrace = 0;
  return cr;
}

// Returns a failure, or STSM_OK with a possible warning in avert. It releases only the
// configuration file itself; on failure STSM_InitLIB calls usSTSM_TermLIB for the rest.
uint16_t initialiser(const char* chemin, uint16_t* avert) {
  EtatMutuelle& e = etat();
  if (chemin == nullptr || chemin[0] == '\0') return STSM_ERR_CHEMIN;
  SMC(MC_usSetFichierKorum)(chemin);
  // Set before the work is done, because usSTSM_TermLIB refuses to act without it and could not
  // release a half-finished initialisation. A bad path returns earlier, when there is nothing to
  // release.
  e.bGMInitDone = 1;
  std::FILE* f = std::fopen(chemin, "r");
  if (f == nullptr) return STSM_ERR_KORUM;
  // vSTSM_LireIni writes up to 512 bytes, so this size must not be reduced.
  char valeur[512];
  uint16_t cr = STSM_OK;
  vSTSM_LireIni("commun", "activationtraceslog4c", f, valeur);
  if (std::strcmp(valeur, "1") == 0) {
    tracer(2, "Activation traces log4c dans les ZUV fnmf");
    demarrer_traces("");
  }
  vSTSM_LireIni("zuv", "repertoiretable", f, valeur);
  char chemin_package[512] = {};
  if (valeur[0] == '\0') {
    cr = STSM_ERR_KORUM;
  } else {
    // The value is not empty here, so n - 1 is a valid index. "data" gives "data/tablesm.zuv",
    // while "data/" gets no second separator.
    const std::size_t n = std::strlen(valeur);
    const char fin = valeur[n - 1];
    const char* sep = (fin == '/' || fin == ':' || fin == '\\') ? "" : "/";
    // snprintf returns the length it needed, so 512 or more means the path was cut. It is refused
    // rather than opened under a shortened name.
    if (std::snprintf(chemin_package, sizeof chemin_package, "%s%stablesm.zuv", valeur, sep) >=
        int(sizeof chemin_package))
      cr = STSM_ERR_FICHIER;
  }
  if (cr == STSM_OK)
    cr = usSTSM_TranscrireCRSI(usSTSSIpkg_InstancierPackage(chemin_package, &e.pstGMPackage));
  if (cr == STSM_OK) cr = usSTSM_VerifierPackage(e.pstGMPackage);
  // After a failure the remaining turns do nothing, and cr keeps the first error.
  for (const char* nom : TABLES_EN_MEMOIRE)
    if (cr == STSM_OK) cr = usSTSM_TranscrireCRSI(usSTSSIpkg_PreChargerTable(nom, e.pstGMPackage));
  if (cr == STSM_OK) {
    char* a = nullptr;
    char* b = nullptr;
    // The two texts are released whatever the status. An accepted status sets the flag that makes
    // usSTSM_TermLIB end these services later.
    const uint16_t c = SMC(MC_usInitLIB)(&a, &b);
    SMC(MC_Liberer)(a);
    SMC(MC_Liberer)(b);
    if (accepte(c))
      e.bMCInitLibOk = 1;
    else
      cr = c;
  }
  if (cr == STSM_OK) {
    char* a = nullptr;
    char* b = nullptr;
    // Comes after the common services, whose MC_Liberer frees the texts returned here.
    const uint16_t c = SMS(MS_usInitLIB)(&a, &b);
    SMC(MC_Liberer)(a);
    SMC(MC_Liberer)(b);
    if (accepte(c))
      e.bMSInitLibOk = 1;
    else
      cr = c;
  }
  if (cr == STSM_OK) {
    // A warning from the scripts is dropped: only a status that accepte refuses reaches cr.
    const uint16_t c = usSTSM_InitScript();
    if (!accepte(c)) {
      tracer(5, "Echec de l'initialisation des scripts");
      cr = c;
    }
  }
  if (cr == STSM_OK) {
    // The file is kept open until this last read. Without a work folder no version is written and
    // the caller gets STSM_SANS_TRAVAIL as a warning.
    vSTSM_LireIni("commun", "repertoiretravail", f, valeur);
    *avert = valeur[0] == '\0' ? STSM_SANS_TRAVAIL : usSTSM_GenererADM();
  }
  std::fclose(f);
  return cr;
}

// The script function's result: an integer, else an internal failure.
uint16_t resultat_script(jsval v, uint16_t* statut) {
  // An integer n arrives as 2n + 1, so the word 11 gives status 5. Only the low 16 bits of n are
  // kept.
  if (!JSVAL_IS_INT(v)) return STSM_ERR_INTERNE;
  *statut = uint16_t(v >> 1);
  return STSM_OK;
}

// Reports only whether the call ran. What the script function answered is in rval, and
// resultat_script decodes it for requests. The runtime must have been started by
// usSTSM_InitRuntime.
uint16_t appeler(const char* fonction, uintN argc, jsval* argv, jsval* rval) {
  EtatMutuelle& e = etat();
  if (!SJS(JS_CallFunctionName)(e.contextJSM, e.globalJSM, fonction, argc, argv, rval)) {
    tracer(5, "Echec d'appel a la fonction %s", fonction);
    return STSM_ERR_INTERNE;
  }
  return STSM_OK;
}

// ulGMNbAlloc rises for each block obtained and falls in STSM_LibererZoneMem, so blocks from here
// must be released there.
void* pvSTSM_malloc(std::size_t taille) {
  void* p = std::malloc(taille);
  if (p == nullptr)
    ++etat().ulGMNbAllocErr;
  else
    ++etat().ulGMNbAlloc;
  return p;
}

// A request run by a script function: the environment, the input zone published without copy,
// an empty output zone, the call, the output copied into a counted block. Everything the request
// built (environment, both numbered zones, the scripts' output buffer, a table left open) is
// released before it returns, on every path.
uint16_t requete(const char* fonction, uintN argc, jsval* argv, void* entree, int taille_entree,
                 void** sortie, int* taille_sortie) {
  uint16_t cr = usSTSM_InitRuntime();
  // 0xFFFF marks a zone that does not exist; the release steps below test for it.
  uint16_t numero_entree = 0xFFFF, numero_sortie = 0xFFFF;
  uint16_t statut = STSM_OK;
  if (cr != STSM_OK) tracer(5, "Echec de l'initialisation du runtime");
  EtatMutuelle& e = etat();
  if (cr == STSM_OK) {
    JSObject* objet = nullptr;
    // If registering fails, the number goes back to 0xFFFF and nothing is released later. If only
    // the publication to the scripts fails, the number is kept so that the zone is released.
    if (SMC(MC_usInitialiserZoneMemoire)(static_cast<uint8_t*>(entree), std::size_t(taille_entree),
                                         &numero_entree, 1) != STSM_OK) {
      numero_entree = 0xFFFF;
      cr = STSM_ERR_INTERNE;
    } else if (SMS(MS_usInitialiserZoneMemoire)(e.contextJSM, e.globalJSM, "ZoneEntree",
                                                 numero_entree, &objet) != STSM_OK) {
      cr = STSM_ERR_INTERNE;
    }
  }
  if (cr == STSM_OK) {
    JSObject* objet = nullptr;
    // Same rule as for the input: once the zone is created its number is kept, even if the scripts
    // cannot be given it.
    cr = SMC(MC_usCreerZoneMemoire)(0, 1, &numero_sortie);
    if (cr != STSM_OK)
      numero_sortie = 0xFFFF;
    else
      cr = SMS(MS_usInitialiserZoneMemoire)(e.contextJSM, e.globalJSM, "ZoneSortie", numero_sortie,
                                            &objet);
  }
  // Zero is not a tagged integer, so a result left untouched is reported as an internal failure.
  jsval rval = 0;
  if (cr == STSM_OK) cr = appeler(fonction, argc, argv, &rval);
  if (cr == STSM_OK) cr = resultat_script(rval, &statut);
  uint8_t* buffer = nullptr;
  std::size_t longueur = 0;
  // Runs after a failed call too, because the buffer filled by the scripts must still be fetched
  // and freed. The copy is made only if all went well so far; an empty output is a success with a
  // null pointer and size 0.
  if (numero_sortie != 0xFFFF) {
    const uint16_t c = SMC(MC_pucLireBuffer)(numero_sortie, &longueur, &buffer);
    if (cr == STSM_OK) cr = c;
    if (cr == STSM_OK && longueur > 0) {
      // The caller gets a counted copy because the scripts' buffer is freed just below.
      void* bloc = pvSTSM_malloc(longueur);
      if (bloc == nullptr) {
        cr = STSM_ERR_MEMOIRE;
      } else {
        std::memcpy(bloc, buffer, longueur);
        *sortie = bloc;
        *taille_sortie = int(longueur);
      }
    }
    // Tests c and not cr: a buffer that was obtained is freed even when the request has failed.
    if (c == STSM_OK) SMC(MC_Liberer)(buffer);
    // A failed release becomes the result only if there was no earlier error.
    const uint16_t l = SMC(MC_usLibererZoneMemoire)(numero_sortie);
    if (cr == STSM_OK) cr = l;
  }
  if (numero_entree != 0xFFFF) {
    const uint16_t l = SMC(MC_usLibererZoneMemoire)(numero_entree);
    if (cr == STSM_OK) cr = l;
  }
  // Called even when the runtime could not be started, and after both zones are released.
  usSTSM_TerminerRuntime();
  // The output may already be set when releasing a zone fails; it is then withdrawn so that a
  // failure never comes with data. A script status other than zero is not in cr, so in that case
  // the output is kept.
  if (cr != STSM_OK && *sortie != nullptr) {
    STSM_LibererZoneMem(*sortie);
    *sortie = nullptr;
    *taille_sortie = 0;
  }
  return cr != STSM_OK ? cr : statut;
}

// Checks shared by the two request entry points. When a check fails, the caller's output variables
// are left untouched.
uint16_t verifier_requete(void* entree, int taille, void** sortie, int* taille_sortie) {
  if (!etat().bGMInitDone) return STSM_NON_INITIALISE;
  if (entree == nullptr || taille <= 0) return STSM_ERR_ENTREE;
  if (sortie == nullptr || taille_sortie == nullptr) return STSM_ERR_POINTEUR;
  // The output pointer is out-only: whatever it held is the caller's and is overwritten.
  *sortie = nullptr;
  *taille_sortie = 0;
  return STSM_OK;
}

// Grows or creates a block with realloc. A null *zone creates one and counts it; resizing an
// existing block leaves the count alone, since it is still one block to free. On failure *zone is
// unchanged and still valid.
uint16_t AllouerReAllouer(uint8_t** zone, uint64_t taille) {
  // Size 0 is refused because realloc may then free the block and return null, which would look
  // like a lack of memory.
  if (zone == nullptr || taille == 0) return STSM_ERR_POINTEUR;
  void* nouveau = std::realloc(*zone, taille);
  if (nouveau == nullptr) {
    ++etat().ulGMNbAllocErr;
    return STSM_ERR_MEMOIRE;
  }
  // Must read *zone before the next line overwrites it.
  if (*zone == nullptr) ++etat().ulGMNbAlloc;
  *zone = static_cast<uint8_t*>(nouveau);
  return STSM_OK;
}

// The scripts' version is read in a short-lived runtime and copied into a std::string, since the
// engine's text does not outlive that runtime. The zone is then built without the engine.
uint16_t zone_version(void** sortie, int* taille) {
  uint16_t cr = usSTSM_InitRuntime();
  std::string version_scripts;
  if (cr == STSM_OK) {
    jsval rval = 0;
    cr = appeler("LireVersionModule", 0, nullptr, &rval);
    if (cr == STSM_OK) {
      JSString* s = SJS(JS_ValueToString)(etat().contextJSM, rval);
      const char* octets = s != nullptr ? SJS(JS_GetStringBytes)(s) : nullptr;
      char texte[8];
      // Four characters at most; a shorter version is completed with leading zeros.
      std::snprintf(texte, sizeof texte, "%4.4s", octets != nullptr ? octets : "");
      // The format aligns to the right, so "203" becomes " 203" and then "0203"; an empty answer
      // gives "0000". The loop stops at the first character that is not a space.
      for (char* c = texte; *c == ' '; ++c) *c = '0';
      version_scripts = texte;
    }
  }
  usSTSM_TerminerRuntime();
  if (cr != STSM_OK) return cr;
  const std::string v = version_package();
  // The package is present because STSM_LireVersion refuses the call until initialisation is done.
  const PackageZuv& p = *etat().pstGMPackage;
  ContexteZone z{};
  // The zone grows through AllouerReAllouer, so its buffer is a counted block that the caller can
  // free with STSM_LibererZoneMem.
  cr = usSTSM_TranscrireCRSI(usSTSSIzon_CreerZone(&z, 0, AllouerReAllouer));
  if (cr != STSM_OK) return cr;
  // The identification is read up to 10 characters because it may fill its field without a
  // terminator.
  const std::string champs[5] = {"M", version_scripts, v,
                                 std::string(p.identification, ::strnlen(p.identification, 10)),
                                 p.libelle};
  cr = usSTSM_TranscrireCRSI(usSTSSIzon_AjouterGroupe(&z, 3780, 5));
  // Fields are numbered from 1 while the array starts at 0: champs[0], "M", goes to field 1 and
  // the package label to field 5.
  for (uint8_t i = 0; i < 5 && cr == STSM_OK; ++i)
    cr = usSTSM_TranscrireCRSI(usSTSSIzon_ModifierChamp(
        &z, uint8_t(i + 1), reinterpret_cast<const uint8_t*>(champs[i].data()), champs[i].size()));
  uint8_t* buffer = nullptr;
  uint64_t longueur = 0;
  if (cr == STSM_OK && usSTSSIzon_ObtenirZone(&z, &buffer, &longueur) != ZUV_OK)
    cr = STSM_ERR_INTERNE;
  if (cr != STSM_OK) {
    // Frees whatever was built so far; a null buffer is accepted.
    STSM_LibererZoneMem(z.buffer);
    return cr;
  }
  *sortie = buffer;
  *taille = int(longueur);
  return STSM_OK;
}

}  // namespace

EtatMutuelle& etat() {
  static EtatMutuelle e;
  return e;
}

// Built at first use, so it is ready even when STSM_on_load asks for it while the library is being
// loaded.
LiaisonTarif& liaison() {
  static LiaisonTarif l(CadreTarif::mutuelle);
  return l;
}

// With traces off it returns before looking up the write function, so it can be called at any
// stage.
void tracer(int niveau, const char* format, ...) {
  if (!etat().bActivationTrace) return;
  va_list args;
  va_start(args, format);
  ecrire_trace_module(SMC(MC_TraceEcrire), CATEGORIE_TRACE, MODULE_TRACE, niveau, format, args);
  va_end(args);
}

// Turns package and zone statuses into the module's own. Any other value passes unchanged, ZUV_OK
// included; callers compare the result with STSM_OK, so the two must stay equal.
uint16_t usSTSM_TranscrireCRSI(uint16_t cr) {
  switch (cr) {
    case ZUV_ERR_FICHIER_PACKAGE: return STSM_ERR_FICHIER;
    case ZUV_ERR_CRC_PACKAGE: return STSM_ERR_CRC;
    case ZUV_ERR_FORMAT_PACKAGE: return STSM_ERR_FORMAT;
    case ZUV_ERR_TABLE_INCONNUE: return STSM_ERR_TABLE;
    case ZUV_ERR_NOM_PACKAGE: return STSM_ERR_NOM;
    case ZUV_ERR_ARGUMENT:
    case 1: return STSM_ERR_INTERNE;
    default: return cr;
  }
}

// Leaves the value found in valeur, which must hold 512 bytes, or an empty text if there is none.
// Section and key must be given in lower case, since the file's text is lowered before comparison.
// The file is rewound each time, so keys can be read in any order.
void vSTSM_LireIni(const char* section, const char* cle, std::FILE* fichier, char* valeur) {
  if (valeur == nullptr) return;
  valeur[0] = '\0';
  if (section == nullptr || cle == nullptr || fichier == nullptr) return;
  char entete[80];
  std::snprintf(entete, sizeof entete, "[%s]", section);
  const std::size_t n_entete = std::strlen(entete), n_cle = std::strlen(cle);
  std::rewind(fichier);
  char ligne[512];
  bool dans_section = false;
  while (std::fgets(ligne, sizeof ligne, fichier) != nullptr) {
    if (!dans_section) {
      for (char* c = ligne; *c; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
      dans_section = std::strncmp(ligne, entete, n_entete) == 0;
      continue;
    }
    // The next section begins, so the key is absent from the one asked for.
    if (ligne[0] == '[') break;
    char* egal = std::strchr(ligne, '=');
    if (egal == nullptr) continue;
    // Only the key is lowered; the value keeps its case, which matters for folder names.
    for (char* c = ligne; c < egal; ++c) *c = char(std::tolower(static_cast<unsigned char>(*c)));
    if (std::strncmp(ligne, cle, n_cle) != 0) continue;
    // Prevents a match on a longer key: "repertoiretable2=" starts with "repertoiretable" but has
    // '2' at this position.
    if (ligne[n_cle] != '=' && ligne[n_cle] != ' ') continue;
    char* v = egal + 1;
    // The line end is cut first; otherwise it would hide trailing spaces from the trimming below.
    v[std::strcspn(v, "\r\n")] = '\0';
    while (*v == ' ') ++v;
    std::size_t n = std::strlen(v);
    while (n > 0 && v[n - 1] == ' ') v[--n] = '\0';
    std::snprintf(valeur, 512, "%s", v);
    break;
  }
  // Works in place on the result, and runs with an empty text too when the key was not found.
  if (auto convertir = SMC(MC_ulConvertirValeurKorum)) convertir(valeur);
}

}  // namespace thelvane::tarif::mutuelle

using namespace thelvane::tarif;
using namespace thelvane::tarif::mutuelle;

extern "C" {

// A second call does no work and returns STSM_DEJA_INITIALISE. A failed first call is undone
// before returning, so it can be tried again.
STSM_EXPORTE uint16_t STSM_InitLIB(const char* pcCheminIni) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1, "usSTSM_InitLIB >> IN pcCheminIni=0x%08X",
         unsigned(reinterpret_cast<uintptr_t>(pcCheminIni)));
  uint16_t cr = STSM_OK, avert = STSM_OK;
  if (etat().bGMInitDone) {
    avert = STSM_DEJA_INITIALISE;
  } else {
    cr = initialiser(pcCheminIni, &avert);
    if (cr != STSM_OK) {
      usSTSM_TermLIB();
      tracer(5, "ERREUR usSTSM_InitLIB usCr=0x%04X", cr);
    }
  }
  tracer(1, "usSTSM_InitLIB << OUT : usCr=0x%04X usCrWar=0x%04X", cr, avert);
  return cr != STSM_OK ? cr : avert;
}

// The libraries are unloaded last because termination still calls functions in them. They are
// unloaded even when the module was not initialised.
STSM_EXPORTE uint16_t STSM_TermLIB(void) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  const uint16_t cr = usSTSM_TermLIB();
  usSTSM_DeChargementDesLibrairiesExtern();
  return cr;
}

// Usable before STSM_InitLIB. Only pathConf has an effect; the other three arguments are just
// traced.
STSM_EXPORTE uint16_t STSM_InitTrace(const char* pathConf, const char* pcModeOuverture,
                                     uint16_t usModule, uint8_t ucNiveau) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  demarrer_traces(pathConf);
  tracer(1, "usSTSM_InitTrace >> IN pathConf=%s pcModeOuverture=%s usModule=%u ucNiveau=%u",
         pathConf ? pathConf : "(null)", pcModeOuverture ? pcModeOuverture : "(null)",
         unsigned(usModule), unsigned(ucNiveau));
  return STSM_OK;
}

// cMotifAppel is traced but not passed to the script, whose single argument is the package
// version.
STSM_EXPORTE uint16_t STSM_Tarification(char cMotifAppel, void* pvZDonneesEntree,
                                        int iTailleDonneesEntree, void** ppvZDonneesSortie,
                                        int* piTailleDonneesSortie) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1,
         "usSTSM_Tarification >> IN cMotifAppel=0x%02X pvZDonneesEntree=0x%08X iTailleDonneesEntree=0x%08X "
         "ppvZDonneesSortie=0x%08X piTailleDonneesSortie=0x%08X ulGMNbAlloc=%u ulGMNbAllocErr=%u",
         unsigned(static_cast<unsigned char>(cMotifAppel)),
         unsigned(reinterpret_cast<uintptr_t>(pvZDonneesEntree)), unsigned(iTailleDonneesEntree),
         unsigned(reinterpret_cast<uintptr_t>(ppvZDonneesSortie)),
         unsigned(reinterpret_cast<uintptr_t>(piTailleDonneesSortie)), unsigned(etat().ulGMNbAlloc),
         unsigned(etat().ulGMNbAllocErr));
  uint16_t cr =
      verifier_requete(pvZDonneesEntree, iTailleDonneesEntree, ppvZDonneesSortie, piTailleDonneesSortie);
  if (cr == STSM_OK) {
    // The version text is read as a decimal number and tagged: "0203" gives 203, sent as 407.
    jsval argv[1] = {jsval((std::atol(version_package().c_str()) << 1) | 1)};
    cr = requete("STSM_Tarification", 1, argv, pvZDonneesEntree, iTailleDonneesEntree,
                 ppvZDonneesSortie, piTailleDonneesSortie);
  }
  tracer(1, "usSTSM_Tarification << OUT : usCr=0x%04X", cr);
  return cr;
}

STSM_EXPORTE uint16_t STSM_Assistance(char cMotifAppel, uint16_t usPorteeAppel,
                                      void* pvZDonneesEntree, int iTailleDonneesEntree,
                                      void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  tracer(1, "usSTSM_Assistance >> IN cMotifAppel=0x%02X usPorteeAppel=%u",
         unsigned(static_cast<unsigned char>(cMotifAppel)), unsigned(usPorteeAppel));
  uint16_t cr =
      verifier_requete(pvZDonneesEntree, iTailleDonneesEntree, ppvZDonneesSortie, piTailleDonneesSortie);
  if (cr == STSM_OK) {
    // Two tagged integers, the package version and then the scope: a scope of 2 is sent as 5.
    jsval argv[2] = {jsval((std::atol(version_package().c_str()) << 1) | 1),
                     jsval((long(usPorteeAppel) << 1) | 1)};
    cr = requete("STSM_Assistance", 2, argv, pvZDonneesEntree, iTailleDonneesEntree,
                 ppvZDonneesSortie, piTailleDonneesSortie);
  }
  tracer(1, "usSTSM_Assistance << OUT : usCr=0x%04X", cr);
  return cr;
}

STSM_EXPORTE uint16_t STSM_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  if (!etat().bGMInitDone) return STSM_NON_INITIALISE;
  if (ppvZDonneesSortie == nullptr || piTailleDonneesSortie == nullptr) return STSM_ERR_POINTEUR;
  *ppvZDonneesSortie = nullptr;
  *piTailleDonneesSortie = 0;
  return zone_version(ppvZDonneesSortie, piTailleDonneesSortie);
}

// The pointer is read as well as written: it must hold null or a block from this module, which is
// then resized.
STSM_EXPORTE uint16_t STSM_AllouerZoneMem(void** ppvZone, int iTaille) {
  const uint16_t liaison_cr = usSTSM_GetStatuslibrairieExtern();
  if (liaison_cr != 0) return liaison_cr;
  if (ppvZone == nullptr || iTaille <= 0) return STSM_ERR_POINTEUR;
  uint8_t* bloc = static_cast<uint8_t*>(*ppvZone);
  const uint16_t cr = AllouerReAllouer(&bloc, uint64_t(iTaille));
  // On failure the caller's pointer still designates the old block, which remains to be freed.
  if (cr == STSM_OK) *ppvZone = bloc;
  return cr;
}

// A null pointer is ignored without touching the counter. Other pointers must come from this
// module's counted allocations, or ulGMNbAlloc goes wrong.
STSM_EXPORTE void STSM_LibererZoneMem(void* pvZone) {
  if (usSTSM_GetStatuslibrairieExtern() != 0) return;
  if (pvZone == nullptr) return;
  std::free(pvZone);
  --etat().ulGMNbAlloc;
}

STSM_EXPORTE void STSM_set_dllPath(const char* pcDossier) { liaison().fixer_dossier(pcDossier); }

STSM_EXPORTE uint16_t usSTSM_GetStatuslibrairieExtern(void) { return liaison().statut(); }

STSM_EXPORTE uint16_t usSTSM_ChargementDesLibrairiesExterne(void) { return liaison().charger(); }

// Returns 0 whatever happens during unloading.
STSM_EXPORTE uint16_t usSTSM_DeChargementDesLibrairiesExtern(void) {
  liaison().decharger();
  return 0;
}

STSM_EXPORTE void STSM_on_close(void) { liaison().decharger(); }

// Runs when the library is loaded, before any entry point is called. Its own address serves to
// find the folder the library came from.
__attribute__((constructor)) STSM_EXPORTE void STSM_on_load(void) {
  liaison().trouver_dossier(reinterpret_cast<const void*>(&STSM_on_load));
  // Registered after liaison() has built its object, so at exit STSM_on_close runs before that
  // object is destroyed. Swapping the two lines would reverse this.
  std::atexit(STSM_on_close);
}

}  // extern "C"
