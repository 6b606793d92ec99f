/*
 * Ties sessionosx to kobcommonosx at run time. At load, SGD_on_load finds the bundle's folder; a
 * guard call or an explicit bind then lets LiaisonSoeurs open the library and fill the slots of
 * g_liaisonSGD, and the commun_* functions call through those slots. They need a guard that
 * returned 0 beforehand, whereas sgd::tracer does nothing while its slot is null. Unbinding
 * empties the slots again, at the latest from the exit handler.
 */
#include "liaison_commun.h"
#include "trace_zone.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "chargement.h"
#include "liaison_soeurs.h"
#include "statuts_sgd.h"

int SGD_librairieCharger = 0;
uint16_t SGD_statusLibraryExtern = 0;
char SGD_dllPath[260] = {};

LiaisonSGD g_liaisonSGD;

namespace {

template <typename F>
F fonction(void* slot) {
  // Slots are stored as void*, so the type has to be put back before a call. Callers take F by
  // decltype from the declared prototype, which must belong to the name that the table binds to
  // that slot.
  return reinterpret_cast<F>(slot);
}

using thelvane::liaison::LiaisonSoeurs;
using thelvane::liaison::Table;

// sessionosx binds one sibling, kobcommonosx; its state lives in the exported SGD_* variables.
LiaisonSoeurs& liaison() {
  // Built on first use. It holds pointers to the exported variables and not copies, so a change to
  // SGD_dllPath takes effect at the next bind.
  static LiaisonSoeurs l(
      {&SGD_librairieCharger, &SGD_statusLibraryExtern, SGD_dllPath},
      {{SGD_LIBRAIRIE_SMC, &g_liaisonSGD.hSGD_SMC, Table(g_liaisonSGD.tableauDeFonctionSGD_SMC),
        sgd::SGD_ERR_LIAISON}},
      thelvane::liaison::Politique::arreter_au_premier_echec);
  return l;
}

}  // namespace

void* SGD_ChargeLibrairie(const char* chemin) {
  if (chemin == nullptr) return nullptr;
  return thelvane::plateforme::ouvrir_bibliotheque(chemin);
}

void SGD_DechargeLibrairie(void* handle) { thelvane::plateforme::fermer_bibliotheque(handle); }

void* SGD_AdresseProcedure(void* handle, const char* nom) {
  return thelvane::plateforme::symbole(handle, nom);
}

int SGD_openLibrary(const char* dossier, const char* cheminLibrairie, void** handle,
                    TPointeurDeFonction* table, std::size_t nombre) {
  // One byte of the 260 is kept for the NUL, so the longest path that can be opened has 259
  // characters.
  return thelvane::liaison::ouvrir(dossier, cheminLibrairie, SGD_TAILLE_DLL_PATH - 1, handle,
                                   Table(table, nombre))
             ? 0
             : SGD_ECHEC_OUVERTURE;
}

int SGD_closeLibrary(void** handle, TPointeurDeFonction* table, std::size_t nombre) {
  thelvane::liaison::fermer(handle, Table(table, nombre));
  return 0;
}

uint16_t SGD_getStatuslibrairieExtern() { return liaison().garde(); }

uint16_t SGD_chargementDesLibrairiesExterne(void) { return liaison().lier(); }

uint16_t SGD_deChargementDesLibrairiesExtern(void) {
  liaison().delier();
  return 0;
}

namespace sgd {

std::string dossier_depuis_module(std::string_view cheminModule) {
  return thelvane::liaison::dossier_depuis_module(cheminModule, SGD_TAILLE_DLL_PATH);
}

}  // namespace sgd

// Registered with atexit rather than as a destructor: exit handlers run before the loader
// finalises the libraries, so closing kobcommonosx here never races its own finalisation; a
// dlclose of sessionosx runs it too.
void SGD_on_close() { SGD_deChargementDesLibrairiesExtern(); }

__attribute__((constructor)) void SGD_on_load() {
  // The function's own address identifies the module it was loaded from, from which the folder is
  // derived.
  liaison().trouver_dossier(reinterpret_cast<const void*>(&SGD_on_load));
  std::atexit(SGD_on_close);
}

namespace sgd {

uint16_t commun_setFichierKorum(const char* chemin) {
  return fonction<decltype(&MC_usSetFichierKorum)>(g_liaisonSGD.p_SGD_MC_usSetFichierKorum)(chemin);
}

unsigned long commun_lireChaineKorum(const char* section, const char* cle, char* destination,
                                     unsigned long taille) {
  return fonction<decltype(&MC_ulLireChaineKorum)>(g_liaisonSGD.p_SGD_MC_ulLireChaineKorum)(
      section, cle, destination, taille);
}

uint16_t commun_ecrireVersionComposant(uint8_t numero, const char* version, uint16_t longueur) {
  return fonction<decltype(&MC_usEcrireVersionComposant)>(
      g_liaisonSGD.p_SGD_MC_usEcrireVersionComposant)(numero, version, longueur);
}

uint16_t commun_activerTrace(const char* module, const char* repertoire) {
  return fonction<decltype(&MC_usActiverTrace)>(g_liaisonSGD.p_SGD_MC_usActiverTrace)(module,
                                                                                      repertoire);
}

void tracer(int module, int niveau, const char* format, ...) {
  void* slot = g_liaisonSGD.p_SGD_MC_TraceEcrire;
  if (slot == nullptr) return;
  char texte[1024];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 1023 characters and a NUL.
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  // The finished text travels as an argument of "%s", so a percent sign in it is not read as a new
  // conversion.
  fonction<decltype(&MC_TraceEcrire)>(slot)(CATEGORIE, module, niveau, "%s", texte);
}

}  // namespace sgd

namespace trace_zone {

void tracer(int niveau, const char* format, ...) {
  char texte[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  // Variable arguments cannot be passed on to another variadic function, so the text is formatted
  // here and forwarded as one string under MODULE_SGD.
  sgd::tracer(sgd::MODULE_SGD, niveau, "%s", texte);
}

}  // namespace trace_zone
