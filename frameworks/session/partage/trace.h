#pragma once
// Trace: the internal diagnostic trace of the frameworks written as classes. Two halves that
// know nothing of each other:
//
// - the call-sequence ("cinematic") trace: when a path is kept, every exported call appends one
//   line at its entry and one at its exit:
//
//     DD/MM/YYYY hh:mm:ss:mmm <TAB> "DEBUT" or "FIN  " <TAB> function name <LF>
//
//   (local time to the millisecond; five blanks for a kind that is neither). The file is
//   opened, written with one write and closed for every line, so several processes can share it.
//
// - the file trace: one text file of entry, exit, detail and error lines, each module with its
//   own level (0 to 4: loading, queries, modifications, writing, rules), indented two spaces per
//   level of call nesting:
//
//     <time><TAB>{ entry text             level >= 2, or 1 while the nesting is shallow
//     <time><TAB>  detail / ERREUR : text level >= 3 / level >= 1
//     <time><TAB>  exit text
//     <time><TAB>}
//
//   Every level is 0 and no file is open when the library loads; nothing in the frameworks raises
//   a level or opens the file, so by default neither half writes a byte. A diagnostic build raises
//   levels with fixerNiveau and opens the file with ouvrir.
//
// This class depends on nothing but the common status codes and the clock seam, so every
// framework that carries it compiles the same files.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

enum _TCinematiqueMode : int {
  CINEMATIQUE_DEBUT = 0,  // entry of a call
  CINEMATIQUE_FIN = 1,    // exit of a call
};

#define TRACE_FORMAT_PRINTF(f, a) __attribute__((format(printf, f, a)))

class Trace {
 public:
  // Longest path kept.
  static constexpr std::size_t TAILLE_CHEMIN_MAX = 1023;
  // Modules with a level: 0 loading and controls, 1 queries, 2 modifications, 3 writing the
  // reference files, 4 rules; the table leaves room for a few more.
  static constexpr std::size_t NOMBRE_MODULES = 8;

  // ---- call-sequence half ----

  // Keeps the path of the call-sequence file: 0; a null or longer path switches the trace
  // off and gives 0xF802.
  static uint16_t initCinematiqueTrace(const char* chemin);
  // Switches the call-sequence trace off: 0.
  static uint16_t endCinematiqueTrace();
  // Appends one line when a path is kept and the name is not empty; nothing otherwise.
  static void writeCinematiqueTrace(const char* nomFonction, _TCinematiqueMode mode);
  // The path kept; empty when the call-sequence trace is off.
  static const std::string& cheminCinematique() { return etat_.chemin; }

  // The line written for `mode` and `nomFonction` at the given local time.
  static std::string ligneCinematique(const char* nomFonction, _TCinematiqueMode mode,
                                      int jour, int mois, int annee, int heures, int minutes,
                                      int secondes, int millisecondes);

  // The current local time "DD/MM/YYYY hh:mm:ss:mmm<TAB>" in the one buffer shared by every
  // writer; valid until the next call.
  static const char* horodatage();

  // ---- file half ----

  // Opens the trace file with mode "w"/"wb" (truncate) or "a"/"ab" (append) and writes the start
  // line: 0; 0xF802 for a null or empty path or mode, or another mode; 0xD201 when the file
  // cannot be opened. With a file already open, no second one is opened: the start line goes to
  // the open one.
  static uint16_t ouvrir(const char* chemin, const char* mode);
  // Writes the end line and closes the file; nothing when none is open.
  static void fermer();

  // One time-stamped line, without level test nor indentation, when a file is open.
  static void debutService(const char* format, ...) TRACE_FORMAT_PRINTF(1, 2);
  static void finService(const char* format, ...) TRACE_FORMAT_PRINTF(1, 2);

  // Entry line of an operation, opening a nesting level.
  static void debut(uint16_t module, const char* format, ...) TRACE_FORMAT_PRINTF(2, 3);
  // Exit line, closing the nesting level.
  static void fin(uint16_t module, const char* format, ...) TRACE_FORMAT_PRINTF(2, 3);
  // A one-line block: entry and exit at once (constructors, destructors, dumps).
  static void debutFin(uint16_t module, const char* format, ...) TRACE_FORMAT_PRINTF(2, 3);
  // Detail line at the current depth.
  static void ecrire(uint16_t module, const char* format, ...) TRACE_FORMAT_PRINTF(2, 3);
  // Error line at the current depth.
  static void erreur(uint16_t module, const char* format, ...) TRACE_FORMAT_PRINTF(2, 3);

  // Sets a module's level (diagnostic builds and tests); a module beyond the table is ignored.
  static void fixerNiveau(uint16_t module, uint8_t niveau);
  // The current nesting depth.
  static int32_t profondeur();

 private:
  static void debutFonction();
  static void finFonction();
  static uint8_t niveau(uint16_t module);
  static void ecrireLigne(const char* prefixe, const char* format, va_list args)
      TRACE_FORMAT_PRINTF(2, 0);
  static void ecrireIndentation();
  static void ecrireService(const char* format, va_list args) TRACE_FORMAT_PRINTF(1, 0);

  struct Etat {
    std::string chemin;                        // call-sequence file; empty: switched off
    std::FILE* fichier = nullptr;              // file trace; none until opened
    uint8_t niveaux[NOMBRE_MODULES] = {};      // every module at 0
    int32_t indentation = 0;                   // nesting depth of the file trace
    char horodatageBuffer[64] = {};            // last time stamp formatted
  };
  static Etat etat_;
};
