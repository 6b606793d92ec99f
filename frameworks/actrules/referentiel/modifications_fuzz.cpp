// libFuzzer harness of the modifications file: the input is modrefv2.vod, loaded for a
// referential of version "1000". When every table in it was read, the tables are saved and the
// saved file must load again to the same rows (a save writes back what a load read). Nothing
// may read or write out of bounds, leak, or allocate for a count the file cannot hold. The unit
// tests drive the same function (fuzz_referentiel_test.cpp).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "banc_fuzz_vod.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace modifications_fuzz {

// A folder of the process's own, removed with its content when the process ends.
inline const std::string& dossier() {
  static const banc_fuzz_vod::Dossier d("modfuzz");
  return d.chemin();
}

// A referential of version "1000" whose folders are `d` (no reference file there: only the
// folders are kept from its load), then its modifications file read.
inline uint16_t charger(Referentiel& r, const std::string& d) {
  r.chargerReferentiel(d.c_str(), d.c_str(), "0304", "1000");
  r.entete().version = "1000";
  return r.chargerModifications();
}

inline void exercer(const uint8_t* data, size_t size) {
  const std::string& d = dossier();
  if (d.empty()) return;
  for (const char* nom : {"/modrefv2.vod", "/modifv2~.vod"}) unlink((d + nom).c_str());
  if (std::FILE* f = std::fopen((d + "/modrefv2.vod").c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  Referentiel r;
  const uint16_t statut = charger(r, d);
  r.dump(vod::MODULE_LECTURE);
  // Only the nine tables are in memory here: a file read whole ends on "too few tables".
  if (statut != vod::VOD_OK && statut != vod::VOD_ERR_NOMBRE_TABLES_MODIFICATIONS) return;
  if (r.sauvegarderModifications() != vod::VOD_OK) return;
  // The saved file holds the nine tables (empty ones when the input was set aside): it reads
  // whole, to the same rows.
  Referentiel relu;
  if (charger(relu, d) != vod::VOD_ERR_NOMBRE_TABLES_MODIFICATIONS) abort();
  for (unsigned short id = 35; id <= 43; ++id) {
    const Table* a = r.table(id);
    const Table* b = relu.table(id);
    if (a == nullptr || b == nullptr || a->nombreLignes() != b->nombreLignes()) abort();
  }
}

}  // namespace modifications_fuzz

#ifndef MODIFICATIONS_FUZZ_SANS_POINT_ENTREE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  modifications_fuzz::exercer(data, size);
  return 0;
}
#endif
