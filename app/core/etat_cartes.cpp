#include "etat_cartes.h"

#include <cctype>
#include <cstring>

#include "chemins.h"
#include "profils.h"

int32_t CartePSReelle = 0;
int32_t CartePatientReelle = 0;
int32_t LectureCPSTentee = 0;
char CodePorteurCPS[kTailleCodePorteur] = {};

void CodePorteur_Vider() {
  // Through a volatile pointer, so that the clearing of a secret is never elided.
  volatile char* p = CodePorteurCPS;
  for (std::size_t i = 0; i < kTailleCodePorteur; ++i) p[i] = '\0';
}

char LettreModeFonctionnement() {
  char type[8] = {};
  GetPrivateProfileString("FSE", "Type", "S", type, sizeof type, Chemin_ProfilPrincipal());
  const char lettre = type[0] == '\0' ? 'S' : type[0];
  return static_cast<char>(std::toupper(static_cast<unsigned char>(lettre)));
}

void EtatCartes_ReinitialiserPourTests() {
  CartePSReelle = 0;
  CartePatientReelle = 0;
  LectureCPSTentee = 0;
  CodePorteur_Vider();
}
