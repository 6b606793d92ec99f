#pragma once
// Lookups over the tables that drive the B2 records and the group controls: the groups an
// operation accepts and their fields (100, 101, 102), the B2 type and field definitions a field
// feeds (210, 211, 293, 213), the remaining fields (260 to 262), the act-detail fields (280), the
// CRL portions (291, 292), the groups expected, exclusive and made mandatory per professional
// family (240 to 245), the incompatible and detail-mandatory presence marks (256, 257), the
// output groups of batch and file functions (300, 301), the B2 types to create (294, 295), the
// receiving centres' controls (320 to 322) and the exclusive groups of a patient's rights (590,
// 595).
//
// A lookup that selects a record makes it current; a child lookup reads the current parent and
// takes a rank from 1 up to the parent's child count. Statuses: 0 found; 1 not found, rank out
// of range or end of an enumeration (outputs unchanged); 0xFFFF for a null output; the sibling
// guard's status first. Modes: 1 first, 2 next (for the enumerations over 100, 292 and 300 every
// mode other than 1 is next). In selector bytes of the tables, 0x99 matches any value.
#include <cstdint>

#include "zdata.h"

// Current records, shared by every caller (the billing services run on one thread at a time).
struct CurseursB2 {
  uint16_t usGroupe = 0;            // 100
  uint16_t usChampGroupe = 0;       // 101
  uint16_t usDefTypeB2 = 0;         // 210
  uint16_t usDefChpB2 = 0;          // 211
  uint16_t usResteTypeB2 = 0;       // 260
  uint16_t usFamille = 0;           // 240
  uint16_t usHyperGrp = 0;          // 241
  uint16_t usSuperGrp = 0;          // 242
  uint16_t usGrpExcl = 0;           // 244
  uint16_t usGroupeSortie = 0;      // 300
  uint16_t usTypesB2ACreer = 0;     // 294
  uint16_t usChpActeDet = 0;        // 280
  uint16_t usMefCRL = 0;            // 292
  uint16_t usControleCRF = 0;       // 321
  uint16_t usControleCRFDRE = 0;    // 322
};
extern CurseursB2 g_stCurseursB2;

uint16_t usGTGetIdGroupeEntree(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupe,
                               uint8_t* pucNbOccMax);
uint16_t usGTGetGrpDef(uint16_t usIdGroupe, uint8_t* pucNumFonction, uint8_t* pucNbOccMax,
                       uint8_t* pucNbChamps);
uint16_t usGTGetTypeChpGrp(uint8_t ucRang, uint8_t* pucTypeChamp);
uint16_t usGTGetNbTypeB2Def(uint8_t ucRang, uint8_t* pucNbDefB2);
uint16_t usGTGetTypeB2Def(uint8_t ucRang, char* pacIdTypeB2, uint8_t* pucRelationActe,
                          uint8_t* pucTousTypeB2Identiques, char* pacIdTypeB2Bis,
                          uint8_t* pucNbMaxGrpInTypeB2, uint8_t* pucNbChpB2);
// The match flag is 1 and the fields are given when each selector byte of the record equals its
// argument or is 0x99; otherwise the flag is 0 and the status 0.
uint16_t usGTGetChpB2Def(uint8_t ucRang, uint8_t ucSelecteur1, uint8_t ucSelecteur2,
                         uint8_t* pucCorrespond, uint8_t* pucPosChpB2, uint8_t* pucLgChpB2,
                         uint8_t* pucTypeChpB2, uint8_t* pucDecalPos, uint8_t* pucValeurDefaut,
                         uint8_t* pucNbCorresp, uint8_t* pucNumCondition,
                         uint8_t* pucAttributChpB2);
// The value's 2 characters are the table's own.
uint16_t usGTGetValChpB2Def(uint8_t ucRang, uint8_t* pucValeurEntree, const char** ppcValeurB2);
// Condition n (from 1); its texts are the table's own.
uint16_t usGTGetChpB2Cond(uint16_t usNumero, uint16_t* pusIdGroupeCond, uint8_t* pucNumChampCond,
                          uint8_t* pucPosCond, uint8_t* pucLgCond, const char** ppcValeurCond,
                          uint8_t* pucBlancSiEgal, const char** ppcValeurSinon);
// Not found or an empty table: 0xFFFF.
uint16_t usGTGetResteTypeB2(const char* pacIdTypeB2, uint8_t* pucBoolIncr, uint8_t* pucNbChpB2,
                            uint8_t* pucNbChpB2Secur);
uint16_t usGTGetResteChpB2(uint8_t ucSelecteur1, uint8_t ucSelecteur2, uint8_t ucRang,
                           uint8_t* pucCorrespond, uint8_t* pucPosChpB2, uint8_t* pucTypeChpB2,
                           uint8_t* pucLgChpB2, uint8_t* pucValeurDefaut);
// Among the first n records: n = 0 or above the count 1; no match 0 with the outputs unchanged.
uint16_t usGTGetResteChpB2Secur(uint8_t ucNombre, uint8_t ucCodeSecur, uint8_t* pucValeurSecur,
                                uint8_t* pucLgSecur, uint8_t* pucPosSecur);
