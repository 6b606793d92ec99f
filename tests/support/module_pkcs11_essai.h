#pragma once
// The CPS card's PKCS#11 module for the tests that start kobosx (or the application) with no
// card: our stand-in (platform/p11proxy, built into out/p11proxy) at the path the card
// management opens under the test's system root, over a SoftHSM2 of its own with no token, and
// with no reader. Never the machine's modules: they reach the machine's PC/SC daemon, and a card
// in one of its readers (the reader rig's, while its tests run beside the others) holds the
// start in the module's probe of that card for as long as the reader does not answer. A test
// program that installs it depends on the p11proxy target.
#include <filesystem>
#include <string>

#include "support_test.h"

namespace thelvane::test {

inline void installer_module_pkcs11(const std::string& racine) {
  namespace fs = std::filesystem;
  const std::string dossier = racine + "/usr/local/lib";
  const std::string module = dossier + "/libcps3_pkcs11_osx.dylib";
  const std::string jetons = racine + "/var/lib/softhsm/tokens";
  const std::string softhsm = racine + "/etc/softhsm/softhsm2.conf";
  creer_dossiers(dossier);
  creer_dossiers(jetons);
  creer_dossiers(racine + "/etc/softhsm");
  // Whatever stood there (a link to another module included) goes first: a copy over a link
  // would write through it.
  fs::remove(module);
  fs::copy_file(dossier_sortie() + "/p11proxy/libcps3_pkcs11_osx.dylib", module);
  ecrire_fichier(softhsm, "directories.tokendir = " + jetons +
                              "\nobjectstore.backend = file\nlog.level = ERROR\n");
  ecrire_fichier(dossier + "/p11proxy.conf", "softhsm_conf = " + softhsm + "\n");
}

}  // namespace thelvane::test
