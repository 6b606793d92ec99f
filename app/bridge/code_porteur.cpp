#include "code_porteur.h"

#include <cstdio>

#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "ressources.h"
#include "services_installables.h"

namespace {

// Without the shell's dialog the code counts as not given: the holder types it at the reader.
int32_t sans_dialogue(const DialogueCodePorteur&, int32_t*) { return 0; }

auto& saisie() {
  static thelvane::runtime::ServiceInstallable<SaisieCodePorteur_Fonction> s{
      "CodePorteur", "saisie", sans_dialogue};
  return s;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (saisie(), true);

}  // namespace

SaisieCodePorteur_Fonction CodePorteur_DefinirSaisie(SaisieCodePorteur_Fonction fonction) {
  return saisie().installer(fonction);
}

void SaisirCodePorteurCPS(int64_t, char* code) {
  DialogueCodePorteur d;
  d.proprietaire = Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) ? 0 : Fen_Principale();
  d.controle = ChaineVersEntierQuatre;
  int32_t valeur = 0;
  if (code == nullptr || saisie().en_place()(d, &valeur) != 1) return;
  // The field's check took exactly four characters; the code is written as four digits.
  if (valeur < 0 || valeur > 9999) return;
  std::snprintf(code, 5, "%04d", static_cast<int>(valeur));
  valeur = 0;
}
