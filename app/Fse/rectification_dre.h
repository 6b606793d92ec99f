#pragma once
// The rectifying DRE (command 63): the DRE of the current invoice, already sent, rebuilt from its
// data file "File<id>.kob" as a new invoice of the kind DRE under the next invoice number and
// today's date (or the working day), its complementary part priced again and the reference of
// the DRE it rectifies recorded, ready for the formatting of the invoice. The old DRE's files
// are left as they were.
//
// The zone takes the DRE part of the data file: the card-system block between its markers, or,
// for a file without markers, its invoice groups from group 1110 to the first group 7000. A part
// that does not fit the 64 KB invoice zone is refused with a message, never cut.
#include <cstdint>

// Builds the rectifying DRE in ZoneFacture. With a simulation case, only installs it. 0 when the
// zone was built (or a simulation case was given, or the invoice folder does not exist); 1 after
// a reported failure or a refusal by the user.
int32_t DRE_Rectifier(int32_t cas, int64_t fenetre);

// Puts DRE_Rectifier in the place of the invoice commands' rectification re-read.
void RectificationDRE_Installer();
