// The application's window run as the program runs it ("--fenetre": the GTK shell, its main loop
// and the application's worker), with one more thread that stands for a worker asking for the
// CPS card's holder code. The window tests drive it through its standard input, one line each:
//
//   saisir quatre   the holder-code panel with the code dialog's check (exactly four digits)
//   saisir entier   the same panel with a check that takes any integer
//   masquer         hides the application (as a host program asks it)
//   montrer         brings it back (code 9)
//
// Each panel's outcome is printed as "Panneau : resultat=<r> valeur=<v>", the value -1 when the
// panel set none.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "code_porteur.h"
#include "code_porteur_panneau.h"
#include "coquille.h"
#include "coquille_gtk.h"
#include "dates_nombres.h"

namespace {

void saisir(int (*controle)(char*, int32_t*)) {
  DialogueCodePorteur dialogue;
  dialogue.proprietaire = 0;
  dialogue.controle = controle;
  int32_t valeur = -1;
  const int32_t resultat = CodePorteur_SaisirPanneau(dialogue, &valeur);
  std::printf("Panneau : resultat=%d valeur=%d\n", static_cast<int>(resultat),
              static_cast<int>(valeur));
  std::fflush(stdout);
}

void lire_demandes() {
  for (std::string ligne; std::getline(std::cin, ligne);) {
    if (ligne == "saisir quatre") {
      saisir(ChaineVersEntierQuatre);
    } else if (ligne == "saisir entier") {
      saisir(Controle_EntierLong);
    } else if (ligne == "masquer") {
      MasquerApplication(0);
    } else if (ligne == "montrer") {
      AfficherApplication(0, 9);
    } else {
      std::fprintf(stderr, "Demande inconnue : %s\n", ligne.c_str());
      continue;
    }
    std::printf("Fait : %s\n", ligne.c_str());
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The demands come once the window is up: the test waits for it before it writes any.
  std::thread(lire_demandes).detach();
  return thelvane::coquille::Fenetre_Executer(argc, argv);
}
