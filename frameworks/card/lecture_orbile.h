#pragma once
// The patient card's reading by the card management: the rights held on the card (first or
// second chip generation) in a reader, optionally under the protection of a CPS card presented in
// another reader and after an offline authentication, handed back either as the rights record
// (droits_orbile.h) or as the tagged message the billing services decode: a 5-byte header (the
// card nature letter and the 4 characters of its general information), then one item per zone
// read, in reading order: the zone type as tag, for the address a length byte, then the zone's
// characters at the length fixed for its tag.
//
// The zones are walked through the card access layer's first-generation zone functions (V1_*),
// which also read the second-generation card's first-generation-compatible file, in a fixed
// order: card zones, then each beneficiary (at most 19) followed by the zones chained to it.
#include <cstddef>
#include <cstdint>

#include "api_cartes.h"
#include "codes_mgc.h"
#include "statuts_carte.h"

namespace carte {

// One kind of card zone: its trace name, the format the card layer unpacks it with, its length
// in characters, its type, whether a second valid occurrence is an error, whether its absence is.
struct DescripteurZoneOrbile {
  const char* nom;
  const char* format;
  uint16_t longueur;
  uint16_t type;
  bool double_erreur;
  bool absence_erreur;
};
inline constexpr std::size_t NB_ZONES_ORBILE = 20;
extern const DescripteurZoneOrbile listeZonesOrbile[NB_ZONES_ORBILE];
// The row of a zone type (null when none).
const DescripteurZoneOrbile* descripteur_zone(uint16_t usType);

// Reading modes: the tagged message built as well, or the record only.
inline constexpr int MODE_MESSAGE = 155;
inline constexpr int MODE_DROITS = 156;
// The item lengths of the message per tag (the address, tag 8, carries its own).
uint16_t longueur_item(uint16_t usTag);

// The read's end results of the zone walk: no further zone (or beneficiary).
inline constexpr Statut ORB_ZONE_ABSENTE = TOR_FIN_TABLE_MATIERES;  // 99

Statut LireOrbileMGC(const char* pcNomOrbile, const char* pcNomCPS, const char* pcCodeCPS, uint16_t usFormatMessage,
                     uint16_t usProtection, uint16_t usModeAuthentification, const uint8_t* pucAlea,
                     const char* pcNumSerie, uint8_t** ppucDonnees, std::size_t* pszTaille, uint64_t* pulHandle);

Statut ORB_AccesCarte(uint16_t usLecteur, uint16_t* pusTypeCarte);
Statut ORB_TestCache(uint16_t usLecteur, int* piCacheNonCharge, uint16_t* pusTypeCarte);
Statut ORB_LireZone(uint16_t usLecteur, T_TORVAL_RequeteZone* pRequete, uint16_t usModeRecherche);
// 0 when no other valid occurrence follows; 1 otherwise (*pusStatut the failure, or 0 for a
// second valid occurrence).
int ORB_TestZoneUnique(uint16_t usLecteur, uint16_t usModeRecherche, const T_TORVAL_RequeteZone* pRequete,
                       Statut* pusStatut);
Statut ORB_SuivreChainage(uint16_t usLecteur, T_TORVAL_RequeteZone* pRequete, uint16_t* pusChainage);
void FMESS_LPHY(uint8_t ucTag, uint16_t usLongueur, const char* pcDonnees, uint8_t* pucMessage, std::size_t* pszLongueur);

// What one read walks with: the record (its first field the reader's index), the message and its
// length so far, today's date, the unprotected flag and the mode.
struct LectureOrbile {
  uint16_t lecteur = 0;
  uint8_t* droits = nullptr;
  uint8_t* message = nullptr;
  std::size_t longueur = 0;
  DateMGC aujourdhui{};
  bool non_protege = false;
  int mode = MODE_DROITS;
  uint16_t nb_beneficiaires = 0;
};
Statut ORB_LectPhy(LectureOrbile& l);
Statut ORB_Lecture_sansBeneficiaire(LectureOrbile& l, const DescripteurZoneOrbile& d, uint16_t usModeRecherche);
Statut ORB_LectureAdminCarte(LectureOrbile& l);
// 0 with *pusChainage the next beneficiary's chain value; 99 when none follows (the beneficiary
// read, *pbLu, is then the last one) or, past the first, when this one is absent.
Statut ORB_LecturePhyBen(LectureOrbile& l, uint16_t usIndice, uint16_t* pusChainage, bool* pbLu);
Statut ORB_Lecture_avecBeneficiaire(LectureOrbile& l, uint16_t usIndice, uint16_t usChainage,
                                    const DescripteurZoneOrbile& d);

// What is done with one zone's characters once read (the record filled and checked, the item
// appended in the message mode): 0, or 0xA008 for a zone the checks reject. The buffer holds the
// zone's characters (d.longueur of them and a terminator); the "Famille" zone is adjusted in it.
Statut ORB_TraiterZone(LectureOrbile& l, const DescripteurZoneOrbile& d, char* pcZone);
Statut ORB_TraiterZoneBeneficiaire(LectureOrbile& l, uint16_t usIndice, const DescripteurZoneOrbile& d,
                                   const char* pcZone);
Statut ORB_TraiterBeneficiaire(LectureOrbile& l, uint16_t usIndice, const char* pcZone);
// The length of the address item's characters: 1 + the position of the first '_' at or after
// position 1 (165 when there is none), or 1 when the zone starts with '_'.
uint16_t longueur_item_adresse(const char* pcZone);

}  // namespace carte
