// libFuzzer harness of the registry of zone descriptions: the input is table_v2.vod, its CRC put
// right before it is written (so that changed description rows reach the registry instead of
// stopping at the CRC), loaded without modifications file; a load that succeeds builds the
// registry, looks every root's name up in every family, follows every child down and releases
// it. A description nesting itself, a child of unknown kind or a position out of range must end
// in a status, never in a read outside a table, a stack overflow or a leak. The unit tests drive
// the same function over the test norm and damaged copies of it (fuzz_descriptions_test.cpp).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "banc_fuzz_vod.h"
#include "codage_vod.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace descriptions_fuzz {

// A folder of the process's own, removed with its content when the process ends.
inline const std::string& dossier() {
  static const banc_fuzz_vod::Dossier d("voddescriptions");
  return d.chemin();
}

// Every child of a super-group, nested ones included.
inline void parcourir(const SuperGroupe& s) {
  for (uint16_t i = 0; i < s.lireNombreFils(); ++i) {
    const OccurrenceGroupe& o = s.lireFils(i);
    o.lireIdentifiantAttendu();
    if (o.lireGroupe() != nullptr)
      for (uint16_t c = 0; c < o.lireGroupe()->lireNombreChamps(); ++c) o.lireGroupe()->lireChamp(c).lireType();
    if (o.lireSuperGroupe() != nullptr) parcourir(*o.lireSuperGroupe());
  }
}

inline void exercer(const uint8_t* data, size_t size) {
  const std::string& d = dossier();
  if (d.empty()) return;
  const std::string octets = banc_fuzz_vod::avecCRC(data, size);
  const std::string chemin = d + "/table_v2.vod";
  if (std::FILE* f = std::fopen(chemin.c_str(), "wb")) {
    if (!octets.empty()) std::fwrite(octets.data(), 1, octets.size(), f);
    std::fclose(f);
  }
  {
    Referentiel r;
    if (r.chargerReferentiel(d.c_str(), (d + "/absent").c_str(), "0304", "1000") == vod::VOD_OK) {
      LectureDonnees l(&r);
      if (l.verrouillerLecture() == vod::VOD_OK) {
        Interface registre;
        if (registre.initialiser(l) == 0) {
          for (uint16_t i = 0; i < registre.lireNombreRacines(); ++i) {
            const SuperGroupe& racine = registre.lireRacine(i);
            parcourir(racine);
            const SuperGroupe* s = nullptr;
            Interface::Identifiant n;
            registre.lireSuperGroupeConsulter(racine.lireNom(), s, n);
            registre.lireSuperGroupeModifier(racine.lireNom(), s, n);
            registre.lireSuperGroupeAnnuler(racine.lireNom(), s, n);
            registre.lireSuperGroupeControler(racine.lireNom(), s, n);
            registre.lireSuperGroupeRegle(racine.lireNom(), s, n);
          }
          const SuperGroupe* complet = nullptr;
          registre.lireSuperGroupeControleComplet(complet);
        } else if (registre.estInitialise() || registre.lireNombreRacines() != 0) {
          std::abort();  // a failed build must leave the registry empty
        }
        l.libererAcces();
      }
    }
  }
  unlink(chemin.c_str());
}

}  // namespace descriptions_fuzz

#ifndef DESCRIPTIONS_FUZZ_SANS_POINT_ENTREE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  descriptions_fuzz::exercer(data, size);
  return 0;
}
#endif
