#pragma once
// The identifier of an invoice from the path of one of its files, ".../File<identifier>.<ext>":
// the file name (what follows the last '/', the whole path when there is none) without its
// first four characters (the "File" prefix, not compared) and its last four (the dot and the
// three-letter extension).
#include <cstdint>

// Copies the identifier into `tampon` (always terminated when `taille` is not 0): 1 when it
// fitted, 0 when it was cut to taille - 1 characters. A file name of eight characters or fewer
// holds no identifier: an empty text and 1.
extern "C" int IdFacture_DepuisChemin(const char* chemin, char* tampon, uint16_t taille);
