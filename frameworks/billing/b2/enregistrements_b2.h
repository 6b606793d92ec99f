#pragma once
// The B2 record and the invoice group, shared by every invoice operation of kobosx.
//
// A B2 record is 128 bytes: byte 0 its type character, byte 35 its complement (the pair is the
// record's type identifier, "2A", "5A"...), byte 36 of the first record of a part the flux type.
// An invoice part is a whole number of records held in field 2 of an invoice group (150 FSE,
// 160 DRE):
//   field 1  the part's CRL zone (40 bytes FSE, 71 bytes DRE; securing mode at 18, resp. 40)
//   field 2  the records
//   field 3  the invoice HMAC of field 2 (HMAC-SHA-256 under the integrity key, 32 bytes)
//   field 4  a further field (empty when created here)
// The record "2A" opens an invoice: a record search never goes past the next one. The first
// record whose byte 0 is '5' carries the certification zone in its bytes 96 to 127.
//
// Positions are (offset, block) pairs in a ZData; every step across blocks goes through the zone
// codec. Statuses: 0 success; 1 not found (end of the part, next "2A", past the zone); 0xFFFF a
// missing argument or a type not handled; 0xFB04 a part not intact; 0xFB08, 0xFB0A, 0xFB0B,
// 0xFB0C, 0xF802 the controls before a cipher or a signature; codec statuses unchanged.
#include <cstddef>
#include <cstdint>

#include "statuts_kob.h"
#include "zdata.h"

