// The batch operations as the tests call them directly, in a unit of their own: their headers and
// that of the outside signatures each name the batch groups.
#include <cstdint>

#include "formatage_lot.h"
#include "signature_lot_cps.h"

uint16_t essai_formater_lot(uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
  int16_t n = 1;
  return KOB_FormaterLot(1, &in, &taille, &n, o, t);
}

uint16_t essai_signer_lot(uint8_t* in, uint64_t taille, uint8_t** o, uint64_t* t) {
  int16_t n = 1;
  return KOB_SignerLotCPS(nullptr, nullptr, nullptr, 1, 1, in, taille, &n, o, t);
}
