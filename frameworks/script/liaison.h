#pragma once
// Binding of the host's siblings: kobcommonosx and kobjsosx are opened by absolute path from
// the folder that holds the frameworks (found from the host's own file when it is loaded) and
// their names are resolved, in a fixed order, into the slots of two tables. Every call of the
// host goes through those slots; while the siblings are not bound every slot is null.
//
// A binding that failed is final for the process: its status (0xF6F6 for kobcommonosx,
// 0xF6F7 for kobjsosx) is returned by every later call without a new attempt.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "allocation.h"
#include "fichier_binaire.h"
#include "hote_script.h"
#include "jsapi.h"
#include "korum.h"
#include "trace_front.h"
#include "version_composant.h"
#include "zone_memoire.h"

// The 35 names of kobcommonosx, in binding order.
#define MS_NOMS_COMMUN(X)                                                                        \
  X(MC_Liberer) X(MC_Allouer) X(MC_TraceEcrire) X(MC_TraceEcrireUnformated) X(MC_bTraceActive) \
  X(MC_usCreerZoneMemoire) X(MC_usRedimensionner) X(MC_usFinDonnees) X(MC_usFinGroupe)         \
  X(MC_usFinZone) X(MC_usPositionnerDebut) X(MC_usPositionnerFin) X(MC_usAvancerChampSuivant)  \
  X(MC_usAvancerGroupeSuivant) X(MC_usRechercherGroupe) X(MC_usRechercherChamp)                \
  X(MC_usLireZoneMemoire) X(MC_stCalculerTailleGroupe1) X(MC_stCalculerTailleGroupe2)          \
  X(MC_stCalculerTailleChamp) X(MC_usLireCompteurChamp) X(MC_usLireCompteurGroupe)             \
  X(MC_usLireGroupeSuivant) X(MC_usAjouterChamp) X(MC_usAjouterGroupe) X(MC_usModifierChamp)   \
  X(MC_usEcrireZoneMemoire) X(MC_usExtraireChamp) X(MC_usSetFichierKorum)                      \
  X(MC_ulLireChaineKorum) X(MC_usInitialiserFichierBinaire) X(MC_usRechercherTable)            \
  X(MC_usLireChampUnicodeFixe) X(MC_usLibererFichierBinaire) X(MC_usEcrireVersionComposant)

// The 40 names of kobjsosx, in binding order.
#define MS_NOMS_MOTEUR(X)                                                                        \
  X(JS_FinalizeStub) X(JS_ConvertStub) X(JS_ResolveStub) X(JS_EnumerateStub) X(JS_PropertyStub) \
  X(JS_VersionDll) X(JS_SetErrorReporter) X(JS_AddRoot) X(JS_InitStandardClasses)              \
  X(JS_NewObject) X(JS_NewContext) X(JS_Init) X(JS_Finish) X(JS_DestroyContext)                \
  X(JS_RemoveRoot) X(JS_free) X(JS_smprintf) X(JS_DefineProperty) X(JS_NewArrayObject)         \
  X(JS_DefineObject) X(JS_SetElement) X(JS_GetElement) X(JS_GetProperty) X(JS_XDRDestroy)      \
  X(js_CallNewScriptHook) X(JS_XDRScript) X(JS_XDRMemSetData) X(JS_GetStringLength)            \
  X(JS_GetStringChars) X(JS_XDRNewMem) X(JS_NewUCString) X(JS_malloc) X(JS_GetStringBytes)     \
  X(JS_ValueToString) X(JS_ExecuteScript) X(JS_DefineFunctions) X(JS_ValueToNumber)            \
  X(JS_TypeOfValue) X(JS_SetPendingException) X(JS_NewStringCopyN)

namespace ms {

enum IndiceCommun : uint16_t {
#define MS_INDICE(nom) I_##nom,
  MS_NOMS_COMMUN(MS_INDICE)
  NOMBRE_NOMS_COMMUN
};
enum IndiceMoteur : uint16_t {
  MS_NOMS_MOTEUR(MS_INDICE)
  NOMBRE_NOMS_MOTEUR
#undef MS_INDICE
};

// Folder room of SMS_dllPath, and the longest path the loader accepts plus one.
inline constexpr std::size_t TAILLE_CHEMIN = 260;

// The module state of the binding (one per process).
struct EtatLiaison {
  char SMS_dllPath[TAILLE_CHEMIN] = {};
  int SMS_librairieCharger = 0;  // 1 once both siblings are bound
  uint16_t SMS_statusLibraryExtern = 0;
  void* hSMS_SMC = nullptr;
  void* hSMS_SJS = nullptr;
  TPointeurDeFonction tableauDeFonctionSMS_SMC[NOMBRE_NOMS_COMMUN];
  TPointeurDeFonction tableauDeFonctionSMS_SJS[NOMBRE_NOMS_MOTEUR];
};

EtatLiaison& etat_liaison();

// 0 when bound; the cached failure; otherwise binds now (SMS_getStatuslibrairieExtern).
uint16_t verifier_liaison();

namespace essai {
// Tests only: replaces the folder found at load time (the siblings are unbound first).
void fixer_dossier(std::string_view dossier);
}  // namespace essai

}  // namespace ms

// Typed access to the slots: smc::MC_Liberer() is the bound MC_Liberer, null while unbound.
namespace smc {
#define MS_ACCES(nom)                                                                   \
  inline decltype(&::nom) nom() {                                                       \
    return reinterpret_cast<decltype(&::nom)>(                                          \
        ms::etat_liaison().tableauDeFonctionSMS_SMC[ms::I_##nom].pvFonction);          \
  }
MS_NOMS_COMMUN(MS_ACCES)
#undef MS_ACCES
}  // namespace smc

namespace sjs {
#define MS_ACCES(nom)                                                                   \
  inline decltype(&::nom) nom() {                                                       \
    return reinterpret_cast<decltype(&::nom)>(                                          \
        ms::etat_liaison().tableauDeFonctionSMS_SJS[ms::I_##nom].pvFonction);          \
  }
MS_NOMS_MOTEUR(MS_ACCES)
#undef MS_ACCES
}  // namespace sjs
