/*
 * Runs one choice through the shared dialog model: preparing fills the model, validation stores
 * the field's text in one static string, and ChoixListe_Choisi reads it.
 */
#include "choix_liste.h"

#include "dialogue.h"

namespace {

constexpr int32_t kIdChoix = 500;

std::string& choisi() {
  static std::string c;
  return c;
}

int32_t garder_choix(int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                     int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                     int32_t, int64_t*, int32_t) {
  // Emptied first, so a validation without any text value yields an empty choice, not the prepared
  // item.
  choisi().clear();
  if (t_declare != 0 && t_nombre > 0 && t_valeurs != nullptr && t_valeurs[0] != nullptr)
    choisi() = t_valeurs[0];
  return 1;
}

}  // namespace

void ChoixListe_Preparer(int64_t fenetre, const std::string& element, const std::string& liste) {
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(200, 80);
  Dlg_Saisies(1, kIdChoix);
  Dlg_Saisie(0, element.c_str());
  Dlg_SaisieListe(0, liste.c_str());
  Dlg_SaisiePosition(0, 10, 6, 180, 56, 1);
  Dlg_SurValidation(garder_choix);
  choisi() = element;
}

const std::string& ChoixListe_Choisi() { return choisi(); }
