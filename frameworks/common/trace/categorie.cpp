// Categories: a hierarchy by dotted names under "root". A priority of 350 means "not set" and
// is inherited from the parent; an event goes to the one nearest appender of the chain.
#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "log4c.h"
#include "horloge_systeme.h"
#include "registre.h"
#include "trace_interne.h"

namespace {

// Registry and cache sit in one structure because they change together: a function that adds or
// removes a category also resets the cached pointer.
struct EtatCategories {
  thelvane::trace::Registre<log4c_category_t> registre;
  // The category found last: the facade asks for the same few names line after line. Forgotten
  // whenever the registry gains, replaces or loses a category. Atomic: lookups made outside
  // the facade's mutex (the directory creation) may run beside one another.
  std::atomic<log4c_category_t*> derniere{nullptr};
};

// The function-local static is built on the first call, so a category can be requested from
// another file's static initialisation without depending on construction order.
EtatCategories& etat() {
  static EtatCategories e;
  return e;
}

// The nearest appender of the chain; null when none or when a category without appender
// and with additivity 0 ends the walk.
log4c_appender_t* appender_choisi(const log4c_category_t* categorie) {
  // The walk starts at the category itself and tests the appender before the additivity. A
  // category with its own appender and additivity 0 therefore still writes there; the 0 only stops
  // the climb to the parent.
  for (const log4c_category_t* c = categorie; c; c = c->parent) {
    if (c->appender) return c->appender;
    if (c->additivity == 0) return nullptr;
  }
  return nullptr;
}

// Builds the event on the stack and hands it to the appender. Name, message and data are borrowed
// pointers, so they have to stay valid until log4c_appender_append returns. The priority is not
// checked here: callers compare it with the threshold first.
void ecrire_evenement(const log4c_category_t* categorie, int priorite, int genre,
                      const char* message, const void* donnees, size_t longueur,
                      int octets_par_ligne) {
  log4c_appender_t* appender = appender_choisi(categorie);
  if (!appender) return;
  log4c_logging_event_t evenement;
  evenement.evt_category = categorie->name.c_str();
  evenement.evt_priority = priorite;
  evenement.evt_msg = message;
  evenement.evt_kind = genre;
  evenement.evt_indentation = appender->nb_indentation;
  evenement.evt_buffer = static_cast<const unsigned char*>(donnees);
  evenement.evt_buffer_len = longueur;
  evenement.evt_bytes_per_line = octets_par_ligne;
  evenement.evt_timestamp = thelvane::plateforme::maintenant();
  log4c_appender_append(appender, &evenement);
}

// Common path of the three printf-style functions, which differ only in the event kind. It filters
// first, then either passes a plain text through or formats in two passes, one to measure and one
// to write.
void ecrire_formate(const log4c_category_t* categorie, int priorite, int genre,
                    const char* format, va_list args) {
  // Lower numbers are more severe, and a priority equal to the threshold passes: with a threshold
  // of 600, 300 and 600 are written and 700 is dropped.
  if (!categorie || priorite > log4c_category_get_chainedpriority(categorie)) return;
  // ecrire_evenement looks for the appender again; asking here spares the formatting when nobody
  // would receive the message.
  if (!appender_choisi(categorie) || !format) return;
  const int taille_tampon = log4c_rc->config.bufsize;
  if (std::strcmp(format, "%s") == 0) {
    // The facade's already formatted text: the message is that text (cut to the buffer size
    // when one is set), without formatting it again.
    va_list copie;
    // Reading the text consumes the list it is read from. The copy keeps args intact for the
    // formatting below, which still runs when the text is too long.
    va_copy(copie, args);
    const char* texte = va_arg(copie, const char*);
    va_end(copie);
    if (texte == nullptr) texte = "(null)";
    const std::size_t longueur = std::strlen(texte);
    // The strict comparison leaves room for the terminating zero: with a size of 8, a text of 7
    // characters goes straight through and one of 8 goes on to be cut.
    if (taille_tampon <= 0 || longueur < static_cast<std::size_t>(taille_tampon)) {
      ecrire_evenement(categorie, priorite, genre, texte, nullptr, 0, 0);
      return;
    }
  }
  std::string message;
  va_list copie;
  va_copy(copie, args);
  // This pass only measures. It works on a copy because vsnprintf leaves the list it is given
  // unusable for the second pass.
  const int longueur = std::vsnprintf(nullptr, 0, format, copie);
  va_end(copie);
  // A negative length is a formatting error, and the message is dropped.
  if (longueur < 0) return;
  if (taille_tampon > 0) {
    // The buffer has the configured size, terminator included: with 8, "0123456789" becomes
    // "0123456". The last resize drops the zeros that remain after a shorter message.
    message.resize(static_cast<size_t>(taille_tampon));
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(std::strlen(message.c_str()));
    if (longueur >= taille_tampon)
      sd_debug("truncating message of %d bytes (bufsize = %d)", longueur, taille_tampon);
  } else {
    // One extra byte receives the terminator and is removed again once the text is written.
    message.resize(static_cast<size_t>(longueur) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<size_t>(longueur));
  }
  ecrire_evenement(categorie, priorite, genre, message.c_str(), nullptr, 0, 0);
}

}  // namespace

