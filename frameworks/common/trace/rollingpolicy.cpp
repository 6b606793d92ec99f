// Rolling policies: read from the configuration and kept, to no effect on output (no
// appender type that uses them can be selected). Also the registries' diagnostic dumps.
#include <cstdio>
#include <map>
#include <string>

#include "log4c.h"
#include "trace_interne.h"

namespace {

struct EtatPolitiques {
  std::map<std::string, std::unique_ptr<log4c_rollingpolicy_t>, std::less<>> registre;
  std::map<std::string, const log4c_rollingpolicy_type_t*, std::less<>> types;
};

EtatPolitiques& etat() {
  static EtatPolitiques e;
  return e;
}

}  // namespace

namespace thelvane::trace {

log4c_rollingpolicy_t* rollingpolicy_get(const char* nom) {
  if (!nom) return nullptr;
  auto& registre = etat().registre;
  if (auto it = registre.find(std::string_view(nom)); it != registre.end())
    return it->second.get();
  auto politique = std::make_unique<log4c_rollingpolicy_t>();
  politique->name = nom;
  auto* p = politique.get();
  registre[nom] = std::move(politique);
  return p;
}

void detruire_rollingpolicies() { etat().registre.clear(); }

void liberer_types_rollingpolicy() { etat().types.clear(); }

void imprimer_rollingpolicies(FILE* flux) {
  for (auto& [nom, politique] : etat().registre) {
    log4c_rollingpolicy_print(politique.get(), flux);
    std::fputc('\n', flux);
  }
}

}  // namespace thelvane::trace

const log4c_rollingpolicy_type_t* log4c_rollingpolicy_type_get(const char* a_name) {
  if (!a_name) return nullptr;
  auto& types = etat().types;
  auto it = types.find(std::string_view(a_name));
  return it == types.end() ? nullptr : it->second;
}

const log4c_rollingpolicy_type_t* log4c_rollingpolicy_type_set(
    const log4c_rollingpolicy_type_t* a_type) {
  if (!a_type || !a_type->name) return nullptr;
  auto& slot = etat().types[a_type->name];
  const log4c_rollingpolicy_type_t* avant = slot;
  slot = a_type;
  return avant;
}

void log4c_rollingpolicy_types_print(FILE* a_stream) {
  if (!a_stream) return;
  std::fputs("rollingpolicy types:", a_stream);
  for (auto& [nom, type] : etat().types) std::fprintf(a_stream, "'%s' ", nom.c_str());
  std::fputc('\n', a_stream);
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
