/*
 * Calls functions of the JavaScript environment from C++ and hands memory zones to the scripts. A
 * call object first creates the output parameter object, then runs a function whose integer result
 * becomes the status; the typed readers fetch values from that object by index, so they are useful
 * only after the call. A zone object holds the number of one registered zone at a time, and its
 * buffer can be read back through that number. Both work on the context and global object returned
 * by environnement_scripts().
 */
#include "appel_script.h"

#include "cadre_kob.h"
#include "hote_script.h"
#include "pont_script.h"
#include "zone_memoire.h"

namespace kob {

AppelScript::AppelScript() {
  const EnvironnementScripts& env = environnement_scripts();
  // A constructor has no status to return, so the result is kept and appeler() gives it back
  // before running anything.
  creation_ = KOB_LIE(MS_usCreerParametresSortie)(env.contextJS, env.globalJS, PARAMETRES_SORTIE,
                                                  &parametres_);
}

AppelScript::~AppelScript() {
  // The engine knows a root by its address, here that of the member itself, so the object must not
  // move between construction and destruction.
  if (parametres_ != nullptr) KOB_LIE(JS_RemoveRoot)(environnement_scripts().contextJS, &parametres_);
}

Statut AppelScript::appeler(const char* nom, std::initializer_list<jsval> arguments,
                            const char* nom_trace, bool espace_final) {
  if (creation_ != KOB_OK) return creation_;
  const EnvironnementScripts& env = environnement_scripts();
  // At most 16 arguments reach the script.
  jsval args[16] = {};
  uintN n = 0;
  for (jsval a : arguments)
    if (n < 16) args[n++] = a;
  jsval resultat = JSVAL_VOID;
  // A script that ends without an integer result, for example with undefined, counts as a failed
  // execution just like one that throws.
  if (!KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, nom, n, args, &resultat) ||
      !JSVAL_IS_INT(resultat)) {
    tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "Erreur durant l'execution du script %s%s",
           nom_trace != nullptr ? nom_trace : nom, espace_final ? " " : "");
    return KOB_ERR_EXECUTION_SCRIPT;
  }
  return static_cast<Statut>(JSVAL_TO_INT(resultat));
}

// The copy stops at the first zero byte. If the engine cannot allocate the string, the script
// receives undefined.
jsval AppelScript::texte(const std::string& valeur) {
  JSString* s = KOB_LIE(JS_NewStringCopyZ)(environnement_scripts().contextJS, valeur.c_str());
  return s == nullptr ? JSVAL_VOID : STRING_TO_JSVAL(s);
}

Statut AppelScript::lire(uint8_t indice, jsval* valeur) const {
  if (parametres_ == nullptr) return KOB_ERR_EXECUTION_SCRIPT;
  return KOB_LIE(MS_usLireParametreSortie)(environnement_scripts().contextJS, parametres_, indice,
                                           valeur);
}

Statut AppelScript::lire_entier(uint8_t indice, int64_t* valeur) const {
  jsval v = JSVAL_VOID;
  if (const Statut s = lire(indice, &v); s != KOB_OK) return s;
  if (JSVAL_IS_INT(v)) {
    *valeur = JSVAL_TO_INT(v);
  } else if (JSVAL_IS_DOUBLE(v)) {
    // Amounts and volumes may leave the engine's small integers; a fraction is dropped.
    const double d = *JSVAL_TO_DOUBLE(v);
    // Written as a negation so that NaN, which fails both comparisons, is refused too. The bounds
    // lie just inside the 64-bit range, which keeps the cast defined: 1234.9 gives 1234, 1e19 is
    // an error.
    if (!(d > -9.2e18 && d < 9.2e18)) return KOB_ERR_EXECUTION_SCRIPT;
    *valeur = static_cast<int64_t>(d);
  } else {
    return KOB_ERR_EXECUTION_SCRIPT;
  }
  return KOB_OK;
}

Statut AppelScript::lire_booleen(uint8_t indice, bool* valeur) const {
  jsval v = JSVAL_VOID;
  if (const Statut s = lire(indice, &v); s != KOB_OK) return s;
  // Integers are accepted as well, non-zero being true; doubles and strings are refused.
  if (JSVAL_IS_BOOLEAN(v))
    *valeur = JSVAL_TO_BOOLEAN(v) != 0;
  else if (JSVAL_IS_INT(v))
    *valeur = JSVAL_TO_INT(v) != 0;
  else
    return KOB_ERR_EXECUTION_SCRIPT;
  return KOB_OK;
}

