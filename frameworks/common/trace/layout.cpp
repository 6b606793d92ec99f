// Layouts render an event into one line. "basic": "<PRIORITY> <category> <message>";
// "dated": a header with the process and thread identifiers, the local date and time to the
// millisecond, the priority and the category, then the indentation and the message. Function
// entries end with " => IN", exits with " <= OUT".
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "log4c.h"
#include "registre.h"
#include "trace_interne.h"

namespace {

constexpr size_t kTailleLigne = 10000;   // a line is cut at 9999 characters
constexpr size_t kTailleEntete = 1000;   // a header is cut at 999

struct EtatLayouts {
  bool cree = false;
  thelvane::trace::Registre<log4c_layout_t> registre;
  thelvane::trace::RegistreTypes<log4c_layout_type_t> types;
  // Rendered texts, valid until the next event (the facade's mutex serialises their use).
  char ligne[kTailleLigne];
  char entete[kTailleEntete];
  std::string indentation;
  std::string dump;
};

EtatLayouts& etat() {
  static EtatLayouts e;
  return e;
}

const char* marqueur(int genre) {
  switch (genre) {
    case LOG4C_EVT_DEBUT: return " => IN";
    case LOG4C_EVT_FIN: return " <= OUT";
    default: return "";
  }
}

const char* message_de(const log4c_logging_event_t* e) { return e->evt_msg ? e->evt_msg : ""; }

void ajouter_hexa(std::string& texte, const unsigned char* octets, size_t nombre) {
  static constexpr char kChiffres[] = "0123456789ABCDEF";
  for (size_t i = 0; i < nombre; ++i) {
    texte += kChiffres[octets[i] >> 4];
    texte += kChiffres[octets[i] & 0x0F];
    texte += ' ';
  }
}

const char* basic_entete(const log4c_logging_event_t* e) {
  auto& s = etat();
  std::snprintf(s.entete, sizeof s.entete, "%-8s %s", log4c_priority_to_string(e->evt_priority),
                e->evt_category ? e->evt_category : "");
  return s.entete;
}

const char* basic_format(const log4c_layout_t*, const log4c_logging_event_t* e) {
  return e->evt_buffer_len > 0 ? basic_format_buffer(e) : basic_format_message(e);
}

const char* dated_format(const log4c_layout_t*, const log4c_logging_event_t* e) {
  return e->evt_buffer_len > 0 ? dated_format_buffer(e) : dated_format_message(e);
}

const log4c_layout_type_t kTypeBasic = {"basic", basic_format};
const log4c_layout_type_t kTypeDated = {"dated", dated_format};

void creer_registre() {
  auto& e = etat();
  if (e.cree) return;
  e.cree = true;
  for (auto [nom, type] : {std::pair{"dated", &kTypeDated}, std::pair{"basic", &kTypeBasic}}) {
    auto layout = std::make_unique<log4c_layout_t>();
    layout->name = nom;
    layout->type = type;
    e.registre.ajouter(std::move(layout));
  }
}

}  // namespace

namespace thelvane::trace {

void liberer_rendu_dump() {
  auto& d = etat().dump;
  d.clear();
  d.shrink_to_fit();
}

void detruire_layouts() {
  auto& e = etat();
  e.registre.vider();
  e.cree = false;
}

void enregistrer_types_layout() {
  log4c_layout_type_set(&kTypeBasic);
  log4c_layout_type_set(&kTypeDated);
}

void imprimer_layouts(FILE* flux) {
  etat().registre.pour_chacun([flux](const log4c_layout_t* l) {
    log4c_layout_print(l, flux);
    std::fputc('\n', flux);
  });
}

}  // namespace thelvane::trace

const char* layout_format_indentation(uint32_t a_depth, int a_kind) {
  auto& s = etat();
  s.indentation.clear();
  const auto& unite = thelvane::trace::reglages().indentation;
  if (a_depth == 0 || !unite) return s.indentation.c_str();
  const uint32_t n = a_kind == LOG4C_EVT_FIN ? a_depth - 1 : a_depth;
  for (uint32_t i = 0; i < n; ++i) s.indentation += *unite;
  return s.indentation.c_str();
}

const char* basic_format_message(const log4c_logging_event_t* a_event) {
  if (!a_event) return nullptr;
  auto& s = etat();
  std::snprintf(s.ligne, sizeof s.ligne, "%s %s%s\n", basic_entete(a_event), message_de(a_event),
                marqueur(a_event->evt_kind));
  return s.ligne;
}

