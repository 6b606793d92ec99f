#pragma once
// The folder builder: invoice, lot and B2 folders of the batch road from a readable source
// (syntax in README.md). The source is read whole into a model first, then every key that a
// lot or B2 file decides for its invoices and lots is derived, then the key lines of the source
// are laid over those defaults, and only then are the files written.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "brouillage.h"

namespace dossiers {

struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The files of the folders: path relative to the root ("FSE/File000000012.hif") → bytes, and
// which of them are scrambled (written 0600).
struct Arbre {
  std::map<std::string, std::string> fichiers;
  std::map<std::string, bool> brouilles;
  std::vector<std::string> dossiers;  // the invoice, lot and B2 folders, made even when empty
};

// A record of an invoice part: the text blank-padded, or cut, to 128 bytes.
std::string enregistrement(const std::string& texte);

// The tree described by `source` (UTF-8 text); Erreur names the line of a fault.
Arbre construire(const std::string& source, const Cles& cles);
// Writes the tree under `racine` (folders created as needed, each file replaced whole).
void ecrire(const Arbre& arbre, const std::string& racine);

}  // namespace dossiers
