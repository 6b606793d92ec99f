/*
 * Binds three command codes to thin handlers over the web service and plugs the package download
 * into the installation's services, all from one installer call.
 */
#include "commandes_mises_a_jour.h"

#include "commande.h"
#include "coquille.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "installation.h"
#include "mises_a_jour.h"
#include "ressources_en_ligne.h"

namespace {

constexpr int32_t kChampErreur = 3;

void rechercher(int64_t fenetre, CodeCommande) { QelWeb_RechercherMiseAJour(fenetre, 1); }
void telecharger(int64_t fenetre, CodeCommande) { QelWeb_RechercherMiseAJour(fenetre, 0); }

void parametres_personnels(int64_t fenetre, CodeCommande) {
  // An attempt is enough: LectureCPSTentee at 1 passes even while ZonePS.utilise is still 0.
  if (LectureCPSTentee == 0 && ZonePS.utilise == 0) {
    const char* texte = "Carte CPS non lue : tenter au moins de la lire";
    AfficherChampPanneau(fenetre, kChampErreur, texte);
    KOB_Err_Message(fenetre, texte, "Param\xE8tres personnels", 8);
    return;
  }
  // Only a non-zero return leads to the install; 0 ends the command with no message from here.
  if (QelWeb_TelechargerParametres(fenetre) != 0) Params_Installer();
}

}  // namespace

void CommandesMisesAJour_Installer() {
  Commande_DefinirGestionnaire(157, rechercher);
  Commande_DefinirGestionnaire(158, telecharger);
  Commande_DefinirGestionnaire(159, parametres_personnels);
  // Setting an empty table hands back the current one, so its other entries survive when the
  // changed copy is put back.
  ServicesInstallation s = Installation_DefinirServices(ServicesInstallation{});
  s.MAJ_TelechargerPaquets = MAJ_TelechargerPaquets;
  Installation_DefinirServices(s);
}
