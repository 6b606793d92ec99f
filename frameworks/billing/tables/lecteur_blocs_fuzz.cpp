// Fuzzing the block-format reader: the input is tablebin.ssp after its CRC digits (the right CRC
// written in front when the first input byte is odd), read by the fleet-tracking loading; then the
// same bytes handed as one block's data to each of the six memory-table loaders, with a record
// count taken from the second input byte. Every read must stay inside the file or the block.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cadre_essai.h"
#include "fichier_binaire_format.h"
#include "lecteur_blocs.h"
#include "tables_reference.h"

namespace {

const std::string& dossier() {
  static const std::string d = [] {
    char modele[] = "/tmp/lecteur_blocs_fuzz.XXXXXX";
    return std::string(::mkdtemp(modele) ? modele : "/tmp");
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || !kob::essai::lier_commun()) return 0;
  std::string contenu = "0000";
  contenu.append(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) != 0) {
    thelvane::fichier_binaire_format::Crc16 crc;
    crc.ajouter(std::span(reinterpret_cast<const uint8_t*>(contenu.data()) + 4, contenu.size() - 4));
    char chiffres[5];
    std::snprintf(chiffres, sizeof chiffres, "%04x", crc.valeur());
    std::memcpy(contenu.data(), chiffres, 4);
  }
  FILE* f = std::fopen((dossier() + "/tablebin.ssp").c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(contenu.data(), 1, contenu.size(), f);
  std::fclose(f);
  usGTChargerTablesSSP(dossier().c_str());
  usGTSupprTablesSSP();

  const auto taille = static_cast<uint16_t>(size - 2 > 0xFFFF ? 0xFFFF : size - 2);
  for (const auto& t : kob::tables::TABLES_SSP) {
    t.init(data + 2, taille, data[1]);
    t.suppr();
  }
  return 0;
}
