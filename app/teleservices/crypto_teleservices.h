#pragma once
// What the teleservices need of OpenSSL beyond the runtime's digests and the certificate toolbox,
// in this one unit: random bytes from OpenSSL's generator (identifiers must not be guessable from
// the clock, nor repeat within a second), and the check of an RSA-SHA256 signature against the
// public key of a PEM certificate file. A failure of the library is an answer, never an
// exception.
#include <cstddef>
#include <cstdint>

namespace thelvane::teleservices {

// Fills `taille` bytes from OpenSSL's generator; false when it could not (nothing usable then).
bool octets_aleatoires(uint8_t* octets, std::size_t taille);

enum class Verification {
  verifiee,
  refusee,
  certificat_illisible,  // no file, or no PEM certificate in it
  cle_illisible,         // a certificate whose public key cannot be used
};

// The RSA signature (PKCS #1 v1.5, SHA-256) of the data, checked with the public key of the
// first certificate of the PEM file.
Verification verifier_rsa_sha256(const uint8_t* donnees, std::size_t longueur,
                                 const uint8_t* signature, std::size_t longueur_signature,
                                 const char* chemin_certificat);

}  // namespace thelvane::teleservices
