#pragma once
// The common services' configuration layer: the path of korum.ini, string and integer keys of
// any ini file through the module's own reader and writer (its dialect, not the application's
// profile engine), the card system's working directory, and small file and text helpers.
//
// A file named without '/' lives in /Library/Preferences (under the system root).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "export.h"

// korum.ini
THELVANE_EXPORT uint16_t MC_usSetFichierKorum(const char* pcChemin);
THELVANE_EXPORT void MC_termLibKorum(void);
THELVANE_EXPORT unsigned long MC_ulLireChaineKorum(const char* pcSection, const char* pcCle,
                                                   char* pcDestination, unsigned long ulTaille);
THELVANE_EXPORT int32_t MC_lLireLongKorum(const char* pcSection, const char* pcCle);
THELVANE_EXPORT int MC_bEcrireChaineKorum(const char* pcSection, const char* pcCle,
                                          const char* pcValeur);
THELVANE_EXPORT unsigned long MC_ulConvertirValeurKorum(const char* pcValeur);
// Allocates 1024 bytes with MC_Allouer into *ppcRepertoire (the caller frees it, whatever the
// result) and reads RepertoireTravail of section commun into it.
THELVANE_EXPORT uint16_t MC_usDonnerRepertoireTravail(char** ppcRepertoire);

// Any ini file.
THELVANE_EXPORT unsigned long MC_ulLireChaineIni(const char* pcSection, const char* pcCle,
                                                 char* pcDestination, unsigned long ulTaille,
                                                 const char* pcFichier);
THELVANE_EXPORT int32_t MC_lLireLongIni(const char* pcSection, const char* pcCle,
                                        const char* pcFichier);
THELVANE_EXPORT int MC_bEcrireChaineIni(const char* pcSection, const char* pcCle,
                                        const char* pcValeur, const char* pcFichier);
THELVANE_EXPORT unsigned long MC_GetIniString(const char* pcSection, const char* pcCle,
                                              const char* pcDefaut, char* pcDestination,
                                              unsigned long ulTaille, const char* pcFichier);
THELVANE_EXPORT int MC_WriteIniString(const char* pcSection, const char* pcCle,
                                      const char* pcValeur, const char* pcFichier);
THELVANE_EXPORT unsigned long GetIniString(const char* pcSection, const char* pcCle,
                                           const char* pcDefaut, char* pcDestination,
                                           unsigned long ulTaille, const char* pcFichier);
THELVANE_EXPORT int GetIniInt(const char* pcSection, const char* pcCle, int iDefaut,
                              const char* pcFichier);
THELVANE_EXPORT int WriteIniString(const char* pcSection, const char* pcCle,
                                   const char* pcValeur, const char* pcFichier);

// File helpers.
THELVANE_EXPORT uint16_t MC_usLongueurFichier(FILE* pFichier, unsigned long* pulTaille);
THELVANE_EXPORT uint16_t MC_usCreerNomCompletFichier(const char* pcRepertoire, const char* pcNom,
                                                     char** ppcChemin);

// Text helpers that nothing in the system calls, kept as entry points.
THELVANE_EXPORT char* kob_uprstr(char* pcTexte);
THELVANE_EXPORT int kob_GetLine(const char* pcTexte);
THELVANE_EXPORT int kob_GetToken(const char* pcTexte, char cCaractere);
THELVANE_EXPORT int read_line(FILE* pFichier, char* pcLigne);
THELVANE_EXPORT size_t donneDateHeure(char* pcDestination, size_t* pstTaille, const char* pcFormat);
