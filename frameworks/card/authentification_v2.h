#pragma once
// Offline authentication of the second-generation patient card: the card's two card-verifiable
// certificates (its intermediate authority's, and its authentication key's) are checked from an
// anchor of the layer's settings (reglages_carte.h), then the card signs a challenge and a second
// value with its authentication key (INTERNAL AUTHENTICATE) and that signature is checked with the
// key of its certificate.
//
// Two generations: the first signs with RSA and SHA-1 (certificates with message recovery under
// ISO/IEC 9796-2 and SHA-1; the answer a PKCS #1 v1.5 block of type 1 carrying the challenge and
// the second value), the second with RSA and SHA-256 (message recovery with SHA-256; the answer an
// RSASSA-PSS signature, salt of 32 bytes, of the SHA-256 digest of the 16 bytes). A card is of the
// second generation when its card information file names "AUTASYM2". The generation is passed as
// the P1 that INTERNAL AUTHENTICATE takes: 2 for the first, 0 for the second.
//
// Certificate file: 7F 21 <length> then elements, in any order:
//   5F 37 <len> signature          5F 38 <len> public key remainder          42 <len> authority reference
// (signature and remainder at most 256 bytes, the reference at most 8: larger ones are refused).
// Recovered message R of n bytes: 4B BA (total recovery) or 6A (partial), the recovered part, the
// digest of the body (20 or 32 bytes), BC. With 6A the remainder follows the recovered part.
// Certificate body: CPI (1), CAR (8), CHR (12), CHA (7), OID (7 for CPI C0; 9 for C4, C6, CC),
// modulus (the rest but 4 bytes, at most 256), exponent (4).
//
// Answers: 0 genuine card; 0x85 the card's signature does not verify; 0x86 the certificates or
// the card's description are not valid (an anchor of a test authority outside test mode
// included); other codes of the card or the transport unchanged.
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

inline constexpr uint8_t GENERATION_SHA1 = 2;
inline constexpr uint8_t GENERATION_SHA256 = 0;
inline constexpr uint16_t TAILLE_ELEMENT_MAX = 256;
inline constexpr uint16_t TAILLE_CORPS_MAX = 2 * TAILLE_ELEMENT_MAX;

struct CertificatCVC {
  uint8_t cpi;
  uint8_t car[8];
  uint8_t chr[12];
  uint8_t cha[7];
  uint16_t lg_oid;
  uint8_t oid[10];
  uint16_t lg_module;
  uint8_t module[256];
  uint8_t exposant[4];
};

// The elements of a certificate file, pointing into it.
struct ElementsCertificat {
  const uint8_t* signature = nullptr;
  uint16_t lg_signature = 0;
  const uint8_t* reste = nullptr;
  uint16_t lg_reste = 0;
  const uint8_t* reference = nullptr;
  uint16_t lg_reference = 0;
};

Statut AuthentificationOfflineV2(uint16_t usLecteur, const uint8_t* pucDefi, const uint8_t* pucSecondeValeur);
uint16_t is_SHA2(uint16_t usLecteur);
Statut LectureFichierCVCACIntermediaireV2(uint16_t usLecteur, uint8_t ucGeneration, const uint8_t* pucDescripteur,
                                          uint8_t ucTypeCarte, uint16_t usTaille, CertificatCVC* pCertificat);
Statut LectureFichierCVCCleAuthentificationV2(uint16_t usLecteur, uint8_t ucGeneration, const uint8_t* pucDescripteur,
                                              uint16_t usTaille, const CertificatCVC& autorite,
                                              const uint8_t* pucNumSerie, CertificatCVC* pCertificat);
Statut InterpreteCertificat(const uint8_t* pucFichier, uint16_t usTaille, ElementsCertificat* pElements);
// pucCorps holds TAILLE_CORPS_MAX bytes.
Statut VerifierPadding(const uint8_t* pucMessage, uint16_t usLongueur, uint8_t* pucCorps,
                       const ElementsCertificat& elements, uint16_t* pusLgCorps);
Statut VerifierPaddingSHA256(const uint8_t* pucMessage, uint16_t usLongueur, uint8_t* pucCorps,
                             const ElementsCertificat& elements, uint16_t* pusLgCorps);
Statut VerifierCVC(const uint8_t* pucCorps, uint16_t usLgCorps, const ElementsCertificat& elements,
                   CertificatCVC* pCertificat);
Statut ControleChampsCVCACInter(const CertificatCVC& certificat, uint8_t ucGeneration);
Statut ControleChampsCVCCleAuthent(const CertificatCVC& certificat, const uint8_t* pucNumSerie, uint8_t ucGeneration);
// The first generation's answer: the key applied to it must give 00 01, at least 8 bytes FF, 00,
// then the challenge and the second value, and nothing else. 0 or 0x85.
Statut VerifierReponsePkcs1(const uint8_t* pucBloc, uint16_t usLongueur, const uint8_t* pucDefi,
                            const uint8_t* pucSecondeValeur);

}  // namespace carte
