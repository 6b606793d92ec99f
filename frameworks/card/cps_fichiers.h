#pragma once
// The CPS card's files turned into the fixed-width text records the layer hands out: holder
// identification, card information, practice situations, billing situations and the
// health-insurance directory. A file is selected, its header fetched with GET RESPONSE (bytes 2-3
// its size, bit 0 of byte 11 set for a file that may be read, byte 14 of the holder-code file its
// error counter), read whole into the reader's 512-byte read buffer, and its TLV elements found
// by their two-tag path. Each record is kept per reader; a flag of the reader's card data cache
// says it is current, and the read then gives the kept record without talking to the card.
//
// Every field is a NUL-terminated text (its width counts the NUL); a field its element does not
// fill stays empty. A file whose header announces more than the read buffer holds, and an
// element that would not fit its field, are refused with 0xA0.
#include <cstddef>
#include <cstdint>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

struct T_TORVAL_IdentPS {
  char type_carte[3];        // E6/80 byte 1, hex
  char octet2_e680[3];       // E6/80 byte 2, hex
  char e681_premier[2];      // E6/81 byte 1, as is
  char e681_suite[31];       // E6/81 bytes 2.., as is
  char e682[3];              // dec 2
  char e683[3];              // hex
  char e684[3];              // hex
  char e685[28];             // as is
  char e480[3];              // dec 2
  char e481[28];
  char e482[28];
  char e483_partie1[28];
  char e483_partie2[28];
  char e483_partie3[28];
  char e484[28];
};
static_assert(sizeof(T_TORVAL_IdentPS) == 247);

struct T_TORVAL_InfoCarte {
  char iin[11];
  char pix[5];
  char reserve[92];
  char e380_debut[11];  // hex digits 1-10
  char e380_fin[2];     // hex digit 11
  char e381[11];
  char e382[3];
  char e383[9];
  char e384[9];  // end of validity, YYYYMMDD
  char ec81[15];
  char ec82[15];
};
static_assert(sizeof(T_TORVAL_InfoCarte) == 183);

struct T_TORVAL_SitExe {
  char e884[4];
  char e880_1[3];
  char e880_2[3];
  char e881_1[4];
  char e881_2[3];
  char e881_chiffre[2];
  char e881_suite[15];
  char e882_1[3];
  char e882_2[3];
  char e883[3];
  char e885_chiffre[2];
  char e885_suite[10];
  char e886[9];
  char e887[9];
  char e888[41];
};
static_assert(sizeof(T_TORVAL_SitExe) == 114);

struct T_TORVAL_SitFact {
  char a080[4];
  char a081_chiffre[2];
  char a081_suite[10];
  char a082_12[3];
  char a082_3[2];
  char a082_45[3];
  char a082_6[2];
  char a083_12[3];
  char a083_34[3];
  char a083_56[3];
  char a084_1[2];
  char a084_2[2];
};
static_assert(sizeof(T_TORVAL_SitFact) == 39);

struct T_TORVAL_DirAmo {
  char identifiant[11];  // bytes 1-5 of the application identifier, hex
  char suite[5];         // bytes 7-8, hex
};
static_assert(sizeof(T_TORVAL_DirAmo) == 16);

inline constexpr std::size_t TAILLE_LECTURE_CPS = 512;

// One reader's records and values of the CPS card.
struct LecteurCPS {
  T_TORVAL_IdentPS G_sIdentPSCPS;
  T_TORVAL_InfoCarte G_sInfoCarteCPS;
  T_TORVAL_DirAmo G_sDirAmoCPS;
  T_TORVAL_SitExe* G_sSitExeCPS;  // with the system allocator
  uint16_t G_sNb_sit_exe;
  T_TORVAL_SitFact* G_sSitFactCPS;
  uint16_t G_sNb_sit_fact;
  uint16_t G_sRep_EF_chv1;  // tries left of the holder code in the high byte
  uint16_t G_sLectOptimisee;  // 1 while the cache is being loaded
  T_TORVAL_Gen G_sGENCPS;
  // The card's module (cps_carte.h): first card-state byte at power-on (0: no CPS card), whether
  // the reader holds a powered CPS card, whether the cache is loaded and the reader's state
  // counter when it was.
  uint16_t G_sTabTypeCarteCPS;
  uint16_t G_sTabIndiceCPS;
  uint16_t G_sEtatCacheCPS;
  int16_t G_sCompteurEtatPrecedentCPS;
};
LecteurCPS* lecteur_cps(uint16_t usLecteur);

