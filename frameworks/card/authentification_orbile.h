#pragma once
// The patient card's offline authentication and its cryptogram, as the card management offers
// them. The offline authentication proves that a second-generation patient card is genuine and
// keeps the result per reader: a later authentication of the same card, still in the reader
// (same logical serial number, same state counter of the reader), is answered from that cache
// without the card's signature. The cryptogram has the patient card compute a cryptogram over the
// caller's data with one of its security objects; it is handed out under a handle of the
// signature kind, which the caller releases.
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

// Sizes of what the card layer takes: the random challenge and the card serial number (1 to 8
// characters, handed to the layer in an 8-byte block completed with zeros).
inline constexpr std::size_t TAILLE_ALEA_AUTHENTIFICATION = 8;
inline constexpr std::size_t TAILLE_NUMSERIE_AUTHENTIFICATION = 8;

// The authentication kept for a reader: the card's logical serial number, the reader's state
// counter at the time, and the card layer's result (0 genuine, 133 not genuine).
struct CacheAuthentification {
  bool rempli = false;
  uint8_t numSerieLogique[8] = {};
  uint16_t compteurEtat = 0;
  Statut resultat = 0;
};

// usForcage 1: always authenticate anew; 0: the cached result when it still holds. bAutonome:
// called on its own (the reader's exclusive use is ended here) rather than from a read.
Statut AuthenOffLineMGC(const char* pcNomLecteur, uint16_t usForcage, const uint8_t* pucAlea, const char* pcNumSerie,
                        int iAutonome);
// *piReutilisable 1 when the reader's cache holds the card present and the reader's counter has
// not moved since.
Statut usControleCacheAuthen(uint16_t usLecteur, int* piReutilisable);
// The card layer's authentication, kept in the reader's cache when it completed (0 or 133).
Statut usAuthenEtSauvegardeCacheAuthen(uint16_t usLecteur, const uint8_t* pucAlea, const char* pcNumSerie);

// Operation 256: cryptographic checksum of a second-generation card with the security object;
// 0 to 255: internal authentication with that parameter. The cryptogram belongs to *pulHandle.
Statut signatureOrbileMGC(const char* pcNomLecteur, uint16_t usOperation, const char* pcObjet, const uint8_t* pucDonnees,
                          uint16_t usLgDonnees, uint8_t** ppucCryptogramme, uint16_t* pusLgCryptogramme,
                          uint64_t* pulHandle);

// The reader's cache (null for reader 0); every cache forgotten at the module's termination.
CacheAuthentification* cache_authentification(uint16_t usLecteur);
void oublier_caches_authentification();

}  // namespace carte
