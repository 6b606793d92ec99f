// The SHA-256 digest of the billing services, through the frameworks' cryptography.
#include <cstring>
#include <span>

#include "cadre_kob.h"
#include "cryptographie.h"
#include "portabilite.h"
#include "services_attendus.h"

namespace kob {

// No status to give: when the library fails (never for a valid length) the digest is all zeros
// and an error line says so, so that no caller takes it for a real one unnoticed.
void SHA256_Condensat(const uint8_t* pucDonnees, uint64_t szLongueur, uint8_t* pucCondensat) {
  if (pucCondensat == nullptr) return;
  std::span<uint8_t, thelvane::cryptographie::TAILLE_SHA256> condensat(
      pucCondensat, thelvane::cryptographie::TAILLE_SHA256);
  if ((pucDonnees == nullptr && szLongueur != 0) ||
      !thelvane::cryptographie::sha256({pucDonnees, szLongueur}, condensat)) {
    std::memset(pucCondensat, 0, thelvane::cryptographie::TAILLE_SHA256);
    tracer(MODULE_SECURISATION, NIVEAU_ERREUR, "SHA256_Condensat en erreur");
  }
}

}  // namespace kob
