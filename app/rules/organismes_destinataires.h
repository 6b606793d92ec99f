#pragma once
// The destination body of an organism: table "An3_421.tab" of the tables directory (working
// directory "Tables") maps an organism (régime, caisse, centre) to the label and the caisse and
// centre of the body that processes its invoices and batches.
//
// Table: lines ended by CR; LF is skipped wherever it stands (a file of LF-only line ends reads
// as one line); a line keeps its first 127 characters; at the end of the file the characters
// since the last CR form a last line. Items are separated by '+' or ',':
//   0 régime (2 characters, compared exactly)   3 label of the destination body
//   1 caisse pattern                            4 destination caisse pattern
//   2 centre pattern                            5 destination centre (absent: "000")
// A line of fewer items repeats its last item for the missing ones.
//
// Patterns (N is "Néant", the Windows-1252 byte 0xE9 for "é"):
//   caisse      matches when the item contains the caisse, N or "xxx", or when the item less its
//               last character contains "xx" and its third character is the caisse's third
//               ("xx5" stands for every caisse ending in 5)
//   centre      matches when the item contains the centre, N, "0yyy" or "Tous"
//   destination caisse, written out: "xxx" the given caisse; "xx" and a character, the caisse's
//               first two characters and that character; "yyy" the centre less its first
//               character; anything else the item itself
// The destination centre is "000" unless the fourth character of [Fichiers] `Type_carte` of
// the main profile (default "FSE/B2") is "D" (files of DRE).
//
// No message is shown: a missing directory or table, or no matching line, answers 0 and the
// callers report.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Looks the organism up. Outputs of fixed size (may be null) receive the first `taille` bytes
// of the value, the rest of the field zero-filled, no terminator of their own; the label (may
// be null) the whole item 3, at most 127 characters and cut to taille_libelle - 1, terminated.
// 1 when a line matches, else 0.
int32_t ChercherOrganismeDestinataire(const char* regime, int32_t longueur_regime,
                                      const char* caisse, int32_t longueur_caisse,
                                      const char* centre, int32_t longueur_centre,
                                      char* caisse_dest, std::size_t taille_caisse,
                                      char* centre_dest, std::size_t taille_centre,
                                      char* libelle, std::size_t taille_libelle);

// The other way, when a batch is formed: the first line whose régime is the given one and whose
// destination caisse pattern equals the given destination caisse or contains "xxx". The centre
// (fixed size, as above) and the label (terminated). 1 when found, else 0.
int32_t ChercherCentreDestinataire(const char* regime, int32_t longueur_regime,
                                   const char* caisse_dest, int32_t longueur_caisse,
                                   char* centre_dest, std::size_t taille_centre,
                                   char* libelle, std::size_t taille_libelle);

// The line counter of the last lookup: the number of the matching line (from 1) or, when
// nothing matched, of the lines read; 0 before any lookup or when the table could not be read.
int32_t OrganismeDestinataire_DerniereLigne();

namespace thelvane::regles {

// What one lookup found, over a table's bytes: shared by both lookups, the fuzz harness and
// the tests.
struct OrganismeTrouve {
  bool trouve = false;
  int32_t ligne = 0;            // matching line, or the lines read
  char caisse[128] = {};        // destination caisse written out, terminated
  char centre[128] = {};        // destination centre before the "000" rule, terminated
  char libelle[128] = {};       // item 3, terminated
};

// From an organism (caisse and centre patterns).
OrganismeTrouve chercher_organisme(std::string_view table, std::string_view regime,
                                   std::string_view caisse, std::string_view centre);
// From a destination caisse.
OrganismeTrouve chercher_centre(std::string_view table, std::string_view regime,
                                std::string_view caisse_dest);

}  // namespace thelvane::regles
