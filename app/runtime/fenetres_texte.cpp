#include "fenetres_texte.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chaines.h"

namespace {

constexpr int64_t kPasTexte = 16384;   // opening capacity and least growth of the text
constexpr int32_t kPasLignes = 1024;   // opening capacity and least growth of the line table

// A growth adds at least one step and at least half of what the block holds: a window that a
// long command fills line after line (the trace of thousands of acts) is reallocated a number
// of times that grows with the logarithm of its size, not with its size, so that filling it
// costs in proportion to what it holds.
// Past this capacity an emptied window goes back to its opening size.
constexpr int64_t kGardeTexte = 1 << 20;

int64_t croissance_texte(int64_t capacite) { return std::max(kPasTexte, capacite / 2); }
int32_t croissance_lignes(int32_t capacite) {
  return capacite > INT32_MAX / 3 ? kPasLignes : std::max(kPasLignes, capacite / 2);
}

// Display geometry: kept up to date by appending, read only by the coordinate conversions.
struct Geometrie {
  int32_t colonne = 0;
  int32_t hauteur = 0;
  int32_t nombre_lignes = 0;
  int32_t largeur_caractere = 0;
  int32_t hauteur_ligne = 0;
  int32_t premiere_ligne = 0;
  int32_t decalage_horizontal = 0;
};

struct Fenetre {
  int32_t enregistrer = 0;
  int32_t option = 0;
  Geometrie geometrie;
  // Text: `capacite` + 1 bytes, zero-filled, so the unfinished last line is always terminated.
  int64_t capacite = 0;
  int64_t longueur = 0;
  char* texte = nullptr;
  // Line table: one text offset per line; `derniere` is the index of the unfinished last line
  // (the number of completed lines).
  int32_t capacite_lignes = 0;
  int64_t* lignes = nullptr;
  int32_t derniere = 0;
};

struct Emplacement {
  int32_t utilise = 0;
  int64_t poignee = 0;
  Fenetre fenetre;
};

struct TableFenetres {
  Emplacement emplacements[kNombreFenetresTexte];
  int32_t courant = -1;
  int32_t plus_haut = -1;     // every slot above it is free
  bool adressable = false;    // the current window's lines are addressable between calls
};

TableFenetres& table() {
  static TableFenetres t;
  return t;
}

void liberer(Fenetre& f) {
  std::free(f.texte);
  std::free(f.lignes);
  f.texte = nullptr;
  f.lignes = nullptr;
}

// Fresh empty blocks of the opening sizes; false without memory (the window then has none).
bool allouer(Fenetre& f) {
  liberer(f);
  f.texte = static_cast<char*>(std::calloc(static_cast<std::size_t>(kPasTexte) + 1, 1));
  f.lignes = static_cast<int64_t*>(std::calloc(kPasLignes, sizeof(int64_t)));
  if (f.texte == nullptr || f.lignes == nullptr) {
    liberer(f);
    f.capacite = 0;
    f.capacite_lignes = 0;
    f.longueur = 0;
    f.derniere = 0;
    return false;
  }
  f.capacite = kPasTexte;
  f.capacite_lignes = kPasLignes;
  f.longueur = 0;
  f.derniere = 0;
  f.geometrie = Geometrie{};
  return true;
}

Fenetre* trouver(int64_t poignee) {
  auto& t = table();
  if (t.courant >= 0 && t.emplacements[t.courant].utilise &&
      t.emplacements[t.courant].poignee == poignee)
    return &t.emplacements[t.courant].fenetre;
  for (int32_t i = 0; i < kNombreFenetresTexte; ++i) {
    if (t.emplacements[i].utilise && t.emplacements[i].poignee == poignee) {
      if (t.courant != i) t.adressable = false;
      t.courant = i;
      return &t.emplacements[i].fenetre;
    }
  }
  return nullptr;
}

bool ligne_valide(const Fenetre& f, int32_t n) { return n >= 0 && n <= f.derniere; }

const char* ligne(const Fenetre& f, int32_t n) { return f.texte + f.lignes[n]; }

// A failed growth: the window starts again empty; 0 when its fresh memory is usable.
int32_t apres_echec_croissance(Fenetre& f, int32_t code) {
  return allouer(f) ? FEN_OK : code;
}

bool agrandir_texte(Fenetre& f) {
  const int64_t pas = croissance_texte(f.capacite);
  const int64_t nouvelle = f.capacite + pas;
  void* bloc = std::realloc(f.texte, static_cast<std::size_t>(nouvelle) + 1);
  if (bloc == nullptr) return false;
  f.texte = static_cast<char*>(bloc);
  std::memset(f.texte + f.capacite + 1, 0, static_cast<std::size_t>(pas));
  f.capacite = nouvelle;
  return true;
}

bool agrandir_lignes(Fenetre& f) {
  if (f.capacite_lignes > INT32_MAX - kPasLignes) return false;
  const int32_t nouvelle = f.capacite_lignes + croissance_lignes(f.capacite_lignes);
  void* bloc = std::realloc(f.lignes, static_cast<std::size_t>(nouvelle) * sizeof(int64_t));
  if (bloc == nullptr) return false;
  f.lignes = static_cast<int64_t*>(bloc);
  f.capacite_lignes = nouvelle;
  return true;
}

// The sort key of a line: its text from the column on, empty when the line is shorter.
const char* cle_de_tri(const Fenetre& f, int32_t n, int32_t colonne) {
  const char* l = ligne(f, n);
  const std::size_t longueur = std::strlen(l);
  return l + std::min<std::size_t>(longueur, static_cast<std::size_t>(colonne));
}

int32_t ajouter_formate(int64_t poignee, const char* format, auto valeur) {
  char texte[32];
  std::snprintf(texte, sizeof texte, format, valeur);
  return Fen_AjouterChaine(poignee, texte);
}

}  // namespace

