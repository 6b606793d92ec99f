// Any bytes as the input zone of a tariff request of the insurance-company module, over the test
// package built from its readable source. Every request must end with its blocks released but the
// answer it hands over. Seeds: graines_fuzz/tarification_assureurs_fuzz/.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "constructeur_zuv.h"
#include "etat_assureurs.h"

namespace tarification_assureurs_fuzz {

using namespace thelvane::tarif;
using namespace thelvane::tarif::assureurs;

// The module initialised over the test package, without the common services (traces off).
inline void preparer() {
  static const bool pret = [] {
    std::ifstream f(TARIF4_SOURCE_PACKAGE);
    std::stringstream texte;
    texte << f.rdbuf();
    const zuv::Octets o = zuv::construire(zuv::lire_source(texte.str(), "tables4.zuv"));
    // The package's name must be its file's.
    const std::string dossier = "/tmp/fuzz4_" + std::to_string(::getpid());
    ::mkdir(dossier.c_str(), 0700);
    const std::string chemin = dossier + "/tables4.zuv";
    std::FILE* s = std::fopen(chemin.c_str(), "wb");
    std::fwrite(o.data(), 1, o.size(), s);
    std::fclose(s);
    PackageZuv* pk = nullptr;
    if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &pk) != 0) std::abort();
    // Every table in memory: the file goes at once.
    for (const char* t : {"T1A", "T2", "T3", "T4", "T5A", "T6", "T7A", "T8", "T9", "T10A", "T11A", "T13", "T14", "TD4"})
      usSTSSIpkg_PreChargerTable(t, pk);
    std::remove(chemin.c_str());
    ::rmdir(dossier.c_str());
    cadre().package = pk;
    cadre().bInitDone = 1;
    return true;
  }();
  (void)pret;
}

inline void exercer(const uint8_t* data, size_t size) {
  if (size == 0) return;
  preparer();
  const uint64_t avant = cadre().nb_alloc;
  void* sortie = nullptr;
  int taille = 0;
  // The module only reads the caller's zone: a copy of the bytes, as the front hands them over.
  std::string copie(reinterpret_cast<const char*>(data), size);
  const uint16_t cr = usZUV4_Tarification('P', copie.data(), int(size), &sortie, &taille);
  if (cr == 0) {
    if (sortie == nullptr || taille <= 0) std::abort();
    if (cadre().nb_alloc != avant + 1) std::abort();
    cadre().liberer_zone_mem(sortie);
  }
  if (cadre().nb_alloc != avant) std::abort();
}

}  // namespace tarification_assureurs_fuzz

#ifndef TARIFICATION_ASSUREURS_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarification_assureurs_fuzz::exercer(data, size);
  return 0;
}
#endif
