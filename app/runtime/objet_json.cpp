/*
 * Finds where a JSON object ends in one pass over brace depth and string state, then passes on a
 * trimmed slice of the caller's own text, not a copy.
 */
#include "objet_json.h"

namespace {

bool blanc(char c) { return c == ' ' || c == '\r' || c == '\n'; }

}  // namespace

int32_t Json_ExtraireObjet(const char* texte, int32_t longueur, Json_TraiterContenu traiter,
                           void* contexte) {
  if (texte == nullptr || longueur < 1 || texte[0] != '{') return 0;
  int32_t profondeur = 0;
  bool chaine = false;
  int32_t fin = -1;
  for (int32_t i = 0; i < longueur && fin < 0; ++i) {
    const char c = texte[i];
    if (chaine) {
      if (c == '\\') ++i;  // the escaped character, whatever it is
      else if (c == '"') chaine = false;
    } else if (c == '"') {
      chaine = true;
    } else if (c == '{') {
      ++profondeur;
    } else if (c == '}' && --profondeur == 0) {
      fin = i;
    }
  }
  if (fin < 0) return 0;
  int32_t debut = 1;
  while (debut < fin && blanc(texte[debut])) ++debut;
  int32_t dernier = fin;
  // For {"a":1, } fin is 8 and dernier drops to 6, so the handler gets the 5 bytes "a":1.
  while (dernier > debut && (blanc(texte[dernier - 1]) || texte[dernier - 1] == ','))
    --dernier;
  if (dernier == debut) return 1;
  // An empty object has already answered 1 above, even without a handler.
  if (traiter == nullptr) return 0;
  return traiter(texte + debut, dernier - debut, contexte) == 0 ? 1 : 0;
}
