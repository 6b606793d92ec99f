#include "resultat_fenetre.h"

#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "fenetres_texte.h"

using namespace thelvane::cp1252;

namespace {

struct EtatResultat {
  char* liste = nullptr;
  int32_t nombre = 0;
  std::string titre;
};

EtatResultat& etat() {
  static EtatResultat e{nullptr, 0, std::string("Décodage des ARL"_w1252.c_str())};
  return e;
}

}  // namespace

void Resultat_Definir(int32_t nombre_lignes, char* liste, const char* titre, int32_t) {
  std::free(etat().liste);
  etat().liste = liste;
  etat().nombre = nombre_lignes;
  if (titre != nullptr && titre[0] != '\0') etat().titre.assign(titre, strnlen(titre, 80));
}

void Resultat_Effacer() {
  std::free(etat().liste);
  etat().liste = nullptr;
  etat().nombre = 0;
  etat().titre = std::string("Décodage des ARL"_w1252.c_str());
}

std::vector<std::string> Resultat_Lignes() {
  std::vector<std::string> lignes;
  const char* p = etat().liste;
  for (int32_t i = 0; p != nullptr && i < etat().nombre; ++i) {
    lignes.emplace_back(p);
    p += lignes.back().size() + 1;
  }
  return lignes;
}

const std::string& Resultat_Titre() { return etat().titre; }

void Resultat_Afficher() {
  const int64_t f = Fen_Principale();
  Fen_AjouterChaine(f, "\n");
  Fen_AjouterChaine(f, etat().titre.c_str());
  for (const std::string& l : Resultat_Lignes()) {
    Fen_AjouterChaine(f, "\n");
    Fen_AjouterChaine(f, l.c_str());
  }
  Fen_AjouterChaine(f, "\n");
  Resultat_Effacer();
}

char* Resultat_Liste(const std::string& texte, int32_t* nombre) {
  char* liste = static_cast<char*>(std::malloc(texte.size() + 2));
  if (liste == nullptr) return nullptr;
  int32_t n = texte.empty() ? 0 : 1;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    liste[i] = texte[i] == '+' ? '\0' : texte[i];
    if (texte[i] == '+') ++n;
  }
  liste[texte.size()] = '\0';
  liste[texte.size() + 1] = '\0';
  if (nombre != nullptr) *nombre = n;
  return liste;
}
