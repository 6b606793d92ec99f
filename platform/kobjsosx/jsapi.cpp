// The JS_* entry points of kobjsosx over the engine of moteur.h. No Duktape error and no C++
// exception leaves an entry point: every Duktape step runs in a protected call, and a failure
// is the classic result (false, null) with the error reported or left pending.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conteneur_script.h"
#include "export.h"
#include "jsapi.h"
#include "moteur.h"
#include "texte.h"

using namespace thelvane::kobjs;

namespace {

// Key, in Duktape's heap stash, of the table that maps a script's number to its compiled function.
// JS_XDRScript fills the table, JS_ExecuteScript reads it and JS_DestroyScript empties it entry by
// entry. Being a hidden symbol, the key cannot be formed by script code.
constexpr const char kCleScripts[] = DUK_HIDDEN_SYMBOL("kjsScripts");

// What a JSXDRState handle points to. It borrows both the context and the bytes, so both must
// outlive the decoding; JS_XDRDestroy frees this record alone.
struct EtatXdr {
  Contexte* contexte;
  JSXDRMode mode;
  const uint8_t* donnees = nullptr;
  uint32 longueur = 0;
};

// Translates JSPROP_* bits to Duktape's flags. Each of the three attributes is explicitly set or
// cleared, so redefining a property replaces its old attributes instead of inheriting them, and
// FORCE lets that succeed even on a non-configurable property. For example attrs 0x05 (ENUMERATE
// and PERMANENT) gives an enumerable, writable, non-configurable property.
duk_uint_t drapeaux_definition(uintN attrs) {
  duk_uint_t f = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE;
  f |= (attrs & JSPROP_ENUMERATE) ? DUK_DEFPROP_SET_ENUMERABLE : DUK_DEFPROP_CLEAR_ENUMERABLE;
  f |= (attrs & JSPROP_READONLY) ? DUK_DEFPROP_CLEAR_WRITABLE : DUK_DEFPROP_SET_WRITABLE;
  f |= (attrs & JSPROP_PERMANENT) ? DUK_DEFPROP_CLEAR_CONFIGURABLE : DUK_DEFPROP_SET_CONFIGURABLE;
  return f;
}

Objet* objet(JSObject* obj) { return reinterpret_cast<Objet*>(obj); }
JSObject* poignee(Objet* o) { return reinterpret_cast<JSObject*>(o); }

// Pushes a new object with `proto` (or the default prototype) as its prototype.
void pousser_nouvel_objet(duk_context* d, JSObject* proto) {
  duk_push_object(d);
  if (proto) {
    pousser_objet(d, objet(proto));
    duk_set_prototype(d, -2);
  }
}

// Runs a function with `this` and arguments: `preparer(d)` pushes [function this args...] and
// returns the argument count. The result or the thrown value goes to *rval.
template <class F>
JSBool lancer(Contexte& c, jsval* rval, F&& preparer) {
  // A run is outermost when neither a native call nor another run of this context is in progress.
  // Only then are the flags reset: a nested run, started by a native that calls back into a
  // script, must leave an abandon or a pending exception visible to the runs around it.
  const bool exterieur = c.natifs_en_cours == 0 && c.lancements == 0;
  if (exterieur) {
    c.abandon = false;
    c.exception_en_attente = false;
  }
  ++c.lancements;
  bool echec = false;
  jsval resultat = JSVAL_VOID;
  // The stack is taken before the run because the result or the error is read from it, and popped
  // from it, afterwards.
  duk_context* d = c.actif;
  const bool ok = proteger(
      c,
      [&](duk_context* d2) -> duk_ret_t {
        // One protected call covers the preparation, the run and the result's conversion.
        const duk_idx_t nargs = preparer(d2);
        duk_call_method(d2, nargs);
        // The call may return normally although the run was abandoned meanwhile. The value on the
        // stack is then not converted, and the abandon branch below answers instead.
        echec = c.abandon;
        if (!echec) resultat = valeur_de(c, d2, -1);
        return 1;
      },
      true);
  --c.lancements;
  // The stack holds the result, or the error of the call or of its preparation.
  if (!ok) echec = true;
  // Abandon is tested before ordinary failure, so an abandoned run never reaches traiter_erreur
  // and its caller gets false in *rval. A nested run leaves the flag set, which makes the
  // enclosing runs end the same way.
  if (c.abandon) {
    // Abandon ends the outermost run; later calls of the context start afresh.
    if (exterieur) c.abandon = false;
    duk_pop(d);
    if (rval) *rval = JSVAL_FALSE;
    return JS_FALSE;
  }
  if (echec) {
    traiter_erreur(c, d);
    jsval lance = JSVAL_FALSE;
    // Converting the thrown value can itself fail, hence a protected call of its own; *rval then
    // falls back to false. It must come before the pop, while the value is still on top of the
    // stack.
    if (rval) proteger(c, [&](duk_context* d2) { lance = valeur_de(c, d2, -1); });
    duk_pop(d);
    if (rval) *rval = lance;
    return JS_FALSE;
  }
  duk_pop(d);
  if (rval) *rval = resultat;
  return JS_TRUE;
}

void pousser_nom(duk_context* d, const std::string& nom) { duk_push_lstring(d, nom.data(), nom.size()); }

// Reads obj[key] into *vp (void when absent); `pousser_cle(d)` pushes the key.
template <class F>
JSBool lire_propriete(Contexte& c, JSObject* obj, jsval* vp, F&& pousser_cle) {
  // The value goes through a local so that *vp keeps its previous content when the read fails. A
  // missing property is not a failure: it reads as undefined. The read may run script code, since
  // the property can have a getter.
  jsval v = JSVAL_VOID;
  const bool ok = proteger(c, [&](duk_context* d) {
    pousser_objet(d, objet(obj));
    pousser_cle(d);
    duk_get_prop(d, -2);
    v = valeur_de(c, d, -1);
    duk_pop_2(d);
  });
  if (ok) *vp = v;
  return ok ? JS_TRUE : JS_FALSE;
}

// Reports a refused or unreadable compiled script through the context's reporter.
void signaler_message(Contexte& c, const char* message) {
  Rapport r;
  r.message = message;
  signaler(c, r);
}

}  // namespace

