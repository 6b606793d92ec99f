#pragma once
// The first-generation patient card read as chained zones: its table of contents loaded into the
// reader's matrix (EtatLecteur::G_TabMat), zones found by type, subtype and rank, a first/next
// search, a zone read and unpacked, the card's general information, its keys and its signature.
// The same zone logic reads a second-generation card through its first-generation-compatible
// file (fichier_orbile1.h): the table and the zones then come from that file.
//
// The matrix holds the table from its first entry (entry i in slot i, at most 255 entries); an
// entry's fields are decoded as the chip level decodes them (scot.h). The end entry has a first
// byte with its five low bits set, a second byte of at least C0 and subtype 255 (type 127). A
// zone runs from its entry's address to the next entry's address; its length counts 4-byte words
// ((next - address) / 8, addresses counting half-bytes). The matrix counts as loaded only once its
// loading succeeded: a failed loading is tried again by the next look-up.
//
// Key type 5 presents the fixed key of the layer's settings (reglages_carte.h); key type 6, which
// carries no value, is refused (0x65) like the types the chip level has no command for.
#include <cstdint>
#include <vector>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

// Card models of a first-generation card and of its general information.
inline constexpr uint16_t MODELE_ORBILE1 = 6;
inline constexpr uint16_t MODELE_TABLE_VIDE = 11;
inline constexpr uint16_t MODELE_INCONNU = 255;

// Anomaly bits of the general information's first anomaly byte.
inline constexpr uint8_t ANOMALIE_APPLICATION = 0x01;
inline constexpr uint8_t ANOMALIE_ZONE_51 = 0x02;
inline constexpr uint8_t ANOMALIE_ZONE_SOP = 0x04;

inline constexpr uint8_t TYPE_ZONE_51 = 51;
// Zones read for the general information are shorter than this many address units.
inline constexpr uint16_t LONGUEUR_ZONE_CONTROLE_MAX = 520;
// The largest zone LectureV1 reads, in words (the reader's 512-byte read buffer).
inline constexpr uint16_t MOTS_ZONE_MAX = 128;
inline constexpr uint16_t ENTREES_MATRICE_MAX = 255;

// A zone: its entry's validated flag, type, subtype, the rank of that occurrence (from 0), its
// address and its length in words.
struct DescripteurZone {
  uint8_t valide;
  uint8_t type;
  uint8_t sous_type;
  uint8_t rang;
  uint16_t adresse;
  uint16_t longueur;
};

// What LectureV1 is asked and answers. Options bit 0: unpack with `format`; otherwise the words'
// control bits are removed, or, with options exactly 2, the raw bytes are given.
struct RequeteLectureV1 {
  uint8_t type;
  uint8_t sous_type;
  uint8_t rang;
  uint8_t options;
  const char* format;
  uint8_t* sortie;
  uint16_t lg_sortie;
  uint16_t capacite;
  uint8_t donnees_valides;
  uint8_t zone_validee;
};

// The per-reader values of the first-generation reading.
struct LecteurV1 {
  uint16_t G_sTabTypeCarteV1;  // card model 1-6 of a registered card, 0 for none
  uint16_t G_sVersionMasque;
  uint16_t G_sIndRechV1;
  uint16_t G_sRangV1;
  uint8_t G_sTabChainageV1[256];
  uint16_t entrees;  // entries held by the loaded matrix
};

LecteurV1* lecteur_v1(uint16_t usLecteur);
uint16_t* table_indice_v1();

Statut RecupInfoPtr(uint16_t usLecteur, uint16_t usIndice, EntreeTableMatieres* pEntree);
Statut Cherche_Zone_Chaine(uint16_t usLecteur, uint16_t* pusIndice, DescripteurZone* pZone);
// The zone's length x 4 bytes into pucDonnees (room for them), their count into *pusOctets.
Statut Lit_Zone(uint16_t usLecteur, const DescripteurZone& zone, uint8_t* pucDonnees, uint16_t* pusOctets,
                uint16_t usDirect);
Statut PremiereV1(uint16_t usLecteur, uint16_t usMode, DescripteurZone* pZone);
Statut SuivanteV1(uint16_t usLecteur, uint16_t usMode, DescripteurZone* pZone);
Statut LectureV1(uint16_t usLecteur, RequeteLectureV1* pRequete);
Statut GenORBILE1(uint16_t usLecteur, T_TORVAL_Gen* pGen);
Statut CleV1(uint16_t usLecteur, uint16_t usTypeCle, const uint8_t* pucCle, uint16_t usOptions, uint8_t ucReserve);
// The result holds at most 256 bytes.
Statut Signature(uint16_t usLecteur, const uint8_t* pucDonnees, uint16_t usOctets, uint8_t* pucResultat,
                 uint16_t* pusLgResultat);
Statut OnORBILE1(uint16_t usLecteur, uint16_t usModele, uint16_t usMCH, uint16_t usME2, uint16_t usMCF);
Statut OffORBILE1(uint16_t usLecteur);
void InitTabMatV1(uint16_t usLecteur);
void typeCarteORBILE1(uint16_t* pusType);
Statut gestion_appel_V1(uint16_t usLecteur);
uint16_t isORBILE1(uint16_t usLecteur);
uint16_t isIGEA(uint16_t usLecteur);
// The chunked read of a bare address and length.
Statut Lit_SCOT(uint16_t usLecteur, uint16_t usAdresse, uint16_t usOctets, uint8_t* pucDonnees, uint16_t usDirect);
uint16_t CalculOffset(uint16_t usLecteur, uint16_t usAdresse);
Statut MotEtat(const uint8_t* pucSw);
// The zone of entry `usIndice` up to the next entry, read (image first) when it is shorter than
// LONGUEUR_ZONE_CONTROLE_MAX address units (else 0x64): pucDonnees holds 256 bytes.
Statut LitZoneControle(uint16_t usLecteur, uint16_t usIndice, const EntreeTableMatieres& entree, uint8_t* pucDonnees,
                       uint16_t* pusOctets);
// True when no word of the zone has bit 7 of its first byte set.
bool MotsValides(const uint8_t* pucDonnees, uint16_t usOctets);
// Zone 51 conforms: its entry validated, its words unpacked as "4N" valid and starting "100".
// 0 with *pbConforme, or the unpacking's failure.
Statut ControleZone51(const EntreeTableMatieres& entree, const uint8_t* pucDonnees, uint16_t usOctets, bool* pbConforme);
// The card model of the reader forgotten (the chip level found the card gone).
void OublierCarteV1(uint16_t usLecteur);

Statut AllouerGlobalesV1(uint16_t n);
void InitORBILE1();
void FinORBILE1();

}  // namespace carte