namespace kob {

inline constexpr uint64_t LG_B2 = 128;
inline constexpr uint64_t POS_COMPLEMENT_B2 = 35;
inline constexpr uint64_t POS_TYPE_FLUX_B2 = 36;
inline constexpr uint64_t POS_ZONE_CERTIF = 96;
inline constexpr uint64_t LG_HMAC = 32;
inline constexpr uint16_t GROUPE_FSE = 150;
inline constexpr uint16_t GROUPE_DRE = 160;

// Statuses of the invoice controls.
inline constexpr Statut KOB_FACT_NON_INTEGRE = 0xFB04;
inline constexpr Statut KOB_FACT_DEJA_CHIFFREE = 0xFB08;
inline constexpr Statut KOB_FACT_DEJA_SIGNEE = 0xFB0A;
inline constexpr Statut KOB_FACT_NON_HACHEE = 0xFB0B;
inline constexpr Statut KOB_FACT_NON_SIGNEE_ASSURE = 0xFB0C;

// Uses of the group control.
inline constexpr uint8_t USAGE_CHIFFREMENT = 1;
inline constexpr uint8_t USAGE_SIGNATURE_ASSURE = 2;
inline constexpr uint8_t USAGE_SIGNATURE_PS = 3;

// One invoice part as the signing operations see it.
struct KOB_FACT {
  char cTypeFact = 0;             // '1' FSE, '2' DRE
  uint16_t usIdGroupe = 0;        // 150, 160
  ZData* ptZData = nullptr;       // the zone the part lies in
  PositionZData tPosChamp2{};     // field 2 in that zone
  uint64_t ulMot1 = 0;            // two words the signing operations use for their own needs
  uint64_t ulMot2 = 0;
  uint64_t ulLgChamp2 = 0;
};

// The FSE and DRE of one invoice zone of a single block.
struct FSE_DRE {
  uint8_t* pucBloc = nullptr;
  uint64_t szTailleBloc = 0;
  ZData tZData{};                 // one block: &pucBloc, &szTailleBloc
  uint8_t ucTypeFact = 0;         // set by usRechercheFSE_DRE
  KOB_FACT tFSE{};
  KOB_FACT tDRE{};
};

// ---- Record access and search --------------------------------------------------------------
// Copies n bytes from the position; they must lie in the position's block (else 0xFFFF).
Statut usFSEGetValeurChampB2(ZData tZData, PositionZData tPos, uint64_t n, uint8_t* pucDest);
// Declared with the services of the frame (services_attendus.h): byte 0 and byte 35 of the
// record at the position; 1 past the zone's blocks; the caller's position does not move.
Statut usFSEGetIdTypeB2(uint64_t szPosDansMatrice, uint16_t usIndiceMatrice, char* pcTypeB2,
                        ZData tZData);
// Lowers *pszReste by 128: 0 left gives 1 (position unchanged); else the position moves 128
// bytes on (1 at the end of the zone).
Statut usFSEAvanceTypeB2Suivant(ZData tZData, PositionZData* ptPos, uint64_t* pszReste);
// The next record, from the one at the position, of that identifier (of that type character);
// 0 with the position on it, 1 at the end of the part or at the next "2A".
Statut usRechercheTypeB2(ZData tZData, uint64_t szReste, const char* pcIdTypeB2,
                         PositionZData* ptPos);
Statut usRechercheTypeB2SansCompl(ZData tZData, uint64_t szReste, char cType,
                                  PositionZData* ptPos);
// The byte 36 bytes after the position; 0xFFFF for a null output.
Statut usCS_lireTypeFluxFact(ZData tZData, PositionZData tPos, uint8_t* pucTypeFlux);

// ---- Locating the FSE and DRE ----------------------------------------------------------------
Statut usRechercheFSE_DRE(ZData tZData, uint8_t* pucTypeFact, PositionZData* ptPosFSE,
                          uint64_t* pulLgFSE, PositionZData* ptPosDRE, uint64_t* pulLgDRE);
Statut usInit_FSE_DRE(FSE_DRE* pt);
Statut usLibererMem_FSE_DRE(FSE_DRE* pt);
using RappelFacture = Statut (*)(void* pvArgument, void* pvContexte);
Statut usSurFseEtOuDre(uint8_t ucTypeFact, void* pvFSE, void* pvDRE, uint8_t ucContinuer,
                       RappelFacture pRappel, void* pvContexte);
uint16_t usFactPos(uint8_t ucTypeFact);
uint16_t usFactGrpId(uint8_t ucTypeFact);
uint8_t ucToSIG_AMx(uint8_t ucTypeFact);
const char* decrireTypeFacture(uint8_t ucTypeFact);
Statut usDecrireTypeFactureDetails(uint8_t ucTypeFact, char* pcBuffer, std::size_t szTaille);
Statut usCS_donneTailleCrl(uint8_t ucTypeFact, uint64_t* pulLgCrl);
// Each name is 8 bytes: seven characters and a zero.
Statut usIdSigToNomSDO(uint8_t ucIndex, char* pcNom1, char* pcNom2);

// ---- Integrity and controls ------------------------------------------------------------------
Statut usEstFactIntegre(uint8_t ucTypeFact, ZData tZData, PositionZData tPos, uint64_t ulLg);
// *ppucFacture: a copy of field 2 from malloc, handed out as soon as made (the caller frees it).
Statut usControleGpeFact_Chif_AjSig(uint8_t ucUsage, ZData tZData, PositionZData tPosGroupe,
                                    uint8_t** ppucFacture, uint64_t* pulLgFacture);

// ---- Invoice HMAC ----------------------------------------------------------------------------
// 1 for a missing argument or a failed computation.
Statut usCalculerHMAC(const uint8_t* pucDonnees, uint64_t ulLg, uint8_t* pucHmac,
                      uint32_t* pulLgHmac);
bool estHmacValide(const uint8_t* pucDonnees, uint64_t ulLg, const uint8_t* pucHmac,
                   uint32_t ulLgHmac);
// Adds field 3 = HMAC of the data and an empty field 4 behind field 2 of the group's first
// occurrence in memory zone usNumZone, whose bytes the one-block *ptZData describes (refreshed).
Statut usAjoutHMacHash(const uint8_t* pucDonnees, uint64_t ulLg, uint16_t usIdGroupe,
                       ZData* ptZData, uint16_t usNumZone);
Statut usAjoutChampAuGroupe(const uint8_t* pucDonnees, uint64_t ulLg, uint8_t ucNbOctetsLg,
                            uint8_t ucChampPrecedent, uint16_t usIdGroupe, uint16_t usNumZone,
                            ZData* ptZData);

// ---- Output rebuild --------------------------------------------------------------------------
// Appends group usIdGroupe = (field 1 of the input group, the records, the HMAC, field 4 of the
// input group or an empty field) at *ptFin of the output zone; gives its content length and the
// bytes of its coded length.
Statut usMajZOutFact(ZData tZDataIn, PositionZData tPosGroupeIn, ZData tZDataOut,
                     PositionZData* ptFin, uint16_t usIdGroupe, const uint8_t* pucEnr,
                     uint64_t ulLgEnr, const uint8_t* pucHmac, uint64_t ulLgHmac,
                     uint64_t* pulLgGroupe, uint8_t* pucNbOctetsLg);
// Writes the certification zone of the record at szOffset (bytes 96 to 127, see above).
Statut usInitZoneCertif(uint8_t* pucBuffer, uint64_t szOffset, const uint8_t* pucValeur1,
                        const uint8_t* pucValeur2, const uint8_t* pucValeur3,
                        uint8_t ucMarque1, uint8_t ucMarque2, uint8_t ucDrapeau);

// ---- Digests and traces ----------------------------------------------------------------------
void SHA_Condensat(const uint8_t* pucDonnees, uint64_t szLongueur, uint8_t* pucCondensat);
Statut usTraceNumSerieCarte(const char* pcLibelle, char cTypeCarte, const uint8_t* pucNumSerie);
Statut usCS_traceBin(const uint8_t* pucBuffer, uint16_t usLongueur, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace kob
