#pragma once
// Runs the python3 model of the filter and the tops (modele_front.py) over a list of cases and
// gives its answer lines ("SSSS <zone hex>").
#include <sstream>
#include <string>
#include <vector>

#include "essai/python_essai.h"
#include "essai_front.h"

namespace thelvane::tarif::essai {

// source: the path of a package source; cas: "F <hex>" or "T <hex>" lines.
inline std::vector<std::string> modele(const std::string& source, const std::vector<std::string>& cas) {
  test::DossierTemporaire dossier;
  std::string texte = "S " + source + "\n";
  for (const auto& c : cas) texte += c + "\n";
  test::ecrire_fichier(dossier / "cas.txt", texte);
  std::vector<std::string> lignes;
  const auto sortie = executer_python(TARIF_MODELE_FRONT, dossier / "cas.txt");
  if (!sortie) return lignes;
  std::istringstream in(*sortie);
  for (std::string l; std::getline(in, l);) lignes.push_back(l);
  return lignes;
}

}  // namespace thelvane::tarif::essai
