#pragma once
// Lookups over the reader-message tables (500 to 554), the coverage-code conversion (570), the
// securing modes (530), the component names (520), the choice between a native step and a
// business script (970), and the reader-product configuration table that the initialisation
// builds from the reader-access manager's resources.
//
// A reader message is walked top down: its size and header, its super-groups one by one (mode 1
// first, 2 next), the groups of the current super-group by rank, the fields of a group by rank,
// the sub-fields of a field by rank. Ranks count from 1.
//
// Statuses: 0 found; 1 not found or end of an enumeration (outputs unchanged); 0xFFFF for an
// invalid argument (null output, rank 0, unknown mode) or a rank out of range; the sibling
// guard's status first.
#include <cstdint>

// Current records, kept between calls and shared by every caller: an enumeration is carried to
// its end (or restarted) by one caller before another uses the same table.
struct CurseursLecteur {
  uint16_t usChampInMsg = 0;
  uint16_t usSuperGrpOutLect = 0;
  uint16_t usConstChampDechargement = 0;
  uint16_t usCERTIFMsgIn = 0;
  uint16_t usCERTIFMsgInZones = 0;
  uint16_t usCERTIFMsgOutZones = 0;
  uint16_t usConfigPdt = 0;
};
extern CurseursLecteur g_stCurseursLecteur;

// One resource of the reader-access manager, in the order the resources were added.
struct ConfigPdt {
  char szNomRessource[9];
  uint8_t ucLAD;
  uint8_t ucPAD;
  uint8_t ucTypeCanal;
  uint8_t ucIndexCanal;
};
extern ConfigPdt* g_stConfigPdt;
extern uint16_t g_usNbConfigPdt;

uint16_t usGTGetTailleMsg(uint8_t ucNumFonction, uint16_t* pusTailleMsg);
uint16_t usGTGetEnteteMessage(uint8_t ucNumFonction, uint8_t* pucAppli, uint8_t* pucFctUnit,
                              uint8_t* pucNatMsg, uint8_t* pucCodeFct, uint8_t* pucEnteteOctet5);
uint16_t usGTGetChampInsereMessage(uint8_t ucMode, uint8_t ucNumFonction, uint16_t* pusIdGroupe,
                                   uint8_t* pucNumChamp, uint8_t* pucModeInsertion,
                                   uint8_t* pucLgDansMsg, uint8_t* pucFormat);
uint16_t usGTGetLectSuperGroupe(uint8_t ucMode, uint8_t ucNumFonction, uint8_t* pucNbGroupes,
                                uint8_t* pucNbOccMax, uint8_t* pucInfoSuperGroupe);
uint16_t usGTGetLectGroupe(uint8_t ucRangGroupe, uint16_t* pusIdGroupe,
                           uint8_t* pucModeTraitement, uint8_t* pucNbChamps);
uint16_t usGTGetChampCfg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint16_t* pusLgChamp,
                         uint8_t* pucTypeChamp, uint8_t* pucNbSousChamps,
                         uint8_t* pucNbOccMaxChamp, uint16_t* pusInfoChamp);
uint16_t usGTGetSousChampCfg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint8_t ucRangSousChamp,
                             uint16_t* pusLgSousChamp, uint8_t* pucTypeSousChamp);
uint16_t usGTGetLectTypeLg(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint16_t* pusLgChamp,
                           uint8_t* pucTypeChamp);

// The indexes of the current super-group's group of that rank, of that group's field (selector
// 3 in table 503, 1 in table 505) and of that field's sub-field; 0 or 0xFFFF.
uint16_t usGetIndiceGroupeCourant(uint8_t ucRangGroupe, uint16_t* pusIndice);
uint16_t usGetIndiceChampCourant(uint8_t ucRangGroupe, uint8_t ucRangChamp, uint8_t ucSelecteur,
                                 uint16_t* pusIndice);
