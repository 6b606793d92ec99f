#pragma once
// The reader-access manager transport of the card access layer (transport 4). The manager (an
// outside product, trelm_api.h) knows its readers as resources with a LAD name, aliases and a
// coupler number, and carries the reader messages to the reader, which answers them itself. The
// transport opens the manager's client and information libraries by absolute path under the
// system root and looks each function up by name at every call; it keeps per reader the LAD name,
// the coupler, the manager session and exclusivity of the layer, and the manager's last code.
//
// Every non-zero manager code becomes 0xC0 with the code kept for GEST_RecupErreur; a missing
// library or function gives 0x62 (0xC0 for the information functions and the look-ups' loading);
// the reader's reports become 0x41, 0x42 or 0x44; an answer of the wrong length 0x40.
#include <cstddef>
#include <cstdint>

#include "etat_carte.h"
#include "statuts_carte.h"

namespace carte {

inline constexpr const char* CHEMIN_TRELM_CLIENT = "/Library/Frameworks/trelmclosx.framework/trelmclosx";
inline constexpr const char* CHEMIN_TRELM_INFO = "/Library/Frameworks/trelminosx.framework/trelminosx";
inline constexpr uint16_t CAPACITE_REPONSE_TRELM = 300;
inline constexpr uint16_t CODE_TRELM_OCCUPE = 4;

// One reader's values of the transport (a slot for every reader of the layer).
struct LecteurTRELM {
  char G_sTabRessourceTRELM[9];      // LAD name
  char G_sTabListeRessourceTRELM[8];  // "NNNNN:m" for the exclusivity request
  uint16_t G_sTabNumSessionTRELM;
  uint16_t G_sTabNumCoupleurTRELM;
  uint8_t G_sOuvertureSession;
  uint16_t G_sTabExclu;
  uint16_t G_sErreurTRELM;
};

// Libraries.
Statut ChargeTRELMClient();
Statut ChargeTRELMInfo();
Statut DechargeTRELMClient();
Statut DechargeTRELMInfo();
void* GetFonctionTRELMClient(const char* pcNom);
void* GetFonctionTRELMInfo(const char* pcNom);

// Codes.
Statut StatusTRELM(uint16_t usLecteur, uint16_t usCode);
Statut StatusVRM(const uint8_t* pucReponse);

// Resources and look-ups.
Statut DonneNombreRessourcesTRELM(uint16_t* pusNombre);
Statut DonneTableRessourcesTRELM(uint8_t* pucTable, uint16_t* pusNombre);
Statut usDonneNomLAD(const char* pcNom, char* pcLad);
Statut isTRELM(const char* pcNom, uint16_t* pusType, char* pcLad);
Statut RechRessTrelm(const char* pcLad, const uint8_t* pucTable, uint16_t usNombre, uint16_t* pusType);
Statut ChercheLecteurTRELM(const char* pcNom, uint16_t* pusLecteur);
Statut ListeLectTRELM(InfosLecteur* pListe, uint16_t* pusNombre);

// Readers.
Statut AllouerGlobalesTRELM(uint16_t n);
Statut InitLecteurTRELM(const char* pcLad, uint16_t* pusLecteur, uint16_t usCoupleur);
Statut ChangeCoupleurLecteurTRELM(uint16_t usLecteur, uint16_t usCoupleur);
uint16_t DonneNumCoupleur(uint16_t usLecteur);
// The reader's values, null for a number without a slot.
LecteurTRELM* lecteur_trelm(uint16_t usLecteur);
Statut MaJSessionRessource(uint16_t usLecteur, uint16_t usSession);
Statut gestion_appel_tortrelm(uint16_t usLecteur);

// Card operations (the same arguments as their PC/SC twins).
Statut EntrantTRELM(uint16_t usLecteur, const uint8_t* pucApdu, uint16_t usLongueur, uint8_t* pucSw,
                    uint16_t* pusLgSw);
Statut SortantTRELM(uint16_t usLecteur, const uint8_t* pucEntete, uint8_t* pucDonnees, uint16_t* pusLongueur,
                    uint8_t* pucCompteur);
Statut PresTRELM(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur);
Statut EtatTRELM(uint16_t usLecteur, uint8_t* pucEtat);
Statut CompteurEtatTRELM(uint16_t usLecteur, uint8_t* pucEtat, uint8_t* pucCompteur);
Statut OnTRELM(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr);
Statut OffTRELM(uint16_t usLecteur);

// Sessions for callers that manage them (GEST_).
Statut OuvrirSessionTRELM(uint16_t usLecteur, const char* pcApplication, uint16_t* pusSession, uint8_t* pucOctet);
Statut FermerSessionTRELM(uint16_t usLecteur, uint16_t usSession);
Statut DebutExcluTRELM(uint16_t usLecteur, uint16_t usSession, uint16_t usMode);
Statut FinExcluTRELM(uint16_t usLecteur);
Statut EchangeTRELM(uint16_t usLecteur, uint16_t usSession, uint16_t usTempsMax, const uint8_t* pucMessage,
                    uint32_t* pulLgMessage, uint8_t* pucReponse, uint32_t* pulLgReponse);
Statut LireContexteTRELM(uint16_t usLecteur, uint16_t usSession, uint8_t* pucContexte, uint32_t* pulLongueur);
Statut EcrireContexteTRELM(uint16_t usLecteur, uint16_t usSession, uint8_t* pucContexte, uint32_t* pulLongueur);
Statut RecupErreurTRELM(uint16_t usLecteur, uint16_t* pusCode);

// End.
void RazTRELM();
void TRELM_FreeDyna();
Statut FinTORTRVRM();

namespace essai {
// Functions of the manager given by name in place of the libraries' (null: the libraries again);
// for tests that inject what the manager stand-in cannot answer. While installed, loading always
// succeeds and a name the table lacks is a missing function.
struct FonctionTrelm {
  const char* nom;
  void* fonction;
};
void remplacer_trelm(const FonctionTrelm* table, std::size_t nombre);
}  // namespace essai

}  // namespace carte
