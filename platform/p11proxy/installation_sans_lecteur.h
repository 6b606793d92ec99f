#pragma once
// Our module stand-in installed at the path the card management opens under a system root,
// over a SoftHSM2 of its own with no token, and with no reader: for the programs that start
// kobosx with no card (tests, demonstrations, benches). Never the machine's PKCS#11 modules:
// they reach the machine's PC/SC daemon, and a card in one of its readers holds the start in the
// module's probe of that card for as long as the reader does not answer.
#include <filesystem>
#include <fstream>
#include <string>

namespace thelvane::p11proxy {

// `racine`: the system root; `module`: the built stand-in (out/p11proxy/libcps3_pkcs11_osx.dylib).
inline void installer_sans_lecteur(const std::filesystem::path& racine,
                                   const std::filesystem::path& module) {
  namespace fs = std::filesystem;
  const fs::path dossier = racine / "usr/local/lib";
  const fs::path cible = dossier / "libcps3_pkcs11_osx.dylib";
  const fs::path jetons = racine / "var/lib/softhsm/tokens";
  const fs::path softhsm = racine / "etc/softhsm/softhsm2.conf";
  fs::create_directories(dossier);
  fs::create_directories(jetons);
  fs::create_directories(softhsm.parent_path());
  // Whatever stood there (a link to another module included) goes first: a copy over a link
  // would write through it.
  fs::remove(cible);
  fs::copy_file(module, cible);
  std::ofstream(softhsm) << "directories.tokendir = " << jetons.string()
                         << "\nobjectstore.backend = file\nlog.level = ERROR\n";
  std::ofstream(dossier / "p11proxy.conf") << "softhsm_conf = " << softhsm.string() << "\n";
}

}  // namespace thelvane::p11proxy
