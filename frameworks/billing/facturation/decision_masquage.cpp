// The masking decision: whether the records of an invoice part are masked before a signature or
// a cipher, and which row of table 900 typeMasque applies. Step 8 of table 970 says who decides:
// a business script (1), the tables (2), or the script then the tables (3), the tables able to
// mask what the script left unmasked.
#include <cstring>

#include "cadre_kob.h"
#include "hote_script.h"
#include "jsapi.h"
#include "masquage_factures.h"
#include "pont_script.h"
#include "recherches_lecteur.h"
#include "services_attendus.h"
#include "tables_reference.h"
#include "zone_memoire.h"

namespace kob {

namespace {

// The entry point reads the script name and the mode of the step, runs the script when the mode
// asks for it, then scans the table rows if no error came back. Both deciders write the two
// outputs only when they decide to mask; otherwise the outputs keep what the caller put there, so
// the caller must preset them. A non-zero status from the script ends the decision before the
// tables are read.
constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint16_t ETAPE_MASQUAGE = 8;
constexpr uint8_t PAR_SCRIPT = 1;
constexpr uint8_t PAR_TABLES = 2;
constexpr uint8_t SCRIPT_PUIS_TABLES = 3;
// Marks that no memory zone was obtained, so the cleanup knows there is none to free.
constexpr uint16_t AUCUNE_ZONE = 100;

// The script answers twice: its return value is a status, and its output parameters carry the
// decision and the row. The outputs are written once both parameters have been read as integers.
Statut decision_du_script(const char* pcNom, char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                          uint64_t szLongueur, uint8_t* pucMasquable, uint16_t* pusIndice) {
  const EnvironnementScripts& env = environnement_scripts();
  uint16_t zone = AUCUNE_ZONE;
  JSObject* objet = nullptr;
  JSObject* parametres = nullptr;
  Statut s = usScriptInitialiserZoneMemoire(pucFacture, szLongueur, 0, "Facture", &zone, &objet);
  if (s == KOB_OK)
    s = KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS, PARAMETRES_SORTIE, &parametres);
  if (s == KOB_OK) {
    // The script receives the digit's value, '3' as 3; a character that is not a digit is passed
    // as 0, like '0'.
    const int32_t operation = cOperation >= '0' && cOperation <= '9' ? cOperation - '0' : 0;
    jsval arguments[2] = {INT_TO_JSVAL(operation), INT_TO_JSVAL(ucSelecteur)};
    jsval resultat = JSVAL_VOID;
    if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, pcNom, 2, arguments, &resultat) ||
        !JSVAL_IS_INT(resultat)) {
      tracer(MODULE, NIVEAU_ERREUR, "Erreur durant l'execution du script %s", pcNom);
      s = KOB_ERR_EXECUTION_SCRIPT;
    } else if (const int32_t retour = JSVAL_TO_INT(resultat); retour != 0) {
      // A non-zero integer returned by the script becomes the status of the whole decision.
      s = static_cast<Statut>(retour);
    } else {
      jsval decision = JSVAL_VOID;
      s = KOB_LIE(MS_usLireParametreSortie)(env.contextJS, parametres, 0, &decision);
      if (s == KOB_OK && !JSVAL_IS_INT(decision)) s = KOB_ERR_EXECUTION_SCRIPT;
      // Only 1 means mask; with another integer the row parameter is not read and the outputs stay
      // as they are.
      if (s == KOB_OK && JSVAL_TO_INT(decision) == 1) {
        jsval ligne = JSVAL_VOID;
        s = KOB_LIE(MS_usLireParametreSortie)(env.contextJS, parametres, 1, &ligne);
        if (s == KOB_OK && !JSVAL_IS_INT(ligne)) s = KOB_ERR_EXECUTION_SCRIPT;
        if (s == KOB_OK) {
          *pucMasquable = 1;
          *pusIndice = static_cast<uint16_t>(JSVAL_TO_INT(ligne));
        }
      }
    }
  }
  // Reached on success and failure alike. A root is registered by the address of the variable, so
  // these same locals must be unregistered before the function returns, or the garbage collector
  // would later scan a dead stack slot.
  if (parametres != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &parametres);
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet);
  if (zone != AUCUNE_ZONE) KOB_LIE(MC_usLibererZoneMemoire)(zone);
  return s;
}

// The first row in table order wins. A row applies when its key equals the selector, its operation
// list contains the operation ("13" serves '1' and '3') and its conditions hold for the invoice.
Statut decision_des_tables(char cOperation, uint8_t ucSelecteur, const uint8_t* pucFacture,
                           uint64_t szLongueur, uint8_t* pucMasquable, uint16_t* pusIndice) {
  // A table that is not loaded counts as empty: nothing is masked and the status is KOB_OK.
  const uint16_t n = g_stTypeMasque != nullptr ? g_usNbPosteTabstTypeMasque : 0;
  for (uint16_t i = 0; i < n; ++i) {
    const TypeMasque& t = g_stTypeMasque[i];
    if (t.usCleSelection != ucSelecteur || t.pcOperations == nullptr || t.pcOperations[0] == 0) continue;
    for (const char* c = t.pcOperations; *c != 0; ++c) {
      if (*c != cOperation) continue;
      bool present = false;
      const Statut s = usCtrlDonneeGroupe(pucFacture, szLongueur, t.usIndPremiereCondition,
                                          t.usNbConditions, &present);
      // A failed condition check ends the scan, so no later row can decide in its place.
      if (s != KOB_OK) return s;
      if (present) {
        *pucMasquable = 1;
        *pusIndice = i;
        return KOB_OK;
      }
    }
  }
  return KOB_OK;
}

}  // namespace

Statut usSCRIPTGetTypeMasquage(char cOperation, uint8_t ucSelecteur, uint8_t* pucFacture,
                               uint64_t szLongueur, uint8_t* pucMasquable, uint16_t* pusIndice) {
  KOB_GARDE();
  if (pucMasquable == nullptr || pusIndice == nullptr) return KOB_ERR_ZONE;
  const char* nom = nullptr;
  uint8_t mode = PAR_TABLES;
  Statut s = usScriptAExecuter(ETAPE_MASQUAGE, &nom, &mode);
  if (s != KOB_OK) return s;
  // In mode 3 a missing script name leaves the decision to the tables alone.
  if ((mode == PAR_SCRIPT || mode == SCRIPT_PUIS_TABLES) && nom != nullptr)
    s = decision_du_script(nom, cOperation, ucSelecteur, pucFacture, szLongueur, pucMasquable, pusIndice);
  if (s == KOB_OK && (mode == PAR_TABLES || mode == SCRIPT_PUIS_TABLES))
    s = decision_des_tables(cOperation, ucSelecteur, pucFacture, szLongueur, pucMasquable, pusIndice);
  return s;
}

}  // namespace kob
