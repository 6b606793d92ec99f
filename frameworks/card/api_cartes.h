#pragma once
// The card access layer's exported functions for the card in a reader. Each traces "API = <name>"
// on entry and its name and result on exit, then in this order: 0x60 while the layer is not
// initialised, 0x65 for a required pointer that is null, the status of the card module's call
// check (0x60 when the module holds no card for the reader), the reader's kept error cleared, and
// the module's operation, whose status is the result.
#include <cstdint>

#include "cps_fichiers.h"
#include "etat_carte.h"
#include "export.h"
#include "ob2_commandes.h"

// The CPS card: its cache loaded (the situations behind the code when usProtege), its holder code
// presented, its cache checked (*pucEtat 0 valid, 1 reload, 2 another card, 255 card lost).
THELVANE_EXPORT uint16_t CPS_ChargementCache(uint16_t usLecteur, uint16_t usProtege, uint16_t usLgCode,
                                             const uint8_t* pucCode);
THELVANE_EXPORT uint16_t CPS_Code(uint16_t usLecteur, uint16_t usTypeCode, uint16_t usLgCode, const uint8_t* pucCode);
THELVANE_EXPORT uint16_t CPS_ControleCache(uint16_t usLecteur, uint8_t* pucEtat);
// *pucAccess 1 while the situation files cannot be read without the holder code.
THELVANE_EXPORT uint16_t CPS_ControleAccess(uint16_t usLecteur, uint8_t* pucAccess);

// The card powered on (or the given 32-byte ATR taken) and recognised; its 4 state bytes
// (model, then three bytes of its ATR) in pucEtat. 0x23 for a card no test recognises.
THELVANE_EXPORT uint16_t C_Mst(uint16_t usLecteur, uint8_t* pucEtat, const uint8_t* pucAtr);
// *pucChange 0 while the card in the reader has the serial number recorded by the last C_Mst, 1
// for another card (or a card that can no longer be read).
THELVANE_EXPORT uint16_t C_MemeCarte(uint16_t usLecteur, uint8_t* pucChange);
// The card powered off (when powered) and forgotten by its module; 0x23 without a recognised card.
THELVANE_EXPORT uint16_t C_Off(uint16_t usLecteur);
// The same per transport for a card kind (6 first generation, 7 second, 8 CPS; another 0x65): a
// PC/SC card is forgotten in any case, a card of the reader-access manager only when found
// powered (else 0x60).
THELVANE_EXPORT uint16_t C_OffPCSC(uint16_t usLecteur, uint16_t usType);
THELVANE_EXPORT uint16_t C_OffTRELM(uint16_t usLecteur, uint16_t usType);
// The recognised card's ATR (32 bytes) and length, and its last status word (SW1 high byte).
THELVANE_EXPORT uint16_t C_Atr(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr);
THELVANE_EXPORT uint16_t C_Me1Me2(uint16_t usLecteur, uint16_t* pusMe1Me2);
// The chip embedder's number, and the serial number (format 0: 20 characters and a NUL; 1: four
// bytes), from the card's command module. A null output of C_NumSerie gives 0x60.
THELVANE_EXPORT uint16_t C_NumEncar(uint16_t usLecteur, uint16_t* pusNumEncar);
THELVANE_EXPORT uint16_t C_NumSerie(uint16_t usLecteur, uint8_t* pucNumSerie, uint8_t ucFormat);

// C_Mst, then the card's own module started; the card powered off again after an error other
// than a mute card (0x44) or a manager error (0xC0).
THELVANE_EXPORT uint16_t M_Mst(uint16_t usLecteur, const uint8_t* pucAtr);
// The card's module stopped, then the card powered off. 0 while the layer is not started.
THELVANE_EXPORT uint16_t M_Off(uint16_t usLecteur);
// The card's general information (the record cleared first) and its type: 6 first-generation
// patient card, 7 second-generation patient card, 20 its associated card, 8, 9, 10, 12 the CPS
// family, 255 unknown.
THELVANE_EXPORT uint16_t M_InfoGen(uint16_t usLecteur, carte::T_TORVAL_Gen* pGen);
THELVANE_EXPORT uint16_t M_TypeCarte(uint16_t usLecteur, uint16_t* pusType);

// The CPS card's records (from the reader's cache when it is current). The situation lists are
// allocated with malloc and released by the caller with free; none for a count of 0.
THELVANE_EXPORT uint16_t CPS_Lecture_IdentPS(uint16_t usLecteur, carte::T_TORVAL_IdentPS* pIdent);
THELVANE_EXPORT uint16_t CPS_Lecture_InfoCarte(uint16_t usLecteur, carte::T_TORVAL_InfoCarte* pInfo);
THELVANE_EXPORT uint16_t CPS_Lecture_SitExe(uint16_t usLecteur, uint16_t* pusNombre, carte::T_TORVAL_SitExe** ppListe);
THELVANE_EXPORT uint16_t CPS_Lecture_SitFact(uint16_t usLecteur, uint16_t* pusNombre,
                                             carte::T_TORVAL_SitFact** ppListe);

