// One request of the mutual-insurer module (a script environment built, five scripts loaded,
// one script function run over a package table, the environment destroyed) beside one
// JS_CallFunctionName on an engine built once, in the same run: the ratio is the price of the
// per-request environment.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "conteneur_script.h"
#include "jsapi.h"
#include "rapport_ratios.h"

namespace {

// Weighs a whole request to a dynamically loaded pricing module against a single script call on an
// engine that is already running. The first benchmark lays out an installation folder, loads the
// module, initialises it with korum.ini, then times only the request and the release of its
// answer. The second decodes and runs a small script once, then times calls to the function it
// defined. In both, setup and teardown stay outside the timed loop, and main pairs the results by
// benchmark name.
std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
void ecrire(const std::string& chemin, const std::string& contenu) {
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// An installation in a fresh folder: the common services' dictionary, the common scripts, the
// module's package and scripts, korum.ini.
std::string installer() {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char modele[] = "/tmp/banc_mutuelle_XXXXXX";
  const std::string dossier = ::mkdtemp(modele);
  const std::string f = KOB_BENCH_FIXTURES;
  ecrire(dossier + "/tablebin.smc", lire(f + "/norme/tablebin.smc"));
  ecrire(dossier + "/scripts.sms", lire(f + "/scripts/installation/scripts.sms"));
  ecrire(dossier + "/tablesm.zuv", lire(f + "/zuv/modules/tablesm.zuv"));
  ecrire(dossier + "/scriptsm.zuv", lire(f + "/zuv/modules/scriptsm.zuv"));
  // Both sections point at the fresh folder, whereas the signature key is read in place from the
  // fixtures.
  ecrire(dossier + "/korum.ini", "[commun]\r\nRepertoireTable=" + dossier + "\r\nRepertoireTravail=" +
                                     dossier + "\r\nFichierCleSignature=" + f + "/cles/essai.pub\r\n" +
                                     "[zuv]\r\nrepertoiretable=" + dossier + "\r\n");
  return dossier;
}

using Init = uint16_t (*)(const char*);
using Tarif = uint16_t (*)(char, void*, int, void**, int*);
using Liberer = void (*)(void*);

void BM_requete_mutuelle(benchmark::State& state) {
  // The benchmark library may call this function several times while it settles the iteration
  // count, so each call makes its own folder and removes it at the end.
  const std::string dossier = installer();
  // RTLD_NOW resolves the module's functions during loading, which keeps symbol binding out of the
  // first timed request.
  void* module = ::dlopen(KOB_BENCH_LIB "/tarifmosx.framework/tarifmosx", RTLD_NOW);
  if (module == nullptr) {
    state.SkipWithError("tarifmosx not found");
    return;
  }
  auto init = reinterpret_cast<Init>(::dlsym(module, "STSM_InitLIB"));
  auto term = reinterpret_cast<uint16_t (*)()>(::dlsym(module, "STSM_TermLIB"));
  auto tarifer = reinterpret_cast<Tarif>(::dlsym(module, "STSM_Tarification"));
  auto liberer = reinterpret_cast<Liberer>(::dlsym(module, "STSM_LibererZoneMem"));
  if (init((dossier + "/korum.ini").c_str()) != 0) {
    state.SkipWithError("initialisation failed");
    return;
  }
  // Group 9000: the price of code C0001 in table T1.
  std::string entree = std::string("\x23\x28\x08\x04", 4) + "prix" + "\x05" "C0001";
  // The third byte is the content length, set once the text is complete: 14 bytes in all, less two
  // of identifier and this one, gives 11, that is 1 + 4 for "prix" and 1 + 5 for "C0001".
  entree[2] = char(entree.size() - 3);
  for (auto _ : state) {
    void* sortie = nullptr;
    int taille = 0;
    if (tarifer('T', entree.data(), int(entree.size()), &sortie, &taille) != 0)
      state.SkipWithError("request failed");
    // The answer was allocated by the module, so it goes back through the module's own release
    // function, within the timed part.
    liberer(sortie);
  }
  // The module must be terminated while its code is still mapped, hence before dlclose.
  term();
  ::dlclose(module);
  std::filesystem::remove_all(dossier);
}

void BM_appel_moteur_construit(benchmark::State& state) {
  static JSClass standard = {"standard", 0, JS_PropertyStub, JS_PropertyStub, JS_PropertyStub,
                             JS_PropertyStub, JS_EnumerateStub, JS_ResolveStub, JS_ConvertStub,
                             JS_FinalizeStub, {}};
  JSRuntime* rt = JS_Init(409600);
  JSContext* cx = JS_NewContext(rt, 0);
  JSObject* global = JS_NewObject(cx, &standard, nullptr, nullptr);
  JS_InitStandardClasses(cx, global);
  const std::string conteneur = *thelvane::kobjs::encoder_conteneur(
      "banc.js", "function STSM_Tarification(v) { return v > 0 ? 0 : 1; }", true);
  JSXDRState* xdr = JS_XDRNewMem(cx, JSXDR_DECODE);
  JS_XDRMemSetData(xdr, const_cast<char*>(conteneur.data()), static_cast<uint32>(conteneur.size()));
  JSScript* script = nullptr;
  JS_XDRScript(xdr, &script);
  // JS_XDRDestroy frees the buffer still attached to the decoder. This one belongs to the string
  // conteneur, so it is detached first; otherwise the same memory would be freed twice.
  JS_XDRMemSetData(xdr, nullptr, 0);
  JS_XDRDestroy(xdr);
  jsval r = JSVAL_VOID;
  // Running the script defines STSM_Tarification on the global object, where the calls by name
  // then find it.
  JS_ExecuteScript(cx, global, script, &r);
  for (auto _ : state) {
    // 106 is above zero, so the script function returns 0; the call converts no strings and
    // touches no table.
    jsval args[1] = {INT_TO_JSVAL(106)};
    if (!JS_CallFunctionName(cx, global, "STSM_Tarification", 1, args, &r))
      state.SkipWithError("call failed");
    benchmark::DoNotOptimize(r);
  }
  // Teardown goes in reverse order of creation: the script needs its context, and the context its
  // runtime.
  JS_DestroyScript(cx, script);
  JS_DestroyContext(cx);
  JS_Finish(rt);
}

BENCHMARK(BM_requete_mutuelle);
BENCHMARK(BM_appel_moteur_construit);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"one mutual-insurer request / one call on a built engine",
                          "BM_requete_mutuelle", "BM_appel_moteur_construit"}});
}