const char* basic_format_buffer(const log4c_logging_event_t* a_event) {
  if (!a_event) return nullptr;
  auto& s = etat();
  s.dump = basic_entete(a_event);
  s.dump += ' ';
  s.dump += message_de(a_event);
  s.dump += ' ';
  if (a_event->evt_buffer) ajouter_hexa(s.dump, a_event->evt_buffer, a_event->evt_buffer_len);
  s.dump += '\n';
  return s.dump.c_str();
}

namespace {

// The process and thread identifiers of the header, asked of the system once per thread: a
// fork's child starts a new generation, so that it asks again for its own.
std::atomic<unsigned> g_generation_fork{0};

void apres_fork_enfant() { g_generation_fork.fetch_add(1, std::memory_order_relaxed); }

struct Identifiants {
  unsigned generation = ~0u;
  unsigned processus = 0;
  unsigned fil = 0;
};

// The thread's identifier as last asked of the system, with the fork generation it was asked
// in, kept in a thread-specific key rather than in thread-local storage: this code lives in
// frameworks that are loaded and unloaded at run time, and the dynamic thread-local storage of
// an unloaded library is left behind in every thread that used it.
class CleFil {
 public:
  CleFil() { cree_ = ::pthread_key_create(&cle_, nullptr) == 0; }
  ~CleFil() {
    if (cree_) ::pthread_key_delete(cle_);
  }
  CleFil(const CleFil&) = delete;
  CleFil& operator=(const CleFil&) = delete;
  // The identifier kept for this thread in that generation, 0 when none.
  unsigned lire(unsigned generation) const {
    if (!cree_) return 0;
    const auto v = reinterpret_cast<uintptr_t>(::pthread_getspecific(cle_));
    if (v == 0 || static_cast<unsigned>(v >> 32) != generation) return 0;
    return static_cast<unsigned>(v & 0xFFFFFFFFu);
  }
  void ecrire(unsigned generation, unsigned fil) const {
    if (!cree_) return;
    const uintptr_t v = (static_cast<uintptr_t>(generation) << 32) | fil;
    ::pthread_setspecific(cle_, reinterpret_cast<void*>(v));
  }

 private:
  pthread_key_t cle_{};
  bool cree_ = false;
};

// Called under the facade's mutex (it serialises every line), which also guards the kept
// identifiers.
const Identifiants& identifiants() {
  static const bool inscrit = [] {
    ::pthread_atfork(nullptr, nullptr, apres_fork_enfant);
    return true;
  }();
  (void)inscrit;
  static const CleFil cle;
  static Identifiants ids;
  static unsigned processus_generation = ~0u;
  const unsigned generation = g_generation_fork.load(std::memory_order_relaxed);
  if (processus_generation != generation) {
    ids.processus = static_cast<unsigned>(::getpid());
    processus_generation = generation;
  }
  unsigned fil = cle.lire(generation);
  if (fil == 0) {
    fil = static_cast<unsigned>(static_cast<uint64_t>(::syscall(SYS_gettid)) & 0xFFFFFFFFu);
    cle.ecrire(generation, fil);
  }
  ids.fil = fil;
  ids.generation = generation;
  return ids;
}

// Text laid into a fixed buffer, cut as snprintf cuts it (the buffer's size minus one
// character), always terminated.
class Redaction {
 public:
  Redaction(char* tampon, std::size_t taille) : debut_(tampon), p_(tampon), fin_(tampon + taille - 1) {}
  // Goes on after the `deja` characters already laid in the buffer.
  Redaction(char* tampon, std::size_t taille, std::size_t deja)
      : debut_(tampon), p_(tampon + deja), fin_(tampon + taille - 1) {}
  Redaction& texte(const char* t, std::size_t n) {
    const std::size_t place = static_cast<std::size_t>(fin_ - p_);
    if (n > place) n = place;
    std::memcpy(p_, t, n);
    p_ += n;
    return *this;
  }
  Redaction& texte(const char* t) { return texte(t, std::strlen(t)); }
  // The text left-aligned in `largeur` characters ("%-Ns").
  Redaction& aligne(const char* t, std::size_t largeur) {
    const std::size_t n = std::strlen(t);
    texte(t, n);
    if (n < largeur) {
      std::size_t blancs = largeur - n;
      const std::size_t place = static_cast<std::size_t>(fin_ - p_);
      if (blancs > place) blancs = place;
      std::memset(p_, ' ', blancs);
      p_ += blancs;
    }
    return *this;
  }
  const char* fin() {
    *p_ = '\0';
    return debut_;
  }
  // The characters written so far.
  std::size_t longueur() const { return static_cast<std::size_t>(p_ - debut_); }

