#pragma once
// The command level of the first-generation patient card's chips (SCOT and IGEA masks): memory
// words read, written, erased and validated, locks, random number, keys, certificate and
// signature, the serial number, and the reader-side image of the card's working zone that spares
// the card the reads of the record level. Every command has class BC (key 1 on a mask other than
// 14 excepted) and goes through L_Entrant or L_Sortant.
//
// Card addresses count half-bytes: n bytes from address A end at A + 2n. The working zone runs
// from G_sAdrDebZT to G_sAdrFinZT; its table of contents grows downward from the end, 4-byte
// entries b0 b1 b2 b3:
//   type     = ((b0 * 4 + b1 / 64) mod 256) - 128, mod 256   (127 ends the table)
//   subtype  = ((b1 mod 64) * 4 + b2 / 64) mod 256
//   address  = (b2 mod 64) * 256 + b3
//   validated: bits 7 and 6 of b0 clear (bit 7 alone for counting the SOP zone, type 52)
// An entry of four FF bytes is a broken table. The serial-number block is the 16 bytes at the base
// G_sAdrFond - 0x20.
//
// The image holds 16384 bytes: byte k is the card byte at G_sAdrDebZT + 2k. The table's scan and
// the data loaded must stay inside the working zone and the image; a card whose zone would take
// them out is refused (0x22) rather than read past.
#include <cstdint>
#include <vector>

#include "statuts_carte.h"

namespace carte {

inline constexpr std::size_t TAILLE_IMAGE_SCOT = 16384;
inline constexpr uint8_t CLA_SCOT = 0xBC;
inline constexpr uint16_t CHUNK_SCOT = 248;
inline constexpr uint8_t TYPE_FIN_TABLE = 127;
inline constexpr uint8_t TYPE_SOP = 52;

// Loading states of the image.
inline constexpr uint16_t CHARGEMENT_DEBUT = 1;
inline constexpr uint16_t CHARGEMENT_TABLE = 2;
inline constexpr uint16_t CHARGEMENT_DONNEES = 3;
inline constexpr uint16_t CHARGEMENT_NUMSERIE = 4;
inline constexpr uint16_t CHARGEMENT_FINI = 5;
inline constexpr uint16_t CHARGEMENT_ECHEC = 255;

struct LecteurSCOT {
  uint16_t G_sAdrFond;
  uint16_t G_sAdrDebZT;
  uint16_t G_sAdrFinZT;
  uint16_t G_sTabNumLectSCOT;
  uint16_t G_sVersMasque;
  uint16_t G_sNumEncarteur;
  uint64_t G_sNumAppli;
  uint8_t G_tProtection[6];
  uint8_t G_sNumSerieHexa[4];
  std::vector<uint8_t> G_sCacheData;  // TAILLE_IMAGE_SCOT bytes
  uint16_t G_sFlagCache;
  uint16_t G_sEtatChargementCache;
  uint16_t G_sAdrDebZSOP;
  uint16_t G_sAdrDebLectData;
  uint8_t G_sCacheZsop[14];
  uint8_t G_sCacheZsopPrecedent[14];
  char G_sNumSeriePrecedent[21];
  int16_t G_sCompteurEtatPrecedentSCOT;
};

struct EntreeTable {
  uint8_t type;
  uint8_t sous_type;
  uint16_t adresse;
  bool valide;      // bits 7 and 6 of b0 clear
  bool compte_sop;  // bit 7 of b0 clear
  bool cassee;      // four FF bytes
};
EntreeTable DecoderEntreeTable(const uint8_t* pucEntree);

LecteurSCOT* lecteur_scot(uint16_t usLecteur);
uint16_t* table_indice_scot();

// The status-word rule; the extended form is the one of key validation.
Statut MotEtatSCOT(uint16_t usLecteur, const uint8_t* pucSw);
Statut EtatEtenduSCOT(const uint8_t* pucSw, bool bEtendu);
// The 4-byte serial number of a serial-number block: 0, or 0x81 for a block out of form.
Statut DeriverNumSerieSCOT(const uint8_t* pucBloc, uint8_t* pucNumSerie);

Statut LectureSCOT(uint16_t usLecteur, uint16_t usAdresse, uint16_t usOctets, uint8_t* pucTampon);
Statut LectureCarteSCOT(uint16_t usLecteur, uint16_t usAdresse, uint16_t usOctets, uint8_t* pucTampon);
Statut EcritureSCOT(uint16_t usLecteur, uint16_t usAdresse, const uint8_t* pucMot);
Statut EcritureIGEA(uint16_t usLecteur, uint16_t usAdresse, uint16_t usMots, const uint8_t* pucDonnees);
Statut EffacementSCOT(uint16_t usLecteur, uint16_t usDe, uint16_t usA);
Statut ValidationMotSCOT(uint16_t usLecteur, uint16_t usAdresse);
Statut ValidationMotIGEA(uint16_t usLecteur, uint16_t usAdresse, uint16_t usMots);
Statut VerrousSCOT(uint16_t usLecteur, const uint8_t* pucVerrous);
Statut AleaSCOT(uint16_t usLecteur, uint8_t* pucAlea);
Statut CertificatSCOT(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usParametre);
Statut SignatureIGEA(uint16_t usLecteur, uint16_t usOctets, const uint8_t* pucDonnees);
Statut ResultatSCOT(uint16_t usLecteur, uint8_t* pucResultat);
Statut PresenteCleSCOT(uint16_t usLecteur, uint16_t usCle, const uint8_t* pucValeur);
Statut ValidationCleSCOT(uint16_t usLecteur);
// Format 0: 20 decimal digits and a NUL; 1: the 4 bytes.
Statut NumSerieSCOT(uint16_t usLecteur, void* pvSortie, uint16_t usFormat, uint16_t usForce);
Statut CacheSCOT(uint16_t usLecteur, uint16_t* pusEtat);
Statut CacheLecteurSCOT(uint16_t usLecteur, uint16_t* pusEtat);
Statut ControleCacheSCOT(uint16_t usLecteur, uint16_t* pusEtat);

uint16_t AdrFondSCOT(uint16_t usLecteur);
uint16_t AdrFinZTSCOT(uint16_t usLecteur);
uint16_t VersMasqueSCOT(uint16_t usLecteur);
uint16_t NumEncarSCOT(uint16_t usLecteur);
uint64_t NumAppliSCOT(uint16_t usLecteur, uint8_t* pucProtection);

Statut OnSCOT(uint16_t usLecteur);
Statut RazSCOT(uint16_t usLecteur);
Statut gestion_appel_SCOT(uint16_t usLecteur);
Statut controle_appel_SCOT(uint16_t usLecteur);
Statut AllouerGlobalesSCOT(uint16_t n);
void FinSCOT();

}  // namespace carte
