/*
 * Refuses cell values by length before looking at their bytes, and resolves a table folder from
 * the loaded configuration first, asking the working-directory lookup when that gives null or
 * empty text.
 */
#include "cellules_table.h"

#include "chemins.h"

bool Cellule_Acceptable(std::string_view valeur, std::size_t maximum) {
  if (valeur.size() > maximum) return false;
  for (const char c : valeur)
    if (c == '\r' || c == '\n' || c == '\0' || c == ',' || c == '+') return false;
  return true;
}

const std::string& Cellule_Neant() {
  static const std::string n(kCelluleNeant);
  return n;
}

std::string Cellule_DossierTables(const char* cle) {
  const char* d = RepertoireCharge_Lire(cle);
  if (d != nullptr && *d != '\0') return d;
  char t[1024];
  Chemin_RepertoireTravail(cle, t, sizeof t);
  return t;
}
