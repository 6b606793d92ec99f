// The insurance-company module's initialisation (binding the common services, korum.ini, opening
// and checking tables4.zuv, pre-loading its nine tables) and its termination, through the built
// bundle, beside its baseline measured in the same run: the same package file read whole and its
// CRC computed.
#include <dlfcn.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "package_zuv.h"
#include "rapport_ratios.h"

namespace {

std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void ecrire(const std::string& chemin, const std::string& contenu) {
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// tables4.zuv and a korum.ini in a fresh folder, the module beside kobcommonosx under lib/.
struct Installation {
  std::string dossier, korum, paquet;
  void* module = nullptr;
  uint16_t (*init)(const char*) = nullptr;
  uint16_t (*term)() = nullptr;
  Installation() {
    char modele[] = "/tmp/banc_assureurs_XXXXXX";
    dossier = ::mkdtemp(modele);
    const std::string lib = dossier + "/lib";
    for (const char* n : {"kobcommonosx", "tarif4osx"}) {
      std::filesystem::create_directories(lib + "/" + n + ".framework");
      ::symlink((std::string(KOB_BENCH_LIB) + "/" + n + ".framework/" + n).c_str(),
                (lib + "/" + n + ".framework/" + n).c_str());
    }
    paquet = dossier + "/tables4.zuv";
    ecrire(paquet, lire(std::string(KOB_BENCH_FIXTURES) + "/zuv/modules/tables4.zuv"));
    korum = dossier + "/korum.ini";
    ecrire(korum, "[commun]\r\n[zuv]\r\nrepertoiretable=" + dossier + "\r\n");
    module = ::dlopen((lib + "/tarif4osx.framework/tarif4osx").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      init = reinterpret_cast<uint16_t (*)(const char*)>(::dlsym(module, "ZUV4_InitLIB"));
      term = reinterpret_cast<uint16_t (*)()>(::dlsym(module, "ZUV4_TermLIB"));
    }
  }
  ~Installation() {
    if (module != nullptr) ::dlclose(module);
    std::filesystem::remove_all(dossier);
  }
};

Installation& installation() {
  static Installation i;
  return i;
}

void lire_et_crc(benchmark::State& state) {
  const std::string& chemin = installation().paquet;
  std::vector<uint8_t> o;
  for (auto _ : state) {
    o.clear();
    std::FILE* f = std::fopen(chemin.c_str(), "rb");
    if (f == nullptr) {
      state.SkipWithError("no package");
      return;
    }
    uint8_t bloc[65536];
    std::size_t n;
    while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0) o.insert(o.end(), bloc, bloc + n);
    std::fclose(f);
    benchmark::DoNotOptimize(thelvane::tarif::crc_package(o.data() + 4, o.size() - 4));
  }
}

void initialiser_module(benchmark::State& state) {
  Installation& i = installation();
  if (i.init == nullptr || i.term == nullptr) {
    state.SkipWithError("no module");
    return;
  }
  for (auto _ : state) {
    // No working folder: the version files are not written (warning 0xF6F1).
    if (i.init(i.korum.c_str()) != 0xF6F1) {
      state.SkipWithError("initialisation refused");
      return;
    }
    i.term();
  }
}

BENCHMARK(lire_et_crc);
BENCHMARK(initialiser_module);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv, {{"module initialisation", "initialiser_module", "lire_et_crc"}});
}
