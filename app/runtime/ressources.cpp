#include "ressources.h"

const char* Ressource_Chercher(int32_t) { return {}; }
int Ressource_Existe(int32_t) { return {}; }
int32_t Ressource_Lire(int32_t, char*, std::size_t) { return {}; }
int ModeTest() { return {}; }
int ModeDebugTest() { return {}; }
int TypeFichiersDRE() { return {}; }
int DateDuJourApresJuillet2016() { return {}; }
int32_t Dessin_ModePdf(int32_t) { return {}; }
int32_t Dessin_LireModePdf() { return {}; }
void Horodatage_Enregistrement(char*) {}
void Ressource_DefinirIdentifiantPourTests(const char*) {}
