#pragma once
// A script environment as the script host builds one (runtime, context, global object of a
// "standard" class with the standard classes), with a reporter that keeps every report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conteneur_script.h"
#include "jsapi.h"

namespace thelvane::kobjs::test {

struct RapportRecu {
  std::string message;
  std::string fichier;
  unsigned ligne = 0;
  std::string texte_ligne;
  long position = -1;  // tokenptr - linebuf, -1 without a line
  unsigned drapeaux = 0;
};

class Environnement {
 public:
  Environnement();
  ~Environnement();
  Environnement(const Environnement&) = delete;
  Environnement& operator=(const Environnement&) = delete;

  JSContext* cx() const { return cx_; }
  JSObject* global() const { return global_; }
  const std::vector<RapportRecu>& rapports() const { return rapports_; }

  // Decodes a container holding `source` (UTF-8) under `nom`; null when refused.
  JSScript* compiler(const std::string& source, const std::string& nom = "test.js");
  // Compiles and runs `source` on the global object; false when it fails to compile or run.
  bool executer(const std::string& source, jsval* resultat = nullptr);
  // Calls a global function with arguments.
  bool appeler(const char* nom, std::vector<jsval> args, jsval* resultat);
  // The value as 8-bit text.
  std::string texte(jsval v);

 private:
  static void rapporter(JSContext* cx, const char* message, JSErrorReport* rapport);

  JSRuntime* rt_ = nullptr;
  JSContext* cx_ = nullptr;
  JSObject* global_ = nullptr;
  std::vector<JSScript*> scripts_;
  std::vector<RapportRecu> rapports_;
};

// The class "standard" as the system fills it.
JSClass& classe_standard();

// Decodes `octets` as a compiled script in `cx`; the script or null.
JSScript* decoder(JSContext* cx, const std::string& octets);

}  // namespace thelvane::kobjs::test
