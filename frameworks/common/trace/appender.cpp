// Appenders and their two types. A "stream" appender's name is the path of its file, which
// is opened, locked, written, unlocked and closed for every single line, so that several
// processes (and several library instances) share a trace file and external tools may move
// or remove it at any time. The file rotates into "<base>N.bak" when it is opened and has
// grown past `filesize` bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "log4c.h"
#include "registre.h"
#include "trace_interne.h"

namespace {

// A lock held elsewhere is tried again this many times; then the line goes through unlocked.
constexpr int kEssaisVerrou = 10;
constexpr auto kPauseVerrou = std::chrono::microseconds(500);

// Modes of what the appenders create (the process umask still applies).
constexpr mode_t kModeFichier = 0644;

// The stream2 type's state record.
struct EtatStream2 {
  FILE* fp = nullptr;
  int flags = 0;
  bool ouvert_ici = false;
};

struct EtatAppenders {
  bool cree = false;
  thelvane::trace::Registre<log4c_appender_t> registre;
  thelvane::trace::RegistreTypes<log4c_appender_type_t> types;
};

EtatAppenders& etat() {
  static EtatAppenders e;
  return e;
}

bool flux_standard(const void* fp) { return fp == stdout || fp == stderr; }

// --- stream -----------------------------------------------------------------------------

// A stream appender's file while a line is written: its descriptor only, without a stdio
// stream over it (a stream would cost a descriptor-flags query at each opening).
struct FichierStream {
  int fd = -1;
};

// The record of the last file closed, kept for the next line's opening (a record per line
// would cost an allocation per line). Guarded by the facade's mutex, which serialises every
// opening and closing.
std::unique_ptr<FichierStream> g_fichier_libre;

FichierStream* nouveau_fichier(int fd) {
  std::unique_ptr<FichierStream> f = std::move(g_fichier_libre);
  if (!f) f = std::make_unique<FichierStream>();
  f->fd = fd;
  return f.release();
}

int stream_open(log4c_appender_t* appender) {
  if (appender->udata) return 0;  // "stdout" and "stderr" keep their standard stream
  const auto& r = thelvane::trace::reglages();
  struct stat st;
  if (r.filesize != 0 && r.nbmaxfile != 0 && ::stat(appender->name.c_str(), &st) == 0 &&
      static_cast<uint64_t>(st.st_size) > r.filesize) {
    thelvane::trace::tourner_fichiers(appender->name, r.nbmaxfile);
  }
  const int fd = ::open(appender->name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                        kModeFichier);
  if (fd < 0) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    appender->udata = stderr;
    return 0;
  }
  appender->udata = nouveau_fichier(fd);
  return 0;
}

// Writes the whole line (the file is opened in append mode: each write lands at its end).
bool ecrire_tout(int fd, const char* ligne, std::size_t taille) {
  while (taille > 0) {
    const ssize_t n = ::write(fd, ligne, taille);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    ligne += n;
    taille -= static_cast<std::size_t>(n);
  }
  return true;
}

int stream_append(log4c_appender_t* appender, const log4c_logging_event_t* evenement) {
  // The depth follows the event after the line was rendered: a function's entry and exit
  // lines stand at the same depth, the lines between them one unit deeper.
  if (evenement->evt_kind == LOG4C_EVT_FIN) {
    if (appender->nb_indentation > 0) --appender->nb_indentation;
  } else if (evenement->evt_kind == LOG4C_EVT_DEBUT) {
    ++appender->nb_indentation;
  }
  if (!appender->udata) return -1;
  const char* ligne = evenement->evt_rendered_msg ? evenement->evt_rendered_msg : "";
  if (flux_standard(appender->udata)) {
    std::fputs(ligne, static_cast<FILE*>(appender->udata));
    return 0;
  }
  const int fd = static_cast<FichierStream*>(appender->udata)->fd;
  for (int essai = 0; essai < kEssaisVerrou; ++essai) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return -1;  // any other lock failure drops the line
    std::this_thread::sleep_for(kPauseVerrou);
  }
  // The lock goes with the descriptor, closed right after the line (stream_close).
  ecrire_tout(fd, ligne, std::strlen(ligne));
  return 0;
}

