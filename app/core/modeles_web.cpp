// Template engine of the local web server.
#include "modeles_web.h"

#include "services_commande.h"

Tampon* Web_GenererPage(const char*, const char*) { return nullptr; }
Tampon* Web_GenererPageNommee(const char*) { return nullptr; }
Tampon* Web_CheminTemplate(const char*) { return nullptr; }
Tampon* Web_PageExport(const char*) { return nullptr; }
int32_t Web_LireValeur(const char*, char* sortie, uint32_t taille) {
  if (taille) sortie[0] = 0;
  return 0;
}
void Web_DefinirModeles(const char*, const char*, const char*) {}
int Web_JsonVersPar(const char*, uint64_t) { return 0; }
int64_t Web_DevelopperModele(const char*, const char*, char*, std::size_t) { return -1; }
void Web_InstallerModeles() {}
void Web_ReinitialiserModelesPourTests() {}
