#pragma once
// The card management's readers, resources and sessions. Every card operation starts from a
// reader resource: a reader named by the caller (a PC/SC reader, or a reader or reader terminal
// of the reader-access manager) or one found by automatic detection. Here a resource name becomes
// the card access layer's reader information, the card present is checked against the kind
// sought, reading is initialised with the module's exclusivity settings, the reader session is
// opened (and renewed once when the manager lost it) and exclusive use taken; the card state and
// the card's nature are read. The card access layer does the reader and card work; this unit
// decides the order, the retries and the statuses. Card-layer results are returned raw by the
// helpers (the calling worker converts them with its card's context); the reader list and reader
// information answer statuses of the family.
#include <cstdint>

#include "export.h"

#include "etat_carte.h"
#include "statuts_carte.h"

// The PC/SC readers only (never those of the reader-access manager): without a table their
// number, with a table of *pusNombre reader-information records the records filled.
THELVANE_EXPORT uint16_t MGC_ListeLecteurs(carte::InfosLecteur* pTable, uint16_t* pusNombre);
// The reader information of a resource for a card kind sought (1 patient card, 2 CPS card, 4
// reader terminal); with a buffer of TAILLE_IDENT_LECTEUR bytes, a PC/SC reader's identification.
THELVANE_EXPORT uint16_t MGC_InfosLecteur(const char* pcNomRessource, uint16_t usTypeCarte, carte::InfosLecteur* pInfos,
                          uint8_t* pucIdentification, uint16_t* pusLgIdentification);

namespace carte {

// Card kinds sought.
inline constexpr uint16_t CARTE_ORBILE = 1;
inline constexpr uint16_t CARTE_CPS = 2;
inline constexpr uint16_t CARTE_TERMINAL = 4;
// Card states of L_Etat: no card, present but not powered (mute), present, present and powered.
// The card access layer's transports report 3 for a card they powered on: a usable card.
inline constexpr uint8_t ETAT_ABSENTE = 0, ETAT_MUETTE = 1, ETAT_PRESENTE = 2, ETAT_SOUS_TENSION = 3;
inline constexpr std::size_t TAILLE_IDENT_LECTEUR = 1536;

uint16_t ListeLecteursMGC(void* pTable, uint16_t* pusNombre);
Statut InfosLecteurMGC(const char* pcNom, uint16_t usType, InfosLecteur* pInfos, uint8_t* pucIdent,
                       uint16_t* pusLgIdent);
Statut rechercheRessource(const char* pcNom, uint16_t usType, InfosLecteur* pInfos);
Statut chercheRessourceInconnue(uint16_t usType, InfosLecteur* pInfos);
// The slot number at the end of a reader's friendly name, 0..99, or 255 when it carries none.
uint8_t ucGetSlot(const char* pcNom);
Statut lecture_Init(uint8_t ucModeAcces, uint16_t usType, const InfosLecteur* pInfos, uint16_t* pusLecteur);
Statut ouvrirSession(uint16_t usLecteur, int iExclusivite);
// 0 for a card present, 0xA011 without a card, 0x44 for a mute card (the caller powers it up).
// The strict flag refuses an unusable card; the layer reports none (its state 3 is a card it
// powered, which is usable), so a powered card is never taken as invalid.
Statut checkEtat(uint16_t usLecteur, uint8_t* pucEtat, int iStrict);
// The card's nature letter: 'T' test card, 'D' demonstration card, 'R' real card. Context 1 is
// the patient card.
Statut natureCarte(uint16_t usLecteur, uint16_t usContexte, char* pcQuatre, char* pcVingt, char* pcNature);
// Ends exclusive use of the reader after a worker's session ("Fin Exclu").
void finExclu(uint16_t usLecteur);
// The session table grown to n records (new ones cleared): 0, or 0xA00E.
Statut agrandir_sessions(uint16_t n);

// What tells one card session from the next in a reader: the card's state (ETAT_*) and the
// reader's counter of the card's state changes (taken out, put in, powered), as the layer's own
// power-up trusts them, with the card management's start (a new start numbers the readers and
// their counters again). A card keeps its session while it stays powered and the three hold.
// The layer's own record of the card it last powered in that reader (its ATR and serial number,
// from memory, without an exchange) must hold too.
struct SessionCarte {
  uint8_t etat = 0;
  uint8_t compteur = 0;
  uint64_t demarrage = 0;
  uint8_t atr[32] = {};
  uint8_t num_serie[21] = {};
  bool meme_que(const SessionCarte& o) const;
};
// The session of the card of kind usType in the named reader, in one connection and one reader
// message (no card command): 0, or the status of the resource, the reading or the state.
Statut sessionCarte(const char* pcNom, uint16_t usType, SessionCarte* pSession);
// The card management's starts so far (MGC_Init that succeeded).
uint64_t demarrages_mgc();

}  // namespace carte
