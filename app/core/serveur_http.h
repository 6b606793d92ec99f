#pragma once
// The local HTTP server: pages of the Pages directory, commands of the dispatcher by URL, reads
// and writes of files and profile keys by URL verbs, SOAP calls and the WSDL. The worker loop
// accepts one client at a time, reads until Web_RequeteComplete reports a whole request and
// calls Web_TraiterRequete; everything runs on the worker thread, apart from Web_Demarrer.
//
// Listening: 127.0.0.1 unless `Web_serveur_adresse` of "Paramètres" names another address;
// with another address, only the peers listed in `Web_serveur_clients` (addresses separated by
// ";" or ",") are kept at accept. A request is capped in size (`Web_serveur_taille_max` in
// kilobytes, default 16 384) and must be whole within `Web_serveur_delai` seconds (default 30)
// of its first bytes: a client that stalls or overflows is dropped.
#include <cstdint>
#include <string>

#include "boucle.h"

// Server on, no client.
void Web_Demarrer();
int32_t Web_ServeurActif();
int32_t Web_ClientConnecte();

void Web_EnvoyerTexte(const char* texte);
void Web_EnvoyerTexteSocket(int socket, const char* texte);
void Web_FermerClient();
void Web_FermerSocket(int socket);
// Sends `reponse` whole (`longueur` bytes), frees it (MC_Liberer-free: plain free of a
// malloc'd buffer), closes the socket unless keep-alive. -1 when the send failed, else 0.
int32_t Web_EnvoyerReponse(int socket, char* reponse, uint64_t longueur);

int32_t Web_RequeteComplete(int socket, const char* tampon, int32_t longueur);
int32_t Web_TraiterRequete(int64_t fenetre, int socket, char* tampon, uint64_t capacite,
                           int32_t longueur);

// Opens the listening socket on `port` following the address settings above; the listening
// socket or -1. Web_Demarrer is still to be called.
int Web_OuvrirEcoute(uint16_t port);
// The server as the worker loop serves it.
const ServeurBoucle* Web_ServeurBoucle();
// Closes the listening and client sockets (shutdown, tests).
void Web_Arreter();
