#pragma once
// The workers that the card management's entry points (api_mgc.h) call, each provided by the unit
// of its card: the CPS card's reading, the patient card's reading, offline authentication and
// cryptogram, the card information requests and the presence checks. Those not built yet are
// defined in non_disponible_carte.cpp, which fails each call visibly.
#include <cstddef>
#include <cstdint>

#include "api_mgc.h"
#include "poignees_mgc.h"

namespace carte {

uint16_t LireCPSMGC(const char* pcNomRessource, const char* pcCode, uint16_t usFormat, uint16_t usControleCouples,
                    void** ppSortie, uint64_t* pulTaille, uint64_t* pulHandle);
uint16_t LireOrbileMGC(const char* pcNomRessourceOrbile, const char* pcNomRessourceCPS, const char* pcCodeCPS,
                       uint16_t usFormatMessage, uint16_t usProtection, uint16_t usModeAuthentification,
                       const uint8_t* pucAlea, const char* pcNumSerie, uint8_t** ppucDonnees, std::size_t* pszTaille,
                       uint64_t* pulHandle);
uint16_t AuthenOffLineMGC(const char* pcNomRessource, uint16_t usForcage, const uint8_t* pucAlea,
                          const char* pcNumSerie, int iAutonome);
uint16_t signatureOrbileMGC(const char* pcNomRessource, uint16_t usOperation, const char* pcNomSDO,
                            const uint8_t* pucDonnees, uint16_t usTaille, uint8_t** ppucCryptogramme,
                            uint16_t* pusTailleCryptogramme, uint64_t* pulHandle);
uint16_t InfosCarteMGC(const char* pcNomRessource, uint16_t usTypeCarte, const DemandeInfoCarteMGC* pDemandes,
                       ReponseMGC** ppReponses, uint64_t* pulHandle);
uint16_t ControlePresenceCarteCPSMGC(const char* pcNomRessource, char* pcNumSerie, uint8_t* pucEtatCarte);
uint16_t ControlePresenceCarteOrbileInterfaceMGC(const char* pcNomRessource, char* pcNumSerie,
                                                 uint8_t* pucEtatCarte);

}  // namespace carte
