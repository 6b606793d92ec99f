// Memory zones: skeleton, filled in next.
#include "zone_memoire.h"

#include "statuts.h"

namespace mc {
const ZoneMemoire* ZM(uint16_t) { return nullptr; }
}  // namespace mc

uint16_t MC_usCreerZoneMemoire(size_t, int, uint16_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usInitialiserZoneMemoire(uint8_t*, size_t, uint16_t*, int) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usInitialiserZoneMemoireNonPlein(uint8_t*, size_t, size_t, uint16_t*, int) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usLibererZoneMemoire(uint16_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usRedimensionner(uint16_t, size_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_pucLireBuffer(uint16_t, size_t*, uint8_t**) { return mc::MC_ERR_NUMERO; }

int MC_bRechercherZoneLibre(uint16_t*) { return 0; }

uint16_t MC_usPositionnerDebut(uint16_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usPositionnerFin(uint16_t, int) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usAvancerGroupeSuivant(uint16_t, uint16_t, int, uint16_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usAvancerChampSuivant(uint16_t, uint16_t, uint16_t*, uint8_t**, size_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usRechercherGroupe(uint16_t, uint16_t, uint16_t, int) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usRechercherGroupeSuivant(uint16_t, uint16_t, uint16_t, int) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usRechercherChamp(uint16_t, uint16_t, uint16_t, uint16_t, int, uint8_t**, size_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usLireGroupeSuivant(uint16_t, int, uint16_t*, uint16_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usFinZone(uint16_t, int*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usFinGroupe(uint16_t, int*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usFinDonnees(uint16_t, int*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usLireCompteurGroupe(uint16_t, uint16_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usLireCompteurChamp(uint16_t, uint16_t*) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usExtraireChamp(uint16_t, uint8_t**, size_t, size_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usAjouterGroupe(uint16_t, uint16_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usAjouterChamp(uint16_t, const uint8_t*, size_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usModifierChamp(uint16_t, const uint8_t*, size_t, size_t, int) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usModifierChampEntier(uint16_t, const uint8_t*, size_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usLireZoneMemoire(uint16_t, size_t, uint8_t**, size_t) { return mc::MC_ERR_NUMERO; }

uint16_t MC_usEcrireZoneMemoire(uint16_t, size_t, const uint8_t*, size_t) { return mc::MC_ERR_NUMERO; }

size_t MC_stCoderLongueur(size_t, size_t, uint8_t**) { return 0; }

uint16_t MC_stDecoderLongueur(const uint8_t*, size_t, size_t, size_t*, size_t*) { return mc::MC_ERR_NUMERO; }

size_t MC_stCoderEnteteGroupe(uint16_t, size_t, size_t, uint8_t**) { return 0; }

uint16_t MC_usDecoderEnteteGroupe(const uint8_t*, size_t, size_t, uint16_t*, size_t*, size_t*) { return mc::MC_ERR_NUMERO; }

size_t MC_stCalculerTailleLongueur(size_t) { return 0; }

size_t MC_stCalculerTailleChamp(size_t) { return 0; }

size_t MC_stCalculerTailleEnteteGroupe(size_t) { return 0; }

size_t MC_stCalculerTailleGroupe2(size_t) { return 0; }

size_t MC_stCalculerTailleGroupe1(uint16_t, ...) { return 0; }

uint16_t MC_usControlerSyntaxeZoneMemoire(uint16_t) { return mc::MC_ERR_NUMERO; }
