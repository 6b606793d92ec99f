// Opens any bytes as a table package and walks, searches and reads every table through pages
// and from memory. The bytes go to a file, since packages are read from their files.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "package_zuv.h"

using namespace thelvane::tarif;

namespace {

void parcourir(PackageZuv* p, const TableZuv* t, uint8_t pourcentage) {
  TableOuverte* h = nullptr;
  if (usSTSSIpkg_OuvrirTable(t->nom, pourcentage, p, &h) != 0) return;
  uint8_t tampon[4096];
  uint64_t n = 0;
  int lignes = 0;
  while (lignes++ < 2000 && bSTSSIpkg_AtteindreLigne(h, 0, nullptr, nullptr))
    for (uint8_t c = 0; c <= t->colonnes_fixes + t->colonnes_variables; ++c)
      bSTSSIpkg_LireLigne(h, c, tampon, sizeof tampon, &n);
  const uint8_t cle[] = {'A', 0x01, 0x02};
  for (uint8_t c = 1; c <= t->colonnes_fixes + t->colonnes_variables && c < 8; ++c) {
    bSTSSIpkg_RechercherLigne(h, c, cle, 1, false, nullptr);
    bSTSSIpkg_RechercherLigne(h, c, cle, 1, true, nullptr);
    bSTSSIpkg_RechercherLigne(h, c, cle, 0, false, nullptr);
  }
  bSTSSIpkg_AtteindreLigne(h, 1, nullptr, nullptr);
  vSTSSIpkg_FermerTable(&h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string chemin = "/tmp/fuzz_" + std::to_string(::getpid()) + "_" + "tablesi.zuv";
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return 0;
  // The CRC field is set to "TEST" so that the fuzzer reaches the tables.
  std::fwrite("TEST", 1, 4, f);
  if (size > 4) std::fwrite(data + 4, 1, size - 4, f);
  std::fclose(f);
  PackageZuv* p = nullptr;
  if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &p) == 0) {
    for (const TableZuv* t = p->premiere; t != nullptr; t = t->suivante) {
      parcourir(p, t, size > 0 ? data[0] : 0);
      if (usSTSSIpkg_PreChargerTable(t->nom, p) == 0) parcourir(p, t, 0);
    }
    usSTSSIpkg_LibererPackage(&p);
  }
  return 0;
}
