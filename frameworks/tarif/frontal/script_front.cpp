// The front's script environment, kept from initialisation to termination: the common scripts,
// the script "STSI" of scriptsi.zuv and the object "DonneesZUV" whose functions read the
// tables of tablesi.zuv. Integers travel as the word 2n + 1; texts given to a script are engine
// strings (handle | 4).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "allocation.h"
#include "etat_front.h"
#include "etat_frontal.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "korum.h"
#include "texte_date.h"
#include "statuts_tarif.h"
#include "tables_script.h"
#include "version_composant.h"
#include "zone_memoire.h"

namespace thelvane::tarif::frontal {

namespace {

// Filled in by usSTSI_InitScript, since its hooks are engine functions whose addresses are looked
// up at run time. It has static storage because the engine keeps a pointer to the class for as
// long as an object of that class lives.
JSClass Standard{};

// Functions attached to DonneesZUV. The number after each function is its declared argument count,
// and the null entry ends the table for JS_DefineFunctions.
JSFunctionSpec MethodesDonneesZUV[] = {
    {"OuvrirTable", iSTSI_OuvrirTable, 4, 0, 0},
    {"FermerTable", iSTSI_FermerTable, 4, 0, 0},
    {"RechercherLigne", iSTSI_RechercherLigne, 6, 0, 0},
    {"LireLigne", iSTSI_LireLigne, 5, 0, 0},
    {"LigneSuivante", iSTSI_LigneSuivante, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0}};

// What the front's table functions work on: the table opened from tablesi.zuv, the front's
// siblings and its trace, with an entry/exit trace on each function.
struct TablesFront {
  static constexpr const char* nom = "iSTSI";
  static constexpr bool traces_completes = true;
  static constexpr bool recherche_avec_mode = false;
  static constexpr uint16_t ok = STSI_OK;
  static constexpr uint16_t erreur = STSI_ERR_INTERNE;
  static constexpr auto tracer = &vSTSI_Tracer;
  static LiaisonTarif& liaison() { return frontal::liaison(); }
  // Returned by reference so that the shared table functions can change the front's pointer in
  // place. usSTSI_TerminerScript closes the same field, so a table a script left open is still
  // released.
  static TableOuverte*& table() { return etat().ptCTableI; }
  static PackageZuv* package() { return etat_front().GIPackage; }
  static void inverser(const char* source, char* destination) { STSI_InverserChaine(nullptr, source, destination); }
};

}  // namespace

JSBool iSTSI_OuvrirTable(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::ouvrir_table<TablesFront>(cx, argc, argv, rval);
}
// Takes nothing from the script: it acts on the one table pointer held in the front's state.
JSBool iSTSI_FermerTable(JSContext*, JSObject*, uintN, jsval*, jsval*) {
  return tables_script::fermer_table<TablesFront>();
}
JSBool iSTSI_RechercherLigne(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::rechercher_ligne<TablesFront>(cx, argc, argv, rval);
}
JSBool iSTSI_LireLigne(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::lire_ligne<TablesFront>(cx, argc, argv, rval);
}
JSBool iSTSI_LigneSuivante(JSContext*, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::ligne_suivante<TablesFront>(argc, argv, rval);
}

// The first parameter is ignored; TablesFront::inverser passes null for it.
void STSI_InverserChaine(const void*, const char* source, char* destination) {
  tables_script::inverser_chaine(source, destination);
}

// Each stage runs only while cr is still STSI_OK, so the first failure skips the later ones and
// the file and both work blocks are released at one place. Engine objects already created stay in
// etat() after a failure, where usSTSI_TerminerScript finds them.
uint16_t usSTSI_InitScript() {
  EtatFrontal& e = etat();
  auto liberer = STSI_SOEUR(MC_Liberer);
  char* dossier = static_cast<char*>(STSI_SOEUR(MC_Allouer)(256));
  auto* entete = static_cast<EnteteFichierBinaire*>(STSI_SOEUR(MC_Allouer)(sizeof(EnteteFichierBinaire)));
  uint16_t cr = STSI_OK, cr_version = STSI_OK;
  uint16_t fichier = 0;
  bool ouvert = false;
  if (dossier == nullptr || entete == nullptr) cr = STSI_ERR_INTERNE;
  if (cr == STSI_OK) {
    // The block is zeroed and the read is limited to 255, which leaves the last byte as terminator
    // for the longest folder name.
    std::memset(dossier, 0, 256);
    std::memset(entete, 0, sizeof *entete);
    vSTSI_Tracer(TRACE_DEBUG, "usSTSI_InitScript : lecture du repertoire des tables");
    if (STSI_SOEUR(MC_ulLireChaineKorum)("ZUV", "repertoiretable", dossier, 255) == 0) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : SECTION %s CLEF %s introuvable dans korum.ini", "ZUV",
                   "repertoiretable");
      cr = STSI_ERR_INTERNE;
    }
  }
  if (cr == STSI_OK) {
    cr = STSI_SOEUR(MC_usInitialiserFichierBinaire)(dossier, "scriptsi.zuv", 2, &fichier, entete);
    if (cr != STSI_OK)
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Erreur chargement du fichier script");
    else
      ouvert = true;
  }
  if (cr == STSI_OK) {
    // Kept apart from cr because a failed version write is only a warning: loading goes on, and
    // this status is returned only if nothing else failed.
    cr_version = STSI_SOEUR(MC_usEcrireVersionComposant)(27, entete->szVersion, 4);
    if (cr_version != STSI_OK)
      vSTSI_Tracer(TRACE_AVERTISSEMENT, "... usSTSI_InitScript : Echec d'ecriture de la version de script");
    char maximale[8], minimale[8];
    std::snprintf(maximale, sizeof maximale, "%02u%02u", 2u, 4u);
    std::snprintf(minimale, sizeof minimale, "%02u%02u", 2u, 0u);
    // Both bounds are four digits with leading zeros, so text order is numeric order. The script's
    // minimum must not exceed "0204" and its own version must not be below "0200": a minimum of
    // "0205" or a version of "0199" is refused.
    if (std::strncmp(entete->szVersionMinimale, maximale, 4) > 0 || std::strncmp(entete->szVersion, minimale, 4) < 0) {
      vSTSI_Tracer(TRACE_AVERTISSEMENT, "... usSTSI_InitScript : Incompatibilite de version entre script et module");
      cr = STSI_ERR_VERSION_SCRIPT;
    }
  }
  if (cr == STSI_OK) {
    // A size from the configuration, else from the script file; either in units of 100 KiB,
    // 1 to 1000, so that the product stays well inside 32 bits.
    long unites = STSI_SOEUR(MC_lLireLongKorum)("ZUV", "tailleruntime");
    // Only -1 from the configuration falls back to the script file. A configured 0 does not; it is
    // refused by the range test below, as is a size in the file that is not numeric, which becomes
    // -1.
    if (unites == -1)
      unites = STSI_SOEUR(MC_bEstNumerique)(entete->szTailleRuntime) ? std::atol(entete->szTailleRuntime) : -1;
    if (unites < 1 || unites > RUNTIME_MAXIMAL) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Erreur taille du runtime");
      cr = STSI_ERR_RUNTIME;
    } else {
      e.uiTailleRunTime = uint32_t(unites) * UNITE_RUNTIME;
    }
  }
  if (cr == STSI_OK) {
    // The class must be complete before JS_DefineObject receives it further down.
    Standard.name = "standard";
    Standard.flags = 0;
    Standard.addProperty = STSI_SOEUR(JS_PropertyStub);
    Standard.delProperty = STSI_SOEUR(JS_PropertyStub);
    Standard.getProperty = STSI_SOEUR(JS_PropertyStub);
    Standard.setProperty = STSI_SOEUR(JS_PropertyStub);
    Standard.enumerate = STSI_SOEUR(JS_EnumerateStub);
    Standard.resolve = STSI_SOEUR(JS_ResolveStub);
    Standard.convert = STSI_SOEUR(JS_ConvertStub);
    Standard.finalize = STSI_SOEUR(JS_FinalizeStub);
    vSTSI_Tracer(TRACE_DEBUG, "usSTSI_InitScript : creation de l'environnement");
    cr = STSI_SOEUR(MS_usInitialiserEnvironnement)(e.uiTailleRunTime, &e.runtimeJSI, &e.contextJSI, &e.globalJSI);
    if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Erreur init de l'environnement");
  }
  // Both common scripts are loaded before "STSI", in this order. The break keeps the status of the
  // first one that fails, and each script pointer goes into the state for later destruction.
  for (auto [nom, script] : {std::pair{"CONSTANTES", &e.ConstantesJSI}, std::pair{"ROUTINES", &e.RoutinesJSI}}) {
    if (cr != STSI_OK) break;
    vSTSI_Tracer(TRACE_DEBUG, "usSTSI_InitScript : chargement du script commun %s", nom);
    cr = STSI_SOEUR(MS_usChargerScriptCommun)(e.contextJSI, e.globalJSI, nom, script);
    if (cr != STSI_OK)
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Erreur chargement des scripts communs %s", nom);
  }
  if (cr == STSI_OK) {
    vSTSI_Tracer(TRACE_DEBUG, "usSTSI_InitScript : chargement du script %s", "STSI");
    // Needs the script file still open, because the script is read through its number. Whatever
    // status the loader gives, the caller sees STSI_ERR_CHARGEMENT_SCRIPT.
    if (STSI_SOEUR(MS_usChargerScript)(e.contextJSI, e.globalJSI, fichier, "STSI", &e.jsScriptKOB) != STSI_OK) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Erreur chargement du script %s", "STSI");
      cr = STSI_ERR_CHARGEMENT_SCRIPT;
    }
  }
  // The file is released after its last use, on success and failure alike, but only if it was
  // opened. A failed release is traced and leaves cr unchanged.
  if (ouvert && STSI_SOEUR(MC_usLibererFichierBinaire)(fichier, nullptr) != STSI_OK)
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Erreur Fermeture du fichier binaire");
  liberer(dossier);
  liberer(entete);
  if (cr == STSI_OK) {
    // Defined on the global object, so scripts reach it by name. It does not exist yet while the
    // scripts above are being loaded.
    e.referentI = STSI_SOEUR(JS_DefineObject)(e.contextJSI, e.globalJSI, "DonneesZUV", &Standard, nullptr, 0);
    if (e.referentI == nullptr) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Echec creation de l'objet d'interface C-JS");
      cr = STSI_ERR_INTERNE;
    } else if (!STSI_SOEUR(JS_DefineFunctions)(e.contextJSI, e.referentI, MethodesDonneesZUV)) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_InitScript : Echec creation des fonctions d'interface C-JS");
      cr = STSI_ERR_INTERNE;
    }
  }
  // The status before the shift is kept for the closing trace, so the log shows both values.
  const uint16_t cr_echec = cr;
  // Moves statuses from 0xF610 to 0xF660 up by 8, so 0xF612 is returned as 0xF61A. 0xF651 is left
  // as it is.
  if (cr >= 0xF610 && cr <= 0xF660 && cr != 0xF651) cr = uint16_t(cr + 8);
  if (cr != STSI_OK) vSTSI_Tracer(TRACE_ERREUR, "... ERREUR usSTSI_InitScript cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "usSTSI_InitScript << OUT : usResultat=0x%04X usResultatSP=0x%04X", cr_echec, cr_version);
  // A status other than STSI_OK can therefore be just the version warning, with the environment
  // ready for use.
  return cr != STSI_OK ? cr : cr_version;
}