 private:
  char* debut_;
  char* p_;
  char* fin_;
};

// The parts of the dated header that change at most once a second: "[PID:TID] " of the
// thread that wrote last and "DD/MM/YYYY HH:MM:SS." of the local time of that second.
struct EnteteDatee {
  unsigned generation = ~0u;
  unsigned processus = 0;
  unsigned fil = 0;
  char identifiants[32] = {};
  std::size_t longueur_identifiants = 0;
  time_t seconde = -1;
  bool seconde_connue = false;
  // The time zone that second was converted in (as the last tzset() left it).
  long decalage = 0;
  int heure_ete = 0;
  const char* noms_zone[2] = {nullptr, nullptr};
  // The identifiers and the date joined, with the '.' before the milliseconds.
  char debut[64] = {};
  std::size_t longueur_debut = 0;
};

// "[PID:TID] DD/MM/YYYY HH:MM:SS." of the event's second, from the kept header (guarded by
// the facade's mutex, like the rendered texts).
const EnteteDatee& debut_entete(const log4c_logging_event_t* a_event) {
  static EnteteDatee cache;
  const Identifiants& ids = identifiants();
  if (cache.generation != ids.generation || cache.processus != ids.processus ||
      cache.fil != ids.fil) {
    cache.generation = ids.generation;
    cache.processus = ids.processus;
    cache.fil = ids.fil;
    const int n = std::snprintf(cache.identifiants, sizeof cache.identifiants, "[%X:%X] ",
                                ids.processus, ids.fil);
    cache.longueur_identifiants = n > 0 ? static_cast<std::size_t>(n) : 0;
    cache.seconde_connue = false;
  }
  const time_t secondes = a_event->evt_timestamp.tv_sec;
  if (!cache.seconde_connue || cache.seconde != secondes || cache.decalage != timezone ||
      cache.heure_ete != daylight || cache.noms_zone[0] != tzname[0] ||
      cache.noms_zone[1] != tzname[1]) {
    struct tm t{};
    localtime_r(&secondes, &t);
    char date[32];
    const int n = std::snprintf(date, sizeof date, "%02d/%02d/%04d %02d:%02d:%02d.", t.tm_mday,
                                t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    const std::size_t longueur_date =
        n > 0 ? std::min(static_cast<std::size_t>(n), sizeof date - 1) : 0;
    std::memcpy(cache.debut, cache.identifiants, cache.longueur_identifiants);
    std::memcpy(cache.debut + cache.longueur_identifiants, date, longueur_date);
    cache.longueur_debut = cache.longueur_identifiants + longueur_date;
    cache.seconde = secondes;
    cache.seconde_connue = true;
    cache.decalage = timezone;
    cache.heure_ete = daylight;
    cache.noms_zone[0] = tzname[0];
    cache.noms_zone[1] = tzname[1];
  }
  return cache;
}

// The dated header laid into `r`, which cuts it at its buffer's end.
void rediger_entete(Redaction& r, const log4c_logging_event_t* a_event) {
  const EnteteDatee& cache = debut_entete(a_event);
  // Milliseconds as "%03ld": at least three digits, more (or a sign) only for a timestamp
  // out of its range.
  const long ms = static_cast<long>(a_event->evt_timestamp.tv_usec / 1000);
  char millis[24];
  std::size_t longueur_millis = 0;
  if (ms >= 0 && ms < 1000) {
    millis[0] = static_cast<char>('0' + ms / 100);
    millis[1] = static_cast<char>('0' + ms / 10 % 10);
    millis[2] = static_cast<char>('0' + ms % 10);
    longueur_millis = 3;
  } else {
    const int n = std::snprintf(millis, sizeof millis, "%03ld", ms);
    longueur_millis = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  millis[longueur_millis++] = ' ';
  r.texte(cache.debut, cache.longueur_debut)
      .texte(millis, longueur_millis)
      .aligne(log4c_priority_to_string(a_event->evt_priority), 8)
      .texte(" ", 1)
      .aligne(a_event->evt_category ? a_event->evt_category : "", 10);
}

}  // namespace

const char* dated_format_entete(const log4c_logging_event_t* a_event) {
  if (!a_event) return nullptr;
  auto& s = etat();
  Redaction r(s.entete, sizeof s.entete);
  rediger_entete(r, a_event);
  return r.fin();
}

const char* dated_format_message(const log4c_logging_event_t* a_event) {
  if (!a_event) return nullptr;
  auto& s = etat();
  // The header is laid at the start of the line itself, cut as a header of its own would be
  // (999 characters: the line's buffer holds more).
  static_assert(kTailleEntete <= kTailleLigne);
  Redaction entete(s.ligne, kTailleEntete);
  rediger_entete(entete, a_event);
  Redaction r(s.ligne, sizeof s.ligne, entete.longueur());
  r.texte(" ", 1);
  if (a_event->evt_indentation != 0)
    r.texte(layout_format_indentation(a_event->evt_indentation, a_event->evt_kind));
  r.texte(message_de(a_event));
  if (a_event->evt_kind == LOG4C_EVT_DEBUT || a_event->evt_kind == LOG4C_EVT_FIN)
    r.texte(marqueur(a_event->evt_kind));
  r.texte("\n", 1);
  return r.fin();
}

const char* dated_format_buffer(const log4c_logging_event_t* a_event) {
  if (!a_event) return nullptr;
  auto& s = etat();
  const std::string entete = dated_format_entete(a_event);
  const std::string indentation =
      layout_format_indentation(a_event->evt_indentation, a_event->evt_kind);
  s.dump = entete + ' ' + indentation + message_de(a_event) + '\n';
  const size_t par_ligne =
      a_event->evt_bytes_per_line > 0 ? static_cast<size_t>(a_event->evt_bytes_per_line)
                                      : a_event->evt_buffer_len;
  for (size_t debut = 0; a_event->evt_buffer && debut < a_event->evt_buffer_len;
       debut += par_ligne) {
    const size_t n = std::min(par_ligne, a_event->evt_buffer_len - debut);
    s.dump += entete + ' ' + indentation;
    ajouter_hexa(s.dump, a_event->evt_buffer + debut, n);
    s.dump += '\n';
  }
  return s.dump.c_str();
}

log4c_layout_t* log4c_layout_new(const char* a_name) {
  if (!a_name) return nullptr;
  auto layout = std::make_unique<log4c_layout_t>();
  layout->name = a_name;
  layout->type = &kTypeBasic;
  return layout.release();  // owned by the registry (or by log4c_layout_delete)
}

log4c_layout_t* log4c_layout_get(const char* a_name) {
  if (!a_name) return nullptr;
  creer_registre();
  if (log4c_layout_t* l = etat().registre.trouver(a_name)) return l;
  return etat().registre.ajouter(std::unique_ptr<log4c_layout_t>(log4c_layout_new(a_name)));
}

void log4c_layout_delete(log4c_layout_t* a_layout) {
  if (!a_layout) return;
  if (!etat().registre.retirer(a_layout)) std::unique_ptr<log4c_layout_t> libere(a_layout);
}

const char* log4c_layout_format(const log4c_layout_t* a_layout,
                                const log4c_logging_event_t* a_event) {
  if (!a_layout || !a_layout->type || !a_layout->type->format) return nullptr;
  return a_layout->type->format(a_layout, a_event);
}

const log4c_layout_type_t* log4c_layout_get_type(const log4c_layout_t* a_layout) {
  return a_layout ? a_layout->type : nullptr;
}

const log4c_layout_type_t* log4c_layout_set_type(log4c_layout_t* a_layout,
                                                 const log4c_layout_type_t* a_type) {
  if (!a_layout) return nullptr;
  const log4c_layout_type_t* avant = a_layout->type;
  a_layout->type = a_type;
  return avant;
}

void* log4c_layout_get_udata(const log4c_layout_t* a_layout) {
  return a_layout ? a_layout->udata : nullptr;
}

void* log4c_layout_set_udata(log4c_layout_t* a_layout, void* a_udata) {
  if (!a_layout) return nullptr;
  void* avant = a_layout->udata;
  a_layout->udata = a_udata;
  return avant;
}

void log4c_layout_print(const log4c_layout_t* a_layout, FILE* a_stream) {
  if (!a_layout || !a_stream) return;
  std::fprintf(a_stream, "{ name:'%s' type:'%s' udata:%p }", a_layout->name.c_str(),
               a_layout->type ? a_layout->type->name : "(no set)", a_layout->udata);
}

const log4c_layout_type_t* log4c_layout_type_get(const char* a_name) {
  return etat().types.get(a_name);
}

const log4c_layout_type_t* log4c_layout_type_set(const log4c_layout_type_t* a_type) {
  return etat().types.set(a_type);
}

void log4c_layout_types_free(void) { etat().types.vider(); }

void log4c_layout_types_print(FILE* a_stream) { etat().types.imprimer(a_stream, "layout types:"); }
