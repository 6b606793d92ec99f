// The trace facade over the trace library.
#include "facade.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>

#include "log4c.h"

namespace {

// A formatted message is cut to 999 characters.
constexpr size_t kTailleMessage = 1000;
// Also the answer for a level that is not found, so the value alone does not tell the two cases
// apart; LOG4C_IS_ENABLED does.
constexpr int kReponseDesactive = LOG4C_PRIORITY_INVALIDE;

struct EtatFacade {
  std::mutex verrou;           // serialises every write and level call; not recursive
  std::atomic<int> journalisation_desactivee{0};  // set and cleared without the mutex
};

EtatFacade g_facade;

// Selects which of the three category calls receives the finished text.
enum class Genre { message, debut, fin };

// Common path of the formatted calls: it takes the mutex, checks the flag, finds the category,
// settles the text and hands it on. The mutex is held until the category call returns, so that
// call must not come back into a facade function that locks it.
void ecrire(const char* nom_categorie, int priorite, Genre genre, const char* format,
            va_list args) {
  std::lock_guard<std::mutex> garde(g_facade.verrou);
  // Tested once the mutex is held, so a writer that waited for its turn sees a disabling made in
  // the meantime.
  if (g_facade.journalisation_desactivee) return;
  const log4c_category_t* categorie = log4c_category_get(nom_categorie);
  if (!format) return;
  char message[kTailleMessage];
  const char* texte = message;
  // Only the exact format "%s" qualifies; "%s%s" or "%5s" goes through vsnprintf below.
  if (format[0] == '%' && format[1] == 's' && format[2] == '\0') {
    // A text already formatted by the caller (the trace front's lines) goes on as it is when
    // it holds no more than the 999 characters a message keeps; a longer one is cut there.
    va_list copie;
    // The argument is read from a copy, which leaves the caller's list where it was.
    va_copy(copie, args);
    texte = va_arg(copie, const char*);
    va_end(copie);
    if (texte == nullptr) texte = "(null)";
    // The scan stops after 1000 bytes, so a result of 1000 means at least one character too many:
    // a text of 999 goes on uncut, one of 1000 loses its last character. The caller's text is
    // constant, hence the copy into the local buffer for the cut.
    const std::size_t longueur = ::strnlen(texte, kTailleMessage);
    if (longueur == kTailleMessage) {
      std::memcpy(message, texte, kTailleMessage - 1);
      message[kTailleMessage - 1] = '\0';
      texte = message;
    }
  } else {
    // Keeps at most 999 characters and the terminator, the same limit as the branch above.
    std::vsnprintf(message, sizeof message, format, args);
  }
  // The message goes on as the only argument of "%s": a '%' coming from a traced value is
  // never read as a directive again.
  switch (genre) {
    case Genre::message: log4c_category_log(categorie, priorite, "%s", texte); break;
    case Genre::debut: log4c_category_log_start(categorie, priorite, "%s", texte); break;
    case Genre::fin: log4c_category_log_end(categorie, priorite, "%s", texte); break;
  }
}

}  // namespace

// A macro because va_start has to run inside the variadic function itself. The format argument
// must be that function's last named parameter.
#define LOG4C_ECRIRE(categorie, priorite, genre, format) \
  do {                                                   \
    va_list args;                                        \
    va_start(args, format);                              \
    ecrire(categorie, priorite, genre, format, args);    \
    va_end(args);                                        \
  } while (0)

// The flag is cleared first, so an earlier disabling does not outlive a new initialisation. Only
// the result 1 sets it again; after -1 logging stays enabled.
int LOG4C_INIT(const char* pcRepertoireConfig, const char* pcNomAppender) {
  g_facade.journalisation_desactivee = 0;
  const int resultat = log4c_init(pcRepertoireConfig, pcNomAppender);
  if (resultat == 1) g_facade.journalisation_desactivee = 1;
  return resultat;
}

void LOG4C_TERMINATE(void) { log4c_fini(); }

void LOG4C_INFO(const char* pcCategorie, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, LOG4C_PRIORITY_INFO, Genre::message, pcFormat);
}

void LOG4C_DEBUG(const char* pcCategorie, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, LOG4C_PRIORITY_DEBUG, Genre::message, pcFormat);
}