// Registers the caller's buffer as a numbered zone, then shows that zone to the scripts as
// "ZoneEntreeInterne". It needs the context and global object made by usSTSI_InitScript.
uint16_t usSTSI_InitZoneEntreeInterneJS(uint8_t* buffer, uint64_t longueur, uint16_t* numero) {
  EtatFrontal& e = etat();
  uint16_t n = 0xFFFF;
  // The output pointer is tested first, so no zone is registered whose number could not be handed
  // back.
  if (numero == nullptr ||
      STSI_SOEUR(MC_usInitialiserZoneMemoire)(buffer, std::size_t(longueur), &n, 1) != STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "IJS : Echec d'initialisation de la ZoneEntreeInterne dans le module commun");
    return STSI_ERR_INTERNE;
  }
  *numero = n;
  // The number has already been given to the caller, who can use it to release the zone even if
  // this second step fails.
  JSObject* objet = nullptr;
  if (STSI_SOEUR(MS_usInitialiserZoneMemoire)(e.contextJSI, e.globalJSI, "ZoneEntreeInterne", n, &objet) !=
      STSI_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "IJS : Echec d'initialisation de la ZoneEntreeInterne dans le module javascript");
    return STSI_ERR_INTERNE;
  }
  return STSI_OK;
}

uint16_t usSTSI_AppelerFonction(JSContext* cx, JSObject* objet, const char* fonction, uintN argc, jsval* argv,
                                jsval* rval) {
  vSTSI_Tracer(TRACE_DEBUG, "IJS : Appel de la fonction JS %s", fonction);
  auto appeler = STSI_SOEUR(JS_CallFunctionName);
  // The context is null before initialisation and after termination, so a call made then is
  // refused here.
  if (appeler == nullptr || cx == nullptr) return STSI_ERR_INTERNE;
  return appeler(cx, objet, fonction, argc, argv, rval) ? STSI_OK : STSI_ERR_INTERNE;
}

