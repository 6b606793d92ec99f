#include "pont_script.h"

#include "cadre_kob.h"
#include "hote_script.h"
#include "jsapi.h"
#include "zone_memoire.h"

namespace kob {

namespace {

// The zone number of a registration that made no zone.
constexpr uint16_t AUCUNE_ZONE = 0xFF;

}  // namespace

EnvironnementScripts& environnement_scripts() {
  static EnvironnementScripts environnement;
  return environnement;
}

Statut usScriptInitialiserZoneMemoire(uint8_t* pucBuffer, uint64_t szTaille, int32_t lMode,
                                      const char* pcNom, uint16_t* pusNumero,
                                      JSObject** ppObjet) {
  KOB_GARDE();
  Statut statut = KOB_LIE(MC_usInitialiserZoneMemoire)(pucBuffer, szTaille, pusNumero, lMode);
  if (statut != KOB_OK) return statut;
  const EnvironnementScripts& env = environnement_scripts();
  statut = KOB_LIE(MS_usInitialiserZoneMemoire)(env.contextJS, env.globalJS, pcNom, *pusNumero,
                                                ppObjet);
  if (statut != KOB_OK) {
    // A zone the scripts cannot see is of no use to the caller, who only releases registered
    // zones: the number goes back to the common services' 100.
    KOB_LIE(MC_usLibererZoneMemoire)(*pusNumero);
    *pusNumero = AUCUNE_ZONE;
  }
  return statut;
}

Statut usScriptCalculerTailleSortie(uint8_t ucCodeFonction, uint64_t szIndication,
                                    uint64_t* pszTaille) {
  KOB_GARDE();
  // The script takes the hint as a 16-bit integer: a larger one would reach it cut.
  if (pszTaille == nullptr || szIndication > INDICATION_SCRIPT_MAX) return KOB_ERR_ARGUMENT;
  const EnvironnementScripts& env = environnement_scripts();
  JSObject* parametres = nullptr;
  Statut statut = KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS,
                                                      PARAMETRES_SORTIE, &parametres);
  if (statut == KOB_OK) {
    jsval arguments[2] = {INT_TO_JSVAL(ucCodeFonction),
                          INT_TO_JSVAL(static_cast<int32_t>(szIndication))};
    jsval resultat = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, FONCTION_TAILLE_SORTIE, 2,
                                      arguments, &resultat) ||
        !JSVAL_IS_INT(resultat)) {
      // A script that cannot run gives no size: the caller must not take the size it had for
      // the script's answer.
      statut = KOB_ERR_EXECUTION_SCRIPT;
    } else if (const int32_t retour = JSVAL_TO_INT(resultat); retour != 0) {
      statut = static_cast<Statut>(retour);
    } else {
      jsval taille = JSVAL_VOID;
      statut = KOB_LIE(MS_usLireParametreSortie)(env.contextJS, parametres, 0, &taille);
      if (statut == KOB_OK && !JSVAL_IS_INT(taille)) statut = KOB_ERR_EXECUTION_SCRIPT;
      // The size is a signed 32-bit integer of the engine, widened.
      if (statut == KOB_OK)
        *pszTaille = static_cast<uint64_t>(static_cast<int64_t>(JSVAL_TO_INT(taille)));
    }
  }
  if (parametres != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &parametres);
  return statut;
}

}  // namespace kob
