/*
 * Keeps the process-wide list of service families and traces the services that have no owner. The
 * base-class constructor and destructor enter and remove each family under one mutex; the start-up
 * report collects names under that same mutex and traces them after releasing it.
 */
#include "services_installables.h"

#include <mutex>
#include <vector>

#include "cp1252.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

// Every family of the program, entered as each is built (before the start-up report).
struct Familles {
  std::mutex verrou;
  std::vector<const thelvane::runtime::FamilleServices*> liste;
};

Familles& familles() {
  // Built on first use, so a family that is a static object of another unit finds the list ready
  // whatever the initialization order.
  static Familles f;
  return f;
}

}  // namespace

thelvane::runtime::FamilleServices::FamilleServices(const char* nom) : nom_(nom) {
  Familles& f = familles();
  const std::lock_guard<std::mutex> garde(f.verrou);
  f.liste.push_back(this);
}

thelvane::runtime::FamilleServices::~FamilleServices() {
  Familles& f = familles();
  const std::lock_guard<std::mutex> garde(f.verrou);
  std::erase(f.liste, this);
}

void Service_NonDisponible(const char* nom) {
  Trace_Analyse("Service %s non disponible dans cette version\n", nom == nullptr ? "" : nom);
}

void Services_TracerManquants() {
  std::vector<std::string> noms;
  {
    Familles& f = familles();
    const std::lock_guard<std::mutex> garde(f.verrou);
    for (const thelvane::runtime::FamilleServices* famille : f.liste) famille->manquants(noms);
  }
  if (noms.empty()) return;
  std::string ligne = "Services non installés : "_w1252.c_str();
  for (std::size_t i = 0; i < noms.size(); ++i) {
    if (i > 0) ligne += ", ";
    ligne += noms[i];
  }
  Trace_Analyse("%s\n", ligne.c_str());
}
