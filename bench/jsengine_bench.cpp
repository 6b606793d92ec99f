// The cost of the engine layer: a small script function called by name 100 000 times through
// kobjsosx (JS_CallFunctionName with integer words), beside the same loop written directly
// against Duktape's API on a heap of its own, in the same run.
#include <benchmark/benchmark.h>
#include <duktape.h>

#include <string>

#include "conteneur_script.h"
#include "jsapi.h"

namespace {

constexpr int kAppels = 100000;
// Both benches run this one source, so the script's own work is the same on each side and the
// difference lies in the calling layer.
constexpr const char kSource[] = "function somme(a, b) { return a + b; }";

// The script is encoded in memory, decoded into a JSScript and executed once, which defines
// `somme` on the global object; only the calls by name are timed.
void BM_kobjsosx_appel_par_nom(benchmark::State& state) {
  static JSClass standard = {"standard", 0, JS_PropertyStub, JS_PropertyStub, JS_PropertyStub,
                             JS_PropertyStub, JS_EnumerateStub, JS_ResolveStub, JS_ConvertStub,
                             JS_FinalizeStub, {}};
  JSRuntime* rt = JS_Init(409600);
  JSContext* cx = JS_NewContext(rt, 0);
  JSObject* global = JS_NewObject(cx, &standard, nullptr, nullptr);
  JS_InitStandardClasses(cx, global);
  const std::string conteneur = *thelvane::kobjs::encoder_conteneur("bench.js", kSource, true);
  JSXDRState* xdr = JS_XDRNewMem(cx, JSXDR_DECODE);
  JS_XDRMemSetData(xdr, const_cast<char*>(conteneur.data()), static_cast<uint32>(conteneur.size()));
  JSScript* script = nullptr;
  JS_XDRScript(xdr, &script);
  // `conteneur` owns the bytes, so the stream is detached from them before JS_XDRDestroy, which in
  // the JSAPI frees a buffer the stream still holds.
  JS_XDRMemSetData(xdr, nullptr, 0);
  JS_XDRDestroy(xdr);
  jsval r = JSVAL_VOID;
  JS_ExecuteScript(cx, global, script, &r);

  for (auto _ : state) {
    // Adds i + 1 for i from 0 to 99,999, that is 5,000,050,000: more than 32 bits hold, while each
    // single result fits an integer jsval.
    long total = 0;
    for (int i = 0; i < kAppels; ++i) {
      jsval args[2] = {INT_TO_JSVAL(i), INT_TO_JSVAL(1)};
      if (!JS_CallFunctionName(cx, global, "somme", 2, args, &r)) state.SkipWithError("call failed");
      total += JSVAL_TO_INT(r);
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kAppels);
  JS_DestroyScript(cx, script);
  JS_DestroyContext(cx);
  JS_Finish(rt);
}

duk_ret_t appeler_somme(duk_context* d, void* udata) {
  long& total = *static_cast<long*>(udata);
  for (int i = 0; i < kAppels; ++i) {
    duk_get_global_string(d, "somme");
    duk_push_int(d, i);
    duk_push_int(d, 1);
    if (duk_pcall(d, 2) == DUK_EXEC_SUCCESS) total += duk_get_int(d, -1);
    // A protected call leaves one value, the result or the error, so one pop balances the stack
    // either way.
    duk_pop(d);
  }
  return 0;
}

void BM_duktape_appel_direct(benchmark::State& state) {
  duk_context* d = duk_create_heap_default();
  duk_peval_string_noresult(d, kSource);
  for (auto _ : state) {
    long total = 0;
    // One result is asked for and the callback returns none, so Duktape pushes undefined, which
    // the next line pops.
    duk_safe_call(d, appeler_somme, &total, 0, 1);
    duk_pop(d);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kAppels);
  duk_destroy_heap(d);
}

BENCHMARK(BM_duktape_appel_direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_kobjsosx_appel_par_nom)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
