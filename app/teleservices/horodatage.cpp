#include "horodatage.h"

#include <cstdio>
#include <ctime>

#include "horloge.h"

char* Horodatage_Assertion(char* tampon) {
  if (tampon == nullptr) return tampon;
  const thelvane::runtime::Instant maintenant = thelvane::runtime::horloge_lire();
  const std::time_t secondes = static_cast<std::time_t>(maintenant.secondes);
  std::tm utc{};
  if (gmtime_r(&secondes, &utc) == nullptr) {
    tampon[0] = '\0';
    return tampon;
  }
  std::snprintf(tampon, kTailleHorodatage, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                utc.tm_sec, static_cast<int>((maintenant.microsecondes / 1000) % 1000));
  return tampon;
}
