// Any bytes as the card's complementary coverage zone (group 111 field 1) of a request that
// passes every invoice check, priced and then assisted for the whole invoice and for one act,
// over the test package built from its readable source. Every request must end with its blocks
// released but the answer it hands over. Seeds: graines_fuzz/zone_ruf_fuzz/.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "constructeur_zuv.h"
#include "etat_assureurs.h"
#include "zone_essai.h"

namespace zone_ruf_fuzz {

using namespace thelvane::tarif;
using namespace thelvane::tarif::assureurs;

// The module initialised over the test package, without the common services (traces off).
inline void preparer() {
  if (cadre().bInitDone && cadre().package != nullptr) return;
  std::ifstream f(TARIF4_SOURCE_PACKAGE);
  std::stringstream texte;
  texte << f.rdbuf();
  const zuv::Octets o = zuv::construire(zuv::lire_source(texte.str(), "tables4.zuv"));
  // The package's name must be its file's.
  const std::string dossier = "/tmp/fuzz4z_" + std::to_string(::getpid());
  ::mkdir(dossier.c_str(), 0700);
  const std::string chemin = dossier + "/tables4.zuv";
  std::FILE* s = std::fopen(chemin.c_str(), "wb");
  std::fwrite(o.data(), 1, o.size(), s);
  std::fclose(s);
  PackageZuv* pk = nullptr;
  if (usSTSSIpkg_InstancierPackage(chemin.c_str(), &pk) != 0) std::abort();
  // Every table in memory: the file goes at once.
  for (const char* t : {"T1A", "T2", "T3", "T4", "T5A", "T6", "T7A", "T8", "T9", "T10A", "T11A", "T13", "T14", "TD4"})
    usSTSSIpkg_PreChargerTable(t, pk);
  std::remove(chemin.c_str());
  ::rmdir(dossier.c_str());
  cadre().package = pk;
  cadre().bInitDone = 1;
}

inline std::string requete(const std::string& carte) {
  essai::ZoneEssai z;
  z.groupe(109, {"", "", "", "20"});
  z.groupe(1120, {"12345678", "", "", "", "01", "01"});
  z.groupe(1321, {"", "", "", "", "PX2X"});
  z.groupe(1410, {"1"});
  z.groupe(1511, {"", "1"});
  z.groupe(1610, {"1", "", "", "C", "", "10000", "", "", "", "", "", "8000", "", "2000", "5000", ""});
  z.groupe(1610, {"2", "", "", "X", "", "10000", "", "", "", "", "", "8000", "", "2000", "", ""});
  z.groupe(111, {carte});
  return z.octets();
}

inline void exercer(const uint8_t* data, size_t size) {
  preparer();
  std::string in = requete(std::string(reinterpret_cast<const char*>(data), size));
  const uint64_t avant = cadre().nb_alloc;
  for (int appel = 0; appel < 3; ++appel) {
    void* sortie = nullptr;
    int taille = 0;
    const uint16_t cr = appel == 0
                            ? usZUV4_Tarification('P', in.data(), int(in.size()), &sortie, &taille)
                            : usZUV4_Assistance('P', uint16_t(appel - 1), in.data(), int(in.size()), &sortie,
                                                &taille);
    if (cr == 0) {
      if (sortie == nullptr || taille <= 0) std::abort();
      if (cadre().nb_alloc != avant + 1) std::abort();
      cadre().liberer_zone_mem(sortie);
    }
    if (cadre().nb_alloc != avant) std::abort();
  }
}

}  // namespace zone_ruf_fuzz

#ifndef ZONE_RUF_FUZZ_DANS_TEST
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zone_ruf_fuzz::exercer(data, size);
  return 0;
}
#endif
