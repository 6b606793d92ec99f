#include "resultat_fenetre.h"

#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "fenetres_texte.h"
#include "impression.h"
#include "services_installables.h"
#include "visionneuse_document.h"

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

void Resultat_Tracer(int64_t fenetre) {
  Fen_AjouterChaine(fenetre, "\n\n<<<\n");
  for (const std::string& l : Resultat_Lignes()) {
    Fen_AjouterChaine(fenetre, l.c_str());
    Fen_AjouterChaine(fenetre, "\n");
  }
  Fen_AjouterChaine(fenetre, ">>>\n\n");
}

namespace {

constexpr int64_t kFenetreBrouillon = -1;

// The pending result's lines in the scratch window, each followed by a line feed.
void remplir_brouillon() {
  Fen_Ouvrir(kFenetreBrouillon);
  for (const std::string& l : Resultat_Lignes()) {
    Fen_AjouterChaine(kFenetreBrouillon, l.c_str());
    Fen_AjouterChaine(kFenetreBrouillon, "\n");
  }
}

}  // namespace

void Resultat_Afficher() {
  if (etat().liste == nullptr) return;
  // The title heads the framed lines, so that the trace says which result they are.
  Fen_AjouterChaine(Fen_Principale(), "\n");
  Fen_AjouterChaine(Fen_Principale(), etat().titre.c_str());
  Resultat_Tracer(Fen_Principale());
  // The copy of the result in Output.par belongs to the prescription entry, not built yet.
  Service_NonDisponible("Resultat_EcrireOutput");
  remplir_brouillon();
  ImprimerDocumentPDF(kFenetreBrouillon, 0);
  Fen_Fermer(kFenetreBrouillon);
  Document_Montrer();
  Resultat_Effacer();
}

int32_t Resultat_Imprimer() {
  remplir_brouillon();
  ImprimerFenetrePDF(kFenetreBrouillon, "Doc", 0);
  Fen_Fermer(kFenetreBrouillon);
  Resultat_Effacer();
  return 1;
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
