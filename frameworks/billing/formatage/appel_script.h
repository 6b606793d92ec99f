#pragma once
// What the three formatting operations share to reach the business scripts of scripts.kob: one
// call of a named script function with its output-parameter array "ParametresSortie", and one
// buffer made visible to the scripts as a named memory zone for the time of a step.
//
// A script call answers 0, the script's own non-zero integer result (a status passed on as it
// is), or 0xFFFF when the engine could not run it (the trace "Erreur durant l'execution du
// script <name> " at level 5 names the script, or the step, given by the caller; the invoice
// steps write it without its final space). Output parameters are read in order; each read
// answers the script host's status, or 0xFFFF for a value of the wrong kind. Texts are copied
// out of the engine at once.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "jsapi.h"
#include "statuts_kob.h"

namespace kob {

class AppelScript {
 public:
  // Creates "ParametresSortie" (statut_creation() tells whether it could).
  AppelScript();
  ~AppelScript();
  AppelScript(const AppelScript&) = delete;
  AppelScript& operator=(const AppelScript&) = delete;

  Statut statut_creation() const { return creation_; }
  // Runs the function with the arguments; `nom_trace` names it in the error trace (the
  // function's own name when null).
  Statut appeler(const char* nom, std::initializer_list<jsval> arguments,
                 const char* nom_trace = nullptr, bool espace_final = true);
  // An engine text holding a copy of the characters (a void value when the engine refuses).
  static jsval texte(const std::string& valeur);

  Statut lire_entier(uint8_t indice, int64_t* valeur) const;
  Statut lire_booleen(uint8_t indice, bool* valeur) const;
  Statut lire_texte(uint8_t indice, std::string* valeur) const;
  // 0 when the script gave the parameter a value (of any kind), 0xFFFF when it left it void.
  Statut lire_presence(uint8_t indice) const;

 private:
  Statut lire(uint8_t indice, jsval* valeur) const;
  JSObject* parametres_ = nullptr;
  Statut creation_ = KOB_OK;
};

// A buffer registered as a memory zone of the common services and exposed to the scripts under
// a name; the registration ends with liberer() or with the object. The buffer stays the
// caller's.
class ZoneScript {
 public:
  ZoneScript() = default;
  ~ZoneScript() { liberer(); }
  ZoneScript(const ZoneScript&) = delete;
  ZoneScript& operator=(const ZoneScript&) = delete;

  // lMode 1: a structured zone (groups and fields), read from its start; 0: raw bytes.
  Statut enregistrer(uint8_t* pucBuffer, uint64_t szTaille, int32_t lMode, const char* pcNom);
  // A raw zone over the buffer holding no data yet (the scripts write into it).
  Statut enregistrer_vide(uint8_t* pucBuffer, uint64_t szTaille, const char* pcNom);
  // A zone of groups over the buffer whose first `szEcrit` bytes hold groups already (0: none):
  // the scripts append groups and fields behind them, and may resize it.
  Statut enregistrer_groupes(uint8_t* pucBuffer, uint64_t szTaille, uint64_t szEcrit, const char* pcNom);
  // The zone's current block and the bytes it holds: a script that resized the zone left
  // another block (the one given was then freed).
  Statut lire_buffer(uint8_t** ppucBuffer, uint64_t* pszEcrit) const;
  // Ends the registration; its status (0 when there was none).
  Statut liberer();

  uint16_t numero() const { return numero_; }
  uint16_t* adresse_numero() { return &numero_; }
  bool enregistree() const { return numero_ != AUCUNE; }

  static constexpr uint16_t AUCUNE = 0xFF;

 private:
  Statut exposer(const char* pcNom);
  uint16_t numero_ = AUCUNE;
};

}  // namespace kob
