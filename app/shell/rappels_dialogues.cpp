/*
 * Keeps groups of check boxes at one ticked box and serves the patient-choice table. The box
 * callbacks differ in the group size they pass on; the shared rule edits the dialog's values in
 * place and lists the controls to redraw. The patient choice runs from ChoixPatient_Ouvrir through
 * selections to a validation or double click, then ChoixPatient_Terminer, with its state in two
 * file-level variables. The rows are not stored here: they are split again from the list of text
 * field 0 at each request.
 */
#include "rappels_dialogues.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialogue.h"

namespace {

ChoixPatientResultat g_choix;
// The current row, 1-based with 0 for none. It stays apart from g_choix.ligne so that moving
// through the table does not alter the answer before it is validated.
int32_t g_selection = 0;

// One box of a group of `taille` boxes from the first changed: the rule that keeps exactly one
// ticked. A group larger than the boxes declared touches only those declared.
int32_t un_parmi(int32_t controle, int32_t base, int32_t* valeurs, int32_t nombre,
                 int32_t taille, char* sortie, int32_t taille_sortie) {
  const int32_t k = controle - base;
  if (valeurs == nullptr || k < 0 || k >= taille || k >= nombre) return 0;
  // The array already holds the new state of the box, so nonzero means it has just been ticked.
  if (valeurs[k] != 0) {
    for (int32_t i = 0; i < taille && i < nombre; ++i)
      if (i != k) valeurs[i] = 0;
  } else {
    // The modulo wraps the last box to the first: in a group of 6, k = 5 gives 0. The test on
    // nombre keeps the write inside the array.
    const int32_t suivant = (k + 1) % taille;
    if (suivant < nombre) valeurs[suivant] = 1;
  }
  // The changed box is left out and the others are listed whether or not their value moved: base
  // 100, size 6 and control 102 give 100, 101, 103, 104 and 105.
  std::vector<int32_t> autres;
  for (int32_t i = 0; i < taille; ++i)
    if (i != k) autres.push_back(base + i);
  const int32_t n = Rappel_EcrireControles(sortie, taille_sortie, autres);
  Dlg_SignalerModification(1);
  return n;
}

// Empty items are dropped, so "A++B" gives two rows. Counting, cell reading and the final choice
// all go through this split, which keeps their row numbers in agreement.
std::vector<std::string> lignes() {
  char liste[2049] = {};
  Dlg_LireSaisieListe(0, liste, sizeof liste);
  std::vector<std::string> items;
  std::string courant;
  for (const char* p = liste; *p != '\0'; ++p) {
    if (*p == '+') {
      if (!courant.empty()) items.push_back(courant);
      courant.clear();
    } else {
      courant += *p;
    }
  }
  // The last item has no '+' after it and would be lost without this step.
  if (!courant.empty()) items.push_back(courant);
  return items;
}

}  // namespace

int32_t CasesExclusives_SurChangement(int32_t controle, int32_t, int32_t, char**, int32_t,
                                      int32_t b_declare, int32_t b_base, int32_t* b_valeurs,
                                      int32_t b_nombre, int32_t, int32_t, int32_t*, int32_t,
                                      int32_t, int32_t, double*, int32_t, int32_t, int32_t,
                                      int64_t*, int32_t, char* sortie, int32_t taille_sortie) {
  // Controls of other kinds, such as text fields, have identifiers outside the declared boxes and
  // stop here without marking the dialog modified.
  if (b_declare == 0 || controle < b_base || controle >= b_base + b_nombre) return 0;
  return un_parmi(controle, b_base, b_valeurs, b_nombre, 6, sortie, taille_sortie);
}

int32_t CasesTriples_SurChangement(int32_t controle, int32_t, int32_t, char**, int32_t,
                                   int32_t b_declare, int32_t b_base, int32_t* b_valeurs,
                                   int32_t b_nombre, int32_t, int32_t, int32_t*, int32_t,
                                   int32_t, int32_t, double*, int32_t, int32_t, int32_t,
                                   int64_t*, int32_t, char* sortie, int32_t taille_sortie) {
  if (b_declare == 0 || controle < b_base || controle >= b_base + b_nombre) return 0;
  return un_parmi(controle, b_base, b_valeurs, b_nombre, 3, sortie, taille_sortie);
}

int32_t CasesUnParmi_SurChangement(int32_t controle, int32_t, int32_t, char**, int32_t,
                                   int32_t b_declare, int32_t b_base, int32_t* b_valeurs,
                                   int32_t b_nombre, int32_t, int32_t, int32_t*, int32_t,
                                   int32_t, int32_t, double*, int32_t, int32_t, int32_t,
                                   int64_t*, int32_t, char* sortie, int32_t taille_sortie) {
  if (b_declare == 0) return 0;
  // The group is as large as the declaration. The range test is left to un_parmi, which also
  // returns before its modulo when b_nombre is 0.
  return un_parmi(controle, b_base, b_valeurs, b_nombre, b_nombre, sortie, taille_sortie);
}

