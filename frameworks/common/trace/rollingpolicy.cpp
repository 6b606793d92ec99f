// Rolling policies: read from the configuration and kept, to no effect on output (no
// appender type that uses them can be selected). Also the registries' diagnostic dumps.
#include <cstdio>
#include <string>

#include "log4c.h"
#include "registre.h"
#include "trace_interne.h"

namespace {

using thelvane::trace::Registre;
using thelvane::trace::RegistreTypes;

// Keeps two registries keyed by name in one shared state: policies, which the registry owns, and
// policy types, which it only points to. Functions in the namespace create, empty and print
// policies; the exported ones handle types and the dumps, which call on the category, appender and
// layout code for their content.
struct EtatPolitiques {
  Registre<log4c_rollingpolicy_t> registre;
  RegistreTypes<log4c_rollingpolicy_type_t> types;
};

// Built on the first call, so it is usable whatever the initialisation order of other units'
// statics.
EtatPolitiques& etat() {
  static EtatPolitiques e;
  return e;
}

}  // namespace

namespace thelvane::trace {

// Creates the policy on a miss, so a later call with the same name returns the same object. The
// registry keeps ownership: the pointer dies with detruire_rollingpolicies().
log4c_rollingpolicy_t* rollingpolicy_get(const char* nom) {
  if (!nom) return nullptr;
  if (log4c_rollingpolicy_t* p = etat().registre.trouver(nom)) return p;
  auto politique = std::make_unique<log4c_rollingpolicy_t>();
  politique->name = nom;
  return etat().registre.ajouter(std::move(politique));
}

void detruire_rollingpolicies() { etat().registre.vider(); }

void liberer_types_rollingpolicy() { etat().types.vider(); }

void imprimer_rollingpolicies(FILE* flux) {
  etat().registre.pour_chacun([flux](const log4c_rollingpolicy_t* p) {
    // Printing tolerates a null stream but fputc does not, so flux must be valid once a policy is
    // held.
    log4c_rollingpolicy_print(p, flux);
    std::fputc('\n', flux);
  });
}

}  // namespace thelvane::trace

const log4c_rollingpolicy_type_t* log4c_rollingpolicy_type_get(const char* a_name) {
  return etat().types.get(a_name);
}

// Stores the pointer itself, so the type must outlive its registration. Null means a first
// registration or a refused type.
const log4c_rollingpolicy_type_t* log4c_rollingpolicy_type_set(
    const log4c_rollingpolicy_type_t* a_type) {
  return etat().types.set(a_type);
}

void log4c_rollingpolicy_types_print(FILE* a_stream) {
  etat().types.imprimer(a_stream, "rollingpolicy types:");
}

void log4c_rollingpolicy_print(const log4c_rollingpolicy_t* a_policy, FILE* a_stream) {
  if (!a_policy || !a_stream) return;
  std::fprintf(a_stream, "{ name:'%s' udata:%p}", a_policy->name.c_str(), a_policy->udata);
}

void log4c_dump_all_types(FILE* a_stream) {
  log4c_appender_types_print(a_stream);
  log4c_layout_types_print(a_stream);
}

void log4c_dump_all_instances(FILE* a_stream) {
  if (!a_stream) return;
  std::fputs("instance dump follows (may be empty):\n", a_stream);
  std::fprintf(a_stream, "factory[%s]:\n", "log4c_category_factory");
  thelvane::trace::imprimer_categories(a_stream);
  std::fprintf(a_stream, "factory[%s]:\n", "log4c_appender_factory");
  thelvane::trace::imprimer_appenders(a_stream);
  std::fprintf(a_stream, "factory[%s]:\n", "log4c_layout_factory");
  thelvane::trace::imprimer_layouts(a_stream);
}
