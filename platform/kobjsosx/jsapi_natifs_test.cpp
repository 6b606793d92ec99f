// Native functions given to scripts: argument count, `this`, exceptions and abandon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "environnement_test.h"
#include "jsapi.h"

namespace thelvane::kobjs::test {
namespace {

struct Observe {
  uintN argc = 0;
  JSObject* ceci = nullptr;
  std::vector<jsval> argv;
  int appels = 0;
} observe;

JSBool noter(JSContext*, JSObject* obj, uintN argc, jsval* argv, jsval* rval) {
  ++observe.appels;
  observe.argc = argc;
  observe.ceci = obj;
  observe.argv.assign(argv, argv + 3);  // declared count 3: slots up to 3 are there
  *rval = INT_TO_JSVAL(static_cast<jsint>(argc));
  return JS_TRUE;
}

// Fails with the integer 0xFFFD as the exception value, as the zone methods do.
JSBool refuser(JSContext* cx, JSObject*, uintN, jsval*, jsval*) {
  ++observe.appels;
  JS_SetPendingException(cx, INT_TO_JSVAL(0xFFFD));
  return JS_FALSE;
}

// Fails without an exception value.
JSBool abandonner(JSContext*, JSObject*, uintN, jsval*, jsval*) {
  ++observe.appels;
  return JS_FALSE;
}

// Gives a new string, as the tariff modules do: handle | 4.
JSBool texte(JSContext* cx, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  ++observe.appels;
  const std::string s = argc ? std::string(JS_GetStringBytes(JS_ValueToString(cx, argv[0]))) + "!" : "";
  *rval = reinterpret_cast<jsval>(JS_NewStringCopyZ(cx, s.c_str())) | 4;
  return JS_TRUE;
}

// Calls back into the scripts and passes on their failure.
JSBool rappeler(JSContext* cx, JSObject* obj, uintN, jsval* argv, jsval* rval) {
  ++observe.appels;
  const char* nom = JS_GetStringBytes(JS_ValueToString(cx, argv[0]));
  return JS_CallFunctionName(cx, obj, nom, 0, nullptr, rval);
}

JSFunctionSpec kFonctions[] = {{"noter", noter, 3, 0, 0},         {"refuser", refuser, 0, 0, 0},
                               {"abandonner", abandonner, 0, 0, 0}, {"texte", texte, 1, 0, 0},
                               {"rappeler", rappeler, 1, 0, 0},     {nullptr, nullptr, 0, 0, 0}};

class Natifs : public ::testing::Test {
 protected:
  void SetUp() override {
    observe = {};
    objet_ = JS_DefineObject(env_.cx(), env_.global(), "Natif", &classe_standard(), nullptr, 0);
    ASSERT_NE(objet_, nullptr);
    ASSERT_TRUE(JS_DefineFunctions(env_.cx(), objet_, kFonctions));
    ASSERT_TRUE(JS_DefineFunctions(env_.cx(), env_.global(), kFonctions));
  }
  Environnement env_;
  JSObject* objet_ = nullptr;
};

TEST_F(Natifs, receive_the_real_argument_count_and_void_in_the_declared_slots) {
  struct Cas {
    const char* appel;
    uintN argc;
  } cas[] = {{"Natif.noter()", 0}, {"Natif.noter(1)", 1}, {"Natif.noter(1, 'a', true, 4, 5)", 5}};
  for (const Cas& c : cas) {
    jsval r = JSVAL_VOID;
    ASSERT_TRUE(env_.executer(c.appel, &r)) << c.appel;
    EXPECT_EQ(observe.argc, c.argc) << c.appel;
    EXPECT_EQ(r, INT_TO_JSVAL(static_cast<jsint>(c.argc))) << c.appel;
  }
  ASSERT_TRUE(env_.executer("Natif.noter(7)"));
  EXPECT_EQ(observe.argv[0], INT_TO_JSVAL(7));
  EXPECT_EQ(observe.argv[1], JSVAL_VOID);
  EXPECT_EQ(observe.argv[2], JSVAL_VOID);
}

TEST_F(Natifs, receive_the_object_they_are_called_on_as_this) {
  ASSERT_TRUE(env_.executer("Natif.noter()"));
  EXPECT_EQ(observe.ceci, objet_);
  ASSERT_TRUE(env_.executer("noter()"));  // a plain call: the global object
  EXPECT_EQ(observe.ceci, env_.global());
  ASSERT_TRUE(env_.executer("var autre = {f: Natif.noter}; autre.f(); autre"));
  jsval autre = JSVAL_VOID;
  ASSERT_TRUE(JS_GetProperty(env_.cx(), env_.global(), "autre", &autre));
  EXPECT_EQ(observe.ceci, JSVAL_TO_OBJECT(autre));
}

// Objects made over a prototype the caller already holds get handles of their own: a property
// defined through one of them stays on it, and methods found through the prototype run on it.
TEST_F(Natifs, objects_made_over_a_held_prototype_are_themselves_and_their_methods_see_them) {
  JSContext* cx = env_.cx();
  JSObject* a = JS_DefineObject(cx, env_.global(), "A", &classe_standard(), objet_, 0);
  JSObject* b = JS_DefineObject(cx, env_.global(), "B", &classe_standard(), objet_, 0);
  JSObject* c = JS_NewObject(cx, &classe_standard(), objet_, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, objet_);
  EXPECT_NE(b, objet_);
  EXPECT_NE(a, b);
  EXPECT_NE(c, objet_);
  ASSERT_TRUE(JS_DefineProperty(cx, a, "numero", INT_TO_JSVAL(1), nullptr, nullptr, 0));
  ASSERT_TRUE(JS_DefineProperty(cx, b, "numero", INT_TO_JSVAL(2), nullptr, nullptr, 0));
  jsval r = JSVAL_VOID;
  ASSERT_TRUE(env_.executer("'' + A.numero + B.numero + Natif.numero", &r));
  EXPECT_STREQ(JS_GetStringBytes(JS_ValueToString(cx, r)), "12undefined");
  ASSERT_TRUE(env_.executer("A.noter()"));
  EXPECT_EQ(observe.ceci, a);
  ASSERT_TRUE(env_.executer("B.noter()"));
  EXPECT_EQ(observe.ceci, b);
}

TEST_F(Natifs, an_integer_exception_reaches_the_scripts_catch) {
  jsval r = JSVAL_VOID;
  ASSERT_TRUE(env_.executer("var vu; try { Natif.refuser(); vu = 'rien'; } catch (e) { vu = e; } vu", &r));
  EXPECT_EQ(r, INT_TO_JSVAL(0xFFFD));
  // Uncaught, it fails the run and comes back as the result value.
  r = JSVAL_TRUE;
  EXPECT_FALSE(env_.executer("Natif.refuser()", &r));
  EXPECT_EQ(r, INT_TO_JSVAL(0xFFFD));
  ASSERT_FALSE(env_.rapports().empty());
  EXPECT_EQ(env_.rapports().back().message, "uncaught exception: 65533");
  // Through a native that calls back in, the exception travels on.
  ASSERT_TRUE(env_.executer("function f() { Natif.refuser(); }"
                            "var vu2; try { rappeler('f'); } catch (e) { vu2 = e; } vu2", &r));
  EXPECT_EQ(r, INT_TO_JSVAL(0xFFFD)) << env_.texte(r);
}

TEST_F(Natifs, false_without_exception_abandons_the_whole_run) {
  jsval r = JSVAL_TRUE;
  EXPECT_FALSE(env_.executer("var apres = 0;"
                             "try { Natif.abandonner(); apres = 1; } catch (e) { Natif.noter(); }"
                             "apres = 2;", &r));
  EXPECT_EQ(r, JSVAL_FALSE);  // no exception value: the host traces the script's name
  EXPECT_EQ(observe.appels, 1);  // the catch block could call no native any more
  jsval apres = JSVAL_VOID;
  ASSERT_TRUE(env_.executer("apres", &apres));
  EXPECT_EQ(apres, INT_TO_JSVAL(0));
  // The environment stays usable, and a called function fails the same way.
  ASSERT_TRUE(env_.executer("function g() { Natif.abandonner(); return 1; }"));
  EXPECT_FALSE(env_.appeler("g", {}, &r));
  ASSERT_TRUE(env_.executer("Natif.noter(1, 2)", &r));
  EXPECT_EQ(r, INT_TO_JSVAL(2));
}

TEST_F(Natifs, string_results_made_by_natives_reach_the_script) {
  jsval r = JSVAL_VOID;
  ASSERT_TRUE(env_.executer("Natif.texte('caf\\u00e9') + Natif.texte(12)", &r));
  EXPECT_EQ(env_.texte(r), "caf\xE9!12!");
  // An empty text reaches a native as an empty string, not as a fault.
  ASSERT_TRUE(env_.executer("Natif.texte('')", &r));
  EXPECT_EQ(env_.texte(r), "!");
}

TEST_F(Natifs, calling_a_missing_function_by_name_fails_and_is_reported) {
  jsval r = JSVAL_VOID;
  EXPECT_FALSE(env_.appeler("KOB_ToolsCalculerTailleSortie", {INT_TO_JSVAL(24), INT_TO_JSVAL(4464)}, &r));
  ASSERT_EQ(env_.rapports().size(), 1u);
  EXPECT_NE(env_.rapports()[0].message.find("TypeError"), std::string::npos);
  ASSERT_TRUE(env_.executer("function KOB_ToolsCalculerTailleSortie(code, indice) {"
                            "  return code * 100000 + indice; }"));
  ASSERT_TRUE(env_.appeler("KOB_ToolsCalculerTailleSortie", {INT_TO_JSVAL(24), INT_TO_JSVAL(4464)}, &r));
  EXPECT_EQ(r, INT_TO_JSVAL(2404464));
}

}  // namespace
}  // namespace thelvane::kobjs::test
