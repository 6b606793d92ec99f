// The act-coding referential's read view on the test norm inflated to 1,000 acts, beside the
// baselines measured in the same run:
// - 1,000 first lookups of an act (the index search, the record read from table_v2.vod and
//   decoded, kept by its index row), beside pread() of the same 1,000 records from one
//   descriptor kept open;
// - 10,000 lookups of an act code in the index, beside std::lower_bound over the same
//   blank-padded codes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "constructeur_vod.h"
#include "norme_gonflee.h"
#include "lecture_donnees.h"
#include "lignes_acces.h"
#include "niveau_acte.h"
#include "rapport_ratios.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace {

constexpr int NOMBRE_ACTES = 1000;
constexpr int RECHERCHES = 10000;

// Built once and shared by the four benches. `codes`, `cles` and `enregistrements` are filled in
// one pass over table 0, so the same position in each means the same index row.
struct Norme {
  std::string dossier;
  std::string chemin;
  Referentiel referentiel;
  std::vector<std::string> codes;           // the index's codes, in order
  std::vector<std::array<char, 13>> cles;   // the same, blank-padded
  std::vector<std::pair<off_t, size_t>> enregistrements;  // each record's place and size

  Norme() {
    std::string modele = "/tmp/vodlecture.XXXXXX";
    dossier = mkdtemp(modele.data()) != nullptr ? modele : "/tmp";
    chemin = dossier + "/table_v2.vod";
    const std::string d = THELVANE_VOD_NORME "/";
    const vodbin::Octets o =
        vodbin::construire(banc_vod::sourceGonflee(NOMBRE_ACTES), {}, [&](const std::string& nom) { return banc_vod::lire(d + nom); });
    std::ofstream(chemin, std::ios::binary)
        .write(reinterpret_cast<const char*>(o.data()), static_cast<std::streamsize>(o.size()));
    if (referentiel.chargerReferentiel(dossier.c_str(), (dossier + "/absent").c_str(), "0304", "1000") !=
        vod::VOD_OK)
      std::abort();
    const Table* index = referentiel.table(0);
    for (uint64_t i = 0; i < index->nombreLignes(); ++i) {
      const auto* l = dynamic_cast<const Index*>(index->ligne(i));
      // Only the first seven characters are kept here, while `cles` takes the code's full 13
      // bytes.
      codes.emplace_back(l->codeActe.texte().substr(0, 7));
      std::array<char, 13> cle;
      std::memcpy(cle.data(), l->codeActe.c.data(), 13);
      cles.push_back(cle);
      // The size stays 0 until the next loop, since it depends on the following record's position.
      enregistrements.emplace_back(static_cast<off_t>(l->positionDonnees), 0);
    }
    for (std::size_t i = 0; i < enregistrements.size(); ++i) {
      // A record ends where the next one starts, and the last at the end of the file: positions
      // 500 and 740 give 240 bytes. This needs the records to lie in the file in index order, or
      // the difference would be negative.
      const off_t fin = i + 1 < enregistrements.size() ? enregistrements[i + 1].first : static_cast<off_t>(o.size());
      enregistrements[i].second = static_cast<size_t>(fin - enregistrements[i].first);
    }
  }
  ~Norme() {
    // The file goes first because rmdir only removes an empty folder.
    unlink(chemin.c_str());
    rmdir(dossier.c_str());
  }
  // Every act back to "not loaded", so that the next lookups are first ones again.
  void oublierActes() {
    Table* index = referentiel.table(0);
    for (uint64_t i = 0; i < index->nombreLignes(); ++i) dynamic_cast<Index*>(index->ligne(i))->clearDonneesActe();
  }
};

Norme& norme() {
  // Built at the first call, which each bench makes before its timed loop, so building and loading
  // the norm is never measured.
  static Norme n;
  return n;
}

