// Loading compiled scripts out of binary table files and running them. A script is the table
// named after it; its data, ulTaille bytes read as ulTaille / 2 UTF-16 units, is the engine's
// serialised form of the compiled script.
#include <algorithm>
#include <string>
#include <vector>

#include "hote.h"
#include "statuts_script.h"

namespace {
constexpr std::size_t UNITES_PAR_PIECE = 32 * 1024;
}  // namespace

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
  // The table's size comes from the file: its units are read in pieces into memory that
  // grows with what is really there, so that a size beyond the file ends in 0xF650 and
  // never in an allocation of that size.
  const uint32_t unites = table.ulTaille / 2;
  std::vector<jschar> lues;
  while (lues.size() < unites) {
    const std::size_t deja = lues.size();
    const std::size_t piece = std::min<std::size_t>(unites - deja, UNITES_PAR_PIECE);
    lues.resize(deja + piece);
    if (smc::MC_usLireChampUnicodeFixe()(usNumFichier, lues.data() + deja,
                                         static_cast<uint32_t>(piece)) != ms::MS_OK)
      return ms::MS_ERR_SCRIPT;
  }
  auto* memoire = static_cast<jschar*>(
      sjs::JS_malloc()(pContexte, unites != 0 ? unites * sizeof(jschar) : sizeof(jschar)));
  if (memoire == nullptr) return ms::MS_ERR_MOTEUR;
  std::copy(lues.begin(), lues.end(), memoire);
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
