#include "serveur_http.h"

void Web_Demarrer() {}
int32_t Web_ServeurActif() { return 0; }
int32_t Web_ClientConnecte() { return 0; }
void Web_EnvoyerTexte(const char*) {}
void Web_EnvoyerTexteSocket(int, const char*) {}
void Web_FermerClient() {}
void Web_FermerSocket(int) {}
int32_t Web_EnvoyerReponse(int, char*, uint64_t) { return 0; }
int32_t Web_RequeteComplete(int, const char*, int32_t) { return 0; }
int32_t Web_TraiterRequete(int64_t, int, char*, uint64_t, int32_t) { return 0; }
int Web_OuvrirEcoute(uint16_t) { return -1; }
const ServeurBoucle* Web_ServeurBoucle() { return nullptr; }
void Web_Arreter() {}
