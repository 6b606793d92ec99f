#pragma once
// Erreur: the record a rule fills when it finds a breach of the regulation. A breach is never a
// status: the caller appends a copy of the filled record to the control's list of errors
// (TypeListe<Erreur>, in the order found, duplicates kept) and empties the record for the next
// rule. Two errors are the same error when their code and detail are; the lines concerned, the
// override code and the label do not tell them apart.
#include <cstdint>
#include <cstdio>

#include "liste.h"
#include "scalaires.h"
#include "texte.h"

class Erreur : public TypeComplexe {
 public:
  // The empty error: every code and text empty, room for five line numbers.
  Erreur();
  // Every argument copied; a null text (or a NUL or blank character) gives an empty value.
  Erreur(const char* code, char outrepassable, const TypeListe<Nombre>& prestations, char indicateurForcage,
         const char* libelle, const char* detail);
  // The copy of the line numbers keeps the source's room and count.
  Erreur(const Erreur& autre);
  Erreur& operator=(const Erreur& autre);
  ~Erreur() override = default;

  // Same code and same detail, character for character.
  bool operator==(const Erreur& autre) const;
  bool operator!=(const Erreur& autre) const { return !(*this == autre); }

  // The error concerns exactly line n: the list is emptied, then n appended. The append's status.
  uint16_t ecrireUnePrestation(const Nombre& n);
  // n becomes the first line concerned: appended to an empty list, else it replaces the first
  // number and the others stay. The append's status.
  uint16_t renseignerPremierePrestation(const Nombre& n);
  // Back to the empty error; the storage of the line numbers stays.
  void initialiser();

  // "Erreur <code> (<outrepassable>) : ", one line per line number, the label, the detail when set.
  void afficher(std::FILE* flux) const override;
  // The record to the trace, whatever the domain asked (the rules module).
  void dump(uint16_t domaine) const override;
  // The code is set.
  bool estRenseigne() const override { return code.estRenseigne(); }
  bool ok() const override { return true; }

  Code code;                        // error code of the rule, as the referential gives it
  Code outrepassable;               // "O": may be overridden; "N": may not
  TypeListe<Nombre> prestations;    // numbers of the lines concerned, from 1
  Code indicateurForcage;           // put on the lines when the error is overridden
  Texte libelle;                    // wording of the rule
  Texte detail;                     // this occurrence's message, values filled in
};

namespace regles {
// A one-character code; NUL and blank give the empty code.
Code codeCaractere(char c);
}  // namespace regles
