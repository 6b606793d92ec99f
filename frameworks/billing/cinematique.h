#pragma once
// The call-sequence trace of kobosx: while a file is named (key fichiertrace of section commun),
// every exported KOB_* operation appends one line when it starts and one when it ends:
//
//   DD/MM/YYYY hh:mm:ss:mmm <TAB> "DEBUT" or "FIN  " <TAB> function name <LF>
//
// (local time to the millisecond; "FIN" takes two spaces so that both words are 5 characters;
// any other kind is written as an empty text). The exchange-session and act-coding frameworks
// write the same lines into the file they read from the same key, so that their lines
// interleave. Each line opens the file, appends with one write and closes it: nothing is
// buffered or locked. A file that cannot be opened loses that line, silently.
//
// The file is created 0644 under the process umask and never through a symbolic link: a trace
// file is never made writable by everybody, and a link planted at its name never redirects the
// lines elsewhere.
#include <cstdint>
#include <string>

enum _TCinematiqueMode : int {
  CINEMATIQUE_DEBUT = 0,  // entry of a call
  CINEMATIQUE_FIN = 1,    // exit of a call
};

// Names the call-sequence file: 0; 1 when the path is null or longer than 1023 characters
// (the file is then off).
uint16_t initCinematiqueTrace(const char* chemin);
// Switches the call-sequence file off: 0.
uint16_t endCinematiqueTrace();
// Appends one line when a file is named and the name is not empty: always 1.
uint16_t writeCinematiqueTrace(const char* nomFonction, _TCinematiqueMode mode);

namespace kob {

// Longest path of the call-sequence file.
inline constexpr std::size_t LONGUEUR_MAX_CHEMIN_CINEMATIQUE = 1023;

// The line written for `mode` and `nomFonction` at the given local time.
std::string ligne_cinematique(const char* nomFonction, _TCinematiqueMode mode, int jour, int mois,
                              int annee, int heures, int minutes, int secondes,
                              int millisecondes);

// The named file, empty while off.
const std::string& chemin_cinematique();

}  // namespace kob
