#pragma once
// What the file readers' libFuzzer harnesses share: a failed check that stops the run, one
// private folder per process (removed when the process ends) and the writing of the input into
// a file of it. The unit tests include the harnesses with FUZZ_EXERCER_SEUL defined and drive
// their exercer() over the seed folders (banc_fuzz::pour_chaque_graine).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace banc_fuzz {

// A failed check names its place on the error stream before stopping the run.
inline void exiger(bool condition, const char* fichier = __builtin_FILE(),
                   int ligne = __builtin_LINE()) {
  if (condition) return;
  std::fprintf(stderr, "check failed: %s:%d\n", fichier, ligne);
  std::abort();
}

// The process's folder, created at the first call.
inline const std::string& dossier() {
  static const std::string chemin = [] {
    char modele[] = "/tmp/thelvane_fuzz_XXXXXX";
    exiger(::mkdtemp(modele) != nullptr);
    static std::string garde = modele;
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(garde, e);
    });
    return std::string(modele);
  }();
  return chemin;
}

// "<folder>/<nom>" holding the bytes.
inline std::string ecrire(const std::string& nom, const uint8_t* octets, size_t taille) {
  const std::string chemin = dossier() + "/" + nom;
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  exiger(f != nullptr);
  if (taille != 0) exiger(std::fwrite(octets, 1, taille, f) == taille);
  exiger(std::fclose(f) == 0);
  return chemin;
}

// An empty sub-folder of the process's folder, emptied first when it exists.
inline std::string sous_dossier_vide(const std::string& nom) {
  const std::string chemin = dossier() + "/" + nom;
  std::error_code e;
  std::filesystem::remove_all(chemin, e);
  exiger(std::filesystem::create_directories(chemin, e) || std::filesystem::is_directory(chemin));
  return chemin;
}

// Every file of the seed folder `graines`, read whole, handed to `exercer`; the count.
template <class F>
size_t pour_chaque_graine(const std::string& graines, F&& exercer) {
  std::vector<std::filesystem::path> fichiers;
  for (const auto& entree : std::filesystem::directory_iterator(graines))
    if (entree.is_regular_file()) fichiers.push_back(entree.path());
  for (const auto& f : fichiers) {
    std::FILE* flux = std::fopen(f.c_str(), "rb");
    exiger(flux != nullptr);
    std::string octets;
    char bloc[4096];
    for (size_t n; (n = std::fread(bloc, 1, sizeof bloc, flux)) > 0;) octets.append(bloc, n);
    std::fclose(flux);
    exercer(reinterpret_cast<const uint8_t*>(octets.data()), octets.size());
  }
  return fichiers.size();
}

}  // namespace banc_fuzz
