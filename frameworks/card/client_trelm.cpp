/*
 * Opens the two TRELM libraries at run time and keeps their handles and procedures in one shared
 * static state. Loading is all or nothing: if a library or required procedure is missing, whatever
 * was opened is closed and the table emptied. Callers load first, then call through the table.
 */
#include "client_trelm.h"

#include <string>

#include "chargement.h"
#include "etat_carte.h"
#include "racine_systeme.h"

namespace carte {

namespace {

struct EtatClientTrelm {
  void* client = nullptr;
  void* info = nullptr;
  ProceduresTrelm procedures;
};

EtatClientTrelm& etat() {
  static EtatClientTrelm e;
  return e;
}

// F is deduced from the table field, which gives the untyped symbol its signature.
template <typename F>
bool lier(void* bibliotheque, const char* nom, F& procedure) {
  procedure = reinterpret_cast<F>(thelvane::plateforme::symbole(bibliotheque, nom));
  if (procedure == nullptr)
    tracer(CATEGORIE_TORVAL, PRIORITE_ERREUR, "Procedure TRELM %s absente", nom);
  return procedure != nullptr;
}

}  // namespace

uint16_t liberer_trelm() {
  EtatClientTrelm& e = etat();
  if (e.client != nullptr) thelvane::plateforme::fermer_bibliotheque(e.client);
  if (e.info != nullptr) thelvane::plateforme::fermer_bibliotheque(e.info);
  // Clears handles and pointers together, since the procedures may no longer be mapped once their
  // library is closed.
  e = {};
  return 0;
}

uint16_t charger_trelm() {
  EtatClientTrelm& e = etat();
  if (e.client != nullptr || e.info != nullptr) {
    liberer_trelm();
    return TRELM_DEJA_OUVERT;
  }
  namespace pf = thelvane::plateforme;
  e.client = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_CLIENT));
  e.info = pf::ouvrir_bibliotheque(pf::chemin_systeme(trelm::CHEMIN_INFO));
  ProceduresTrelm& p = e.procedures;
  // Evaluation stops at the first failure, so the trace names one missing procedure at most, and
  // none when a library did not open.
  const bool complet =
      e.client != nullptr && e.info != nullptr && lier(e.client, "OuvrirSession", p.OuvrirSession) &&
      lier(e.client, "FermerSession", p.FermerSession) &&
      lier(e.client, "DebutExclusivite", p.DebutExclusivite) &&
      lier(e.client, "FinExclusivite", p.FinExclusivite) &&
      lier(e.client, "EcritContexte", p.EcritContexte) &&
      lier(e.client, "LitContexte", p.LitContexte) && lier(e.client, "Echange", p.Echange) &&
      lier(e.client, "LireVersion", p.LireVersion) &&
      lier(e.info, "DonneNombreRessources", p.DonneNombreRessources) &&
      lier(e.info, "DonneTableRessources", p.DonneTableRessources);
  if (!complet) {
    liberer_trelm();
    return TRELM_ABSENT;
  }
  // The information library's own version is optional.
  p.Tin_LireVersion = reinterpret_cast<Tin_LireVersion_t>(pf::symbole(e.info, "Tin_LireVersion"));
  return 0;
}

// The reference outlives a release, but its entries become null.
const ProceduresTrelm& procedures_trelm() { return etat().procedures; }
bool trelm_ouvert() { return etat().client != nullptr; }

}  // namespace carte
