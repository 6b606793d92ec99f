#pragma once
// The first-generation-compatible file of the second-generation patient card (the file named
// "ORBILE 1" in its card information file) and the reader's memory image of it.
//
// Layout of the file (its size from its descriptor, 3956 when that gives FFFF): the data zone
// from offset 0; the table of contents just before the last 44 bytes, 4-byte entries from the end
// downward (the entry nearest the end is the first). An entry is a 32-bit big-endian word:
//   bits 31-29 ignored, 28-22 zone type, 21-14 marker, 13-0 address
// The start entry has type 0x33 (51) and marker FF, the end entry type 0x7F and marker FF. The
// data zone's length is (end address - start address) / 2.
//
// The image holds 7958 bytes at the file's own offsets (FF where nothing was read); a file larger
// than that is never imaged (0x65) and is always read from the card. The last 44 bytes are never
// served from the image: a read ending 44 bytes or more before the end comes from the image, one
// reaching closer goes to the card.
//
// States of the image check: 0 still the card's image; 1 no image; 2 another card, or the same
// card with updated data (image dropped); 255 the card lost or not checked (image and the card's
// registration dropped).
#include <cstdint>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

inline constexpr uint16_t FIN_FICHIER_ORBILE1 = 44;  // bytes after the table of contents
inline constexpr uint16_t MORCEAU_ORBILE1 = 248;
inline constexpr uint8_t TYPE_DEBUT_TABLE_V2 = 0x33;
inline constexpr uint8_t TYPE_FIN_TABLE_V2 = 0x7F;
inline constexpr uint16_t MODELE_ORBILE2 = 7;
inline constexpr uint16_t MODELE_ASSOCIEE = 20;

inline constexpr uint16_t IMAGE_VALIDE = 0;
inline constexpr uint16_t IMAGE_ABSENTE = 1;
inline constexpr uint16_t IMAGE_PERIMEE = 2;
inline constexpr uint16_t IMAGE_PERDUE = 255;

Statut LectureFichierEFOrbile1V2(uint16_t usLecteur, uint16_t usDecalage, uint16_t usLongueur, uint8_t* pucDestination);
Statut MemFichierEFOrbile1V2(uint16_t usLecteur);
Statut LectureTableMatieresV2(uint16_t usLecteur);
// One piece of 248 bytes of the table, its entries from the last to the first: the first start
// entry's address kept in *pusDebut (*pbDebutVu), and at the end entry *pbFin with the data zone's
// length in *pusDonnees. 0, 0x1000 for an end entry met before any start entry, 0x22 for a data
// zone the image cannot hold.
Statut ExaminerMorceauTableV2(const uint8_t* pucMorceau, bool* pbDebutVu, uint16_t* pusDebut, bool* pbFin,
                              uint16_t* pusDonnees);
Statut LectureFichierOrbile1(uint16_t usLecteur);
Statut ControleCacheEFOrbile1V2(uint16_t usLecteur, uint16_t* pusEtat);
Statut GenORBILE2(uint16_t usLecteur, T_TORVAL_Gen* pGen);
Statut NumAppliEFOrbile1V2(uint16_t usLecteur, uint16_t* pusNumAppli);

}  // namespace carte