int stream_close(log4c_appender_t* appender) {
  if (!appender->udata) return 0;
  if (flux_standard(appender->udata)) {
    // The standard error stream taken for a file that could not be opened is given up, so
    // that the next line tries the file again; "stdout" and "stderr" keep theirs.
    if (appender->name != "stdout" && appender->name != "stderr") appender->udata = nullptr;
    return 0;
  }
  std::unique_ptr<FichierStream> fichier(static_cast<FichierStream*>(appender->udata));
  appender->udata = nullptr;
  // Closing the only descriptor of the file releases its lock.
  const int resultat = ::close(fichier->fd) == 0 ? 0 : -1;
  g_fichier_libre = std::move(fichier);
  return resultat;
}

const log4c_appender_type_t kTypeStream = {"stream", stream_open, stream_append, stream_close};

// --- stream2 ----------------------------------------------------------------------------

EtatStream2* etat_stream2(log4c_appender_t* appender) {
  if (!appender) return nullptr;
  // The record belongs to the appender's type data until stream2_close releases it.
  if (!appender->udata) appender->udata = std::make_unique<EtatStream2>().release();
  return static_cast<EtatStream2*>(appender->udata);
}

int stream2_open(log4c_appender_t* appender) {
  EtatStream2* s = etat_stream2(appender);
  if (!s->fp) {
    // Opened for appending: the file is opened and closed around every line.
    const int fd = ::open(appender->name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                          kModeFichier);
    if (fd >= 0) {
      s->fp = ::fdopen(fd, "a");
      if (!s->fp) ::close(fd);
    }
    if (s->fp) {
      s->ouvert_ici = true;
    } else {
      s->fp = stderr;
    }
  }
  if (s->flags & LOG4C_STREAM2_UNBUFFERED) std::setvbuf(s->fp, nullptr, _IONBF, 0);
  return 0;
}

int stream2_append(log4c_appender_t* appender, const log4c_logging_event_t* evenement) {
  auto* s = static_cast<EtatStream2*>(appender->udata);
  if (!s || !s->fp) return -1;
  const char* ligne = evenement->evt_rendered_msg ? evenement->evt_rendered_msg : "";
  return std::fputs(ligne, s->fp) < 0 ? -1 : 0;
}

int stream2_close(log4c_appender_t* appender) {
  std::unique_ptr<EtatStream2> s(static_cast<EtatStream2*>(appender->udata));
  if (!s) return -1;
  appender->udata = nullptr;
  int resultat = 0;
  if (s->fp && s->ouvert_ici) {
    resultat = std::fclose(s->fp) == 0 ? 0 : -1;
  } else if (s->fp) {
    std::fflush(s->fp);
  }
  return resultat;
}

const log4c_appender_type_t kTypeStream2 = {"stream2", stream2_open, stream2_append,
                                            stream2_close};

void creer_registre() {
  auto& e = etat();
  if (e.cree) return;
  e.cree = true;
  for (auto [nom, flux] : {std::pair{"stderr", stderr}, std::pair{"stdout", stdout}}) {
    std::unique_ptr<log4c_appender_t> a(log4c_appender_new(nom));
    a->udata = flux;
    e.registre.ajouter(std::move(a));
  }
}

}  // namespace

