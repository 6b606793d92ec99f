#include "code_porteur_panneau.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "coquille.h"

namespace {

constexpr std::size_t kTailleCode = 8;  // 7 characters and a NUL

// What the two threads share while a panel is up: flags written by one side, read by the other,
// and the code text the main thread fills as the panel goes.
struct EtatPanneau {
  std::atomic<int32_t> occupe{0};
  std::atomic<int32_t> resultat{0};
  std::atomic<int32_t> echap{0};
  char code[kTailleCode] = {};
};

EtatPanneau& etat() {
  static EtatPanneau e;
  return e;
}

void effacer_code() {
  volatile char* p = etat().code;
  for (std::size_t i = 0; i < kTailleCode; ++i) p[i] = '\0';
}

void valider() {
  etat().resultat = 1;
  etat().occupe = 0;
}
void sur_bouton(int32_t tag) {
  if (tag == 1) valider();
}
void sur_echap() { etat().echap = 1; }

// Main thread, as the panel goes: the secure field's text, when it has at most 7 characters.
void garder_texte(const char* texte) {
  effacer_code();
  if (texte != nullptr && std::strlen(texte) < kTailleCode)
    std::memcpy(etat().code, texte, std::strlen(texte));
  etat().occupe = 0;
}

void attendre_fin_ou_echap() {
  while (etat().occupe.load() != 0 && etat().echap.load() == 0) ::usleep(1000);
}

}  // namespace

int32_t CodePorteur_SaisirPanneau(const DialogueCodePorteur& dialogue, int32_t* valeur) {
  EtatPanneau& e = etat();
  e.echap = 0;
  e.resultat = 0;
  effacer_code();
  thelvane::coquille::RappelsPanneauCode rappels;
  rappels.entree = valider;
  rappels.bouton = sur_bouton;
  rappels.echap = sur_echap;
  e.occupe = 1;
  thelvane::coquille::active().montrer_panneau_code(rappels);
  attendre_fin_ou_echap();
  if (e.echap.load() != 0) e.resultat = 0;

  e.echap = 0;
  e.occupe = 1;
  thelvane::coquille::active().retirer_panneau_code(garder_texte);
  while (e.occupe.load() != 0) ::usleep(1000);

  int32_t resultat = e.resultat.load();
  if (resultat == 1) {
    int32_t lu = 0;
    if (dialogue.controle == nullptr || dialogue.controle(e.code, &lu) != 0) {
      resultat = 0;
    } else if (valeur != nullptr) {
      *valeur = lu;
    }
  }
  effacer_code();
  e.resultat = 0;
  return resultat;
}
