// libFuzzer harness of the tar.gz and zip extraction: the input's first byte chooses the form,
// the rest is received tar.gz (or plain tar) bytes, or a zip file. The whole archive is checked
// before anything is written: nothing may land outside the destination folder and no more than
// the cap (kept small here) may be written.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "archives.h"
#include "banc_fuzz.h"

namespace archives_fuzz {

using banc_fuzz::exiger;

namespace {

constexpr uint64_t kPlafond = 1 << 20;

int g_noms = 0;
int nom_extrait(const char* nom) {
  exiger(nom != nullptr && std::strlen(nom) < 4096);
  return ++g_noms > 64;
}

uint64_t total_ecrit(const std::string& dossier) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dossier))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

}  // namespace

void exercer(const uint8_t* entree, size_t taille_entree) {
  if (taille_entree == 0) return;
  Archives_DefinirPlafondPourTests(kPlafond);
  const uint8_t* octets = entree + 1;
  const size_t taille = taille_entree - 1;
  const std::string cible = banc_fuzz::sous_dossier_vide("cible");
  const std::string zip_dossier = banc_fuzz::sous_dossier_vide("zip");
  if (entree[0] & 1) {
    ArchiveTgz_Extraire(cible.c_str(), "recu", octets, static_cast<int64_t>(taille));
    g_noms = 0;
    banc_fuzz::sous_dossier_vide("cible");
    ArchiveTgz_Parcourir(cible.c_str(), nullptr, octets, static_cast<int64_t>(taille),
                         nom_extrait);
  } else {
    const std::string zip = zip_dossier + "/archive.zip";
    banc_fuzz::ecrire("zip/archive.zip", octets, taille);
    Zip_ExtraireTout(zip.c_str(), (cible + "/").c_str());
    char liste[4][kTailleLigneArchive];
    const int n = Zip_ExtraireListe(zip.c_str(), (cible + "/b_").c_str(), liste, 4);
    exiger(n >= 0 && n <= 4);
    for (int i = 0; i < n; ++i) exiger(std::memchr(liste[i], '\0', kTailleLigneArchive) != nullptr);
  }
  // Only the destination and the zip's own folder hold anything, within the cap (each of the
  // two extractions may write up to it).
  for (const auto& e : std::filesystem::recursive_directory_iterator(banc_fuzz::dossier())) {
    const std::string p = e.path().string();
    exiger(p.rfind(cible, 0) == 0 || p.rfind(zip_dossier, 0) == 0);
  }
  exiger(total_ecrit(cible) <= 2 * kPlafond);
}

}  // namespace archives_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  archives_fuzz::exercer(data, size);
  return 0;
}
#endif
