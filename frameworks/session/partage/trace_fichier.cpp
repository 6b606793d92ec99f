// The file half of Trace. A module's level decides what is written for it:
//   0: nothing;  1: errors, and entries and exits while the depth is shallow (entries up to
//   depth 7, exits up to depth 8; deeper ones only move the depth so that the matching exit
//   stays in step);  2: every entry and exit;  3 and above: detail lines too.
// Lines go out only while a file is open; write errors are not reported.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "statuts.h"
#include "trace.h"

namespace {

constexpr uint16_t ERR_OUVERTURE_TRACE = 0xD201;
// Depth up to which level 1 still writes an entry (and an exit, one deeper).
constexpr int32_t PROFONDEUR_ENTREE_NIVEAU_1 = 7;
constexpr int32_t PROFONDEUR_SORTIE_NIVEAU_1 = 8;

}  // namespace

// A module beyond the table reads as level 0, so its calls write nothing and leave the depth
// alone.
uint8_t Trace::niveau(uint16_t module) {
  return module < NOMBRE_MODULES ? etat_.niveaux[module] : 0;
}

// A module's level must stay put between an entry and its exit: debut and fin each read it afresh,
// and going from 0 to 2 in between would lower a depth that was never raised.
void Trace::fixerNiveau(uint16_t module, uint8_t niveau) {
  if (module < NOMBRE_MODULES) etat_.niveaux[module] = niveau;
}

int32_t Trace::profondeur() { return etat_.indentation; }

uint16_t Trace::ouvrir(const char* chemin, const char* mode) {
  // Needs fichier non-null: each use below tests it or has just opened it.
  auto ligneDebut = [] {
    std::fprintf(etat_.fichier, "%s### DEBUT TRACE ###\n", horodatage());
    std::fflush(etat_.fichier);
  };
  if (chemin == nullptr || chemin[0] == '\0' || mode == nullptr) {
    if (etat_.fichier != nullptr) ligneDebut();
    return mc::MC_ERR_PARAMETRE;
  }
  if (etat_.fichier != nullptr) {
    ligneDebut();
    return mc::MC_OK;
  }
  int drapeaux = 0;
  if (std::strcmp(mode, "w") == 0 || std::strcmp(mode, "wb") == 0)
    drapeaux = O_WRONLY | O_CREAT | O_TRUNC;
  else if (std::strcmp(mode, "a") == 0 || std::strcmp(mode, "ab") == 0)
    drapeaux = O_WRONLY | O_CREAT | O_APPEND;
  else
    return mc::MC_ERR_PARAMETRE;
  const int fd = ::open(chemin, drapeaux | O_CLOEXEC, 0644);
  if (fd < 0) return ERR_OUVERTURE_TRACE;
  // Truncation was settled by the flags given to open; fdopen with "w" only wraps the descriptor
  // and does not truncate.
  etat_.fichier = ::fdopen(fd, drapeaux & O_APPEND ? "a" : "w");
  // No stream took the descriptor over, so it must still be closed here.
  if (etat_.fichier == nullptr) {
    ::close(fd);
    return ERR_OUVERTURE_TRACE;
  }
  ligneDebut();
  return mc::MC_OK;
}

void Trace::fermer() {
  if (etat_.fichier == nullptr) return;
  std::fprintf(etat_.fichier, "%s### FIN TRACE ###\n", horodatage());
  std::fclose(etat_.fichier);
  // A null pointer makes later lines drop out and lets ouvrir open a file again; the depth is
  // kept.
  etat_.fichier = nullptr;
}

void Trace::ecrireIndentation() {
  for (int32_t i = 0; i < etat_.indentation; ++i) std::fputs("  ", etat_.fichier);
}

// Leaves the line unfinished after "{ ": the text and the newline come later. The depth rises even
// without a file, so that the matching exit can lower it.
void Trace::debutFonction() {
  if (etat_.fichier != nullptr) {
    std::fputs(horodatage(), etat_.fichier);
    ecrireIndentation();
    std::fputs("{ ", etat_.fichier);
  }
  ++etat_.indentation;
}