namespace thelvane::trace {

std::string nom_sauvegarde(std::string_view chemin, uint32_t numero) {
  // Only a '.' of the file name itself starts the extension: a path without one keeps it
  // whole, so its backups stay beside it.
  const auto barre = chemin.rfind('/');
  const auto point = chemin.rfind('.');
  std::string_view base = chemin;
  if (point != std::string_view::npos && (barre == std::string_view::npos || point > barre))
    base = chemin.substr(0, point);
  return std::string(base) + std::to_string(numero) + ".bak";
}

void tourner_fichiers(const std::string& chemin, uint32_t nbmaxfile) {
  struct stat st;
  for (uint32_t k = nbmaxfile; k >= 2; --k) {
    const std::string precedent = nom_sauvegarde(chemin, k - 1);
    if (::stat(precedent.c_str(), &st) != 0) continue;
    const std::string suivant = nom_sauvegarde(chemin, k);
    ::unlink(suivant.c_str());
    ::rename(precedent.c_str(), suivant.c_str());
  }
  const std::string premier = nom_sauvegarde(chemin, 1);
  ::unlink(premier.c_str());
  ::rename(chemin.c_str(), premier.c_str());
}

void detruire_appenders() {
  auto& e = etat();
  e.registre.pour_chacun(log4c_appender_close);
  e.registre.vider();
  e.cree = false;
}

void enregistrer_types_appender() {
  log4c_appender_type_set(&kTypeStream);
  log4c_appender_type_set(&kTypeStream2);
}

void imprimer_appenders(FILE* flux) {
  etat().registre.pour_chacun([flux](const log4c_appender_t* a) {
    log4c_appender_print(a, flux);
    std::fputc('\n', flux);
  });
}

}  // namespace thelvane::trace

log4c_appender_t* log4c_appender_new(const char* a_name) {
  if (!a_name) return nullptr;
  auto appender = std::make_unique<log4c_appender_t>();
  appender->name = a_name;
  appender->type = &kTypeStream;
  appender->layout = log4c_layout_get("basic");
  return appender.release();  // owned by the registry (or by log4c_appender_delete)
}

log4c_appender_t* log4c_appender_get(const char* a_name) {
  if (!a_name) return nullptr;
  creer_registre();
  if (log4c_appender_t* a = etat().registre.trouver(a_name)) return a;
  return etat().registre.ajouter(std::unique_ptr<log4c_appender_t>(log4c_appender_new(a_name)));
}

void log4c_appender_delete(log4c_appender_t* a_appender) {
  if (!a_appender) return;
  log4c_appender_close(a_appender);
  if (!etat().registre.retirer(a_appender)) std::unique_ptr<log4c_appender_t> libere(a_appender);
}

int log4c_appender_open(log4c_appender_t* a_appender) {
  if (!a_appender) return -1;
  if (a_appender->isopen) return 0;
  if (!a_appender->type || !a_appender->type->open) return 0;
  if (a_appender->type->open(a_appender) == -1) return -1;
  a_appender->isopen = 1;
  return 0;
}

int log4c_appender_append(log4c_appender_t* a_appender, log4c_logging_event_t* a_event) {
  if (!a_appender) return -1;
  if (!a_appender->type || !a_appender->type->append || !a_event) return 0;
  if (!a_appender->isopen && log4c_appender_open(a_appender) == -1) return -1;
  const char* rendu = log4c_layout_format(a_appender->layout, a_event);
  a_event->evt_rendered_msg = rendu ? rendu : a_event->evt_msg;
  const int resultat = a_appender->type->append(a_appender, a_event);
  if (a_event->evt_buffer_len > 0) thelvane::trace::liberer_rendu_dump();
  a_event->evt_rendered_msg = nullptr;
  if (log4c_appender_close(a_appender) == -1) return -1;
  return resultat;
}

int log4c_appender_close(log4c_appender_t* a_appender) {
  if (!a_appender) return -1;
  if (!a_appender->isopen) return 0;
  if (a_appender->type && a_appender->type->close &&
      a_appender->type->close(a_appender) == -1) {
    a_appender->isopen = 0;
    return -1;
  }
  a_appender->isopen = 0;
  return 0;
}

const char* log4c_appender_get_name(const log4c_appender_t* a_appender) {
  return a_appender ? a_appender->name.c_str() : "(nil)";
}