// The commands of the second-generation patient card, once its command module holds it (else
// 0x60). OB2_InternalAuthenticate signs an 8-byte challenge (and the optional 8-byte second
// value) with the algorithm reference as P1, the answer (at most 256 bytes) and its length out.
// The checksum is written over the data (cut at their length). OB2_ReadBinary reads 1 to 256
// bytes (else 0x65). OB2_Select writes the file control information (256 bytes at most) when P2
// is 04. OB2_GetDataSDO takes the 10-byte selector; its answer (256 bytes at most) and length out.
THELVANE_EXPORT uint16_t OB2_MseRestore(uint16_t usLecteur, uint8_t ucEnvironnement);
THELVANE_EXPORT uint16_t OB2_MseSet(uint16_t usLecteur, uint8_t ucP1, uint8_t ucP2, const uint8_t* pucModele);
THELVANE_EXPORT uint16_t OB2_InternalAuthenticate(uint16_t usLecteur, const uint8_t* pucAlea,
                                                  const uint8_t* pucSecondeValeur, uint8_t ucAlgorithme,
                                                  uint16_t* pusLgReponse, uint8_t* pucReponse);
THELVANE_EXPORT uint16_t OB2_PsoComputeCryptographicChecksum(uint16_t usLecteur, uint8_t* pucDonnees,
                                                             uint16_t usLongueur);
THELVANE_EXPORT uint16_t OB2_NumSerieLogique(uint16_t usLecteur, uint8_t* pucNumSerie);
THELVANE_EXPORT uint16_t OB2_NumSeriePhysique(uint16_t usLecteur, uint8_t* pucNumSerie);
THELVANE_EXPORT uint16_t OB2_TypeCarte(uint16_t usLecteur, uint8_t* pucType);
THELVANE_EXPORT uint16_t OB2_LectCPLC(uint16_t usLecteur, carte::T_TORVAL_Cplc* pCplc);
THELVANE_EXPORT uint16_t OB2_Select(uint16_t usLecteur, uint8_t ucP1, uint8_t ucP2, uint16_t usLongueur,
                                    const uint8_t* pucDonnees, uint8_t* pucReponse);
THELVANE_EXPORT uint16_t OB2_ReadBinary(uint16_t usLecteur, uint16_t usDecalage, uint16_t usLongueur,
                                        uint8_t* pucDonnees);
THELVANE_EXPORT uint16_t OB2_GetDataSDO(uint16_t usLecteur, const uint8_t* pucSelecteur, uint16_t* pusLongueur,
                                        uint8_t* pucDonnees);

// The first-generation patient card's chips, once their module holds the card (else 0x60).
// Addresses count half-bytes; a word is 4 bytes. SCOT_Cache loads the image of the working zone
// (kind 2 in one call, kind 1 one step per call; another kind 0x65) and gives its loading state;
// SCOT_ControleCache gives 1 when the image must be loaded again. SCOT_Certificat is also offered
// before the layer's start (the reader number is checked all the same). SCOT_Effacement erases
// from the address to usFin. SCOT_Lecture reads one word, through the image when ucCache is set.
// SCOT_NumAppli gives the application number and the six protection bytes of the fabrication
// zone; SCOT_Alea and SCOT_Resultat 8 bytes.
THELVANE_EXPORT uint16_t SCOT_AdrFond(uint16_t usLecteur, uint16_t* pusAdrFond);
THELVANE_EXPORT uint16_t SCOT_Alea(uint16_t usLecteur, uint8_t* pucAlea);
THELVANE_EXPORT uint16_t SCOT_NumAppli(uint16_t usLecteur, uint64_t* pullNumAppli, uint8_t* pucProtection);
THELVANE_EXPORT uint16_t SCOT_Cache(uint16_t usLecteur, uint16_t usGenre, uint8_t* pucEtat);
THELVANE_EXPORT uint16_t SCOT_Certificat(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usParametre);
THELVANE_EXPORT uint16_t SCOT_PresenteCle(uint16_t usLecteur, uint16_t usCle, const uint8_t* pucCle);
THELVANE_EXPORT uint16_t SCOT_Ecriture(uint16_t usLecteur, uint16_t usAdresse, const uint8_t* pucMot);
THELVANE_EXPORT uint16_t SCOT_Effacement(uint16_t usLecteur, uint16_t usAdresse, uint16_t usFin);
THELVANE_EXPORT uint16_t SCOT_LectureCarte(uint16_t usLecteur, uint16_t usAdresse, uint8_t ucOctets, uint8_t* pucDonnees);
THELVANE_EXPORT uint16_t SCOT_Lecture(uint16_t usLecteur, uint16_t usAdresse, uint8_t ucCache, uint8_t* pucMot);
THELVANE_EXPORT uint16_t SCOT_Resultat(uint16_t usLecteur, uint8_t* pucResultat);
THELVANE_EXPORT uint16_t SCOT_ValidationMot(uint16_t usLecteur, uint16_t usAdresse);
THELVANE_EXPORT uint16_t SCOT_ValidationCle(uint16_t usLecteur);
THELVANE_EXPORT uint16_t SCOT_Verrous(uint16_t usLecteur, const uint8_t* pucVerrous);
THELVANE_EXPORT uint16_t SCOT_VersMasque(uint16_t usLecteur, uint16_t* pusVersMasque);
THELVANE_EXPORT uint16_t SCOT_ControleCache(uint16_t usLecteur, uint8_t* pucEtat);

