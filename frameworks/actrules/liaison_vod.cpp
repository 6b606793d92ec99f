/*
 * Binds the two sibling libraries at run time and forwards calls to them through slots looked up
 * by name. At load the constructor finds the folder; the guard then has a single LiaisonSoeurs
 * object do the binding, and the wrappers in namespace vod cast a slot to its function type and
 * call it. The exported globals are the shared state: the binding object holds their addresses, so
 * its results show there directly. Apart from the trace functions, the wrappers do not test their
 * slot, so the guard must have returned 0 first.
 */
#include "liaison_vod.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chargement.h"
#include "liaison_soeurs.h"
#include "statuts_vod.h"

// Room for 256 characters and the terminator, with three bytes to spare; those let VOD_on_load
// notice a path that is slightly too long.
char VOD_dllPath[260] = {};
int VOD_librairieCharger = 0;
uint16_t VOD_statusLibraryExtern = 0;
void* hVOD_SGD = nullptr;
void* hVOD_SMC = nullptr;
void* p_VOD_SGD_EcrireZoneOut = nullptr;
void* p_VOD_SGD_LireZoneIn = nullptr;
void* p_VOD_MC_usSetFichierKorum = nullptr;
void* p_VOD_MC_ulLireChaineKorum = nullptr;
void* p_VOD_MC_usEcrireVersionComposant = nullptr;
void* p_VOD_MC_usActiverTrace = nullptr;
void* p_VOD_MC_TraceEcrire_func = nullptr;
void* p_VOD_MC_ArretTraces = nullptr;
uint8_t bActivationTrace = 0;

// The header declares this array with its size, so adding a name means changing both places.
TPointeurDeFonction tableauDeFonctionVOD_SGD[2] = {
    {"SGD_EcrireZoneOut", &p_VOD_SGD_EcrireZoneOut},
    {"SGD_LireZoneIn", &p_VOD_SGD_LireZoneIn},
};
TPointeurDeFonction tableauDeFonctionVOD_SMC[6] = {
    {"MC_usSetFichierKorum", &p_VOD_MC_usSetFichierKorum},
    {"MC_ulLireChaineKorum", &p_VOD_MC_ulLireChaineKorum},
    {"MC_usEcrireVersionComposant", &p_VOD_MC_usEcrireVersionComposant},
    {"MC_usActiverTrace", &p_VOD_MC_usActiverTrace},
    {"MC_TraceEcrire", &p_VOD_MC_TraceEcrire_func},
    {"MC_ArretTraces", &p_VOD_MC_ArretTraces},
};

namespace {

using thelvane::liaison::LiaisonSoeurs;
using thelvane::liaison::Table;

// Both siblings, sessionosx first; the first failure stops the attempt.
LiaisonSoeurs& liaison() {
  // Built on first use, which is in VOD_on_load, so it does not depend on the initialisation order
  // of other files. It receives addresses of the globals, not copies of their values.
  static LiaisonSoeurs l({&VOD_librairieCharger, &VOD_statusLibraryExtern, VOD_dllPath},
                         {{VOD_LIBRAIRIE_SGD, &hVOD_SGD, Table(tableauDeFonctionVOD_SGD),
                           vod::VOD_ERR_LIAISON_SGD},
                          {VOD_LIBRAIRIE_SMC, &hVOD_SMC, Table(tableauDeFonctionVOD_SMC),
                           vod::VOD_ERR_LIAISON_SMC}},
                         thelvane::liaison::Politique::arreter_au_premier_echec);
  return l;
}

template <typename F>
F fonction(void* slot) {
  // A data pointer cast to a function pointer, as dlsym users must do. Nothing checks the
  // signature: the aliases below have to match the siblings' exports exactly.
  return reinterpret_cast<F>(slot);
}

using SetFichierKorum = uint16_t (*)(const char*);
using LireChaineKorum = unsigned long (*)(const char*, const char*, char*, unsigned long);
using EcrireVersionComposant = uint16_t (*)(uint8_t, const char*, uint16_t);
using ActiverTrace = uint16_t (*)(const char*, const char*);
using TraceEcrire = void (*)(const char*, int, int, const char*, ...);
using ArretTraces = void (*)();
using LireZoneIn = uint16_t (*)(uint16_t, uint8_t**, uint64_t*);
using EcrireZoneOut = uint16_t (*)(uint16_t, uint8_t*, uint64_t, void (*)(void*));

}  // namespace

// The null test comes first because strlen cannot take a null. A text of 256 characters is kept,
// one of 257 leaves the folder empty.
void VOD_set_dllPath(const char* chemin) {
  // A folder longer than the buffer's 256 characters is refused whole rather than cut: a cut
  // folder names another place.
  if (chemin == nullptr || std::strlen(chemin) > VOD_LONGUEUR_DLL_PATH) {
    liaison().fixer_dossier(static_cast<const char*>(nullptr));
    return;
  }
  liaison().fixer_dossier(chemin);
}

