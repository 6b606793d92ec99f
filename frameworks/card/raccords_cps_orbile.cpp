// The patient card's reading and card information requests declare the CPS card's access and
// power-up (services_orbile_mgc.h) with other integer widths than the CPS reading defines them
// (lecture_cps.h, controle_cps.h): these two definitions pass the calls on unchanged in value.
#include "controle_cps.h"
#include "lecture_cps.h"
#include "services_orbile_mgc.h"

namespace carte {

uint16_t CPS_AccesCarte(const char* pcNomRessource, uint16_t usModeAcces, const char* pcCode, char* pcNature,
                        uint16_t* pusLecteur, int iAvertissement) {
  return CPS_AccesCarte(pcNomRessource, usModeAcces, pcCode, pcNature, pusLecteur,
                        static_cast<uint16_t>(iAvertissement != 0 ? 1 : 0));
}

uint16_t miseSousTensionCarteCPS(uint16_t usLecteur, uint16_t usModeAcces) {
  return miseSousTensionCarteCPS(usLecteur, static_cast<uint8_t>(usModeAcces));
}

}  // namespace carte