int64_t Fen_Principale() { return 0; }
int64_t Fen_Trace() { return 0; }

int32_t Fen_Ouvrir(int64_t fenetre) {
  auto& t = table();
  int32_t choisi = -1;
  if (t.plus_haut <= kNombreFenetresTexte - 2 && !t.emplacements[t.plus_haut + 1].utilise) {
    choisi = ++t.plus_haut;
  } else {
    for (int32_t i = 0; i < kNombreFenetresTexte; ++i) {
      if (!t.emplacements[i].utilise) {
        choisi = i;
        break;
      }
    }
  }
  if (choisi < 0) return FEN_INCONNUE;
  Emplacement& e = t.emplacements[choisi];
  e.utilise = 1;
  e.poignee = fenetre;
  e.fenetre = Fenetre{};
  e.fenetre.enregistrer = 1;
  t.courant = choisi;
  t.adressable = false;
  if (!allouer(e.fenetre)) {
    // No window without memory: the slot is given back rather than left holding nothing.
    Fen_Fermer(fenetre);
    return FEN_MEMOIRE;
  }
  return FEN_OK;
}

int32_t Fen_Selectionner(int64_t fenetre) { return trouver(fenetre) ? FEN_OK : FEN_INCONNUE; }

int32_t Fen_Vider(int64_t fenetre) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr) return FEN_MEMOIRE;
  // A window grown far past its opening size (the trace of a long command, emptied at its end)
  // gives that memory back: its fresh blocks are empty. Otherwise only the used bytes need the
  // zero fill, every byte past them being zero already.
  if (f->capacite > kGardeTexte) return allouer(*f) ? FEN_OK : FEN_MEMOIRE;
  std::memset(f->texte, 0, static_cast<std::size_t>(std::min(f->longueur, f->capacite)) + 1);
  f->longueur = 0;
  f->derniere = 0;
  f->lignes[0] = 0;
  f->geometrie = Geometrie{};
  return FEN_OK;
}

