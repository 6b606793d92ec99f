#pragma once
// The trace facade: the only entry points that format a message and hand it to the trace
// library. Write and level calls are serialised on one global, non-recursive mutex of this
// library instance, and do nothing while logging is disabled (the level calls then answer
// 1100).
#include <cstddef>
#include <cstdint>

#include "export.h"

THELVANE_EXPORT int LOG4C_INIT(const char* pcRepertoireConfig, const char* pcNomAppender);
THELVANE_EXPORT void LOG4C_TERMINATE(void);
THELVANE_EXPORT void LOG4C_INFO(const char* pcCategorie, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));
THELVANE_EXPORT void LOG4C_DEBUG(const char* pcCategorie, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));
THELVANE_EXPORT void LOG4C_TRACE(const char* pcCategorie, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));
THELVANE_EXPORT void LOG4C_ERROR(const char* pcCategorie, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));
THELVANE_EXPORT void LOG4C_WARN(const char* pcCategorie, const char* pcFormat, ...)
    __attribute__((format(printf, 2, 3)));
THELVANE_EXPORT void LOG4C_LOG(const char* pcCategorie, int iPriorite, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));
// Function entry (" => IN", one level deeper after it) and exit (" <= OUT").
THELVANE_EXPORT void LOG4C_DEBUT(const char* pcCategorie, int iPriorite, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));
THELVANE_EXPORT void LOG4C_FIN(const char* pcCategorie, int iPriorite, const char* pcFormat, ...)
    __attribute__((format(printf, 3, 4)));
// The text unchanged, never read as a format.
THELVANE_EXPORT void LOG4C_UNFORMATED(const char* pcCategorie, int iPriorite, const char* pcTexte);
THELVANE_EXPORT void LOG4C_HEX(const char* pcCategorie, int iPriorite, const char* pcTitre,
                               const void* pDonnees, size_t stLongueur, int iOctetsParLigne);
// 0 done, -1 failed, 1100 while logging is disabled.
THELVANE_EXPORT int LOG4C_CHANGE_LOG_LEVEL(const char* pcFichierConfig, const char* pcCategorie,
                                           const char* pcPriorite);
// The priority value found; 1100 when none or while logging is disabled.
THELVANE_EXPORT int LOG4C_GET_LOG_LEVEL(const char* pcFichierConfig, const char* pcCategorie);
// Creates the folder and the file of the category's own appender; its name, or null.
THELVANE_EXPORT const char* LOG4C_CREATE_LOG_DIRECTORY(const char* pcCategorie);
THELVANE_EXPORT const char* LOG4C_VERSION(void);
THELVANE_EXPORT void LOG4C_DISABLE(void);
THELVANE_EXPORT void LOG4C_ENABLE(void);
THELVANE_EXPORT int LOG4C_IS_ENABLED(void);
