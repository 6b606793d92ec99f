#pragma once
// The universal-coverage module tarifuosx ("CMUAMC" in the traces): its state, its statuses and
// the steps shared by its entry points and its computation. One instance per process: the
// front calls it from one thread at a time.
#include <cstdint>
#include <cstdio>

#include "liaison_tarif.h"
#include "package_zuv.h"
#include "zone_tarif.h"

namespace thelvane::tarif::universel {

// Module version (major 2, minor 4) and the oldest package it reads.
inline constexpr uint16_t VERSION_MODULE = 0x0204;
inline constexpr const char* TEXTE_VERSION_MODULE = "0204";
inline constexpr uint16_t VERSION_PACKAGE_MINIMALE = 0x0100;

// Statuses of the module.
inline constexpr uint16_t STSU_OK = 0;
inline constexpr uint16_t STSU_NON_INITIALISE = 0xD600;
inline constexpr uint16_t STSU_ERR_FICHIER = 0xD611;
inline constexpr uint16_t STSU_ERR_VERSION = 0xD621;
inline constexpr uint16_t STSU_ERR_CRC = 0xD631;
inline constexpr uint16_t STSU_ERR_FORMAT = 0xD641;
inline constexpr uint16_t STSU_ERR_TABLE = 0xD651;
inline constexpr uint16_t STSU_ERR_NOM = 0xD661;
inline constexpr uint16_t STSU_DEJA_INITIALISE = 0xD670;
inline constexpr uint16_t STSU_ERR_KORUM = 0xD680;
inline constexpr uint16_t STSU_ERR_INTERNE = 0xDFE1;
inline constexpr uint16_t STSU_ERR_MEMOIRE_DIAG = 0xDFEF;
inline constexpr uint16_t STSU_SANS_TRAVAIL = 0xF6F1;
inline constexpr uint16_t STSU_ECHEC_ADM = 0xF6F2;
inline constexpr uint16_t STSU_ERR_POINTEUR = 0xF800;
inline constexpr uint16_t STSU_ERR_MEMOIRE = 0xF801;
inline constexpr uint16_t STSU_ERR_CHEMIN = 0xF802;
inline constexpr uint16_t STSU_ERR_ENTREE = 0xF803;
inline constexpr uint16_t STSU_ERR_FORMAT_ZONE = 0xF810;

// Trace category and this module's number in it.
inline constexpr const char* CATEGORIE_TRACE = "ZUV";
inline constexpr int MODULE_TRACE = 4;

struct EtatUniversel {
  uint8_t bGxInitDone = 0;
  PackageZuv* pstGxPackage = nullptr;
  uint64_t ulGxNbAlloc = 0;
  uint64_t ulGxNbAllocErr = 0;
  uint8_t bActivationTrace = 0;
};
EtatUniversel& etat();
LiaisonTarif& liaison();

// Writes a trace line when the module's traces are on (level 1 entry/exit, 2 detail, 3 warning,
// 5 error).
void tracer(int niveau, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Maps a zone or package helper's status to the module's.
uint16_t transcrire(uint16_t cr);

// The growth function of every zone the module builds (counted), and the counted release.
uint16_t usSTSx_AllouerReAllouerZoneMem(uint8_t** zone, uint64_t taille);
void liberer_compte(void* zone);

// The module's own reader of korum.ini: value of `cle` in `[section]` (both given in lower
// case) into `valeur` (512 bytes), empty when absent. Lines are trimmed of blanks and tabs.
void vSTSx_LireIni(const char* section, const char* cle, std::FILE* fichier, char* valeur);

// The two requests once their arguments are checked; the package is the module's.
uint16_t tarifer(PackageZuv* package, const uint8_t* entree, uint64_t longueur, uint8_t** sortie,
                 uint64_t* taille_sortie);
uint16_t assister(PackageZuv* package, const uint8_t* entree, uint64_t longueur, uint8_t** sortie,
                  uint64_t* taille_sortie);

}  // namespace thelvane::tarif::universel

// The module's exported entry points.
extern "C" {
uint16_t STSU_InitLIB(const char* pcCheminIni);
uint16_t STSU_TermLIB(void);
uint16_t STSU_InitTrace(const char* pathConf, const char* pcModeOuverture, uint16_t usModule,
                        uint8_t ucNiveau);
uint16_t STSU_Tarification(char cMotifAppel, void* pvZDonneesEntree, int iTailleDonneesEntree,
                           void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t STSU_Assistance(char cMotifAppel, uint16_t usPorteeAppel, void* pvZDonneesEntree,
                         int iTailleDonneesEntree, void** ppvZDonneesSortie,
                         int* piTailleDonneesSortie);
uint16_t STSU_LireVersion(void** ppvZDonneesSortie, int* piTailleDonneesSortie);
uint16_t STSU_AllouerZoneMem(void** ppvZone, int iTaille);
void STSU_LibererZoneMem(void* pvZone);
void STSU_set_dllPath(const char* pcDossier);
uint16_t usSTSU_GetStatuslibrairieExtern(void);
uint16_t usSTSU_ChargementDesLibrairiesExterne(void);
uint16_t usSTSU_DeChargementDesLibrairiesExtern(void);
void STSU_on_load(void);
void STSU_on_close(void);
}
