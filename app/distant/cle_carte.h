#pragma once
// The CPS card's key for the TLS client. The card's authentication key never leaves the card:
// the TLS client is given a key object holding only the public half of the card's certificate,
// whose RSA signing method hands each PKCS#1 v1.5 signature to the card. Only that one key
// object signs on the card; every other RSA key of the process keeps OpenSSL's own methods.
//
// What the card signs: for the MD5+SHA-1 concatenation of TLS 1.0/1.1 (digest type 114) the 36
// digest bytes unchanged; for any other digest type the DER DigestInfo of PKCS#1 (algorithm
// identifier with a NULL parameter, then the digest: 51 bytes for SHA-256). Each signature
// appends "RSA_sign : type=%d, m_len=%d\n" (and "X509_SIG - " and "i=%d\n" for a DigestInfo)
// to the analysis trace.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <vector>

// The card's signing step (Cps_SignerCondensat): signs the bytes with the card's authentication
// key (block type 1 padding done by the card), at most 260 bytes of signature; 1 on success,
// 0 on failure.
using SignataireCarte = int32_t (*)(const uint8_t* octets, uint32_t longueur, uint8_t* signature,
                                    uint32_t* longueur_signature);
// Installs the card's signing step (null: none). Until its owner installs it, every card
// signature fails and names "CleCarte.signer" not available in the analysis trace (the application
// installs the CPS card's step, Cps_SignerCondensat, at start-up). Answers the
// previous one.
SignataireCarte CleCarte_DefinirSignataire(SignataireCarte signataire);

// A new key object for the card's certificate (RSA), or null. The caller frees it.
EVP_PKEY* CleCarte_Creer(X509* certificat);

// The bytes the card signs for a digest of that OpenSSL type; empty for an unknown type.
std::vector<uint8_t> CleCarte_Condensat(int type, const uint8_t* condensat, uint32_t longueur);

// The signing entry point of the card key's method: 1 when the card produced the signature.
int CleCarte_RSA_sign(int type, const unsigned char* m, unsigned int m_len, unsigned char* sigret,
                      unsigned int* siglen, const void* rsa);
