#pragma once
// Trace: the call-sequence trace of the frameworks written as classes. When a file is set,
// every exported call appends one line at its entry and one at its exit:
//
//   DD/MM/YYYY hh:mm:ss:mmm <TAB> "DEBUT" or "FIN  " <TAB> function name <LF>
//
// (local time to the millisecond; five blanks for a kind that is neither). The file is opened,
// written with one write and closed for every line, so several processes can share it.
//
// This class depends on nothing but the common status codes, so every framework that carries
// it compiles the same two files.
#include <cstdint>
#include <string>

enum _TCinematiqueMode : int {
  CINEMATIQUE_DEBUT = 0,  // entry of a call
  CINEMATIQUE_FIN = 1,    // exit of a call
};

class Trace {
 public:
  // Longest path kept.
  static constexpr std::size_t TAILLE_CHEMIN_MAX = 1023;

  // Keeps the path of the call-sequence file: 0; a null or longer path switches the trace
  // off and gives 0xF802.
  static uint16_t initCinematiqueTrace(const char* chemin);
  // Switches the call-sequence trace off: 0.
  static uint16_t endCinematiqueTrace();
  // Appends one line when a path is kept and the name is not empty; nothing otherwise.
  static void writeCinematiqueTrace(const char* nomFonction, _TCinematiqueMode mode);

  // The line written for `mode` and `nomFonction` at the given local time.
  static std::string ligneCinematique(const char* nomFonction, _TCinematiqueMode mode,
                                      int jour, int mois, int annee, int heures, int minutes,
                                      int secondes, int millisecondes);

 private:
  struct Etat {
    std::string chemin;  // empty: switched off
  };
  static Etat etat_;
};
