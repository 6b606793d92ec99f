// libpelv's trace start; the card layer writes through the shared host over libpelv's own trace
// facade.
#include "traces_pelv.h"

#include <string>

#include "facade.h"
#include "liste_pelv.h"
#include "racine_systeme.h"
#include "trace_torval.h"
#include "traces_hote.h"

namespace pelv {

namespace {

// The card access layer's trace folder when the list names none. The folder's name holds the two
// quote characters: it is the name the card system has always used, kept as it is.
constexpr const char* DOSSIER_TRACES_TORVAL = "/Library/'Application Support'/calvenor/pelv";
constexpr const char* NOM_JOURNAL = "pelv.log";

// A start that failed leaves the facade's lines off: otherwise they would go to the default
// appender, a file named after the log in whatever folder the process stands in.
bool demarrer_pelv(const char* dossier) {
  if (LOG4C_INIT(dossier, NOM_JOURNAL) == 0) return true;
  LOG4C_DISABLE();
  return false;
}

}  // namespace

void installer_traces_carte() { carte::installer_hote_facade(); }

Statut InitLOG4C(const ListeClesPelv* pListe) {
  installer_traces_carte();
  if (const char* dossier = valeur_cle(pListe, CLE_LOG4C)) {
    if (!demarrer_pelv(dossier)) return PELV_ERR_TRACES;
    LOG4C_CREATE_LOG_DIRECTORY(CATEGORIE_PELV);
    carte::ConfigTracesTORVAL(dossier);
    return PELV_OK;
  }
  if (!demarrer_pelv(NOM_JOURNAL)) return PELV_ERR_TRACES;
  LOG4C_CREATE_LOG_DIRECTORY(CATEGORIE_PELV);
  carte::ConfigTracesTORVAL(thelvane::plateforme::chemin_systeme(DOSSIER_TRACES_TORVAL).c_str());
  return PELV_OK;
}

}  // namespace pelv
