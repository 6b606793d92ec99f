// The return services installed into the batch commands.
#include "retours.h"

#include "arl_lots.h"
#include "commandes_lots.h"
#include "lots_en_erreur.h"
#include "reclamations.h"
#include "retour_fichier.h"

namespace {

// Nothing translated yet: only whether the file is empty (2, the box shown) or not (0).
constexpr int32_t kARLVide = 2;

int32_t suivant(int32_t cas, int64_t, int32_t noemie, uint8_t** zone, uint64_t* longueur,
                int32_t* fin) {
  const int32_t sorte = static_cast<int32_t>(noemie != 0 ? SorteRetour::noemie : SorteRetour::arl);
  return Retour_PrendreFichier(static_cast<uint16_t>(cas), zone, longueur, sorte, fin);
}

// The acknowledgement is set aside (renamed to its taken name) only once its batches are
// written: an empty one at once, one applied once every batch it names is on the disk.
int32_t traiter(int64_t fenetre, const uint8_t* arl, uint64_t longueur, const uint8_t* traduction,
                uint64_t taille) {
  if (traduction == nullptr) {
    if (ARL_EstVide(fenetre, arl, longueur) != 1) return 0;
    Retour_MarquerPris();
    return kARLVide;
  }
  const int32_t r = ARL_MettreAJourLots(fenetre, traduction, taille);
  Retour_MarquerPris();
  return r;
}

int32_t non_traites() { return ARL_EnAttente(); }

int32_t deverrouiller(int64_t fenetre) { return Lots_DeverrouillerSansARL(fenetre); }

int32_t reclamation(int64_t, const uint8_t* zone, uint64_t longueur) {
  return Reclamation_TraiterARL(zone, longueur);
}

}  // namespace

void Retours_Installer() {
  // Over what is in place: the members this unit does not serve keep their installations.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.ARL_Suivant = suivant;
  s.ARL_TraiterResultat = traiter;
  s.ARL_NombreNonTraites = non_traites;
  s.Reception_EnregistrerDate = Reception_EnregistrerDate;
  s.Reception_DeverrouillerLots = deverrouiller;
  s.Reclamation_TraiterARL = reclamation;
  CommandesLots_DefinirServices(s);
}
