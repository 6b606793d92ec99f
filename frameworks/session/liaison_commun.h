#pragma once
// Binding of the common services: sessionosx never links kobcommonosx; it opens
// "<folder>/kobcommonosx.framework/kobcommonosx" at run time, <folder> being the folder that
// holds its own bundle, and looks five functions up by name into slots. The outcome is kept:
// a failed binding (0xF6F6) is not retried until an explicit bind or unbind.
//
// Every exported SGD_* function except SGD_LireZoneIn and SGD_EcrireZoneOut starts with the
// guard SGD_getStatuslibrairieExtern. The folder must be absolute: an empty folder (no bundle
// found at load, or a module path too long for SGD_dllPath) never makes the framework load a
// sibling from the root or through the loader's search path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "export.h"
#include "korum.h"
#include "trace_front.h"
#include "version_composant.h"

// 1 once the binding succeeded, else 0.
THELVANE_EXPORT int SGD_librairieCharger;
// Status kept from the last binding attempt: 0 (never tried, success, unbound) or 0xF6F6.
THELVANE_EXPORT uint16_t SGD_statusLibraryExtern;
// Folder that holds the framework's bundle, set at load; empty when not found.
THELVANE_EXPORT char SGD_dllPath[260];

// Binds when not bound (0 or 0xF6F6 kept and returned); when bound, clears the kept status.
THELVANE_EXPORT uint16_t SGD_chargementDesLibrairiesExterne(void);
// Closes the library, clears the slots, marks the framework unbound, clears the status: 0.
THELVANE_EXPORT uint16_t SGD_deChargementDesLibrairiesExtern(void);

// A name to bind (40 bytes, NUL-padded) and the slot that receives its address.
struct TPointeurDeFonction {
  char nom[40];
  void** adresse;
};

inline constexpr std::size_t SGD_NOMBRE_FONCTIONS_SMC = 5;
inline constexpr std::size_t SGD_TAILLE_DLL_PATH = sizeof SGD_dllPath;
inline constexpr const char* SGD_LIBRAIRIE_SMC = "kobcommonosx.framework/kobcommonosx";
// SGD_openLibrary's failure.
inline constexpr int SGD_ECHEC_OUVERTURE = 255;

// The binding state: the library handle, the five slots and the table that names them.
struct LiaisonSGD {
  void* hSGD_SMC = nullptr;
  void* p_SGD_MC_usSetFichierKorum = nullptr;
  void* p_SGD_MC_ulLireChaineKorum = nullptr;
  void* p_SGD_MC_usEcrireVersionComposant = nullptr;
  void* p_SGD_MC_TraceEcrire = nullptr;
  void* p_SGD_MC_usActiverTrace = nullptr;
  TPointeurDeFonction tableauDeFonctionSGD_SMC[SGD_NOMBRE_FONCTIONS_SMC] = {
      {"MC_usSetFichierKorum", &p_SGD_MC_usSetFichierKorum},
      {"MC_ulLireChaineKorum", &p_SGD_MC_ulLireChaineKorum},
      {"MC_usEcrireVersionComposant", &p_SGD_MC_usEcrireVersionComposant},
      {"MC_TraceEcrire", &p_SGD_MC_TraceEcrire},
      {"MC_usActiverTrace", &p_SGD_MC_usActiverTrace},
  };

  LiaisonSGD() = default;
  LiaisonSGD(const LiaisonSGD&) = delete;
  LiaisonSGD& operator=(const LiaisonSGD&) = delete;
};

extern LiaisonSGD g_liaisonSGD;

void* SGD_ChargeLibrairie(const char* chemin);
void SGD_DechargeLibrairie(void* handle);
void* SGD_AdresseProcedure(void* handle, const char* nom);
// Opens "<dossier>/<cheminLibrairie>" and fills the `nombre` slots of the table: 0, or 255
// (slots null, library closed) when an argument is missing, the folder is not absolute, the
// path does not fit 260 bytes, the library does not open or a name is missing.
int SGD_openLibrary(const char* dossier, const char* cheminLibrairie, void** handle,
                    TPointeurDeFonction* table, std::size_t nombre);
int SGD_closeLibrary(void** handle, TPointeurDeFonction* table, std::size_t nombre);
// The guard: 0 when bound, the kept status after a failed attempt, else binds now.
uint16_t SGD_getStatuslibrairieExtern();
void SGD_on_load();
void SGD_on_close();

namespace sgd {

// The folder that SGD_on_load keeps for a module file: the path cut after the component
// holding "framework"; empty when there is none or when the module path does not fit
// SGD_dllPath.
std::string dossier_depuis_module(std::string_view cheminModule);

// The bound common services, each usable once the guard gave 0.
uint16_t commun_setFichierKorum(const char* chemin);
unsigned long commun_lireChaineKorum(const char* section, const char* cle, char* destination,
                                     unsigned long taille);
uint16_t commun_ecrireVersionComposant(uint8_t numero, const char* version, uint16_t longueur);
uint16_t commun_activerTrace(const char* module, const char* repertoire);

// Category of every trace line of the service.
inline constexpr const char* CATEGORIE = "SGD";
inline constexpr int MODULE_SGD = 9;

// One trace line in category "SGD" through the bound MC_TraceEcrire; nothing while unbound.
// The line is formatted here and handed over as text.
void tracer(int module, int niveau, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace sgd