uint16_t usGTGetChpActeDet(uint8_t ucMode, uint8_t ucCle, const char** ppcIdTypeB2Ref,
                           uint8_t* pucPosRef, uint8_t* pucLgRef, const char** ppcIdTypeB2AMaj,
                           uint8_t* pucPosChpVerif, uint8_t* pucLgChpVerif, uint8_t* pucLgCycle,
                           uint8_t* pucCarVide, uint8_t* pucNbCycles, uint8_t* pucPosMaj,
                           uint8_t* pucChamp12);
uint16_t usGTGetMefCRL(uint8_t ucMode, uint8_t ucTypeCRL, uint16_t* pusGroupeCRL,
                       uint8_t* pucCodePortion, uint8_t* pucLgPortion, uint8_t* pucChamp5,
                       uint8_t* pucChamp6, uint16_t* pusPosPortion);
// Copies the portion of that code from the source into the CRL value bytes (table 291).
uint16_t usFACTMajTabCRL(uint8_t ucCodePortion, const uint8_t* pucSource);
uint16_t usGTEstAExclure(uint16_t usIdGroupe, uint8_t* pucExclure);

uint16_t usGTGetNbHyperGrp(uint16_t usPositionFamille, uint8_t* pucNbHyperGrp);
uint16_t usGTGetNbGrpExcl(uint16_t usPositionFamille, uint8_t* pucNbGrpExcl);
uint16_t usGTGetHyperGrpAttendu(uint8_t ucRang, uint16_t* pusIdHyperGrp, uint8_t* pucObligatoire,
                                uint8_t* pucOccMax, uint8_t* pucNbSuperGrp);
uint16_t usGTGetSuperGrpAttendu(uint8_t ucRang, uint16_t* pusIdSuperGrp, uint8_t* pucObligatoire,
                                uint8_t* pucOccMax, uint8_t* pucNbGrp);
uint16_t usGTGetGrpAttendu(uint8_t ucRang, uint16_t* pusIdGroupe, uint8_t* pucAttributGrp,
                           uint8_t* pucObligatoire, uint8_t* pucOccMax, uint16_t* pusIndice);
uint16_t usGTGetGrpExcl(uint8_t ucRang, uint16_t* pusIdGroupe, uint8_t* pucNbGrpRendusObl,
                        uint8_t* pucPresenceRequise, uint8_t* pucRendObl);
uint16_t usGTRechGrpRenduObl(uint8_t ucRang, uint16_t* pusIdGroupe);

uint16_t usGTGetFctGroupOut(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupeSortie,
                            uint8_t* pucTypeChamp, uint16_t* pusLgChamp, uint8_t* pucNbParam);
uint16_t usGTGetChpGrpIn(uint8_t ucRang, uint16_t* pusIdGroupeEntree, uint8_t* pucNumChamp,
                         uint8_t* pucPortion, uint16_t* pusDebutPortion, uint8_t* pucLgPortion,
                         uint8_t* pucTypePortion, const char** ppcValeurParDefaut,
                         uint8_t* pucChampCalcule, uint8_t* pucIndiceChampCalc,
                         uint16_t* pusValeurAAjouter, uint8_t* pucLgChamp);
uint16_t usGTGetLgChpSortie(uint8_t ucRang, uint8_t* pucLgChamp);

// From the first record (mode 1) or the one after the current one: the first record of the
// input group whose selector is the one asked or 0x99 (any, when the argument is 0x99) and whose
// professional families include the family code. The record taken stays current for
// usGTMajIndiceCpt.
uint16_t usGTGetTypesB2ACreer(uint8_t ucMode, uint16_t usIdGroupe, uint8_t ucFamillePS,
                              uint8_t ucCritere, uint8_t* pucFlagComptage, char* pacTypeB2,
                              uint8_t* pucInfo1, uint8_t* pucInfo2);
uint16_t usGTRazCompteurs();
uint16_t usGTMajIndiceCpt(uint8_t ucValeur);
uint16_t usGTMAZPresenceGrpIncomp();
uint16_t usGTMAZPresenceGrpDetObl();

uint16_t usGTGetControleCRF(uint8_t ucMode, uint16_t* pusIdGroupeCRF, uint8_t* pucNumChampCRF,
                            uint8_t* pucPositionCRF, uint8_t* pucLgPortionCRF,
                            uint16_t* pusIdGroupeIn, uint8_t* pucNumChampIn,
                            uint8_t* pucTypeChamp);
uint16_t usGTGetControleCRFDRE(uint8_t ucMode, uint16_t* pusIdGroupeCRF, uint8_t* pucNumChampCRF,
                               uint8_t* pucPositionCRF, uint8_t* pucLgPortionCRF,
                               uint16_t* pusIdGroupeIn, uint8_t* pucNumChampIn,
                               uint8_t* pucTypeChamp);
// The 8 bytes of the regime's recipient type (a shorter text zero-padded).
uint16_t usGTGetTypeDestinataireRegime(uint16_t usRegime, char* pacTypeDestinataire);

// Called for each group met while unloading a patient's rights: the group that opens a
// beneficiary forgets the exclusive group found; a second, different exclusive group within
// one beneficiary turns the allowed flag to 0. Nothing when the flag is 0 already. Always 0.
uint16_t groupeExclusifPresent(uint16_t usIdGroupe, uint16_t* pusGroupeExclusif,
                               uint8_t* pucAutorise);
// 0 when at least one group of the function has its field 1 in the input zone; otherwise
// 0xB000 + the last group examined (0xB000 for a function without groups).
uint16_t usCTUnGrpInPresents(uint8_t ucNumFonction, kob::ZData tZDataIn);
