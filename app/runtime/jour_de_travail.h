#pragma once
// The working day: key Date_du_jour of "Paramètres" of the main profile when set, else today.
// Setting the key makes the application work as on that day: invoice and lot dates, the dated
// journal, the day's ADRi index, export lines, beneficiary rights.
//
// The key reads as "JJ/MM/AA" (two-digit years below 50 are 20xx, the others 19xx) or
// "JJ/MM/AAAA", and must give the eight digits AAAAMMJJ; any other text does not read as a day.
#include <string>

namespace thelvane::runtime {

// What a Date_du_jour that does not read as a day gives. Where the day is shown or compared
// (date dialogs, beneficiary dates) it is no day at all, so that the wrong setting shows; where
// the day names a file or starts a line of one (dated journal, day index, export lines) it is
// today, so that the key's bytes never make a name or a field.
enum class DateDuJourIllisible { aucun_jour, aujourdhui };

// The working day as "AAAAMMJJ"; "" for an unreadable Date_du_jour under `aucun_jour`.
std::string jour_de_travail(DateDuJourIllisible si_illisible);

}  // namespace thelvane::runtime