// ---- runtime and contexts ------------------------------------------------------------------

THELVANE_EXPORT JSRuntime* JS_Init(uint32 maxbytes) {
  // Ownership passes to the caller as a raw handle, which JS_Finish takes back. The size is only
  // recorded here.
  auto rt = std::make_unique<Runtime>();
  rt->taille = maxbytes;
  return reinterpret_cast<JSRuntime*>(rt.release());
}

THELVANE_EXPORT void JS_Finish(JSRuntime* rt) {
  // The runtime is owned again from here and is freed when the function returns, after the loop
  // has destroyed its contexts. JS_DestroyContext removes a context from this list, which is what
  // keeps it from being destroyed a second time here.
  std::unique_ptr<Runtime> runtime(reinterpret_cast<Runtime*>(rt));
  if (!runtime) return;
  // Contexts left alive go with their runtime.
  for (Contexte* c : runtime->contextes) detruire_contexte(std::unique_ptr<Contexte>(c));
}

THELVANE_EXPORT JSContext* JS_NewContext(JSRuntime* rt, size_t) {
  auto* runtime = reinterpret_cast<Runtime*>(rt);
  if (!runtime) return nullptr;
  std::unique_ptr<Contexte> c = creer_contexte(runtime);
  if (!c) return nullptr;
  // The list holds plain pointers: the handle returned below is the owner until JS_DestroyContext
  // or JS_Finish wraps it again. The stack chunk size argument is ignored.
  runtime->contextes.push_back(c.get());
  return reinterpret_cast<JSContext*>(c.release());
}

THELVANE_EXPORT void JS_DestroyContext(JSContext* cx) {
  std::unique_ptr<Contexte> c(contexte(cx));
  if (!c) return;
  if (c->runtime) std::erase(c->runtime->contextes, c.get());
  detruire_contexte(std::move(c));
}

THELVANE_EXPORT JSErrorReporter JS_SetErrorReporter(JSContext* cx, JSErrorReporter er) {
  Contexte* c = contexte(cx);
  if (!c) return nullptr;
  // The previous reporter is returned so that a caller can put it back later.
  JSErrorReporter ancien = c->rapporteur;
  c->rapporteur = er;
  return ancien;
}

THELVANE_EXPORT const char* JS_VersionDll(void) {
  // The text is built once, on the first call, and the static string keeps the returned pointer
  // valid between calls. DUK_VERSION packs two decimal digits for each of the lower parts: 10203
  // would read as 1.2.3.
  static const std::string version = [] {
    char texte[64];
    std::snprintf(texte, sizeof texte, "kobjsosx 1.0 (Duktape %ld.%ld.%ld)",
                  static_cast<long>(DUK_VERSION / 10000), static_cast<long>(DUK_VERSION / 100 % 100),
                  static_cast<long>(DUK_VERSION % 100));
    return std::string(texte);
  }();
  return version.c_str();
}

