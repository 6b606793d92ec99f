#pragma once
// The frameworks' cryptography: the one place where a framework calls OpenSSL. It is a static
// library compiled into each framework that needs it, so every deliverable holds its own copy
// and none binds another's.
//
// Today: RSA PKCS #1 v1.5 signatures (block type 1, DigestInfo of the digest) made and checked
// over an MD5 digest, the SHA-256 digest of data, and wiping memory that held a key. Digest
// algorithms of the signatures are named by `Condensat`, so further digests, keyed digests,
// ciphers and random numbers join as new names and functions beside these.
//
// Numbers of a key are unsigned and big-endian; leading zero bytes are allowed. A failure of the
// library is false, never an exception.
#include <cstddef>
#include <cstdint>
#include <span>

namespace thelvane::cryptographie {

// Digest algorithms.
enum class Condensat { md5 };

struct CleRsaPublique {
  std::span<const uint8_t> modulus;
  std::span<const uint8_t> exposant;
};

struct CleRsaPrivee {
  std::span<const uint8_t> modulus;
  std::span<const uint8_t> exposant_public;
  std::span<const uint8_t> exposant_prive;
  // The CRT fields speed signing up; they are used only when all five are given.
  std::span<const uint8_t> premiers[2] = {};
  std::span<const uint8_t> exposants_premiers[2] = {};
  std::span<const uint8_t> coefficient = {};
};

// Signs the digest of `message`; true only when the signature fills `signature` exactly (the
// modulus length).
bool signer_pkcs1(const CleRsaPrivee& cle, Condensat condensat, std::span<const uint8_t> message,
                  std::span<uint8_t> signature);

// True when `signature` is a valid signature of the digest of `message` under `cle`.
bool verifier_pkcs1(const CleRsaPublique& cle, Condensat condensat,
                    std::span<const uint8_t> message, std::span<const uint8_t> signature);

// SHA-256 of `donnees` into 32 bytes: false only when the library fails.
inline constexpr std::size_t TAILLE_SHA256 = 32;
bool sha256(std::span<const uint8_t> donnees, std::span<uint8_t, TAILLE_SHA256> condensat);

// SHA-1 of `donnees` into 20 bytes: false only when the library fails.
inline constexpr std::size_t TAILLE_SHA1 = 20;
bool sha1(std::span<const uint8_t> donnees, std::span<uint8_t, TAILLE_SHA1> condensat);

// HMAC-SHA-256 of `donnees` under `cle` into 32 bytes: false only when the library fails.
bool hmac_sha256(std::span<const uint8_t> cle, std::span<const uint8_t> donnees,
                 std::span<uint8_t, TAILLE_SHA256> mac);

// The raw RSA public operation (no padding) on `entree`, which must be as long as the modulus
// and below it: true with the result, as long as the modulus, in `sortie`.
bool rsa_public_brut(const CleRsaPublique& cle, std::span<const uint8_t> entree, std::span<uint8_t> sortie);

// True when `signature` is an RSASSA-PSS signature (MGF1 with SHA-256, salt of 32 bytes) of the
// SHA-256 digest `condensat` under `cle`.
bool verifier_pss_sha256(const CleRsaPublique& cle, std::span<const uint8_t, TAILLE_SHA256> condensat,
                         std::span<const uint8_t> signature);

// Wipes `taille` bytes at `memoire`, in a way the compiler does not remove.
void effacer(void* memoire, std::size_t taille);

}  // namespace thelvane::cryptographie

namespace thelvane::cryptographie {

// Enciphers `donnees` as CMS enveloped data (AES-128-CBC, no flags) for the first certificate
// of the PEM text: true when the library produced the enveloped structure.
bool chiffrer_cms_aes128(const char* certificat_pem, std::span<const uint8_t> donnees);

}  // namespace thelvane::cryptographie
