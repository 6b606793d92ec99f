// The professional-family module's service-class walk for 50 acts over a TC table of 1,000 lines
// (each line read from the package, its criterion expressions copied, the act's facts valued once
// per act and every expression evaluated), beside its baseline measured in the same run: the same
// evaluation over line views decoded once beforehand, facts prepared once.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "constructeur_zuv.h"
#include "etat_familles.h"
#include "rapport_ratios.h"

namespace {

using namespace thelvane::tarif;
using namespace thelvane::tarif::familles;

constexpr int NB_LIGNES = 1000;
constexpr int NB_ACTES = 50;
const char* const CODES[] = {"C", "CS", "V", "K", "AMI", "AMK", "SF", "TO"};

// Bytes are read as unsigned char because a negative char would widen to a negative int: E9 would
// print as FFFFFFE9 and the three-byte buffer would keep only "FF".
std::string hexa(const std::string& octets) {
  std::string h;
  char b[3];
  for (unsigned char c : octets) {
    std::snprintf(b, sizeof b, "%02X", c);
    h += b;
  }
  return h;
}
// Gives exactly four bytes, so "AMI" becomes "AMI" and one space. The fixed width lets codes be
// laid end to end and compared with a four-byte memcmp.
std::string code4(const char* c) {
  std::string s(c);
  s.resize(4, ' ');
  return s;
}
// The high byte comes first so that memcmp orders the words as numbers: 35 is 00 23 and 45 is 00
// 2D. Only the low 16 bits of the value are kept.
std::string mot16(unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; }

// Line i: class i % 300 + 1; criterion 2 '{' three codes; criterion 14 '[' a rate range.
struct Ligne {
  std::string classe;
  std::string critere2, critere14;
};
// The result depends on i alone, so the package and the decoded views are built from identical
// lines.
Ligne ligne(int i) {
  Ligne l;
  char c[8];
  std::snprintf(c, sizeof c, "%04d", i % 300 + 1);
  l.classe = c;
  l.critere2.assign(1, '{');
  for (int k : {0, 3, 5}) l.critere2.append(code4(CODES[(i + k) % 8]));
  // The ranges run from 0-15 to 90-105 and overlap by 5, so a rate of 35 falls in both 20-35 and
  // 30-45.
  const unsigned bas = unsigned(10 * (i % 10)), haut = bas + 15;
  l.critere14.assign(1, '[');
  l.critere14.append(mot16(bas));
  l.critere14.append(mot16(haut));
  return l;
}

// There is no destructor here: main releases the package and removes the directory.
struct Banc {
  PackageZuv* famille = nullptr;
  std::string dossier;
};

Banc& installation() {
  // The lambda runs once, on the first call; later calls get the same package, so its construction
  // is not repeated.
  static Banc b = [] {
    Banc r;
    std::string tc = "TABLE TCAMSA\nCOLONNES A4";
    for (int k = 0; k < NB_CRITERES; ++k) tc += " B*40";
    tc += "\n";
    for (int i = 0; i < NB_LIGNES; ++i) {
      const Ligne l = ligne(i);
      tc.append("L ").append(l.classe);
      for (int k = 1; k <= NB_CRITERES; ++k) {
        // The separator is written for every criterion, even an empty one, so that criteria 2 and
        // 14 land in their own columns.
        tc.append("|");
        if (k == 2) tc.append("x").append(hexa(l.critere2));
        if (k == 14) tc.append("x").append(hexa(l.critere14));
      }
      tc.append("\n");
    }
    zuv::Package p = zuv::lire_source(tc, "tablesra.zuv");
    const zuv::Octets o = zuv::construire(p);
    r.dossier = "/tmp/banc_tc_" + std::to_string(::getpid());
    ::mkdir(r.dossier.c_str(), 0700);
    const std::string chemin = r.dossier + "/tablesra.zuv";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the package is opened from it.
    std::ofstream(chemin, std::ios::binary).write(reinterpret_cast<const char*>(o.data()), o.size());
    if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &r.famille) != 0) std::abort();
    return r;
  }();
  return b;
}

