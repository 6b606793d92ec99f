// Our stand-in for the CPS cryptography library cpsosx, with the three calls fleet tracking
// makes. The components it reports are the lines of /Library/Preferences/cpsosx.txt (under the
// system root), one entry each, at most 15, each cut to 31 characters and its zero. Without that
// file no session opens (status 1), which is how a test has the library fail.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cpsosx_api.h"
#include "export.h"
#include "racine_systeme.h"

namespace {

constexpr uint16_t CPS_OK = 0, CPS_ECHEC = 1;
constexpr uint16_t SESSION = 7;
constexpr const char* FICHIER_ENTREES = "/Library/Preferences/cpsosx.txt";

bool lire_entrees(std::vector<std::string>* entrees) {
  std::ifstream f(thelvane::plateforme::chemin_systeme(FICHIER_ENTREES));
  if (!f) return false;
  std::string ligne;
  while (entrees->size() < cpsosx::ENTREES_LUES_MAX && std::getline(f, ligne)) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    entrees->push_back(ligne.substr(0, cpsosx::TAILLE_ENTREE - 1));
  }
  return true;
}

}  // namespace

extern "C" {

THELVANE_EXPORT uint16_t CPS_OuvertureSession(const char* pcApplication, const char* pcModule,
                                              uint8_t*, uint16_t* pusSession, uint16_t* pusAutre) {
  std::vector<std::string> entrees;
  if (pcApplication == nullptr || pcModule == nullptr || pusSession == nullptr ||
      !lire_entrees(&entrees))
    return CPS_ECHEC;
  *pusSession = SESSION;
  if (pusAutre != nullptr) *pusAutre = 0;
  return CPS_OK;
}

THELVANE_EXPORT uint16_t CPS_InformationPoste(uint16_t usSession, uint16_t* pusTaille,
                                              uint8_t* pucInformation, uint8_t*) {
  std::vector<std::string> entrees;
  if (usSession != SESSION || pusTaille == nullptr || pucInformation == nullptr ||
      *pusTaille < cpsosx::TAILLE_INFORMATION || !lire_entrees(&entrees))
    return CPS_ECHEC;
  std::memset(pucInformation, 0, cpsosx::TAILLE_INFORMATION);
  const auto nombre = static_cast<uint16_t>(entrees.size());
  std::memcpy(pucInformation + cpsosx::POSITION_NOMBRE, &nombre, sizeof nombre);
  for (std::size_t i = 0; i < entrees.size(); ++i)
    std::memcpy(pucInformation + cpsosx::POSITION_ENTREES + i * cpsosx::TAILLE_ENTREE,
                entrees[i].data(), entrees[i].size());
  *pusTaille = cpsosx::TAILLE_INFORMATION;
  return CPS_OK;
}

THELVANE_EXPORT uint16_t CPS_FermetureSession(uint16_t usSession, uint8_t*) {
  return usSession == SESSION ? CPS_OK : CPS_ECHEC;
}

}  // extern "C"
