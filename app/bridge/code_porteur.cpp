#include "code_porteur.h"

#include <cstdio>

#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "ressources.h"

namespace {

SaisieCodePorteur_Fonction& saisie() {
  static SaisieCodePorteur_Fonction f = nullptr;
  return f;
}

}  // namespace

SaisieCodePorteur_Fonction CodePorteur_DefinirSaisie(SaisieCodePorteur_Fonction fonction) {
  const SaisieCodePorteur_Fonction avant = saisie();
  saisie() = fonction;
  return avant;
}

void SaisirCodePorteurCPS(int64_t, char* code) {
  DialogueCodePorteur d;
  d.proprietaire = Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) ? 0 : Fen_Principale();
  d.controle = ChaineVersEntierQuatre;
  int32_t valeur = 0;
  if (saisie() == nullptr || code == nullptr || saisie()(d, &valeur) != 1) return;
  // The field's check took exactly four characters; the code is written as four digits.
  if (valeur < 0 || valeur > 9999) return;
  std::snprintf(code, 5, "%04d", static_cast<int>(valeur));
  valeur = 0;
}
