#pragma once
// The reader-access manager at the start and end of kobosx (trelm_kob.cpp).
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

struct VersionsProduit;

// Opens the manager and its configuration; the status becomes usEtatTRELM (0x8FFF for a missing
// manager or any failure below 0x8000).
Statut usIAInitTrelmEtConfigPdT(VersionsProduit* pstVersions);
Statut usLECInitConfigPdt(VersionsProduit* pstVersions);
// The end: the global session closed when this process opened it, the libraries released, the
// configuration table emptied; the OR of the releases.
Statut usFermerTrelm();
// Whether this process holds the global session, and its number.
bool session_globale_ouverte(uint16_t* pusNumero);

}  // namespace kob
