#pragma once
// The PC/SC transport of the card access layer (transport 7): the platform's PC/SC framework
// loaded by path, its reader list and the layer's cache of it, ten reader slots, connection with
// retries, the PC/SC transaction that makes a reader exclusive across processes, the sessions
// and exclusivity of the readers inside one process, and the reader messages that the card
// modules speak, carried out with PC/SC calls.
//
// On Linux the PC/SC LONG and DWORD are 64-bit and the state words carry an event counter in
// their high 16 bits: the transport keeps only the low 16 bits of every state word.
#include <winscard.h>

#include <cstddef>
#include <cstdint>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

// A debug line of the PC/SC transport. A text without arguments is traced as it is: it is no
// format.
void ttrace(const char* format, auto... args) {
  if constexpr (sizeof...(args) == 0)
    tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "%s", format);
  else
    tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, format, args...);
}

inline constexpr const char* CHEMIN_FRAMEWORK_PCSC = "/System/Library/Frameworks/PCSC.framework/PCSC";
inline constexpr std::size_t NB_SLOTS_PCSC = 10;

// Flags of a slot.
inline constexpr uint16_t SLOT_UTILISE = 0x01;
inline constexpr uint16_t SLOT_CONNECTE = 0x02;
inline constexpr uint16_t SLOT_PARTAGE = 0x10;
inline constexpr uint16_t SLOT_DIRECT = 0x20;
inline constexpr uint16_t SLOT_MODES = 0x70;
inline constexpr uint16_t SLOT_TRANSACTION = 0x80;

// Card states of a slot.
inline constexpr uint8_t CARTE_ABSENTE = 0;
inline constexpr uint8_t CARTE_HORS_TENSION = 1;
inline constexpr uint8_t CARTE_SOUS_TENSION = 3;

struct LecteurPCSC {
  uint16_t usNumLecteur;
  uint16_t usFlags;
  uint16_t usNbConnexions;
  SCARD_READERSTATE etat_lecteur;
  DWORD ulProtocoleActif;
  SCARDCONTEXT hContexte;
  SCARDHANDLE hCarte;
  uint8_t ucEtatCarte;
  uint8_t ucCompteurEtat;
  char acNom[256];
  // Capabilities read at connection (trace only).
  char acFabricant[32];
  uint8_t aucVersionPilote[4];
  uint32_t ulCanal;
  uint32_t ulHorlogeDefaut, ulHorlogeMax, ulDebitDefaut, ulDebitMax;
  uint32_t ulGestionAlim;
  uint32_t ulMecanique;
  uint8_t ucPresenceICC;
  uint8_t ucInterfaceICC;
  DWORD ulLgAtr;
  uint8_t aucAtr[33];
  uint32_t ulTypeProtocole, ulBWT, ulBGT, ulCWT, ulEXT;
};

// The thirteen functions of the framework, with the platform's published signatures.
struct FonctionsPCSC {
  LONG (*pFctSCardEstablishContext)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT);
  LONG (*pFctSCardReleaseContext)(SCARDCONTEXT);
  LONG (*pFctSCardConnect)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD);
  LONG (*pFctSCardReconnect)(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD);
  LONG (*pFctSCardDisconnect)(SCARDHANDLE, DWORD);
  LONG (*pFctSCardBeginTransaction)(SCARDHANDLE);
  LONG (*pFctSCardEndTransaction)(SCARDHANDLE, DWORD);
  LONG (*pFctSCardStatus)(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
  LONG (*pFctSCardGetStatusChange)(SCARDCONTEXT, DWORD, SCARD_READERSTATE*, DWORD);
  LONG (*pFctSCardTransmit)(SCARDHANDLE, const SCARD_IO_REQUEST*, LPCBYTE, DWORD, SCARD_IO_REQUEST*,
                            LPBYTE, LPDWORD);
  LONG (*pFctSCardListReaders)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD);
  LONG (*pFctSCardGetAttrib)(SCARDHANDLE, DWORD, LPBYTE, LPDWORD);
  LONG (*pFctSCardControl)(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD);
};

// The transport's state (one per deliverable, like the rest of the layer).
struct TransportPCSC {
  LecteurPCSC TableLecteurs[NB_SLOTS_PCSC];
  void* LibrairieHandlePcsc;
  FonctionsPCSC fonctions;
  InfosLecteur* pStListeLecteursCache;
  uint16_t nbListeLecteurCache;
  bool bDetectChangeCardInUnix;
};
TransportPCSC& etat_pcsc();