// What V1_Premiere, V1_Suivante and V1_Lecture share: the zone asked for (type, chaining value
// i.e. subtype, rank of the occurrence, from 0), which the search sets to the occurrence found;
// for the reading, options (bit 0: unpack with the format, e.g. "4N"; otherwise the words'
// control bits removed, exactly 2: the raw bytes), the buffer and its size, and the two flags
// it gives back (data valid, zone validated on the card).
struct T_TORVAL_RequeteZone {
  uint16_t type;
  uint16_t chainage;
  uint16_t rang;
  uint8_t donnees_valides;
  uint8_t zone_validee;
  uint8_t options;
  const char* format;
  char* sortie;
  uint16_t taille;
};

// First-generation data: on a first-generation card, or on the second-generation patient card
// through its first-generation-compatible file (its associated card: 0x60; another card 0x23).
// Search modes: 0 every entry, 1 by type, 2 by type and chaining value; 0x63 once none is left.
THELVANE_EXPORT uint16_t V1_Premiere(uint16_t usLecteur, uint16_t usMode, T_TORVAL_RequeteZone* pRequete);
THELVANE_EXPORT uint16_t V1_Suivante(uint16_t usLecteur, uint16_t usMode, T_TORVAL_RequeteZone* pRequete);
THELVANE_EXPORT uint16_t V1_Lecture(uint16_t usLecteur, T_TORVAL_RequeteZone* pRequete);
// The card's signature of 9 to 64 bytes (else 0x65); the signature (256 bytes at most) and its
// length out.
THELVANE_EXPORT uint16_t V1_Signature(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usLongueur,
                                      uint8_t* pucSignature, uint16_t* pusLgSignature);
// A key of the first-generation card presented and validated: key types 1 to 6, 12, 13, 14, 16
// with a reserved byte 0 (else 0x65).
THELVANE_EXPORT uint16_t V1_Cle(uint16_t usLecteur, uint16_t usCle, const uint8_t* pucCle, uint16_t usOptions,
                                uint8_t ucReserve);
// The reader's table of contents emptied: the next look-up loads it again from the card.
THELVANE_EXPORT uint16_t V1_InitTabMat(uint16_t usLecteur);

// The second-generation patient card's services, once its command module holds it; any other
// card (its associated card included) 0x60. Object names have 1 to 8 characters.
THELVANE_EXPORT uint16_t V2_AuthentificationOffline(uint16_t usLecteur, const uint8_t* pucDefi,
                                                    const uint8_t* pucSecondeValeur);
// Key reference 256: the card's cryptographic checksum; 0 to 255: INTERNAL AUTHENTICATE with it
// as P1. Data of 1 to 256 bytes; the cryptogram (256 bytes at most) and its length out.
THELVANE_EXPORT uint16_t V2_CalculerCryptogramme(uint16_t usLecteur, uint16_t usReferenceCle, const char* pcNomObjet,
                                                 const uint8_t* pucDonnees, uint16_t usLongueur,
                                                 uint8_t* pucCryptogramme, uint16_t* pusLgCryptogramme);
// The mother key (256 bytes at most) of a security data object and its length.
THELVANE_EXPORT uint16_t V2_LectureCleMere(uint16_t usLecteur, const char* pcNomObjet, uint8_t* pucCle,
                                           uint16_t* pusLgCle);
THELVANE_EXPORT uint16_t V2_SelectFichierEFOrbile1(uint16_t usLecteur);
// The first-generation-compatible file imaged in memory; the image checked against the card
// (0 still valid, 1 none, 2 another card or updated data, 255 card lost); its application number.
THELVANE_EXPORT uint16_t V2_MemFichierEFOrbile1(uint16_t usLecteur);
THELVANE_EXPORT uint16_t V2_ControleCacheEFOrbile1(uint16_t usLecteur, uint8_t* pucEtat);
THELVANE_EXPORT uint16_t V2_NumAppliEFOrbile1(uint16_t usLecteur, uint64_t* pullNumAppli);
