// The trace front: starts the traces of a framework (configuration directory, default
// appender "<module>.log"), writes "[Module %d] " lines at the front's levels and stops them.
#include "trace_front.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "facade.h"
#include "korum.h"
#include "log4c.h"

// Both start functions end in demarrer(), which initialises the library through the facade and
// raises this flag; MC_ArretTraces() lowers it. Writers prefix the module number and hand the text
// to the facade without consulting the flag, which only MC_bTraceActive() reports.
int32_t bActivationTrace = 0;

namespace {

constexpr size_t kLongueurNomModule = 15;
constexpr size_t kLongueurRepertoire = 255;
constexpr unsigned long kTailleCleKorum = 1024;
// An unformatted text is cut where its prefixed form would pass 5099 characters.
constexpr size_t kLongueurNonFormate = 5099;
constexpr const char* kAppenderParDefaut = "kob.log";

// Front levels: 0 nothing, 1 INFO, 2 DEBUG, 3 WARN, any other ERROR.
void ecrire_au_niveau(const char* categorie, int niveau, const std::string& texte) {
  switch (niveau) {
    case 0: return;
    // Passing the text through "%s" keeps a percent sign in it from being read as a conversion.
    case 1: LOG4C_INFO(categorie, "%s", texte.c_str()); return;
    case 2: LOG4C_DEBUG(categorie, "%s", texte.c_str()); return;
    case 3: LOG4C_WARN(categorie, "%s", texte.c_str()); return;
    default: LOG4C_ERROR(categorie, "%s", texte.c_str()); return;
  }
}

std::string prefixe_module(int module) { return "[Module " + std::to_string(module) + "] "; }

// A name or directory beyond the front's limits is cut to them.
std::string borne(const char* texte, size_t longueur_max) {
  if (!texte) return {};
  return std::string(std::string_view(texte).substr(0, longueur_max));
}

// repertoire_nul carries what the string cannot: borne() turns a null directory into an empty one.
// Module "abc" gives "abc.log", a null or empty name gives the default, and a 20-character name is
// cut to 15 before the suffix.
uint16_t demarrer(const std::string& repertoire, const char* nom_module, bool repertoire_nul) {
  const std::string module = borne(nom_module, kLongueurNomModule);
  const std::string appender = module.empty() ? kAppenderParDefaut : module + ".log";
  const int resultat = LOG4C_INIT(repertoire_nul ? nullptr : repertoire.c_str(), appender.c_str());
  LOG4C_CREATE_LOG_DIRECTORY(nom_module ? module.c_str() : nullptr);
  bActivationTrace = 1;
  // Only the low 16 bits are returned, so -1 reaches the caller as 65535.
  return static_cast<uint16_t>(resultat & 0xFFFF);
}

}  // namespace

uint16_t MC_usActiverTrace(const char* pcNomModule, const char* pcRepertoireConfig) {
  std::string repertoire;
  // A null, empty or one-character directory, such as ".", falls back to the configured value.
  if (pcRepertoireConfig && std::string_view(pcRepertoireConfig).size() >= 2) {
    repertoire = borne(pcRepertoireConfig, kLongueurRepertoire);
  } else {
    // The extra zero byte keeps the value terminated even if all 1024 characters are filled.
    std::string valeur(kTailleCleKorum + 1, '\0');
    MC_ulLireChaineKorum("commun", "RepertoireConfigTrace", valeur.data(), kTailleCleKorum);
    valeur.resize(std::string_view(valeur.c_str()).size());
    repertoire = borne(valeur.c_str(), kLongueurRepertoire);
  }
  return demarrer(repertoire, pcNomModule, false);
}

uint16_t MC_InitialiserTraces(const char* pcRepertoireConfig, const char* pcNomModule) {
  return demarrer(borne(pcRepertoireConfig, kLongueurRepertoire), pcNomModule,
                  pcRepertoireConfig == nullptr);
}

void MC_ArretTraces(void) {
  // Lowered first, so the front already reports inactive while the library terminates.
  bActivationTrace = 0;
  LOG4C_TERMINATE();
}

int32_t MC_bTraceActive(void) { return bActivationTrace; }

void MC_TraceEcrire(const char* pcCategorie, int iModule, int iNiveau, const char* pcFormat, ...) {
  if (!pcFormat || iNiveau == 0) return;
  va_list args;
  va_start(args, pcFormat);
  va_list copie;
  // The measuring pass consumes its argument list, so it works on a copy and leaves args for the
  // real formatting.
  va_copy(copie, args);
  const int longueur = std::vsnprintf(nullptr, 0, pcFormat, copie);
  va_end(copie);
  std::string message;
  if (longueur > 0) {
    // One more byte for the terminator, dropped afterwards: "abc" goes 3, 4, 3. With a zero or
    // negative length the prefix is written alone.
    message.resize(static_cast<size_t>(longueur) + 1);
    std::vsnprintf(message.data(), message.size(), pcFormat, args);
    message.resize(static_cast<size_t>(longueur));
  }
  va_end(args);
  ecrire_au_niveau(pcCategorie, iNiveau, prefixe_module(iModule) + message);
}

// Here iPriorite goes to the facade as given, not through the front's levels.
void MC_TraceEcrireUnformated(const char* pcCategorie, int iModule, int iPriorite,
                              const char* pcTexte) {
  if (!pcTexte) return;
  std::string texte = prefixe_module(iModule) + pcTexte;
  // The prefix counts in the limit: "[Module 7] " takes 11 characters, leaving 5088 for the text.
  if (texte.size() > kLongueurNonFormate) texte.resize(kLongueurNonFormate);
  LOG4C_UNFORMATED(pcCategorie, iPriorite, texte.c_str());
}

// Accepts any arguments and writes nothing, as does the next function.
void MC_TraceEcrire2(...) {}
void MC_TraceEcrireBinaire(...) {}