// ---- Reader slots, connection, transactions and retries ----------------------------------------
int ChercheLecteur(uint16_t usLecteur);
uint16_t usPCSC_EstConnecte(uint16_t usLecteur);
void RazTableLecteurPCSC(int iSlot);
uint16_t usPCSC_Connexion(uint16_t usLecteur);
uint16_t usPCSC_Deconnexion(uint16_t usLecteur);
LONG usPCSC_SCARDCONNECT_Retry(int iSlot, DWORD ulMode, DWORD ulProtocoles, int iNombre);
LONG usPCSC_SCARDRECONNECT_Retry(int iSlot, DWORD ulMode, DWORD ulProtocoles, DWORD ulInit, int iNombre);
uint16_t usPCSC_SCARDDISCONNECT(int iSlot, DWORD ulDisposition, int iLibererContexte);
uint16_t usPCSC_SetExclusivity(uint16_t usLecteur);
uint16_t usPCSC_RelExclusivity(uint16_t usLecteur);
LONG usPCSC_SCARDTRANSMIT_Retry(int iSlot, const uint8_t* pucCommande, DWORD ulLongueur,
                                uint8_t* pucReponse, DWORD* pulLgReponse);
uint16_t usPCSC_SCARDRECONNECT_AllMode(uint16_t usLecteur, int iType);
uint16_t usPCSC_RetablissementConnection(uint16_t usLecteur);

// ---- Sessions and exclusivity ------------------------------------------------------------------
Statut AllocDynT_Ressource(uint16_t n);
void FreeDynT_Ressource();
Statut AllouerGlobalesTORPCSC(uint16_t n);
Statut AllouerTORPCSC(uint16_t n);
int isSessionOuverte(const char* pcNom, uint16_t usLecteur);
Statut usGetCompteurSessions(uint16_t usLecteur, uint16_t* pusNombre);
Statut usCalculNumSession(uint16_t usLecteur, uint16_t* pusNumero);
Statut usGetNumNouvelleSession(uint16_t* pusNumero);
Statut usAddSession(const char* pcNom, uint16_t usLecteur, uint16_t usNumero);
Statut usSupprSession(uint16_t usLecteur, uint16_t usNumero);
uint16_t isExcl(uint16_t usLecteur);
// Whether the session table grants a session the reader's exclusivity (false without a table).
bool ExclusiviteAccordee(uint16_t usLecteur);
Statut usSetExcl(uint16_t usLecteur, uint16_t usNumero);
Statut usEffaceExcl(uint16_t usLecteur);
uint16_t isSessionExcl(uint16_t usLecteur, uint16_t usNumero);
int sessionExiste(uint16_t usLecteur, uint16_t usNumero);
Statut usSetContexte(uint16_t usLecteur, const uint8_t* pucContexte, const uint16_t* pusLongueur);
// The stored context into a buffer of usCapacite bytes: TOR_ERR_LONGUEUR_REPONSE (nothing copied,
// the length given) when it does not fit.
Statut usGetContexte(uint16_t usLecteur, uint8_t* pucTampon, uint16_t usCapacite, uint16_t* pusLongueur);
void RazSessionExcluTORPCSC();
void PCSC_FreeDyna();
uint16_t numero_session_interne(uint16_t usLecteur);

Statut PCSC_OuvrirSession(uint16_t usLecteur, const char* pcNom, uint16_t* pusSession, uint8_t* pucLecteur);
Statut PCSC_FermerSession(uint16_t usLecteur, uint16_t usSession);
Statut PCSC_DebutExclusivite(uint16_t usLecteur, uint16_t usSession);
Statut PCSC_FinExclusivite(uint16_t usLecteur);
Statut PCSC_LitContexte(uint16_t usLecteur, uint16_t usSession, uint8_t* pucTampon, uint16_t usCapacite,
                        uint16_t* pusLongueur);
Statut PCSC_EcritContexte(uint16_t usLecteur, uint16_t usSession, const uint8_t* pucContexte,
                          const uint16_t* pusLongueur);
Statut OuvrirSessionPCSC(uint16_t usLecteur, const char* pcNom, uint16_t* pusSession, uint8_t* pucLecteur);
Statut FermerSessionPCSC(uint16_t usLecteur, uint16_t usSession);
Statut DebutExcluPCSC(uint16_t usLecteur, uint16_t usSession);
Statut FinExcluPCSC(uint16_t usLecteur);
Statut LireContextePCSC(uint16_t usLecteur, uint16_t usSession, uint8_t* pucTampon, uint16_t usCapacite,
                        uint16_t* pusLongueur);
