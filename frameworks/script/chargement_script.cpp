// Loading compiled scripts out of binary table files and running them. A script is the table
// named after it; its data, ulTaille bytes read as ulTaille / 2 UTF-16 units, is the engine's
// serialised form of the compiled script.
#include <string>

#include "hote.h"
#include "statuts_script.h"

JSScript* MS_StringToScript(JSContext* pContexte, JSString* pChaine) {
  if (ms::verifier_liaison() != ms::MS_OK || pContexte == nullptr || pChaine == nullptr)
    return nullptr;
  JSXDRState* xdr = sjs::JS_XDRNewMem()(pContexte, JSXDR_DECODE);
  if (xdr == nullptr) return nullptr;
  const auto unites = sjs::JS_GetStringLength()(pChaine);
  sjs::JS_XDRMemSetData()(xdr, sjs::JS_GetStringChars()(pChaine),
                          static_cast<uint32>(2 * unites));
  JSScript* script = nullptr;
  if (!sjs::JS_XDRScript()(xdr, &script))
    script = nullptr;
  else
    sjs::js_CallNewScriptHook()(pContexte, script, nullptr);
  sjs::JS_XDRMemSetData()(xdr, nullptr, 0);
  sjs::JS_XDRDestroy()(xdr);
  return script;
}

uint16_t MS_LireScript(JSContext* pContexte, uint16_t usNumFichier, const char* pcNomScript,
                       JSScript** ppScript) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  if (pContexte == nullptr || pcNomScript == nullptr || ppScript == nullptr)
    return ms::MS_ERR_PARAMETRE;
  *ppScript = nullptr;
  EnteteTable table{};
  if (smc::MC_usRechercherTable()(usNumFichier, pcNomScript, &table) != ms::MS_OK)
    return ms::MS_ERR_SCRIPT;
  const uint32_t unites = table.ulTaille / 2;
  auto* memoire = static_cast<jschar*>(
      sjs::JS_malloc()(pContexte, table.ulTaille >= 2 ? table.ulTaille : 2));
  if (memoire == nullptr) return ms::MS_ERR_MOTEUR;
  if (smc::MC_usLireChampUnicodeFixe()(usNumFichier, memoire, unites) != ms::MS_OK) {
    sjs::JS_free()(pContexte, memoire);
    return ms::MS_ERR_SCRIPT;
  }
  JSString* chaine = sjs::JS_NewUCString()(pContexte, memoire, unites);
  if (chaine == nullptr) {
    sjs::JS_free()(pContexte, memoire);
    return ms::MS_ERR_MOTEUR;
  }
  *ppScript = MS_StringToScript(pContexte, chaine);
  return ms::MS_OK;
}

uint16_t MS_usChargerScript(JSContext* pContexte, JSObject* pObjet, uint16_t usNumFichier,
                            const char* pcNomScript, JSScript** ppScript) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  ms::tracer(mc::kNiveauInfo, "MS_usChargerScript >> IN");
  if (pContexte == nullptr || pObjet == nullptr || pcNomScript == nullptr || ppScript == nullptr)
    return ms::MS_ERR_PARAMETRE;
  uint16_t st = MS_LireScript(pContexte, usNumFichier, pcNomScript, ppScript);
  // Bytes that do not decode as a compiled script are a table that cannot be read as one.
  if (st == ms::MS_OK && *ppScript == nullptr) st = ms::MS_ERR_SCRIPT;
  if (st != ms::MS_OK) {
    ms::tracer(mc::kNiveauErreur, "cr = 0x%04X\n", st);
    return st;
  }
  jsval resultat = JSVAL_TRUE;
  if (!sjs::JS_ExecuteScript()(pContexte, pObjet, *ppScript, &resultat)) {
    if (resultat == JSVAL_FALSE) {
      ms::tracer(mc::kNiveauErreur, "Erreur d'execution du script %s", pcNomScript);
    } else {
      std::string texte;
      if (!ms::texte_de(pContexte, resultat, texte)) texte.clear();
      ms::tracer(mc::kNiveauErreur, "%s\n", texte.c_str());
    }
    return ms::MS_ERR_EXECUTION;
  }
  ms::tracer(mc::kNiveauInfo, "MS_usChargerScript << OUT");
  return ms::MS_OK;
}

uint16_t MS_usChargerScriptCommun(JSContext* pContexte, JSObject* pObjet, const char* pcNomScript,
                                  JSScript** ppScript) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  return ms::statut_decale(MS_usChargerScript(pContexte, pObjet,
                                              ms::etat_hote().NumFichierScriptCommun, pcNomScript,
                                              ppScript));
}
