#pragma once
// The card management's entry points over the patient card and the CPS card (the start, stop,
// configuration items and resource release are gestion_cartes.h's, the reader list and reader
// information lecteurs_mgc.h's). Each one traces its entry and exit in category "MGC", answers
// 0xA022 before the module's start, checks its arguments in a fixed order (the first failing
// check traces its text and gives its status), clears its out handle and calls its worker.
// Outputs are cleared by the worker on error; warnings (0xA2xx) keep them.
#include <cstddef>
#include <cstdint>

#include "export.h"

#include "informations_carte.h"
#include "poignees_mgc.h"

// One request of MGC_InfosCarte (16 bytes): its name and its parameter (the key name of
// "NOM_CLE_MERE"); a table of requests ends with a null name.
using DemandeInfoCarteMGC = carte::DemandeInfoCarte;

THELVANE_EXPORT uint16_t MGC_ControlePresenceCarteOrbile(const char* pcNomRessource, char* pcNumSerie, uint8_t* pucEtatCarte);
THELVANE_EXPORT uint16_t MGC_ControlePresenceCarteCPS(const char* pcNomRessource, char* pcNumSerie, uint8_t* pucEtatCarte);
THELVANE_EXPORT uint16_t MGC_LireDroitsOrbile(const char* pcNomRessourceOrbile, const char* pcNomRessourceCPS, const char* pcCodeCPS,
                              uint8_t ucFormatMessage, uint8_t ucProtection, uint8_t ucModeAuthentification,
                              const uint8_t* pucAlea, const char* pcNumSerie, uint8_t** ppucDonnees,
                              uint64_t* pulTaille, uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_AuthentOffLineOrbile(const char* pcNomRessource, uint8_t ucForcer, const uint8_t* pucAlea,
                                  const char* pcNumSerie);
THELVANE_EXPORT uint16_t MGC_CalculerCryptogrammeOrbile(const char* pcNomRessource, uint16_t usOperation, const char* pcNomSDO,
                                        const uint8_t* pucDonnees, uint16_t usTaille, uint8_t** ppucCryptogramme,
                                        uint16_t* pusTailleCryptogramme, uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_LireCPS(const char* pcNomRessource, const char* pcCode, uint8_t ucFormat, uint8_t ucControleCouples,
                     void** ppDonnees, uint64_t* pulTaille, uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_SignatureCPS(const char* pcNomRessource, const char* pcCode, int iAlgorithme, unsigned long ulTaille,
                          const uint8_t* pucDonnees, unsigned long* pulTailleSignature, uint8_t** ppucSignature,
                          uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_LireCertificatCPS(const char* pcNomRessource, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                               uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_PresenterCodeCPS(const char* pcNomRessource, const char* pcCode);
THELVANE_EXPORT uint16_t MGC_GenererDonneesAleatoireCPS(const char* pcNomRessource, std::size_t szTaille, uint8_t** ppucDonnees,
                                        uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_InfosCarte(const char* pcNomRessource, uint16_t usTypeCarte, const DemandeInfoCarteMGC* pDemandes,
                        carte::ReponseMGC** ppReponses, uint64_t* pulHandle);
