#pragma once
// What the start and end of kobosx use of the reader layer and of fleet tracking, with their
// interfaces. lecteur_parc.cpp holds the least of them that the start and end need; the reader
// terminal and fleet tracking complete them.
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

struct VersionsProduit;

// Fleet-tracking flags, cleared at the start (the first two) and at the end (all three).
struct EtatSuiviParc {
  uint8_t bSDPModeNSEnvoye = 0;
  uint8_t bIsModeNonSecur = 0;
  uint8_t bClefDejaUtilisee = 0;
};
EtatSuiviParc& etat_suivi_parc();

// Reader layer: the reader-access manager's libraries opened and bound (0, 0x8FFF missing,
// 0xFFFF already open and then released), closed again, and its versions read.
Statut usLECChargerTrelm();
Statut usLECLibererTrelm();
Statut usLECLireVersionTrelmVRM(VersionsProduit* pstVersions);
// A card-management status as a status of the billing services; *pucType 3 for a warning.
Statut usConverCodeRetourMGC(uint16_t usCodeMGC, uint8_t* pucType);

// Fleet tracking.
Statut usSSPInit();
Statut usSSPLibererConfig();
Statut usSPLibererConfig();
Statut usSPInitConfig(const char* pcRepertoireTravail);
Statut usSPEcrireComposants(const char* pcRepertoireTravail);
Statut usLireVersionFichiers(const char* pcRepertoire);


}  // namespace kob