void LOG4C_TRACE(const char* pcCategorie, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, LOG4C_PRIORITY_TRACE, Genre::message, pcFormat);
}

void LOG4C_ERROR(const char* pcCategorie, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, LOG4C_PRIORITY_ERROR, Genre::message, pcFormat);
}

void LOG4C_WARN(const char* pcCategorie, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, LOG4C_PRIORITY_WARN, Genre::message, pcFormat);
}

// The priority number goes on unchecked; 500, for example, comes out as NOTICE.
void LOG4C_LOG(const char* pcCategorie, int iPriorite, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, iPriorite, Genre::message, pcFormat);
}

void LOG4C_DEBUT(const char* pcCategorie, int iPriorite, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, iPriorite, Genre::debut, pcFormat);
}

void LOG4C_FIN(const char* pcCategorie, int iPriorite, const char* pcFormat, ...) {
  LOG4C_ECRIRE(pcCategorie, iPriorite, Genre::fin, pcFormat);
}

// Does not pass through ecrire, so the 999-character cut of formatted messages is not applied
// here.
void LOG4C_UNFORMATED(const char* pcCategorie, int iPriorite, const char* pcTexte) {
  std::lock_guard<std::mutex> garde(g_facade.verrou);
  if (g_facade.journalisation_desactivee) return;
  log4c_category_log_unformated(log4c_category_get(pcCategorie), iPriorite, pcTexte);
}

void LOG4C_HEX(const char* pcCategorie, int iPriorite, const char* pcTitre, const void* pDonnees,
               size_t stLongueur, int iOctetsParLigne) {
  std::lock_guard<std::mutex> garde(g_facade.verrou);
  if (g_facade.journalisation_desactivee) return;
  // The layouts render an event with a zero buffer length as a plain message, so without the
  // length test an empty dump could leave a line holding only its title.
  if (!pcCategorie || !pcTitre || !pDonnees || stLongueur == 0) return;
  log4c_category_log_buffer(log4c_category_get(pcCategorie), iPriorite, pcTitre, pDonnees,
                            stLongueur, iOctetsParLigne);
}

int LOG4C_CHANGE_LOG_LEVEL(const char* pcFichierConfig, const char* pcCategorie,
                           const char* pcPriorite) {
  std::lock_guard<std::mutex> garde(g_facade.verrou);
  if (g_facade.journalisation_desactivee) return kReponseDesactive;
  return log4c_change_category_log_level(pcFichierConfig, pcCategorie, pcPriorite);
}

int LOG4C_GET_LOG_LEVEL(const char* pcFichierConfig, const char* pcCategorie) {
  std::lock_guard<std::mutex> garde(g_facade.verrou);
  if (g_facade.journalisation_desactivee) return kReponseDesactive;
  return log4c_get_log_level(pcFichierConfig, pcCategorie);
}

// The appender's name serves as the path of its file. The enabled flag is not consulted, so the
// folder and file are created even while logging is disabled.
const char* LOG4C_CREATE_LOG_DIRECTORY(const char* pcCategorie) {
  log4c_category_t* categorie = log4c_category_get(pcCategorie);
  const log4c_appender_t* appender = log4c_category_get_appender(categorie);
  if (!appender) return nullptr;
  const std::string chemin = log4c_appender_get_name(appender);
  const auto barre = chemin.rfind('/');
  // For "logs/KOB.log" the folder is "logs". A name without a slash has no folder to create, and
  // for "/KOB.log" the slash is at 0 and the part before it would be empty.
  if (barre != std::string::npos && barre > 0)
    log4c_create_log_directory(chemin.substr(0, barre).c_str());
  // Opened without truncation, so an existing log keeps its content. The name is returned whether
  // or not the open succeeds.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  // Taken from the appender again, because the local string ends with this function.
  return log4c_appender_get_name(appender);
}

const char* LOG4C_VERSION(void) { return log4c_version(); }

// Does not wait for the mutex: a write already past its check still reaches the file after this
// returns.
void LOG4C_DISABLE(void) { g_facade.journalisation_desactivee = 1; }

void LOG4C_ENABLE(void) { g_facade.journalisation_desactivee = 0; }

int LOG4C_IS_ENABLED(void) { return g_facade.journalisation_desactivee ? 0 : 1; }
