// SOAP front of the local web server.
#include "soap.h"

Tampon* Soap_PageAccueil(const char*) { return NouveauTampon(); }
Tampon* Soap_Wsdl() { return NouveauTampon(); }
Tampon* Soap_ReponseCommande(const char*) { return NouveauTampon(); }
Tampon* Soap_Lire(const char*) { return NouveauTampon(); }
Tampon* Soap_Ecrire(const char*, const char*, uint64_t, int) { return NouveauTampon(); }
Tampon* Soap_LireFichier(const char*, const char*) { return NouveauTampon(); }
Tampon* Soap_EcrireFichier(const char*, const char*, const char*, uint64_t, int) {
  return NouveauTampon();
}
Tampon* Soap_LireFichierChaine(const char*, const char*, const char*, const char*) {
  return NouveauTampon();
}
Tampon* Soap_EcrireFichierChaine(const char*, const char*, const char*, const char*, const char*,
                                 uint64_t) {
  return NouveauTampon();
}
Tampon* Soap_ListerFichiers(const char*, const char*) { return NouveauTampon(); }
Tampon* Soap_SupprimerFichier(const char*, const char*) { return NouveauTampon(); }
Tampon* Soap_RenommerFichier(const char*, const char*, const char*) { return NouveauTampon(); }
int Soap_BaliseRequete(int, const char*, uint16_t, const char*, uint16_t) { return 0; }
int Soap_TexteRequete(const char*, uint32_t) { return 0; }
void Soap_DefinirPriseClient(Soap_PriseClient) {}
Tampon* Soap_TraiterRequete(int64_t, int32_t, const char*, uint64_t) { return NouveauTampon(); }