// ---- memory and texts ----------------------------------------------------------------------

THELVANE_EXPORT void* JS_malloc(JSContext*, size_t nbytes) { return std::malloc(nbytes ? nbytes : 1); }

THELVANE_EXPORT void JS_free(JSContext*, void* p) { std::free(p); }

THELVANE_EXPORT char* JS_smprintf(const char* fmt, ...) {
  if (!fmt) return nullptr;
  va_list args;
  va_start(args, fmt);
  // Formatting happens twice, first to measure and then to write, and a va_list cannot be walked
  // twice: the measuring pass consumes the copy. With "%d" and 42, n is 2 and three bytes are
  // allocated. The text comes from malloc, so JS_free releases it.
  va_list copie;
  va_copy(copie, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copie);
  va_end(copie);
  char* texte = n < 0 ? nullptr : static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (texte) std::vsnprintf(texte, static_cast<size_t>(n) + 1, fmt, args);
  va_end(args);
  return texte;
}

// ---- class stubs: the default behaviour ------------------------------------------------------

THELVANE_EXPORT JSBool JS_PropertyStub(JSContext*, JSObject*, jsval, jsval*) { return JS_TRUE; }
THELVANE_EXPORT JSBool JS_EnumerateStub(JSContext*, JSObject*) { return JS_TRUE; }
THELVANE_EXPORT JSBool JS_ResolveStub(JSContext*, JSObject*, jsval) { return JS_TRUE; }
THELVANE_EXPORT JSBool JS_ConvertStub(JSContext*, JSObject*, JSType, jsval*) { return JS_TRUE; }
THELVANE_EXPORT void JS_FinalizeStub(JSContext*, JSObject*) {}

// ---- roots ---------------------------------------------------------------------------------

THELVANE_EXPORT JSBool JS_AddRoot(JSContext* cx, void* rp) {
  Contexte* c = contexte(cx);
  if (!c || !rp) return JS_FALSE;
  // Roots are keyed by the address rp, not by the value. Adding the same address again succeeds
  // and keeps the first pin.
  if (c->racines.count(rp)) return JS_TRUE;
  return proteger(*c, [&](duk_context* d) {
    // The word at rp is read now, and the pin belongs to the value found there. Storing another
    // value at rp later does not move the pin; the caller has to remove the root and add it again.
    // The entry is recorded only once pinning has succeeded.
    const Epingle e = epingle_du_mot(*c, *static_cast<jsval*>(rp));
    epingler(*c, d, e);
    c->racines.emplace(rp, e);
  }) ? JS_TRUE : JS_FALSE;
}

THELVANE_EXPORT JSBool JS_RemoveRoot(JSContext* cx, void* rp) {
  Contexte* c = contexte(cx);
  if (!c || !rp) return JS_FALSE;
  auto it = c->racines.find(rp);
  if (it == c->racines.end()) return JS_TRUE;
  // The pin stored by JS_AddRoot is released, not whatever the word at rp holds today, so pins and
  // unpins stay paired even when the caller has overwritten the variable. An address that was
  // never rooted counts as success.
  const Epingle e = it->second;
  c->racines.erase(it);
  return proteger(*c, [&](duk_context* d) { desepingler(*c, d, e); }) ? JS_TRUE : JS_FALSE;
}

// ---- objects -------------------------------------------------------------------------------

THELVANE_EXPORT JSObject* JS_NewObject(JSContext* cx, JSClass*, JSObject* proto, JSObject*) {
  Contexte* c = contexte(cx);
  if (!c) return nullptr;
  Objet* o = nullptr;
  proteger(*c, [&](duk_context* d) {
    // The class and parent arguments play no part: only the prototype shapes the new object. The
    // object is handed to remettre before the pop, while the stack still keeps it reachable.
    pousser_nouvel_objet(d, proto);
    o = objet_de(*c, d, -1);
    remettre(*c, d, {Genre::objet, o});
    duk_pop(d);
  });
  return poignee(o);
}

