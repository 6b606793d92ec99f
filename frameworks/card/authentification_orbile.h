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

struct SessionCarte;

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

// The cryptogram of an invoice's signature by the patient card with what that signature asks of
// the card around it (its kind, the AES security object's presence, the chip embedding number,
// the mother key's name), in one connection to the card: the card's session checked first by one
// reader message, the card powered up only when it is not, the card's kind and numbers from the
// card layer's record of the card it powered, and no command beyond the cryptogram's own and the
// second-generation card's mother-key names.
struct SignatureOrbileSession {
  // In: the reader, the two security objects (the first, the AES one), the data.
  const char* nom = nullptr;
  const char* objet = nullptr;
  const char* objet_aes = nullptr;
  const uint8_t* donnees = nullptr;
  uint16_t lg_donnees = 0;
  uint16_t operation = 256;
  // The session the caller's kept read of the card belongs to, or null: when the card is no longer
  // in that session nothing is asked of it and session_changee is set.
  const SessionCarte* attendue = nullptr;
  // Out.
  bool session_changee = false;
  Statut statut_genre = 0xFFFF;  // the kind as MGC_InfosCarte's "TYPE_CARTE" would answer it
  uint16_t genre = 255;          // 1 IGEA, 2 SCOT, 3 second generation
  uint8_t aes = 0;               // 1 when the card has the AES security object
  Statut statut_encarteur = 0xFFFF;
  uint16_t encarteur = 0;
  Statut statut_cle = 0xFFFF;    // the mother key of the security object used
  uint8_t cle[256] = {};
  uint16_t lg_cle = 0;
  uint8_t cryptogramme[256] = {};
  uint16_t lg_cryptogramme = 0;
};
// 0 with the outputs (a status of the family, or the layer's converted, when the connection or
// the cryptogram fails; 0 with session_changee when the card left the session expected).
Statut signatureOrbileSessionMGC(SignatureOrbileSession* p);

// The reader's cache (null for reader 0); every cache forgotten at the module's termination.
CacheAuthentification* cache_authentification(uint16_t usLecteur);
void oublier_caches_authentification();

}  // namespace carte
