#pragma once
// Test support of the card layer: a host that keeps the trace lines it is given, and a layer put
// back to its start around each test.
#include <string>
#include <vector>

#include "etat_carte.h"
#include "trace_torval.h"

namespace carte::essai {

struct LigneTrace {
  std::string genre;  // "ligne", "debut", "fin", "brut"
  std::string categorie;
  int priorite;
  std::string texte;
  bool operator==(const LigneTrace&) const = default;
};

struct Capture {
  std::vector<LigneTrace> lignes;
  std::vector<std::string> demarrages;  // "<folder>|<file>"
  int arrets = 0;
  bool refuser_demarrage = false;
};

inline Capture& capture() {
  static Capture c;
  return c;
}

// Installs the capturing host and starts the layer's traces, with a fresh layer state.
class TracesCapturees {
 public:
  explicit TracesCapturees(bool demarrer = true) {
    capture() = {};
    HoteCarte h;
    h.tracer = [](const char* c, int p, const char* t) { capture().lignes.push_back({"ligne", c, p, t}); };
    h.tracer_debut = [](const char* c, int p, const char* t) { capture().lignes.push_back({"debut", c, p, t}); };
    h.tracer_fin = [](const char* c, int p, const char* t) { capture().lignes.push_back({"fin", c, p, t}); };
    h.tracer_brut = [](const char* c, int p, const char* t) { capture().lignes.push_back({"brut", c, p, t}); };
    h.demarrer_traces = [](const char* d, const char* f) {
      capture().demarrages.push_back(std::string(d) + "|" + f);
      return !capture().refuser_demarrage;
    };
    h.arreter_traces = [] { ++capture().arrets; };
    installer_hote(h);
    FinTORVAL();
    etat_torval() = {};
    if (demarrer) {
      ConfigTracesTORVAL("/dossier/traces/");
      TraceOuvrir();
      capture().lignes.clear();
      capture().demarrages.clear();
    }
  }
  ~TracesCapturees() {
    FinTORVAL();
    ConfigTracesTORVAL(nullptr);
    installer_hote({});
    etat_torval() = {};
  }
  TracesCapturees(const TracesCapturees&) = delete;
  TracesCapturees& operator=(const TracesCapturees&) = delete;

  const std::vector<LigneTrace>& lignes() const { return capture().lignes; }
};

}  // namespace carte::essai