// The standard classes of a context are Duktape's built-ins: they are copied, with their
// attributes, onto `obj`, which becomes the context's global object.
THELVANE_EXPORT JSBool JS_InitStandardClasses(JSContext* cx, JSObject* obj) {
  Contexte* c = contexte(cx);
  if (!c || !obj) return JS_FALSE;
  // Properties already present on the new object win over the built-ins. Descriptors are copied
  // rather than values, which preserves attributes and accessors. globalThis is redefined last
  // because the copied one would still designate the old global object.
  static constexpr char kCopie[] =
      "(function (ancien, nouveau) {\n"
      "  var noms = Object.getOwnPropertyNames(ancien);\n"
      "  for (var i = 0; i < noms.length; i++) {\n"
      "    if (Object.prototype.hasOwnProperty.call(nouveau, noms[i])) continue;\n"
      "    Object.defineProperty(nouveau, noms[i], Object.getOwnPropertyDescriptor(ancien, noms[i]));\n"
      "  }\n"
      "  if (Object.prototype.hasOwnProperty.call(ancien, 'globalThis'))\n"
      "    Object.defineProperty(nouveau, 'globalThis',\n"
      "        { value: nouveau, writable: true, enumerable: false, configurable: true });\n"
      "})";
  Objet* nouveau = objet(obj);
  // A second call with the same object has nothing to copy and succeeds at once.
  if (c->global == nouveau) return JS_TRUE;
  const bool ok = proteger(*c, [&](duk_context* d) {
    duk_push_string(d, kCopie);
    duk_push_string(d, "kobjsosx");
    // Compiled as eval code, the source yields the function expression as its value: the first
    // call returns that function, and the second runs it with the old and new global objects.
    duk_compile(d, DUK_COMPILE_EVAL);
    duk_call(d, 0);
    duk_push_global_object(d);
    pousser_objet(d, nouveau);
    duk_call(d, 2);
    duk_pop(d);
    pousser_objet(d, nouveau);
    duk_set_global_object(d);
    // The new global is pinned before the old one is released, so c->global designates a pinned
    // object at each point. Had the copy failed earlier, this code would not be reached and
    // c->global would be unchanged.
    epingler(*c, d, {Genre::objet, nouveau});
    Objet* ancien = c->global;
    c->global = nouveau;
    if (ancien) desepingler(*c, d, {Genre::objet, ancien});
  });
  return ok ? JS_TRUE : JS_FALSE;
}

THELVANE_EXPORT JSObject* JS_NewArrayObject(JSContext* cx, jsint length, jsval* vector) {
  Contexte* c = contexte(cx);
  if (!c || length < 0) return nullptr;
  Objet* o = nullptr;
  proteger(*c, [&](duk_context* d) {
    duk_push_array(d);
    // With a vector, elements 0 to length - 1 are stored one by one. Without one, only the length
    // is set: length 3 and a null vector give an array of length 3 that has no elements.
    for (jsint i = 0; vector && i < length; ++i) {
      pousser_valeur(*c, d, vector[i]);
      duk_put_prop_index(d, -2, static_cast<duk_uarridx_t>(i));
    }
    if (!vector && length > 0) {
      duk_push_int(d, length);
      duk_put_prop_string(d, -2, "length");
    }
    o = objet_de(*c, d, -1);
    remettre(*c, d, {Genre::objet, o});
    duk_pop(d);
  });
  return poignee(o);
}

THELVANE_EXPORT JSObject* JS_DefineObject(JSContext* cx, JSObject* obj, const char* name, JSClass*,
                                          JSObject* proto, uintN attrs) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !name) return nullptr;
  const std::string nom = nom_propriete(name);
  Objet* o = nullptr;
  const bool ok = proteger(*c, [&](duk_context* d) {
    pousser_objet(d, objet(obj));
    pousser_nom(d, nom);
    pousser_nouvel_objet(d, proto);
    Objet* nouveau = objet_de(*c, d, -1);
    duk_def_prop(d, -3, drapeaux_definition(attrs));
    duk_pop(d);
    remettre(*c, d, {Genre::objet, nouveau});
    // The handle is published only after the definition and remettre have both succeeded, so a
    // failure in between returns null.
    o = nouveau;
  });
  return ok ? poignee(o) : nullptr;
}

THELVANE_EXPORT JSBool JS_DefineProperty(JSContext* cx, JSObject* obj, const char* name, jsval value,
                                         JSPropertyOp, JSPropertyOp, uintN attrs) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !name) return JS_FALSE;
  const std::string nom = nom_propriete(name);
  return proteger(*c, [&](duk_context* d) {
    pousser_objet(d, objet(obj));
    pousser_nom(d, nom);
    pousser_valeur(*c, d, value);
    duk_def_prop(d, -3, drapeaux_definition(attrs));
    duk_pop(d);
  }) ? JS_TRUE : JS_FALSE;
}

