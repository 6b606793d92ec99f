#pragma once
// The test norm as the builders read it (fixtures/norme, described in fixtures/README.md): the
// headers of the three files, the data dictionary of the input zones (from which tables 100, 101,
// 200, 201 of tablebin.kob and the tables of tablebin.smc are made), and the rows of every other
// table. Reading checks each row against its table's layout and the norm against itself: every
// table present once, every parent's counts adding up to its child table.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalogue.h"

namespace tablekob {

using Octets = std::vector<uint8_t>;

struct Erreur : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One stored field of a row: an integer (its bits) or bytes (fixe2, texte).
struct Valeur {
  uint64_t entier = 0;
  Octets octets;
};
using Ligne = std::vector<Valeur>;

// The header fields of one file, by statement name (VERSION, DATE, VERSIONMINIMALE, LIBELLE...).
using Entete = std::map<std::string, std::string>;

struct Norme {
  Entete kob, ssp, smc;
  std::map<uint16_t, std::vector<Ligne>> tables;  // kob and ssp tables, by id
  // The dictionary in the form of tablebin.smc.
  struct Champ {
    int32_t presence;
    uint16_t min, max;
    char format;
    uint16_t premiere_valeur, nb_valeurs;
  };
  std::vector<std::vector<uint16_t>> groupes_smc;  // (id, first field, field count)
  std::vector<Champ> champs_smc;
  std::vector<std::string> valeurs_smc;
};

// Reads <dossier>/entetes.txt, <dossier>/dictionnaire.txt and every *.txt of <dossier>/kob and
// <dossier>/ssp.
Norme lire_norme(const std::string& dossier);

// The index-th stored field of a layout by name; throws when absent.
std::size_t rang_champ(const Disposition& d, const std::string& nom);

// The expected view of loaded tables: per table "TABLE <id> <count>", then one line a record,
// "<id> <index>:" and " <name>=<value>" for each stored field in file order then each derived
// field. Integers as the unsigned value of their bits, fixe2 as x and 4 hexadecimal digits, texts
// quoted (bytes outside 0x20..0x7E, '"' and '\' as \xHH), a text held as none as -.
std::string attendu(const Norme& n, const std::vector<Disposition>& dispositions);

// Writes through a temporary file beside the target, then renames it.
void ecrire_fichier(const std::string& chemin, const Octets& octets);
void ecrire_fichier(const std::string& chemin, const std::string& texte);

// Appends the encoded fields of a row of tablebin.kob (memoire = false) or of a block of
// tablebin.ssp (memoire = true).
void encoder_ligne(Octets& o, const Disposition& d, const Ligne& l, bool memoire);

void pousser_be(Octets& o, uint64_t v, int n);

// Faults for the tests of the rules a loaded file must keep: they change a norm already checked,
// so that the file written breaks what the norm itself may not. A value is read as the field's
// kind reads it in the norm (a number, or the bytes of a text or 2-character code).
void changer_champ(Norme& n, uint16_t id, std::size_t ligne, const std::string& champ,
                   const std::string& valeur);
// Appends a copy of a row at the end of its table.
void dupliquer_ligne(Norme& n, uint16_t id, std::size_t ligne);
// Keeps only the first `nombre` rows of a table.
void garder_lignes(Norme& n, uint16_t id, std::size_t nombre);

}  // namespace tablekob
