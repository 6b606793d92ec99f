#include "cellules_table.h"

bool Cellule_Acceptable(std::string_view valeur, std::size_t maximum) {
  if (valeur.size() > maximum) return false;
  for (const char c : valeur)
    if (c == '\r' || c == '\n' || c == '\0' || c == ',' || c == '+') return false;
  return true;
}
