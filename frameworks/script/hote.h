#pragma once
// The script host's own state and the helpers its units share.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "hote_script.h"
#include "liaison.h"
#include "trace_front.h"

namespace ms {

// Version of the host, and the component numbers of the versions it records.
inline constexpr char VERSION_HOTE[5] = "0204";
inline constexpr uint8_t COMPOSANT_FICHIER_SCRIPTS = 94;
inline constexpr uint8_t COMPOSANT_HOTE = 95;
inline constexpr uint8_t COMPOSANT_MOTEUR = 96;

inline constexpr const char* SECTION_COMMUN = "commun";
inline constexpr const char* RUBRIQUE_REPERTOIRE_TABLE = "RepertoireTable";
inline constexpr const char* SCRIPT_COMMUN = "scripts.sms";

// Traces of the host: category "COMMUN", module 8.
inline constexpr int MODULE_SCRIPTS = 8;

// The objects an environment keeps alive from its creation to its release; the engine holds
// the addresses of these members as roots, so each environment has its own, at a fixed place.
struct RacinesEnvironnement {
  JSObject* trace = nullptr;
  JSObject* sorties = nullptr;
  // The prototype holding the zone objects' methods, made at the environment's first zone:
  // each zone object is defined again at every script call and takes its methods from it.
  JSObject* modele_zone = nullptr;
};

struct EtatHote {
  uint16_t NbInit = 0;
  uint16_t NumFichierScriptCommun = 0;
  int32_t bActivationTrace = 0;
  JSClass Standard = {"standard", 0, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, {}};
  std::map<JSContext*, std::unique_ptr<RacinesEnvironnement>> environnements;
};

EtatHote& etat_hote();

// Writes one trace line of the host while traces are on.
template <typename... Valeurs>
void tracer(int niveau, const char* format, Valeurs... valeurs) {
  if (!etat_hote().bActivationTrace) return;
  if (auto ecrire = smc::MC_TraceEcrire()) ecrire(mc::kCategorie, MODULE_SCRIPTS, niveau, format, valeurs...);
}

// The error reporter installed on every context.
void rapporteur_erreurs(JSContext* cx, const char* message, JSErrorReport* rapport);

// Function tables given to scripts (null-name terminated).
JSFunctionSpec* fonctions_trace();
JSFunctionSpec* fonctions_zone();

// Makes a native fail with the integer `statut` as the exception the script sees.
JSBool echouer(JSContext* cx, uint16_t statut);

// The value as text (its bytes, one per character); false when the engine cannot convert it.
bool texte_de(JSContext* cx, jsval valeur, std::string& texte);

// An integer argument: the engine's integer, or the number another value converts to
// (0 when it converts to none).
int entier_de(JSContext* cx, jsval valeur);

// Sets element `index` of the "tableau" of an output-parameter object.
uint16_t ecrire_parametre(JSContext* cx, JSObject* objet, uint8_t index, jsval valeur);

}  // namespace ms
