#pragma once
// Small helpers the rules share: the entry and exit trace lines of a rule, text comparisons,
// the same day, and what a rule reads of a line that lacks a value (the empty value, which the
// referential's queries answer as not found).
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "date.h"
#include "facture.h"
#include "liste.h"
#include "scalaires.h"
#include "statuts_regles.h"
#include "texte.h"
#include "trace.h"

namespace regles::outils {

// "<Classe>::<operation> >> IN" on construction; fin() writes "<< OUT : cr = 0x%04X".
class Journal {
 public:
  Journal(const char* classe, const char* operation) : classe_(classe), operation_(operation) {
    Trace::debut(M, "%s::%s >> IN", classe, operation);
  }
  uint16_t fin(uint16_t statut) const {
    Trace::fin(M, "%s::%s << OUT : cr = 0x%04X", classe_, operation_, statut);
    return statut;
  }

 private:
  const char* classe_;
  const char* operation_;
};

inline const char* vraiFaux(bool b) { return b ? "vrai" : "faux"; }
inline bool egal(const Code& a, const char* b) { return std::strcmp(a.lireValeur(), b) == 0; }
inline bool egal(const Code& a, const Code& b) { return egal(a, b.lireValeur()); }

inline bool memeJour(const Date& a, const Date& b) {
  unsigned short aa = 0, ab = 0;
  unsigned char ma = 0, mb = 0, ja = 0, jb = 0;
  a.lireValeur(aa, ma, ja);
  b.lireValeur(ab, mb, jb);
  return aa == ab && ma == mb && ja == jb;
}

template <class T>
const T& ou(const T* valeur) {
  static const T vide{};
  return valeur != nullptr ? *valeur : vide;
}

inline const Code& acte(const LigneCCAM& l) { return ou(l.lireActe()); }
inline const Code& activite(const LigneCCAM& l) { return ou(l.lireActivite()); }
inline const Code& phase(const LigneCCAM& l) { return ou(l.lirePhase()); }
inline const Code& codeAssociation(const LigneCCAM& l) { return ou(l.lireCodeAssociation()); }
inline const Date& date(const LigneActe& l) { return ou(l.lireDate()); }
inline const Code& numeroPS(const LigneActe& l) { return ou(l.lireNumeroPS()); }
inline const ListeCodes& modificateurs(const LigneCCAM& l) { return ou(l.lireModificateurs()); }
inline Nombre numero(const LigneActe& l) { return ou(l.lireNumero()); }

// The line numbers of an error.
inline TypeListe<Nombre> numeros(std::initializer_list<Nombre> valeurs) {
  TypeListe<Nombre> liste;
  for (const Nombre& n : valeurs) liste.ajouterElement(n);
  return liste;
}

}  // namespace regles::outils
