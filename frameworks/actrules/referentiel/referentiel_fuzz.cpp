// libFuzzer harness of the referential's load: the input is table_v2.vod, written into a folder
// of its own (no modifications file beside it). A load that succeeds then loads the deferred
// tables and the first acts and dumps everything. Nothing may read or write out of bounds,
// leak, or allocate for a count the file cannot hold. The unit tests drive the same function
// over the test norm and damaged copies of it (fuzz_referentiel_test.cpp).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "banc_fuzz_vod.h"
#include "lignes_acces.h"
#include "niveau_acte.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace referentiel_fuzz {

// A folder of the process's own, removed with its content when the process ends.
inline const std::string& dossier() {
  static const banc_fuzz_vod::Dossier d("vodfuzz");
  return d.chemin();
}

inline void ecrire(const std::string& chemin, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  if (f == nullptr) return;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

inline void exercer(const uint8_t* data, size_t size) {
  const std::string& d = dossier();
  if (d.empty()) return;
  ecrire(d + "/table_v2.vod", data, size);
  Referentiel r;
  if (r.chargerReferentiel(d.c_str(), (d + "/absent").c_str(), "0304", "1000") == vod::VOD_OK) {
    for (unsigned short id : {58, 30, 31}) r.chargerTable(id);
    if (Table* index = r.table(0)) {
      for (uint64_t i = 0; i < index->nombreLignes() && i < 8; ++i) {
        auto* ligne = dynamic_cast<Index*>(index->ligne(i));
        NiveauActe* acte = nullptr;
        if (ligne != nullptr) r.acteDeLIndex(*ligne, &acte);
      }
    }
  }
  r.dump(vod::MODULE_LECTURE);
  unlink((d + "/table_v2.vod").c_str());
}

}  // namespace referentiel_fuzz

#ifndef REFERENTIEL_FUZZ_SANS_POINT_ENTREE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  referentiel_fuzz::exercer(data, size);
  return 0;
}
#endif