Statut EcrireContextePCSC(uint16_t usLecteur, uint16_t usSession, const uint8_t* pucContexte,
                          const uint16_t* pusLongueur);
Statut EchangePCSC(uint16_t usLecteur, uint16_t usSession, uint16_t usType, const uint8_t* pucMessage,
                   uint16_t usLgMessage, uint8_t* pucReponse, uint16_t* pusLgReponse);
Statut RecupErreurPCSC(uint16_t usLecteur, uint16_t* pusCode);
Statut gestion_appels_pcsc(uint16_t usLecteur);

// ---- Card state and reader commands ------------------------------------------------------------
uint16_t usPCSC_Echange(uint16_t usLecteur, const uint8_t* pucMessage, std::size_t ulLongueur,
                        uint8_t* pucReponse, uint16_t* pusLgReponse);
uint16_t TesteEtatCarte(int iSlot, int iAlimentation);
uint16_t GetCardCapabilitiesUnix(int iSlot);
uint16_t usPCSC_SCARDSTATUS(SCARDHANDLE hCarte, SCARD_READERSTATE* pEtat);
Statut EntrantPCSC(uint16_t usLecteur, const uint8_t* pucApdu, uint16_t usLongueur, uint8_t* pucSw,
                   uint16_t* pusLgSw);
Statut SortantPCSC(uint16_t usLecteur, const uint8_t* pucEntete, uint8_t* pucDonnees, uint16_t* pusLongueur);
Statut PresPCSC(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur);
Statut EtatPCSC(uint16_t usLecteur, uint8_t* pucEtat);
Statut CompteurEtatPCSC(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur);
Statut OnPCSC(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr);
Statut OffPCSC(uint16_t usLecteur);
Statut StatusLecteur(const uint8_t* pucReponse);
Statut PCSC_Echange(uint16_t usLecteur, uint16_t usSession, uint16_t usType, const uint8_t* pucMessage,
                    uint16_t usLgMessage, uint8_t* pucReponse, uint16_t* pusLgReponse);
uint16_t usPCSC_EscapeCommand(uint16_t usLecteur, const uint8_t* pucMessage, uint16_t usLongueur,
                              uint8_t* pucReponse, uint16_t* pusLgReponse, uint16_t usType);
Statut razSuiteCarteAbsente(uint16_t usLecteur);

// ---- Library, reader list and identification ---------------------------------------------------
uint16_t usPCSC_ChargeLibrairie();
uint16_t ChargerFonctions();
uint16_t usPCSC_DechargeLibrairie();
uint16_t usPCSC_GetListeLecteursRM(char* pcTampon, DWORD* pulTaille);
uint16_t usPCSC_SetListeLecteurCache(InfosLecteur* pListe, uint16_t* pusNombre);
uint16_t RechChaineListLectPCSC(const char* pcNom, uint8_t* pucMode, uint8_t* pucPosition);
uint16_t usPCSC_getNumLecteur(const char* pcNom, uint16_t* pusNumero);
int ChercheLecteurViaNomRessource(const char* pcNom, uint16_t* pusNumero);
uint16_t isPCSC(const char* pcNom, uint16_t* pusTrouve);
Statut ListeLectPCSC(InfosLecteur* pListe, uint16_t* pusNombre);
Statut InitPCSC(uint16_t* pusLecteur, const char* pcNom, uint16_t usTempo, uint16_t usRepetitions,
                uint16_t* pusMode);
uint16_t usPCSC_Init(uint16_t usLecteur, const char* pcNom, uint16_t usTempo, uint16_t usRepetitions);
uint16_t AjoutLecteur(uint16_t usLecteur, const char* pcNom, uint16_t usPosition);
uint16_t usPCSC_Termin();
Statut FinTORPCSC();
struct IdentiteLecteur {
  char fabricant[256];
  char modele[256];
  char numero_serie[256];
};
Statut usPCSC_InfosIdentifiantLecteur(const char* pcNom, IdentiteLecteur* pIdentite, uint16_t* pusEchecs);
uint16_t uPCSC_verifTypeLecteur(const char* pcNom, uint16_t* pusConnu, int iTentatives, int iDelaiMs);
uint16_t uPCSC_recupTypeCarteByATR(const char* pcNom, uint16_t* pusType);

}  // namespace carte
