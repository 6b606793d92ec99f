// Fuzzing the loader of tablebin.kob and the record readers of its 107 tables: the input is the
// file after its CRC digits; when the first input byte is odd the right CRC is written in front,
// so that the bytes reach the header and table checks and the record readers. Every read must
// stay inside the file, every failure be a status, and the release after a failed load free
// exactly what was read.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cadre_essai.h"
#include "chargeur_tables.h"
#include "fichier_binaire_format.h"

namespace {

const std::string& dossier() {
  static const std::string d = [] {
    char modele[] = "/tmp/chargeur_tables_fuzz.XXXXXX";
    return std::string(::mkdtemp(modele) ? modele : "/tmp");
  }();
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !kob::essai::lier_commun()) return 0;
  std::string contenu = "0000";
  contenu.append(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((data[0] & 1) != 0) {
    thelvane::fichier_binaire_format::Crc16 crc;
    crc.ajouter(std::span(reinterpret_cast<const uint8_t*>(contenu.data()) + 4, contenu.size() - 4));
    char chiffres[5];
    std::snprintf(chiffres, sizeof chiffres, "%04X", crc.valeur());
    std::memcpy(contenu.data(), chiffres, 4);
  }
  FILE* f = std::fopen((dossier() + "/tablebin.kob").c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(contenu.data(), 1, contenu.size(), f);
  std::fclose(f);

  VersionsPdT versions{};
  std::memcpy(versions.szVersionKOB, "0812", 5);
  std::memset(versions.szLibelleTables, ' ', 16);
  std::memcpy(versions.szVersionTables, "0800", 5);
  usGTChargerTables(dossier().c_str(), &versions);
  usGTSupprTables();
  return 0;
}
