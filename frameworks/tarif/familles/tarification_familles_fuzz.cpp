// Any bytes as the input zone of a request of the professional-family module (a tariff request,
// then an assistance request), over the common package and families A and M built from their
// readable sources. Every request must end with its blocks released but the answer it hands over.
// Seeds: graines_fuzz/tarification_familles_fuzz/.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "constructeur_zuv.h"
#include "etat_familles.h"

namespace tarification_familles_fuzz {

using namespace thelvane::tarif;
using namespace thelvane::tarif::familles;

inline PackageZuv* ouvrir(const char* source, const std::string& dossier, const std::string& nom) {
  std::ifstream f(source);
  std::stringstream texte;
  texte << f.rdbuf();
  const zuv::Octets o = zuv::construire(zuv::lire_source(texte.str(), nom));
  // The package's name must be its file's.
  const std::string chemin = dossier + "/" + nom;
  std::FILE* s = std::fopen(chemin.c_str(), "wb");
  std::fwrite(o.data(), 1, o.size(), s);
  std::fclose(s);
  PackageZuv* pk = nullptr;
  if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &pk) != 0) std::abort();
  // Every table in memory: the file goes.
  for (const auto& t : pk->tables) usSTSSIpkg_PreChargerTable(t->nom, pk);
  std::remove(chemin.c_str());
  return pk;
}

// The module initialised over the test packages, without the common services (traces off).
// Prepared again after `liberer` (the harnesses of one test program share the module).
inline void preparer() {
  EtatFamilles& e = etat();
  if (e.GTablesCommunes != nullptr && cadre().bInitDone) return;
  const std::string dossier = "/tmp/fuzzr_" + std::to_string(::getpid());
  ::mkdir(dossier.c_str(), 0700);
  e.GTablesCommunes = ouvrir(TARIFR_SOURCE_COMMUN, dossier, "tablesr.zuv");
  e.GPackage[0] = ouvrir(TARIFR_SOURCE_A, dossier, "tablesra.zuv");
  e.GPackage[4] = ouvrir(TARIFR_SOURCE_M, dossier, "tablesrm.zuv");
  ::rmdir(dossier.c_str());
  cadre().bInitDone = 1;
}

inline void liberer() {
  EtatFamilles& e = etat();
  usSTSSIpkg_LibererPackage(&e.GTablesCommunes);
  for (auto& p : e.GPackage)
    if (p != nullptr) usSTSSIpkg_LibererPackage(&p);
  cadre().bInitDone = 0;
}

inline void exercer(const uint8_t* data, size_t size) {
  if (size == 0) return;
  preparer();
  for (char motif : {'T', 'E', 'P'}) {
    const uint64_t avant = cadre().nb_alloc;
    void* sortie = nullptr;
    int taille = 0;
    // The module only reads the caller's zone: a copy of the bytes, as the front hands them over.
    std::string copie(reinterpret_cast<const char*>(data), size);
    const uint16_t cr =
        motif == 'T' ? usSTSA8_Tarification('P', copie.data(), int(size), &sortie, &taille)
                     : usSTSA8_Assistance(motif, 0, copie.data(), int(size), &sortie, &taille);
    if (cr == 0) {
      if (sortie == nullptr || taille <= 0) std::abort();
      if (cadre().nb_alloc != avant + 1) std::abort();
      cadre().liberer_zone_mem(sortie);
    } else if (sortie != nullptr) {
      std::abort();
    }
    if (cadre().nb_alloc != avant) std::abort();
  }
}

}  // namespace tarification_familles_fuzz

#ifndef TARIFICATION_FAMILLES_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarification_familles_fuzz::exercer(data, size);
  return 0;
}
#endif