Statut AppelScript::lire_presence(uint8_t indice) const {
  jsval v = JSVAL_VOID;
  if (const Statut s = lire(indice, &v); s != KOB_OK) return s;
  // Only undefined counts as absent: null, 0 and false are present.
  return JSVAL_IS_VOID(v) ? KOB_ERR_EXECUTION_SCRIPT : KOB_OK;
}

Statut AppelScript::lire_texte(uint8_t indice, std::string* valeur) const {
  jsval v = JSVAL_VOID;
  if (const Statut s = lire(indice, &v); s != KOB_OK) return s;
  // Converts whatever the type: the number 12 reads as "12", and undefined as the text
  // "undefined", which lire_presence() can rule out beforehand.
  JSString* chaine = KOB_LIE(JS_ValueToString)(environnement_scripts().contextJS, v);
  const char* octets = chaine != nullptr ? KOB_LIE(JS_GetStringBytes)(chaine) : nullptr;
  if (octets == nullptr) return KOB_ERR_EXECUTION_SCRIPT;
  *valeur = octets;
  return KOB_OK;
}

Statut ZoneScript::enregistrer(uint8_t* pucBuffer, uint64_t szTaille, int32_t lMode,
                               const char* pcNom) {
  // Releases the previous zone first, since its number is about to be overwritten.
  liberer();
  JSObject* objet = nullptr;
  const Statut s = usScriptInitialiserZoneMemoire(pucBuffer, szTaille, lMode, pcNom, &numero_, &objet);
  // After a failure no number is kept, so liberer() has nothing to release.
  if (s != KOB_OK) numero_ = AUCUNE;
  // The zone stays reachable as a global of the scripts.
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(environnement_scripts().contextJS, &objet);
  return s;
}

Statut ZoneScript::enregistrer_vide(uint8_t* pucBuffer, uint64_t szTaille, const char* pcNom) {
  liberer();
  Statut s = KOB_LIE(MC_usInitialiserZoneMemoireNonPlein)(pucBuffer, szTaille, 0, &numero_, 0);
  if (s != KOB_OK) {
    numero_ = AUCUNE;
    return s;
  }
  return exposer(pcNom);
}

Statut ZoneScript::enregistrer_groupes(uint8_t* pucBuffer, uint64_t szTaille, uint64_t szEcrit,
                                       const char* pcNom) {
  liberer();
  constexpr int STRUCTUREE = 1;
  // Unlike enregistrer_vide(), starts with szEcrit bytes already counted as written.
  Statut s = KOB_LIE(MC_usInitialiserZoneMemoireNonPlein)(pucBuffer, szTaille, szEcrit, &numero_, STRUCTUREE);
  if (s != KOB_OK) {
    numero_ = AUCUNE;
    return s;
  }
  return exposer(pcNom);
}

Statut ZoneScript::lire_buffer(uint8_t** ppucBuffer, uint64_t* pszEcrit) const {
  size_t lg = 0;
  uint8_t* buffer = nullptr;
  const Statut s = KOB_LIE(MC_pucLireBuffer)(numero_, &lg, &buffer);
  if (s != KOB_OK) return s;
  if (ppucBuffer != nullptr) *ppucBuffer = buffer;
  if (pszEcrit != nullptr) *pszEcrit = lg;
  return KOB_OK;
}

Statut ZoneScript::exposer(const char* pcNom) {
  const EnvironnementScripts& env = environnement_scripts();
  JSObject* objet = nullptr;
  const Statut s =
      KOB_LIE(MS_usInitialiserZoneMemoire)(env.contextJS, env.globalJS, pcNom, numero_, &objet);
  // The root is dropped before the status is looked at, so the failure path does not leave it
  // behind.
  if (objet != nullptr) KOB_LIE(JS_RemoveRoot)(env.contextJS, &objet);
  // A zone the scripts cannot reach is not kept.
  if (s != KOB_OK) liberer();
  return s;
}

Statut ZoneScript::liberer() {
  if (numero_ == AUCUNE) return KOB_OK;
  const Statut s = KOB_LIE(MC_usLibererZoneMemoire)(numero_);
  // Forgotten even when the release fails, so a second call returns KOB_OK without releasing the
  // same number again.
  numero_ = AUCUNE;
  return s;
}

}  // namespace kob
