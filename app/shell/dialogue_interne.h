#pragma once
// The dialog model's state, shared by the model's operations (dialogue.cpp) and the web dialog
// engine that writes it into Dialog.par and reads the user's answer back (dialogue_web.cpp).
// Nothing else includes it: the rest of the application goes through dialogue.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialogue.h"

namespace dialogue_interne {

constexpr int32_t kTextesMax = 512;
constexpr int32_t kSaisiesMax = 20;
constexpr int32_t kCasesMax = 64;
constexpr int32_t kEntiersMax = 340;
constexpr int32_t kNombresMax = 340;
constexpr int32_t kDatesMax = 20;
constexpr int32_t kBoutonsMax = 10;
// The text fields share one block: each of n fields holds 8192 / n bytes.
constexpr std::size_t kBlocSaisies = 8192;
constexpr std::size_t kTitreMax = 127;
constexpr std::size_t kLibelleMax = 15;
constexpr std::size_t kTexteMax = 1023;
constexpr std::size_t kLegendeMax = 511;
constexpr std::size_t kRefusMax = 255;
constexpr int32_t kValeursListeMax = 127;
constexpr int32_t kDecimalesParDefaut = 5;

// What every input field has, whatever its kind.
struct Commun {
  bool renseigne = false;
  bool valide = true;
  bool obligatoire = true;
  bool marge = false;
  bool retour_ligne = true;
  Dlg_Position position{0, 0, 0, 0, -1, -1};
  int32_t aide = -1;
};

struct TexteStatique {
  std::string texte;
  Dlg_Position position{0, 0, 0, 0, -1, -1};
  int32_t icone = 0;
};

struct Saisie {
  Commun commun;
  std::size_t taille = 0;          // bytes of the field, terminator included
  std::size_t longueur_max = 0;    // characters accepted
  std::vector<char> liste;         // the choice list, same size as the field
  const char* liste_externe = nullptr;
  int32_t mode_liste = 0;          // 0 none, 1 editable list, 2 closed list
  std::vector<int32_t> valeurs_liste;
  bool drapeau = false;
  bool masque = false;             // shown as a password control
};

struct Case {
  Commun commun;
  std::string legende;
};

struct Numerique {
  Commun commun;
  Dlg_FonctionControle controle = nullptr;
  bool masque = false;
  int32_t decimales = kDecimalesParDefaut;
};

struct Bouton {
  std::string libelle;
  Dlg_Position position{0, 0, 0, 0, -1, -1};
  Dlg_FonctionAction action = nullptr;
};

// A kind of field: declared or not, its count and first control identifier.
struct Sorte {
  bool declaree = false;
  int32_t nombre = 0;
  int32_t base = 0;
};

inline int32_t changement_vide(int32_t, int32_t, int32_t, char**, int32_t, int32_t, int32_t, int32_t*,
                        int32_t, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t, double*,
                        int32_t, int32_t, int32_t, int64_t*, int32_t, char*, int32_t) {
  return 0;
}

inline int32_t validation_acceptee(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t,
                            int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                            int64_t*, int32_t) {
  return 1;
}

struct Modele {
  std::string titre;
  bool titre_donne = false;
  int32_t largeur = 0;
  int32_t hauteur = 0;
  bool taille_donnee = false;
  int64_t fenetre = 0;
  bool fenetre_donnee = false;
  std::array<std::string, 2> boutons{"OK", "Annuler"};
  std::array<std::string, 2> boutons_sauves{"OK", "Annuler"};
  int32_t bouton_defaut = 1;
  int32_t libelle_en_attente = -1;
  Dlg_FonctionChangement changement = changement_vide;
  Dlg_FonctionValidation validation = validation_acceptee;
  bool modifie = false;
  std::array<char, kRefusMax + 1> refus{};

  bool textes_declares = false;
  std::vector<TexteStatique> textes;

  Sorte t, b, i, n, d, p;
  std::array<char, kBlocSaisies> bloc{};
  std::vector<char*> t_valeurs;
  std::vector<Saisie> saisies;
  std::vector<int32_t> b_valeurs;
  std::vector<Case> cases;
  std::vector<int32_t> i_valeurs;
  std::vector<Numerique> entiers;
  std::vector<double> n_valeurs;
  std::vector<Numerique> nombres;
  std::vector<int64_t> d_valeurs;
  std::vector<Numerique> dates;
  std::vector<Bouton> boutons_poussoirs;
};

Modele& modele();

// The web page's state of the model (page size, template, password sections, focus), set aside
// and put back with the model (dialogue_web.cpp).
struct EtatPage;
std::shared_ptr<EtatPage> sauver_page();
void restaurer_page(const std::shared_ptr<EtatPage>& etat);

// Dlg_PrendreModele, noting whether the model is taken for a message box; whether another
// thread holds it for one.
int32_t prendre_modele(bool boite);
bool modele_pris_par_une_boite();

}  // namespace dialogue_interne
