#pragma once
// The remote reader protocol, requesting side, and the remote profile access over it. When
// `Accept_APIKW` of "KORUM-Orbile" is "O" (and `Connect_APIKW` is not), the bridge's wrappers
// send their calls to the reader peer: a workstation whose relay connected to our TCP command
// server and announced itself with "READER://<identifier>[<situation>]". The request goes on
// that accepted socket and the answer is read from it; the socket stays open for the next
// exchange and for the command server.
//
// Registration: the command server registers the peer at its "READER://" announcement with the
// client socket and the peer's address text; a newer client (or a closed one) forgets it.
// Exchanges on the peer socket are serialised (the CPS watch of the main thread reads a profile
// key of the peer while the worker thread may be calling it), and the command server does not
// read that socket while one runs (Lecteur_RecevoirClient): one reader per socket.
//
// Results as the remote API's (api_distante.h), with these differences: no registered peer 1
// (the profile operations 0); no answer within the function's wait 1024, with no prompt.
// A card-holder code is sent only to a peer on this machine (loopback address): elsewhere the
// call answers 1 and sends nothing.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocole_apikw.h"

inline constexpr uint16_t kLecteurPasDeReponse = 1024;

// Registration by the command server.
void Lecteur_Enregistrer(int socket, const char* adresse);
// The command server's client is now `socket` (-1: none): a registration on another socket is
// forgotten.
void Lecteur_ClientChange(int socket);
// 1 while a peer is registered.
int32_t Lecteur_Enregistre();
// 1 when `socket` is the registered peer's.
int32_t Lecteur_EstPair(int socket);
// A call that stopped waiting (no answer within its wait, or its answer broken off before the
// end marker) leaves that answer owed: the peer serves in order, so the next message it sends
// is that answer, not a request nor the next call's answer. A later call drops the owed
// answers it reads before its own; the command server asks here for a message of its client
// outside any call: 1 when it is an answer the registered peer owed (the count goes down; the
// message is no request and gets no answer), 0 otherwise.
int32_t Lecteur_ReponseTardive(int socket);

// The command server's receive (recv, not waiting) of up to `taille` bytes from its client
// `socket`: 1 with recv's count in `lus` (errno as recv left it). The reader peer's socket is
// read only while no exchange holds it, and under the exchange lock: an answer is read by the
// call that asked for it alone, whichever thread made the call, and never taken by the server
// for a request. 0 when an exchange holds it (nothing read; the server polls it again: the
// wait here is short, a busy socket costs no spinning).
int32_t Lecteur_RecevoirClient(int socket, void* tampon, std::size_t taille, ssize_t* lus);

// 0 when a reader peer is registered, 1 otherwise; clears the call flag of the call marker and
// logs "\nConnexion reader OK sur " or "\nConnexion reader KO sur ", the address and "\n".
uint16_t Lecteur_VerifierConnexion();
// One send on the peer socket: 6 when it failed, 0 otherwise (also without socket).
uint16_t Lecteur_Envoyer(const void* octets, int64_t longueur);
// 1 when the peer socket becomes readable within the delay; 0 on time-out, failure, no socket.
uint16_t Lecteur_Attendre(int secondes);
// Appends what the peer socket holds to the growable block, stopping once the block passes the
// largest answer accepted (kApiKWTailleMaxReponse): 0 done; 1 the connection was closed
// or there is no socket; 5 a read failed (used length reset to 0).
uint16_t Lecteur_RecvInfoex(void** bloc, uint64_t* capacite, uint64_t* utilise);
// Ends an exchange (the socket stays open): 0.
uint16_t Lecteur_Fermer();

uint16_t Lecteur_LireConfig(uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_LireCartePS(const char* ressource_ps, const char* ressource_lecteur,
                             const char* code_porteur, uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_LireDroitsOrbile(const char* ressource_ps, const char* ressource_lecteur,
                                  const char* code_porteur, const char* date_reference,
                                  uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_FormaterFactures(char nature, char mode_securisation, char type_flux,
                                  const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                  uint64_t* taille);
uint16_t Lecteur_SecuriserFacture(const char* ressource_ps, const char* ressource_lecteur,
                                  const char* code_porteur, char situation,
                                  const char* numero_facture, const uint8_t* zone,
                                  uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_FormaterLot(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                             uint16_t* nombre_sorties, uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_FormaterFichier(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                 uint64_t* taille);
uint16_t Lecteur_TraduireARL(int16_t nombre_zones, uint8_t** zones, uint64_t* longueurs,
                             uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_LireDateLecteur(const char* ressource, char* date);
uint16_t Lecteur_MajDateLecteur(const char* ressource, char* date);
uint16_t Lecteur_ChiffrerFacture(const uint8_t* zone, uint64_t longueur, uint8_t** sortie,
                                 uint64_t* taille);
uint16_t Lecteur_SignerFactureOrbile(const char* ressource_lecteur, const uint8_t* zone,
                                     uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_CalculerHashFactureAssure(const char* numero_serie, const uint8_t* zone,
                                           uint64_t longueur, uint8_t** sortie,
                                           uint64_t* taille);
uint16_t Lecteur_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                               uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_SignerFactureCPS(const char* ressource_ps, const char* ressource_lecteur,
                                  const char* code_porteur, char situation, const uint8_t* zone,
                                  uint64_t longueur, uint8_t** sortie, uint64_t* taille);
uint16_t Lecteur_SignerLotCPS(const char* ressource_ps, const char* ressource_lecteur,
                              const char* code_porteur, char situation, int16_t nombre_zones,
                              const uint8_t* zone, uint64_t longueur, uint16_t* nombre_sorties,
                              uint8_t** sortie, uint64_t* taille);

// Remote profile access: reads / writes a string key of the peer's profile files. The read
// gives the length read (0 on any failure, the buffer then untouched); the default is not sent.
// The write gives the answer's result (0), 0 on any failure.
uint16_t Lecteur_GetPrivateProfileString(const char* section, const char* cle,
                                         const char* defaut, char* valeur, uint32_t taille,
                                         const char* fichier, const char* repertoire);
uint16_t Lecteur_WritePrivateProfileString(const char* section, const char* cle,
                                           const char* valeur, const char* fichier,
                                           const char* repertoire);

// FOR TESTS: milliseconds standing for one second of the waits (0: 1000).
// One exchange with the reader peer for calls beyond the card-system ones, under the same rules:
// one call at a time on the socket, an answer given up before its end still owed and dropped
// when it comes. `secondes` bounds the wait for the first bytes and each further piece. 0 with
// the answer (end marker cut off) in `reponse`; kLecteurPasDeReponse when nothing came within the
// wait; 1 without a peer, for an answer broken off or over the largest accepted.
uint16_t Lecteur_Echanger(int32_t fonction, const std::vector<ChampApiKW>& arguments, bool groupe2,
                          int secondes, std::string* reponse);

void Lecteur_DefinirEchellePourTests(int millisecondes);
// FOR TESTS: the largest answer accepted (0: kApiKWTailleMaxReponse).
void Lecteur_DefinirTailleMaxPourTests(uint64_t octets);
