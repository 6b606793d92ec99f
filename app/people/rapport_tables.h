#pragma once
// The regulatory tables report shown after the card system's configuration (command 40): the
// versions of the receiving-organisms table (An3_421) and of the practitioner's three AMC tables
// (conventions, regroupements, correspondences), each kept under [Configuration] of the main
// profile so that host programs and support can read them.
//
// The version of a table is read from its head: scanning from the first line, each line without
// its leading blanks, a line starting "#DEBUT" ends the scan without a version, a line starting
// "Version" ends it with the text after its last ':' (blanks trimmed, at most 79 characters).
// The practitioner's tables are "<id>_Convention.tab"... with the bare identifier of the
// per-practitioner tables, the generic names under a group practice or without an identifier.
#include <cstdint>
#include <string>

// The version of a table file, "" when it has none or cannot be read.
std::string VersionTable(const char* chemin);

// Sets the pending result of the result window: one line per table found, titled
// "Configuration tables réglementaires"; the versions written under [Configuration]
// (`Organismes_destinataires`, `Conventions`, `Regroupements`, `Correspondances`) for the tables
// found only. 1 done, 0 when the result's memory could not be had.
int32_t RapportTablesReglementaires();