// Parsers: (file bytes, length, record) -> status.
Statut LectureEfIdCarte(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_InfoCarte* pInfo);
Statut LectureEfActua(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_InfoCarte* pInfo);
Statut LectureEfPsIdNat(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_IdentPS* pIdent);
Statut LectureEfNom(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_IdentPS* pIdent);
Statut LectureEfPsSit(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_SitExe* pSit);
// One template A0 of the billing-situation file.
Statut LectureEfSitFact(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_SitFact* pSit);
// Element 79/4F of the health-insurance directory: 0, or 0x1000 for an identifier that does not
// conform (nothing written).
Statut LectureDirAmo(const uint8_t* pucDonnees, uint16_t usLongueur, T_TORVAL_DirAmo* pDir);
// The inner templates of the billing-situation file: their offsets and lengths (at most
// usPlace), their count. 0, or 0xA0 for an outer element or an inner one that runs past the file.
Statut DecouperSitFact(const uint8_t* pucDonnees, uint16_t usLongueur, uint16_t* pusDebuts,
                       uint16_t* pusLongueurs, uint16_t usPlace, uint16_t* pusNombre);
inline constexpr uint16_t MAX_SITUATIONS_CPS = 64;

// The header of the file just selected (ucAttente bytes waiting) fetched with GET RESPONSE: the
// size it announces and whether the file may be read (bit 0 of byte 11).
Statut EnteteFichierCPS(uint16_t usLecteur, uint8_t ucAttente, uint16_t* pusTaille, bool* pbLisible);
// The selected file's usTaille bytes (0 reads 256) into the reader's read buffer
// (G_sBufferLectureMap): the length read, or 0xA0 before anything is sent for a size beyond
// the buffer's 512 bytes.
Statut LectureContenuCPS(uint16_t usLecteur, uint16_t usTaille, uint16_t* pusLongueur);

// Card reads.
Statut Lecture_EF_chv1(uint16_t usLecteur);
Statut Lecture_EF_Actua(uint16_t usLecteur, T_TORVAL_InfoCarte* pInfo);
Statut Lecture_EF_id_carte(uint16_t usLecteur, T_TORVAL_InfoCarte* pInfo);
Statut Lecture_EF_ps_id_nat(uint16_t usLecteur, T_TORVAL_IdentPS* pIdent);
Statut Lecture_EF_nom(uint16_t usLecteur, T_TORVAL_IdentPS* pIdent);
Statut Lecture_IdentPS(uint16_t usLecteur, T_TORVAL_IdentPS* pIdent);
Statut Lecture_InfoCarte(uint16_t usLecteur, T_TORVAL_InfoCarte* pInfo);
Statut Lecture_DirAMO(uint16_t usLecteur);
// Lists allocated with malloc, released by the caller with free; none for a count of 0.
Statut Lecture_SitExe(uint16_t usLecteur, uint16_t* pusNombre, T_TORVAL_SitExe** ppListe);
Statut Lecture_SitFact(uint16_t usLecteur, uint16_t* pusNombre, T_TORVAL_SitFact** ppListe);
// The file of entry usIndice of the last scan into a buffer of 512 bytes.
Statut DonneSitExe(uint16_t usLecteur, uint16_t usIndice, uint8_t* pucTampon, uint16_t* pusLongueur,
                   uint16_t usControle);

Statut AllouerGlobalesCPS(uint16_t n);
void FinCPS();

}  // namespace carte