uint16_t usGetIndiceSousChampCfgCourant(uint8_t ucRangGroupe, uint8_t ucRangChamp,
                                        uint8_t ucRangSousChamp, uint16_t* pusIndice);

// The value text is the table's own (not copied; null when the row has none).
uint16_t usGTGetConstChampDechargement(uint8_t ucMode, uint8_t ucCle, uint8_t* pucModeAjout,
                                       uint16_t* pusIdGroupeSource, uint8_t* pucNumChampSource,
                                       uint8_t* pucInfo, uint8_t* pucDebut, uint8_t* pucLongueur,
                                       const char** ppcValeur);

// Certification messages: the first record from the start rank (1 = the first) of the function
// and kind whose part is the one asked or 0x99 (every part). 0 even when none matched (outputs
// unchanged); 0xFFFF for a start rank of 0 or beyond the table. The input-message search leaves
// the record it took (or the count) current, and its zones are then addressed by rank; the
// output-message zones are addressed by their index from 0.
uint16_t usGTGETCERTIFInMsg(uint16_t usRangDebut, uint8_t cPartie, uint8_t ucNumFonction,
                            uint8_t ucTypeCertif, uint16_t* pusNbZones,
                            uint16_t* pusIndPremiereZone);
uint16_t usGTGETCERTIFInMsgZones(uint16_t usRangZone, uint8_t* pcTypeZone, char* pacTypeB2,
                                 uint16_t* pusPosition, uint16_t* pusLongueur,
                                 uint16_t* pusValeur, uint16_t* pusInfoZone);
uint16_t usGTGETCERTIFOutMsg(uint16_t usRangDebut, uint8_t cPartie, uint8_t ucNumFonction,
                             uint8_t ucTypeCertif, uint16_t* pusNbZones,
                             uint16_t* pusIndPremiereZone);
uint16_t usGTGETCERTIFOutMsgZones(uint16_t usIndexZone, uint8_t* pcTypeZone, char* pacTypeB2,
                                  uint16_t* pusPosSource, uint16_t* pusLongueur,
                                  uint8_t* pcAjout, uint16_t* pusPosDestination);

// The workstation's coverage code (4 bytes) of the reader's (4 bytes): a code shorter than 4
// characters counts as zero-padded. Always 0; the destination unchanged when no row matches.
uint16_t usGTGetCodCouvPdT(const char* pcCodCouvLect, char* pcCodCouvPdT);
uint16_t usGTGetModeSecur(uint8_t cModeSecur, uint8_t* pucValeurMode);

// The reader-product configuration table.
uint16_t usGTAddLAD(const char* pcNomRessource, uint8_t ucLAD, uint8_t ucPAD, uint8_t ucTypeCanal,
                    uint8_t ucIndexCanal);
uint16_t usGTSupprTabConfigPdt();
// One resource name per distinct reader position (PAD, channel type, channel index) of channel
// type 1, in table order; the buffer holds at least 9 bytes.
uint16_t usGTGetNomRessPAD(uint8_t ucMode, char* pcNomRessource);
uint16_t usGTGetPAD(const char* pcNomRessource, uint8_t* pucPAD);
uint16_t usGTGetLAD(const char* pcNomRessource, uint8_t* pucLAD);
uint16_t usGTGetTypeIndexCanal(const char* pcNomRessource, uint8_t* pucTypeCanal,
                               uint8_t* pucIndexCanal);

// Component names (table 520): the name is the table's own; null when the number has none.
uint16_t usGetNomComposant(uint16_t usIdComposant, const char** ppcNomComposant);
uint16_t usSetNomComposant(uint16_t usIdComposant, const char* pcNomComposant);

// The step of a billing function: kind 2 the native step (also when the function has no row),
// 1 (3 for the controls and masking) the business script whose name is given (the table's own).
uint16_t usScriptAExecuter(uint16_t usNumFonction, const char** ppcNomScript,
                           uint8_t* pucTypeTraitement);
