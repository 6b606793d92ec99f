#pragma once
// A value that a host, a user or an imported file writes into one cell of a table file (.tab)
// must stay one cell: ',' and '+' separate columns, CR and LF end a line (a value holding
// "\r\n#FIN" would end the table early), and a zero byte ends the column for every lookup.
// Such a value, or one longer than the cell allows, is refused, never cut or escaped.
#include <cstddef>
#include <string>
#include <string_view>

// What an empty optional cell holds: an empty column would end the line's column list for
// every later read and hide the columns behind it.
inline constexpr std::string_view kCelluleNeant =
    "N\xE9"
    "ant";

// The same as a string, for the writers that build rows.
const std::string& Cellule_Neant();

// The folder of the table files of a working-directory key ("Tables", "Certificats"): the one
// the configuration load keeps, else the one the profile names.
std::string Cellule_DossierTables(const char* cle);

// true when the value holds none of CR, LF, NUL, ',' and '+' and has at most `maximum` bytes.
bool Cellule_Acceptable(std::string_view valeur, std::size_t maximum);
