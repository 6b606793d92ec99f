#pragma once
// The mutual-insurer module tarifmosx ("FNMF" in the traces): a package of tables read by
// scripts, and for each request a script environment built, used and destroyed inside the call.
// One instance per process: the front calls it from one thread at a time.
#include <cstdint>
#include <cstdio>

#include "jsapi.h"
#include "liaison_tarif.h"
#include "package_zuv.h"

namespace thelvane::tarif::mutuelle {

inline constexpr uint16_t VERSION_MODULE = 0x0304;
inline constexpr const char* TEXTE_VERSION_MODULE = "0304";
inline constexpr uint16_t VERSION_PACKAGE_MINIMALE = 0x0106;
// The script file: at least this version, and made for a module of at most the module's own.
inline constexpr const char* VERSION_SCRIPTS_MINIMALE = "0300";

// Engine memory per request: tailleruntime (or the script file's field) units of 100 KiB.
inline constexpr uint32_t UNITE_RUNTIME = 102400;
inline constexpr long RUNTIME_MAXIMAL = 1000;

inline constexpr uint16_t STSM_OK = 0;
inline constexpr uint16_t STSM_NON_INITIALISE = 0xD600;
inline constexpr uint16_t STSM_ERR_FICHIER = 0xD614;
inline constexpr uint16_t STSM_ERR_VERSION = 0xD624;
inline constexpr uint16_t STSM_ERR_CRC = 0xD634;
inline constexpr uint16_t STSM_ERR_FORMAT = 0xD644;
inline constexpr uint16_t STSM_ERR_TABLE = 0xD654;
inline constexpr uint16_t STSM_ERR_NOM = 0xD664;
inline constexpr uint16_t STSM_DEJA_INITIALISE = 0xD670;
inline constexpr uint16_t STSM_ERR_KORUM = 0xD680;
inline constexpr uint16_t STSM_ERR_INTERNE = 0xDFE4;
inline constexpr uint16_t STSM_ERR_VERSION_SCRIPT = 0xF620;
inline constexpr uint16_t STSM_SANS_TRAVAIL = 0xF6F1;
inline constexpr uint16_t STSM_ECHEC_ADM = 0xF6F2;
inline constexpr uint16_t STSM_ERR_RUNTIME = 0xF6F3;
inline constexpr uint16_t STSM_ERR_CHARGEMENT_SCRIPT = 0xF650;
inline constexpr uint16_t STSM_ERR_POINTEUR = 0xF800;
inline constexpr uint16_t STSM_ERR_MEMOIRE = 0xF801;
inline constexpr uint16_t STSM_ERR_CHEMIN = 0xF802;
inline constexpr uint16_t STSM_ERR_ENTREE = 0xF803;

inline constexpr const char* CATEGORIE_TRACE = "ZUV";
inline constexpr int MODULE_TRACE = 3;

struct EtatMutuelle {
  uint8_t bGMInitDone = 0;
  PackageZuv* pstGMPackage = nullptr;
  uint64_t ulGMNbAlloc = 0;
  uint64_t ulGMNbAllocErr = 0;
  uint8_t bMCInitLibOk = 0;
  // Set when this module initialised the script host, which it then terminates.
  uint8_t bMSInitLibOk = 0;
  uint8_t bActivationTrace = 0;
  uint32_t uiTailleRunTime = 0;
  JSRuntime* runtimeJSM = nullptr;
  JSContext* contextJSM = nullptr;
  JSObject* globalJSM = nullptr;
  JSScript* ConstantesJSM = nullptr;
  JSScript* RoutinesJSM = nullptr;
  JSScript* scripts[3] = {};  // FNMF, FACTURE, CONTROLE
  JSObject* referentM = nullptr;
  TableOuverte* ptCTable = nullptr;
};
EtatMutuelle& etat();
LiaisonTarif& liaison();

void tracer(int niveau, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Maps a zone or package helper's status to the module's.
uint16_t usSTSM_TranscrireCRSI(uint16_t cr);
// The module's reader of korum.ini: lines compared as they stand (no trimming), a key followed
// by "=" or a space; `valeur` holds 512 bytes.
void vSTSM_LireIni(const char* section, const char* cle, std::FILE* fichier, char* valeur);
// Writes `source` reversed into `destination` (room for its length and a NUL); an empty source
// leaves the destination untouched.
void STSM_InverserChaine(const char* source, char* destination);

// A request's script environment, and its end (which also closes a table a script left open).
uint16_t usSTSM_InitRuntime();
void usSTSM_TerminerRuntime();

// The natives of "DonneesZUV".
JSBool iSTSM_OuvrirTable(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSM_FermerTable(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSM_RechercherLigne(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSM_LireLigne(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);
JSBool iSTSM_LigneSuivante(JSContext* cx, JSObject* obj, uintN argc, jsval* argv, jsval* rval);

}  // namespace thelvane::tarif::mutuelle

extern "C" {
uint16_t STSM_InitLIB(const char* pcCheminIni);
uint16_t STSM_TermLIB(void);
uint16_t STSM_InitTrace(const char* pathConf, const char* pcModeOuverture, uint16_t usModule,
                        uint8_t ucNiveau);
uint16_t STSM_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                           void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t STSM_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                         int iTailleDonneesEntree, void** ppvZDonneesSortie,
                         int* piTailleDonneesSortie);
uint16_t STSM_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t STSM_AllouerZoneMem(void** ppvZone, int iTaille);
void STSM_LibererZoneMem(void* pvZone);
void STSM_set_dllPath(const char* pcDossier);
uint16_t usSTSM_GetStatuslibrairieExtern(void);
uint16_t usSTSM_ChargementDesLibrairiesExterne(void);
uint16_t usSTSM_DeChargementDesLibrairiesExtern(void);
void STSM_on_load(void);
void STSM_on_close(void);
}
