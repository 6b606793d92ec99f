#pragma once
// What the act-coding harnesses share: a folder of the process's own for the reference files
// they write (made at the first use, removed with its content when the process ends), and the
// stored CRC put in front of fuzzed bytes so that the load gets past its check.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "codage_vod.h"

namespace banc_fuzz_vod {

class Dossier {
 public:
  // "<TMPDIR or /tmp>/<prefixe>.XXXXXX"; an empty path when it cannot be made.
  explicit Dossier(const char* prefixe) {
    std::string modele =
        std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp") + "/" + prefixe + ".XXXXXX";
    if (mkdtemp(modele.data()) != nullptr) chemin_ = modele;
  }
  ~Dossier() {
    std::error_code e;
    if (!chemin_.empty()) std::filesystem::remove_all(chemin_, e);
  }
  Dossier(const Dossier&) = delete;
  Dossier& operator=(const Dossier&) = delete;
  const std::string& chemin() const { return chemin_; }

 private:
  std::string chemin_;
};

// The bytes with the CRC of the rest written in front, as the file stores it.
inline std::string avecCRC(const uint8_t* data, size_t size) {
  std::string octets(reinterpret_cast<const char*>(data), size);
  if (octets.size() < 4) return octets;
  const uint16_t registre =
      vod::crcRegistre(0, reinterpret_cast<const uint8_t*>(octets.data()) + 4, octets.size() - 4);
  char texte[8];
  std::snprintf(texte, sizeof texte, "%04X", vod::crcStocke(registre));
  octets.replace(0, 4, texte, 4);
  return octets;
}

}  // namespace banc_fuzz_vod
