// A request's script environment (engine, common scripts, the three table scripts and the
// object "DonneesZUV") and the table functions the scripts call through that object. Integers
// travel as the word 2n + 1; texts given to a script are engine strings (handle | 4).
#include <algorithm>
#include <cstring>
#include <string>

#include "allocation.h"
#include "etat_mutuelle.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "korum.h"
#include "statuts_tarif.h"
#include "tables_script.h"

namespace thelvane::tarif::mutuelle {

namespace {

// Builds the script engine a request runs in, takes it down afterwards, and connects the functions
// that scripts call to the shared table code. Construction is a chain in which cr lets a step run
// only while the earlier ones succeeded: read the table folder, open the script file, create the
// engine, load the scripts, then publish the native object. What is built is kept in etat(), where
// usSTSM_TerminerRuntime finds it. The natives only forward to tables_script, with TablesMutuelle
// telling it which state, statuses and trace to use.
#define SMC(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))
// The three macros expand alike: the name is looked up in the binding at run time, and decltype
// takes the pointer type from the declared prototype without needing the symbol at link time.
#define SMS(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))
#define SJS(nom) reinterpret_cast<decltype(&::nom)>(liaison().fonction(#nom))

// The position here is also the index in EtatMutuelle::scripts, so the two orders must agree.
const char* const NOMS_SCRIPTS[3] = {"FNMF", "FACTURE", "CONTROLE"};

JSClass classe_standard{};

// The third value is the declared parameter count; SpiderMonkey fills missing arguments up to it
// with undefined. The null entry ends the list for JS_DefineFunctions.
JSFunctionSpec fonctions[] = {
    {"OuvrirTable", iSTSM_OuvrirTable, 4, 0, 0},
    {"FermerTable", iSTSM_FermerTable, 4, 0, 0},
    {"RechercherLigne", iSTSM_RechercherLigne, 6, 0, 0},
    {"LireLigne", iSTSM_LireLigne, 5, 0, 0},
    {"LigneSuivante", iSTSM_LigneSuivante, 0, 0, 0},
    {nullptr, nullptr, 0, 0, 0}};

// What a request's table functions work on: the table opened from the request's package, the
// mutuelle's siblings and its trace; only a failed look-up in a table is traced, and
// RechercherLigne passes the script's mode on.
struct TablesMutuelle {
  static constexpr const char* nom = "iSTSM";
  static constexpr bool traces_completes = false;
  static constexpr bool recherche_avec_mode = true;
  static constexpr uint16_t ok = STSM_OK;
  static constexpr uint16_t erreur = STSM_ERR_INTERNE;
  static constexpr auto tracer = &mutuelle::tracer;
  static LiaisonTarif& liaison() { return mutuelle::liaison(); }
  // Returned by reference, so the shared code works on the very pointer that
  // usSTSM_TerminerRuntime closes and clears.
  static TableOuverte*& table() { return etat().ptCTable; }
  static PackageZuv* package() { return etat().pstGMPackage; }
  static void inverser(const char* source, char* destination) { STSM_InverserChaine(source, destination); }
};

// Adds nine to statuses from 0xF610 to 0xF660 inclusive: 0xF650 becomes 0xF659, while 0 and 0xDFE4
// pass unchanged.
uint16_t plus_neuf(uint16_t cr) { return cr >= 0xF610 && cr <= 0xF660 ? uint16_t(cr + 9) : cr; }

}  // namespace

JSBool iSTSM_OuvrirTable(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::ouvrir_table<TablesMutuelle>(cx, argc, argv, rval);
}
JSBool iSTSM_FermerTable(JSContext*, JSObject*, uintN, jsval*, jsval*) {
  return tables_script::fermer_table<TablesMutuelle>();
}
JSBool iSTSM_RechercherLigne(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::rechercher_ligne<TablesMutuelle>(cx, argc, argv, rval);
}
JSBool iSTSM_LireLigne(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::lire_ligne<TablesMutuelle>(cx, argc, argv, rval);
}
JSBool iSTSM_LigneSuivante(JSContext*, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  return tables_script::ligne_suivante<TablesMutuelle>(argc, argv, rval);
}

// An empty source leaves the destination untouched.
void STSM_InverserChaine(const char* source, char* destination) {
  if (source != nullptr && source[0] == '\0') return;
  tables_script::inverser_chaine(source, destination);
}

// After a failure the parts already built stay in etat(), so usSTSM_TerminerRuntime is needed then
// as well as after success.
uint16_t usSTSM_InitRuntime() {
  EtatMutuelle& e = etat();
  auto allouer = SMC(MC_Allouer);
  auto liberer = SMC(MC_Liberer);
  char* dossier = static_cast<char*>(allouer(256));
  auto* entete = static_cast<EnteteFichierBinaire*>(allouer(sizeof(EnteteFichierBinaire)));
  uint16_t cr = STSM_OK;
  uint16_t fichier = 0;
  if (dossier == nullptr || entete == nullptr) cr = STSM_ERR_INTERNE;
  if (cr == STSM_OK) {
    std::memset(dossier, 0, 256);
    // The limit of 255 leaves the last of the 256 zeroed bytes as terminator. A result of 0 counts
    // as a missing key.
    if (SMC(MC_ulLireChaineKorum)("zuv", "repertoiretable", dossier, 255) == 0) {
      tracer(5, "SECTION %s CLEF %s introuvable dans korum.ini", "zuv", "repertoiretable");
      cr = STSM_ERR_INTERNE;
    }
  }
  if (cr == STSM_OK)
    cr = SMC(MC_usInitialiserFichierBinaire)(dossier, "scriptsm.zuv", 2, &fichier, entete);
  if (cr == STSM_OK) {
    // Filled at run time because the stub addresses come from the binding and are not constants.
    classe_standard.name = "standard";
    classe_standard.addProperty = SJS(JS_PropertyStub);
    classe_standard.delProperty = SJS(JS_PropertyStub);
    classe_standard.getProperty = SJS(JS_PropertyStub);
    classe_standard.setProperty = SJS(JS_PropertyStub);
    classe_standard.enumerate = SJS(JS_EnumerateStub);
    classe_standard.resolve = SJS(JS_ResolveStub);
    classe_standard.convert = SJS(JS_ConvertStub);
    classe_standard.finalize = SJS(JS_FinalizeStub);
    cr = SMS(MS_usInitialiserEnvironnement)(e.uiTailleRunTime, &e.runtimeJSM, &e.contextJSM,
                                            &e.globalJSM);
  }
  if (cr == STSM_OK)
    cr = SMS(MS_usChargerScriptCommun)(e.contextJSM, e.globalJSM, "CONSTANTES", &e.ConstantesJSM);
  if (cr == STSM_OK)
    cr = SMS(MS_usChargerScriptCommun)(e.contextJSM, e.globalJSM, "ROUTINES", &e.RoutinesJSM);
  // The first failure ends the loop and leaves the earlier scripts for the teardown. The loader's
  // own status is replaced, so the caller receives 0xF659 after plus_neuf.
  for (int i = 0; i < 3 && cr == STSM_OK; ++i)
    if (SMS(MS_usChargerScript)(e.contextJSM, e.globalJSM, fichier, NOMS_SCRIPTS[i],
                                &e.scripts[i]) != STSM_OK) {
      tracer(5, "Erreur chargement du script %s", NOMS_SCRIPTS[i]);
      cr = STSM_ERR_CHARGEMENT_SCRIPT;
    }
  // Reached on success and failure alike; fichier is still 0 when no script file was opened.
  if (fichier != 0) SMC(MC_usLibererFichierBinaire)(fichier, nullptr);
  liberer(dossier);
  liberer(entete);
  if (cr == STSM_OK) {
    e.referentM = SJS(JS_DefineObject)(e.contextJSM, e.globalJSM, "DonneesZUV", &classe_standard,
                                       nullptr, 0);
    if (e.referentM == nullptr) {
      tracer(5, "Echec creation de l'objet d'interface C-JS");
      cr = STSM_ERR_INTERNE;
    } else if (!SJS(JS_DefineFunctions)(e.contextJSM, e.referentM, fonctions)) {
      tracer(5, "Echec creation des fonctions d'interface C-JS");
      cr = STSM_ERR_INTERNE;
    }
  }
  return plus_neuf(cr);
}

void usSTSM_TerminerRuntime() {
  EtatMutuelle& e = etat();
  // A table a script left open is closed with the environment: the next request starts clean.
  vSTSSIpkg_FermerTable(&e.ptCTable);
  auto detruire = SJS(JS_DestroyScript);
  for (JSScript** s : {&e.scripts[0], &e.scripts[1], &e.scripts[2], &e.ConstantesJSM,
                       &e.RoutinesJSM}) {
    // JS_DestroyScript needs a live context, so the scripts go before the environment that owns
    // it.
    if (*s != nullptr && detruire != nullptr && e.contextJSM != nullptr) detruire(e.contextJSM, *s);
    *s = nullptr;
  }
  if (e.runtimeJSM != nullptr) {
    const uint16_t cr = SMS(MS_usLibererEnvironnement)(e.runtimeJSM, e.contextJSM, e.globalJSM);
    tracer(2, "usSTSM_TerminerRuntime usCr=0x%04X", cr);
  }
  // Clearing the pointers makes a second call skip the engine release.
  e.runtimeJSM = nullptr;
  e.contextJSM = nullptr;
  e.globalJSM = nullptr;
  e.referentM = nullptr;
}

}  // namespace thelvane::tarif::mutuelle
