#include "liaison_commun.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chargement.h"
#include "statuts_sgd.h"

int SGD_librairieCharger = 0;
uint16_t SGD_statusLibraryExtern = 0;
char SGD_dllPath[260] = {};

LiaisonSGD g_liaisonSGD;

namespace {

template <typename F>
F fonction(void* slot) {
  return reinterpret_cast<F>(slot);
}

void vider_emplacements(TPointeurDeFonction* table, std::size_t nombre) {
  for (std::size_t i = 0; i < nombre; ++i) *table[i].adresse = nullptr;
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
  if (dossier == nullptr || cheminLibrairie == nullptr || handle == nullptr || table == nullptr)
    return SGD_ECHEC_OUVERTURE;
  // Only an absolute folder: an empty one would make "/<library>" (the root folder) and a
  // relative one would depend on the current directory.
  if (dossier[0] != '/') return SGD_ECHEC_OUVERTURE;
  if (std::strlen(dossier) + std::strlen(cheminLibrairie) + 1 > SGD_TAILLE_DLL_PATH - 1)
    return SGD_ECHEC_OUVERTURE;
  std::string chemin = dossier;
  chemin += '/';
  chemin += cheminLibrairie;
  *handle = SGD_ChargeLibrairie(chemin.c_str());
  if (*handle == nullptr) return SGD_ECHEC_OUVERTURE;
  for (std::size_t i = 0; i < nombre; ++i) {
    const std::string nom(table[i].nom, strnlen(table[i].nom, sizeof table[i].nom));
    void* adresse = SGD_AdresseProcedure(*handle, nom.c_str());
    if (adresse == nullptr) {
      SGD_DechargeLibrairie(*handle);
      *handle = nullptr;
      vider_emplacements(table, nombre);
      return SGD_ECHEC_OUVERTURE;
    }
    *table[i].adresse = adresse;
  }
  return 0;
}

int SGD_closeLibrary(void** handle, TPointeurDeFonction* table, std::size_t nombre) {
  if (handle != nullptr && *handle != nullptr) {
    SGD_DechargeLibrairie(*handle);
    *handle = nullptr;
  }
  if (table != nullptr) vider_emplacements(table, nombre);
  return 0;
}

namespace {

uint16_t lier() {
  LiaisonSGD& l = g_liaisonSGD;
  if (SGD_openLibrary(SGD_dllPath, SGD_LIBRAIRIE_SMC, &l.hSGD_SMC, l.tableauDeFonctionSGD_SMC,
                      SGD_NOMBRE_FONCTIONS_SMC) == 0) {
    SGD_librairieCharger = 1;
    SGD_statusLibraryExtern = 0;
  } else {
    SGD_closeLibrary(&l.hSGD_SMC, l.tableauDeFonctionSGD_SMC, SGD_NOMBRE_FONCTIONS_SMC);
    SGD_librairieCharger = 0;
    SGD_statusLibraryExtern = sgd::SGD_ERR_LIAISON;
  }
  return SGD_statusLibraryExtern;
}

}  // namespace

uint16_t SGD_getStatuslibrairieExtern() {
  if (SGD_librairieCharger == 1) return 0;
  if (SGD_statusLibraryExtern != 0) return SGD_statusLibraryExtern;
  return lier();
}

uint16_t SGD_chargementDesLibrairiesExterne(void) {
  if (SGD_librairieCharger == 1) {
    SGD_statusLibraryExtern = 0;
    return 0;
  }
  return lier();
}

uint16_t SGD_deChargementDesLibrairiesExtern(void) {
  LiaisonSGD& l = g_liaisonSGD;
  SGD_closeLibrary(&l.hSGD_SMC, l.tableauDeFonctionSGD_SMC, SGD_NOMBRE_FONCTIONS_SMC);
  SGD_librairieCharger = 0;
  SGD_statusLibraryExtern = 0;
  return 0;
}

namespace sgd {

std::string dossier_depuis_module(std::string_view cheminModule) {
  if (cheminModule.size() >= SGD_TAILLE_DLL_PATH) return {};
  return thelvane::plateforme::dossier_des_frameworks(cheminModule).value_or(std::string{});
}

}  // namespace sgd

// Registered with atexit rather than as a destructor: exit handlers run before the loader
// finalises the libraries, so closing kobcommonosx here never races its own finalisation; a
// dlclose of sessionosx runs it too.
void SGD_on_close() { SGD_deChargementDesLibrairiesExtern(); }

__attribute__((constructor)) void SGD_on_load() {
  SGD_dllPath[0] = '\0';
  const auto module = thelvane::plateforme::fichier_contenant(reinterpret_cast<const void*>(&SGD_on_load));
  if (module) {
    const std::string dossier = sgd::dossier_depuis_module(*module);
    std::memcpy(SGD_dllPath, dossier.c_str(), dossier.size() + 1);
  }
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
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  fonction<decltype(&MC_TraceEcrire)>(slot)(CATEGORIE, module, niveau, "%s", texte);
}

}  // namespace sgd