THELVANE_EXPORT JSBool JS_DefineFunctions(JSContext* cx, JSObject* obj, JSFunctionSpec* fs) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !fs) return JS_FALSE;
  // Entries are defined in table order and the first failure stops the walk; the functions defined
  // before it stay on the object.
  for (; fs->name; ++fs) {
    if (!fs->call) return JS_FALSE;
    // Natives are registered once per pair of function and argument count, so two names for the
    // same pair share one index. The count belongs to the key because it is stored in the
    // registered entry.
    const auto cle = std::make_pair(fs->call, fs->nargs);
    auto it = c->index_natifs.find(cle);
    if (it == c->index_natifs.end()) {
      // The index becomes the function's magic, through which appeler_natif can find the entry.
      // Indices run from 0 to 32767: at a size of 32768 a new pair is refused, while pairs already
      // registered can still be defined.
      if (c->natifs.size() > 0x7FFF) return JS_FALSE;  // the magic of a function is 15 bits
      it = c->index_natifs.emplace(cle, static_cast<int>(c->natifs.size())).first;
      c->natifs.push_back({fs->call, fs->nargs});
    }
    const int magie = it->second;
    const std::string nom = nom_propriete(fs->name);
    const bool ok = proteger(*c, [&](duk_context* d) {
      pousser_objet(d, objet(obj));
      pousser_nom(d, nom);
      // All natives go through the one C function. DUK_VARARGS keeps the argument count that the
      // script really passed, which a fixed count would pad or cut.
      duk_push_c_function(d, appeler_natif, DUK_VARARGS);
      duk_set_magic(d, -1, magie);
      duk_push_string(d, "length");
      duk_push_int(d, fs->nargs);
      // HAVE_VALUE alone changes the value and leaves the attributes of an existing property as
      // they are; FORCE is needed because a function's length is not writable. Each definition
      // consumes its key and value, leaving the object, the name and the function for the last
      // one.
      duk_def_prop(d, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
      duk_push_string(d, "name");
      pousser_nom(d, nom);
      duk_def_prop(d, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
      duk_def_prop(d, -3, drapeaux_definition(fs->flags & (JSPROP_ENUMERATE | JSPROP_READONLY |
                                                            JSPROP_PERMANENT)));
      duk_pop(d);
    });
    if (!ok) return JS_FALSE;
  }
  return JS_TRUE;
}

THELVANE_EXPORT JSBool JS_GetProperty(JSContext* cx, JSObject* obj, const char* name, jsval* vp) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !name || !vp) return JS_FALSE;
  const std::string nom = nom_propriete(name);
  return lire_propriete(*c, obj, vp, [&](duk_context* d) { pousser_nom(d, nom); });
}

THELVANE_EXPORT JSBool JS_GetElement(JSContext* cx, JSObject* obj, jsint index, jsval* vp) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !vp) return JS_FALSE;
  return lire_propriete(*c, obj, vp, [&](duk_context* d) { duk_push_int(d, index); });
}

THELVANE_EXPORT JSBool JS_SetElement(JSContext* cx, JSObject* obj, jsint index, jsval* vp) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !vp) return JS_FALSE;
  const jsval v = *vp;
  return proteger(*c, [&](duk_context* d) {
    pousser_objet(d, objet(obj));
    duk_push_int(d, index);
    pousser_valeur(*c, d, v);
    duk_put_prop(d, -3);
    duk_pop(d);
  }) ? JS_TRUE : JS_FALSE;
}

// ---- strings -------------------------------------------------------------------------------

THELVANE_EXPORT JSString* JS_NewUCString(JSContext* cx, jschar* chars, size_t length) {
  Contexte* c = contexte(cx);
  if (!c || !chars) return nullptr;
  JSString* s = nullptr;
  proteger(*c, [&](duk_context* d) { s = nouvelle_chaine(*c, d, chars, length); });
  return s;
}

