// Any bytes handed to the compiled-script decoder: refused or compiled, never read out of
// bounds. A container that decodes is written back identical.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "conteneur_script.h"
#include "jsapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static JSRuntime* rt = JS_Init(409600);
  static JSContext* cx = JS_NewContext(rt, 0);
  const auto decode = thelvane::kobjs::decoder_conteneur({data, size});
  if (decode) {
    const auto encore = thelvane::kobjs::encoder_conteneur(decode->nom_fichier, decode->source,
                                                           decode->source_utf8);
    if (!encore || *encore != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  }
  JSXDRState* xdr = JS_XDRNewMem(cx, JSXDR_DECODE);
  JS_XDRMemSetData(xdr, const_cast<uint8_t*>(data), static_cast<uint32>(size));
  JSScript* script = nullptr;
  const JSBool ok = JS_XDRScript(xdr, &script);
  JS_XDRMemSetData(xdr, nullptr, 0);
  JS_XDRDestroy(xdr);
  if (ok != (script != nullptr)) std::abort();
  if (ok) JS_DestroyScript(cx, script);
  return 0;
}
