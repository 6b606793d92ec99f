#pragma once
// The card-management module (MGC): its start from a key/value list and its stop, the reading of
// its configuration items and the release of the resources it hands out. Its callers live in the
// same deliverable and call these entry points directly.
#include <cstddef>
#include <cstdint>

#include "export.h"

#include "poignees_mgc.h"

// The initialisation list: a signed 32-bit count in an 8-byte slot, then `count` pairs of
// zero-terminated texts (key, value). An entry whose key is null or empty is skipped.
struct PaireInitMGC {
  const char* cle;
  const char* valeur;
};
inline constexpr std::size_t PAIRES_INIT_MGC_MAX = 8;
struct ListeInitMGC {
  int32_t lNombre;
  PaireInitMGC paires[PAIRES_INIT_MGC_MAX];
};
static_assert(offsetof(ListeInitMGC, paires) == 8);

// One answer of MGC_LireConfig: position counter (the number of names for the first answer down
// to 1 for the last), the value (a copy, or null), its status (0 when the value is given) and the
// size of the value with its terminator.
using ReponseConfigMGC = carte::ReponseMGC;

THELVANE_EXPORT uint16_t MGC_Init(const ListeInitMGC* pListe);
THELVANE_EXPORT uint16_t MGC_Terminer();
// Names: null-terminated list. The answers (one per name) belong to the handle until
// MGC_LibererRessource.
THELVANE_EXPORT uint16_t MGC_LireConfig(const char* const* ppcNoms, ReponseConfigMGC** ppReponses,
                        uint64_t* pulHandle);
THELVANE_EXPORT uint16_t MGC_LibererRessource(uint64_t ulHandle);

namespace carte {

inline constexpr const char* VERSION_MGC = "5.03.05";

// A reader's session record (14 bytes), filled by the card access layer when the session is
// opened: the session number first, 0 while no session is open.
struct SessionLecteurMGC {
  uint16_t usSession;
  uint8_t aucReste[12];
};
static_assert(sizeof(SessionLecteurMGC) == 14);

// The module's state, set by the initialisation and cleared by the termination.
struct EtatMGC {
  int FLAG_MGC_INIT = 0;
  uint16_t tempoExcluOT = 100;
  uint16_t repetitionExcluOT = 10;
  char G_acApplicationMGC[9] = {};
  uint16_t G_ausNbLecteurs = 0;
  SessionLecteurMGC* g_session_lecteur = nullptr;  // G_ausNbLecteurs records; entry n - 1: reader n
  char* G_cheminFichierConfLog4C = nullptr;
  // Automatic detection of a reader when no resource name is given: on from the module's start.
  int G_detectionAuto = 1;
};
EtatMGC& etat_mgc();
inline constexpr std::size_t TAILLE_SESSION_LECTEUR = 14;

// The virtual-card mode's start; the readers are counted by ListeLecteursMGC (lecteurs_mgc.h),
// the sessions closed through the card access layer's GEST_FermerSession (api_lecteurs.h).
uint16_t initModeCarteVirtuelle();

}  // namespace carte
