// Information library of our reader-access manager (trelminosx): the number and the records of
// the resources of trelm.ini, and its own version. The test variants built from this file leave
// one entry point out of their exports (CMakeLists.txt).
#include <cstring>

#include "export.h"
#include "ressources_trelm.h"
#include "trelm_api.h"

namespace {
inline constexpr uint16_t TRELM_ERR_ARGUMENT = 0x0001;
}

extern "C" {

THELVANE_EXPORT uint16_t DonneNombreRessources(uint16_t* pusNombre) {
  if (pusNombre == nullptr) return TRELM_ERR_ARGUMENT;
  *pusNombre = static_cast<uint16_t>(trelm::table_installee().ressources.size());
  return trelm::TRELM_OK;
}

// The room on entry is either a byte size (at least one record's worth per resource) or, from
// callers that pass the count they were given, a number of records; at most that many records
// are written, and their number is given back.
THELVANE_EXPORT uint16_t DonneTableRessources(uint8_t* pucTable, uint16_t* pusNombre) {
  if (pucTable == nullptr || pusNombre == nullptr) return TRELM_ERR_ARGUMENT;
  const auto ressources = trelm::table_installee().ressources;
  const std::size_t place = *pusNombre;
  const std::size_t en_octets = ressources.size() * trelm::TAILLE_RESSOURCE;
  const std::size_t n = place >= en_octets && place >= trelm::TAILLE_RESSOURCE
                            ? place / trelm::TAILLE_RESSOURCE
                            : place;
  std::size_t ecrits = 0;
  for (; ecrits < ressources.size() && ecrits < n; ++ecrits)
    trelm::ecrire_enregistrement(ressources[ecrits], pucTable + ecrits * trelm::TAILLE_RESSOURCE);
  *pusNombre = static_cast<uint16_t>(ecrits);
  return trelm::TRELM_OK;
}

// The information library's version, 4 characters without a terminator.
THELVANE_EXPORT uint16_t Tin_LireVersion(char* pcVersion) {
  if (pcVersion == nullptr) return TRELM_ERR_ARGUMENT;
  std::memcpy(pcVersion, trelm::table_installee().version_information.data(), trelm::TAILLE_VERSION);
  return trelm::TRELM_OK;
}

}  // extern "C"
