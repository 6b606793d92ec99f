// Any bytes as the input zone of a tariff and an assistance request of the universal-coverage
// module, over the test package built from its readable source. Seeds:
// graines_fuzz/calcul_universel_fuzz/.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "constructeur_zuv.h"
#include "etat_universel.h"

using namespace thelvane::tarif;
using namespace thelvane::tarif::universel;

namespace {

PackageZuv* package_essai() {
  static PackageZuv* p = [] {
    std::ifstream f(TARIFU_SOURCE_PACKAGE);
    std::stringstream texte;
    texte << f.rdbuf();
    const zuv::Octets o = zuv::construire(zuv::lire_source(texte.str(), "tablesu.zuv"));
    // The package's name must be its file's.
    const std::string dossier = "/tmp/fuzz_" + std::to_string(::getpid());
    ::mkdir(dossier.c_str(), 0700);
    const std::string chemin = dossier + "/tablesu.zuv";
    std::FILE* s = std::fopen(chemin.c_str(), "wb");
    std::fwrite(o.data(), 1, o.size(), s);
    std::fclose(s);
    PackageZuv* pk = nullptr;
    if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &pk) != 0) std::abort();
    usSTSSIpkg_PreChargerTable("TFORM", pk);
    usSTSSIpkg_PreChargerTable("TDIAGCOM", pk);
    std::remove(chemin.c_str());
    ::rmdir(dossier.c_str());
    return pk;
  }();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PackageZuv* p = package_essai();
  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  if (tarifer(p, data, size, &sortie, &taille) == 0) liberer_compte(sortie);
  sortie = nullptr;
  if (assister(p, data, size, &sortie, &taille) == 0) liberer_compte(sortie);
  if (etat().ulGxNbAlloc != 0) std::abort();
  return 0;
}