void Actes_premiere_recherche(benchmark::State& etat) {
  Norme& n = norme();
  std::vector<Code> codes;
  for (const std::string& c : n.codes) codes.emplace_back(c.c_str());
  for (auto _ : etat) {
    etat.PauseTiming();
    // Without this reset, only the first iteration would read and decode the records; later ones
    // would find the acts kept by their rows. The timer is paused so that the reset does not
    // count.
    n.oublierActes();
    etat.ResumeTiming();
    LectureDonnees l(&n.referentiel);
    // The lock is taken once for the whole pass and released after the last lookup, so its cost is
    // spread over all the acts.
    l.verrouillerLecture();
    for (const Code& c : codes) {
      NiveauActe* acte = nullptr;
      if (l.chercherActe(c, &acte) != vod::VOD_OK) etat.SkipWithError("an act does not load");
      benchmark::DoNotOptimize(acte);
    }
    l.libererAcces();
  }
}
BENCHMARK(Actes_premiere_recherche)->Unit(benchmark::kMillisecond);

void Pread_enregistrements(benchmark::State& etat) {
  Norme& n = norme();
  const int fd = ::open(n.chemin.c_str(), O_RDONLY);
  std::vector<char> tampon(64 * 1024);
  for (auto _ : etat) {
    for (const auto& [position, taille] : n.enregistrements) {
      // The buffer only grows, so any reallocation happens in the first pass and later passes
      // measure the reads alone.
      if (tampon.size() < taille) tampon.resize(taille);
      const ssize_t lus = ::pread(fd, tampon.data(), taille, position);
      benchmark::DoNotOptimize(lus);
      benchmark::DoNotOptimize(tampon.data());
    }
  }
  ::close(fd);
}
BENCHMARK(Pread_enregistrements)->Unit(benchmark::kMillisecond);

// The codes sought: drawn from the index, the same in both runs.
const std::vector<std::size_t>& tirage() {
  static const std::vector<std::size_t> t = [] {
    // The fixed seed gives the same draw in every run. Codes repeat, about ten times each for
    // 10,000 draws among 1,000 acts, and the index must hold at least NOMBRE_ACTES rows for the
    // positions to be valid.
    std::mt19937 alea(48);
    std::vector<std::size_t> r;
    for (int i = 0; i < RECHERCHES; ++i) r.push_back(alea() % NOMBRE_ACTES);
    return r;
  }();
  return t;
}

void Codes_dans_index(benchmark::State& etat) {
  Norme& n = norme();
  std::vector<Code> codes;
  for (std::size_t i : tirage()) codes.emplace_back(n.codes[i].c_str());
  // Made once, outside the timing: the loop measures the index search and loads no act.
  LectureDonnees l(&n.referentiel);
  for (auto _ : etat) {
    for (const Code& c : codes) {
      Index* ligne = nullptr;
      if (l.chercherActeDansIndex(c, &ligne) != vod::VOD_OK) etat.SkipWithError("a code is not found");
      benchmark::DoNotOptimize(ligne);
    }
  }
}
BENCHMARK(Codes_dans_index)->Unit(benchmark::kMicrosecond);

void Lower_bound_codes(benchmark::State& etat) {
  Norme& n = norme();
  std::vector<std::string> codes;
  for (std::size_t i : tirage()) codes.push_back(n.codes[i]);
  for (auto _ : etat) {
    for (const std::string& c : codes) {
      std::array<char, 13> cle;
      // Blanks fill the key up to 13 bytes, as in `cles`; a seven-character code gets six. This
      // padding is part of the time measured.
      cle.fill(' ');
      std::memcpy(cle.data(), c.data(), std::min<std::size_t>(c.size(), 13));
      // The search needs `cles` in ascending byte order, which it takes from the index, and makes
      // about ten comparisons for 1,000 keys.
      const auto p = std::lower_bound(n.cles.begin(), n.cles.end(), cle, [](const auto& a, const auto& b) {
        return std::memcmp(a.data(), b.data(), 13) < 0;
      });
      // lower_bound returns the first key not below the one sought, so a missing code shows as the
      // end or as a different key. The end is tested first because it cannot be dereferenced.
      if (p == n.cles.end() || *p != cle) etat.SkipWithError("a code is not found");
      benchmark::DoNotOptimize(p);
    }
  }
}
BENCHMARK(Lower_bound_codes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Each entry names a measure, then its baseline, by the names registered above; renaming a bench
  // means changing its string here too.
  return banc::executer(argc, argv,
                        {{"first act lookups, 1,000 acts", "Actes_premiere_recherche", "Pread_enregistrements"},
                         {"act code lookups, 10,000", "Codes_dans_index", "Lower_bound_codes"}});
}
