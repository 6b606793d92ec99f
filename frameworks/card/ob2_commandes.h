#pragma once
// The command level of the second-generation patient card (application "ORBILE"): one operation
// per ISO 7816-4 command the layer sends to it, each built from its header below, sent through
// the reader functions (L_Entrant for a command carrying data, L_Sortant for one bringing data
// back) and read through the status-word rule MotEtatOB2: 90 00, 61 xx, 63 xx and 6C xx pass,
// anything else is 0x20 with the status word kept in the reader's G_sMe1Me2. A command answered
// in two steps (INTERNAL AUTHENTICATE, GET DATA of a security object, PERFORM SECURITY OPERATION,
// SELECT asking for the file control information) must get 61 xx, then GET RESPONSE of xx bytes.
//
// Per reader the level keeps what it read of the card (logical and physical serial numbers, card
// type, embedder number: each read once while the card stays) and what is selected (the last
// application and the last file), so that a repeated selection costs no exchange. A selection of
// more than 251 identifier bytes is refused (0x65) before anything is sent; an identifier of 32
// bytes or more is selected but not remembered.
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

// Command headers (the bytes an operation fills in are overwritten before sending).
inline constexpr uint8_t SELECT[] = {0x00, 0xA4, 0xFF, 0x00};
inline constexpr uint8_t GET_RESPONSE[] = {0x00, 0xC0, 0x00, 0x00};
inline constexpr uint8_t READ_BINARY[] = {0x00, 0xB0, 0x00, 0x00, 0x00};
inline constexpr uint8_t GET_DATA_NUM_SERIE_LOGIQUE[] = {0x00, 0xCA, 0x02, 0x5A, 0x08};
inline constexpr uint8_t GET_DATA_NUM_SERIE_PHYSIQUE[] = {0x00, 0xCA, 0xDF, 0x3F, 0x08};
inline constexpr uint8_t GET_DATA_TYPE_CARTE[] = {0x00, 0xCA, 0xDF, 0x48, 0x01};
inline constexpr uint8_t GET_DATA_CPLC[] = {0x00, 0xCA, 0x9F, 0x7F, 0x2D};
inline constexpr uint8_t GET_DATA_SDO[] = {0x00, 0xCB, 0x3F, 0xFF, 0x0A};
inline constexpr uint8_t MSE_RESTORE[] = {0x00, 0x22, 0xF3, 0xFF, 0x00};
inline constexpr uint8_t MSE_SET[] = {0x00, 0x22, 0xFF, 0xFF, 0x09};
inline constexpr uint8_t INTERNAL_AUTHENT[] = {0x00, 0x88, 0x02, 0x00};
inline constexpr uint8_t PSO_COMPUTE_CRYPTO_CHECKSUM[] = {0x00, 0x2A, 0x8E, 0x80};
inline constexpr uint8_t AID_CARTE_ORBILE_2[] = {0xD2, 0x50, 0x00, 0x00, 0x02, 'O', 'R', 'B', 'I', 'L', 'E'};
inline constexpr uint8_t AID_CARTE_ASSOCIE[] = {0xD2, 0x50, 0x00, 0x00, 0x02, 'C', 'C', 'S'};

inline constexpr uint16_t SELECT_DONNEES_MAX = 251;
inline constexpr uint16_t TAILLE_IDENTIFIANT_MEMORISE = 32;
// Room the callers give for an answer fetched with GET RESPONSE (at most 256 bytes).
inline constexpr uint16_t TAILLE_REPONSE_OB2 = 256;

// The card's production life-cycle data (answer 9F 7F 2A and 42 bytes).
struct T_TORVAL_Cplc {
  uint16_t fabricant_ic;             // BCD bytes 0-1 as a decimal number
  uint8_t type_ic[2];
  uint16_t systeme;                  // bytes 4-5
  uint8_t date_systeme[2];
  uint16_t niveau_systeme;           // bytes 8-9
  uint8_t date_fabrication_ic[2];
  uint32_t numero_serie_ic;          // bytes 12-15
  uint16_t lot_ic;                   // bytes 16-17
  uint16_t fabricant_module;         // BCD 18-19
  uint8_t date_module[2];
  uint16_t fabricant_carte;          // BCD 22-23 (the embedder)
  uint8_t date_encartage[2];
  uint16_t prepersonnalisateur;      // BCD 26-27
  uint8_t date_prepersonnalisation[2];
  uint32_t equipement_prepersonnalisation;  // bytes 30-33
  uint16_t personnalisateur;         // BCD 34-35
  uint8_t date_personnalisation[2];
  uint32_t equipement_personnalisation;     // bytes 38-41
};

