#pragma once
// The card information file EF-INFOTECH (2001) of the second-generation patient card, and its
// cache file ef_infotech2.bin in the layer's per-user folder.
//
// The file, one-byte tags, lengths coded as below:
//   E0 <len> {                        the whole content (1 + length of the length + len bytes)
//     A0 <one length byte> {          common information
//       80 02 <version> <mapping>     layout version
//       81 04 <date>                  update date (00000000: none)
//       82 <n> <kind 'V'|'M'> <index> <description, n - 2 bytes>   path description
//       other bytes                   skipped one at a time
//     }
//     80|81|82 <len> <value> ...      descriptor entries, up to the first other byte
//   }
// Length coding: a first byte below 0x80 is the length; 0x81 then one byte; any other byte with
// the high bit set then two bytes, big-endian.
// Descriptor value: name (8 bytes, space-padded), path kind, path index, file identifier (2; also
// the reference of a security data object), then the size (2, big-endian) of a file, the security
// environment number (1) of a security object, or the 9-byte control reference template.
// Path description (one 32-byte slot by index, index below 50): marker ('/' required for 'M'),
// length L of an application identifier (at most 16), L identifier bytes, then path elements
// 39 <n> <n bytes>.
//
// Cache file: records appended one after the other, never rewritten:
//   0 version, 1 mapping version, 2..5 content length N (big-endian), 6.. the file from its E0 tag
// Only its first 25000 bytes are read, so no record is appended that would end beyond them; a
// record whose fields are out of bounds (N of 0 or above 1024, a record running past the end of
// a file shorter than that bound) makes the whole file out of form: it is then not used and not
// added to, the card being read instead. Version FF is never stored (such a card is always read
// whole). An empty file is an absent one.
#include <cstddef>
#include <cstdint>

#include "orbile2.h"
#include "statuts_carte.h"

namespace carte {

inline constexpr const char* NOM_CACHE_INFOTECH = "ef_infotech2.bin";
inline constexpr std::size_t TAILLE_ENTETE_CACHE = 6;
inline constexpr uint8_t VERSION_SANS_CACHE = 0xFF;
inline constexpr std::size_t TAILLE_DEBUT_INFOTECH = 20;  // what one READ BINARY brings first

// A file descriptor as the searches give it: the entry's tag, then the value from its offset 8
// (path kind, path index, identifier, size or environment or template...).
inline constexpr std::size_t TAILLE_DESCRIPTEUR = 16;
inline constexpr std::size_t DESC_TAG = 0;
inline constexpr std::size_t DESC_TYPE_CHEMIN = 1;
inline constexpr std::size_t DESC_INDICE_CHEMIN = 2;
inline constexpr std::size_t DESC_IDENTIFIANT = 3;

enum class ResultatCache { trouve, absent, hors_forme };

// The length at *pusOffset of a content of usTaille bytes, the offset moved past its coding:
// 0, or 0x82 when the coding runs past the content.
Statut LectureTailleTag(const uint8_t* pucDonnees, uint16_t usTaille, uint16_t* pusOffset, uint16_t* pusLongueur);
// Version (2 bytes) and date (4 bytes) from the first 20 bytes of the file: 0 or 0x82.
Statut AnalyseDonneesCommunes(const uint8_t* puc20, uint8_t* pucVersion, uint8_t* pucDate);
// The A0 element at usA0 of a content of usTaille bytes into the reader's path descriptions;
// *pusOffset gets the offset reached from the A0 tag. 0 or 0x82.
Statut LectureInfoCommunes(LecteurV2& v2, const uint8_t* pucContenu, uint16_t usTaille, uint16_t usA0,
                           uint16_t* pusOffset);
// The whole file: E0, its common part and the "ORBILE 1" descriptor (its size into the reader).
// Out: the E0 length, the common part's length, the offset of A0. 0 or 0x82.
Statut LectureDescriptionsCheminDansZoneCommune(LecteurV2& v2, const uint8_t* pucContenu, uint16_t usTaille,
                                                uint16_t* pusLgE0, uint16_t* pusLgCommunes, uint16_t* pusA0);

// Searches by 8-character name in a descriptor part.
Statut RechercheFichierInEFINFOTECH(const uint8_t* pucPartie, uint16_t usTaille, const char* pcNom,
                                    uint8_t* pucDescripteur, uint16_t* pusTailleFichier);
Statut RechercheSEInEFINFOTECH(const uint8_t* pucPartie, uint16_t usTaille, const char* pcNom, uint8_t* pucSE);
Statut RechercheTypeObjetSecuriteInEFINFOTECH(const uint8_t* pucPartie, uint16_t usTaille, const char* pcNom,
                                              uint8_t* pucTag);
// 0, or 1 when absent.
Statut RechercheCRTInEFINFOTECH(const uint8_t* pucPartie, uint16_t usTaille, const char* pcNom, uint8_t* pucCRT);
Statut LectureLgFichier(const uint8_t* pucPartie, uint16_t usTaille, const char* pcNom, uint16_t* pusTaille);

// The reader's card: the file read (application and file selected), the descriptor part into
// pucDestination (1024 bytes). 0x8000 is added for an update date 00000000.
Statut LectureFichierEFInfotechV2(uint16_t usLecteur, uint8_t* pucDestination, uint16_t* pusLgContenu,
                                  uint16_t* pusLgCommunes, uint8_t* pucDate);

// Cache file. Load: 0 (absent or empty: *pulOctets 0) or 1 (unreadable); buffer of 25000 bytes.
uint16_t LoadFileEFInfotech(uint8_t* pucTampon, uint32_t* pulOctets);
// The first record of that version: its content (at most 1024 bytes) into pucDestination.
ResultatCache ChercherDansCache(const uint8_t* pucCache, uint32_t ulTaille, const uint8_t* pucVersion,
                                uint8_t* pucDestination, uint16_t* pusLongueur);
// 1 and the content when a record of that version exists, else 0.
uint16_t FindFileEFInfotech(const uint8_t* pucCache, uint32_t ulTaille, const uint8_t* pucVersion,
                            uint8_t* pucDestination, uint16_t* pusLongueur);
// Appends one record: 0, or 1 (refused or not written).
uint16_t SaveFileEFInfotech(const uint8_t* pucVersion, const uint8_t* pucContenu, uint16_t usLongueur);

}  // namespace carte
