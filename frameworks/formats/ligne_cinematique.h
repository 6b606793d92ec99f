#pragma once
// The line of the call-sequence trace file that the billing-services, act-coding and session
// frameworks append to (the file named by `fichiertrace` of section `commun`):
//
//   JJ/MM/AAAA HH:MM:SS:mmm <TAB> kind <TAB> function name <LF>
//
// kind is "DEBUT" on entry and "FIN  " (padded to five characters) on exit; the caller gives the
// text of any other kind. The date and time are local, with milliseconds.
#include <cstdio>
#include <string>

namespace thelvane::cinematique {

inline constexpr const char* GENRE_DEBUT = "DEBUT";
inline constexpr const char* GENRE_FIN = "FIN  ";

inline std::string ligne(const char* genre, const char* nomFonction, int jour, int mois,
                         int annee, int heures, int minutes, int secondes, int millisecondes) {
  char date[64];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d %02d:%02d:%02d:%03d", jour, mois, annee,
                heures, minutes, secondes, millisecondes);
  std::string texte = date;
  texte += '\t';
  texte += genre;
  texte += '\t';
  texte += nomFonction;
  texte += '\n';
  return texte;
}

}  // namespace thelvane::cinematique
