// libFuzzer harness of a request's way through the front: the input is a caller's input zone;
// when it is well formed it runs the checks on the test norm's tables (structure, exclusions,
// hierarchy), the routing, the filter into a zone of the front's and the tops over the filtered
// zone. Nothing may read or write out of bounds, the filtered and tops zones must stay well
// formed, and every block the front allocated must be released. The unit tests drive the same
// function (controles_zin_fuzz_test.cpp). Seeds: graines_fuzz/controles_zin_fuzz/.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "aiguillage.h"
#include "constructeur_zuv.h"
#include "controles_zin.h"
#include "etat_front.h"
#include "package_zuv.h"
#include "tops.h"
#include "zone_tarif.h"

namespace controles_zin_fuzz {

using namespace thelvane::tarif;

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

// The norm's package, built once from its source into a file of this process.
PackageZuv* norme() {
  static PackageZuv* p = [] {
    std::ifstream in(TARIF_SOURCE_NORME);
    std::stringstream s;
    s << in.rdbuf();
    const zuv::Octets octets = zuv::construire(zuv::lire_source(s.str(), "tablesi.zuv"));
    const std::string dossier = "/tmp/fuzz_front_" + std::to_string(::getpid());
    ::mkdir(dossier.c_str(), 0700);
    const std::string chemin = dossier + "/tablesi.zuv";
    std::ofstream(chemin, std::ios::binary).write(reinterpret_cast<const char*>(octets.data()),
                                                  static_cast<std::streamsize>(octets.size()));
    PackageZuv* ouvert = nullptr;
    exiger(usSTSSIpkg_InstancierPackage(chemin.c_str(), &ouvert) == 0);
    // In memory, as the front's initialisation loads them.
    for (const char* nom : {"TCHPZIN", "TCHPZOUT", "TGRP", "TEXC", "TDIAGI"})
      exiger(usSTSSIpkg_PreChargerTable(nom, ouvert) == 0);
    ::unlink(chemin.c_str());
    ::rmdir(dossier.c_str());
    return ouvert;
  }();
  return p;
}

struct Table {
  TableOuverte* t = nullptr;
  explicit Table(const char* nom) { exiger(usSTSSIpkg_OuvrirTable(nom, 100, norme(), &t) == 0); }
  ~Table() { vSTSSIpkg_FermerTable(&t); }
};

struct Zone {
  ContexteZone ctx{};
  Zone() { exiger(usSTSSIzon_CreerZone(&ctx, 0, usSTSI_AllouerReAllouerZoneMem) == 0); }
  ~Zone() { vSTSI_free(ctx.buffer); }
  void exiger_bien_formee() {
    uint8_t* b = nullptr;
    uint64_t n = 0;
    exiger(usSTSSIzon_ObtenirZone(&ctx, &b, &n) == 0 || n == 0);
  }
};

struct Tampon {
  uint8_t* b = nullptr;
  uint64_t capacite = 0;
  ~Tampon() {
    if (b != nullptr) vSTSI_free(b);
  }
};

void parcourir(ContexteZone* zin) {
  Table tchpzin("TCHPZIN"), tgrp("TGRP"), tchpzout("TCHPZOUT");
  {
    Tampon t;
    usSTSI_ControlerC5_8_C14_15(tchpzin.t, zin, &t.b, &t.capacite);
  }
  {
    Zone exclu;
    exiger(usSTSI_ChargerTableExclusionMemoire(&exclu.ctx) == 0);
    usSTSI_ControlerC9_A_C12(&exclu.ctx, tchpzin.t, tgrp.t, zin);
  }
  uint8_t module = 0;
  const uint16_t cr = usSTSI_Aiguillage(zin, &module);
  exiger(cr == 0 || (cr == 0xDFE0 && module == 0));
  Zone filtre;
  {
    Tampon t;
    usSTSI_Filtrage(zin, &filtre.ctx, tchpzin.t, &t.b, &t.capacite);
  }
  filtre.exiger_bien_formee();
  Zone sortie;
  {
    Tampon t;
    usSTSI_EcrireTops(&filtre.ctx, &sortie.ctx, tchpzout.t, &t.b, &t.capacite);
  }
  sortie.exiger_bien_formee();
}

}  // namespace

void exercer(const uint8_t* data, size_t size) {
  EtatFront& etat = etat_front();
  etat.GIPackage = norme();
  const uint64_t avant = etat.GINbAlloc;
  ContexteZone zin{};
  uint8_t* copie = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size > 0) std::memcpy(copie, data, size);
  if (size > 0 && usSTSSIzon_ChargerZone(&zin, copie, size, ZONE_LECTURE, nullptr) == 0) parcourir(&zin);
  std::free(copie);
  exiger(etat.GINbAlloc == avant);
}

}  // namespace controles_zin_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controles_zin_fuzz::exercer(data, size);
  return 0;
}
