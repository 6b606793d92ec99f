/*
 * Keeps four strings in one function-local static, empty until first set; the setter overwrites
 * all four together and the getters return pointers into them.
 */
#include "beneficiaire_courant.h"

#include <string>

namespace {

struct Beneficiaire {
  std::string nom;
  std::string prenom;
  std::string naissance;
  std::string immatriculation;
};

Beneficiaire& courant() {
  static Beneficiaire b;
  return b;
}

}  // namespace

void BeneficiaireCourant_Definir(const char* nom, const char* prenom, const char* naissance,
                                 const char* immatriculation) {
  Beneficiaire& b = courant();
  b.nom = nom != nullptr ? nom : "";
  b.prenom = prenom != nullptr ? prenom : "";
  b.naissance = naissance != nullptr ? naissance : "";
  b.immatriculation = immatriculation != nullptr ? immatriculation : "";
}

// The pointer reaches into the stored string, so the next BeneficiaireCourant_Definir can
// invalidate it; copy the text to keep it longer.
const char* BeneficiaireCourant_Nom() { return courant().nom.c_str(); }
const char* BeneficiaireCourant_Prenom() { return courant().prenom.c_str(); }
const char* BeneficiaireCourant_Naissance() { return courant().naissance.c_str(); }
const char* BeneficiaireCourant_Immatriculation() { return courant().immatriculation.c_str(); }
