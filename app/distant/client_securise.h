#pragma once
// The secure-client transport of the remote requests (web service "QelWeb", cloud service
// "RozArude", remote reader relay): one process-wide transport of five operations, filled either
// with the plain TCP client towards a secure-client relay (`Application_QelcomClient` of
// "Paramètres" exactly "none") or with the application's TLS client connected straight to the
// service (any other value, empty included).
//
// The TLS connection verifies the service as every opening of client_tls.h does: its chain
// against the roots named by the section's `Rootcert` (a bare name in the certificates folder,
// default "RootcertC_Rozarude.pem") and its name against the host. A connection that a new
// set-up replaces, or that the end of a request gives up, is closed at once.
//
// Every remote request follows one frame (QelcomClient_Requete): set-up for its section,
// connection to `QelcomClient_Host`:`QelcomClient_Port` ("localhost":8080) retried every second
// while it is refused (code 4) and `QelcomClient_Timeout` seconds (10) have not passed since the
// request started, the exchange, then the transport's close and QelcomClient_FinRequete on every
// path once the set-up succeeded. The lines of the frame go to the trace window.
//
// Services of subsystems built elsewhere (the server-address dialog, the root-certificate
// installation, the invoice and batch counters) go through the installable family
// ServicesClientSecurise; each fallback names the service as not available and fails.
#include <cstdint>
#include <string>

// The transport: connect(host, port, 0) gives 0 connected, 4 refused (retried), other values
// failures; send; wait(seconds) 1 when data can be read; receive appends what arrived to the
// growable block (malloc family) and adds to its used length, non-zero when nothing came; close.
struct TransportDistant {
  uint16_t (*connecter)(const char* hote, int port, int inutilise);
  uint16_t (*envoyer)(const void* octets, int64_t longueur);
  uint16_t (*attendre)(int secondes);
  uint16_t (*recevoir)(void** bloc, uint64_t* capacite, uint64_t* utilise);
  uint16_t (*fermer)();
};
// The transport in place (the relay table until a set-up fills it).
const TransportDistant& TransportDistant_EnPlace();
// FOR TESTS: puts a transport in place (a fault a real peer cannot make); answers the previous.
TransportDistant TransportDistant_DefinirPourTests(const TransportDistant& transport);

// The built-in TLS operations over the connection of client_tls.h. QelcomLib_Connecter opens
// it (the code of the simple opening, 6 reported as 4); QelcomLib_Reprendre claims it (0, or 1
// when none is open and free); QelcomLib_Liberer gives it back open.
uint16_t QelcomLib_Connecter(const char* hote, int port);
uint16_t QelcomLib_Reprendre(const char* hote, int port, int inutilise);
uint16_t QelcomLib_Envoyer(const void* octets, int64_t longueur);
uint16_t QelcomLib_Attendre(int secondes);
uint16_t QelcomLib_Recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise);
uint16_t QelcomLib_Liberer();

// 1 in relay mode: `Application_QelcomClient` of "Paramètres" is exactly "none", and the
// requests go in clear to the secure-client relay of this machine.
bool QelcomClient_ModeRelais();

// Set-up for a section: 1 ready (relay mode always; built-in mode once the TLS connection is
// open, "Connexion lib qelcom OK sur <host>:<port>" traced), 0 when the built-in connection
// failed ("Connexion lib qelcom KO sur ..." for a refused one, "Erreur <code> connexion lib
// qelcom sur ..." otherwise). An empty `Host` of the section asks for the address.
int32_t QelcomClient_Preparer(int64_t fenetre, const char* section);
int32_t QelcomClient_PreparerCloud(int64_t fenetre);
// End of a request: unless the keep flag is set, a built-in connection is given up (closed) and
// the next request opens a fresh one. 1.
int32_t QelcomClient_FinRequete();
void QelcomClient_ConserverConnexion(int32_t conserver);
// 1 once a built-in set-up has completed and no request end has cleared it.
int32_t QelcomClient_Pret();

// The frame: `echange` runs once connected and its result is the request's; 0 when the set-up or
// the connection failed.
using QelcomClient_Echange = int32_t (*)(int64_t fenetre, void* contexte);
int32_t QelcomClient_Requete(int64_t fenetre, const char* section, QelcomClient_Echange echange,
                             void* contexte);

// Services provided by other subsystems.
struct ServicesClientSecurise {
  // "Paramétrer l'adresse du serveur distant": on OK writes the section's Host and Port; the
  // dialog's result (0 cancelled).
  int32_t (*DialogueAdresseServeur)(int64_t fenetre, const char* section);
  // Copies the named certificate of the certificates folder to "RootcertC.pem" beside the
  // profile, for the other openings; 1.
  int32_t (*InstallerCertificatRacine)(const char* nom);
  // The invoice counter of the practitioner (Numero.rpf), 0 when it cannot be read.
  int32_t (*Compteur_FSE_Lire)(char* tampon, const char* profil);
  // The invoice counter kept in Numero.rps of the invoice folder (10 bytes), and its writing.
  int32_t (*Compteur_FSE_LireRps)(char* tampon);
  int32_t (*Compteur_FSE_EcrireRps)(const char* valeur);
  // The batch counter (3 digits) of the practitioner (Numero.rpl), 0 when it cannot be read.
  int32_t (*Compteur_LotsFSE_Lire)(char* tampon, const char* profil);
  // The 10-character identifier of the current invoice file.
  int32_t (*IdFactureCourante_Lire)(char* tampon);
};
ServicesClientSecurise ClientSecurise_DefinirServices(const ServicesClientSecurise& services);
const ServicesClientSecurise& ClientSecurise_Services();

// Start-up: the transport flags cleared, the relay table in place, the family named in the
// start-up report.
void ClientSecurise_Installer();
// FOR TESTS: the flags cleared and any connection closed.
void ClientSecurise_ReinitialiserPourTests();
