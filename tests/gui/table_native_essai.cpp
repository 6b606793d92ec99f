// The application's window run as the program runs it ("--fenetre": the GTK shell, its main loop
// and the application's worker), with one more thread that stands for a core function opening a
// list chooser. The window tests drive it through its standard input, one line each:
//
//   patient   the patient chooser over three beneficiaries of a card
//   masque    the same for a host program's hidden-mode command, the application hidden before
//   montrer   brings the application back (code 9)
//
// Each chooser's outcome is printed as "Choix : resultat=<r> champ=<text field 0>", the field as
// the caller's validation callback reads it.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "choix_listes.h"
#include "coquille.h"
#include "coquille_gtk.h"
#include "dialogue.h"
#include "tables_natives.h"

namespace {

std::string& champ() {
  static std::string c;
  return c;
}

int32_t garder(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t, int32_t*,
               int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
               int32_t) {
  champ() = t_declare != 0 && t_nombre > 0 ? t_valeurs[0] : "";
  return 1;
}

void patient() {
  // Column marks are 0xFF 0x80 and a letter; they are shown in the output as '|'.
  const std::string m1 = "\xFF\x80R";
  const std::string m2 = "\xFF\x80Q";
  const std::string liste = "DURAND ZOE" + m1 + "12/03/1980-1" + m2 + "(Assure)+" + "DURAND LEA" +
                            m1 + "01/02/2010-1" + m2 + "(Enfant)+" + "DURAND LEO" + m1 +
                            "01/02/2010-2" + m2 + "(Enfant)";
  Dlg_Effacer();
  Dlg_Saisies(1, 500);
  Dlg_Saisie(0, "aucun");
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_SurValidation(garder);
  const int32_t resultat = KOBDlgBoxEx_choix_patient();
  std::string vu = champ();
  for (std::size_t p = vu.find('\xFF'); p != std::string::npos; p = vu.find('\xFF', p))
    vu.replace(p, 3, "|");
  std::printf("Choix : resultat=%d champ=%s\n", static_cast<int>(resultat), vu.c_str());
  std::fflush(stdout);
}

void lire_demandes() {
  for (std::string ligne; std::getline(std::cin, ligne);) {
    if (ligne == "patient") {
      patient();
    } else if (ligne == "masque") {
      TablesNatives_DefinirCommandeMasquee([]() -> int32_t { return 1; });
      MasquerApplication(0);
      patient();
      TablesNatives_DefinirCommandeMasquee(nullptr);
    } else if (ligne == "montrer") {
      AfficherApplication(0, 9);
    } else {
      std::fprintf(stderr, "Demande inconnue : %s\n", ligne.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The demands come once the window is up: the test waits for it before it writes any.
  std::thread(lire_demandes).detach();
  return thelvane::coquille::Fenetre_Executer(argc, argv);
}
