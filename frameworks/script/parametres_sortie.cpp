// Output-parameter objects: an object of class "standard" whose property "tableau" holds an
// array through which the caller and its scripts exchange values, addressed by an 8-bit index.
#include "hote.h"
#include "statuts_script.h"

namespace ms {

namespace {

// Sets `tableau` only on success. Null needs its own test because the engine tags it as an object,
// so JSVAL_IS_OBJECT alone would let it through.
uint16_t tableau_de(JSContext* cx, JSObject* objet, JSObject*& tableau) {
  jsval v = JSVAL_VOID;
  if (!sjs::JS_GetProperty()(cx, objet, "tableau", &v) || !JSVAL_IS_OBJECT(v) || JSVAL_IS_NULL(v))
    return MS_ERR_MOTEUR;
  tableau = JSVAL_TO_OBJECT(v);
  return MS_OK;
}

}  // namespace

// Does not check the binding: MS_usInitialiserParametreSortie and the zone methods have done so
// before they get here.
uint16_t ecrire_parametre(JSContext* cx, JSObject* objet, uint8_t index, jsval valeur) {
  if (cx == nullptr || objet == nullptr) return MS_ERR_PARAMETRE;
  JSObject* tableau = nullptr;
  if (uint16_t st = tableau_de(cx, objet, tableau); st != MS_OK) return st;
  // The array grows as needed: writing index 5 of an empty array makes its length 6. The engine
  // takes a pointer to the value, here the local copy, so the caller's value stays as it was.
  if (!sjs::JS_SetElement()(cx, tableau, index, &valeur)) return MS_ERR_MOTEUR;
  return MS_OK;
}

}  // namespace ms

uint16_t MS_usCreerParametresSortie(JSContext* pContexte, JSObject* pParent, const char* pcNom,
                                    JSObject** ppObjet) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  if (pContexte == nullptr || pParent == nullptr || pcNom == nullptr || ppObjet == nullptr)
    return ms::MS_ERR_PARAMETRE;
  // Defined on the parent first, which keeps the object reachable while the array is allocated.
  // *ppObjet is written only once the object holds its array.
  JSObject* objet =
      sjs::JS_DefineObject()(pContexte, pParent, pcNom, &ms::etat_hote().Standard, nullptr, 0);
  if (objet == nullptr) return ms::MS_ERR_MOTEUR;
  JSObject* tableau = sjs::JS_NewArrayObject()(pContexte, 0, nullptr);
  if (tableau == nullptr) return ms::MS_ERR_MOTEUR;
  if (!sjs::JS_DefineProperty()(pContexte, objet, "tableau", OBJECT_TO_JSVAL(tableau), nullptr,
                                nullptr, 0))
    return ms::MS_ERR_MOTEUR;
  *ppObjet = objet;
  return ms::MS_OK;
}

uint16_t MS_usInitialiserParametreSortie(JSContext* pContexte, JSObject* pObjet, uint8_t ucIndex,
                                         jsval valeur) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  // The null checks on context and object are left to ecrire_parametre.
  return ms::ecrire_parametre(pContexte, pObjet, ucIndex, valeur);
}

uint16_t MS_usLireParametreSortie(JSContext* pContexte, JSObject* pObjet, uint8_t ucIndex,
                                  jsval* pValeur) {
  if (uint16_t st = ms::verifier_liaison(); st != ms::MS_OK) return st;
  if (pContexte == nullptr || pObjet == nullptr || pValeur == nullptr) return ms::MS_ERR_PARAMETRE;
  JSObject* tableau = nullptr;
  if (uint16_t st = ms::tableau_de(pContexte, pObjet, tableau); st != ms::MS_OK) return st;
  // An index that was never written is no error: the engine gives undefined and the status is
  // MS_OK.
  if (!sjs::JS_GetElement()(pContexte, tableau, ucIndex, pValeur)) return ms::MS_ERR_MOTEUR;
  return ms::MS_OK;
}
