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

#include "codage_vod.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace descriptions_fuzz {

inline const std::string& dossier() {
  static const std::string d = [] {
    std::string modele =
        std::string(getenv("TMPDIR") != nullptr ? getenv("TMPDIR") : "/tmp") + "/voddescriptions.XXXXXX";
    return mkdtemp(modele.data()) != nullptr ? modele : std::string();
  }();
  static const struct Nettoyage {
    ~Nettoyage() {
      if (d.empty()) return;
      unlink((d + "/table_v2.vod").c_str());
      rmdir(d.c_str());
    }
  } nettoyage;
  return d;
}

inline std::string avecCRC(const uint8_t* data, size_t size) {
  std::string octets(reinterpret_cast<const char*>(data), size);
  if (octets.size() < 4) return octets;
  const uint16_t registre =
      vod::crcRegistre(0, reinterpret_cast<const uint8_t*>(octets.data()) + 4, octets.size() - 4);
  char texte[8];
  std::snprintf(texte, sizeof texte, "%04X", vod::crcStocke(registre));
  octets.replace(0, 4, texte, 4);
  return octets;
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
  const std::string octets = avecCRC(data, size);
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
