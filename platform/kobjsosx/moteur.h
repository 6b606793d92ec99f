#pragma once
// The engine behind the JS_* entry points: one Duktape heap per context, so that every
// context has its own global object and standard classes and contexts die in any order.
//
// Handles. The callers hold raw words, so every value they see is a stable 8-byte-aligned
// record:
//   - an object's record lives in a fixed Duktape buffer stored on the object under a hidden
//     key: it exists exactly as long as the object (reachable from the global, rooted or
//     pinned), and the object is found again from it by its heap pointer;
//   - a string's record (its 16-bit units and, once asked, its 8-bit text) and a double's
//     record (the double first, where callers read it) are ours, and live while pinned.
// A pin keeps a value alive: the context's roots (JS_AddRoot), the last kRecents values handed
// out (as the classic engine keeps its newborn values), and every value handed out during a
// native call until that call returns. A pinned object is held in the heap stash.
#include <duktape.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jsapi.h"

namespace thelvane::kobjs {

struct Contexte;

struct Objet {
  void* tas;          // Duktape heap pointer of the object
  uint32_t numero;    // key of its pin in the stash
  uint32_t epingles;  // pins held
};

struct Chaine {
  struct Liberer {
    void operator()(jschar* p) const;
  };
  std::unique_ptr<jschar, Liberer> unites;  // from malloc (JS_malloc for JS_NewUCString)
  std::size_t longueur = 0;
  std::string octets;  // 8-bit text, made at the first JS_GetStringBytes
  bool octets_faits = false;
  uint32_t epingles = 0;
};

struct Reel {
  jsdouble valeur;  // first: JSVAL_TO_DOUBLE reads it here
  uint32_t epingles = 0;
};

struct Script {
  uint32_t numero;  // key of its compiled function in the stash
  std::string nom_fichier;
};

enum class Genre : uint8_t { aucun, objet, chaine, reel };

struct Epingle {
  Genre genre = Genre::aucun;
  void* poignee = nullptr;
  bool operator==(const Epingle&) const = default;
};

struct Runtime {
  uint32_t taille;  // size asked by the caller; Duktape sizes its heap itself
  std::vector<Contexte*> contextes;
};

// Fields of one error report, as the reporter receives them (8-bit texts).
struct Rapport {
  std::string message;
  std::string fichier;  // empty: no file
  unsigned ligne = 0;
  std::string texte_ligne;  // the source line with its line feed; empty: none
  std::size_t position = 0;  // of the faulty token in texte_ligne
  unsigned drapeaux = JSREPORT_ERROR;
};

struct Contexte {
  static constexpr std::size_t kRecents = 16;

  Runtime* runtime = nullptr;
  duk_context* tas = nullptr;     // the heap's own thread
  duk_context* actif = nullptr;   // the thread that runs now (a native may run in another)
  JSErrorReporter rapporteur = nullptr;
  Objet* global = nullptr;        // set by JS_InitStandardClasses, pinned
  uint32_t compteur = 0;          // numbers of pins and scripts

  std::unordered_map<const void*, std::unique_ptr<Chaine>> chaines;
  std::unordered_map<const void*, std::unique_ptr<Reel>> reels;
  std::unordered_map<const void*, std::unique_ptr<Script>> scripts;
  std::map<std::string, std::string> sources;  // file name -> 8-bit source, for report lines

  std::unordered_map<void*, Epingle> racines;  // address given to JS_AddRoot -> value pinned
  std::array<Epingle, kRecents> recents{};
  std::size_t prochain_recent = 0;
  std::vector<Epingle> portee;  // pins of the natives in progress
  int natifs_en_cours = 0;
  int lancements = 0;           // script runs in progress (nested through natives)

  bool abandon = false;              // a native failed without exception: the run is over
  bool exception_en_attente = false;
  jsval exception = JSVAL_VOID;

  struct Natif {
    JSNative fonction;
    uint8_t nargs;
  };
  std::vector<Natif> natifs;  // indexed by the magic of the Duktape function
  std::map<std::pair<JSNative, uint8_t>, int> index_natifs;
};

Contexte* contexte(JSContext* cx);
Contexte* contexte_du_tas(duk_context* d);

// Creates the heap and its stash tables; null when Duktape refuses.
std::unique_ptr<Contexte> creer_contexte(Runtime* rt);
void detruire_contexte(std::unique_ptr<Contexte> c);

// Runs `corps(d)` in a protected call on the active thread, after refreshing the roots. The
// body returns nothing, or the count (0 or 1) of values it leaves as its result. Returns true
// when it ran to its end. With `garder`, exactly one value stays on the stack for the caller
// to read and pop: the body's result (undefined when none) or the error thrown.
template <class F>
bool proteger(Contexte& c, F&& corps, bool garder = false);

// Pins.
void epingler(Contexte& c, duk_context* d, Epingle e);
void desepingler(Contexte& c, duk_context* d, Epingle e);
void synchroniser_racines(Contexte& c, duk_context* d);
Epingle epingle_du_mot(Contexte& c, jsval mot);
// A value handed out: pinned in the recent ring and, during a native, until it returns.
void remettre(Contexte& c, duk_context* d, Epingle e);

// Values between Duktape and words. Both may throw inside a protected call.
jsval valeur_de(Contexte& c, duk_context* d, duk_idx_t idx);
void pousser_valeur(Contexte& c, duk_context* d, jsval v);
Objet* objet_de(Contexte& c, duk_context* d, duk_idx_t idx);  // idx holds an object
void pousser_objet(duk_context* d, const Objet* o);
// A new string record owning `unites` (from malloc), handed out. Frees `unites` when it fails.
JSString* nouvelle_chaine(Contexte& c, duk_context* d, jschar* unites, std::size_t n);
// The string at `idx` (any Duktape text) as a new record, handed out.
JSString* chaine_de(Contexte& c, duk_context* d, duk_idx_t idx);

// Property name in Duktape text (names are 8-bit text).
std::string nom_propriete(const char* nom);

// Error at the stack top of a failed run: reported (outermost run) or left pending for the
// native that called in. Pops nothing.
void traiter_erreur(Contexte& c, duk_context* d);
void signaler(Contexte& c, const Rapport& r);
Rapport rapport_de_l_erreur(Contexte& c, duk_context* d, duk_idx_t idx, unsigned drapeaux);

// The Duktape function behind every native given to scripts.
duk_ret_t appeler_natif(duk_context* d);

// Empties the recent ring and runs Duktape's collection twice: only what is rooted or
// reachable stays (tests use it to show that handles survive a collection).
void forcer_ramasse_miettes(JSContext* cx);

// ---- template body ------------------------------------------------------------------------
namespace detail {
template <class F>
duk_ret_t trampoline(duk_context* d, void* udata) {
  auto& corps = *static_cast<std::pair<Contexte*, F*>*>(udata);
  synchroniser_racines(*corps.first, d);
  if constexpr (std::is_void_v<decltype((*corps.second)(d))>) {
    (*corps.second)(d);
    return 0;
  } else {
    return (*corps.second)(d);
  }
}
}  // namespace detail

template <class F>
bool proteger(Contexte& c, F&& corps, bool garder) {
  using Fn = std::remove_reference_t<F>;
  std::pair<Contexte*, Fn*> appel{&c, &corps};
  duk_context* d = c.actif;
  const duk_int_t rc = duk_safe_call(d, detail::trampoline<Fn>, &appel, 0, 1);
  if (!garder) duk_pop(d);
  return rc == DUK_EXEC_SUCCESS;
}

}  // namespace thelvane::kobjs
