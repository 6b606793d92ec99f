#include "commandes_lecteurs.h"

#include <cstdio>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "lecteurs_pcsc.h"
#include "scanner.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
constexpr CodeCommande kDefinirRessources = 924;
constexpr CodeCommande kRessourceCps = 925;
constexpr CodeCommande kRessourceOrbile = 825;
constexpr CodeCommande kDatamatrixDouchette = 949;
// The datamatrix feeds the complementary-insurer data of the patient: the guard speaks under
// the title of that entry.
const char* const kTitreDonneesAMC = "Saisie des données AMC"_w1252.c_str();

// 924: the readers chosen in the dialog; the card read before came from the former readers, so
// once the choice is confirmed the practitioner is asked to read the card again.
void definir_ressources(int64_t fenetre, CodeCommande) {
  if (DefinirRessourcesLecteur(fenetre) == 0) return;
  AfficherChampPanneau(fenetre, kChampMessage, "Introduisez et lisez une carte PS...");
}

// 925: the first reader holding a CPS card becomes the practitioner reader resource.
void rechercher_ressource_cps(int64_t fenetre, CodeCommande) {
  const int32_t trouvee = Cps_ChoisirRessource(fenetre);
  // With a window the search showed its outcome itself; without the billing framework it
  // searches nothing and says nothing.
  if (fenetre != 0 || Handle_KOB() == nullptr) return;
  if (trouvee == 0) {
    AfficherChampPanneau(fenetre, kChampErreur, "Aucune ressource CPS identifiée"_w1252.c_str());
    return;
  }
  char nom[kTailleRessourceLecteur] = {};
  LireRessourcePS(nom, sizeof nom, Chemin_ProfilPrincipal());
  char texte[kTailleRessourceLecteur + 64];
  std::snprintf(texte, sizeof texte, "Ressource PCSC de CPS \"%s\" sélectionnée"_w1252.c_str(),
                nom);
  AfficherChampPanneau(fenetre, kChampMessage, texte);
}

// 825: the first reader holding a patient card becomes the patient-card reader resource.
void rechercher_ressource_orbile(int64_t fenetre, CodeCommande) {
  const int32_t trouvee = Pcsc_DetecterLecteurOrbile(fenetre);
  if (fenetre != 0 || trouvee != 0) return;
  AfficherChampPanneau(fenetre, kChampErreur,
                       "Aucune ressource Carte Orbile identifiée"_w1252.c_str());
}

// 949: the hand scanner's datamatrix, for the patient in place.
void acquerir_datamatrix(int64_t fenetre, CodeCommande) {
  if (Garde_Patient(fenetre, kTitreDonneesAMC) == 0) return;
  Scanner_AcquerirDatamatrix(fenetre);
}

}  // namespace

void CommandesLecteurs_Installer() {
  Commande_DefinirGestionnaire(kDefinirRessources, definir_ressources);
  Commande_DefinirGestionnaire(kRessourceCps, rechercher_ressource_cps);
  Commande_DefinirGestionnaire(kRessourceOrbile, rechercher_ressource_orbile);
  Commande_DefinirGestionnaire(kDatamatrixDouchette, acquerir_datamatrix);
}