THELVANE_EXPORT JSString* JS_NewStringCopyN(JSContext* cx, const char* s, size_t n) {
  Contexte* c = contexte(cx);
  // A null text is accepted only with a length of zero, which gives the empty string.
  if (!c || (!s && n)) return nullptr;
  auto* unites = static_cast<jschar*>(std::malloc((n + 1) * sizeof(jschar)));
  if (!unites) return nullptr;
  // Each byte becomes one unit, as in Latin-1. The cast to unsigned matters where char is signed:
  // byte 0xE9 must become 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < n; ++i) unites[i] = static_cast<unsigned char>(s[i]);
  unites[n] = 0;
  JSString* resultat = nullptr;
  proteger(*c, [&](duk_context* d) { resultat = nouvelle_chaine(*c, d, unites, n); });
  if (resultat) {
    auto* chaine = reinterpret_cast<Chaine*>(resultat);
    // The 8-bit form is already known here, so it is stored at once and JS_GetStringBytes has no
    // conversion to do. Passing n keeps zero bytes inside the text.
    chaine->octets.assign(s ? s : "", n);
    chaine->octets_faits = true;
  }
  return resultat;
}

THELVANE_EXPORT JSString* JS_NewStringCopyZ(JSContext* cx, const char* s) {
  return JS_NewStringCopyN(cx, s ? s : "", s ? std::strlen(s) : 0);
}

THELVANE_EXPORT size_t JS_GetStringLength(JSString* str) {
  return str ? reinterpret_cast<Chaine*>(str)->longueur : 0;
}

THELVANE_EXPORT jschar* JS_GetStringChars(JSString* str) {
  return str ? reinterpret_cast<Chaine*>(str)->unites.get() : nullptr;
}

THELVANE_EXPORT char* JS_GetStringBytes(JSString* str) {
  if (!str) return nullptr;
  auto* s = reinterpret_cast<Chaine*>(str);
  // The 8-bit form is made on first demand and kept in the string, so later calls return the same
  // text. It belongs to the string and must not be given to JS_free.
  if (!s->octets_faits) {
    s->octets = unites_vers_latin1(s->unites.get(), s->longueur);
    s->octets_faits = true;
  }
  return s->octets.data();
}

THELVANE_EXPORT JSString* JS_ValueToString(JSContext* cx, jsval v) {
  Contexte* c = contexte(cx);
  if (!c) return nullptr;
  // A string is returned as the same handle, without a copy. Other values take the engine's
  // conversion, which for an object can run its toString or valueOf and therefore throw.
  if (JSVAL_IS_STRING(v)) return JSVAL_TO_STRING(v);
  JSString* s = nullptr;
  duk_context* d = c->actif;
  const bool ok = proteger(
      *c,
      [&](duk_context* d2) {
        pousser_valeur(*c, d2, v);
        duk_to_string(d2, -1);
        s = chaine_de(*c, d2, -1);
        duk_pop(d2);
      },
      true);
  if (!ok) {
    traiter_erreur(*c, d);
    duk_pop(d);
    return nullptr;
  }
  return s;
}

// ---- values --------------------------------------------------------------------------------

THELVANE_EXPORT JSBool JS_ValueToNumber(JSContext* cx, jsval v, jsdouble* dp) {
  Contexte* c = contexte(cx);
  if (!c || !dp) return JS_FALSE;
  // Numbers are read straight from the word without entering the engine. Other values go through
  // the script conversion, which may run code and throw; *dp is written only on success.
  if (JSVAL_IS_INT(v)) {
    *dp = JSVAL_TO_INT(v);
    return JS_TRUE;
  }
  if (JSVAL_IS_DOUBLE(v)) {
    *dp = *JSVAL_TO_DOUBLE(v);
    return JS_TRUE;
  }
  double x = 0;
  duk_context* d = c->actif;
  const bool ok = proteger(
      *c,
      [&](duk_context* d2) {
        pousser_valeur(*c, d2, v);
        x = duk_to_number(d2, -1);
        duk_pop(d2);
      },
      true);
  if (!ok) {
    traiter_erreur(*c, d);
    duk_pop(d);
    return JS_FALSE;
  }
  *dp = x;
  return JS_TRUE;
}

THELVANE_EXPORT JSType JS_TypeOfValue(JSContext* cx, jsval v) {
  // The order matters: void carries the integer tag and null carries the object tag, so both are
  // compared as whole words. After these tests only a non-null object handle remains, and only it
  // needs the context, to tell functions from other objects.
  if (v == JSVAL_VOID) return JSTYPE_VOID;
  if (JSVAL_IS_INT(v) || JSVAL_IS_DOUBLE(v)) return JSTYPE_NUMBER;
  if (JSVAL_IS_STRING(v)) return JSTYPE_STRING;
  if (JSVAL_IS_BOOLEAN(v)) return JSTYPE_BOOLEAN;
  if (v == JSVAL_NULL) return JSTYPE_OBJECT;
  Contexte* c = contexte(cx);
  if (!c) return JSTYPE_OBJECT;
  bool fonction = false;
  proteger(*c, [&](duk_context* d) {
    pousser_objet(d, objet(JSVAL_TO_OBJECT(v)));
    fonction = duk_is_callable(d, -1);
    duk_pop(d);
  });
  return fonction ? JSTYPE_FUNCTION : JSTYPE_OBJECT;
}

