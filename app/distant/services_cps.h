#pragma once
// What the remote side asks of the CPS card, which the application's card side serves through
// the card's PKCS#11 module: the secure client's crypto session (opened for a card-authenticated
// TLS opening, with the practitioner data it writes into "Connect.par" and the authentication
// certificate), and the current practitioner session that relayed certificate reads and
// signatures use. The application installs the card side's operations at start-up; until then
// each member names itself "CarteCps.<member>" not available in the analysis trace and fails:
// no session, no certificate, no signature.
#include <cstdint>

struct SessionCps;

struct ServicesCps {
  // The crypto session: 0 opened (or already open), other values a failure.
  int32_t (*crypto_ouvrir)() = nullptr;
  void (*crypto_fermer)() = nullptr;
  // Writes `Categ`, `IdStruct`, `Spec` of section "CPS" into the file; 0 done.
  int32_t (*crypto_lire_infos_ps)(const char* fichier) = nullptr;
  // The authentication certificate (DER) into the buffer of *longueur bytes; *longueur set to
  // its size; 0 read.
  int32_t (*crypto_lire_certificat)(uint8_t* tampon, uint16_t* longueur) = nullptr;
  // The current practitioner session (null: none), its state (0 valid), a certificate of it
  // (1 signature, 2 authentication; the bytes stay in the card side's buffer), a signature with
  // the signature key (SHA-256 made by the card when `sha256` is 1) and a raw PKCS#1 v1.5
  // signature with the authentication key. Statuses of the card side (0xA00E bad argument).
  SessionCps* (*session_courante)() = nullptr;
  int32_t (*etat_session)(SessionCps* session) = nullptr;
  uint16_t (*lire_certificat)(SessionCps* session, int32_t sorte, uint16_t* longueur,
                              const uint8_t** certificat) = nullptr;
  uint16_t (*signer_signature)(SessionCps* session, int32_t sha256, unsigned long longueur,
                               const uint8_t* donnees, unsigned long* longueur_signature,
                               uint8_t* signature, int32_t init) = nullptr;
  uint16_t (*signer_authentification)(SessionCps* session, unsigned long longueur,
                                      const uint8_t* donnees, unsigned long* longueur_signature,
                                      uint8_t* signature, int32_t init) = nullptr;
};

// Installs the card side's operations (members left null keep their fallback); answers the set
// in place before.
ServicesCps ServicesCps_Definir(const ServicesCps& services);
// The operations in place (installed or fallback).
const ServicesCps& ServicesCps_EnPlace();
