#include "code_porteur.h"

#include <cstdio>

#include "dates_nombres.h"
#include "fenetres_texte.h"
#include "ressources.h"
#include "services_installables.h"

namespace {

struct ServicesCodePorteur {
  SaisieCodePorteur_Fonction saisie = nullptr;
};

// Without the shell's dialog the code counts as not given: the holder types it at the reader.
int32_t sans_dialogue(const DialogueCodePorteur&, int32_t*) { return 0; }

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "CodePorteur", ServicesCodePorteur{sans_dialogue},
      thelvane::runtime::Service{"saisie", &ServicesCodePorteur::saisie}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

}  // namespace

SaisieCodePorteur_Fonction CodePorteur_DefinirSaisie(SaisieCodePorteur_Fonction fonction) {
  const SaisieCodePorteur_Fonction avant = famille().installes().saisie;
  famille().installer(ServicesCodePorteur{fonction});
  return avant;
}

void SaisirCodePorteurCPS(int64_t, char* code) {
  DialogueCodePorteur d;
  d.proprietaire = Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) ? 0 : Fen_Principale();
  d.controle = ChaineVersEntierQuatre;
  int32_t valeur = 0;
  if (code == nullptr || famille().en_place().saisie(d, &valeur) != 1) return;
  // The field's check took exactly four characters; the code is written as four digits.
  if (valeur < 0 || valeur > 9999) return;
  std::snprintf(code, 5, "%04d", static_cast<int>(valeur));
  valeur = 0;
}
