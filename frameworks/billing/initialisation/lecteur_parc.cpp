// THE LEAST OF THE READER LAYER AND FLEET TRACKING that the start and end of kobosx call, in one
// place until the reader terminal and fleet tracking land around them:
//   - the reader-access manager's libraries are really opened, bound and closed, and its versions
//     read (the card layer's client, client_trelm.h);
//   - fleet tracking loads and releases its table file tablebin.ssp and writes the component
//     version files 29, 9 and 11; its workstation configuration and the list of installed
//     component versions are not kept yet (usSPInitConfig does nothing, usLireVersionFichiers
//     only counts the version files, tracing that their list is not kept);
//   - card-management statuses are converted by their families only: 0xA015 and the 0xA2xx
//     warnings become warnings of the billing services (0xFF22, 0xFExx), the rest errors.
#include "lecteur_parc.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "client_trelm.h"
#include "statuts_carte.h"
#include "initialisation_kob.h"
#include "lecteur_blocs.h"
#include "version_composant.h"

namespace kob {

namespace {

constexpr int MODULE_SUIVI_PARC = 3;
constexpr uint8_t TYPE_AVERTISSEMENT = 3;

}  // namespace

EtatSuiviParc& etat_suivi_parc() {
  static EtatSuiviParc e;
  return e;
}

Statut usLECChargerTrelm() { return carte::charger_trelm(); }
Statut usLECLibererTrelm() { return carte::liberer_trelm(); }

Statut usLECLireVersionTrelmVRM(VersionsProduit* pstVersions) {
  const carte::ProceduresTrelm& p = carte::procedures_trelm();
  if (pstVersions == nullptr || p.LireVersion == nullptr) return KOB_ERR_ARGUMENT;
  char version[5] = {};
  int32_t non_lu = 0;
  const Statut statut = p.LireVersion(version, 7, &non_lu);
  if (statut != 0) return statut;
  std::memcpy(pstVersions->szTrelm[0], version, 4);
  pstVersions->szTrelm[0][4] = '\0';
  if (p.Tin_LireVersion != nullptr) {
    char pilote[5] = {};
    if (p.Tin_LireVersion(pilote) == 0) {
      std::memcpy(pstVersions->szTrelm[1], pilote, 4);
      pstVersions->szTrelm[1][4] = '\0';
    }
  }
  return 0;
}

Statut usConverCodeRetourMGC(uint16_t usCodeMGC, uint8_t* pucType) {
  uint8_t type = 0;
  Statut statut = usCodeMGC;
  if (usCodeMGC == 0) {
    statut = 0;
  } else if (usCodeMGC == carte::MGC_ERR_TRACES) {
    statut = KOB_AVERT_TRACES_MGC;
    type = TYPE_AVERTISSEMENT;
  } else if (carte::est_avertissement_mgc(usCodeMGC)) {
    statut = static_cast<Statut>(0xFE00 | (usCodeMGC & 0xFF));
    type = TYPE_AVERTISSEMENT;
  } else if ((usCodeMGC & 0xFF00) == 0x9000) {
    statut = static_cast<Statut>(0xFF00 | (usCodeMGC & 0xFF));
  } else if ((usCodeMGC & 0xF000) == 0xB000) {
    statut = 0xFF28;
  } else if (usCodeMGC >= 0x9000) {
    statut = KOB_ERR_GENERALE;
  }
  if (pucType != nullptr) *pucType = type;
  return statut;
}

Statut usSSPInit() {
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usSSPInit >> IN");
  const Statut statut = usGTChargerTablesSSP(etat_kob().pcRepertoireTables);
  tracer(MODULE_SUIVI_PARC, NIVEAU_INFO, "usSSPInit << OUT usResultat = 0x%04X", statut);
  return statut;
}

Statut usSSPLibererConfig() { return usGTSupprTablesSSP(); }
// The workstation's fleet-tracking configuration comes with fleet tracking itself: until then
// the start goes on without it (its documented results stay those of a workstation without
// fleet tracking), and each call says so in the trace.
Statut usSPLibererConfig() {
  tracer(MODULE_SUIVI_PARC, NIVEAU_ERREUR, "usSPLibererConfig non disponible");
  return 0;
}
Statut usSPInitConfig(const char*) {
  tracer(MODULE_SUIVI_PARC, NIVEAU_ERREUR, "usSPInitConfig non disponible");
  return 0;
}

Statut usSPEcrireComposants(const char* pcRepertoireTravail) {
  if (pcRepertoireTravail == nullptr) return KOB_ERR_ARGUMENT;
  const VersionsProduit& v = etat_kob().g_stVersionsPdT;
  struct {
    uint8_t numero;
    const char* version;
  } const composants[] = {{29, v.tables.szVersionKOB}, {9, v.tables.szVersionTables},
                          {11, v.szTrelm[0]}};
  Statut premiere_erreur = 0;
  bool non_ecrit = false;
  for (const auto& c : composants) {
    const Statut s = KOB_LIE(MC_usEcrireVersionComposant)(c.numero, c.version,
                                                          static_cast<uint16_t>(std::strlen(c.version)));
    if (s == KOB_AVERT_VERSION)
      non_ecrit = true;
    else if (s != 0 && premiere_erreur == 0)
      premiere_erreur = s;
  }
  if (premiere_erreur != 0) return premiere_erreur;
  return non_ecrit ? KOB_AVERT_VERSION : 0;
}

Statut usLireVersionFichiers(const char* pcRepertoire) {
  if (pcRepertoire == nullptr) return 0;
  DIR* dossier = ::opendir(pcRepertoire);
  if (dossier == nullptr) return 0;
  int nombre = 0;
  while (const dirent* e = ::readdir(dossier)) {
    const std::string nom = e->d_name;
    const std::size_t point = nom.find(".adm");
    if (point == 0 || point == std::string::npos || point + 4 != nom.size()) continue;
    if (nom.find_first_not_of("0123456789") == point) ++nombre;
  }
  ::closedir(dossier);
  tracer(MODULE_SUIVI_PARC, NIVEAU_DEBUG,
         "usLireVersionFichiers %s : %d fichiers de version (liste non conservee)", pcRepertoire,
         nombre);
  return 0;
}

}  // namespace kob
