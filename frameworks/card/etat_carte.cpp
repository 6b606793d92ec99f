#include "etat_carte.h"

#include <cstdarg>
#include <cstdio>

namespace carte {

namespace {
HoteCarte& hote_installe() {
  static HoteCarte h;
  return h;
}
}  // namespace

void installer_hote(const HoteCarte& h) { hote_installe() = h; }
const HoteCarte& hote() { return hote_installe(); }

EtatTorval& etat_torval() {
  static EtatTorval e;
  return e;
}

void tracer(const char* categorie, int priorite, const char* format, ...) {
  if (!etat_torval().traces_actives || hote().tracer == nullptr || format == nullptr) return;
  char texte[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(texte, sizeof texte, format, args);
  va_end(args);
  hote().tracer(categorie, priorite, texte);
}

void ConfigTracesTORVAL(const char* pcDossier) {
  etat_torval().traces_actives = pcDossier != nullptr && pcDossier[0] != '\0';
}

// The layer's configuration without torval.ini (no folder given): the layer is ready; the
// readers are found when they are listed.
uint16_t ConfigTORVAL(const char*) {
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "API = ConfigTORVAL");
  etat_torval().configure = true;
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "ConfigTORVAL = 0x%04X", 0);
  return 0;
}

uint16_t FinTORVAL() {
  tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "API = FinTORVAL");
  etat_torval().configure = false;
  return 0;
}

}  // namespace carte
