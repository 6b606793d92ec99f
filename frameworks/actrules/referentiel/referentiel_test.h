#pragma once
// Test support for the referential's load and save: the test norm and its modifications file
// built from their sources (fixtures/vod/norme) with the builder's faults, and the two folders a
// referential loads from.
#include <string>

#include "constructeur_vod.h"
#include "support_test.h"

namespace vod::test::referentiel {

// The bytes of a source of the norm folder, with the faults asked for.
inline std::string construireNorme(const std::string& source, const vodbin::Defauts& defauts) {
  const std::string dossier = thelvane::test::dossier_sources() + "/fixtures/vod/norme/";
  const vodbin::Octets o = vodbin::construire(
      thelvane::test::lire_fichier(dossier + source), defauts,
      [&](const std::string& nom) { return thelvane::test::lire_fichier(dossier + nom); });
  return std::string(o.begin(), o.end());
}

inline std::string norme(const vodbin::Defauts& defauts = {}) { return construireNorme("table_v2.txt", defauts); }
inline std::string modifications(const vodbin::Defauts& defauts = {}) {
  return construireNorme("modrefv2.txt", defauts);
}

// The reference folder and the modifications folder of one referential.
class Dossiers {
 public:
  std::string reference() const { return reference_.chemin(); }
  std::string modifications() const { return modifications_.chemin(); }
  std::string courant() const { return modifications_ / "modrefv2.vod"; }
  std::string sauvegarde() const { return modifications_ / "modifv2~.vod"; }
  void ecrireReference(const std::string& octets) const {
    thelvane::test::ecrire_fichier(reference_ / "table_v2.vod", octets);
  }
  void ecrireModifications(const std::string& octets) const { thelvane::test::ecrire_fichier(courant(), octets); }

 private:
  thelvane::test::DossierTemporaire reference_;
  thelvane::test::DossierTemporaire modifications_;
};

}  // namespace vod::test::referentiel
