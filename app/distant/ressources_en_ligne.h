#pragma once
// What the application fetches from the web service (section "QelWeb"), through the request
// frame of the secure-client transport: the update index and the software update, the
// practitioner's parameter archive, the act list, the action import and the export post.
//
// Every answer is read whole before it is used: a 2xx status is required (404 is "absent",
// any other status an error), the body is complete at its Content-Length, at the end of its
// chunks, or, without either, when the server closes the connection; a server that stops
// early or stays silent fails the request. The Host header names the host the transport is
// connected to. The Basic credentials of the parameter archive travel only over the verified
// TLS connection (never to a plain relay) and never reach a trace.
//
// Received code and parameters (the software update, the parameter archive) are kept only when
// the detached signature "<file>.sig" fetched beside them verifies against the public key named
// by `MAJ_CleSignature` of "Paramètres" (a bare PEM file name, a public key or a certificate,
// in the certificates folder); without a key nothing is kept. They are unpacked only into the
// updates or parameters folder, archives checked whole before anything is written; an archive
// whose extraction stops at an entry it cannot write is not received.
#include <cstdint>
#include <string>

#include "client_securise.h"
#include "mises_a_jour_lecture.h"

// The outcome of one HTTP exchange.
enum class ResultatHttp { Complete, Absent, Erreur, Abandon };

// Sends `requete` over the transport and reads the answer into `reponse`: waits `attente`
// seconds at a time for data; with `partiel` set, a wait that brings nothing writes the bytes
// received so far and waits again, up to the overall limit of the exchange. The trace lines:
// "\n\nAbsent\n" (404), "\nErreur : Web_update_HTTPCode = <status>\nDétail : <first 1024
// bytes>\n" (any other status but 2xx), "\n\nAbandon\n" (silence, early close, malformed
// answer), "\nTaille utile données reçues : <length>" (complete).
ResultatHttp Http_Echanger(const TransportDistant& transport, int64_t fenetre,
                           const std::string& requete, int attente, bool partiel,
                           ReponseHttp* reponse);

int32_t QelWeb_RechercherMiseAJour(int64_t fenetre, int32_t afficher);
int32_t QelWeb_TelechargerParametres(int64_t fenetre);
int32_t QelWeb_TelechargerActesOB(int64_t fenetre);
// Needs an invoice in progress ("Il manque la facture correspondante" otherwise, answering 1).
int32_t QelWeb_ImporterAction(int64_t fenetre);
int32_t QelWeb_EnvoyerExport(int64_t fenetre);

// The update state left by the last search (product name, best version, update file).
struct EtatMiseAJour {
  std::string produit;
  std::string version;
  std::string fichier;
};
const EtatMiseAJour& MiseAJour_Etat();
// The product name: the last element of the bundle path cut at its last "." (31 characters).
std::string MiseAJour_Produit();

// 1 when `signature` is a valid SHA-256 signature of `octets` by the public key of the PEM file
// (a public key or a certificate); 0 otherwise, a missing or unreadable key included.
int32_t Signature_Verifier(const std::string& octets, const std::string& signature,
                           const std::string& fichier_cle);
// The key file named by `MAJ_CleSignature`, empty when the setting is missing or not a bare name.
std::string Signature_FichierCle();

// The header line "Authorization: Basic <base64 of login:password>\r\n"; empty unless both
// are set.
std::string Autorisation_Basic(const std::string& login, const std::string& mot_de_passe);

// Services of other subsystems.
struct ServicesRessourcesEnLigne {
  void (*Resultat_Definir)(int32_t nombre_lignes, char* liste, const char* titre, int32_t);
  void (*Resultat_Afficher)();
  int32_t (*TerminerApplication)();
};
ServicesRessourcesEnLigne RessourcesEnLigne_DefinirServices(const ServicesRessourcesEnLigne& s);

// FOR TESTS: the waits of the exchanges (0 restores them); answers the previous.
int MisesAJour_DefinirAttentePourTests(int secondes);
// FOR TESTS: the wait for data of the exchanges, in place of the transport's own (null restores
// it): a test answers a silence of the given seconds at once instead of living through it.
// Answers the previous.
using AttenteTransport = uint16_t (*)(int secondes);
AttenteTransport MisesAJour_DefinirAttenteTransportPourTests(AttenteTransport attendre);
// FOR TESTS: the bundle path the product name is taken from (null restores the application's).
void MiseAJour_DefinirBundlePourTests(const char* chemin);
// FOR TESTS: the update state cleared.
void MiseAJour_Reinitialiser();