uint16_t usSTSI_TerminerScript() {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_TerminerScript >> IN");
  EtatFrontal& e = etat();
  uint16_t cr = STSI_OK;
  // The table goes first, then the scripts, then the environment: destroying a script needs a live
  // context, and that context is given up with the runtime.
  vSTSSIpkg_FermerTable(&e.ptCTableI);
  auto detruire = STSI_SOEUR(JS_DestroyScript);
  for (JSScript** s : {&e.jsScriptKOB, &e.ConstantesJSI, &e.RoutinesJSI}) {
    // The pointer is cleared even when nothing was destroyed, so no later call can use it.
    if (*s != nullptr && detruire != nullptr && e.contextJSI != nullptr) detruire(e.contextJSI, *s);
    *s = nullptr;
  }
  // The returned status comes from this step alone. With no runtime, the function returns STSI_OK.
  if (e.runtimeJSI != nullptr)
    if (auto liberer = STSI_SOEUR(MS_usLibererEnvironnement))
      cr = liberer(e.runtimeJSI, e.contextJSI, e.globalJSI);
  // Clearing the four pointers makes a second termination skip the engine.
  e.runtimeJSI = nullptr;
  e.contextJSI = nullptr;
  e.globalJSI = nullptr;
  e.referentI = nullptr;
  vSTSI_Tracer(TRACE_INFO, "usSTSI_TerminerScript << OUT cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif::frontal