// Expects a text line still without its newline and ends it here. The depth drops before the brace
// is written, so "}" lines up with its "{": a text at depth 1 has two blanks, its brace none.
void Trace::finFonction() {
  if (etat_.fichier != nullptr) {
    std::fputc('\n', etat_.fichier);
    std::fflush(etat_.fichier);
  }
  --etat_.indentation;
  if (etat_.fichier != nullptr) {
    std::fputs(horodatage(), etat_.fichier);
    ecrireIndentation();
    std::fputs("}\n", etat_.fichier);
    std::fflush(etat_.fichier);
  }
}

void Trace::ecrireLigne(const char* prefixe, const char* format, va_list args) {
  if (etat_.fichier == nullptr) return;
  std::fputs(horodatage(), etat_.fichier);
  ecrireIndentation();
  std::fputs(prefixe, etat_.fichier);
  std::vfprintf(etat_.fichier, format, args);
  std::fputc('\n', etat_.fichier);
  std::fflush(etat_.fichier);
}

void Trace::ecrireService(const char* format, va_list args) {
  if (etat_.fichier == nullptr) return;
  std::fputs(horodatage(), etat_.fichier);
  std::vfprintf(etat_.fichier, format, args);
  std::fputc('\n', etat_.fichier);
  std::fflush(etat_.fichier);
}

void Trace::debutService(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ecrireService(format, args);
  va_end(args);
}

void Trace::finService(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ecrireService(format, args);
  va_end(args);
}

void Trace::debut(uint16_t module, const char* format, ...) {
  const uint8_t n = niveau(module);
  if (n == 0) return;
  // At level 1, entries met at depths 0 to 7 are written. A ninth nested entry meets depth 8: it
  // is counted but not written, and fin must undo that count.
  if (n == 1 && etat_.indentation > PROFONDEUR_ENTREE_NIVEAU_1) {
    ++etat_.indentation;
    return;
  }
  debutFonction();
  if (etat_.fichier == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(etat_.fichier, format, args);
  va_end(args);
  std::fputc('\n', etat_.fichier);
  std::fflush(etat_.fichier);
}

void Trace::fin(uint16_t module, const char* format, ...) {
  const uint8_t n = niveau(module);
  if (n == 0) return;
  // The limit is one deeper than for entries because debut has already raised the depth: the entry
  // written at depth 7 exits at 8, while the one counted at 8 exits at 9 and is only uncounted.
  if (n == 1 && etat_.indentation > PROFONDEUR_SORTIE_NIVEAU_1) {
    --etat_.indentation;
    return;
  }
  if (etat_.fichier != nullptr) {
    va_list args;
    va_start(args, format);
    std::fputs(horodatage(), etat_.fichier);
    ecrireIndentation();
    std::vfprintf(etat_.fichier, format, args);
    va_end(args);
  }
  // Called even without a file, to bring the depth back; the newline after the exit text comes
  // from there too.
  finFonction();
}

void Trace::debutFin(uint16_t module, const char* format, ...) {
  const uint8_t n = niveau(module);
  // A skipped block needs no counting, since its entry and exit would cancel out.
  if (n == 0 || (n == 1 && etat_.indentation > PROFONDEUR_ENTREE_NIVEAU_1)) return;
  debutFonction();
  if (etat_.fichier != nullptr) {
    va_list args;
    va_start(args, format);
    std::vfprintf(etat_.fichier, format, args);
    va_end(args);
  }
  finFonction();
}

void Trace::ecrire(uint16_t module, const char* format, ...) {
  if (niveau(module) < 3) return;
  va_list args;
  va_start(args, format);
  ecrireLigne("", format, args);
  va_end(args);
}

void Trace::erreur(uint16_t module, const char* format, ...) {
  if (niveau(module) < 1) return;
  va_list args;
  va_start(args, format);
  ecrireLigne("ERREUR : ", format, args);
  va_end(args);
}
