#pragma once
// Test support: invoice, lot and B2 folders written by tools/dossiers_factures (source syntax in
// its README.md).
//
//   installer_dossiers_factures("etats", racine);   the generated tree fixtures/dossiers_factures/etats
//                                                   copied under `racine` (FSE/, Lots/, B2/)
//   construire_dossiers(source, racine);            the builder run on a source the test writes
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support_test.h"

#ifndef DOSSIERS_FACTURES
#error "the test program defines DOSSIERS_FACTURES, the path of tools/dossiers_factures"
#endif

namespace thelvane::test {

// Copies the generated tree `nom` under `racine` (created when missing), files replaced.
inline void installer_dossiers_factures(const std::string& nom, const std::string& racine) {
  namespace fs = std::filesystem;
  const fs::path arbre = fs::path(dossier_fixtures()) / "dossiers_factures" / nom;
  if (!fs::is_directory(arbre)) throw std::invalid_argument("no generated folders " + nom);
  fs::create_directories(racine);
  fs::copy(arbre, racine,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// Runs the builder on `source` into `racine`; throws with its message when it refuses.
inline void construire_dossiers(const std::string& source, const std::string& racine) {
  const DossierTemporaire dossier;
  const std::string fichier = dossier / "source.txt";
  ecrire_fichier(fichier, source);
  std::string sortie;
  const int statut = executer_commande(std::string(DOSSIERS_FACTURES) + " " +
                                           entre_apostrophes(fichier) + " " +
                                           entre_apostrophes(racine) + " 2>&1",
                                       &sortie);
  if (statut != 0) throw std::runtime_error(sortie);
}

}  // namespace thelvane::test
