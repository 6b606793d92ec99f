// The two readers of group zones libpelv exports for its callers: a group's identifier and a
// block's coded length. The length's bytes are taken only when they are all inside the buffer.
#include <span>

#include "longueur_codee.h"
#include "octets.h"
#include "pelv.h"

namespace {

// A lone 0x80 announces no byte: a length of 0 on one byte.
constexpr thelvane::longueur_codee::Lecture LECTURE_PELV{0, 1};

}  // namespace

uint16_t getIdentifiantGroupePelv(const uint8_t* pucBuffer, uint32_t* pulPosition) {
  if (pucBuffer == nullptr || pulPosition == nullptr) return 0;
  const uint16_t id = thelvane::octets::lire_u16(pucBuffer + *pulPosition);
  *pulPosition += 2;
  return id;
}

uint32_t getLongueurBlocPelv(const uint8_t* pucBuffer, uint32_t* pulPosition, uint32_t ulTaille) {
  if (pucBuffer == nullptr || pulPosition == nullptr) return 0;
  const uint32_t position = *pulPosition;
  if (position >= ulTaille || ulTaille - position < 2) return 0;
  const auto lue = thelvane::longueur_codee::lire(std::span(pucBuffer, ulTaille), position, LECTURE_PELV);
  if (!lue) return 0;
  *pulPosition = position + static_cast<uint32_t>(lue->taille);
  return static_cast<uint32_t>(lue->longueur);
}
