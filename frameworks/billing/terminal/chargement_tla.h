#pragma once
// Loads into the portable reader terminal, block by block in one dialogue under exclusivity:
// the terminal's software (KOB_ChargerAppli, reader messages 31 and 32) and an application's
// data (KOB_ChargerDonneesTLA, messages 50 and 51).
//
// The terminal answers the load request with k, the largest block it takes in kilobytes; the
// image is then cut into blocks of 1024 k less the block message's own bytes (8 for the
// software, 7 for the data). k is one byte: a terminal announcing 0 or more than 64 would wrap
// the 16-bit block size, so such an answer is refused with 0xF0FF; an image of more than 65535
// blocks, which the 16-bit block count cannot say, is refused with 0xF802 before the first block.
//
// Software messages (byte values hexadecimal):
//
//   31  FF 01 03 01, the input-zone fields of message 31's insertion rows
//       answer 00 02 k
//   32  FF 01 03 02, message 32's fields (3 bytes, offsets 4 to 6), position (01 first block,
//       10 last, 11 only, 00 other), the block's bytes from offset 8
//       answer 00 00 (go on) to every block but the last, 00 01 (end of dialogue) to the last
//
// Data messages:
//
//   50  01 04 00 00 0B 01, message 50's fields (its first row names the data to load)
//       answer 00 01 k
//   51  01 04 00 00 0B 02, last-block mark (01 on the last block), the block's bytes from 7
//       answer 02, or 00 03, after every block
//
// When only the block message's own bytes can be had, the terminal gets a closing message with
// no data (position 11, or the last-block mark) and the load answers 0xF801.
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint8_t FONCTION_DEMANDE_CHARGEMENT_APPLI = 31;
inline constexpr uint8_t FONCTION_BLOC_APPLI = 32;
inline constexpr uint8_t FONCTION_DEMANDE_CHARGEMENT_TLA = 50;
inline constexpr uint8_t FONCTION_BLOC_TLA = 51;
// The software image: field 3 of the first occurrence of group 51.
inline constexpr uint16_t GROUPE_LOGICIEL = 51;
inline constexpr uint8_t CHAMP_LOGICIEL = 3;
inline constexpr uint16_t RETRAIT_BLOC_APPLI = 8;
inline constexpr uint16_t RETRAIT_BLOC_TLA = 7;
inline constexpr uint8_t KILO_MAX = 64;
// A block answered with the other nature: the end of dialogue before the last block, or "go on"
// after it (or, for the data, a one-byte answer other than 02).
inline constexpr Statut KOB_ERR_NATURE_DIALOGUE = 0xF100;

// The 16-bit block size of 1024 k less `retrait`: 0, or 0xF0FF for k outside 1 to 64.
Statut usLECTailleBloc(uint8_t ucKilo, uint16_t usRetrait, uint16_t* pusTailleBloc);
// The number of blocks of an image: 0, or 0xF802 past 65535 (or for a block size of 0).
Statut usLECNombreBlocs(uint64_t ulTaille, uint16_t usTailleBloc, uint16_t* pusNbBlocs);

// The answers, read within the bytes received (whose length the caller checked against the
// function's rule first):
//  - request: exactly 00 <nature> k (nature 02 software, 01 data): 0 and *pucKilo = k; k outside
//    1 to 64, or an answer under 2 bytes, 0xF0FF; any other answer 0xF000 + its byte 1;
//  - software block: 00 00 on a block before the last, 00 01 on the last: 0; the other of the two
//    0xF100; an answer under 2 bytes 0xF0FF; any other 0xF000 + its byte 1;
//  - data block: the single byte 02 or exactly 00 03: 0; another single byte 0xF100; none
//    0xF0FF; any other 0xF000 + its byte 1.
Statut usLECLireReponseDemandeChargement(const uint8_t* pucReponse, uint64_t ulRecu, uint8_t ucNature,
                                         uint8_t* pucKilo);
Statut usLECLireReponseBlocAppli(const uint8_t* pucReponse, uint64_t ulRecu, bool bDernier);
Statut usLECLireReponseBlocTLA(const uint8_t* pucReponse, uint64_t ulRecu);

// The reader session of each load (checks of the resource and input, reader initialisation,
// session, exclusivity, request, blocks, release in reverse order); the first failure wins.
Statut usLECChargerAppli(const char* pcNomRessource, uint8_t bModeTL, ZData tZDataIn);
Statut usLECChargerDonneesTLA(const char* pcNomRessource, uint8_t bModeTL, ZData tZDataIn);

}  // namespace kob
