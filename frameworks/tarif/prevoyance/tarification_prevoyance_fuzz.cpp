// Any bytes as the input zone of a request of the provident-institution module (tariff and
// assistance alike), over the test package built from its readable source. Every request must
// end with its blocks released but the answer it hands over. Seeds:
// graines_fuzz/tarification_prevoyance_fuzz/.
#ifndef TARIFICATION_PREVOYANCE_FUZZ_CPP
#define TARIFICATION_PREVOYANCE_FUZZ_CPP
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "constructeur_zuv.h"
#include "etat_prevoyance.h"

namespace tarification_prevoyance_fuzz {

using namespace thelvane::tarif;
using namespace thelvane::tarif::prevoyance;

// The module initialised over the test package, without the common services (traces off).
inline void preparer() {
  static const bool pret = [] {
    std::ifstream f(TARIF8_SOURCE_PACKAGE);
    std::stringstream texte;
    texte << f.rdbuf();
    const zuv::Octets o = zuv::construire(zuv::lire_source(texte.str(), "tables8.zuv"));
    // The package's name must be its file's.
    const std::string dossier = "/tmp/fuzz8_" + std::to_string(::getpid());
    ::mkdir(dossier.c_str(), 0700);
    const std::string chemin = dossier + "/tables8.zuv";
    std::FILE* s = std::fopen(chemin.c_str(), "wb");
    std::fwrite(o.data(), 1, o.size(), s);
    std::fclose(s);
    PackageZuv* pk = nullptr;
    if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &pk) != 0) std::abort();
    for (const char* t : {"T0", "T1A", "T2", "TD8"}) usSTSSIpkg_PreChargerTable(t, pk);
    std::remove(chemin.c_str());
    ::rmdir(dossier.c_str());
    cadre().package = pk;
    cadre().bInitDone = 1;
    return true;
  }();
  (void)pret;
}

// The first byte chooses the call: even a tariff request, odd an assistance request whose scope
// is the byte's upper bits; the rest is the input zone.
inline void exercer(const uint8_t* data, size_t size) {
  if (size < 2) return;
  preparer();
  const uint64_t avant = cadre().nb_alloc;
  void* sortie = nullptr;
  int taille = 0;
  // The module only reads the caller's zone: a copy of the bytes, as the front hands them over.
  std::string copie(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool assistance = data[0] & 1;
  const uint16_t cr = usZUV8_Tarification('P', uint16_t(data[0] >> 1), copie.data(), int(copie.size()),
                                          &sortie, &taille, assistance ? 1 : 0);
  if (cr == 0) {
    if (sortie == nullptr || taille <= 0) std::abort();
    if (cadre().nb_alloc != avant + 1) std::abort();
    cadre().liberer_zone_mem(sortie);
  }
  if (cadre().nb_alloc != avant) std::abort();
}

}  // namespace tarification_prevoyance_fuzz

#ifndef TARIFICATION_PREVOYANCE_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarification_prevoyance_fuzz::exercer(data, size);
  return 0;
}
#endif
#endif  // TARIFICATION_PREVOYANCE_FUZZ_CPP
