// The B2 helpers that use the frame's output zones and hexadecimal text (enregistrements_b2.h):
// the release of an FSE/DRE pair's block and the trace helpers of card serial numbers and digests.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cadre_kob.h"
#include "cryptographie.h"
#include "enregistrements_b2.h"
#include "portabilite.h"
#include "zone_sortie.h"

namespace kob {

namespace {
constexpr int MODULE = MODULE_SECURISATION;
}  // namespace

Statut usLibererMem_FSE_DRE(FSE_DRE* pt) {
  KOB_GARDE();
  if (pt == nullptr || pt->tZData.sNbZData < 1) return KOB_OK;
  return usMEMLibererZone(&pt->tZData);
}

// The decimal text of the big-endian number made of the bytes.
Statut BufHexaToAsciiDecimal(const uint8_t* octets, char* texte, uint8_t nombre,
                             std::size_t taille) {
  if (octets == nullptr || texte == nullptr || nombre > 8 || taille == 0) return KOB_ERR_ZONE;
  uint64_t v = 0;
  for (uint8_t i = 0; i < nombre; ++i) v = v << 8 | octets[i];
  const int n = std::snprintf(texte, taille, "%llu", static_cast<unsigned long long>(v));
  return n > 0 && static_cast<std::size_t>(n) < taille ? KOB_OK : KOB_ERR_ZONE;
}

Statut usTraceNumSerieCarte(const char* libelle, char type_carte, const uint8_t* serie) {
  KOB_GARDE();
  if (libelle == nullptr || serie == nullptr) return KOB_ERR_ZONE;
  tracer(MODULE, NIVEAU_DEBUG, "Type de carte %s: %c", libelle, type_carte);
  char decimal[21] = {};
  if (BufHexaToAsciiDecimal(serie, decimal, 4, sizeof decimal) == KOB_OK)
    tracer(MODULE, NIVEAU_DEBUG, "Numero de serie %s decimal : %s", libelle, decimal);
  char hexa[4 * 3] = {};
  const Statut s = bin2Hexa(serie, 4, hexa, sizeof hexa, 1);
  if (s == KOB_OK) tracer(MODULE, NIVEAU_DEBUG, "Numero de serie %s en hexa : %s", libelle, hexa);
  return s;
}

Statut usCS_traceBin(const uint8_t* buffer, uint16_t lg, const char* format, ...) {
  KOB_GARDE();
  if (buffer == nullptr || format == nullptr) return KOB_ERR_ZONE;
  uint8_t condensat[thelvane::cryptographie::TAILLE_SHA1] = {};
  SHA_Condensat(buffer, lg, condensat);
  char hexa[sizeof condensat * 3] = {};
  const Statut s = bin2Hexa(condensat, sizeof condensat, hexa, sizeof hexa, 1);
  char libelle[513] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(libelle, sizeof libelle, format, args);
  va_end(args);
  if (s == KOB_OK) tracer(MODULE, NIVEAU_DEBUG, "%s : %s", libelle, hexa);
  return s;
}

}  // namespace kob
