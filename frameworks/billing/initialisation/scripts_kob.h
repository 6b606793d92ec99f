#pragma once
// The business scripts of kobosx: the script environment created once at the start, every module
// of the signed scripts.kob of the tables directory loaded into it, kept until the end.
#include <cstddef>
#include <cstdint>

#include "statuts_kob.h"

struct JSRuntime;
struct JSScript;

namespace kob {

inline constexpr std::size_t longueurListScript = 25;
extern const char* const listScript[longueurListScript];

inline constexpr Statut KOB_ERR_SCRIPTS_VERSION = 0xF623;
inline constexpr Statut KOB_ERR_TAILLE_RUNTIME = 0xF6F3;
inline constexpr uint32_t UNITE_RUNTIME = 102400;

struct EtatScripts {
  JSRuntime* runtimeJS = nullptr;
  JSScript* ConstantesJS = nullptr;
  JSScript* RoutinesJS = nullptr;
  JSScript* jsScriptKOB[longueurListScript] = {};
  uint8_t bAjoutSigCPSAppele = 0;
  uint32_t ulTailleRuntime = 0;  // of the last loading, in bytes
};
EtatScripts& etat_scripts();

Statut usInitScript();
// The version text of the business scripts (the engine's), or null.
const char* csSCRIPT_FKW_GetVersion();
uint8_t getAjoutSigCPSAppele();
void setAjoutSigCPSAppele(uint8_t valeur);
// The end: compiled scripts destroyed, then the environment released and the script host
// terminated; the first non-zero status of the host.
Statut usLibererScripts();

}  // namespace kob
