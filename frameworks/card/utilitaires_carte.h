#pragma once
// Memory helpers, the layer's small files in its per-user folder, environment variables, random
// names and the card counts of a reader list.
#include <cstdint>

#include "etat_carte.h"

extern "C" {

void UC_CopieMemoire(const void* pvSource, void* pvDestination, uint16_t usOctets);
// Destination byte k takes source byte n - 1 - k.
void UC_CopieMemoireInverse(const uint8_t* pucSource, uint8_t* pucDestination, uint16_t usOctets);
// The text and its NUL.
void UC_CopieAsciiMemoire(const char* pcTexte, char* pcDestination);
// 0 when the n bytes are equal (n = 0 included), else 1.
uint16_t UC_CompareMemoire(const void* pvA, const void* pvB, uint16_t usOctets);
// Bytes 0 to n moved usDecalage positions to the right, the last first.
void UC_DecalageBufferDr(uint8_t* pucBuffer, uint16_t usOctets, uint16_t usDecalage);

// The folder "<home>/Library/Application Support/calvenor/torval/" of the current user (its home
// under the system root when one is set, racine_systeme.h), created
// level by level when missing (the last level, which holds personal data, for the user alone): 0, or 1 (a level cannot be created, no user entry).
// pcChemin holds at least 1024 characters.
uint16_t UC_GetPathFile(char* pcChemin);
inline constexpr uint32_t UC_TAILLE_MAX_FICHIER = 25000;
// At most 25000 bytes of the named file of that folder: 0 (a missing file: count 0), or 1.
// A name is a bare file name: one that holds a "/" or is ".." names no file of the folder (1).
uint16_t UC_LoadFile(const char* pcNom, uint8_t* pucBuffer, uint32_t* pulOctets);
// Appends the bytes to the named file of that folder (created when absent, for the user alone):
// 0, or 1.
uint16_t UC_SaveFile(const char* pcNom, const uint8_t* pucDonnees, uint32_t ulOctets);

// usChiffres random decimal digits, no NUL.
void UC_CreationNomAleatoire(char* pcBuffer, uint16_t usChiffres);
// The variable's value (at most usTaille - 1 characters and a NUL; empty when it is not set):
// 0, or 1 for a null name.
uint16_t UC_retrieveGetValueKeyEnvironnement(const char* pcNom, char* pcBuffer, uint16_t usTaille);
// Every "%NAME%" replaced in place by the variable's value (an absent variable by nothing) while
// the text stays below usTaille characters; a value that does not fit cuts the text where its
// reference began. A "%" without a closing one is kept with what follows. The new length.
uint16_t UC_retrieveEnvironnementVariable(char* pcTexte, uint16_t usTaille);

// The buffer as a NUL-terminated byte string: at each byte 0x4F, the bytes two positions further
// are compared with the AID. 1 when found (any 0x4F for a length 0), else 0.
uint16_t UC_RechercheAID(const uint8_t* pucBuffer, const uint8_t* pucAID, uint16_t usLongueur);

// Over the first usNombre records, *pusTrouves gains one per record holding a card (any, a
// patient card, a CPS card); the index of the last such record when *pusTrouves is then below
// 2, else 0.
uint16_t UC_nbCarte(const carte::InfosLecteur* pListe, uint16_t usNombre, uint16_t* pusTrouves);
uint16_t UC_nbCarteOrbile(const carte::InfosLecteur* pListe, uint16_t usNombre, uint16_t* pusTrouves);
uint16_t UC_nbCarteCPS(const carte::InfosLecteur* pListe, uint16_t usNombre, uint16_t* pusTrouves);

}

namespace carte::essai {
// The home folder used in place of the user database's (null: the user database again).
void remplacer_dossier_personnel(const char* dossier);
}  // namespace carte::essai
