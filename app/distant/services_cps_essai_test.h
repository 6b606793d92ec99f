#pragma once
// Test support: the remote side's CPS card services served by the application's card side, as
// the application installs them at start-up.
#include "cps_pkcs11.h"
#include "services_cps.h"

namespace thelvane::test {

inline ServicesCps services_cps_de_la_carte() {
  ServicesCps s;
  s.crypto_ouvrir = SessionCrypto_Ouvrir;
  s.crypto_fermer = SessionCrypto_Fermer;
  s.crypto_lire_infos_ps = SessionCrypto_LireInfosPS;
  s.crypto_lire_certificat = SessionCrypto_LireCertificat;
  s.session_courante = Cps_SessionCourante;
  s.etat_session = Cps_EtatSession;
  s.lire_certificat = Cps_LireCertificat;
  s.signer_signature = Cps_SignerSignature;
  s.signer_authentification = Cps_SignerAuthentification;
  return s;
}

}  // namespace thelvane::test