// The level's values for one reader.
struct LecteurOB2 {
  uint16_t G_sTabNumLectOB2;
  int16_t G_sCompteurEtatPrecedentOB2;
  uint8_t num_serie_logique[8];
  uint8_t num_serie_physique[8];
  uint8_t type_carte;
  uint16_t num_encarteur;
  uint8_t flag_num_serie_logique;
  uint8_t flag_num_serie_physique;
  uint8_t flag_type_carte;
  uint8_t flag_num_encarteur;
  // G_SelectionV2: the remembered file and application (zero bytes after the identifier).
  uint8_t fichier_selectionne[TAILLE_IDENTIFIANT_MEMORISE];
  uint8_t application_selectionnee[TAILLE_IDENTIFIANT_MEMORISE];
};

LecteurOB2* lecteur_ob2(uint16_t usLecteur);
uint16_t* table_indice_ob2();

Statut MotEtatV2(uint16_t usLecteur, const uint8_t* pucSw);
Statut MotEtatOB2(uint16_t usLecteur, const uint8_t* pucSw);

// With P2 0x04 the file control information goes to pucReponse (TAILLE_REPONSE_OB2 bytes).
Statut SelectOB2(uint16_t usLecteur, uint8_t ucP1, uint8_t ucP2, uint16_t usLongueur, const uint8_t* pucIdentifiant,
                 uint8_t* pucReponse);
// A length of 0 reads 256 bytes (Le 00).
Statut ReadBinaryOB2(uint16_t usLecteur, uint16_t usDecalage, uint8_t ucLongueur, uint8_t* pucDestination);
// The destination holds TAILLE_REPONSE_OB2 bytes.
Statut GetDataSDO_OB2(uint16_t usLecteur, const uint8_t* pucSelecteur, uint8_t* pucDestination, uint16_t* pusLongueur);
Statut MseRestoreOB2(uint16_t usLecteur, uint8_t ucEnvironnement);
Statut MseSetOB2(uint16_t usLecteur, uint8_t ucP1, uint8_t ucP2, const uint8_t* pucModele);
// Without a second value at most 253 data bytes (more: 0x65, nothing sent).
Statut InternalAuthentificateOB2(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usLongueur,
                                 const uint8_t* pucSecondeValeur, uint8_t ucAlgorithme, uint8_t* pucDestination,
                                 uint16_t* pusLongueur);
Statut PsoComputeCryptographicChecksumOB2(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usLongueur,
                                          uint8_t* pucDestination, uint16_t* pusLongueur);
Statut NumSerieLogiqueOB2(uint16_t usLecteur, uint8_t* pucDestination);
Statut NumSeriePhysiqueOB2(uint16_t usLecteur, uint8_t* pucDestination);
// Form 0: the 21-byte text "0000" + 16 hexadecimal characters + NUL; 1: the 4-byte number.
Statut NumSerieZTOB2(uint16_t usLecteur, void* pvDestination, uint16_t usForme, uint16_t usForce);
Statut TypeCarteOB2(uint16_t usLecteur, uint8_t* pucType);
Statut NumEncarOB2(uint16_t usLecteur, uint16_t* pusEncarteur);
Statut LectCplcOB2(uint16_t usLecteur, T_TORVAL_Cplc* pCplc);
// The record of the 42 data bytes of the answer.
void DecoderCplc(const uint8_t* pucDonnees, T_TORVAL_Cplc* pCplc);

Statut AllouerGlobalesOB2(uint16_t n);
void InitOB2();
Statut OnOB2(uint16_t usLecteur);
Statut RazOB2(uint16_t usLecteur);
void FinOB2();
Statut gestion_appel_OB2(uint16_t usLecteur);
Statut controle_appel_OB2(uint16_t usLecteur);

}  // namespace carte
