#include "dessin_texte.h"

#include <cstring>

#include "document_pdf.h"
#include "ressources.h"

namespace {

DessinerTexte_Fonction& dessinateur() {
  static DessinerTexte_Fonction f = nullptr;
  return f;
}

}  // namespace

DessinerTexte_Fonction DessinerTexte_Installer(DessinerTexte_Fonction fonction) {
  const DessinerTexte_Fonction precedente = dessinateur();
  dessinateur() = fonction;
  return precedente;
}

int32_t DessinerTexte(const char* texte, int32_t x, int32_t y, int32_t taille,
                      int32_t couleur_texte, int32_t couleur_fond, int32_t largeur) {
  if (texte == nullptr) return x;
  if (Dessin_LireModePdf() == 1)
    return x + EcrireLignePDF(x, y, 0, 0, texte, static_cast<int32_t>(std::strlen(texte)));
  if (dessinateur() == nullptr) return x;
  return dessinateur()(texte, x, y, taille, couleur_texte, couleur_fond, largeur);
}
