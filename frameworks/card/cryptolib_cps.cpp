#include "cryptolib_cps.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "etat_carte.h"
#include "racine_systeme.h"
#include "statuts_carte.h"

#define CK_PTR *
#define CK_DECLARE_FUNCTION(rv, name) rv name
#define CK_DECLARE_FUNCTION_POINTER(rv, name) rv(*name)
#define CK_CALLBACK_FUNCTION(rv, name) rv(*name)
#ifndef NULL_PTR
#define NULL_PTR nullptr
#endif
#include <p11-kit/pkcs11.h>

namespace carte {

namespace {

struct EtatCryptolib {
  void* module = nullptr;
  std::string chemin;
  CK_FUNCTION_LIST_PTR fonctions = nullptr;
  bool initialise = false;
  CK_ULONG nb_slots = 0;
};

EtatCryptolib& etat() {
  static EtatCryptolib e;
  return e;
}

}  // namespace

uint16_t CRYPTO_RechercheLib() {
  EtatCryptolib& e = etat();
  if (e.module != nullptr) return 0;
  const std::string chemin = thelvane::plateforme::chemin_systeme(CHEMIN_CRYPTOLIB);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Tentative de chargement de la librairie cryptolib V5");
  e.module = ::dlopen(chemin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (e.module == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur chargement librairie cryptolib V5 (%s)",
           chemin.c_str());
    return MGC_ERR_CRYPTOLIB;
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Chargement de la librairie cryptolib V5");
  e.chemin = chemin;
  return 0;
}

uint16_t CRYPTO_InitLib() {
  EtatCryptolib& e = etat();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[CRYPTO_initLib]");
  if (e.module == nullptr) CRYPTO_RechercheLib();
  if (e.initialise) return 0;
  if (e.module == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR,
           "Erreur lors du chargement de la cryptolib ou Aucune cryptolib n est installe");
    return MGC_ERR_CRYPTOLIB;
  }
  auto* liste = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(e.module, "C_GetFunctionList"));
  if (liste == nullptr || liste(&e.fonctions) != CKR_OK || e.fonctions == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur, fonction C_GetFunctionList non trouvee.");
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur de chargement de la librairie %s",
           e.chemin.c_str());
    e.fonctions = nullptr;
    return MGC_ERR_CRYPTOLIB;
  }
  const CK_RV rv = e.fonctions->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur 0x%08lX retournee par C_Initialize", rv);
    return MGC_ERR_CRYPTOLIB;
  }
  e.initialise = true;
  return 0;
}

uint16_t CRYPTO_MemorisationSlot() {
  EtatCryptolib& e = etat();
  if (!e.initialise) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur interne, cryptolib non initialisee");
    return MGC_ERR_DEJA_INITIALISE;
  }
  CK_ULONG n = 0;
  if (const CK_RV rv = e.fonctions->C_GetSlotList(CK_TRUE, nullptr, &n); rv != CKR_OK) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur 0x%08lX retournee par C_GetSlotList", rv);
    return MGC_ERR_CRYPTOLIB;
  }
  e.nb_slots = n;
  return 0;
}

uint16_t CRYPTO_LireConfig(char* pcVersionInterface, char* pcVersionModule, std::size_t szTaille) {
  EtatCryptolib& e = etat();
  if (!e.initialise) {
    tracer(CATEGORIE_MGC, PRIORITE_ERREUR, "Erreur interne, cryptolib non initialisee");
    return MGC_ERR_DEJA_INITIALISE;
  }
  CK_INFO info{};
  if (e.fonctions->C_GetInfo(&info) != CKR_OK) return MGC_ERR_CRYPTOLIB;
  std::snprintf(pcVersionInterface, szTaille, "%d.%d", info.cryptokiVersion.major,
                info.cryptokiVersion.minor);
  std::snprintf(pcVersionModule, szTaille, "%d.%d", info.libraryVersion.major,
                info.libraryVersion.minor);
  return 0;
}

uint16_t CRYPTO_FermerSessions() {
  EtatCryptolib& e = etat();
  if (e.initialise && e.fonctions != nullptr) e.fonctions->C_Finalize(nullptr);
  if (e.module != nullptr) ::dlclose(e.module);
  e = {};
  return 0;
}

}  // namespace carte
