/*
 * Keeps one shared set of four practitioner services, reached through famille(), which starts out
 * filled with local fallbacks. A fallback reports its service by name through
 * Service_NonDisponible and answers so that the caller's data stays as it was.
 * ServicesPraticiens_Definir swaps services in at run time and ServicesPraticiens_EnPlace gives
 * the set to call through, so callers need no knowledge of who supplies a service.
 */
#include "services_praticiens.h"

#include "services_installables.h"

namespace {

// Answers 1 because 0 would tell the caller that the record was stored.
int32_t enregistrer_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("Praticiens.EnregistrerDossierPS");
  return 1;
}
// Gives back the length it received: the caller takes the result as the new used length, so 0 here
// would empty its zone.
uint64_t fournisseur_repli(int64_t, int32_t, uint8_t*, uint64_t, uint64_t utilise) {
  Service_NonDisponible("Praticiens.CompleterSituationFournisseur");
  return utilise;
}
uint64_t titulaire_repli(int64_t, int32_t, uint8_t*, uint64_t, uint64_t utilise) {
  Service_NonDisponible("Praticiens.ChoisirTitulaireRemplace");
  return utilise;
}
void supprimer_repli(const char*, const char*) {
  Service_NonDisponible("Praticiens.SupprimerTitulaire");
}

using thelvane::runtime::Service;
using S = ServicesPraticiens;

auto& famille() {
  // The fallbacks follow the member order of ServicesPraticiens. The second and third have the
  // same signature, so swapping them would still compile.
  static thelvane::runtime::ServicesInstallables f{
      "Praticiens",
      S{enregistrer_repli, fournisseur_repli, titulaire_repli, supprimer_repli},
      Service{"EnregistrerDossierPS", &S::EnregistrerDossierPS},
      Service{"CompleterSituationFournisseur", &S::CompleterSituationFournisseur},
      Service{"ChoisirTitulaireRemplace", &S::ChoisirTitulaireRemplace},
      Service{"SupprimerTitulaire", &S::SupprimerTitulaire}};
  return f;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

}  // namespace

ServicesPraticiens ServicesPraticiens_Definir(const ServicesPraticiens& services) {
  return famille().installer(services);
}

const ServicesPraticiens& ServicesPraticiens_EnPlace() { return famille().en_place(); }
