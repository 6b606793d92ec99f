#pragma once
// The invoice formatting KOB_FormaterFactures: one invoice definition (an input zone of groups
// and fields) becomes its FSE part, its DRE part or both, each a run of 128-byte B2 records in
// field 2 of a group of the output zone (150 FSE, 160 DRE in the test norm; the skeleton script
// names them), then secured by the securing mode:
//
//   1. argument checks, a private copy of the input registered as "ZoneEntree" (mode 1), and
//      the controls of the input zone (usFSEControle, which finds the professional family);
//   2. the skeleton: the script KOB_FACSqueletteFacture fills the empty zone "ZoneSortie" with
//      the whole output (groups, CRL zones, blank records) and tells the record counts and the
//      group numbers; that zone's buffer becomes the output, with the length the zone itself
//      reports: the script's announced length must agree with it, or the skeleton fails;
//   3. for each part: field 2 must hold exactly the announced records; the fill from the input
//      groups, the skeleton text in the first "2A" record (position 68, 6 bytes, over blanks
//      only), the remaining fields, the detailed-act copies, the script KOB_MajFact;
//   4. the securing: '0' adds the invoice HMAC (field 3) and field 4 to the part's group; '1',
//      '3', '5' run KOB_FACRemplacant on a copy of the records, write the flux type into byte 36
//      of the first record, put the copy in place of field 2, run KOB_FACMajFactCertif on the
//      whole output ("ZoneSortieCertifAMaj") and add the HMAC; '2' adds nothing.
//
// The output is the caller's on success and on a 0xFExx warning (KOB_LibererZoneMem frees it);
// on any other status it is freed and the outputs are 0. Every zone registration and script
// object of a request is released before it returns. Traces: module 7 (entry points), 2 (the
// build), 8 (the output-size rule).
#include <cstdint>
#include <string>

#include "export.h"
#include "statuts_kob.h"
#include "zdata.h"

THELVANE_EXPORT uint16_t KOB_FormaterFactures(char cTypeFactures, char cModeSecur,
                                              char cTypeFlux, const uint8_t* pZDataIn,
                                              uint64_t szTailleDataIn,
                                              uint8_t** pZDataOut,
                                              uint64_t* pszTailleDataOut);

namespace kob {

inline constexpr int MODULE_FORMATAGE = 2;

inline constexpr const char* FONCTION_SQUELETTE = "KOB_FACSqueletteFacture";
inline constexpr const char* FONCTION_MAJ_FACT = "KOB_MajFact";
inline constexpr const char* FONCTION_REMPLACANT = "KOB_FACRemplacant";
inline constexpr const char* FONCTION_CERTIF_A_MAJ = "KOB_FACMajFactCertif";

inline constexpr const char* NOM_ZONE_SORTIE = "ZoneSortie";
inline constexpr const char* NOM_ZONE_FACTURE = "ZoneFacture";
inline constexpr const char* NOM_FACTURE = "Facture";
inline constexpr const char* NOM_FACTURE_REMPLACANT = "ZoneFactureRemplacant";
inline constexpr const char* NOM_SORTIE_CERTIF = "ZoneSortieCertifAMaj";

// The replacement script's answer that lets the certification run without replacing the part.
inline constexpr Statut KOB_REMPLACANT_SANS_REMPLACEMENT = 0xE310;
// The caller code the formatting hands to the replacement and certification scripts.
inline constexpr int32_t APPELANT_FORMATAGE = 1;

// The skeleton's answers.
struct Squelette {
  uint64_t ulLgFSE = 0;       // record count x 128
  uint64_t ulLgDRE = 0;
  uint16_t usGroupeFSE = 0;
  uint16_t usGroupeDRE = 0;
  char acTexte[9] = {};       // the first 8 characters of output text 5
  uint8_t ucLgTexte = 0;
};

Statut usFSEMEFParamOut(char cModeSecur, char cTypeFlux, uint8_t ucFamillePS, char cTypeFactures,
                        ZData* ptZDataOut, ZData tZDataIn);
// Fills *ptZDataOut (one block: the caller's pointer and size) with the skeleton's zone.
Statut usFSECreationSqueletteFacture(char cModeSecur, uint8_t ucFamillePS, char cTypeFactures,
                                     ZData* ptZDataOut, Squelette* pSquelette);
// Builds and secures one part (1 FSE, 2 DRE) of length ulLgPartie in group usGroupe; the output
// zone is registered as memory zone *pusNumZoneFacture ("ZoneFacture"), which follows the
// output when a step reallocates it.
Statut usFSECreeFSEB2(uint8_t ucFamillePS, uint8_t ucPartie, char cTypeFactures,
                      uint64_t ulLgPartie, uint16_t usGroupe, char cModeSecur, ZData tZDataIn,
                      ZData* ptZDataOut, char cTypeFlux, uint16_t* pusNumZoneFacture,
                      const Squelette& squelette);
Statut usScriptMajFact(uint8_t* pucFacture, uint64_t ulLgFacture, char cModeSecur,
                       char cTypeFactures, uint8_t ucPartie);
Statut usSCRIPT_FACTRemplacant(char cModeSecur, uint8_t ucPartie, char cTypeFactures,
                               int32_t lAppelant, std::string* pTexte0, std::string* pTexte1,
                               uint8_t* pucNombre);
Statut usSCRIPT_FACTCertifAMaj(char cModeSecur, uint8_t ucPartie, char cTypeFactures,
                               int32_t lAppelant, char cTypeFlux, const std::string& texte,
                               uint8_t ucNombre, uint16_t usValeur);
// Replaces field ucChamp of occurrence usOccurrence of group usGroupe of memory zone usNumZone
// by the value; *ptZData (one block) designates the zone's buffer and data size afterwards.
Statut usInsereChampDansZData(ZData* ptZData, uint16_t usNumZone, uint16_t usGroupe,
                              uint16_t usOccurrence, uint8_t ucChamp, const uint8_t* pucValeur,
                              uint64_t ulLgValeur);

}  // namespace kob
