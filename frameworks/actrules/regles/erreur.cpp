/*
 * Builds, copies, compares, empties and prints one rule error. The constructor turns its
 * one-character arguments into codes through codeCaractere, so a blank or NUL becomes an unset
 * code. Copying and assigning replace an unset detail with a fresh empty text. The two setters of
 * line numbers pass on the list's status when they append, and both printing methods read the
 * values through lireValeur.
 */
#include "erreur.h"

#include <cstring>

#include "statuts_regles.h"
#include "trace.h"

namespace regles {

Code codeCaractere(char c) { return c == '\0' || c == ' ' ? Code() : Code(c); }

}  // namespace regles

Erreur::Erreur() = default;

Erreur::Erreur(const char* code, char outrepassable, const TypeListe<Nombre>& prestations, char indicateurForcage,
               const char* libelle, const char* detail)
    : code(code),
      outrepassable(regles::codeCaractere(outrepassable)),
      prestations(prestations),
      indicateurForcage(regles::codeCaractere(indicateurForcage)),
      libelle(libelle),
      detail(detail) {}

Erreur::Erreur(const Erreur& autre)
    : TypeComplexe(autre),
      code(autre.code),
      outrepassable(autre.outrepassable),
      prestations(autre.prestations),
      indicateurForcage(autre.indicateurForcage),
      libelle(autre.libelle),
      detail(autre.detail.estRenseigne() ? autre.detail : Texte()) {}

Erreur& Erreur::operator=(const Erreur& autre) {
  if (this == &autre) return *this;
  code = autre.code;
  outrepassable = autre.outrepassable;
  libelle = autre.libelle;
  detail = autre.detail.estRenseigne() ? autre.detail : Texte();
  prestations = autre.prestations;
  // An unset indicator in the source clears the old value, as for the detail, so nothing of the
  // previous error survives the assignment.
  indicateurForcage = autre.indicateurForcage.estRenseigne() ? autre.indicateurForcage : Code();
  return *this;
}

// Unset values read as empty strings, so two errors without a detail are equal when their codes
// are.
bool Erreur::operator==(const Erreur& autre) const {
  return std::strcmp(code.lireValeur(), autre.code.lireValeur()) == 0 &&
         std::strcmp(detail.lireValeur(), autre.detail.lireValeur()) == 0;
}

uint16_t Erreur::ecrireUnePrestation(const Nombre& n) {
  prestations.vider();
  return prestations.ajouterElement(n);
}

uint16_t Erreur::renseignerPremierePrestation(const Nombre& n) {
  // An empty list has no element 0 to overwrite, hence the append. With n = 9, {4, 7} becomes {9,
  // 7} and {} becomes {9}.
  if (prestations.lireNombreElements() == 0) return prestations.ajouterElement(n);
  prestations[0] = n;
  return vod::VOD_OK;
}

void Erreur::initialiser() {
  code = Code();
  outrepassable = Code();
  prestations.vider();
  indicateurForcage = Code();
  libelle = Texte();
  detail = Texte();
}

void Erreur::afficher(std::FILE* flux) const {
  std::fprintf(flux, "Erreur %s (%s) : \n", code.lireValeur(), outrepassable.lireValeur());
  for (uint16_t i = 0; i < prestations.lireNombreElements(); ++i)
    std::fprintf(flux, "   prestations[i] = %ld \n", static_cast<long>(prestations[i].lireValeur()));
  std::fprintf(flux, "    %s\n", libelle.lireValeur());
  // Unlike dump, which writes an empty line for it, the printout leaves an unset detail out.
  if (detail.estRenseigne()) std::fprintf(flux, "    %s\n", detail.lireValeur());
}

void Erreur::dump(uint16_t) const {
  using regles::M;
  Trace::debut(M, "Erreur::dump >> IN");
  Trace::ecrire(M, "%s (Outre-passable : %s ) :", code.lireValeur(), outrepassable.lireValeur());
  Trace::ecrire(M, "%d prestations : ", prestations.lireNombreElements());
  for (uint16_t i = 0; i < prestations.lireNombreElements(); ++i)
    Trace::ecrire(M, "prestations[%d] = %ld", i, static_cast<long>(prestations[i].lireValeur()));
  Trace::ecrire(M, "indicateur de forcage = %s", indicateurForcage.lireValeur());
  Trace::ecrire(M, "%s", libelle.lireValeur());
  Trace::ecrire(M, "%s", detail.lireValeur());
  Trace::fin(M, "Erreur::dump << OUT");
}
