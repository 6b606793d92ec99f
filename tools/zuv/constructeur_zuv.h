#pragma once
// The builder's own writer of table packages (*.zuv), written from the package layout and
// independent of the frameworks' package reader.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuv {

using Octets = std::vector<uint8_t>;

struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Colonne {
  char type;          // A B D E I U
  uint32_t taille;    // exact size (fixed) or maximum length (variable)
  bool variable;
};

struct Table {
  std::string nom;
  uint8_t cle = 0;
  std::vector<Colonne> colonnes;            // fixed ones first
  std::vector<std::vector<Octets>> lignes;  // stored bytes of each column
  std::optional<uint32_t> taille_ligne;     // forced line size
};

struct Package {
  std::string crc;  // "" = computed; else the four characters written as they are
  std::string nom, version = "0100", code1 = "     ", date = "20240101", minimale = "0100",
                   code2 = "     ", identification, libelle = "Tables d'essai";
  std::vector<Table> tables;
};

// Fault switches: what a reader must refuse, written on purpose.
struct Fautes {
  std::optional<std::size_t> longueur_entete;  // header line cut to this length (line end included)
  bool sans_1a = false;                        // no 0x1A after the header line
  bool desordre = false;                       // unsorted keys allowed where an index is due
};

// Reads a readable source (format: README.md). Throws Erreur with the line at fault.
Package lire_source(const std::string& texte, const std::string& nom_fichier);

// The package's bytes. Throws Erreur for a table whose keys are not sorted where the reader
// indexes them (unless allowed), a value too long for its column, or a field that does not fit.
Octets construire(const Package& p, const Fautes& f = {});

// Field-by-field description of the package as built (the form lire_zuv.py prints).
std::string decrire(const Package& p, const Octets& octets);

// Lines from which the reader indexes a table on its key.
bool indexee(const Table& t);

}  // namespace zuv