THELVANE_EXPORT void JS_SetPendingException(JSContext* cx, jsval v) {
  Contexte* c = contexte(cx);
  if (!c) return;
  // Only the word and a flag are stored; nothing is thrown here. A native sets it and then returns
  // JS_FALSE. Set outside any run, it is dropped, because the next outermost run clears the flag.
  c->exception = v;
  c->exception_en_attente = true;
}

// ---- compiled scripts ----------------------------------------------------------------------

THELVANE_EXPORT JSXDRState* JS_XDRNewMem(JSContext* cx, JSXDRMode mode) {
  Contexte* c = contexte(cx);
  if (!c) return nullptr;
  // Any mode is accepted at this point; JS_XDRScript is what refuses the modes other than
  // decoding. The expected order is create, set the data, decode, destroy.
  auto etat = std::make_unique<EtatXdr>();
  etat->contexte = c;
  etat->mode = mode;
  return reinterpret_cast<JSXDRState*>(etat.release());
}

// The bytes stay the caller's: the decoder only reads them while they are set.
THELVANE_EXPORT void JS_XDRMemSetData(JSXDRState* xdr, void* data, uint32 len) {
  auto* etat = reinterpret_cast<EtatXdr*>(xdr);
  if (!etat) return;
  etat->donnees = data ? static_cast<const uint8_t*>(data) : nullptr;
  // Null data forces the length to zero, and JS_XDRScript then reports a truncated container.
  etat->longueur = data ? len : 0;
}

THELVANE_EXPORT void JS_XDRDestroy(JSXDRState* xdr) {
  std::unique_ptr<EtatXdr> etat(reinterpret_cast<EtatXdr*>(xdr));
}

// Decodes a "KJSX" container and compiles its source. Only decoding is offered: the script
// compiler writes the containers.
THELVANE_EXPORT JSBool JS_XDRScript(JSXDRState* xdr, JSScript** scriptp) {
  auto* etat = reinterpret_cast<EtatXdr*>(xdr);
  if (!etat || !scriptp) return JS_FALSE;
  Contexte& c = *etat->contexte;
  if (etat->mode != JSXDR_DECODE) return JS_FALSE;
  *scriptp = nullptr;
  if (!etat->donnees) {
    signaler_message(c, texte_refus(RefusConteneur::tronque));
    return JS_FALSE;
  }
  RefusConteneur refus = RefusConteneur::aucun;
  const auto conteneur = decoder_conteneur({etat->donnees, etat->longueur}, &refus);
  if (!conteneur) {
    signaler_message(c, texte_refus(refus));
    return JS_FALSE;
  }
  const std::string nom(conteneur->nom_fichier);
  // The compiler receives CESU-8: a UTF-8 source is passed as it stands, a Latin-1 one is
  // converted, so byte E9 becomes C3 A9. The copy kept in c.sources goes the other way, to
  // Latin-1, and is stored before compiling so that it is there when a syntax error is reported. A
  // later script of the same name replaces it.
  const std::string source = conteneur->source_utf8 ? std::string(conteneur->source)
                                                    : latin1_vers_cesu8(conteneur->source);
  c.sources[nom] = conteneur->source_utf8 ? cesu8_vers_latin1(conteneur->source)
                                          : std::string(conteneur->source);

  auto script = std::make_unique<Script>();
  script->numero = ++c.compteur;
  script->nom_fichier = nom;
  bool compile = false;
  duk_context* d = c.actif;
  const bool ok = proteger(
      c,
      [&](duk_context* d2) -> duk_ret_t {
        duk_push_lstring(d2, source.data(), source.size());
        duk_push_lstring(d2, nom.data(), nom.size());
        // A syntax error is caught here and left on top of the stack, so it is returned like a
        // result and told apart by `compile`. Other errors make `ok` false. Either way the error
        // is on top of the stack for the report below.
        compile = duk_pcompile(d2, 0) == DUK_EXEC_SUCCESS;
        if (!compile) return 1;  // the syntax error
        duk_push_heap_stash(d2);
        duk_get_prop_string(d2, -1, kCleScripts);
        // The table is created with the first script. It is a bare object, without a prototype, so
        // a lookup by number finds nothing but what was stored.
        if (!duk_is_object(d2, -1)) {
          duk_pop(d2);
          duk_push_bare_object(d2);
          duk_dup_top(d2);
          duk_put_prop_string(d2, -3, kCleScripts);
        }
        // From the top, the stack holds the table, the stash and the function. Storing the
        // function under its number keeps it from being collected once the stack is popped.
        duk_dup(d2, -3);
        duk_put_prop_index(d2, -2, script->numero);
        duk_pop_2(d2);
        return 1;
      },
      true);
  if (!ok || !compile) {
    signaler(c, rapport_de_l_erreur(c, d, -1, JSREPORT_ERROR));
    duk_pop(d);
    return JS_FALSE;
  }
  duk_pop(d);
  // The address is taken before the move because it serves both as the map key and as the caller's
  // handle. The map owns the record.
  Script* p = script.get();
  c.scripts.emplace(p, std::move(script));
  *scriptp = reinterpret_cast<JSScript*>(p);
  return JS_TRUE;
}