// Works only on the handle and table it is given. VOD_librairieCharger and VOD_statusLibraryExtern
// are not passed on, so a library opened here is not recorded as a binding.
int VOD_openLibrary(const char* repertoire, const char* cheminRelatif, void** handle,
                    TPointeurDeFonction* table, std::size_t nombre) {
  return thelvane::liaison::ouvrir(repertoire, cheminRelatif, sizeof VOD_dllPath - 1, handle,
                                   Table(table, nombre))
             ? 0
             : vod::VOD_ECHEC_OUVERTURE;
}

int VOD_closeLibrary(void** handle, TPointeurDeFonction* table, std::size_t nombre) {
  thelvane::liaison::fermer(handle, Table(table, nombre));
  return 0;
}

uint16_t VOD_chargementDesLibrairiesExterne(void) { return liaison().lier(); }

// Also forgets a kept failure, so the next guarded call tries again.
uint16_t VOD_deChargementDesLibrairiesExtern(void) {
  liaison().delier();
  return 0;
}

// The guard to call before using the slots; it gives the kept status, 0 when both siblings are
// bound.
uint16_t VOD_getStatuslibrairieExtern(void) { return liaison().garde(); }

void* ChargeLibrairie(const char* chemin) {
  // dlopen takes a null path to mean the main program, so null is answered here instead of being
  // handed to the loader.
  if (chemin == nullptr) return nullptr;
  return thelvane::plateforme::ouvrir_bibliotheque(chemin);
}

void DechargeLibrairie(void* handle) { thelvane::plateforme::fermer_bibliotheque(handle); }

void* AdresseProcedure(void* handle, const char* nom) {
  return thelvane::plateforme::symbole(handle, nom);
}

// Registered with atexit, so that the siblings are closed before the loader finalises them; a
// dlclose of actrulesosx runs it too.
void VOD_on_close() { VOD_deChargementDesLibrairiesExtern(); }

// The address of this very function tells which module the code was loaded from, and hence the
// folder to search for the siblings.
__attribute__((constructor)) void VOD_on_load() {
  // A module path that would not fit VOD_dllPath leaves it empty (no binding), never cut.
  liaison().trouver_dossier(reinterpret_cast<const void*>(&VOD_on_load));
  if (std::strlen(VOD_dllPath) > VOD_LONGUEUR_DLL_PATH) VOD_set_dllPath(nullptr);
  // Must stay after the first call to liaison(): exit handlers and static destructors run in
  // reverse order, so the siblings are unbound before the binding object is destroyed.
  std::atexit(VOD_on_close);
}

namespace vod {

// Calls through the slot without a test, like the wrappers that follow; an unbound slot is a call
// to address zero.
uint16_t sgd_lireZoneIn(uint16_t session, uint8_t** zone, uint64_t* taille) {
  return fonction<LireZoneIn>(p_VOD_SGD_LireZoneIn)(session, zone, taille);
}

uint16_t sgd_ecrireZoneOut(uint16_t session, uint8_t* zone, uint64_t taille, void (*liberer)(void*)) {
  return fonction<EcrireZoneOut>(p_VOD_SGD_EcrireZoneOut)(session, zone, taille, liberer);
}

uint16_t mc_setFichierKorum(const char* chemin) {
  return fonction<SetFichierKorum>(p_VOD_MC_usSetFichierKorum)(chemin);
}

unsigned long mc_lireChaineKorum(const char* section, const char* cle, char* destination,
                                 unsigned long taille) {
  return fonction<LireChaineKorum>(p_VOD_MC_ulLireChaineKorum)(section, cle, destination, taille);
}

uint16_t mc_ecrireVersionComposant(uint8_t numero, const char* version, uint16_t longueur) {
  return fonction<EcrireVersionComposant>(p_VOD_MC_usEcrireVersionComposant)(numero, version,
                                                                              longueur);
}

uint16_t mc_activerTrace(const char* categorie, const char* repertoire) {
  return fonction<ActiverTrace>(p_VOD_MC_usActiverTrace)(categorie, repertoire);
}

void mc_arretTraces() {
  // Tested here, so stopping the traces is harmless when nothing is bound.
  if (p_VOD_MC_ArretTraces != nullptr) fonction<ArretTraces>(p_VOD_MC_ArretTraces)();
}

void tracerListe(int module, int niveau, const char* format, va_list args) {
  // Both conditions are needed, since the flag is an exported variable that can be set while the
  // slot is still null. Leaving here also spares the formatting.
  if (bActivationTrace == 0 || p_VOD_MC_TraceEcrire_func == nullptr) return;
  // 5000 characters and the terminator; vsnprintf cuts a longer line.
  char texte[5001];
  std::vsnprintf(texte, sizeof texte, format, args);
  // The finished text goes as an argument of "%s": a percent sign in it would otherwise be read as
  // a second format.
  fonction<TraceEcrire>(p_VOD_MC_TraceEcrire_func)("VOD", module, niveau, "%s", texte);
}

void tracer(int module, int niveau, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tracerListe(module, niveau, format, args);
  va_end(args);
}

// Same body as tracer, with the bytes passed on unconverted; only the declaration differs, having
// no format attribute.
void tracer1252(int module, int niveau, const char* format, ...) {
  va_list args;
  va_start(args, format);
  tracerListe(module, niveau, format, args);
  va_end(args);
}

}  // namespace vod
