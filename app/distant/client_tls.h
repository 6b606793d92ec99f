#pragma once
// The application's TLS client connection (one per process) and the TLS transport that puts it
// in the slots of TcpClient_TableFlux.
//
// The server is always verified: its chain against the trusted roots (the PEM file set with
// QelcomClient_DefinirRacines; the section's `Rootcert` through the transport set-up) and its
// name against the host; anything else fails the opening. There are no system-wide roots and no
// unverified mode: without roots no connection opens.
//
// Opening codes: 0 connected ("Connexion SSL ouverte (<peer> <cipher>)\n" on the standard error
// stream); 5 no connection object (roots missing or unreadable, client key refused); 6 the TCP
// connection failed; 7 the handshake failed (server not verified among others). After a
// failure no connection is kept.
//
// TLS transport: the connection is opened once at set-up (TlsClient_Ouvrir) and each exchange
// claims it (connect slot) and hands it back (close slot). State: 0 none, 1 open and free,
// 2 claimed; a hand-back always lowers it by one.
#include <openssl/ssl.h>

#include <cstdint>
#include <string>

// The PEM file of trusted roots used by the next openings (empty: none).
void QelcomClient_DefinirRacines(const std::string& fichier_pem);
// The client key for the next openings: a certificate (PEM or DER file) and the key that signs
// for it (the card key of cle_carte.h); null key: no client certificate. The key is referenced.
void QelcomClient_DefinirCleClient(const std::string& certificat, EVP_PKEY* cle);

uint16_t QelcomClient_OuvrirSimple(const char* hote, int port, int inutilise);
uint16_t QelcomClient_Ecrire(const void* octets, int64_t longueur);
uint16_t QelcomClient_Attendre(int secondes);
uint16_t QelcomClient_Lire(void* tampon, int32_t taille, int32_t* nombre);
uint16_t QelcomClient_Fermer();
// The verification result of the last handshake (X509_V_OK when verified).
long QelcomClient_DerniereVerification();

int32_t TlsClient_Disponible();
int32_t TlsClient_DefinirCodePorteur(const char* code);
uint16_t TlsClient_Ouvrir(const char* hote, int port);
uint16_t TlsClient_OuvrirConnecter(const char* hote, int port);
uint16_t TlsClient_Connecter(const char* hote, int port);
uint16_t TlsClient_Envoyer(const void* octets, int64_t longueur);
uint16_t TlsClient_Attendre(int secondes);
uint16_t TlsClient_Recevoir(void** bloc, uint64_t* capacite, uint64_t* utilise);
uint16_t TlsClient_Lire(void* tampon, int32_t taille, int32_t* nombre);
uint16_t TlsClient_Liberer();
uint16_t TlsClient_Fermer();
// The connection state (0, 1, 2, or below 0 after hand-backs of a failed open).
int32_t TlsClient_Etat();

// The trusted roots named by a `Rootcert` value: a bare file name in the certificates folder
// (`Certificats` of "Répertoires", default "Certificats" beside the profile file); an empty
// value names "RootcertC.pem" beside the profile file. Empty when the name is not a bare name.
std::string QelcomClient_FichierRacines(const std::string& rootcert);

// Chooses the transport of the web requests of `section` (once per run): "none" for
// `Application_QelcomClient` of "Paramètres" puts the plain TCP operations in the table and
// copies the section's `Host` and `Port` to `QelcomClient_Host` / `QelcomClient_Port`;
// otherwise the TLS operations, the roots of the section's `Rootcert`, and the connection opened
// on the section's `Host` and `Port` (443), logged to the trace window. 1 ready, 0 open failed.
int32_t QelcomClient_PreparerTransport(const char* section, int64_t fenetre);
// The relay's choice of transport: plain when `Application_QelcomClient` is "none"; otherwise
// TLS, the roots of `Rootcert` of "Paramètres", opened on `QelcomClient_Host` and
// `QelcomClient_Port`.
void QelcomClient_ChoisirTransport(int64_t fenetre);
// FOR TESTS: forgets the choice made once per run and puts the plain operations back.
void QelcomClient_ReinitialiserPourTests();
