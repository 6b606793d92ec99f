// The framework as its callers meet it: opened by absolute path, every name bound, one
// environment driven through the bound pointers only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chargement.h"
#include "conteneur_script.h"
#include "jsapi.h"
#include "support_test.h"

namespace thelvane::kobjs {
namespace {

// Names that runs_a_compiled_script binds are all in this table, so a missing export is reported
// by name in the first test instead of appearing as a call through a null pointer in the second.
const char* const kNoms[] = {
    "JS_FinalizeStub", "JS_ConvertStub", "JS_ResolveStub", "JS_EnumerateStub", "JS_PropertyStub",
    "JS_VersionDll", "JS_SetErrorReporter", "JS_AddRoot", "JS_InitStandardClasses",
    "JS_NewObject", "JS_NewContext", "JS_Init", "JS_Finish", "JS_DestroyContext",
    "JS_RemoveRoot", "JS_free", "JS_smprintf", "JS_DefineProperty", "JS_NewArrayObject",
    "JS_DefineObject", "JS_SetElement", "JS_GetElement", "JS_GetProperty", "JS_XDRDestroy",
    "js_CallNewScriptHook", "JS_XDRScript", "JS_XDRMemSetData", "JS_GetStringLength",
    "JS_GetStringChars", "JS_XDRNewMem", "JS_NewUCString", "JS_malloc", "JS_GetStringBytes",
    "JS_ValueToString", "JS_ExecuteScript", "JS_DefineFunctions", "JS_ValueToNumber",
    "JS_TypeOfValue", "JS_SetPendingException", "JS_NewStringCopyN", "JS_CallFunctionName",
    "JS_NewStringCopyZ", "JS_DestroyScript"};

// Opens the library before each test and closes it afterwards, so pointers obtained from lier are
// good only within the test that bound them.
class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string chemin = test::dossier_sortie() + "/lib/kobjsosx.framework/kobjsosx";
    std::string erreur;
    handle_ = plateforme::ouvrir_bibliotheque(chemin, &erreur);
    // A fatal failure in SetUp keeps the test body from running, so no body starts with a null
    // handle_.
    ASSERT_NE(handle_, nullptr) << erreur;
  }
  void TearDown() override { plateforme::fermer_bibliotheque(handle_); }
  template <class T>
  T lier(const char* nom) {
    // The cast checks nothing: T has to match the exported function's real signature, since
    // neither compiler nor loader compares them.
    return reinterpret_cast<T>(plateforme::symbole(handle_, nom));
  }
  void* handle_ = nullptr;
};

TEST_F(Framework, binds_every_name_the_callers_look_up) {
  for (const char* nom : kNoms) EXPECT_NE(plateforme::symbole(handle_, nom), nullptr) << nom;
  auto version = lier<JS_VersionDll_t>("JS_VersionDll");
  EXPECT_NE(std::string(version()).find("Duktape 2.7"), std::string::npos);
  auto smprintf = lier<JS_smprintf_t>("JS_smprintf");
  auto libere = lier<JS_free_t>("JS_free");
  char* texte = smprintf("%s%u: ", "x.js:", 12u);
  EXPECT_STREQ(texte, "x.js:12: ");
  libere(nullptr, texte);
}

// Native behind Doubler. An integer word carries its value above a low bit of 1, so the argument
// word 41 means 20, and the result 40 is written as the word 81. Returning JS_FALSE without
// setting an exception makes the engine abandon the script.
JSBool doubler(JSContext*, JSObject*, uintN argc, jsval* argv, jsval* rval) {
  if (argc != 1 || !JSVAL_IS_INT(argv[0])) return JS_FALSE;
  *rval = (((argv[0] >> 1) * 2) << 1) | 1;  // raw words, as the tariff modules write them
  return JS_TRUE;
}

