// The error reporter: the engine's messages of a context go to the traces (category "COMMUN",
// module 8), the source line framed by the location prefix and a marker under the token.
#include <cstring>
#include <string>
#include <string_view>

#include "hote.h"

namespace ms {

namespace {

// The texts built around the source line hold at most this many bytes, terminator included;
// longer ones are cut.
constexpr std::size_t TAILLE_TEXTE_RAPPORT = 2000;

std::string borne(std::string texte) {
  if (texte.size() >= TAILLE_TEXTE_RAPPORT) texte.resize(TAILLE_TEXTE_RAPPORT - 1);
  return texte;
}

std::string prefixe(const JSErrorReport& rapport) {
  std::string p;
  if (rapport.filename != nullptr) p = std::string(rapport.filename) + ":";
  if (rapport.lineno != 0) p += std::to_string(rapport.lineno) + ": ";
  if (rapport.flags & JSREPORT_WARNING) {
    if (rapport.flags & JSREPORT_STRICT) p += "strict ";
    p += "warning: ";
  }
  return p;
}

}  // namespace

void rapporteur_erreurs(JSContext*, const char* message, JSErrorReport* rapport) {
  tracer(mc::kNiveauErreur, "errorReporter  >> IN");
  const std::string_view texte = message != nullptr ? message : "";
  if (rapport == nullptr) {
    tracer(mc::kNiveauErreur, "%s\n", std::string(texte).c_str());
    tracer(mc::kNiveauErreur, " errorReporter \n");
    return;
  }
  const std::string p = borne(prefixe(*rapport));

  // Every line of the message but the last after the prefix, then the prefix alone and the
  // last line.
  std::size_t debut = 0;
  for (std::size_t fin = texte.find('\n'); fin != std::string_view::npos;
       fin = texte.find('\n', debut)) {
    tracer(mc::kNiveauDebug, "%s%s", p.c_str(), std::string(texte.substr(debut, fin - debut)).c_str());
    debut = fin + 1;
  }
  if (!p.empty()) tracer(mc::kNiveauDebug, "%s", p.c_str());
  tracer(mc::kNiveauDebug, "%s\n", std::string(texte.substr(debut)).c_str());

  if (rapport->linebuf != nullptr) {
    const std::string_view ligne(rapport->linebuf);
    const bool saut = !ligne.empty() && ligne.back() == '\n';
    const std::string cadre =
        borne(":\n" + p + std::string(ligne) + (saut ? "" : "\n") + p);
    tracer(mc::kNiveauDebug, "%s", cadre.c_str());
    // One '.' per character of the source line before the token (the token pointer is used
    // only when it points into the line).
    std::size_t avant = 0;
    if (rapport->tokenptr != nullptr && rapport->tokenptr >= rapport->linebuf &&
        rapport->tokenptr <= rapport->linebuf + ligne.size())
      avant = static_cast<std::size_t>(rapport->tokenptr - rapport->linebuf);
    const std::string marque = borne(std::string(avant, '.') + "^\n");
    tracer(mc::kNiveauDebug, "%s", marque.c_str());
  } else {
    tracer(mc::kNiveauDebug, "\n");
  }
  if (!(rapport->flags & JSREPORT_WARNING)) gExitCode = 3;
  tracer(mc::kNiveauInfo, "errorReporter << OUT \n");
}

}  // namespace ms
