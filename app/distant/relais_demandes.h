#pragma once
// The relayed requests of the portable reader terminal (functions 11 to 19) and of the CPS card
// (26 to 28): on the reader workstation the relay (relais_lecteur.h) hands each request record
// (the bytes after "APIKW://", without the end marker) to its handler, which reads its
// arguments from group 2, runs the operation on this workstation's readers, writes its trace
// lines and answers "OK/" + group 1 (function, status) [+ group 2] + "\r\n.\r\n" through the
// send slot of TcpClient_TableFlux.
//
//   11 IdentifierTLA          version (15)                    -> output zone
//   12 DechargerBeneficiaires code (4), text (15)             -> joined output
//   13 ChargerDonneesTLA      size, data                      -> group 1 only
//   14 ChargerAppli           size, application zone          -> group 1 only
//   15 ChargerFacturesPdT     invoice number (9), size, data  -> joined output
//   16 DechargerFacturesPdT   code (4), number (9), size, data -> joined output
//   17 DechargerFSETLA        code (4), text (15)             -> joined output
//   18 TraduireFSE            size, data                      -> output zone
//   19 EffacerTLA             code (4), text (15), text (3)   -> group 1 only
//   26 IdentitePS             -                               -> CN, Spec_Ord, Struct_Id_Nat,
//                                                                Struct_Sect_Act of "PS"
//   27 LireCertificatCPS      kind (1 signature, 2 authentication) -> the certificate
//   28 SignerCPS              key selector, size, data        -> the signature
//
// Texts are cut to their room (characters in brackets); a missing text is empty, a missing
// number 0, a missing data field no data. Data answers carry group 2 (size, bytes) when the
// status is 0 and the size is not 0, else two empty fields.
//
// What a request may not do:
//   - the card-holder code is never traced ("****") and its copies are wiped after the call;
//   - a data field is taken with its real length: a size field that says otherwise (or is not
//     a number) refuses the request, answered kRelaisTailleIncoherente (terminal) or
//     kRelaisArgumentCps (28) without running anything;
//   - 27 and 28 use the current practitioner session only while it is valid (0xA00E
//     otherwise) and never open one;
//   - 28 signs only for an authenticated peer (Relais_PairAuthentifie; kRelaisSignatureRefusee
//     otherwise), and, with the authentication key (any selector but 1, raw PKCS#1 v1.5),
//     only a DER DigestInfo of a SHA-1 or SHA-2 digest; selector 1 signs with the signature key,
//     the card hashing the data with SHA-256.
#include <cstdint>

#include "service_lecteur.h"

// Statuses of a refused request.
inline constexpr uint16_t kRelaisTailleIncoherente = 0xF802;  // the billing framework's bad input
inline constexpr uint16_t kRelaisArgumentCps = 0xA00E;        // the card side's bad argument
inline constexpr uint16_t kRelaisSignatureRefusee = 0xB200;   // the card side's form of a
                                                              // PKCS#11 refusal (0x200)

void Relais_IdentifierTLA(const uint8_t* record, uint64_t longueur);
void Relais_DechargerBeneficiaires(const uint8_t* record, uint64_t longueur);
void Relais_ChargerDonneesTLA(const uint8_t* record, uint64_t longueur);
void Relais_ChargerAppli(const uint8_t* record, uint64_t longueur);
void Relais_ChargerFacturesPdT(const uint8_t* record, uint64_t longueur);
void Relais_DechargerFacturesPdT(const uint8_t* record, uint64_t longueur);
void Relais_DechargerFSETLA(const uint8_t* record, uint64_t longueur);
void Relais_TraduireFSE(const uint8_t* record, uint64_t longueur);
void Relais_EffacerTLA(const uint8_t* record, uint64_t longueur);
void Relais_IdentitePS(const uint8_t* record, uint64_t longueur);
void Relais_LireCertificatCPS(const uint8_t* record, uint64_t longueur);
void Relais_SignerCPS(const uint8_t* record, uint64_t longueur);

// The handler of a function number (11-19, 26-28); null for any other.
ServiceApiKW Relais_Fonction(int32_t fonction);

// Whether the relay's peer is authenticated: set by the relay for its connection (false when
// none). A peer is authenticated when the relay reached it over TLS (its chain and name
// verified) or, over plain TCP, when its host is on this machine.
void Relais_DefinirPairAuthentifie(bool authentifie);
bool Relais_PairAuthentifie();
bool Relais_PairAuthentifieSelon(bool tls, const char* hote);

// True when the bytes are exactly a DER DigestInfo (algorithm with a NULL parameter, then the
// digest of that algorithm's size) of SHA-1, SHA-224, SHA-256, SHA-384 or SHA-512.
bool Relais_EstDigestInfo(const uint8_t* octets, uint64_t longueur);
