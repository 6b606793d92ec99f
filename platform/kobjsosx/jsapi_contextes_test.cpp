// Contexts side by side, objects defined by the host, roots and the collection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "environnement_test.h"
#include "jsapi.h"
#include "moteur.h"

namespace thelvane::kobjs::test {
namespace {

// The host's way of making "SortiesInternes": an object with an array "tableau", rooted.
JSObject* creer_parametres(JSContext* cx, JSObject* parent, const char* nom, JSObject** racine) {
  *racine = JS_DefineObject(cx, parent, nom, &classe_standard(), nullptr, 0);
  // The root is the address of the caller's variable, not of the object. That variable must
  // therefore stay in place until JS_RemoveRoot is given the same address.
  if (!*racine || !JS_AddRoot(cx, racine)) return nullptr;
  JSObject* tableau = JS_NewArrayObject(cx, 0, nullptr);
  // As a property of the rooted object, the array is reachable from it and needs no root of its
  // own.
  if (!tableau || !JS_DefineProperty(cx, *racine, "tableau", OBJECT_TO_JSVAL(tableau), nullptr,
                                     nullptr, 0))
    return nullptr;
  return *racine;
}

// The parameter tells which context goes first: true destroys a, false destroys b.
class DeuxContextes : public ::testing::TestWithParam<bool> {};

TEST_P(DeuxContextes, each_has_its_own_global_and_outlives_the_other_in_either_order) {
  const bool premier_detruit_d_abord = GetParam();
  auto a = std::make_unique<Environnement>();
  auto b = std::make_unique<Environnement>();
  JSObject *sorties_a = nullptr, *sorties_b = nullptr;
  ASSERT_NE(creer_parametres(a->cx(), a->global(), "SortiesInternes", &sorties_a), nullptr);
  ASSERT_NE(creer_parametres(b->cx(), b->global(), "SortiesInternes", &sorties_b), nullptr);
  // Only this context marks Array.prototype. Had the two shared their built-in objects, "typeof
  // [].marque" in b would give "number" instead of "undefined".
  ASSERT_TRUE(a->executer("var x = 'a'; Array.prototype.marque = 1; SortiesInternes.tableau[0] = 'A';"));
  ASSERT_TRUE(b->executer("var x = 'b'; SortiesInternes.tableau[0] = 'B';"));

  jsval v = JSVAL_VOID;
  ASSERT_TRUE(b->executer("typeof [].marque + ',' + x + ',' + typeof Math.max", &v));
  EXPECT_EQ(b->texte(v), "undefined,b,function");  // no leak of a's globals or prototypes

  // These must be references. The reset has to act on a or b itself, and the roots were registered
  // under the addresses of sorties_a and sorties_b, so a copied pointer would have an address that
  // was never rooted.
  std::unique_ptr<Environnement>& detruit = premier_detruit_d_abord ? a : b;
  std::unique_ptr<Environnement>& reste = premier_detruit_d_abord ? b : a;
  JSObject*& sorties_detruit = premier_detruit_d_abord ? sorties_a : sorties_b;
  JSObject*& sorties_reste = premier_detruit_d_abord ? sorties_b : sorties_a;
  // The root goes first, while its context still exists to be passed to the call.
  JS_RemoveRoot(detruit->cx(), &sorties_detruit);
  detruit.reset();

  jsval tableau = JSVAL_VOID, element = JSVAL_VOID;
  // The survivor is read through a handle obtained before the other context was destroyed. When a
  // goes first, b must still give "B" from the array and "b" from x.
  ASSERT_TRUE(JS_GetProperty(reste->cx(), sorties_reste, "tableau", &tableau));
  ASSERT_TRUE(JS_GetElement(reste->cx(), JSVAL_TO_OBJECT(tableau), 0, &element));
  EXPECT_EQ(reste->texte(element), premier_detruit_d_abord ? "B" : "A");
  ASSERT_TRUE(reste->executer("x", &v));
  EXPECT_EQ(reste->texte(v), premier_detruit_d_abord ? "b" : "a");
  JS_RemoveRoot(reste->cx(), &sorties_reste);
}

INSTANTIATE_TEST_SUITE_P(Ordre, DeuxContextes, ::testing::Bool());

TEST(Objets, an_object_name_redefined_on_the_global_names_the_new_object) {
  Environnement env;
  // The name starts as a plain script variable holding 0, and the function that reads it exists
  // before any zone does. Each call must look the name up again and find the object defined last.
  ASSERT_TRUE(env.executer("var ZoneEntree = 0; function numero() { return ZoneEntree.numero; }"));
  for (int numero = 1; numero <= 3; ++numero) {
    JSObject* zone = JS_DefineObject(env.cx(), env.global(), "ZoneEntree", &classe_standard(),
                                     nullptr, 0);
    ASSERT_NE(zone, nullptr);
    ASSERT_TRUE(JS_DefineProperty(env.cx(), zone, "numero", INT_TO_JSVAL(numero), nullptr,
                                  nullptr, 0));
    jsval r = JSVAL_VOID;
    // On the second turn the call must give 2. An answer of 1 would mean that the function still
    // sees the first zone.
    ASSERT_TRUE(env.appeler("numero", {}, &r));
    EXPECT_EQ(r, INT_TO_JSVAL(numero));
  }
}

TEST(Objets, elements_set_and_read_by_index_keep_their_values) {
  Environnement env;
  JSObject* racine = nullptr;
  ASSERT_NE(creer_parametres(env.cx(), env.global(), "ParametresSortie", &racine), nullptr);
  jsval tableau = JSVAL_VOID;
  ASSERT_TRUE(JS_GetProperty(env.cx(), racine, "tableau", &tableau));
  JSObject* t = JSVAL_TO_OBJECT(tableau);
  jsval valeurs[] = {INT_TO_JSVAL(4096), STRING_TO_JSVAL(JS_NewStringCopyZ(env.cx(), "0812")),
                     JSVAL_TRUE};
  // The indices are 0, 127 and 254, so the writes leave wide gaps and the array, created with
  // length 0, has to grow.
  for (jsint i = 0; i < 3; ++i) ASSERT_TRUE(JS_SetElement(env.cx(), t, i * 127, &valeurs[i]));
  jsval lu = JSVAL_VOID;
  ASSERT_TRUE(JS_GetElement(env.cx(), t, 0, &lu));
  EXPECT_EQ(lu, INT_TO_JSVAL(4096));
  ASSERT_TRUE(JS_GetElement(env.cx(), t, 127, &lu));
  // The text must come back with its leading zero. Passing through a number would turn "0812" into
  // 812.
  EXPECT_STREQ(JS_GetStringBytes(JS_ValueToString(env.cx(), lu)), "0812");
  ASSERT_TRUE(JS_GetElement(env.cx(), t, 254, &lu));
  EXPECT_EQ(lu, JSVAL_TRUE);
  // Index 255 is one past the last element written. Reading it, like reading an unknown property,
  // succeeds and gives void, so callers cannot take the return value as a test of existence.
  ASSERT_TRUE(JS_GetElement(env.cx(), t, 255, &lu));
  EXPECT_EQ(lu, JSVAL_VOID);
  ASSERT_TRUE(JS_GetProperty(env.cx(), racine, "absent", &lu));
  EXPECT_EQ(lu, JSVAL_VOID);
  JS_RemoveRoot(env.cx(), &racine);
}

TEST(Collection, rooted_and_reachable_handles_stay_valid_across_a_forced_collection) {
  Environnement env;
  JSObject* racine = JS_NewObject(env.cx(), &classe_standard(), nullptr, nullptr);
  ASSERT_TRUE(JS_AddRoot(env.cx(), &racine));
  ASSERT_TRUE(JS_DefineProperty(env.cx(), racine, "n", INT_TO_JSVAL(7), nullptr, nullptr, 0));
  JSString* texte = JS_NewStringCopyZ(env.cx(), "gard\xE9");
  ASSERT_TRUE(JS_AddRoot(env.cx(), &texte));  // a bare string pointer as a root
  jsval reel = JSVAL_VOID;
  // 2.5 does not fit an integer word, so the result refers to a double held elsewhere, which has
  // to survive the collection as well.
  ASSERT_TRUE(env.executer("2.5", &reel));
  ASSERT_TRUE(JS_AddRoot(env.cx(), &reel));  // a tagged double word as a root
  // This handle is left unrooted on purpose: the global's property "Trace" is what keeps its
  // object reachable.
  JSObject* atteint = JS_DefineObject(env.cx(), env.global(), "Trace", &classe_standard(), nullptr, 0);
  ASSERT_NE(atteint, nullptr);
  // A root set before its variable is filled follows the variable.
  JSObject* plus_tard = nullptr;
  ASSERT_TRUE(JS_AddRoot(env.cx(), &plus_tard));
  // The variable was null when it was rooted. The new array survives only if the collection reads
  // the variable's current content and not the value it had at registration.
  plus_tard = JS_NewArrayObject(env.cx(), 0, nullptr);

  // Enough garbage to push every value above out of the engine's recent ones.
  ASSERT_TRUE(env.executer("var dechets = []; for (var i = 0; i < 2000; i++) dechets.push({i: i, s: 'x' + i}); dechets = null;"));
  for (int i = 0; i < 100; ++i) JS_NewStringCopyZ(env.cx(), "temporaire");
  ASSERT_TRUE(env.executer("0"));
  forcer_ramasse_miettes(env.cx());
  forcer_ramasse_miettes(env.cx());

  jsval v = JSVAL_VOID;
  ASSERT_TRUE(JS_GetProperty(env.cx(), racine, "n", &v));
  EXPECT_EQ(v, INT_TO_JSVAL(7));
  EXPECT_STREQ(JS_GetStringBytes(texte), "gard\xE9");
  EXPECT_EQ(*JSVAL_TO_DOUBLE(reel), 2.5);
  // The property is defined through the old handle and read back by name from a script, which
  // shows that both still mean the same object.
  ASSERT_TRUE(JS_DefineProperty(env.cx(), atteint, "ok", JSVAL_TRUE, nullptr, nullptr, 0));
  ASSERT_TRUE(env.executer("Trace.ok", &v));
  EXPECT_EQ(v, JSVAL_TRUE);
  jsval element = INT_TO_JSVAL(3);
  ASSERT_TRUE(JS_SetElement(env.cx(), plus_tard, 0, &element));

  // The roots cover object pointers, a string pointer and a value word, hence the untyped
  // addresses. They are locals declared after env and so end before it does. They must be
  // unregistered here, or the context would outlive variables it still refers to.
  for (void* r : {static_cast<void*>(&racine), static_cast<void*>(&texte),
                  static_cast<void*>(&reel), static_cast<void*>(&plus_tard)})
    EXPECT_TRUE(JS_RemoveRoot(env.cx(), r));
  forcer_ramasse_miettes(env.cx());
}

TEST(Collection, values_handed_out_are_released_once_no_longer_recent) {
  Environnement env;
  ASSERT_TRUE(env.executer("function texte(i) { return 'v' + i; }"
                           "function reel(i) { return i + 0.5; }"));
  Contexte* c = contexte(env.cx());
  // Even turns return i + 0.5, which is never an integer and so needs a double; odd turns return a
  // new string. With the string made by the host on each turn, 10000 turns hand out 5000 doubles
  // and 15000 strings.
  for (int i = 0; i < 10000; ++i) {
    jsval r = JSVAL_VOID;
    ASSERT_TRUE(env.appeler(i % 2 ? "texte" : "reel", {INT_TO_JSVAL(i)}, &r));
    JS_NewStringCopyZ(env.cx(), "x");
  }
  // Only the last few stay: the engine's memory does not grow with the calls.
  EXPECT_LE(c->chaines.size() + c->reels.size(), Contexte::kRecents);
}

TEST(Objets, handles_are_eight_byte_aligned_and_stable_for_the_same_object) {
  Environnement env;
  JSObject* o = JS_DefineObject(env.cx(), env.global(), "O", &classe_standard(), nullptr, 0);
  ASSERT_NE(o, nullptr);
  // The low three bits of a value word hold its tag, as in handle | 4 for a string. A handle must
  // have them clear, or tagging would damage the pointer.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 8, 0u);
  jsval v = JSVAL_VOID;
  ASSERT_TRUE(JS_GetProperty(env.cx(), env.global(), "O", &v));
  // Looking the object up again must give the same pointer, since hosts compare handles to tell
  // objects apart.
  EXPECT_EQ(JSVAL_TO_OBJECT(v), o);
  JSString* s = JS_NewStringCopyZ(env.cx(), "s");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % 8, 0u);
}

TEST(Objets, frozen_objects_and_proxies_get_handles_like_any_object) {
  Environnement env;
  for (const char* expression :
       {"Object.freeze({n: 5})", "new Proxy({n: 5}, {})", "Object.preventExtensions([5])"}) {
    jsval v = JSVAL_VOID;
    // These objects include some that refuse new properties, so a handle cannot depend on adding
    // one. The script stores the object in o and also returns it, which allows the two words to be
    // compared below.
    ASSERT_TRUE(env.executer(std::string("var o = ") + expression + "; o", &v)) << expression;
    ASSERT_EQ(JSVAL_TAG(v), JSVAL_OBJECT) << expression;
    jsval encore = JSVAL_VOID;
    ASSERT_TRUE(JS_GetProperty(env.cx(), env.global(), "o", &encore));
    EXPECT_EQ(encore, v) << expression;
    ASSERT_TRUE(env.executer("Object.getOwnPropertyNames(o).join()", &v));
    // The two {n: 5} cases list "n" and the array [5] lists "0,length". Any further name would be
    // a trace left on the object by its handle.
    EXPECT_TRUE(env.texte(v) == "n" || env.texte(v) == "0,length") << env.texte(v);
  }
  // A proxy and its target are two objects with two handles.
  jsval proxy = JSVAL_VOID, cible = JSVAL_VOID;
  ASSERT_TRUE(env.executer("var t = {n: 5}; var p = new Proxy(t, {}); p", &proxy));
  ASSERT_TRUE(env.executer("t", &cible));
  EXPECT_NE(proxy, cible);
  // JSPROP_ENUMERATE is needed for the check below: Object.keys lists enumerable properties only,
  // so without the flag "m" would be missing.
  ASSERT_TRUE(JS_DefineProperty(env.cx(), JSVAL_TO_OBJECT(cible), "m", INT_TO_JSVAL(6), nullptr,
                                nullptr, JSPROP_ENUMERATE));
  ASSERT_TRUE(env.executer("t === p ? 'meme' : Object.keys(t).join()", &cible));
  EXPECT_EQ(env.texte(cible), "n,m");
}

}  // namespace
}  // namespace thelvane::kobjs::test
