#include "chemins.h"

const char* Chemin_ProfilPrincipal() { return {}; }
const char* RepertoireCharge_Lire(const char*) { return {}; }
void RepertoireCharge_Definir(const char*, const char*) {}
void Chemin_RepertoireInterface(char*, std::size_t) {}
void Chemin_FichierInterface(const char*, char*, std::size_t) {}
int Chemin_Interface(const char*, char*, std::size_t) { return {}; }
int Chemin_InterfaceBis(const char*, char*, std::size_t) { return {}; }
int Chemin_SupprimerFichierInterface(const char*, char*, std::size_t) { return {}; }
void Chemin_Repertoire(const char*, const char*, char*, std::size_t) {}
void Chemin_RepertoireTravail(const char*, char*, std::size_t) {}
void Chemin_RepertoireInterfaceProfil(char*, std::size_t) {}
void Chemin_RepertoireScripts(char*, std::size_t) {}
void Chemin_RepertoireLogs(char*, std::size_t) {}
const char* Chemin_ProfilParametres() { return {}; }
const char* Chemin_FichierParametres(const char*) { return {}; }
const char* Chemin_DossierProfil(const char*) { return {}; }
int Chemin_NomRelatifSur(const char*) { return {}; }
int Chemin_NomSimple(const char*) { return {}; }
void RepertoireCharge_ReinitialiserPourTests() {}
