#pragma once
// Lookups of the acknowledgement translation (entities: tables 402 Entites, 400 CompoEntite, 401
// ChampEntite) and of the invoice translation (600 TrdGrp, 603 TrdCond, 605 TrdAff, and the
// dictionary 100/101 for a group's layout). Linear scans or direct indexing; none allocates or
// changes a table.
//
// us* lookups: 0 found, 1 not found (outputs unchanged), the sibling guard's status first; an
// index lookup given an index at or past its table's count answers 1 without reading. b* lookups:
// true when found.
#include <cstdint>

uint16_t usGTGetParamTblNivEntite(uint8_t ucNiveau, uint16_t* pusIdEnteteEntite,
                                  uint8_t* pucLgEnteteEntite, uint16_t* pusIdFinEntite,
                                  uint8_t* pucLgFinEntite);
uint16_t usGTGetParamTblEntite(uint16_t usIdEntite, uint8_t* pucNiveauEntite,
                               uint8_t* pucLgEntite);
bool bGTGetIfEntiteValide(uint16_t usIdEntite);
uint16_t usGTGetNbChampEntite(uint16_t usIdEntite, uint8_t* pucNbChampsEntite);
uint16_t usGTGetFormatEntite(uint16_t usIdEntite, uint8_t ucNumChamp, uint8_t* pucPosChamp,
                             uint8_t* pucLgChamp, uint8_t* pucIndChampUtile);

bool bGTGetIndiceGrp(uint16_t usIdGroupe, uint16_t* pusIndice);
bool bGTGetIndTrdGrp(uint16_t usIdGroupe, uint8_t ucSelecteurTrd, uint8_t ucTypeGroupeTrd,
                     uint16_t* pusIndice);
uint16_t usTrdGetInfoCond(uint16_t usIndice, uint8_t* pucPosChp, uint8_t* pucLgChp,
                          uint8_t* pucNbVal, uint8_t* pucPremOctet, uint8_t* pbTypeCond);
uint16_t usGTGetTRDGrpNbChp(uint16_t usIndice, uint8_t* pucNbChamps,
                            uint16_t* pusIndPremierChamp);
uint16_t usGTGetTRDChpType(uint16_t usIndice, uint8_t* pucTypeChamp);
uint16_t usGTGetTrdGrp(uint16_t usIndice, uint8_t* pucNbAffectations,
                       uint16_t* pusIndPremiereAffectation);
// In output order: byte 1, bytes 2-3 (one 16-bit value in memory order), bytes 0, 5, 4 and 6.
uint16_t usGTGetTrdAffectation(uint16_t usIndice, uint8_t* pucAff2, uint16_t* pusAff3,
                               uint8_t* pucAff1, uint8_t* pucAff5, uint8_t* pucAff4,
                               uint8_t* pucAff6);
// Adds to the caller's total the largest coded size of the group of every system group record
// (kind 1) of TrdGrp; a size that cannot be computed adds nothing.
void vTRDCumulTailleGrpSys(uint16_t* pusTotal);