TEST_F(Framework, runs_a_compiled_script_read_from_16_bit_units) {
  auto init = lier<JS_Init_t>("JS_Init");
  auto finir = lier<JS_Finish_t>("JS_Finish");
  auto nouveau_contexte = lier<JS_NewContext_t>("JS_NewContext");
  auto detruire_contexte = lier<JS_DestroyContext_t>("JS_DestroyContext");
  auto nouvel_objet = lier<JS_NewObject_t>("JS_NewObject");
  auto classes = lier<JS_InitStandardClasses_t>("JS_InitStandardClasses");
  auto definir_objet = lier<JS_DefineObject_t>("JS_DefineObject");
  auto definir_fonctions = lier<JS_DefineFunctions_t>("JS_DefineFunctions");
  auto ajouter_racine = lier<JS_AddRoot_t>("JS_AddRoot");
  auto retirer_racine = lier<JS_RemoveRoot_t>("JS_RemoveRoot");
  auto allouer = lier<JS_malloc_t>("JS_malloc");
  auto chaine_uc = lier<JS_NewUCString_t>("JS_NewUCString");
  auto unites = lier<JS_GetStringChars_t>("JS_GetStringChars");
  auto longueur = lier<JS_GetStringLength_t>("JS_GetStringLength");
  auto xdr_nouveau = lier<JS_XDRNewMem_t>("JS_XDRNewMem");
  auto xdr_donnees = lier<JS_XDRMemSetData_t>("JS_XDRMemSetData");
  auto xdr_script = lier<JS_XDRScript_t>("JS_XDRScript");
  auto xdr_detruire = lier<JS_XDRDestroy_t>("JS_XDRDestroy");
  auto executer = lier<JS_ExecuteScript_t>("JS_ExecuteScript");
  auto appeler = lier<JS_CallFunctionName_t>("JS_CallFunctionName");
  auto detruire_script = lier<JS_DestroyScript_t>("JS_DestroyScript");
  auto vers_chaine = lier<JS_ValueToString_t>("JS_ValueToString");
  auto octets = lier<JS_GetStringBytes_t>("JS_GetStringBytes");
  auto copie_z = lier<JS_NewStringCopyZ_t>("JS_NewStringCopyZ");

  JSClass standard = {"standard", 0, lier<JSPropertyOp>("JS_PropertyStub"),
                      lier<JSPropertyOp>("JS_PropertyStub"), lier<JSPropertyOp>("JS_PropertyStub"),
                      lier<JSPropertyOp>("JS_PropertyStub"), lier<JSEnumerateOp>("JS_EnumerateStub"),
                      lier<JSResolveOp>("JS_ResolveStub"), lier<JSConvertOp>("JS_ConvertStub"),
                      lier<JSFinalizeOp>("JS_FinalizeStub"), {}};
  JSRuntime* rt = init(1024000);
  JSContext* cx = nouveau_contexte(rt, 0);
  JSObject* global = nouvel_objet(cx, &standard, nullptr, nullptr);
  // The global comes first: the standard classes are installed on it, and it becomes the context's
  // global for later calls.
  ASSERT_TRUE(classes(cx, global));
  JSObject* donnees = definir_objet(cx, global, "DonneesZUV", &standard, nullptr, 0);
  // The root is the address of the local variable, which is read again at later protected calls,
  // so `donnees` has to stay in scope until the same address is given to JS_RemoveRoot.
  ASSERT_TRUE(ajouter_racine(cx, &donnees));
  JSFunctionSpec fonctions[] = {{"Doubler", doubler, 1, 0, 0}, {nullptr, nullptr, 0, 0, 0}};
  ASSERT_TRUE(definir_fonctions(cx, donnees, fonctions));

  const auto conteneur = encoder_conteneur(
      "STSI.js", "function CalculDNR(n) { return DonneesZUV.Doubler(n) + 1; }\n"
                 "function LireVersionModule() { return '0204'; }\n", true);
  // The string made below takes over this block, so it comes from JS_malloc and the test does not
  // free it.
  auto* memoire = static_cast<jschar*>(allouer(cx, conteneur->size()));
  std::memcpy(memoire, conteneur->data(), conteneur->size());
  // The container's bytes travel as 16-bit units: the size is halved here and doubled again for
  // the XDR state, which gives back the same count only for an even size.
  JSString* table = chaine_uc(cx, memoire, conteneur->size() / 2);
  JSXDRState* xdr = xdr_nouveau(cx, JSXDR_DECODE);
  xdr_donnees(xdr, unites(table), static_cast<uint32>(longueur(table) * 2));
  JSScript* script = nullptr;
  ASSERT_TRUE(xdr_script(xdr, &script));
  // The units belong to the string `table`, so they are detached before the state is destroyed.
  xdr_donnees(xdr, nullptr, 0);
  xdr_detruire(xdr);
  jsval r = JSVAL_TRUE;
  ASSERT_TRUE(executer(cx, global, script, &r));

  // 20 is passed as the word 41. Doubler returns 40, the script adds 1, and the result word 83
  // shifts down to 41.
  jsval longueur_zone = 2 * 20 + 1;
  ASSERT_TRUE(appeler(cx, global, "CalculDNR", 1, &longueur_zone, &r));
  EXPECT_EQ(r >> 1, 41);
  ASSERT_TRUE(appeler(cx, global, "LireVersionModule", 0, nullptr, &r));
  EXPECT_STREQ(octets(vers_chaine(cx, r)), "0204");
  // Tagging by hand with 4 works only because a record's address has its low three bits clear;
  // otherwise the tag read back would differ.
  jsval texte = reinterpret_cast<jsval>(copie_z(cx, "abc")) | 4;
  EXPECT_EQ(JSVAL_TAG(texte), JSVAL_STRING);

  // The script and the root are released through the context, so both go before it, and the
  // runtime goes last.
  detruire_script(cx, script);
  retirer_racine(cx, &donnees);
  detruire_contexte(cx);
  finir(rt);
}

}  // namespace
}  // namespace thelvane::kobjs
