#pragma once
// Binding of the act-coding framework's siblings: actrulesosx never links sessionosx nor
// kobcommonosx; it opens "<folder>/sessionosx.framework/sessionosx" then
// "<folder>/kobcommonosx.framework/kobcommonosx" at run time and looks eight functions up by
// name into slots. The first failure stops the attempt (0xF6F5, 0xF6F6), closes what was opened,
// nulls every slot and is kept: every later guarded call returns it without a new attempt until
// VOD_deChargementDesLibrairiesExtern.
//
// The folder is the one that holds the framework's own bundle (found at load from the address
// of its own code) or the one set by VOD_set_dllPath. It must be absolute and fit VOD_dllPath
// (256 characters): an empty folder (no bundle found, a null VOD_set_dllPath) or a relative one
// would let the loader take a sibling from the current directory or its search path, and a
// longer one would be cut into another folder; each fails with the sibling's code without
// opening anything.
#include <cstddef>
#include <cstdint>
#include <cstdarg>

#include "export.h"

// A name to bind (40 bytes, NUL-padded) and the slot that receives its address.
struct TPointeurDeFonction {
  char nom[40];
  void** adresse;
};

// The folder of the siblings; at most 256 characters.
THELVANE_EXPORT char VOD_dllPath[260];
// 1 once both siblings are bound.
THELVANE_EXPORT int VOD_librairieCharger;
// Status of the last binding attempt: 0, 0xF6F5 or 0xF6F6.
THELVANE_EXPORT uint16_t VOD_statusLibraryExtern;
THELVANE_EXPORT void* hVOD_SGD;
THELVANE_EXPORT void* hVOD_SMC;
THELVANE_EXPORT TPointeurDeFonction tableauDeFonctionVOD_SGD[2];
THELVANE_EXPORT TPointeurDeFonction tableauDeFonctionVOD_SMC[6];
// The slots, null while unbound.
THELVANE_EXPORT void* p_VOD_SGD_EcrireZoneOut;
THELVANE_EXPORT void* p_VOD_SGD_LireZoneIn;
THELVANE_EXPORT void* p_VOD_MC_usSetFichierKorum;
THELVANE_EXPORT void* p_VOD_MC_ulLireChaineKorum;
THELVANE_EXPORT void* p_VOD_MC_usEcrireVersionComposant;
THELVANE_EXPORT void* p_VOD_MC_usActiverTrace;
THELVANE_EXPORT void* p_VOD_MC_TraceEcrire_func;
THELVANE_EXPORT void* p_VOD_MC_ArretTraces;
// Traces on: every trace line of the framework is written only while it is set.
THELVANE_EXPORT uint8_t bActivationTrace;

// Sets the folder of the next binding: a null text, or one longer than 256 characters, leaves it
// empty (the next binding then fails closed).
THELVANE_EXPORT void VOD_set_dllPath(const char* chemin);
THELVANE_EXPORT uint16_t VOD_chargementDesLibrairiesExterne(void);
THELVANE_EXPORT uint16_t VOD_deChargementDesLibrairiesExtern(void);
THELVANE_EXPORT uint16_t VOD_getStatuslibrairieExtern(void);
// Thin wrappers of the loader (open with lazy binding, close, symbol lookup).
THELVANE_EXPORT void* ChargeLibrairie(const char* chemin);
THELVANE_EXPORT void DechargeLibrairie(void* handle);
THELVANE_EXPORT void* AdresseProcedure(void* handle, const char* nom);

// Opens "<repertoire>/<cheminRelatif>" and fills the `nombre` slots of the table: 0, or 255 with
// the library closed and every slot null.
int VOD_openLibrary(const char* repertoire, const char* cheminRelatif, void** handle,
                    TPointeurDeFonction* table, std::size_t nombre);
int VOD_closeLibrary(void** handle, TPointeurDeFonction* table, std::size_t nombre);
void VOD_on_load();
void VOD_on_close();

inline constexpr std::size_t VOD_LONGUEUR_DLL_PATH = 256;
inline constexpr const char* VOD_LIBRAIRIE_SGD = "sessionosx.framework/sessionosx";
inline constexpr const char* VOD_LIBRAIRIE_SMC = "kobcommonosx.framework/kobcommonosx";

namespace vod {

// The bound services, usable once the guard gave 0.
uint16_t sgd_lireZoneIn(uint16_t session, uint8_t** zone, uint64_t* taille);
uint16_t sgd_ecrireZoneOut(uint16_t session, uint8_t* zone, uint64_t taille, void (*liberer)(void*));
uint16_t mc_setFichierKorum(const char* chemin);
unsigned long mc_lireChaineKorum(const char* section, const char* cle, char* destination,
                                 unsigned long taille);
uint16_t mc_ecrireVersionComposant(uint8_t numero, const char* version, uint16_t longueur);
uint16_t mc_activerTrace(const char* categorie, const char* repertoire);
void mc_arretTraces();

// One trace line in category "VOD" through the bound MC_TraceEcrire, only while
// bActivationTrace is set and the slot bound. The text is formatted here (5000 characters at
// most) and handed over as data.
void tracer(int module, int niveau, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The same for a format held as Windows-1252 bytes (accented texts), which the compiler cannot
// check.
void tracer1252(int module, int niveau, const char* format, ...);
void tracerListe(int module, int niveau, const char* format, va_list args);

}  // namespace vod
