// One tariff request through the front tarifosx (checks, routing, filter, the "CalculDNR"
// script, the universal-coverage module, padding and tops) beside one direct STSU_Tarification
// of the same request's filtered zone, in the same run: the ratio is the price of the front.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aiguillage.h"
#include "etat_front.h"
#include "package_zuv.h"
#include "rapport_ratios.h"
#include "zone_tarif.h"

namespace {

using namespace thelvane::tarif;

// Reads the whole file as raw bytes through its stream buffer. A file that cannot be opened gives
// an empty string, with no error reported to the caller.
std::string lire(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so its content is complete before the next step uses it. An existing file is replaced.
void ecrire(const std::string& chemin, const std::string& contenu) {
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// Encodes groups one after the other: the number on two bytes, high byte first, one byte for the
// content's length, then the content. {1410, {"3"}} becomes 05 82 02 01 33: 1410 is 0x0582, and
// the content is a length byte and one character. Both lengths must fit in one byte.
std::string zone(const std::vector<std::pair<uint16_t, std::vector<std::string>>>& groupes) {
  std::string z;
  for (const auto& [numero, champs] : groupes) {
    std::string contenu;
    // An empty field still writes its zero length byte, so the fields after it keep their rank in
    // the group.
    for (const auto& c : champs) contenu += char(c.size()) + c;
    z += char(numero >> 8);
    z += char(numero & 0xFF);
    z += char(contenu.size()) + contenu;
  }
  return z;
}

// A request of the test norm for the universal-coverage module: one act and its parts.
const std::string REQUETE = zone({
    {107, {"12345678", "", "01", "20240101", "20241231", "4"}},
    {1410, {"3"}},
    {1600, {"1", "1610", "1", "", "", "", "", "", "", "5000", "", ""}},
    {1610, {"1", "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70", "1750", "", ""}},
    {1810, {"1", "202401150000"}},
    {2020, {"1", "2500"}},
    {3700, {"1", ""}},
});

// An installation in a fresh folder: the siblings under lib/, the tables and scripts, korum.ini.
struct Installation {
  std::string dossier;
  void* front = nullptr;
  bool pret = false;  // initialised
  Installation() {
    char modele[] = "/tmp/banc_front_XXXXXX";
    // mkdtemp replaces the X's in place, hence a writable array rather than a literal.
    dossier = ::mkdtemp(modele);
    const std::string f = KOB_BENCH_FIXTURES, lib = dossier + "/lib";
    for (const char* n : {"sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx", "tarifuosx", "tarif4osx",
                          "tarif8osx", "tarifmosx", "tarifrosx", "tarifosx"}) {
      // Each framework is a real directory under the fresh lib/, holding only a link to the built
      // binary.
      std::filesystem::create_directories(lib + "/" + n + ".framework");
      ::symlink((std::string(KOB_BENCH_LIB) + "/" + n + ".framework/" + n).c_str(),
                (lib + "/" + n + ".framework/" + n).c_str());
    }
    ecrire(dossier + "/tablebin.smc", lire(f + "/norme/tablebin.smc"));
    ecrire(dossier + "/scripts.sms", lire(f + "/scripts/installation/scripts.sms"));
    ecrire(dossier + "/tablesi.zuv", lire(f + "/zuv/front/tablesi.zuv"));
    ecrire(dossier + "/scriptsi.zuv", lire(f + "/zuv/front/scriptsi.zuv"));
    ecrire(dossier + "/tablesu.zuv", lire(f + "/zuv/modules/tablesu.zuv"));
    ecrire(dossier + "/tables4.zuv", lire(f + "/zuv/modules/tables4.zuv"));
    ecrire(dossier + "/tables8.zuv", lire(f + "/zuv/modules/tables8.zuv"));
    ecrire(dossier + "/tablesm.zuv", lire(f + "/zuv/modules/tablesm.zuv"));
    ecrire(dossier + "/tablesr.zuv", lire(f + "/zuv/modules/tablesr.zuv"));
    ecrire(dossier + "/scriptsm.zuv", lire(f + "/zuv/modules/scriptsm.zuv"));
    // The table and work folders both point to the fresh folder; only the signature key is read
    // from the fixtures.
    ecrire(dossier + "/korum.ini", "[commun]\r\nRepertoireTable=" + dossier + "\r\nRepertoireTravail=" +
                                       dossier + "\r\nFichierCleSignature=" + f + "/cles/essai.pub\r\n" +
                                       "[zuv]\r\nrepertoiretable=" + dossier + "\r\n");
    // RTLD_NOW resolves the undefined functions here, so a missing one leaves front null instead
    // of failing inside a measured call.
    front = ::dlopen((lib + "/tarifosx.framework/tarifosx").c_str(), RTLD_NOW);
  }
  // Run from main, never from a static destructor: at exit the siblings' own state may be gone.
  void fermer() {
    // ZUV_TermLIB lives in the library, so it must run before dlclose. Setting front to null
    // afterwards keeps a second call from closing it again.
    if (front != nullptr) {
      reinterpret_cast<uint16_t (*)()>(::dlsym(front, "ZUV_TermLIB"))();
      ::dlclose(front);
      front = nullptr;
    }
    std::filesystem::remove_all(dossier);
  }
  // Nothing checks the cast: F must match the exported function's real signature.
  template <typename F>
  F f(void* poignee, const char* nom) {
    return reinterpret_cast<F>(::dlsym(poignee, nom));
  }
};

using Tarif = uint16_t (*)(char, void*, int, void**, int*);
using Liberer = void (*)(void*);

// The object is allocated and never deleted, so no destructor runs at exit. Both statics are set
// once, the folder before the initialisation that reads its korum.ini, and a null front stops the
// test before any symbol is looked up.
Installation& installation() {
  static Installation& i = *new Installation;
  static const bool pret =
      i.front != nullptr &&
      i.f<uint16_t (*)(const char*)>(i.front, "ZUV_InitLIB2")((i.dossier + "/korum.ini").c_str()) == 0;
  i.pret = pret;
  return i;
}

void BM_requete_front(benchmark::State& state) {
  Installation& i = installation();
  if (!i.pret) return state.SkipWithError("tarifosx not started");
  auto tarifer = i.f<Tarif>(i.front, "ZUV_Tarification");
  auto liberer = i.f<Liberer>(i.front, "ZUV_LibererZoneMem");
  std::string entree = REQUETE;
  for (auto _ : state) {
    void* sortie = nullptr;
    int taille = 0;
    if (tarifer('P', entree.data(), int(entree.size()), &sortie, &taille) != 0)
      return state.SkipWithError("front request failed");
    // The answer is released inside the loop, so memory does not grow with the iterations; the
    // direct benchmark does the same, so both times include a release.
    liberer(sortie);
  }
}

void BM_tarification_directe(benchmark::State& state) {
  Installation& i = installation();
  if (!i.pret) return state.SkipWithError("tarifosx not started");
  // RTLD_NOLOAD only finds a module already in the process, so this measures the instance the
  // front bound, not a new one. The dlclose below drops just this extra reference, and the
  // function pointers stay usable.
  void* module = ::dlopen((i.dossier + "/lib/tarifuosx.framework/tarifuosx").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return state.SkipWithError("tarifuosx not bound");
  auto tarifer = i.f<Tarif>(module, "STSU_Tarification");
  auto liberer = i.f<Liberer>(module, "STSU_LibererZoneMem");
  // The same request filtered as the front filters it for the module.
  PackageZuv* package = nullptr;
  usSTSSIpkg_InstancierPackage((i.dossier + "/tablesi.zuv").c_str(), &package);
  // The shared state holds the package only while the filtered zone is prepared.
  etat_front().GIPackage = package;
  TableOuverte* tchpzin = nullptr;
  usSTSSIpkg_OuvrirTable("TCHPZIN", 100, package, &tchpzin);
  std::string entree = REQUETE;
  ContexteZone zin{}, filtre{};
  usSTSSIzon_ChargerZone(&zin, reinterpret_cast<uint8_t*>(entree.data()), entree.size(), ZONE_LECTURE, nullptr);
  // The zone starts at size zero with this allocator, which is why its buffer is given back
  // through vSTSI_free.
  usSTSSIzon_CreerZone(&filtre, 0, usSTSI_AllouerReAllouerZoneMem);
  uint8_t* tampon = nullptr;
  uint64_t capacite = 0;
  // The result is kept and tested only after the clean-up, so a failed filter releases everything
  // too.
  const uint16_t cr = usSTSI_Filtrage(&zin, &filtre, tchpzin, &tampon, &capacite);
  uint8_t* filtree = nullptr;
  uint64_t longueur = 0;
  usSTSSIzon_ObtenirZone(&filtre, &filtree, &longueur);
  // Takes its own copy of the filtered bytes, since the zone's buffer is freed before the loop
  // that sends them.
  std::string copie(reinterpret_cast<char*>(filtree), longueur);
  if (tampon != nullptr) vSTSI_free(tampon);
  vSTSI_free(filtre.buffer);
  vSTSSIpkg_FermerTable(&tchpzin);
  // Cleared before the package is released, so the shared state keeps no dangling pointer; the
  // table was closed before the package it came from.
  etat_front().GIPackage = nullptr;
  usSTSSIpkg_LibererPackage(&package);
  ::dlclose(module);
  if (cr != 0) return state.SkipWithError("filter failed");
  // Filtering was done once above, so only the module's call and the release are timed.
  for (auto _ : state) {
    void* sortie = nullptr;
    int taille = 0;
    if (tarifer('P', copie.data(), int(copie.size()), &sortie, &taille) != 0)
      return state.SkipWithError("module request failed");
    liberer(sortie);
  }
}

BENCHMARK(BM_requete_front);
BENCHMARK(BM_tarification_directe);

}  // namespace

int main(int argc, char** argv) {
  // These names must stay those registered by BENCHMARK above.
  const int cr = banc::executer(argc, argv,
                                {{"one front request / one direct universal-coverage request on its filtered zone",
                                  "BM_requete_front", "BM_tarification_directe"}});
  // If no benchmark ran, this call creates the installation and then closes it.
  installation().fermer();
  return cr;
}