namespace thelvane::trace {

void detruire_categories() {
  // Without this reset the cache would keep pointing at a category the registry has let go.
  etat().derniere = nullptr;
  etat().registre.vider();
}

}  // namespace thelvane::trace

// Creates the missing ancestors by recursion through log4c_category_get: "a.b.c" asks for "a.b",
// which asks for "a", which has no dot and asks for the root. The root takes no parent, which ends
// the recursion.
log4c_category_t* log4c_category_new(const char* a_name) {
  if (!a_name) return nullptr;
  auto categorie = std::make_unique<log4c_category_t>();
  categorie->name = a_name;
  if (categorie->name != LOG4C_CATEGORY_DEFAULT) {
    const auto point = categorie->name.rfind('.');
    const std::string parent =
        point == std::string::npos ? LOG4C_CATEGORY_DEFAULT : categorie->name.substr(0, point);
    categorie->parent = log4c_category_get(parent.c_str());
  }
  // Has to follow the parent lookup, which fills the cache itself. The new category may also take
  // the place of one with the same name, which must no longer be answered from the cache.
  etat().derniere = nullptr;
  return etat().registre.ajouter(std::move(categorie));
}

// Tries the cached category, then the registry, and finally creates the category, so asking for an
// unknown name adds it to the hierarchy.
log4c_category_t* log4c_category_get(const char* a_name) {
  if (!a_name) return nullptr;
  auto& e = etat();
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // category's contents as they were when it was stored.
  log4c_category_t* derniere = e.derniere.load(std::memory_order_acquire);
  if (derniere != nullptr && derniere->name == a_name) return derniere;
  if (log4c_category_t* c = e.registre.trouver(a_name)) {
    e.derniere.store(c, std::memory_order_release);
    return c;
  }
  return log4c_category_new(a_name);
}

void log4c_category_delete(log4c_category_t* a_category) {
  if (!a_category) return;
  etat().derniere = nullptr;
  etat().registre.retirer(a_category);
}

const char* log4c_category_get_name(const log4c_category_t* a_category) {
  return a_category ? a_category->name.c_str() : "(nil)";
}

// Gives the category's own value, which may be the 350 that means inherit. Filtering uses
// log4c_category_get_chainedpriority instead.
int log4c_category_get_priority(const log4c_category_t* a_category) {
  return a_category ? a_category->priority : LOG4C_PRIORITY_INFO;
}

// Climbs until a priority is set: with "a" at 300 and "a.b" at 350, "a.b" answers 300. When the
// root is not set either, the answer is 350 itself, which lets 300 through and stops 400.
int log4c_category_get_chainedpriority(const log4c_category_t* a_category) {
  if (!a_category) return LOG4C_PRIORITY_INFO;
  const log4c_category_t* c = a_category;
  while (c->priority == LOG4C_PRIORITY_NON_DEFINIE && c->parent) c = c->parent;
  return c->priority;
}

const log4c_appender_t* log4c_category_get_appender(const log4c_category_t* a_category) {
  return a_category ? a_category->appender : nullptr;
}

