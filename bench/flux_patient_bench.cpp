// Rebuilding Patient.par for a card of eight beneficiaries (every key through the profile engine
// into a private temporary file, synced and renamed), beside its baseline measured in the same
// run: the same final bytes written once into a temporary file, synced and renamed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "fichier_atomique.h"
#include "flux_patient.h"
#include "profils.h"
#include "rapport_ratios.h"
#include "zone_groupes.h"

namespace {

namespace fs = std::filesystem;

// A groups zone from "id|field|field" lines (every field and group below 128 bytes).
std::vector<uint8_t> zone(const std::string& texte) {
  // Each group becomes a two-byte id, high byte first, one length byte, then its fields, each
  // behind its own length byte. "108|20240101|20261231" gives 00 6C 12, then twice 08 and eight
  // digits: 18 content bytes.
  std::vector<uint8_t> z;
  std::istringstream lignes(texte);
  for (std::string l; std::getline(lignes, l);) {
    std::vector<std::string> champs;
    std::size_t p = 0;
    // An empty field is kept as a zero length byte, so later fields hold their positions. The text
    // after the last bar is added below the loop, which makes a trailing bar one more empty field.
    for (std::size_t q; (q = l.find('|', p)) != std::string::npos; p = q + 1)
      champs.push_back(l.substr(p, q - p));
    champs.push_back(l.substr(p));
    // std::stoi throws on an empty or non-numeric id, so the text must not contain blank lines.
    const int id = std::stoi(champs[0]);
    std::vector<uint8_t> contenu;
    for (std::size_t i = 1; i < champs.size(); ++i) {
      contenu.push_back(static_cast<uint8_t>(champs[i].size()));
      contenu.insert(contenu.end(), champs[i].begin(), champs[i].end());
    }
    z.push_back(static_cast<uint8_t>(id >> 8));
    z.push_back(static_cast<uint8_t>(id & 0xFF));
    // A single byte holds the length, so contents over 255 bytes would wrap and misplace the
    // groups after them.
    z.push_back(static_cast<uint8_t>(contenu.size()));
    z.insert(z.end(), contenu.begin(), contenu.end());
  }
  return z;
}

struct Carte {
  std::string dossier;
  std::vector<uint8_t> resume, droits;
  Carte() {
    // The process id keeps simultaneous runs in separate directories, which matters because the
    // destructor deletes the whole tree.
    dossier = fs::temp_directory_path() / ("flux_patient_bench_" + std::to_string(::getpid()));
    fs::create_directories(dossier);
    Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
    // The profile path is asked for after the application directory is set; keep that order. This
    // entry names the directory where the baseline later looks for Patient.par.
    WritePrivateProfileString(Ini_SectionRepertoires(), "Interface", dossier.c_str(),
                              Chemin_ProfilPrincipal());
    std::string r = "4|01|1750569123456|78|01|751|1234|10\n";
    std::string d = "101|VIT|0123456789|||||01|1750569123456|78|01|751|1234|10|\n";
    // k must stay a single digit: it completes the eight-digit dates 19800101 to 19800108. The
    // summary ends up with 9 groups and the rights with 41, one head and five per beneficiary.
    for (int k = 1; k <= 8; ++k) {
      const std::string n = std::to_string(k);
      r += "5|NOM" + n + "||PRENOM" + n + "|1 RUE " + n + "|1980010" + n + "|1|" +
           (k == 1 ? "0" : "6") + "\n";
      d += "104|NOM" + n + "||PRENOM" + n + "|||||||||1980010" + n + "|1|0||||\n"
           "105|20240101|20261231\n106|20240101|20261231|0|0000\n107|12345678|O|02|||\n"
           "108|20240101|20261231\n";
    }
    resume = zone(r);
    droits = zone(d);
  }
  ~Carte() { fs::remove_all(dossier); }
};

Carte& carte() {
  // Built on the first call, before either timed loop, and destroyed at program exit, which
  // removes the directory.
  static Carte c;
  return c;
}

void BM_EcrirePatientPar8(benchmark::State& etat) {
  Carte& c = carte();
  for (auto _ : etat)
    benchmark::DoNotOptimize(EcrirePatientPar(0, c.resume.data(), c.resume.size(),
                                              c.droits.data(), c.droits.size()));
}

void BM_MemesOctetsUneFois(benchmark::State& etat) {
  Carte& c = carte();
  // Writes the file once untimed, so the baseline has its bytes even when it is the only benchmark
  // selected.
  EcrirePatientPar(0, c.resume.data(), c.resume.size(), c.droits.data(), c.droits.size());
  const std::string chemin = c.dossier + "/Patient.par";
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const std::string octets = s.str();
  // Replaces the same path with the bytes already held in memory, so neither building the content
  // nor reading it back is timed.
  for (auto _ : etat)
    benchmark::DoNotOptimize(thelvane::plateforme::remplacer_fichier(chemin, octets, 0600, true));
}

}  // namespace

BENCHMARK(BM_EcrirePatientPar8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemesOctetsUneFois)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  banc::RapportRatios rapport;
  benchmark::RunSpecifiedBenchmarks(&rapport);
  // Comes after the run because both names refer to benchmarks reported through this same object.
  rapport.ratio("Patient.par of 8 beneficiaries, beside writing its final bytes once",
                "BM_EcrirePatientPar8", "BM_MemesOctetsUneFois");
  return 0;
}
