#pragma once
// The command level of the CPS health-professional card: every command the layer sends to it
// (plain short commands of class A0, the directory command of class 80), handed to the reader
// functions (L_Entrant, L_Sortant, L_SortantCompteur), and the status-word rule that reads the
// answers: 90 xx is success, 9F xx success with xx response bytes waiting for a GET RESPONSE,
// anything else 0x20 with the status word kept in the reader's G_sMe1Me2. Per reader it keeps
// whether a CPS card is registered, the card's serial number and the state counter at which it
// was read, and the flags of the reader's card data cache.
#include <cstdint>
#include <vector>

#include "statuts_carte.h"

namespace carte {

// The card's files, by identifier.
inline constexpr uint16_t ID_MF = 0x3F00;
inline constexpr uint16_t ID_EFCHV1 = 0x0000;
inline constexpr uint16_t ID_EFENCARTEUR = 0x0002;
inline constexpr uint16_t ID_EFID_CARTE = 0x0003;
inline constexpr uint16_t ID_EFNOM = 0x0004;
inline constexpr uint16_t ID_EFPS_ID_NAT = 0x4000;
inline constexpr uint16_t ID_EFACTUA = 0x4002;
inline constexpr uint16_t ID_EF_PS_SIT0 = 0x4010;
inline constexpr uint16_t ID_DF_AMO = 0x7F01;
inline constexpr uint16_t ID_EFDIRAMO = 0x2F00;
inline constexpr uint16_t ID_EFSITFACT = 0x4000;  // in ID_DF_AMO
inline constexpr uint16_t ID_AUCUN = 0xFFFF;

// The reader's CPS card data cache: which records are current.
struct DonneesCacheCPS {
  uint16_t ef_actua;
  uint16_t ef_id_carte;
  uint16_t ef_ps_id_nat;
  uint16_t ef_nom;
  uint16_t dir_amo;
  uint16_t sit_exe;
  uint16_t sit_fact;
  uint16_t num_serie;
  uint16_t ef_chv1;
};

// One reader's values of the command level.
struct LecteurCCPS {
  uint16_t G_sTabNumLectCCPS;
  uint8_t G_sNumSerieCPS_HEXA[4];
  char G_sNumSerieCPS_DECI[21];
  char G_ucAlloc_IIN[11];
  char G_ucAlloc_PIX[5];
  int16_t G_sCompteurEtatPrecedentCCPS;
  DonneesCacheCPS G_sCPS_DataCache;
};

// The reader's values, null for a number without a slot.
LecteurCCPS* lecteur_ccps(uint16_t usLecteur);
// The readers that hold a registered CPS card (G_usCompteurLecteurs - 1 entries).
uint16_t* table_indice_ccps();

Statut MotEtatCCPS(uint16_t usLecteur, const uint8_t* pucSw, uint8_t* pucAttente);
Statut SelectCCPS(uint16_t usLecteur, uint16_t usFichier, uint8_t* pucAttente);
// One GET RESPONSE of n bytes (0 asks for 256); the data go to the buffer, which holds 256 bytes.
Statut ReponseCCPS(uint16_t usLecteur, uint8_t ucNombre, uint8_t* pucTampon, uint8_t* pucAttente);
// usLongueur bytes (0 means 256) of the selected file from the offset into a buffer of usCapacite
// bytes: a read that would not fit is refused with 0xA0 before anything is sent.
Statut LectureBinCCPS(uint16_t usLecteur, uint16_t usDecalage, uint16_t usLongueur, uint8_t* pucTampon,
                      uint16_t usCapacite);
Statut VerifieChvCCPS(uint16_t usLecteur, uint8_t ucChv, const uint8_t* pucCode);
Statut DirCCPS(uint16_t usLecteur, uint8_t* pucAttente);
Statut SelectFichierCPS(uint16_t usLecteur, uint16_t usF1, uint16_t usF2, uint16_t usF3, uint8_t* pucAttente);
// Format 0: the 21 characters of the decimal text; 1: the 4 bytes; another format 0x65.
Statut NumSerieCCPS(uint16_t usLecteur, void* pvSortie, uint16_t usFormat, uint16_t usForce);
Statut NumEncarCCPS(uint16_t usLecteur, uint16_t* pusEncarteur);
// The serial number of element E3/81 (bytes 1, 3, 4, 5 as eight BCD digits) stored for the
// reader, with the flag of a known serial number.
void MemoriserNumSerieCPS(uint16_t usLecteur, const uint8_t* pucE381);

Statut OnCCPS(uint16_t usLecteur);
Statut RazCCPS(uint16_t usLecteur);
Statut controle_appel_CCPS(uint16_t usLecteur);
Statut gestion_appel_CCPS(uint16_t usLecteur);
Statut AllouerGlobalesCCPS(uint16_t n);
void FinCCPS();
// The module back to no registered card: its index table cleared and every reader's registration
// dropped (the readers' slots stay).
void InitCPS();
// A data cache table grown to `n` slots the way the module's own tables grow: the new slot
// zeroed, the others kept; an allocation failure is traced and leaves the table as it was.
Statut AllocDynT_CPS_DataCache(uint16_t n, std::vector<DonneesCacheCPS>& table);

}  // namespace carte
