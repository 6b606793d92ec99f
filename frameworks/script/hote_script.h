#pragma once
// The script host's entry points (kobscriptosx). The host binds the engine kobjsosx and the
// common services kobcommonosx by name from the folder that holds the frameworks, opens the
// signed common scripts file "scripts.sms" (reference-counted), creates script environments
// (runtime, context and a global object carrying "Trace" and "SortiesInternes"), loads
// compiled scripts out of binary table files and gives scripts memory zones, output
// parameters and the trace facade. Statuses are 16-bit, 0 for success (statuts_script.h).
#include <cstdint>

#include "export.h"
#include "jsapi.h"

// One entry of a table of names to bind: the name, and the slot that receives its address.
struct TPointeurDeFonction {
  char szNomFonction[40];
  void* pvFonction;
};

// Set to 3 by the error reporter when the engine reports an error (not a warning).
THELVANE_EXPORT int32_t gExitCode;

// Library loader: opens "<pcDossier>/<pcChemin>" and resolves every name of the table in order
// into its slot; 255 when a name is missing (the library is then closed and every slot
// cleared), when it cannot be opened, for a null folder, handle or table, a folder that is
// not absolute, or a path of 260 characters or more.
THELVANE_EXPORT uint16_t SMS_openLibrary(const char* pcDossier, const char* pcChemin,
                                         void** phBibliotheque, TPointeurDeFonction* psTable,
                                         uint16_t usNombre);
// Closes the library when the handle is set, clears the handle and every slot; 0.
THELVANE_EXPORT uint16_t SMS_closeLibrary(void** phBibliotheque, TPointeurDeFonction* psTable,
                                          uint16_t usNombre);

// Binding of the siblings.
THELVANE_EXPORT uint16_t SMS_chargementDesLibrairiesExterne(void);
THELVANE_EXPORT void SMS_deChargementDesLibrairiesExtern(void);
THELVANE_EXPORT uint16_t SMS_getStatuslibrairieExtern(void);
THELVANE_EXPORT void* SMS_ChargeLibrairie(const char* pcChemin);
THELVANE_EXPORT void SMS_DechargeLibrairie(void* hBibliotheque);
THELVANE_EXPORT void* SMS_AdresseProcedure(void* hBibliotheque, const char* pcNom);
THELVANE_EXPORT void SMS_on_load(void);
THELVANE_EXPORT void SMS_on_close(void);

// Life cycle. Each out text is a new 5-byte buffer of MC_Allouer (freed with MC_Liberer),
// given by the first initialisation only.
THELVANE_EXPORT uint16_t MS_usInitLIB(char** ppcVersionHote, char** ppcVersionFichier);
THELVANE_EXPORT uint16_t MS_usInitLIB2(const char* pcFichierConfiguration, char** ppcVersionHote,
                                       char** ppcVersionFichier);
THELVANE_EXPORT uint16_t MS_usInitLIBCompilScript(char* pcVersion);
THELVANE_EXPORT uint16_t MS_usTermLIB(void);

// Environments.
THELVANE_EXPORT uint16_t MS_usInitialiserEnvironnement(uint32_t ulTailleRuntime,
                                                       JSRuntime** ppRuntime,
                                                       JSContext** ppContexte,
                                                       JSObject** ppGlobal);
THELVANE_EXPORT uint16_t MS_usLibererEnvironnement(JSRuntime* pRuntime, JSContext* pContexte,
                                                   JSObject* pGlobal);
THELVANE_EXPORT uint16_t MS_usCreerTrace(JSContext* pContexte, JSObject* pParent,
                                         const char* pcNom, JSObject** ppObjet);

// Scripts.
THELVANE_EXPORT uint16_t MS_LireScript(JSContext* pContexte, uint16_t usNumFichier,
                                       const char* pcNomScript, JSScript** ppScript);
THELVANE_EXPORT JSScript* MS_StringToScript(JSContext* pContexte, JSString* pChaine);
THELVANE_EXPORT uint16_t MS_usChargerScript(JSContext* pContexte, JSObject* pObjet,
                                            uint16_t usNumFichier, const char* pcNomScript,
                                            JSScript** ppScript);
THELVANE_EXPORT uint16_t MS_usChargerScriptCommun(JSContext* pContexte, JSObject* pObjet,
                                                  const char* pcNomScript, JSScript** ppScript);

// Output parameters: elements 0 to 255 of the object's "tableau".
THELVANE_EXPORT uint16_t MS_usCreerParametresSortie(JSContext* pContexte, JSObject* pParent,
                                                    const char* pcNom, JSObject** ppObjet);
THELVANE_EXPORT uint16_t MS_usInitialiserParametreSortie(JSContext* pContexte, JSObject* pObjet,
                                                         uint8_t ucIndex, jsval valeur);
THELVANE_EXPORT uint16_t MS_usLireParametreSortie(JSContext* pContexte, JSObject* pObjet,
                                                  uint8_t ucIndex, jsval* pValeur);

// Zone objects.
THELVANE_EXPORT uint16_t MS_usCreerZoneMemoire(JSContext* pContexte, JSObject* pParent,
                                               const char* pcNom, int bStructuree,
                                               JSObject** ppObjet);
THELVANE_EXPORT uint16_t MS_usInitialiserZoneMemoire(JSContext* pContexte, JSObject* pParent,
                                                     const char* pcNom, uint16_t usNumero,
                                                     JSObject** ppObjet);
THELVANE_EXPORT uint16_t MS_usLireNumeroZoneMemoire(JSContext* pContexte, JSObject* pObjet,
                                                    uint16_t* pusNumero);
