// KOB_DechargerFSETLA: the invoices made on the portable reader terminal, unloaded in their
// ciphered form, each as one group 72 (dechargement_fse.h). What this form adds to the shared
// loop is fleet tracking: the terminal's configuration article asked before the session (read
// from the reader, without the workstation versions; a failure leaves it empty and is not
// reported), and the approval characters 6 to 17 kept as component type 18's version file in the
// working directory.
#include <string>

#include "allocation_kob.h"
#include "cadre_operation.h"
#include "dechargement_fse.h"
#include "dechargement_tla.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

namespace dechargement_fse {

void demander_article(const dechargement::Ressources& res, Parc* parc) {
  constexpr int LIRE_LECTEUR = 1, SANS_VERSIONS = 0;
  if (usSPDonneArticleConfiguration(res.nom_ps, LIRE_LECTEUR, SANS_VERSIONS, &parc->article, &parc->lg_article,
                                    res.parc) != KOB_OK) {
    tracer(MODULE_OPERATIONS, NIVEAU_DEBUG, "Pas d'article de configuration pour le lecteur");
    liberer(parc->article);
    parc->article = nullptr;
    parc->lg_article = 0;
  }
}

Statut ecrire_agrement(const std::string& homologation) {
  if (homologation.size() < POSITION_AGREMENT + TAILLE_AGREMENT) return KOB_ERR_REPONSE_LECTEUR;
  const std::string agrement = homologation.substr(POSITION_AGREMENT, TAILLE_AGREMENT);
  return usEcrireComposantNomFichier(COMPOSANT_AGREMENT_TLA, agrement.c_str(),
                                     etat_initialisation().pcRepertoireTravail);
}

}  // namespace dechargement_fse

Statut usLECDechargerFSETLA(const dechargement::Ressources& res, const char* pcCodePorteur, const char* pcNumFact,
                            ZData* ptZDataOut) {
  dechargement_fse::Parc parc;
  dechargement_fse::Forme f = dechargement_fse::FORME_CHIFFREE;
  f.parc = &parc;
  return dechargement_fse::decharger(f, res, pcCodePorteur, pcNumFact, ptZDataOut);
}

}  // namespace kob

uint16_t KOB_DechargerFSETLA(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                             const char* pcCodePorteur, const char* pcNumFact, int16_t* psNbZDataOut,
                             uint8_t** TZDataOut, uint64_t* TTailleZoneOut) {
  return kob::dechargement::entree_dechargement("KOB_DechargerFSETLA", pcNomRessourcePS, pcNomRessourceLecteur,
                                                pcCodePorteur, pcNumFact, psNbZDataOut, TZDataOut,
                                                TTailleZoneOut, kob::usLECDechargerFSETLA, true);
}
