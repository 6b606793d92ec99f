#pragma once
// What the start and end of kobosx use of the reader layer and of fleet tracking, with their
// interfaces. lecteur_parc.cpp holds the reader-layer pieces; fleet tracking lives in
// suivi_parc/ (suivi_parc.h).
#include <cstdint>

#include "statuts_kob.h"

namespace kob {

struct VersionsProduit;

// Fleet-tracking flags, cleared at the start (the first two) and at the end (all three).
struct EtatSuiviParc {
  uint8_t bSDPModeNSEnvoye = 0;
  uint8_t bIsModeNonSecur = 0;
  uint8_t bClefDejaUtilisee = 0;
  // Whether configuration articles are produced: on unless the activation switch of the
  // fleet-tracking tables turns it off.
  uint8_t bSSPActif = 1;
  uint8_t bLecteurAjoute = 0;
  uint8_t bPurgeHisto = 0;
  uint8_t ucIdentPoste = 0;
  // The last configuration article handed back (common allocator).
  uint8_t* pcDataKOBOld = nullptr;
  uint64_t stTailleDataKOBOld = 0;
  // The fleet-tracking tables: 0 loaded, 0xF600 never loaded or freed, else the failed load's
  // status.
  Statut usSSPEtatInitialisation = KOB_ERR_NON_INITIALISE;
};
EtatSuiviParc& etat_suivi_parc();

// Reader layer: the reader-access manager's libraries opened and bound (0, 0x8FFF missing,
// 0xFFFF already open and then released), closed again, and its versions read.
Statut usLECChargerTrelm();
Statut usLECLibererTrelm();
Statut usLECLireVersionTrelmVRM(VersionsProduit* pstVersions);
// A card-management status as a status of the billing services (a fixed table, then rules by
// family); *pucType 3 for the answers that come with data (warnings), else 0.
Statut usConverCodeRetourMGC(uint16_t usCodeMGC, uint8_t* pucType);
// A card access layer's result as a status of the billing services; for the reader-access
// manager's own error its last error for the reader is asked first.
Statut usConverCodeRetourTorval(uint16_t usCode, uint16_t usNumLecteur);
// The warning family 0xFExx.
bool isWarningPCSC(Statut usCode);

// Reader layer statuses.
inline constexpr Statut KOB_ERR_RESSOURCE_LECTEUR = 0xF101;  // unknown or not matching
inline constexpr Statut KOB_ERR_PAS_TERMINAL = 0xFF23;       // the resource is no reader terminal
inline constexpr Statut KOB_ERR_EXCLUSIVITE = 0xFF24;        // exclusivity held by another session
inline constexpr Statut KOB_ERR_LECTEUR_CARTE = 0xF030;
inline constexpr uint16_t TAILLE_NOM_RESSOURCE_TRELM = 8;
inline constexpr uint16_t TAILLE_LIBELLE_SESSION = 16;

// The resource must be in the reader-access manager's table with that LAD (1 the CPS card's
// resource of a reader, 0 its patient card's): 0, 0xF101, or the lookup's status.
Statut usLECCtrlLAD(uint8_t ucLAD, const char* pcNomRessource);
// Before a terminal operation through the reader-access manager: the manager bound, both names
// given and at most 8 characters, the label at most 16, the two resources of the right LADs and
// of the same reader (PAD, channel type and index). 0 or the first failure.
Statut usLECControleTrelmEtParametres(const char* pcNomRessourcePS,
                                      const char* pcNomRessourceLecteur, const char* pcLibelle);
// Takes exclusive use of the reader for the session, asking again after the configured delay
// while another session holds it, at most the configured number of times: 0, the last converted
// status (0xFF24 still busy), 0xFFFF for a session or mode of 0, or (outside a terminal reached
// through PC/SC) the reader-access manager's state.
Statut usLECPoseExclusivite(uint16_t usNumSession, uint8_t ucModeExclusivite,
                            uint16_t usNumLecteur, uint8_t bModeTL);

// Fleet tracking (its initialisation, release and version files: suivi_parc/).
//
// The fleet-tracking B2 records (types A and B) to append to an invoice, allocated with the
// common allocator; length 0 when fleet tracking is off, when the reader was already reported or
// when there is nothing to report. Always 0 once the guard passed.
Statut usSSP_DonneArticleConfiguration(const uint8_t* pucArticle, uint64_t szTailleArticle,
                                       uint8_t** ppucEnregistrements, uint32_t* pulTaille);
// Keeps a copy of the article as the last one sent (when both are given); 0.
Statut usSSP_ReinitArticleConfiguration(const uint8_t* pucArticle, uint64_t szTaille);
Statut usSSPInit();
Statut usSSPLibererConfig();
Statut usSPLibererConfig();
Statut usSPInitConfig(const char* pcRepertoireTravail);
Statut usSPEcrireComposants(const char* pcRepertoireTravail);
Statut usLireVersionFichiers(const char* pcRepertoire);


}  // namespace kob