int32_t Fen_Fermer(int64_t fenetre) {
  if (trouver(fenetre) == nullptr) return FEN_INCONNUE;
  auto& t = table();
  Emplacement& e = t.emplacements[t.courant];
  liberer(e.fenetre);
  e.utilise = 0;
  e.poignee = 0;
  if (t.courant == t.plus_haut) --t.plus_haut;
  t.courant = -1;
  t.adressable = false;
  return FEN_OK;
}

int32_t Fen_ActiverTexte(int64_t fenetre, int32_t enregistrer) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  f->enregistrer = enregistrer;
  return FEN_OK;
}

int32_t Fen_TexteActif(int64_t fenetre) {
  const Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  return f->enregistrer != 0 ? 1 : 0;
}

int32_t Fen_DefinirOption(int64_t fenetre, int32_t option) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  f->option = option;
  return FEN_OK;
}

int32_t Fen_AjouterTexte(int64_t fenetre, const char* octets, int64_t nombre) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr && !allouer(*f)) return FEN_MEMOIRE;
  if (octets == nullptr) return FEN_OK;
  for (int64_t i = 0; i < nombre; ++i) {
    const char c = octets[i];
    if (c == '\n') {
      if (f->longueur >= f->capacite && !agrandir_texte(*f))
        return apres_echec_croissance(*f, FEN_CROISSANCE_TEXTE_FIN);
      f->texte[f->longueur++] = '\0';
      if (f->derniere >= f->capacite_lignes - 1 && !agrandir_lignes(*f))
        return apres_echec_croissance(*f, FEN_CROISSANCE_LIGNES);
      f->lignes[++f->derniere] = f->longueur;
      ++f->geometrie.nombre_lignes;
      f->geometrie.colonne = 0;
    } else if (f->enregistrer) {
      if (f->longueur >= f->capacite && !agrandir_texte(*f))
        return apres_echec_croissance(*f, FEN_CROISSANCE_TEXTE);
      f->texte[f->longueur++] = c;
      ++f->geometrie.colonne;
    }
  }
  return FEN_OK;
}

int32_t Fen_AjouterChaine(int64_t fenetre, const char* texte) {
  return Fen_AjouterTexte(fenetre, texte,
                          texte == nullptr ? 0 : static_cast<int64_t>(std::strlen(texte)));
}

int32_t Fen_AjouterEntier(int64_t fenetre, int32_t valeur) {
  return ajouter_formate(fenetre, "%d", valeur);
}

int32_t Fen_AjouterLong(int64_t fenetre, long valeur) {
  return ajouter_formate(fenetre, "%ld", valeur);
}

int32_t Fen_AjouterHexa(int64_t fenetre, uint32_t valeur) {
  return ajouter_formate(fenetre, "%4.4X h", valeur);
}

int64_t Fen_LongueurTexte(int64_t fenetre) {
  const Fenetre* f = trouver(fenetre);
  return f == nullptr ? int64_t{FEN_INCONNUE} : f->longueur + 1;
}

int32_t Fen_NombreLignes(int64_t fenetre) {
  const Fenetre* f = trouver(fenetre);
  return f == nullptr ? FEN_INCONNUE : f->derniere + 1;
}

int32_t Fen_LireLigne(int64_t fenetre, int32_t n, char* tampon, int64_t taille) {
  const Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (tampon != nullptr && taille > 0) tampon[0] = '\0';
  if (f->texte == nullptr || !ligne_valide(*f, n)) return FEN_LIGNE_INVALIDE;
  const char* l = ligne(*f, n);
  const int64_t longueur = static_cast<int64_t>(std::strlen(l));
  if (tampon == nullptr || longueur >= taille) return FEN_LIGNE_TROP_LONGUE;
  std::memcpy(tampon, l, static_cast<std::size_t>(longueur) + 1);
  return FEN_OK;
}

int32_t Fen_Verrouiller(int64_t fenetre) {
  const Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr) return FEN_MEMOIRE;
  table().adressable = true;
  return FEN_OK;
}

