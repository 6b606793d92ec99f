#pragma once
// The tariff front tarifosx ("INTRFACE" in the traces): its binding, initialisation state, the
// script environment kept for the life of the library, and the dispatcher of its requests.
// The request checks, routing, filter and tops it builds in come from ../front; the counted
// allocation, trace switch and opened package are in that folder's EtatFront.
// One instance per process: the application calls it from one thread at a time.
#include <cstdint>
#include <cstdio>

#include "jsapi.h"
#include "liaison_tarif.h"
#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif::frontal {

inline constexpr uint16_t VERSION_FRONT = 0x0204;
inline constexpr const char* TEXTE_VERSION_FRONT = "0204";
inline constexpr uint16_t VERSION_PACKAGE_MINIMALE = 0x0108;
// The front's scripts: at least this version, made for a front of at most the front's own.
inline constexpr const char* VERSION_SCRIPTS_MINIMALE = "0200";

// Engine memory: tailleruntime (or the script file's field) units of 100 KiB, 1 to 1000.
inline constexpr uint32_t UNITE_RUNTIME = 102400;
inline constexpr long RUNTIME_MAXIMAL = 1000;
// Longest package path (folder, separator, tablesi.zuv) and configuration path.
inline constexpr std::size_t CHEMIN_PACKAGE_MAX = 511;
inline constexpr std::size_t CHEMIN_INI_MAX = 254;

inline constexpr uint16_t STSI_OK = 0;
inline constexpr uint16_t STSI_NON_INITIALISE = 0xD600;
inline constexpr uint16_t STSI_ERR_VERSION_PACKAGE = 0xD620;
inline constexpr uint16_t STSI_ERR_DEFINITION = 0xD640;
inline constexpr uint16_t STSI_ERR_TABLE = 0xD650;
inline constexpr uint16_t STSI_DEJA_INITIALISE = 0xD670;
inline constexpr uint16_t STSI_ERR_KORUM = 0xD680;
inline constexpr uint16_t STSI_ERR_INTERNE = 0xDFE0;
inline constexpr uint16_t STSI_ERR_MEMOIRE_INTERNE = 0xDFEF;
inline constexpr uint16_t STSI_ERR_VERSION_SCRIPT = 0xF620;
inline constexpr uint16_t STSI_ERR_CHARGEMENT_SCRIPT = 0xF650;
inline constexpr uint16_t STSI_SANS_TRAVAIL = 0xF6F1;
inline constexpr uint16_t STSI_ECHEC_ADM = 0xF6F2;
inline constexpr uint16_t STSI_ERR_RUNTIME = 0xF6F3;
inline constexpr uint16_t STSI_ERR_POINTEUR = 0xF800;
inline constexpr uint16_t STSI_ERR_MEMOIRE = 0xF801;
inline constexpr uint16_t STSI_ERR_PARAMETRE = 0xF802;  // call reason, scope, configuration path
inline constexpr uint16_t STSI_ERR_ENTREE = 0xF803;

inline constexpr int MODULE_TRACE = 5;

struct EtatFrontal {
  bool GIInitDone = false;
  bool bMCInitLibOk = false;  // the common services were initialised by the front
  // The script host was initialised by the front: its count of users is shared with the
  // mutual-insurer module, so the front terminates it only when it started it.
  bool bMSInitLibOk = false;
  JSRuntime* runtimeJSI = nullptr;
  JSContext* contextJSI = nullptr;
  JSObject* globalJSI = nullptr;
  JSScript* ConstantesJSI = nullptr;
  JSScript* RoutinesJSI = nullptr;
  JSScript* jsScriptKOB = nullptr;
  JSObject* referentI = nullptr;
  TableOuverte* ptCTableI = nullptr;
  uint32_t uiTailleRunTime = 0;
};
EtatFrontal& etat();
LiaisonTarif& liaison();

// The bound address of a sibling's name, typed as the name's declaration.
#define STSI_SOEUR(nom) reinterpret_cast<decltype(&::nom)>(::thelvane::tarif::frontal::liaison().fonction(#nom))

// A sibling module's entry point by prefix ("STSU", "ZUV4", "ZUV8", "STSM", "STSR").
void* fonction_module(uint8_t module, const char* nom);
const char* prefixe_module(uint8_t module);

// Test seam: a detour given every bound entry point of a module (1 to 5) as the front looks it
// up, answering the function the front calls instead. A test puts one that watches the calls and
// forwards them to the module; the built framework never sets one (null: the module's own).
using DetourModule = void* (*)(uint8_t module, const char* nom, void* fonction);
void detourner_modules(DetourModule detour);

// Initialisation and termination.
uint16_t usInitialisationZUV(const char* chemin);
uint16_t usSTSI_TermLIB();
uint16_t usSTSI_VerifierPackage();
uint16_t usSTSI_GenererADM(const char* dossier_travail);
void vSTSI_LireIni(const char* section, const char* cle, std::FILE* fichier, char* valeur);
bool bSTSI_DonnerCheminKorumIni(char* tampon, uint16_t taille);
void usSTSI_InitTrace(const char* dossier, const char* mode, uint8_t niveau);

// The script bridge.
uint16_t usSTSI_InitScript();
uint16_t usSTSI_InitZoneEntreeInterneJS(uint8_t* buffer, uint64_t longueur, uint16_t* numero);
uint16_t usSTSI_AppelerFonction(JSContext* cx, JSObject* objet, const char* fonction, uintN argc,
                                jsval* argv, jsval* rval);
uint16_t usSTSI_TerminerScript();
void STSI_InverserChaine(const void* ignore, const char* texte, char* tampon);
JSBool iSTSI_OuvrirTable(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSI_FermerTable(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSI_RechercherLigne(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSI_LireLigne(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSI_LigneSuivante(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);

// The dispatcher (function 0 tariff, 1 assistance) and the diagnostic answer.
uint16_t usSTSI_AppelFonctionsZUV(int fonction, char motif, uint16_t portee, void* entree,
                                  int taille_entree, void** sortie, int* taille_sortie);
uint16_t usSTSI_EcrireDiagnostic(TableOuverte* tdiagi, uint8_t numero, ContexteZone* zone);

}  // namespace thelvane::tarif::frontal

extern "C" {
uint16_t ZUV_InitLIB2(const char* pcCheminIni);
uint16_t ZUV_TermLIB(void);
uint16_t ZUV_InitTrace(const char* pcDossier);
uint16_t ZUV_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                          void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t ZUV_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                        int iTailleDonneesEntree, void** ppvZDonneesSortie,
                        int* piTailleDonneesSortie);
uint16_t ZUV_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t ZUV_Tarification_S(char cMotifAppel, uint16_t usNumeroSession);
uint16_t ZUV_Assistance_S(char cMotifAppel, uint16_t usPorteeAppel, uint16_t usNumeroSession);
uint16_t ZUV_LireVersion_S(uint16_t usNumeroSession);
uint16_t ZUV_AllouerZoneMem(void** ppvZone, int iTaille);
void ZUV_LibererZoneMem(void* pvZone);
void ZUV_set_dllPath(const char* pcDossier);
uint16_t usSTSI_GetStatuslibrairieExtern(void);
uint16_t usSTSI_ChargementDesLibrairiesExterne(void);
uint16_t usSTSI_DeChargementDesLibrairiesExtern(void);
void STSI_on_load(void);
void STSI_on_close(void);
}
