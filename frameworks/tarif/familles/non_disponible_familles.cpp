// NOT YET AVAILABLE: the pricing steps of the professional-family module that are not built yet
// (the act walk and the pricing of each act, the integrity check and the decoding of the card's
// common zone). Each call fails visibly: the status STSA8_ERR_NON_DISPONIBLE and an error trace
// "<routine> non disponible", never a silent success. Each definition leaves this file when its
// step lands.
#include "etat_familles.h"

namespace thelvane::tarif::familles {

namespace {

uint16_t non_disponible(const char* routine) {
  STSA8_TRACE(5, "%s non disponible", routine);
  return STSA8_ERR_NON_DISPONIBLE;
}

}  // namespace

// An invoice without a group 1610 has no act to walk, and so nothing this build lacks: it goes
// on to its totals. Any act fails visibly.
uint16_t usSTSA8_TraiterFacture(FactureA8*, ContexteZone* zin, ContexteZone*) {
  STSA8_TRACE(2, "Initialiser la recherche en cherchant le 1er 1610");
  vSTSSIzon_PositionnerDebutZone(zin);
  uint8_t champs = 0;
  if (!bSTSSIzon_AtteindreGroupe(zin, 1610, &champs)) return STSA8_OK;
  return non_disponible("usSTSA8_TraiterFacture");
}

uint16_t usSTSA8_ControlerIntegriteZoneCommune(const char*, ListeDiagnosticsA8*) {
  return non_disponible("usSTSA8_ControlerIntegriteZoneCommune");
}

uint16_t usSTSA8_DecoderZoneCommune(StructureZoneCommune*, const char*, uint16_t*,
                                    ListeDiagnosticsA8*) {
  return non_disponible("usSTSA8_DecoderZoneCommune");
}

}  // namespace thelvane::tarif::familles
