#include "definition_commande.h"

#include <cstring>

#include "chemins.h"
#include "commande.h"
#include "erreurs_kob.h"
#include "mode_commande.h"
#include "profils.h"
#include "retour.h"

namespace {

// Flags of the modes that may start while an interactive command runs.
constexpr uint64_t kModesConcurrents = 0x3800;

}  // namespace

int32_t DefinirModeCommande(int64_t, uint64_t drapeaux) {
  const bool simple =
      (drapeaux & kModesConcurrents) == 0 && static_cast<int32_t>(drapeaux) >= 0;
  if (simple && Interact_en_cours != 0) return 0;
  Mode_KOB |= drapeaux;
  ModeCommandeActif = Mode_KOB;
  ErreurRetenue.presente = 0;
  Retour_OublierEchec();
  if ((drapeaux & kModeCommandeHote) != 0 && drapeaux != kModeCommandeHote) Interact_en_cours = 1;
  // A request's settings are the main profile's as the disk has them: another program may
  // have edited it since the last request (one stat while it has not).
  Ini_Revalider(Chemin_ProfilPrincipal());
  SignalerDebutExecution('X');
  EffacerCodeRetour();
  EffacerErreurs();
  return 1;
}

void DefinirParametreCommande(int64_t, const char* texte) {
  const std::size_t n = texte == nullptr ? 0 : strnlen(texte, kTailleParamKOB - 1);
  if (n > 0) std::memcpy(szParam_KOB, texte, n);
  szParam_KOB[n] = '\0';
  LettreSousCommande = 0;
}
