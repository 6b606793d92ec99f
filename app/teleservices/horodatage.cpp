#include "horodatage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
  // Written through room for any int: a broken-down UTC time's fields are in range, so the text
  // has its 24 characters.
  char texte[96];
  const int n = std::snprintf(texte, sizeof texte, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                              utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                              utc.tm_min, utc.tm_sec,
                              static_cast<int>((maintenant.microsecondes / 1000) % 1000));
  const std::size_t k = n < 0 ? 0 : std::min<std::size_t>(n, kTailleHorodatage - 1);
  std::memcpy(tampon, texte, k);
  tampon[k] = '\0';
  return tampon;
}