const char* Fen_Ligne(int32_t n) {
  const auto& t = table();
  if (!t.adressable || t.courant < 0 || !t.emplacements[t.courant].utilise) return nullptr;
  const Fenetre& f = t.emplacements[t.courant].fenetre;
  if (f.texte == nullptr || !ligne_valide(f, n)) return nullptr;
  return ligne(f, n);
}

void Fen_Deverrouiller() { table().adressable = false; }

int32_t Fen_RangLigne(int64_t fenetre, int32_t n) {
  const Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr || !ligne_valide(*f, n)) return FEN_LIGNE_INVALIDE;
  int32_t rang = 0;
  for (int32_t i = 0; i <= f->derniere; ++i)
    if (f->lignes[i] < f->lignes[n]) ++rang;
  return rang;
}

int32_t Fen_SupprimerLigne(int64_t fenetre, int32_t n) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr || !ligne_valide(*f, n)) return FEN_LIGNE_INVALIDE;
  std::memmove(f->lignes + n, f->lignes + n + 1,
               static_cast<std::size_t>(f->derniere - n) * sizeof(int64_t));
  --f->derniere;
  --f->geometrie.nombre_lignes;
  return FEN_OK;
}

int32_t Fen_InsererDerniereLigne(int64_t fenetre, int32_t n) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr || !ligne_valide(*f, n)) return FEN_LIGNE_INVALIDE;
  const int64_t derniere = f->lignes[f->derniere];
  std::memmove(f->lignes + n + 1, f->lignes + n,
               static_cast<std::size_t>(f->derniere - n) * sizeof(int64_t));
  f->lignes[n] = derniere;
  return FEN_OK;
}

int32_t Fen_EchangerLignes(int64_t fenetre, int32_t i, int32_t j) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr || !ligne_valide(*f, i) || !ligne_valide(*f, j))
    return FEN_LIGNE_INVALIDE;
  std::swap(f->lignes[i], f->lignes[j]);
  return FEN_OK;
}

int32_t Fen_TrierLignes(int64_t fenetre, int32_t colonne) {
  Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  if (f->texte == nullptr) return FEN_MEMOIRE;
  colonne = std::max(colonne, 0);
  // Adjacent exchanges only, and never across an empty line: each exchange removes exactly one
  // inversion, so the passes end.
  bool echange = true;
  while (echange) {
    echange = false;
    for (int32_t i = 0; i < f->derniere; ++i) {
      if (ligne(*f, i + 1)[0] == '\0') continue;
      if (Chaine_Comparer(cle_de_tri(*f, i, colonne), cle_de_tri(*f, i + 1, colonne)) > 0) {
        std::swap(f->lignes[i], f->lignes[i + 1]);
        echange = true;
      }
    }
  }
  return FEN_OK;
}

int32_t Fen_VersColonne(int64_t fenetre, int32_t coordonnee, int32_t* resultat) {
  const Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  const Geometrie& g = f->geometrie;
  if (resultat != nullptr)
    *resultat = g.largeur_caractere > 0
                    ? (coordonnee + g.decalage_horizontal) / g.largeur_caractere
                    : 0;
  return FEN_OK;
}

int32_t Fen_VersLigne(int64_t fenetre, int32_t coordonnee, int32_t* resultat) {
  const Fenetre* f = trouver(fenetre);
  if (f == nullptr) return FEN_INCONNUE;
  const Geometrie& g = f->geometrie;
  if (resultat != nullptr)
    *resultat = g.hauteur_ligne > 0 ? g.premiere_ligne + coordonnee / g.hauteur_ligne : 0;
  return FEN_OK;
}

void FenetresTexte_ReinitialiserPourTests() {
  auto& t = table();
  for (auto& e : t.emplacements) {
    liberer(e.fenetre);
    e = Emplacement{};
  }
  t.courant = -1;
  t.plus_haut = -1;
  t.adressable = false;
}
