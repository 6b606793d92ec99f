#include "dessin_texte.h"

#include <cstring>

#include "document_pdf.h"
#include "ressources.h"
#include "services_installables.h"

namespace {

// Without a main window nothing is drawn: the x stays where it was.
int32_t sans_fenetre(const char*, int32_t x, int32_t, int32_t, int32_t, int32_t, int32_t) {
  return x;
}

auto& dessinateur() {
  static thelvane::runtime::ServiceInstallable<DessinerTexte_Fonction> s{
      "Dessin", "dessiner_texte", sans_fenetre};
  return s;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrit = (dessinateur(), true);

}  // namespace

DessinerTexte_Fonction DessinerTexte_Installer(DessinerTexte_Fonction fonction) {
  return dessinateur().installer(fonction);
}

int32_t DessinerTexte(const char* texte, int32_t x, int32_t y, int32_t taille,
                      int32_t couleur_texte, int32_t couleur_fond, int32_t largeur) {
  if (texte == nullptr) return x;
  if (Dessin_LireModePdf() == 1)
    return x + EcrireLignePDF(x, y, 0, 0, texte, static_cast<int32_t>(std::strlen(texte)));
  return dessinateur().en_place()(texte, x, y, taille, couleur_texte, couleur_fond, largeur);
}