const char* log4c_appender_set_name(log4c_appender_t* a_appender, const char* a_name) {
  if (!a_appender || !a_name) return nullptr;
  a_appender->name = a_name;
  return a_appender->name.c_str();
}

const log4c_appender_type_t* log4c_appender_get_type(const log4c_appender_t* a_appender) {
  return a_appender ? a_appender->type : nullptr;
}

const log4c_appender_type_t* log4c_appender_set_type(log4c_appender_t* a_appender,
                                                     const log4c_appender_type_t* a_type) {
  if (!a_appender) return nullptr;
  const log4c_appender_type_t* avant = a_appender->type;
  a_appender->type = a_type;
  return avant;
}

const log4c_layout_t* log4c_appender_get_layout(const log4c_appender_t* a_appender) {
  return a_appender ? a_appender->layout : nullptr;
}

const log4c_layout_t* log4c_appender_set_layout(log4c_appender_t* a_appender,
                                                log4c_layout_t* a_layout) {
  if (!a_appender) return nullptr;
  const log4c_layout_t* avant = a_appender->layout;
  a_appender->layout = a_layout;
  return avant;
}

void* log4c_appender_get_udata(const log4c_appender_t* a_appender) {
  return a_appender ? a_appender->udata : nullptr;
}

void* log4c_appender_set_udata(log4c_appender_t* a_appender, void* a_udata) {
  if (!a_appender) return nullptr;
  void* avant = a_appender->udata;
  a_appender->udata = a_udata;
  return avant;
}

uint32_t log4c_appender_get_nb_indentation(const log4c_appender_t* a_appender) {
  return a_appender ? a_appender->nb_indentation : 0;
}

uint32_t log4c_appender_set_nb_indentation(log4c_appender_t* a_appender, uint32_t a_depth) {
  if (!a_appender) return 0;
  const uint32_t avant = a_appender->nb_indentation;
  a_appender->nb_indentation = a_depth;
  return avant;
}

void log4c_appender_print(const log4c_appender_t* a_appender, FILE* a_stream) {
  if (!a_appender || !a_stream) return;
  std::fprintf(a_stream, "{ name:'%s' type:'%s' layout:'%s' isopen:%d udata:%p nb_indentation:%u}",
               a_appender->name.c_str(), a_appender->type ? a_appender->type->name : "(not set)",
               a_appender->layout ? a_appender->layout->name.c_str() : "(nil)", a_appender->isopen,
               a_appender->udata, a_appender->nb_indentation);
}

int log4c_stream2_set_fp(log4c_appender_t* a_appender, FILE* a_fp) {
  EtatStream2* s = etat_stream2(a_appender);
  if (!s) return -1;
  s->fp = a_fp;
  s->ouvert_ici = false;
  return 0;
}

FILE* log4c_stream2_get_fp(log4c_appender_t* a_appender) {
  auto* s = a_appender ? static_cast<EtatStream2*>(a_appender->udata) : nullptr;
  return s ? s->fp : nullptr;
}

int log4c_stream2_set_flags(log4c_appender_t* a_appender, int a_flags) {
  EtatStream2* s = etat_stream2(a_appender);
  if (!s) return -1;
  s->flags = a_flags;
  return 0;
}

int log4c_stream2_get_flags(log4c_appender_t* a_appender) {
  auto* s = a_appender ? static_cast<EtatStream2*>(a_appender->udata) : nullptr;
  return s ? s->flags : -1;
}

const log4c_appender_type_t* log4c_appender_type_get(const char* a_name) {
  return etat().types.get(a_name);
}

const log4c_appender_type_t* log4c_appender_type_set(const log4c_appender_type_t* a_type) {
  return etat().types.set(a_type);
}

void log4c_appender_types_free(void) { etat().types.vider(); }

void log4c_appender_types_print(FILE* a_stream) {
  etat().types.imprimer(a_stream, "appender types:");
}
