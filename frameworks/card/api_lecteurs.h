#pragma once
// The card access layer's exported functions for readers (L_) and for the reader sessions of
// callers that manage them (GEST_). Each traces "API = <name>" on entry and its name and result
// on exit, checks the layer's state and its arguments, then hands the work to the reader's
// transport: PC/SC for a reader of type 7, the reader-access manager for type 4 (any other type
// 0x60). Before a card command the transport opens the layer's own session and takes
// exclusivity, unless the caller manages them (GEST_GestionExterne).
#include <cstdint>

#include "etat_carte.h"
#include "export.h"
#include "transport_pcsc.h"

THELVANE_EXPORT uint16_t L_Init(const char* pcNomRessource, uint16_t usCoupleur, uint16_t usTempoExclu, uint16_t usRepetitionExclu,
                uint16_t* pusLecteur);
// A command that carries data to the card: its two status bytes come back.
THELVANE_EXPORT uint16_t L_Entrant(uint16_t usLecteur, const uint8_t* pucCommande, uint16_t usLongueur, uint8_t* pucReponse,
                   uint16_t* pusLgReponse);
// A command of five bytes that brings data back (Le of 0 asks for 256): data and status bytes.
THELVANE_EXPORT uint16_t L_Sortant(uint16_t usLecteur, const uint8_t* pucCommande, uint8_t* pucReponse, uint16_t* pusLgReponse);
THELVANE_EXPORT uint16_t L_SortantCompteur(uint16_t usLecteur, const uint8_t* pucCommande, uint8_t* pucReponse,
                           uint16_t* pusLgReponse, uint8_t* pucCompteur);
THELVANE_EXPORT uint16_t L_On(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr);
THELVANE_EXPORT uint16_t L_Off(uint16_t usLecteur);
THELVANE_EXPORT uint16_t L_Reset(uint16_t usLecteur, uint16_t usDisposition);
THELVANE_EXPORT uint16_t L_Etat(uint16_t usLecteur, uint8_t* pucEtat);
THELVANE_EXPORT uint16_t L_CompteurEtat(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur);
// Transport 7 or 4; without a list the count of readers, with one the caller's count of records.
THELVANE_EXPORT uint16_t L_ListeLecteurs(uint16_t usTransport, carte::InfosLecteur* pListe, uint16_t* pusNombre);
THELVANE_EXPORT uint16_t L_InfosLecteur(const char* pcNomRessource, carte::InfosLecteur* pInfos);
THELVANE_EXPORT uint16_t L_InfosIdentLect(const char* pcNomLecteur, carte::IdentiteLecteur* pIdentite, uint16_t* pusLongueur);

THELVANE_EXPORT void GEST_GestionExterne();
THELVANE_EXPORT uint16_t GEST_RecupErreur(uint16_t usLecteur, uint16_t* pusErreur);
THELVANE_EXPORT uint16_t GEST_OuvrirSession(uint16_t usLecteur, const char* pcApplication, uint16_t* pusSession,
                            uint8_t* pucContexte);
THELVANE_EXPORT uint16_t GEST_FermerSession(uint16_t usLecteur, uint16_t usSession);
THELVANE_EXPORT uint16_t GEST_DebutExclu(uint16_t usLecteur, uint16_t usSession, uint16_t usDelai);
THELVANE_EXPORT uint16_t GEST_FinExclu(uint16_t usLecteur);
// The answer's length is its room on entry.
THELVANE_EXPORT uint16_t GEST_Echange(uint16_t usLecteur, uint16_t usSession, uint16_t usDestination, const uint8_t* pucMessage,
                      uint16_t usLgMessage, uint8_t* pucReponse, uint16_t* pusLgReponse);
THELVANE_EXPORT uint16_t GEST_EcrireContexte(uint16_t usLecteur, uint16_t usSession, const uint8_t* pucContexte,
                             uint16_t usLongueur);
// The context's length is its room on entry.
THELVANE_EXPORT uint16_t GEST_LireContexte(uint16_t usLecteur, uint16_t usSession, uint8_t* pucContexte, uint16_t* pusLongueur);


namespace carte {
// The record of a resource name: initialised reader of either transport, else listed by PC/SC or
// known to the manager.
Statut infoLecteur(const char* pcNom, InfosLecteur* pInfos);
// A name among the readers already initialised: PC/SC first (mode 1), then the manager (mode 3);
// *pusInconnu 1 and mode 0 when neither knows it.
Statut ChercheLecteurInit(const char* pcNom, uint16_t* pusLecteur, uint16_t* pusInconnu, uint16_t* pusMode);
}  // namespace carte