void ChoixPatient_Ouvrir() {
  g_selection = 0;
  g_choix.choisi = 0;
  g_choix.ligne = 0;
  g_choix.ouvert = 1;
}

// Without a selection this closes the choice with choisi and ligne both 0. The pointer leads to
// the one shared result, which later calls overwrite.
ChoixPatientResultat* ChoixPatient_Valider() {
  g_choix.choisi = g_selection > 0 ? 1 : 0;
  g_choix.ligne = g_selection;
  g_choix.ouvert = 0;
  return &g_choix;
}

void ChoixPatient_Touche(int32_t sorte) {
  if (sorte == 1) ChoixPatient_Valider();
}

void ChoixPatient_DoubleClic(int32_t sorte) {
  if (sorte != 2) return;
  // The flag is set without consulting g_selection; if no row was selected, ligne is 0 and
  // ChoixPatient_Terminer writes nothing.
  g_choix.choisi = 1;
  g_choix.ligne = g_selection;
  g_choix.ouvert = 0;
}

int32_t ChoixPatient_Selection(int32_t ligne) {
  // Rows arrive 0-based and are kept 1-based, so row 1 becomes 2. A negative row leaves the former
  // selection.
  if (ligne >= 0) g_selection = ligne + 1;
  return 0;
}

int32_t ChoixPatient_NombreLignes() { return static_cast<int32_t>(lignes().size()); }

const char* ChoixPatient_Cellule(const char* colonne, int32_t ligne) {
  static char tampon[80];
  static char numero[16];
  static const char vide[] = "";
  if (colonne == nullptr) return vide;
  // The row number is computed without reading the list, so it is not checked against the number
  // of rows.
  if (std::strcmp(colonne, "0") == 0) {
    std::snprintf(numero, sizeof numero, "%d", ligne + 1);
    return numero;
  }
  const auto items = lignes();
  if (ligne < 0 || static_cast<std::size_t>(ligne) >= items.size()) return vide;
  // The item is taken only when it fits in 79 characters; a longer one leaves the buffer.
  if (items[ligne].size() <= 79) std::memcpy(tampon, items[ligne].c_str(), items[ligne].size() + 1);
  const std::string item = tampon;
  const auto ff1 = item.find('\xFF');
  std::string part;
  if (std::strcmp(colonne, "1") == 0) {
    part = item.substr(0, ff1);
  } else if (std::strcmp(colonne, "2") == 0) {
    // The first separator takes three bytes, 0xFF and the two after it. With "DUPONT JEAN" ff1 is
    // 11 and the date starts at 14. The min keeps substr from throwing when the item ends inside a
    // separator.
    const std::size_t debut = ff1 == std::string::npos ? 0 : std::min(item.size(), ff1 + 3);
    const auto ff2 = item.find('\xFF', debut);
    part = item.substr(debut, ff2 == std::string::npos ? std::string::npos : ff2 - debut);
  } else if (std::strcmp(colonne, "3") == 0) {
    const std::size_t d2 = ff1 == std::string::npos ? 0 : std::min(item.size(), ff1 + 3);
    const auto ff2 = item.find('\xFF', d2);
    // The second separator takes four bytes: a 10-character date starting at 14 puts ff2 at 24 and
    // the quality at 28.
    const std::size_t debut = ff2 == std::string::npos ? d2 : std::min(item.size(), ff2 + 4);
    const auto fin = item.find(')', debut);
    part = item.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut + 1);
  } else {
    return vide;
  }
  // The part comes from the copy in item, never longer than the buffer's own text, so overwriting
  // tampon here always fits.
  std::memcpy(tampon, part.c_str(), part.size() + 1);
  return tampon;
}

void ChoixPatient_Terminer(int32_t echappe) {
  if (echappe != 0) {
    g_choix.choisi = 0;
    return;
  }
  if (g_choix.choisi == 0 || g_choix.ligne <= 0) return;
  const auto items = lignes();
  // The list is read afresh, so a row beyond its present end is ignored. The whole item is written
  // to the field, separators included.
  if (static_cast<std::size_t>(g_choix.ligne) <= items.size())
    Dlg_Saisie(0, items[g_choix.ligne - 1].c_str());
}

int32_t Rappel_EcrireControles(char* sortie, int32_t taille, std::span<const int32_t> ids) {
  int32_t n = 0;
  for (int32_t id : ids) {
    // Only whole identifiers are written: 10 bytes hold two. memcpy is used because a char buffer
    // need not be aligned for 32-bit integers.
    if (sortie == nullptr || (n + 1) * static_cast<int32_t>(sizeof id) > taille) break;
    std::memcpy(sortie + n * sizeof id, &id, sizeof id);
    ++n;
  }
  return n;
}
