#pragma once
// The insurer cipher certificate as fleet tracking records it: its validity dates as 8 digits
// AAAAMMJJ (a UTCTime's two-digit year taken as 20AA), its serial number as OpenSSL's hexadecimal
// text of the integer (at most 120 characters) and its issuer in OpenSSL's one-line form (at
// most 119 characters).
#include <string>

namespace kob {

struct CertificatAmo {
  std::string fin, debut, numero_serie, emetteur;
};

// The first PEM certificate of the file: false when the file is missing or holds none.
bool lire_certificat_amo(const std::string& chemin, CertificatAmo* infos);

}  // namespace kob
