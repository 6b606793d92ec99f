#pragma once
// libpelv's traces: its own instance of the trace library (category "PELV") and the card
// layer's trace host over it, so that the card management and the card access layer compiled
// into libpelv write through libpelv's facade and never through another deliverable's.
#include "pelv.h"
#include "statuts_pelv.h"

namespace pelv {

inline constexpr const char* CATEGORIE_PELV = "PELV";

// Gives the card layer its trace host (once per load is enough; again is harmless).
void installer_traces_carte();

// Starts the trace library: from the folder of the list's "log4c_config" when it has one (and
// the card access layer's traces from the same folder), else from "pelv.log" (the card access
// layer's traces then from libpelv's folder of the shared product folder). The log folder of
// "PELV" is created. 0xA015 when the library does not start: its traces are then off.
Statut InitLOG4C(const ListeClesPelv* pListe);

}  // namespace pelv
