#pragma once
// The second-generation patient card between its power-on and its power-off: its registration
// (with the reading of its card information file, fichier_infotech.h), its kind, the selection of
// a file through the paths the card information file describes, whole-file reading, the mother
// key of a security data object and the cryptogram the card computes with a named key.
//
// Card kinds (from the application identifier recognition recorded): 7 the patient card, 20 the
// associated card, 255 unknown; 0 for a reader without a registered card.
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

inline constexpr uint16_t CARTE_ORBILE2 = 7;
inline constexpr uint16_t CARTE_ASSOCIEE = 20;
inline constexpr uint16_t CARTE_INCONNUE = 0xFF;

inline constexpr uint8_t ID_EF_INFOTECH[] = {0x20, 0x01};
inline constexpr const char* NOM_ORBILE1 = "ORBILE 1";

inline constexpr std::size_t TAILLE_INFOTECH = 1024;       // the card information file, at most
inline constexpr std::size_t NOMBRE_CHEMINS = 50;          // path descriptions of each kind
inline constexpr std::size_t TAILLE_CHEMIN = 32;           // one path description
inline constexpr std::size_t TAILLE_AID_MF = 16;
inline constexpr std::size_t TAILLE_IMAGE_ORBILE1 = 7958;  // memory image of the "ORBILE 1" file
inline constexpr int LONGUEUR_ORBILE1_DEFAUT = 3956;       // its size when the descriptor gives FFFF

// What the layer keeps of a second-generation card for one reader.
struct LecteurV2 {
  uint16_t G_sTabTypeCarteV2;
  uint16_t G_sEtatCacheV2;
  uint8_t G_sDonnesCarteV2[TAILLE_IMAGE_ORBILE1];
  // The descriptor part of the card information file and what its common part describes.
  uint8_t G_sBufferEFInfoTech[TAILLE_INFOTECH];
  uint16_t G_sLongueurBufferEFInfoTech;
  uint8_t DESC_CHEM_M[NOMBRE_CHEMINS][TAILLE_CHEMIN];
  uint8_t DESC_CHEM_V[NOMBRE_CHEMINS][TAILLE_CHEMIN];
  uint8_t AID_MF[TAILLE_AID_MF];
  uint16_t LG_AID_MF;
  int G_iLongueurEF_ORBILE1;
  uint16_t G_sAdrDebZTV2;
  int16_t G_sCompteurEtatPrecedentV2;
  uint8_t G_sCacheDateMiseAJourPrecedentV2[4];
  uint8_t G_sNumSerieLogiquePrecedentOB2[8];
};

LecteurV2* lecteur_v2(uint16_t usLecteur);
uint16_t* table_indice_v2();
// The update date of the card information file last read in any reader.
uint8_t* date_mise_a_jour_v2();

Statut OnORBILE2(uint16_t usLecteur, const uint8_t* pucEtatCarte);
Statut OffORBILE2(uint16_t usLecteur);
Statut AllouerGlobalesORBILE2(uint16_t n);
void InitORBILE2();
void FinORBILE2();
Statut getTypeCarteORBILE2(uint16_t usLecteur, uint16_t* pusType);
uint16_t isORBILE2(uint16_t usLecteur);
Statut gestion_appel_V2(uint16_t usLecteur);

Statut SelectApplicationOrbileV2(uint16_t usLecteur);
Statut SelectFichierEFInfotechV2(uint16_t usLecteur);
// The identifier (L bytes) and after it path elements 39 n <n bytes>; the description must hold
// them all within usTaille bytes (a path description is one 32-byte slot).
Statut SelectCompletV2(uint16_t usLecteur, uint8_t ucP1, uint8_t ucLongueur, const uint8_t* pucIdentifiant,
                       uint16_t usTaille, uint8_t* pucReponse);
// A file descriptor as the searches give it (fichier_infotech.h).
Statut SelectFichierEFOrbile1V2(uint16_t usLecteur, const uint8_t* pucDescripteur);
// The path of the elements from the offset of a description: its length (at most 32 bytes).
uint16_t FormateSelectionRepertoire(uint16_t usDebut, const uint8_t* pucDescription, uint16_t usTaille,
                                    uint8_t* pucChemin);
Statut LectureFichierV2(uint16_t usLecteur, uint16_t usDebut, uint8_t* pucDestination, uint16_t usFin);
void format_SDO(const char* pcNom, char* pcDestination);
Statut LectureCleMereSDO(uint16_t usLecteur, const uint8_t* pucDescripteur, uint8_t* pucDestination,
                         uint16_t* pusLongueur);
Statut LectureCleMereV2(uint16_t usLecteur, const char* pcNom, uint8_t* pucDestination, uint16_t* pusLongueur);
// Algorithm 256: cryptographic checksum; otherwise INTERNAL AUTHENTICATE with it as P1. The
// destination holds 256 bytes.
Statut SignatureV2(uint16_t usLecteur, uint16_t usAlgorithme, const char* pcNom, const uint8_t* pucDonnees,
                   uint16_t usLongueur, uint8_t* pucDestination, uint16_t* pusLongueur);

}  // namespace carte
