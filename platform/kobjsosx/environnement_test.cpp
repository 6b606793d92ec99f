/*
 * Gives each engine test its own runtime, context and global object, and collects the errors the
 * engine reports. Source text is not compiled directly: it is wrapped in a container and decoded,
 * so tests take the same path as stored scripts. Scripts compiled through the environment belong
 * to it and are destroyed with it, while those from the free `decoder` function belong to the
 * caller.
 */
#include "environnement_test.h"

#include <map>

#include "moteur.h"

namespace thelvane::kobjs::test {

namespace {
// The error callback is a static function that receives only the context, so this table leads it
// back to the right environment's list.
std::map<JSContext*, std::vector<RapportRecu>*>& reporters() {
  static std::map<JSContext*, std::vector<RapportRecu>*> table;
  return table;
}
}  // namespace

JSClass& classe_standard() {
  static JSClass standard = {"standard",       0,
                             JS_PropertyStub,  JS_PropertyStub,
                             JS_PropertyStub,  JS_PropertyStub,
                             JS_EnumerateStub, JS_ResolveStub,
                             JS_ConvertStub,   JS_FinalizeStub,
                             {}};
  return standard;
}

Environnement::Environnement() {
  rt_ = JS_Init(409600);
  cx_ = JS_NewContext(rt_, 0);
  global_ = JS_NewObject(cx_, &classe_standard(), nullptr, nullptr);
  EXPECT_TRUE(JS_InitStandardClasses(cx_, global_));
  // Set after the standard classes are built, so only later errors are collected.
  reporters()[cx_] = &rapports_;
  JS_SetErrorReporter(cx_, &Environnement::rapporter);
}

Environnement::~Environnement() {
  // Scripts go first because destroying them needs the context, which in turn must go before its
  // runtime.
  for (JSScript* s : scripts_) JS_DestroyScript(cx_, s);
  reporters().erase(cx_);
  JS_DestroyContext(cx_);
  JS_Finish(rt_);
}

void Environnement::rapporter(JSContext* cx, const char* message, JSErrorReport* rapport) {
  auto it = reporters().find(cx);
  if (it == reporters().end()) return;
  RapportRecu r;
  r.message = message ? message : "";
  if (rapport) {
    r.fichier = rapport->filename ? rapport->filename : "";
    r.ligne = rapport->lineno;
    if (rapport->linebuf) {
      r.texte_ligne = rapport->linebuf;
      // Stored as an offset into the line, since the report's pointers would mean nothing beside
      // the copied text.
      r.position = rapport->tokenptr - rapport->linebuf;
    }
    r.drapeaux = rapport->flags;
  }
  it->second->push_back(r);
}

JSScript* decoder(JSContext* cx, const std::string& octets) {
  JSXDRState* xdr = JS_XDRNewMem(cx, JSXDR_DECODE);
  JS_XDRMemSetData(xdr, const_cast<char*>(octets.data()), static_cast<uint32>(octets.size()));
  JSScript* script = nullptr;
  if (!JS_XDRScript(xdr, &script)) script = nullptr;
  JS_XDRMemSetData(xdr, nullptr, 0);
  JS_XDRDestroy(xdr);
  return script;
}

JSScript* Environnement::compiler(const std::string& source, const std::string& nom) {
  // Always flagged as UTF-8, so a source in another encoding is refused and yields null.
  const auto conteneur = encoder_conteneur(nom, source, true);
  if (!conteneur) return nullptr;
  JSScript* script = decoder(cx_, *conteneur);
  if (script) scripts_.push_back(script);
  return script;
}

bool Environnement::executer(const std::string& source, jsval* resultat) {
  JSScript* script = compiler(source);
  if (!script) return false;
  jsval r = JSVAL_TRUE;
  const bool ok = JS_ExecuteScript(cx_, global_, script, &r);
  // Written even when execution fails; the value is then whatever the engine left in `r`,
  // initially `JSVAL_TRUE`.
  if (resultat) *resultat = r;
  return ok;
}

bool Environnement::appeler(const char* nom, std::vector<jsval> args, jsval* resultat) {
  return JS_CallFunctionName(cx_, global_, nom, static_cast<uintN>(args.size()), args.data(),
                             resultat);
}

std::string Environnement::texte(jsval v) {
  JSString* s = JS_ValueToString(cx_, v);
  if (!s) return "<null>";
  // Passing the length keeps any zero characters inside the text.
  return std::string(JS_GetStringBytes(s), JS_GetStringLength(s));
}

}  // namespace thelvane::kobjs::test
