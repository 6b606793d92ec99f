#pragma once
// Signed binary table files (kind 2): the last 128 bytes of the file are an RSA signature
// (PKCS #1 v1.5, block type 1, DigestInfo of MD5, 1024-bit modulus) of bytes 4 to L - 129.
//
// Key records, every number unsigned, big-endian, right-aligned with leading zero bytes. On
// disk a ClePubliqueRSA record is its bit count on 4 big-endian bytes, then modulus and
// exponent; the private-key file is the bit count as decimal text, then at once the 704 bytes
// of the other fields of ClePriveeRSA in their order.
#include <cstdint>

#include "export.h"

inline constexpr int MAX_RSA_MODULUS_LEN = 128;
inline constexpr int MAX_RSA_PRIME_LEN = 64;

struct ClePubliqueRSA {
  uint32_t bits;
  uint8_t modulus[MAX_RSA_MODULUS_LEN];
  uint8_t exponent[MAX_RSA_MODULUS_LEN];
};

struct ClePriveeRSA {
  uint32_t bits;
  uint8_t modulus[MAX_RSA_MODULUS_LEN];
  uint8_t publicExponent[MAX_RSA_MODULUS_LEN];
  uint8_t exponent[MAX_RSA_MODULUS_LEN];
  uint8_t prime[2][MAX_RSA_PRIME_LEN];
  uint8_t primeExponent[2][MAX_RSA_PRIME_LEN];
  uint8_t coefficient[MAX_RSA_PRIME_LEN];
};

// 0 when the last 128 bytes of the open file are a valid signature of bytes 4 to L - 129
// under the verification key (FichierCleSignature of section commun of korum.ini, else the
// built-in key).
THELVANE_EXPORT uint16_t MC_usVerifierSignatureFichier(uint16_t usNumFichierBinaire);
// Signs bytes 4 to the end of a file created for writing and appends the 128 bytes.
THELVANE_EXPORT uint16_t MC_usEcrireSignatureFichier(uint16_t usNumFichierBinaire,
                                                     const char* pcFichierClePrivee);
THELVANE_EXPORT uint16_t MC_usLireClePrivee(const char* pcFichierClePrivee, ClePriveeRSA* psCle);
// pucSignature: room for 128 bytes. 0, or 1 when signing fails.
THELVANE_EXPORT uint16_t MC_usCalculerSignatureMessage(const uint8_t* pucMessage,
                                                       uint32_t ulLongueur,
                                                       uint8_t* pucSignature,
                                                       const ClePriveeRSA* psCle);
// 0 when the 128-byte signature is valid.
THELVANE_EXPORT uint16_t MC_usVerifierSignatureMessage(const uint8_t* pucMessage,
                                                       uint32_t ulLongueur,
                                                       const uint8_t* pucSignature,
                                                       const ClePubliqueRSA* psCle);
// A new copy of the built-in key (MC_Liberer), null when memory is lacking.
THELVANE_EXPORT ClePubliqueRSA* MC_LireClePublique(void);
// "dd/mm/yyyy hh:mm:ss:mmm\t", local time, in a static buffer the next call overwrites.
THELVANE_EXPORT char* MC_Horodatage(void);
