#pragma once
// Lists of named requests about the card in a reader (its kind, nature, ATR, chip number, serial
// number, application number, master key) or about the card management's configuration (virtual
// card mode, traces, PC/SC service version, PKCS#11 module, version), answered one answer per
// request in one table handed out under a handle of the answer kind. A request that cannot be
// answered does not fail the call: its answer carries its own status.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "poignees_mgc.h"
#include "statuts_carte.h"

namespace carte {

// One request about a card (16 bytes): its name and its parameter; a null name ends the table.
struct DemandeInfoCarte {
  const char* pcNom;
  const void* pParametre;
};
static_assert(sizeof(DemandeInfoCarte) == 16);

// The card kinds answered by "TYPE_CARTE" and their names (255 is unknown too).
const char* infocarteName(uint8_t ucGenre);

// Fills one answer: a copy of the data (owned with the table; none for a size of 0) or, when no
// memory is left for it, no data and the status 0xA107.
void addReponse(ReponseMGC* pReponse, const void* pDonnees, std::size_t szTaille, uint16_t usCompteur,
                uint16_t usStatut);

Statut InfosCarteMGC(const char* pcNomRessource, uint16_t usGenre, const DemandeInfoCarte* pDemandes,
                     ReponseMGC** ppReponses, uint64_t* pulHandle);
Statut LireConfigMGC(const char* const* ppcNoms, ReponseMGC** ppReponses, uint64_t* pulHandle);
Statut findandconnect(const char* pcNomRessource, uint16_t usGenre, uint16_t* pusLecteur, uint16_t* pusTypeCarte);

// The PC/SC service's version into 256 bytes: "ERREUR" when it cannot be had. 0xA022 while the
// card management is not initialised.
Statut InfoGestRessource_unix(char* pcTexte);
// The version text from what the service printed: the first line that mentions "version" (or the
// bundle's "CFBundleShortVersionString"), its
// last word without its first double quote and without its last character; empty when no line
// mentions it (the caller then answers "ERREUR").
bool version_depuis_sortie(std::string_view sortie, std::string& version);

namespace essai {
// The PC/SC service's program asked for its version (tests give a stand-in); null restores it.
void remplacer_programme_pcscd(const char* pcChemin);
}  // namespace essai

}  // namespace carte
