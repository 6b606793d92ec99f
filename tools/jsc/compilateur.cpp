/*
 * Turns a JavaScript source file into a container that the engine can load, and lists such
 * containers as tables in text form. lire_script yields a Script whose names and text have been
 * checked; verifier_syntaxe and source_tablebin both get their bytes from conteneur, so what is
 * compiled is what is written. An empty container stands for an encoding failure, which
 * verifier_syntaxe turns into a message, so it has to run before source_tablebin.
 */
#include "compilateur.h"

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "conteneur_script.h"
#include "cp1252.h"
#include "jsapi.h"
#include "texte.h"

namespace thelvane::jsc {

namespace {

std::string nom_de_base(const std::string& chemin) {
  const std::size_t barre = chemin.find_last_of('/');
  return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

// Accepts 1 to 10 bytes from 0x21 to 0x7E, which leaves out blanks, control characters and
// accented letters.
bool nom_de_table_valide(std::string_view nom) {
  if (nom.empty() || nom.size() > 10) return false;
  for (unsigned char c : nom)
    if (c <= 0x20 || c > 0x7E) return false;
  return true;
}

// UTF-8 text as Windows-1252 bytes; false (with the line) at the first character without one.
bool vers_cp1252(std::string_view utf8, std::string& sortie, std::string& erreur) {
  const std::vector<uint16_t> unites = kobjs::cesu8_vers_unites(utf8);
  unsigned ligne = 1;
  for (std::size_t i = 0; i < unites.size(); ++i) {
    char32_t cp = unites[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < unites.size()) {
      // A character above U+FFFF arrives as two units, joined before the lookup: D83D DE00 gives
      // 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i skips the second unit.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (unites[i + 1] - 0xDC00);
      ++i;
    }
    const int octet = cp1252::octet(cp);
    if (octet < 0) {
      erreur = "line " + std::to_string(ligne) + ": a character has no Windows-1252 byte";
      return false;
    }
    if (cp == '\n') ++ligne;
    sortie.push_back(static_cast<char>(octet));
  }
  return true;
}

}  // namespace

std::optional<Script> lire_script(const std::string& chemin, bool utf8, std::string& erreur) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) {
    erreur = chemin + ": cannot be read";
    return std::nullopt;
  }
  const std::string brut((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  Script s;
  s.nom_fichier = nom_de_base(chemin);
  s.table = s.nom_fichier;
  // The size test leaves a file called just ".js" with its whole name, since removing the suffix
  // would make the table name empty.
  if (s.table.size() > 3 && s.table.compare(s.table.size() - 3, 3, ".js") == 0)
    s.table.resize(s.table.size() - 3);
  if (!nom_de_table_valide(s.table) || s.nom_fichier.size() > kobjs::kLongueurNomMax) {
    erreur = chemin + ": the name does not make a table name (1 to 10 characters, no blank)";
    return std::nullopt;
  }
  // Needed in both modes: with utf8 the bytes are stored as they are, without it they are decoded
  // next.
  if (!kobjs::utf8_valide(brut)) {
    erreur = chemin + ": not UTF-8 text";
    return std::nullopt;
  }
  s.utf8 = utf8;
  if (utf8) {
    s.source = brut;
  } else if (std::string raison; !vers_cp1252(brut, s.source, raison)) {
    erreur = chemin + ": " + raison;
    return std::nullopt;
  }
  return s;
}

std::string conteneur(const Script& script) {
  return kobjs::encoder_conteneur(script.nom_fichier, script.source, script.utf8).value_or("");
}

std::string verifier_syntaxe(const Script& script) {
  struct Collecte {
    static void rapport(JSContext* cx, const char* message, JSErrorReport* r) {
      std::ostringstream o;
      if (r && r->filename) o << r->filename << ":";
      if (r && r->lineno) o << r->lineno << ": ";
      o << (message ? message : "") << "\n";
      if (r && r->linebuf) {
        std::string ligne = r->linebuf;
        if (!ligne.empty() && ligne.back() == '\n') ligne.pop_back();
        o << "  " << ligne << "\n  " << std::string(static_cast<std::size_t>(r->tokenptr - r->linebuf), '.')
          << "^\n";
      }
      // The reporter is a plain function pointer and can capture nothing, so the context is the
      // key that ties a message to the call waiting for it. Several reports add up.
      textes()[cx] += o.str();
    }
    static std::map<JSContext*, std::string>& textes() {
      static std::map<JSContext*, std::string> t;
      return t;
    }
  };
  const std::string octets = conteneur(script);
  if (octets.empty()) return script.nom_fichier + ": cannot be put in a container\n";
  JSRuntime* rt = JS_Init(1024000);
  JSContext* cx = JS_NewContext(rt, 0);
  if (!cx) {
    JS_Finish(rt);
    return "the JavaScript engine cannot start\n";
  }
  JS_SetErrorReporter(cx, &Collecte::rapport);
  JSXDRState* xdr = JS_XDRNewMem(cx, JSXDR_DECODE);
  JS_XDRMemSetData(xdr, const_cast<char*>(octets.data()), static_cast<uint32>(octets.size()));
  JSScript* compile = nullptr;
  const bool ok = JS_XDRScript(xdr, &compile);
  // The bytes belong to octets. Detaching them first keeps JS_XDRDestroy from freeing memory that
  // the decoder does not own.
  JS_XDRMemSetData(xdr, nullptr, 0);
  JS_XDRDestroy(xdr);
  if (ok) JS_DestroyScript(cx, compile);
  std::string messages = std::move(Collecte::textes()[cx]);
  // A later context may get the same address, so the entry must not outlive this one.
  Collecte::textes().erase(cx);
  JS_DestroyContext(cx);
  JS_Finish(rt);
  // An empty result means success, so a failure that the engine did not report still needs a text.
  if (!ok && messages.empty()) messages = script.nom_fichier + ": does not compile\n";
  return ok ? std::string() : messages;
}

std::string source_tablebin(std::string_view entete, const std::vector<Script>& scripts) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string sortie(entete);
  // Without the newline, a header whose last line is not ended would run into what follows.
  if (!sortie.empty() && sortie.back() != '\n') sortie.push_back('\n');
  for (const Script& s : scripts) {
    const std::string octets = conteneur(s);
    sortie += "\n# " + s.nom_fichier + "\nTABLE " + s.table + " descripteurs=0,0\n";
    // The width counts container bytes, while the record line carries two hexadecimal digits for
    // each of them.
    sortie += "COLONNES fixe" + std::to_string(octets.size()) + "\nLIGNE x\"";
    for (unsigned char c : octets) {
      sortie.push_back(kHex[c >> 4]);
      sortie.push_back(kHex[c & 0xF]);
    }
    sortie += "\"\nFIN\n";
  }
  return sortie;
}

}  // namespace thelvane::jsc
