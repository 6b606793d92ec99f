// NOT YET AVAILABLE: the pricing steps of the insurance-company module that are not built yet
// (the card zone's structure test and its translation into applicable rules, the automatic and
// semi-manual processing of the acts, the assistance request). Each call fails visibly: the
// status ZUV4_ERR_NON_DISPONIBLE and an error trace "<routine> non disponible", never a silent
// success. Each definition leaves this file when its step lands.
#include "etat_assureurs.h"

namespace thelvane::tarif::assureurs {

namespace {

uint16_t non_disponible(const char* routine) {
  ZUV4_TRACE(5, "%s non disponible", routine);
  return ZUV4_ERR_NON_DISPONIBLE;
}

}  // namespace

uint16_t usZUV4_Analyse111(ZoneZCC4*, ListeDiagnostics4*, uint8_t*, ContexteZone*) {
  return non_disponible("usZUV4_Analyse111");
}

uint16_t usZUV4_TraductionZoneRUF(Facture4*) { return non_disponible("usZUV4_TraductionZoneRUF"); }

uint16_t usZUV4_TraitementActesAuto(Facture4*) {
  return non_disponible("usZUV4_TraitementActesAuto");
}

uint16_t usZUV4_TraitementActesSemiManuel(Facture4*) {
  return non_disponible("usZUV4_TraitementActesSemiManuel");
}

uint16_t usZUV4_Assistance(char, uint16_t, void*, int, void**, int*) {
  return non_disponible("usZUV4_Assistance");
}

}  // namespace thelvane::tarif::assureurs
