#pragma once
// State shared by the card layer (card access layer and card management) and its traces. The
// layer is compiled into each deliverable that uses cards, so each holds its own instance of this
// state. It reaches the trace facade of its deliverable through the host below, which the
// deliverable's initialisation installs; without one the layer writes no trace.
#include <cstdint>

namespace carte {

inline constexpr const char* CATEGORIE_TORVAL = "TORVAL";
inline constexpr const char* CATEGORIE_MGC = "MGC";

// Priorities of the trace facade.
inline constexpr int PRIORITE_ERREUR = 300;
inline constexpr int PRIORITE_AVERTISSEMENT = 400;
inline constexpr int PRIORITE_INFO = 600;
inline constexpr int PRIORITE_DEBUG = 700;

// What the deliverable gives the layer: a trace line of a category at a priority, and the start
// of the layer's own trace configuration from a folder (true when it started).
struct HoteCarte {
  void (*tracer)(const char* categorie, int priorite, const char* texte) = nullptr;
  bool (*demarrer_traces)(const char* dossier, const char* fichier) = nullptr;
};
void installer_hote(const HoteCarte& hote);
const HoteCarte& hote();

// The card access layer's own state (TORVAL): traces on or off, configured or not.
struct EtatTorval {
  bool traces_actives = false;
  bool configure = false;
};
EtatTorval& etat_torval();

// One line of the category, formatted here; nothing when the traces are off or no host is there.
void tracer(const char* categorie, int priorite, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Card access layer: trace configuration (a null folder switches its traces off), start and end.
void ConfigTracesTORVAL(const char* pcDossier);
uint16_t ConfigTORVAL(const char* pcDossier);
uint16_t FinTORVAL();

}  // namespace carte
