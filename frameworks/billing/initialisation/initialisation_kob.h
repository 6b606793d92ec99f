#pragma once
// Start and end of kobosx: KOB_InitLIB2 brings the framework up from korum.ini (siblings, traces,
// common services, directories, reference tables, reader-access manager, business scripts,
// exchange sessions, fleet tracking, card management, file-access settings, component versions,
// CMS self-test), KOB_TermLIB takes it down. A failure undoes everything: the framework is either
// wholly initialised or not at all.
#include <cstddef>
#include <cstdint>

#include "chargeur_tables.h"
#include "export.h"
#include "gestion_cartes.h"
#include "statuts_kob.h"

THELVANE_EXPORT uint16_t KOB_InitLIB2(const char* pcFichierConfiguration);
THELVANE_EXPORT uint16_t KOB_TermLIB(void);

namespace kob {

inline constexpr Statut KOB_ERR_DEJA_INITIALISE = 0xF670;
inline constexpr Statut KOB_ERR_REPERTOIRE_TRAVAIL = 0xF6F1;
inline constexpr Statut KOB_AVERT_VERSION = 0xF6F2;          // warning: a version file not written
inline constexpr Statut KOB_ERR_REPERTOIRE_TABLES = 0xF680;
inline constexpr Statut KOB_ERR_RIEN_A_TERMINER = 0xF690;
inline constexpr Statut KOB_ERR_VERSION_SCRIPTS = 0xF6F4;
inline constexpr Statut KOB_AVERT_TRACES_MGC = 0xFF22;       // warning: card-management traces
inline constexpr Statut KOB_ERR_ACCES_FICHIER = 0xFF2A;
inline constexpr Statut KOB_ERR_GENERALE = 0xFFFF;
inline constexpr Statut TRELM_NON_OUVERT = 0x8FFF;

inline constexpr std::size_t TAILLE_TEXTE_MGC = 256;
inline constexpr std::size_t TAILLE_LECTURE = 1024;

// The version record of the product (g_stVersionsPdT), laid out as fleet tracking reads it:
//
//   offset  0  the tables' versions: "0812", 16 spaces, "0800" (each with its zero), 0 at 27
//   offset 40  the reader-access manager's version     offset 45  protocol type 100's
//   offset 50  protocol type 101's                      offset 55  protocol type 102's, or the
//                                                                  information library's
//   offset 60  protocol type 0's                        offset 65  number of other protocols, 0-4
//   offset 66 + 8n  other protocol n: its type (16 bits), then at 68 + 8n its version
//
// A version holds at most 4 characters and its terminating zero.
inline constexpr std::size_t AUTRES_PROTOCOLES_MAX = 4;
enum IndiceVersionTrelm : std::size_t {
  VERSION_TRELM = 0,
  VERSION_PROTOCOLE_100 = 1,
  VERSION_PROTOCOLE_101 = 2,
  VERSION_PROTOCOLE_102 = 3,
  VERSION_PROTOCOLE_0 = 4,
};
struct AutreProtocole {
  uint16_t usType = 0;
  char szVersion[5] = {};
  char cReserve = 0;
};
struct VersionsProduit {
  VersionsPdT tables;
  char cZero1 = 0;
  char acReserve[12] = {};
  char szTrelm[5][5] = {};
  uint8_t ucNbAutresProtocoles = 0;
  AutreProtocole tAutres[AUTRES_PROTOCOLES_MAX] = {};
};
static_assert(offsetof(VersionsProduit, szTrelm) == 40 && offsetof(VersionsProduit, ucNbAutresProtocoles) == 65 &&
              offsetof(VersionsProduit, tAutres) == 66 && sizeof(AutreProtocole) == 8 &&
              offsetof(AutreProtocole, szVersion) == 2);

// The module state of the start and end (the initialisation state itself and the working
// directory are the frame's, cadre_operation.h).
struct EtatKOB {
  Statut usEtatTRELM = TRELM_NON_OUVERT;
  char* pcRepertoireTables = nullptr;
  VersionsProduit g_stVersionsPdT{};
  const char* tcRepertoireAdmProduit = nullptr;
  const char* tcRepertoireAdmInstalleur = nullptr;
  const char* tcRepertoireAdmInstalleurNonAdmin = nullptr;
  uint16_t usTempoExclusivite = 0;
  uint16_t usRepeteExclusivite = 0;
  uint16_t usTempoAccesFichier = 800;
  uint16_t usRepetAccesFichier = 10;
  uint8_t bCertDebug = 0;
  uint8_t bDesactCrlSigCPS = 0;
  uint8_t bSerieEnCours = 0;
  char tcTempoExcluOI[TAILLE_TEXTE_MGC] = {};
  char tcRepetitionExcluOI[TAILLE_TEXTE_MGC] = {};
  char tcTempoExcluOT[TAILLE_TEXTE_MGC] = {};
  char tcRepetitionExcluOT[TAILLE_TEXTE_MGC] = {};
  char tcLog4cConfig[TAILLE_TEXTE_MGC] = {};
  char tcChargementP115V5Exclusif[TAILLE_TEXTE_MGC] = {};
  char tcInitialisationCrypto[TAILLE_TEXTE_MGC] = {};
  // Valid while the framework is initialised: the batch signature restarts the card management
  // with the same list.
  ListeInitMGC init_liste{};
};
EtatKOB& etat_kob();

// The body of the initialisation and of the termination (also run when an initialisation fails).
Statut usIAInitialisation(const char* pcFichierConfiguration);
Statut usIADechargerx();
Statut usIAInitTables(const char* pcRepertoireTables);
Statut usEncryptCMS();

}  // namespace kob
