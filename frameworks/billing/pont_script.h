#pragma once
// The script bridge of kobosx: much of the billing work runs as business scripts on the
// JavaScript engine, through the script host. Two operations carry data across: one makes a
// caller's buffer of groups and fields visible to the scripts as a named global object, the
// other asks the scripts for the size of an output zone. Both work in the framework's single
// script environment (contextJS, globalJS), which the business-script loading sets up.
#include <cstdint>

#include "statuts_kob.h"

struct JSContext;
struct JSObject;

namespace kob {

// The framework's script environment: null until the business scripts are loaded.
struct EnvironnementScripts {
  JSContext* contextJS = nullptr;
  JSObject* globalJS = nullptr;
};
EnvironnementScripts& environnement_scripts();

// The script function that sizes outputs, and the output-parameter object it fills (element 0
// of its array "tableau" carries the size).
inline constexpr const char* FONCTION_TAILLE_SORTIE = "KOB_ToolsCalculerTailleSortie";
inline constexpr const char* PARAMETRES_SORTIE = "ParametresSortie";
// The largest hint the script receives: it takes a 16-bit integer.
inline constexpr uint64_t INDICATION_SCRIPT_MAX = 0xFFFF;

// Registers the buffer (neither copied nor freed) as a memory zone of the common services, then
// as the global object `pcNom` of the scripts (property "numero": the zone number, and the zone
// methods of the script host). Mode non-zero positions the zone at its start for reading. 0; the
// zone status (0xF802 null buffer or size 0, 0xF801 no zone number left or no memory); or the
// script host's status, the zone number being then released again and *pusNumero 0xFF. The
// caller releases a registered zone with MC_usLibererZoneMemoire.
Statut usScriptInitialiserZoneMemoire(uint8_t* pucBuffer, uint64_t szTaille, int32_t lMode,
                                      const char* pcNom, uint16_t* pusNumero,
                                      JSObject** ppObjet);

// Asks the script function KOB_ToolsCalculerTailleSortie(code, hint) for the size of an output:
// the function returns a status and, when it is 0, leaves the size in element 0 of
// ParametresSortie.tableau. 0 with the size; the script's own non-zero status (size untouched);
// 0xF802 for a hint above 65535 or a null size address (the script is not called); 0xFFFF when
// the engine could not run the function or it did not answer with integers; the script host's
// status when the output parameters cannot be made or read.
Statut usScriptCalculerTailleSortie(uint8_t ucCodeFonction, uint64_t szIndication,
                                    uint64_t* pszTaille);

}  // namespace kob
