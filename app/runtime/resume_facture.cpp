// The invoice summary file's key writer: both layouts are the numbered-list writer of the
// profile engine, which owns the "+" lists and the numbered sections.
#include "resume_facture.h"

#include "profils.h"

int Resume_EcrireCle(int transpose, int32_t acte, const char* section_acte, const char* section,
                     const char* cle, const char* valeur, const char* fichier) {
  const int numerote = transpose != 0 && acte > 0 ? 1 : 0;
  Ini_AjouterListeNumerotee(numerote, acte, section_acte, section, cle, valeur, fichier);
  return 1;
}
