// The business-script check of one group of workstation invoices (usTLAControleFacturesPdT): the
// script "KOB_TLA_ControleB2" counts the invoices of the group and their size. A script that
// cannot be called leaves the caller's count and size as they are and answers 0: the callers then
// see no invoice to move.
#include "appel_script.h"
#include "cadre_kob.h"
#include "pont_script.h"
#include "terminal_kob.h"

namespace kob {

Statut usTLAControleFacturesPdT(const char* pcIdentifiant, uint16_t usGroupe, uint8_t ucMode,
                                uint16_t* pusNbFactures, uint64_t* pulTaille) {
  KOB_GARDE();
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usTLAControleFacturesPdT >> IN");
  AppelScript appel;
  const EnvironnementScripts& env = environnement_scripts();
  jsval arguments[] = {AppelScript::texte(pcIdentifiant != nullptr ? pcIdentifiant : ""), INT_TO_JSVAL(usGroupe),
                       INT_TO_JSVAL(ucMode)};
  jsval resultat = JSVAL_VOID;
  Statut r = KOB_OK;
  if (env.contextJS == nullptr ||
      !KOB_LIE(JS_CallFunctionName)(env.contextJS, env.globalJS, "KOB_TLA_ControleB2", 3, arguments, &resultat) ||
      !JSVAL_IS_INT(resultat)) {
    tracer(MODULE_OPERATIONS, NIVEAU_ERREUR, "Erreur durant l'execution du script KOB_TLA_ControleB2");
  } else if (JSVAL_TO_INT(resultat) != 0) {
    r = static_cast<Statut>(JSVAL_TO_INT(resultat));
  } else if ((r = appel.statut_creation()) == KOB_OK) {
    int64_t nombre = 0, taille = 0;
    r = appel.lire_entier(0, &nombre);
    if (r == KOB_OK) r = appel.lire_entier(1, &taille);
    if (r == KOB_OK) {
      if (pusNbFactures != nullptr) *pusNbFactures = static_cast<uint16_t>(nombre);
      if (pulTaille != nullptr) *pulTaille = static_cast<uint64_t>(taille);
    }
  }
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usTLAControleFacturesPdT << OUT");
  tracer(MODULE_OPERATIONS, NIVEAU_INFO, "usResultat = 0x%04x", r);
  return r;
}

}  // namespace kob