int log4c_category_get_additivity(const log4c_category_t* a_category) {
  return a_category ? a_category->additivity : -1;
}

int log4c_category_set_priority(log4c_category_t* a_category, int a_priority) {
  if (!a_category) return LOG4C_PRIORITY_INFO;
  const int avant = a_category->priority;
  a_category->priority = a_priority;
  return avant;
}

// Only the pointer is replaced. The previous appender is handed back, not released.
const log4c_appender_t* log4c_category_set_appender(log4c_category_t* a_category,
                                                    log4c_appender_t* a_appender) {
  if (!a_category) return nullptr;
  const log4c_appender_t* avant = a_category->appender;
  a_category->appender = a_appender;
  return avant;
}

int log4c_category_set_additivity(log4c_category_t* a_category, int a_additivity) {
  if (!a_category) return -1;
  const int avant = a_category->additivity;
  a_category->additivity = a_additivity;
  return avant;
}

// Returns the total number of categories even when the array is too small; only the first a_ncats
// entries are filled, so a caller must not read as many entries as the result says.
int log4c_category_list(log4c_category_t** a_cats, int a_ncats) {
  if (!a_cats || a_ncats <= 0) return -1;
  int i = 0;
  etat().registre.pour_chacun([&](log4c_category_t* c) {
    if (i < a_ncats) a_cats[i] = c;
    ++i;
  });
  return i;
}

void log4c_category_log(const log4c_category_t* a_category, int a_priority, const char* a_format,
                        ...) {
  va_list args;
  va_start(args, a_format);
  ecrire_formate(a_category, a_priority, LOG4C_EVT_MESSAGE, a_format, args);
  va_end(args);
}

void log4c_category_log_start(const log4c_category_t* a_category, int a_priority,
                              const char* a_format, ...) {
  va_list args;
  va_start(args, a_format);
  ecrire_formate(a_category, a_priority, LOG4C_EVT_DEBUT, a_format, args);
  va_end(args);
}

void log4c_category_log_end(const log4c_category_t* a_category, int a_priority,
                            const char* a_format, ...) {
  va_list args;
  va_start(args, a_format);
  ecrire_formate(a_category, a_priority, LOG4C_EVT_FIN, a_format, args);
  va_end(args);
}

// The text goes out as it is: percent signs are not interpreted and the configured buffer size
// does not cut it.
void log4c_category_log_unformated(const log4c_category_t* a_category, int a_priority,
                                   const char* a_text) {
  if (!a_category || !a_text || a_priority > log4c_category_get_chainedpriority(a_category))
    return;
  ecrire_evenement(a_category, a_priority, LOG4C_EVT_MESSAGE, a_text, nullptr, 0, 0);
}

// The title travels as the message and the bytes beside it, for the appender to lay out. An empty
// buffer writes nothing, not even the title.
void log4c_category_log_buffer(const log4c_category_t* a_category, int a_priority,
                               const char* a_title, const void* a_data, size_t a_len,
                               int a_bytes_per_line) {
  if (!a_category || !a_title || !a_data || a_len == 0) return;
  if (a_priority > log4c_category_get_chainedpriority(a_category)) return;
  ecrire_evenement(a_category, a_priority, LOG4C_EVT_MESSAGE, a_title, a_data, a_len,
                   a_bytes_per_line);
}

// Shows the category's own priority, not the inherited one, and ends without a newline so that the
// caller can place it within a line.
void log4c_category_print(const log4c_category_t* a_category, FILE* a_stream) {
  if (!a_category || !a_stream) return;
  std::fprintf(a_stream, "{ name:'%s' priority:%s additive:%d appender:'%s' parent:'%s' }",
               a_category->name.c_str(), log4c_priority_to_string(a_category->priority),
               a_category->additivity, log4c_appender_get_name(a_category->appender),
               log4c_category_get_name(a_category->parent));
}

namespace thelvane::trace {

void imprimer_categories(FILE* flux) {
  etat().registre.pour_chacun([flux](const log4c_category_t* c) {
    log4c_category_print(c, flux);
    std::fputc('\n', flux);
  });
}

}  // namespace thelvane::trace