void acte(ActeA8* a, int n) {
  a->NumGroupe = 1610;
  a->CodePrestation.bPresent = 1;
  std::snprintf(a->CodePrestation.Valeur, sizeof a->CodePrestation.Valeur, "%s", CODES[n % 8]);
  // Act 5 gets AMK and rate 35, act 15 gets rate 5. The facts in classes_vues use the same
  // formulas and must change with these.
  a->TauxApplicable = ParametreL{1, int64_t(7 * n % 100)};
}

void classes_module(benchmark::State& state) {
  Banc& b = installation();
  auto f = std::make_unique<FactureA8>();
  usSTSA8_InitFacture(f.get());
  f->pPackageFamille = b.famille;
  // Must match the name on the TABLE line written by installation().
  std::strcpy(f->NomTC, "TCAMSA");
  std::vector<std::unique_ptr<ActeA8>> actes;
  for (int n = 0; n < NB_ACTES; ++n) {
    actes.push_back(std::make_unique<ActeA8>());
    // The act is given addresses inside the invoice, so the acts are released before the invoice
    // at the end.
    usSTSA8_InitActe(actes.back().get(), &f->Tables[T4], &f->Tables[T11]);
    acte(actes.back().get(), n);
  }
  long retenues = 0;
  for (auto _ : state) {
    for (auto& a : actes) {
      // Each act values its facts once, as a new act of a request does.
      usSTSA8_LibererCritere(&a->Criteres);
      if (usSTSA8_ExplorerTC(f.get(), a.get()) != 0) {
        state.SkipWithError("TC walk");
        break;
      }
      retenues += a->NbClassesRetenues;
    }
  }
  benchmark::DoNotOptimize(retenues);
  for (auto& a : actes) usSTSA8_LibererActe(a.get());
  usSTSA8_LibererFacture(f.get());
}

// The same evaluation over views of the lines decoded once: the act's two facts against each
// line's two expressions.
void classes_vues(benchmark::State& state) {
  struct Vue {
    std::string classe, critere2, critere14;
  };
  std::vector<Vue> vues;
  for (int i = 0; i < NB_LIGNES; ++i) {
    const Ligne l = ligne(i);
    vues.push_back({l.classe, l.critere2, l.critere14});
  }
  struct Faits {
    std::string code, taux;
  };
  std::vector<Faits> faits;
  for (int n = 0; n < NB_ACTES; ++n) faits.push_back({code4(CODES[n % 8]), mot16(unsigned(7 * n % 100))});
  long retenues = 0;
  for (auto _ : state) {
    for (const auto& a : faits) {
      std::vector<const Vue*> classes;
      for (const auto& v : vues) {
        bool dans = false;
        // Starts after the brace and steps by whole codes: 13 bytes give k = 1, 5 and 9.
        for (std::size_t k = 1; k + 4 <= v.critere2.size() && !dans; k += 4)
          dans = std::memcmp(a.code.data(), v.critere2.data() + k, 4) == 0;
        if (dans && std::memcmp(a.taux.data(), v.critere14.data() + 1, 2) >= 0 &&
            std::memcmp(a.taux.data(), v.critere14.data() + 3, 2) <= 0)
          classes.push_back(&v);
      }
      retenues += long(classes.size());
    }
  }
  benchmark::DoNotOptimize(retenues);
}

BENCHMARK(classes_module)->Unit(benchmark::kMillisecond);
BENCHMARK(classes_vues)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int r = banc::executer(
      argc, argv, {{"service classes, 50 acts over 1,000 TC lines", "classes_module", "classes_vues"}});
  // Returns the package the benchmarks used, or builds it now if none of them called for it.
  Banc& b = installation();
  usSTSSIpkg_LibererPackage(&b.famille);
  // The file goes first because rmdir removes only an empty directory.
  std::remove((b.dossier + "/tablesra.zuv").c_str());
  ::rmdir(b.dossier.c_str());
  return r;
}