// The engine keeps no new-script hooks: nothing to tell.
THELVANE_EXPORT void js_CallNewScriptHook(JSContext*, JSScript*, JSFunction*) {}

THELVANE_EXPORT void JS_DestroyScript(JSContext* cx, JSScript* script) {
  Contexte* c = contexte(cx);
  if (!c || !script) return;
  auto it = c->scripts.find(script);
  if (it == c->scripts.end()) return;  // unknown or already destroyed: nothing to free twice
  // The number is read before the erase, which frees the record holding it. Removing the table
  // entry then lets the engine collect the function.
  const uint32_t numero = it->second->numero;
  c->scripts.erase(it);
  proteger(*c, [&](duk_context* d) {
    duk_push_heap_stash(d);
    duk_get_prop_string(d, -1, kCleScripts);
    if (duk_is_object(d, -1)) duk_del_prop_index(d, -1, numero);
    duk_pop_2(d);
  });
}

THELVANE_EXPORT JSBool JS_ExecuteScript(JSContext* cx, JSObject* obj, JSScript* script, jsval* rval) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !script) return JS_FALSE;
  auto it = c->scripts.find(script);
  if (it == c->scripts.end()) return JS_FALSE;
  // The number is copied so that the run does not depend on the map entry, which the script's own
  // natives might destroy meanwhile.
  const uint32_t numero = it->second->numero;
  return lancer(*c, rval, [&](duk_context* d) -> duk_idx_t {
    duk_push_heap_stash(d);
    duk_get_prop_string(d, -1, kCleScripts);
    duk_get_prop_index(d, -1, numero);
    // The two removals take out the table and then the stash, leaving the function alone under
    // `this`, which is `obj`. A script takes no arguments.
    duk_remove(d, -2);
    duk_remove(d, -2);
    pousser_objet(d, objet(obj));
    return 0;
  });
}

THELVANE_EXPORT JSBool JS_CallFunctionName(JSContext* cx, JSObject* obj, const char* name,
                                           uintN argc, jsval* argv, jsval* rval) {
  Contexte* c = contexte(cx);
  if (!c || !obj || !name || (argc && !argv)) return JS_FALSE;
  // Names are ASCII in practice: only others need converting.
  std::string converti;
  std::string_view nom(name);
  // An ASCII name is used in place, without an allocation. The first byte from 0x80 up converts
  // the whole name at once; `converti` is declared outside the loop because the view refers to it
  // until the call is over.
  for (unsigned char ch : nom) {
    if (ch >= 0x80) {
      converti = nom_propriete(name);
      nom = converti;
      break;
    }
  }
  return lancer(*c, rval, [&](duk_context* d) -> duk_idx_t {
    pousser_objet(d, objet(obj));
    duk_get_prop_lstring(d, -1, nom.data(), nom.size());
    // The swap turns object, function into function, object: the object the name was looked up on
    // becomes `this`. A missing function reads as undefined, and calling it throws, so lancer
    // returns false.
    duk_swap_top(d, -2);
    for (uintN i = 0; i < argc; ++i) pousser_valeur(*c, d, argv[i]);
    return static_cast<duk_idx_t>(argc);
  });
}
