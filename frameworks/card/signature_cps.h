#pragma once
// The card management's CPS signature and random bytes, through the card's PKCS#11 session of
// the reader (cryptolib_cps.h); their results hang on handles the caller releases.
#include <cstddef>
#include <cstdint>

namespace carte {

// A signature of the data with the card's signature key: algorithm 1 SHA-256, 2 SHA-1 (the
// module hashes). A null or empty code: the code typed on the reader when not yet presented. An
// in length of 0 asks the module for the length. On failure: length 0, no signature, no handle.
uint16_t SignatureCPSMGC(const char* pcNomLecteur, const char* pcCode, int iAlgo, unsigned long ulLgDonnees,
                         const uint8_t* pucDonnees, unsigned long* pulLgSignature, uint8_t** ppucSignature,
                         uint64_t* pulHandle);
// The same once the reader is known as a CPS resource with its access mode.
uint16_t SignatureCPSLecteur(const char* pcNomLecteur, uint16_t usModeAcces, const char* pcCode, int iAlgo,
                             unsigned long ulLgDonnees, const uint8_t* pucDonnees, unsigned long* pulLgSignature,
                             uint8_t** ppucSignature, uint64_t* pulHandle);

// `szTaille` random bytes drawn by the card.
uint16_t genererDonneesAleatoireCPS(const char* pcNomLecteur, std::size_t szTaille, uint8_t** ppucDonnees,
                                    uint64_t* pulHandle);
uint16_t genererDonneesAleatoireLecteur(const char* pcNomLecteur, uint16_t usModeAcces, std::size_t szTaille,
                                        uint8_t** ppucDonnees, uint64_t* pulHandle);

}  // namespace carte
