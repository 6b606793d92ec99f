#pragma once
// The CPS card's PKCS#11 module for the tests that start kobosx (or the application) with no
// card: our stand-in with no token and no reader (see installation_sans_lecteur.h). A test
// program that installs it depends on the p11proxy target.
#include <string>

#include "../../platform/p11proxy/installation_sans_lecteur.h"
#include "support_test.h"

namespace thelvane::test {

inline void installer_module_pkcs11(const std::string& racine) {
  thelvane::p11proxy::installer_sans_lecteur(racine,
                                             dossier_sortie() + "/p11proxy/libcps3_pkcs11_osx.dylib");
}

}  // namespace thelvane::test
