#pragma once
// The session twins of the billing operations: each SIS_* takes the number of an exchange
// session (sessionosx) where its KOB_* operation takes an input zone or returns an output zone.
// The twin reads the input zone that the session holds (the zone stays the session's), calls the
// operation, and hands the output zone to the session with the framework's release function, so
// that the session frees it when it is replaced or the session is released. A caller that only
// holds session numbers can then use the billing services.
//
// The session number is that of sessionosx (1 to 100); a number beyond 16 bits names no session.
//
// Every twin returns the operation's status, or the session's own status when the session cannot
// be read (the operation is then not called) or refuses the output (the twin then frees the zone
// at once: it is freed exactly once, by the session or by the twin). The twins hold no state.
#include <cstdint>

#include "export.h"

// Reader layer and portable reader terminal.
THELVANE_EXPORT uint16_t SIS_LireCartePS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                         const char* pcCodePorteur, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_LireDroitsOrbile(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                              const char* pcCodePorteur, const char* pcDateReference,
                                              unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_LireConfig(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_MajDateLecteur(const char* pcNomRessource, char* pcDate);
THELVANE_EXPORT uint16_t SIS_LireDateLecteur(const char* pcNomRessource, char* pcDate);
THELVANE_EXPORT uint16_t SIS_EffacerTLA(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                        const char* pcCodePorteur, const char* pcNumeroPS, const char* pcSorte);
THELVANE_EXPORT uint16_t SIS_IdentifierTLA(const char* pcNomRessource, const char* pcVersionCdc,
                                           unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_ChargerFacturesPdT(const char* pcNomRessource, const char* pcNumeroPS,
                                                unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_DechargerFacturesPdT(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                                  const char* pcCodePorteur, const char* pcNumeroPS,
                                                  unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_DechargerFSETLA(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                             const char* pcCodePorteur, const char* pcNumeroPS, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_DechargerFSETLANC(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                               const char* pcCodePorteur, const char* pcNumeroPS,
                                               unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_DechargerBeneficiaires(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                                    const char* pcCodePorteur, const char* pcNumeroPS,
                                                    unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_ChargerAppli(const char* pcNomRessource, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_ChargerDonneesTLA(const char* pcNomRessource, unsigned int uiSession);

// Invoices, batches and files.
THELVANE_EXPORT uint16_t SIS_FormaterFactures(char cTypeFactures, char cModeSecur, char cTypeFlux,
                                              unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_FormaterLot(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_FormaterFichier(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_ChiffrerFacture(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_SecuriserFacture(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                              const char* pcCodePorteur, uint8_t ucNumeroSituation,
                                              const char* pcNumFacture, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_SignerFactureOrbile(const char* pcNomRessourceLecteur, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_SignerFactureCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                              const char* pcCodePorteur, uint8_t ucNumeroSituation,
                                              unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_SignerLotCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                                          const char* pcCodePorteur, uint8_t ucNumeroSituation,
                                          unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_CalculerHashFactureAssure(const char* pcNumSerie, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_CalculerHashFacturePS(const char* pcNumSerie, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_CalculerHashLot(const char* pcNumSerie, unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_AjouterSignatureAssureFacture(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_AjouterSignaturePSFacture(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_AjouterSignaturePSLot(unsigned int uiSession);

// Translations back into groups.
THELVANE_EXPORT uint16_t SIS_TraduireARL(unsigned int uiSession);
THELVANE_EXPORT uint16_t SIS_TraduireFSE(unsigned int uiSession);

// Activates the framework's traces (MC_usActiverTrace for "KOB" with the configuration file) and
// returns its status; the other arguments only go into the trace line.
THELVANE_EXPORT uint16_t SIS_InitTrace(const char* pcCheminConfiguration, const char* pcModeOuverture,
                                       uint16_t usModule, uint8_t ucNiveau);
