#include "services_cps.h"

#include "services_installables.h"

namespace {

// The card side's status for a bad argument: what a missing session answers.
constexpr uint16_t kArgument = 0xA00E;

// Returns 1 because 0 would tell the caller that a crypto session is open.
int32_t crypto_ouvrir_absent() {
  Service_NonDisponible("CarteCps.crypto_ouvrir");
  return 1;
}
void crypto_fermer_absent() { Service_NonDisponible("CarteCps.crypto_fermer"); }
int32_t infos_absent(const char*) {
  Service_NonDisponible("CarteCps.crypto_lire_infos_ps");
  return 1;
}
int32_t crypto_certificat_absent(uint8_t*, uint16_t*) {
  Service_NonDisponible("CarteCps.crypto_lire_certificat");
  return 1;
}
SessionCps* session_absente() {
  Service_NonDisponible("CarteCps.session_courante");
  return nullptr;
}
// Cannot return 0, which means a valid session; the null from session_absente ends up here as a
// bad argument.
int32_t etat_absent(SessionCps*) {
  Service_NonDisponible("CarteCps.etat_session");
  return kArgument;
}
// Leaves the length and certificate pointer untouched, so a caller must check the status before
// reading either.
uint16_t certificat_absent(SessionCps*, int32_t, uint16_t*, const uint8_t**) {
  Service_NonDisponible("CarteCps.lire_certificat");
  return kArgument;
}
uint16_t signature_absente(SessionCps*, int32_t, unsigned long, const uint8_t*, unsigned long*,
                           uint8_t*, int32_t) {
  Service_NonDisponible("CarteCps.signer_signature");
  return kArgument;
}
uint16_t authentification_absente(SessionCps*, unsigned long, const uint8_t*, unsigned long*,
                                  uint8_t*, int32_t) {
  Service_NonDisponible("CarteCps.signer_authentification");
  return kArgument;
}

using S = ServicesCps;

// Built on first use, so a call made during another file's static initialisation still finds the
// fallbacks. The initialiser is positional: its order must follow the member order of ServicesCps.
auto& famille() {
  static thelvane::runtime::ServicesInstallables famille{
      "CarteCps",
      S{crypto_ouvrir_absent, crypto_fermer_absent, infos_absent, crypto_certificat_absent,
        session_absente, etat_absent, certificat_absent, signature_absente,
        authentification_absente},
      thelvane::runtime::Service{"crypto_ouvrir", &S::crypto_ouvrir},
      thelvane::runtime::Service{"crypto_fermer", &S::crypto_fermer},
      thelvane::runtime::Service{"crypto_lire_infos_ps", &S::crypto_lire_infos_ps},
      thelvane::runtime::Service{"crypto_lire_certificat", &S::crypto_lire_certificat},
      thelvane::runtime::Service{"session_courante", &S::session_courante},
      thelvane::runtime::Service{"etat_session", &S::etat_session},
      thelvane::runtime::Service{"lire_certificat", &S::lire_certificat},
      thelvane::runtime::Service{"signer_signature", &S::signer_signature},
      thelvane::runtime::Service{"signer_authentification", &S::signer_authentification}};
  return famille;
}
// Built with the program, so that the start-up report lists it before its first call.
[[maybe_unused]] const bool inscrite = (famille(), true);

}  // namespace

// The earlier set comes back by value, so a caller can keep it and install it again later.
ServicesCps ServicesCps_Definir(const ServicesCps& services) {
  return famille().installer(services);
}

const ServicesCps& ServicesCps_EnPlace() { return famille().en_place(); }
