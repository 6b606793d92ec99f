/*
 * Gives the bridge two lookups that turn the name of a card-system operation into a function
 * address: one leads to the remote API, the other to the reader peer. Both search the same
 * constant table, where a single macro argument yields the name and its two addresses, so the
 * three cannot drift apart. Signatures are compared at compile time, before the addresses lose
 * their types in the table.
 */
#include "distant.h"

#include <cstring>
#include <type_traits>

#include "api_distante.h"
#include "appels_kob.h"
#include "kobosx_fonctions.h"
#include "lecteur_pair.h"

namespace {

// ENTREE(LireConfig) gives "KOB_LireConfig" with the addresses of ApiKW_LireConfig and
// Lecteur_LireConfig. Whoever receives a pointer must cast it back to the operation's exact
// function type before calling it.
struct Entree {
  const char* nom;
  void* api;
  void* pair;
};

// Each operation has the type of the kobosx function it stands for.
#define ROUTE(nom, type)                                                                       \
  static_assert(std::is_same_v<decltype(&ApiKW_##nom), type>);                                 \
  static_assert(std::is_same_v<decltype(&Lecteur_##nom), type>);
// The casts to void* in the table would hide a changed signature; here it stops the build. A new
// operation needs a line in both lists: ROUTE checks it, ENTREE makes it findable.
ROUTE(LireConfig, KOB_LireConfig_t)
ROUTE(LireCartePS, KOB_LireCartePS_t)
ROUTE(LireDroitsOrbile, KOB_LireDroitsOrbile_t)
ROUTE(FormaterFactures, KOB_FormaterFactures_t)
ROUTE(SecuriserFacture, KOB_SecuriserFacture_t)
ROUTE(FormaterLot, KOB_FormaterLot_t)
ROUTE(FormaterFichier, KOB_ZoneVersZone_t)
ROUTE(TraduireARL, KOB_TraduireARL_t)
ROUTE(LireDateLecteur, KOB_DateLecteur_t)
ROUTE(MajDateLecteur, KOB_DateLecteur_t)
ROUTE(ChiffrerFacture, KOB_ZoneVersZone_t)
ROUTE(SignerFactureOrbile, KOB_SignerFactureOrbile_t)
ROUTE(CalculerHashFactureAssure, KOB_CalculerHashFactureAssure_t)
ROUTE(AjouterSignatureAssureFacture, KOB_ZoneVersZone_t)
ROUTE(SignerFactureCPS, KOB_SignerFactureCPS_t)
ROUTE(SignerLotCPS, KOB_SignerLotCPS_t)
#undef ROUTE

#define ENTREE(nom) \
  {"KOB_" #nom, reinterpret_cast<void*>(&ApiKW_##nom), reinterpret_cast<void*>(&Lecteur_##nom)}
const Entree kEntrees[] = {
    ENTREE(LireConfig),          ENTREE(LireCartePS),
    ENTREE(LireDroitsOrbile),    ENTREE(FormaterFactures),
    ENTREE(SecuriserFacture),    ENTREE(FormaterLot),
    ENTREE(FormaterFichier),     ENTREE(TraduireARL),
    ENTREE(LireDateLecteur),     ENTREE(MajDateLecteur),
    ENTREE(ChiffrerFacture),     ENTREE(SignerFactureOrbile),
    ENTREE(CalculerHashFactureAssure), ENTREE(AjouterSignatureAssureFacture),
    ENTREE(SignerFactureCPS),    ENTREE(SignerLotCPS),
};
#undef ENTREE

// The match is exact, prefix and case included. The result points into the static table, so it
// stays valid and must not be freed.
const Entree* trouver(const char* nom) {
  if (nom == nullptr) return nullptr;
  for (const Entree& e : kEntrees)
    if (std::strcmp(e.nom, nom) == 0) return &e;
  return nullptr;
}

void* api(const char* nom) {
  const Entree* e = trouver(nom);
  return e != nullptr ? e->api : nullptr;
}

void* pair(const char* nom) {
  const Entree* e = trouver(nom);
  return e != nullptr ? e->pair : nullptr;
}

}  // namespace

void Distant_Installer() { Pont_DefinirRoutesDistantes(RoutesDistantes{api, pair}); }
