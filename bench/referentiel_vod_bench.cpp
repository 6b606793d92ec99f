// The act-coding referential's load (table_v2.vod with its CRC, header, 58 tables, controls and
// an act index of about 8,000 acts: the test norm with its act records repeated) beside the
// baseline measured in the same run: a plain read() of the same file, a table-driven CRC-16 of
// it and a memchr walk over its texts (every NUL-terminated string).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "constructeur_vod.h"
#include "norme_gonflee.h"
#include "rapport_ratios.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace {

constexpr int NOMBRE_ACTES = 8000;

struct Norme {
  std::string dossier;
  std::string chemin;
  Norme() {
    std::string modele = "/tmp/vodbanc.XXXXXX";
    dossier = mkdtemp(modele.data()) != nullptr ? modele : "/tmp";
    chemin = dossier + "/table_v2.vod";
    const std::string d = THELVANE_VOD_NORME "/";
    const vodbin::Octets o =
        vodbin::construire(banc_vod::sourceGonflee(NOMBRE_ACTES), {}, [&](const std::string& nom) { return banc_vod::lire(d + nom); });
    std::ofstream(chemin, std::ios::binary).write(reinterpret_cast<const char*>(o.data()),
                                                  static_cast<std::streamsize>(o.size()));
  }
  ~Norme() {
    unlink(chemin.c_str());
    rmdir(dossier.c_str());
  }
};

const Norme& norme() {
  static const Norme n;
  return n;
}

void Chargement_referentiel(benchmark::State& etat) {
  const Norme& n = norme();
  for (auto _ : etat) {
    Referentiel r;
    const uint16_t statut = r.chargerReferentiel(n.dossier.c_str(), (n.dossier + "/absent").c_str(), "0304", "1000");
    if (statut != vod::VOD_OK) etat.SkipWithError("the inflated norm does not load");
    benchmark::DoNotOptimize(r.nombreTables());
  }
}
BENCHMARK(Chargement_referentiel)->Unit(benchmark::kMillisecond);

// The same CRC rule as the file's (reflected 0x8408), one table lookup per byte.
const std::array<uint16_t, 256>& tableCRC() {
  static const std::array<uint16_t, 256> t = [] {
    std::array<uint16_t, 256> r{};
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t x = static_cast<uint16_t>(i);
      for (int k = 0; k < 8; ++k) x = (x & 1) ? static_cast<uint16_t>((x >> 1) ^ 0x8408) : static_cast<uint16_t>(x >> 1);
      r[i] = x;
    }
    return r;
  }();
  return t;
}

void Lecture_crc_textes(benchmark::State& etat) {
  const Norme& n = norme();
  std::vector<char> octets;
  for (auto _ : etat) {
    const int fd = ::open(n.chemin.c_str(), O_RDONLY);
    octets.resize(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    ::lseek(fd, 0, SEEK_SET);
    std::size_t lus = 0;
    while (lus < octets.size()) {
      const ssize_t k = ::read(fd, octets.data() + lus, octets.size() - lus);
      if (k <= 0) break;
      lus += static_cast<std::size_t>(k);
    }
    ::close(fd);
    uint16_t crc = 0;
    for (std::size_t i = 4; i < lus; ++i)
      crc = static_cast<uint16_t>((crc >> 8) ^ tableCRC()[(crc ^ static_cast<uint8_t>(octets[i])) & 0xFF]);
    std::size_t textes = 0;
    for (const char* p = octets.data(); (p = static_cast<const char*>(
                                              std::memchr(p, '\0', static_cast<std::size_t>(octets.data() + lus - p)))) != nullptr;
         ++p)
      ++textes;
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(textes);
  }
}
BENCHMARK(Lecture_crc_textes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"referential load, 8,000 acts", "Chargement_referentiel", "Lecture_crc_textes"}});
}
