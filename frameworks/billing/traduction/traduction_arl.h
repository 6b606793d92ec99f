#pragma once
// Translation of the acknowledgements (ARL) that the insurers' receiving centres return for each
// batch. The text (field 1 of group 30 of the input zone) is a sequence of fixed-length entities
// on four nesting levels, described by tables 400 CompoEntite, 401 ChampEntite and 402 Entites:
//
//   level 1  message: opening entity (reference at offsets 61..63), level-2 groups, closing 999
//   level 2  opening, one or more level-3 groups, closing
//   level 3  opening, exactly one level-4 entity, closing
//   level 4  one entity = one acknowledgement (its closing entity is never read)
//
// Every entity starts with a 5-byte header whose first three characters are its identifier;
// an entity below level 1 ends with its only "@". Messages of a reference other than 930 are
// skipped. The text is walked twice: a counting pass sizes the output (161 bytes per
// acknowledgement), the output pass copies the useful fields of the opening entities into ten
// 80-byte slots and writes one group 31 per acknowledgement from them.
//
// The slots are cleared at the start of each call and of each level-1 message, so that a field
// a message lacks reads as absent ("?") instead of an earlier message's value. Table rows that
// would place a field outside its entity, make it longer than a slot or name a slot outside 1 to
// 10, and a level-1 opening entity too short to hold its reference, are refused as table errors
// (0xFFFF).
//
// Statuses: 0; 0xFE00 (a field replaced by "?"); 0xFD00 (no acknowledgement); 0xFD00 + m (data
// error in acknowledgement m, 0xFDFF from the 255th on or when a group does not fit); 0xFFFF (a
// definition missing from tables 400 to 402). Traces: category "KOB", module 5.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint16_t GROUPE_TEXTE_ARL = 30;
inline constexpr uint16_t GROUPE_ARL = 31;
inline constexpr std::size_t NB_CHAMPS_UTILES = 10;
inline constexpr std::size_t TAILLE_CHAMP_UTILE = 80;
inline constexpr Statut ARL_AUCUN = 0xFD00;
inline constexpr Statut ARL_AVERTISSEMENT = 0xFE00;
inline constexpr Statut ARL_ERREUR_MAX = 0xFDFF;
inline constexpr uint16_t REFERENCE_ARL = 930;
inline constexpr uint16_t ENTITE_FIN_MESSAGE = 999;
// The largest output of one acknowledgement: group id, coded length and ten fields.
inline constexpr uint64_t TAILLE_GROUPE_ARL = 161;

// The useful-field slots (slot s at byte (s - 1) * 80).
extern uint8_t pucTabChampsUtiles[NB_CHAMPS_UTILES * TAILLE_CHAMP_UTILE];
void vARLEffacerChampsUtiles();

// The output zone of the call and the zone writer's three positions.
struct SortieARL {
  ZData zone{};
  PositionZData fin{};
  PositionZData groupe{};
  PositionZData champ{};
};
SortieARL& sortie_arl();

// The data error of acknowledgement n + 1 (0xFD01..0xFDFF).
constexpr Statut erreur_donnees_arl(uint16_t n) {
  return static_cast<Statut>(ARL_AUCUN + (n >= 0xFE ? 0xFF : n + 1));
}

// The level-1 walk from the position over `reste` bytes; the counting pass copies and writes
// nothing. *pusNbARL counts the level-4 entities met.
Statut usARLTraiteEntite0(ZData tZData, PositionZData tPos, uint64_t reste, bool bComptage,
                          uint16_t* pusNbARL);
// The walk of level 2, 3 or 4 from *ptPos; position and bytes left move behind what was read.
Statut usARLTraiteEntite(uint8_t ucNiveau, ZData tZData, bool bComptage, PositionZData* ptPos,
                         uint64_t* pulReste, uint16_t* pusNbARL);
// Skips a message whose reference is not 930, up to and over the closing entity 999.
Statut usARLTraiteReferenceNon930(ZData tZData, PositionZData* ptPos, uint64_t* pulReste,
                                  uint16_t usNbARL);
// The identifier of the header at the position (not moved): 0, or 1 when fewer than 5 bytes
// are left or the identifier is not in table 402.
Statut usARLGetIdEntite(ZData tZData, PositionZData tPos, uint64_t ulReste, uint16_t* pusId);
// Reads the entity `usId` at the position into pucEntite (room for 255 bytes): its length,
// the position behind it, the bytes left; 1 when it does not fit, is misplaced or lacks its "@".
Statut usARLGetEntite(ZData tZData, uint16_t usId, PositionZData tPos, PositionZData* ptPosOut,
                      uint64_t* pulReste, uint8_t* pucEntite, uint8_t* pucLg);
// Reads the closing entity `usId` expected at the position; 1 when another one is there.
Statut usARLLireFinEntite(ZData tZData, uint16_t usId, PositionZData tPos, PositionZData* ptPosOut,
                          uint64_t* pulReste);
// Index of the first "@" among the n bytes, or n.
std::size_t usARLRechercheCaractereFin(const uint8_t* pucDonnees, std::size_t n);
// Appends one group 31 from the slots: 0, 0xFE00, or 0xFDFF (nothing appended) when it does
// not fit.
Statut usFormaterARL();
// DDMMYY into YYYYMMDDhhmm (13 bytes with terminator): 0, or "?" and 0xFE00.
Statut usARLTraiterDate(const uint8_t* pucDate, char* pcResultat);
// Character classes over n bytes: 0 when every byte belongs, else 0xFE00.
Statut usARLIsStrictAlphaNum(const uint8_t* puc, std::size_t n);
Statut usARLIsAlphaNum(const uint8_t* puc, std::size_t n);
Statut usARLIsNumerique(const uint8_t* puc, std::size_t n);

// The whole translation of a checked input zone into the output zone it allocates (*ptZDataOut
// holds the caller's arrays, capacity 1), the end of the data in *pszTailleDataOut.
Statut usARLTraduireARL(ZData tZDataIn, ZData* ptZDataOut, uint64_t* pszTailleDataOut);

}  // namespace kob

// The exported translation; the output zone is freed with KOB_LibererZoneMem.
THELVANE_EXPORT uint16_t KOB_TraduireARL(int16_t sNbZDataIn, uint8_t** TZDataIn,
                                         uint64_t* TTailleZoneIn, uint8_t** pZDataOut,
                                         uint64_t* pszTailleDataOut);
