// The object "Trace" given to scripts: TraceEcrire and TraceEcrireUnformated write through
// the common services' trace facade.
#include <cmath>
#include <string>
#include <vector>

#include "format_trace.h"
#include "hote.h"
#include "statuts_script.h"

namespace ms {

// JS_FALSE with a pending exception is an error the script can catch. If the engine slot is empty,
// the call still fails, but with no value to catch.
JSBool echouer(JSContext* cx, uint16_t statut) {
  if (auto poser = sjs::JS_SetPendingException()) poser(cx, INT_TO_JSVAL(statut));
  return JS_FALSE;
}

// The length is passed along with the bytes, so a zero byte inside the string does not end the
// text. Converting an object may run its toString, so this can call back into the script. On
// failure `texte` keeps its former content.
bool texte_de(JSContext* cx, jsval valeur, std::string& texte) {
  JSString* chaine = sjs::JS_ValueToString()(cx, valeur);
  if (chaine == nullptr) return false;
  const char* octets = sjs::JS_GetStringBytes()(chaine);
  if (octets == nullptr) return false;
  texte.assign(octets, sjs::JS_GetStringLength()(chaine));
  return true;
}

// Truncates toward zero and clamps before the cast, since casting an out-of-range double to int is
// undefined: -1.9 gives -1 and 3e9 gives 2147483647. NaN, infinities and values that cannot be
// converted give 0.
int entier_de(JSContext* cx, jsval valeur) {
  if (JSVAL_IS_INT(valeur)) return JSVAL_TO_INT(valeur);
  jsdouble d = 0;
  if (!sjs::JS_ValueToNumber()(cx, valeur, &d) || !std::isfinite(d)) return 0;
  return static_cast<int>(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::trunc(d))));
}

namespace {

ValeurTrace valeur_trace(JSContext* cx, jsval valeur) {
  const int type = sjs::JS_TypeOfValue()(cx, valeur);
  switch (type) {
    case JSTYPE_BOOLEAN:
      return ValeurTrace::de_entier(JSVAL_IS_BOOLEAN(valeur) && JSVAL_TO_BOOLEAN(valeur) ? 1 : 0);
    case JSTYPE_NUMBER: {
      if (JSVAL_IS_INT(valeur)) return ValeurTrace::de_entier(JSVAL_TO_INT(valeur));
      jsdouble d = 0;
      sjs::JS_ValueToNumber()(cx, valeur, &d);
      // A whole double goes out as an integer, so 3.0 is treated like 3. The bound lies just under
      // 2^63 (about 9.22e18), so the cast fits; 3.5, 1e19 and NaN stay real.
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
        return ValeurTrace::de_entier(static_cast<long long>(d));
      return ValeurTrace::de_reel(d);
    }
    case JSTYPE_STRING: {
      std::string texte;
      if (texte_de(cx, valeur, texte)) return ValeurTrace::de_texte(std::move(texte));
      return ValeurTrace::autre_type(type);
    }
    default:
      return ValeurTrace::autre_type(type);
  }
}

// Category, module number and level (cut to 16 bits), the three first arguments.
struct EnteteTrace {
  std::string categorie;
  int module = 0;
  int niveau = 0;
};

// A category that cannot be converted becomes an empty one and the trace still goes out. The
// numbers keep their low 16 bits: 65537 gives 1 and -1 gives 65535.
EnteteTrace entete_trace(JSContext* cx, jsval* argv) {
  EnteteTrace e;
  if (!texte_de(cx, argv[0], e.categorie)) e.categorie.clear();
  e.module = static_cast<uint16_t>(entier_de(cx, argv[1]));
  e.niveau = static_cast<uint16_t>(entier_de(cx, argv[2]));
  return e;
}

// Fewer arguments than needed: the call fails with the result 0xFFFD and no exception value.
JSBool refuser(jsval* rval) {
  *rval = INT_TO_JSVAL(MS_ERR_MOTEUR);
  return JS_FALSE;
}

// The script gets 1 when tracing is off or there is only a text, 0 when all the values were
// formatted, and 0xFFFD when formatting was incomplete; that last case is a result, not an
// exception.
JSBool TraceEcrire(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  if (!etat_liaison().SMS_librairieCharger) return JS_FALSE;
  if (argc < 4) return refuser(rval);
  *rval = INT_TO_JSVAL(1);
  // Tested before any conversion, so an inactive trace costs little and runs no toString of the
  // arguments.
  if (!smc::MC_bTraceActive()()) return JS_TRUE;
  const EnteteTrace e = entete_trace(cx, argv);
  std::string format;
  if (!texte_de(cx, argv[3], format)) return echouer(cx, MS_ERR_MOTEUR);
  // Without values the fourth argument is plain text: "100%" is written as it stands and never
  // parsed.
  if (argc == 4) {
    smc::MC_TraceEcrire()(e.categorie.c_str(), e.module, e.niveau, "%s", format.c_str());
    return JS_TRUE;
  }
  std::vector<ValeurTrace> valeurs;
  // The values start at index 4, after category, module, level and format.
  for (uintN i = 4; i < argc; ++i) valeurs.push_back(valeur_trace(cx, argv[i]));
  const MessageTrace m = formater_trace(format, valeurs);
  // The message goes out as a value, never as a format: a '%' in it is written as it is.
  smc::MC_TraceEcrire()(e.categorie.c_str(), e.module, e.niveau, "%s", m.texte.c_str());
  *rval = INT_TO_JSVAL(m.complet ? 0 : MS_ERR_MOTEUR);
  return JS_TRUE;
}

JSBool TraceEcrireUnformated(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  if (!etat_liaison().SMS_librairieCharger) return JS_FALSE;
  if (argc < 4) return refuser(rval);
  *rval = INT_TO_JSVAL(1);
  if (!smc::MC_bTraceActive()()) return JS_TRUE;
  // Checked after the activity test: five arguments return 1 while tracing is off and are refused
  // while it is on.
  if (argc != 4) return refuser(rval);
  const EnteteTrace e = entete_trace(cx, argv);
  std::string texte;
  if (!texte_de(cx, argv[3], texte)) return echouer(cx, MS_ERR_MOTEUR);
  smc::MC_TraceEcrireUnformated()(e.categorie.c_str(), e.module, e.niveau, texte.c_str());
  return JS_TRUE;
}

// The 5 is the declared argument count, up to which the engine pads argv with undefined. argc
// still holds the real count, and that is what the functions test. The null entry ends the table.
JSFunctionSpec kFonctionsTrace[] = {
    {"TraceEcrire", TraceEcrire, 5, 0, 0},
    {"TraceEcrireUnformated", TraceEcrireUnformated, 5, 0, 0},
    {nullptr, nullptr, 0, 0, 0},
};

}  // namespace

JSFunctionSpec* fonctions_trace() { return kFonctionsTrace; }

}  // namespace ms
