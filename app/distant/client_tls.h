#pragma once
// The application's TLS client connection (one per process), its three openings, and the TLS
// transport that puts it in the slots of TcpClient_TableFlux.
//
// The server is always verified, by every opening: its chain against the trusted roots and its
// name against the host, with the TLS library's own host checks; anything else fails the
// opening. There is no unverified mode.
//
// Simple opening (QelcomClient_OuvrirSimple, the transport's): the roots are the PEM file set
// with QelcomClient_DefinirRacines (the section's `Rootcert` through the transport set-up), no
// system-wide roots, and the name checked during the handshake. Codes: 0 connected
// ("Connexion SSL ouverte (<peer> <cipher>)\n" on the standard error stream); 5 no connection
// object (roots missing or unreadable, client key refused, TLS library not started); 6 the TCP
// connection failed; 7 the handshake failed (server not verified among others).
//
// Server-authenticated (QelcomClient_Ouvrir) and card-authenticated (QelcomClient_OuvrirCPS)
// openings, TLS 1.2, over the files beside the profile file: roots "RootcertC.pem" and the
// system's default locations, the server's certificate kept in "peercert.der", time stamps and
// the card's subject in section "CPS" of "Connect.par"; the card-authenticated one writes the
// CPS card's authentication certificate to "client.pem" and signs the handshake on the card.
// Codes: 0 connected; 1 "RootcertC.pem" not loaded; 2 the default locations not loaded; 3 the
// client certificate not loaded; 4 the card key not installed; 5 no connection object (or the
// TLS library not started); 6 the TCP connection failed; 7 the handshake failed (a chain that
// does not verify, reported on the error stream); 8 the server's certificate does not name the
// host; 9 the proxy refused the tunnel. The card-authenticated opening writes the code's text on
// the error stream. `Host` and `Port` of section "Proxy" of the profile file (port default: the
// target's) send the server-authenticated opening through an HTTP proxy (tunnel_proxy.h).
//
// After a failure no connection is kept. An opening replaces (and frees) the connection open
// before.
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

uint16_t QelcomClient_OuvrirSimple(const char* hote, int port, int inutilise = 0);
int QelcomClient_Ouvrir(const char* hote, int port);
int QelcomClient_OuvrirCPS(const char* hote, int port);
uint16_t QelcomClient_Ecrire(const void* octets, int64_t longueur);
uint16_t QelcomClient_Attendre(int secondes);
uint16_t QelcomClient_Lire(void* tampon, int32_t taille, int32_t* nombre);
uint16_t QelcomClient_Fermer();
// The verification result of the last handshake (X509_V_OK when verified).
long QelcomClient_DerniereVerification();
// The open connection (null when none).
SSL* QelcomClient_ConnexionCourante();

// The host check after the handshake: the server's certificate (written to "peercert.der"
// beside the profile file) must name the host, as a DNS name or an IP address of its
// subjectAltName, or, without DNS names, as its common name (letter case aside, no wildcard).
// The connection's verification result when it does; 50 (X509_V_ERR_APPLICATION_VERIFICATION)
// when it does not, or there is no certificate or host.
int QelcomClient_ControlerHote(SSL* ssl, const char* hote);
// The verification callback of the server-authenticated openings: a refused certificate is
// reported on the error stream (depth, issuer, subject, error) and aborts the handshake.
int QelcomClient_VerifierCertificat(int verdict, X509_STORE_CTX* contexte);
// Loads the client key from the file (1 PEM, 2 DER) into the context; a file without a key
// gives the CPS card's key for the context's certificate (cle_carte.h). 1 installed, else 0.
int QelcomClient_ChargerCleClient(SSL_CTX* contexte, const char* fichier, int type);
// The server's certificate checked against the revocation list "servercrl.crl" (DER) of the
// working directory: 0 when it passes; 1 otherwise, after the report of QelcomClient_ErreurFatale.
int QelcomClient_VerifierCrl(SSL* ssl);
// Reports a failure of the TLS library on the error stream: "ERROR: <source>:<line> <message>"
// and each queued error of the library. The caller returns its failure.
void QelcomClient_ErreurFatale(const char* source, int ligne, const char* message);
// Starts the TLS library (1, or 0 after "** OpenSSL initialization failed!" on the error
// stream) and seeds its generator; every opening runs both first.
int QelcomClient_InitialiserSsl();
void QelcomClient_InitialiserAleas();

// The time by which each handshake, read and send of the connection must end, in milliseconds of
// TcpClient_HorlogeMs (sockets_tcp.h); 0, the default, sets none and they wait as long as the
// peer takes. With a deadline the socket does not block: a peer that drips its bytes, or stalls
// inside a record or the handshake, holds the operation only until then, when it fails (the
// opening with 7, a send or a read with 1, a wait answers 0) and the caller is free at once.
void TlsClient_DefinirEcheance(int64_t echeance_ms);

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
