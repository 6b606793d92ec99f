#pragma once
// The exported interface of the act-coding framework actrulesosx: fifteen plain functions and
// nine session variants. Every function returns a 16-bit status (0 success) except
// VOD_LibererZoneMem. An output zone is a pair of out-parameters (buffer, size) that receive a
// buffer of this framework's allocator only on success (or a warning that hands it over); the
// caller frees it with VOD_LibererZoneMem. Input zones stay the caller's.
//
// Every function but VOD_InitLIB2, VOD_InitTrace, VOD_AllouerZoneMem, VOD_LibererZoneMem and the
// session variants' own steps needs the loaded referential: without it 0xDF00, before any
// argument is looked at (outputs untouched).
#include <cstdint>

#include "export.h"

THELVANE_EXPORT uint16_t VOD_InitLIB2(const char* chemin);
THELVANE_EXPORT uint16_t VOD_TermLIB(void);
THELVANE_EXPORT uint16_t VOD_InitTrace(const char* repertoire);
THELVANE_EXPORT uint16_t VOD_LireVersion(uint8_t** zoneSortie, unsigned long* tailleSortie);
THELVANE_EXPORT uint16_t VOD_SauvegarderReferentiel(const char* commentaire);
THELVANE_EXPORT uint16_t VOD_RechercherParMotCle(const char* motCle, unsigned long cadreRecherche,
                                                 uint8_t** zoneSortie, unsigned long* tailleSortie);
THELVANE_EXPORT uint16_t VOD_RechercherParFiltre(const char* filtre, uint8_t** zoneSortie,
                                                 unsigned long* tailleSortie);
THELVANE_EXPORT uint16_t VOD_ConsulterDonnee(const char* identifiant, const char* dateReference,
                                             uint8_t* zoneEntree, unsigned long tailleEntree,
                                             uint8_t** zoneSortie, unsigned long* tailleSortie);
THELVANE_EXPORT uint16_t VOD_ModifierDonnee(const char* identifiant, const char* dateEffet,
                                            uint8_t* zoneEntree, unsigned long tailleEntree);
THELVANE_EXPORT uint16_t VOD_AnnulerModification(const char* identifiant, uint8_t* zoneEntree,
                                                 unsigned long tailleEntree);
THELVANE_EXPORT uint16_t VOD_ControlerDonnees(const char* identifiant, const char* dateReference,
                                              uint8_t* zoneEntree, unsigned long tailleEntree,
                                              char* resultat);
THELVANE_EXPORT uint16_t VOD_AppliquerRegle(const char* identifiant, uint8_t* zoneEntree,
                                            unsigned long tailleEntree, uint8_t** zoneSortie,
                                            unsigned long* tailleSortie);
THELVANE_EXPORT uint16_t VOD_ControleComplet(uint8_t* zoneEntree, unsigned long tailleEntree,
                                             uint8_t** zoneSortie, unsigned long* tailleSortie);
THELVANE_EXPORT uint16_t VOD_AllouerZoneMem(void** pointeur, unsigned long tailleZone);
THELVANE_EXPORT void VOD_LibererZoneMem(void* zone);

THELVANE_EXPORT uint16_t VOD_RechercherParMotCle_S(const char* motCle, unsigned long cadreRecherche,
                                                   uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_RechercherParFiltre_S(const char* filtre, uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_ConsulterDonnee_S(const char* identifiant, const char* dateReference,
                                               uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_ModifierDonnee_S(const char* identifiant, const char* dateEffet,
                                              uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_AnnulerModification_S(const char* identifiant, uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_ControlerDonnees_S(const char* identifiant, const char* dateReference,
                                                uint16_t numeroSession, char* resultat);
THELVANE_EXPORT uint16_t VOD_AppliquerRegle_S(const char* identifiant, uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_ControleComplet_S(uint16_t numeroSession);
THELVANE_EXPORT uint16_t VOD_LireVersion_S(uint16_t numeroSession);
