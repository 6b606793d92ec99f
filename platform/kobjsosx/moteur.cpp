/*
 * Carries values between Duktape and the tagged words callers hold, and lets scripts call native
 * functions. Going out, valeur_de finds or makes a record and remettre pins it; coming in,
 * pousser_valeur reads the record back onto the Duktape stack. Pin counts sit in the records: they
 * decide when a string or double is freed and when an object has an entry in the heap stash.
 * proteger compares the roots with their pins before running its body. A script reaches a native
 * through appeler_natif, and a failed run ends in traiter_erreur, which reports the error or keeps
 * it pending.
 */
#include "moteur.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texte.h"

namespace thelvane::kobjs {

namespace {

constexpr const char kClePoignee[] = DUK_HIDDEN_SYMBOL("kjsPoignee");
constexpr const char kCleEpingles[] = DUK_HIDDEN_SYMBOL("kjsEpingles");
constexpr const char kCleAnnexe[] = DUK_HIDDEN_SYMBOL("kjsAnnexe");

// Duktape requires that its fatal error handler does not return, hence the abort.
void fatal(void*, const char* message) {
  std::fprintf(stderr, "kobjsosx: fatal engine error: %s\n", message ? message : "");
  std::abort();
}

// Rounds up to a multiple of 8, so that the low three bits stay free for the tag: 0x1004 gives
// 0x1008, and 0x1000 stays. Up to 7 bytes are skipped, which is why the buffers are 7 bytes larger
// than an Objet.
Objet* record_dans(void* donnees) {
  auto adresse = reinterpret_cast<uintptr_t>(donnees);
  return reinterpret_cast<Objet*>((adresse + 7) & ~uintptr_t{7});
}

// The stash table of pinned objects, pushed on the stack.
void pousser_table_epingles(duk_context* d) {
  duk_push_heap_stash(d);
  duk_get_prop_string(d, -1, kCleEpingles);
  duk_remove(d, -2);
}

jsval mot_de_nombre(Contexte& c, duk_context* d, double x) {
  // The range is checked before the cast, which would be undefined for a double outside jsint. NaN
  // fails the test and goes to a record.
  if (x >= JSVAL_INT_MIN && x <= JSVAL_INT_MAX) {
    const auto n = static_cast<jsint>(x);
    // 3.0 becomes an integer word; 3.5 changes in the round trip and -0.0 would lose its sign, so
    // both get a record.
    if (static_cast<double>(n) == x && !(n == 0 && std::signbit(x))) return INT_TO_JSVAL(n);
  }
  auto reel = std::make_unique<Reel>();
  reel->valeur = x;
  Reel* p = reel.get();
  c.reels.emplace(p, std::move(reel));
  remettre(c, d, {Genre::reel, p});
  return DOUBLE_TO_JSVAL(p);
}

// Source line `ligne` (from 1) of an 8-bit source, with its line feed.
std::string ligne_de(const std::string& source, unsigned ligne) {
  std::size_t debut = 0;
  for (unsigned n = 1; n < ligne; ++n) {
    debut = source.find('\n', debut);
    if (debut == std::string::npos) return {};
    ++debut;
  }
  if (debut >= source.size()) return {};
  const std::size_t fin = source.find('\n', debut);
  return source.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut + 1);
}

}  // namespace

void Chaine::Liberer::operator()(jschar* p) const { std::free(p); }

Contexte* contexte(JSContext* cx) { return reinterpret_cast<Contexte*>(cx); }

// The context was given to duk_create_heap as its user data, so it can be read back from any
// thread of that heap.
Contexte* contexte_du_tas(duk_context* d) {
  duk_memory_functions f;
  duk_get_memory_functions(d, &f);
  return static_cast<Contexte*>(f.udata);
}

std::unique_ptr<Contexte> creer_contexte(Runtime* rt) {
  auto c = std::make_unique<Contexte>();
  c->runtime = rt;
  c->tas = duk_create_heap(nullptr, nullptr, nullptr, c.get(), fatal);
  if (!c->tas) return nullptr;
  // proteger runs on `actif`, so it is set before the first protected call.
  c->actif = c->tas;
  const bool ok = proteger(*c, [](duk_context* d) {
    duk_push_heap_stash(d);
    duk_push_bare_object(d);
    duk_put_prop_string(d, -2, kCleEpingles);
    duk_pop(d);
  });
  if (!ok) {
    duk_destroy_heap(c->tas);
    return nullptr;
  }
  return c;
}

void detruire_contexte(std::unique_ptr<Contexte> c) {
  if (!c) return;
  // The heap goes first: its finalizers may still reach the records.
  duk_destroy_heap(c->tas);
  c->tas = c->actif = nullptr;
}

// ---- pins ----------------------------------------------------------------------------------

void epingler(Contexte&, duk_context* d, Epingle e) {
  switch (e.genre) {
    case Genre::aucun: return;
    case Genre::chaine: ++static_cast<Chaine*>(e.poignee)->epingles; return;
    case Genre::reel: ++static_cast<Reel*>(e.poignee)->epingles; return;
    case Genre::objet: {
      auto* o = static_cast<Objet*>(e.poignee);
      if (o->epingles++ > 0) return;
      pousser_table_epingles(d);
      duk_push_heapptr(d, o->tas);
      duk_put_prop_index(d, -2, o->numero);
      duk_pop(d);
      return;
    }
  }
}

// Releases one pin taken by epingler. The counts are unsigned, so a release without a matching pin
// would wrap past zero instead of reaching it.
void desepingler(Contexte& c, duk_context* d, Epingle e) {
  switch (e.genre) {
    case Genre::aucun: return;
    case Genre::chaine: {
      auto* s = static_cast<Chaine*>(e.poignee);
      if (--s->epingles == 0) c.chaines.erase(s);
      return;
    }
    case Genre::reel: {
      auto* r = static_cast<Reel*>(e.poignee);
      if (--r->epingles == 0) c.reels.erase(r);
      return;
    }
    case Genre::objet: {
      auto* o = static_cast<Objet*>(e.poignee);
      if (--o->epingles > 0) return;
      const uint32_t numero = o->numero;
      // After this the object, and its record with it, may be freed at once.
      pousser_table_epingles(d);
      duk_del_prop_index(d, -1, numero);
      duk_pop(d);
      return;
    }
  }
}

// Integers, null and words with other tags need no pin. An address tagged as string or double
// gives an empty pin when its table does not know it; one with the object tag that is in neither
// table is taken as it is and must name a live record.
Epingle epingle_du_mot(Contexte& c, jsval mot) {
  if (mot == JSVAL_NULL || (mot & JSVAL_INT)) return {};
  void* p = JSVAL_TO_GCTHING(mot);
  switch (JSVAL_TAG(mot)) {
    case JSVAL_OBJECT:
      // A root may hold a bare string or double pointer as well as an object.
      if (c.chaines.count(p)) return {Genre::chaine, p};
      if (c.reels.count(p)) return {Genre::reel, p};
      return {Genre::objet, p};
    case JSVAL_STRING:
      return c.chaines.count(p) ? Epingle{Genre::chaine, p} : Epingle{};
    case JSVAL_DOUBLE:
      return c.reels.count(p) ? Epingle{Genre::reel, p} : Epingle{};
    default:
      return {};
  }
}

// The callers write their rooted variables without telling the engine, so each address is read
// again and compared with the pin it holds. The address must therefore stay readable until its
// root is removed.
void synchroniser_racines(Contexte& c, duk_context* d) {
  for (auto& [adresse, tenue] : c.racines) {
    const Epingle actuelle = epingle_du_mot(c, *static_cast<jsval*>(adresse));
    if (actuelle == tenue) continue;
    epingler(c, d, actuelle);
    const Epingle ancienne = tenue;
    tenue = actuelle;
    desepingler(c, d, ancienne);
  }
}

// The ring has 16 places, so the 17th value handed out releases the first. The incoming value is
// pinned before the outgoing one is released: if both are the same record held only here, its
// count goes 1, 2, 1 and does not touch zero.
void remettre(Contexte& c, duk_context* d, Epingle e) {
  epingler(c, d, e);
  Epingle& place = c.recents[c.prochain_recent];
  c.prochain_recent = (c.prochain_recent + 1) % Contexte::kRecents;
  const Epingle sortante = place;
  place = e;
  desepingler(c, d, sortante);
  // A second pin, because more than 16 values may pass through the ring before the native returns;
  // executer_natif releases it.
  if (c.natifs_en_cours > 0) {
    epingler(c, d, e);
    c.portee.push_back(e);
  }
}

// ---- values --------------------------------------------------------------------------------

namespace {

// The record stored on the object, or null; leaves nothing on the stack.
Objet* record_de(duk_context* d, duk_idx_t idx) {
  Objet* o = nullptr;
  if (duk_get_prop_string(d, idx, kClePoignee)) {
    duk_size_t taille = 0;
    void* donnees = duk_get_buffer(d, -1, &taille);
    if (donnees && taille >= sizeof(Objet) + 7) o = record_dans(donnees);
    // The record is found through the prototype chain too: one inherited from the prototype
    // names the prototype, not this object.
    if (o && o->tas != duk_get_heapptr(d, idx)) o = nullptr;
  }
  duk_pop(d);
  return o;
}

// Objects that keep no property of ours (proxies) have their record in a stash table, keyed
// by their heap address; the entry holds the object too, so that the record never outlives
// it: such objects live as long as their context.
Objet* record_annexe(duk_context* d, duk_idx_t idx, Objet* nouveau) {
  char cle[32];
  // The address serves as key: the entry keeps the object alive, so no other object can take over
  // that address.
  std::snprintf(cle, sizeof cle, "%p", duk_get_heapptr(d, idx));
  duk_push_heap_stash(d);
  if (!duk_get_prop_string(d, -1, kCleAnnexe)) {
    duk_pop(d);
    duk_push_bare_object(d);
    duk_dup_top(d);
    duk_put_prop_string(d, -3, kCleAnnexe);
  }
  Objet* o = nullptr;
  if (duk_get_prop_string(d, -1, cle)) {
    duk_get_prop_index(d, -1, 1);
    duk_size_t taille = 0;
    o = record_dans(duk_get_buffer(d, -1, &taille));
    duk_pop(d);
  } else if (nouveau) {
    duk_pop(d);
    duk_push_bare_array(d);
    duk_dup(d, idx);
    duk_put_prop_index(d, -2, 0);
    duk_dup(d, -4);  // the record's buffer, just below the stash
    duk_put_prop_index(d, -2, 1);
    duk_put_prop_string(d, -2, cle);
    // Stands in for the entry, so that three pops fit this path as well as the other two.
    duk_push_undefined(d);
    o = nouveau;
  }
  duk_pop_3(d);
  return o;
}

}  // namespace

Objet* objet_de(Contexte& c, duk_context* d, duk_idx_t idx) {
  // Made absolute because the pushes below would shift what a negative index refers to.
  idx = duk_normalize_index(d, idx);
  // An object that already has a record gets the same one back, so its word stays the same for as
  // long as the object lives.
  if (Objet* o = record_de(d, idx)) return o;
  if (Objet* o = record_annexe(d, idx, nullptr)) return o;
  // A fixed buffer does not move or resize in Duktape, so the record's address can be handed out
  // as a word.
  void* donnees = duk_push_fixed_buffer(d, sizeof(Objet) + 7);
  Objet* o = record_dans(donnees);
  o->tas = duk_get_heapptr(d, idx);
  o->numero = ++c.compteur;
  o->epingles = 0;
  duk_push_string(d, kClePoignee);
  duk_dup(d, -2);
  duk_def_prop(d, idx, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_CLEAR_WRITABLE |
                           DUK_DEFPROP_CLEAR_ENUMERABLE | DUK_DEFPROP_CLEAR_CONFIGURABLE |
                           DUK_DEFPROP_FORCE);
  // Read back to see whether the object kept the property. If not, the buffer, still on top of the
  // stack as record_annexe expects, goes into the table.
  if (record_de(d, idx) != o) record_annexe(d, idx, o);
  duk_pop(d);
  return o;
}

void pousser_objet(duk_context* d, const Objet* o) { duk_push_heapptr(d, o->tas); }

JSString* nouvelle_chaine(Contexte& c, duk_context* d, jschar* unites, std::size_t n) {
  auto s = std::make_unique<Chaine>();
  s->unites.reset(unites);
  s->longueur = n;
  Chaine* p = s.get();
  c.chaines.emplace(p, std::move(s));
  remettre(c, d, {Genre::chaine, p});
  return reinterpret_cast<JSString*>(p);
}

JSString* chaine_de(Contexte& c, duk_context* d, duk_idx_t idx) {
  duk_size_t taille = 0;
  const char* texte = duk_get_lstring(d, idx, &taille);
  std::vector<uint16_t> unites = cesu8_vers_unites(std::string_view(texte, taille));
  auto* copie = static_cast<jschar*>(std::malloc((unites.size() + 1) * sizeof(jschar)));
  if (!copie) {
    unites = {};
    duk_error(d, DUK_ERR_RANGE_ERROR, "out of memory");
  }
  // An empty text has no units to copy (and no buffer to copy them from).
  if (!unites.empty()) std::memcpy(copie, unites.data(), unites.size() * sizeof(jschar));
  // The closing zero lies beyond `longueur`: "abc" has length 3 in a block of 4 units.
  copie[unites.size()] = 0;
  const std::size_t n = unites.size();
  unites = {};
  return nouvelle_chaine(c, d, copie, n);
}

// Records behind the returned words are pinned by remettre, so a word outlives its stack entry,
// but only for a while unless a root or another reference holds the value.
jsval valeur_de(Contexte& c, duk_context* d, duk_idx_t idx) {
  switch (duk_get_type(d, idx)) {
    case DUK_TYPE_UNDEFINED:
    case DUK_TYPE_NONE: return JSVAL_VOID;
    case DUK_TYPE_NULL: return JSVAL_NULL;
    case DUK_TYPE_BOOLEAN: return BOOLEAN_TO_JSVAL(duk_get_boolean(d, idx));
    case DUK_TYPE_NUMBER: return mot_de_nombre(c, d, duk_get_number(d, idx));
    case DUK_TYPE_STRING: return STRING_TO_JSVAL(chaine_de(c, d, idx));
    case DUK_TYPE_OBJECT: {
      Objet* o = objet_de(c, d, idx);
      remettre(c, d, {Genre::objet, o});
      return OBJECT_TO_JSVAL(o);
    }
    default: {
      // Plain buffers, pointers and light functions reach the callers as their objects.
      duk_dup(d, idx);
      duk_to_object(d, -1);
      const jsval v = valeur_de(c, d, -1);
      duk_pop(d);
      return v;
    }
  }
}

// Reads the records through their addresses with no lookup, so a pointer word must name a record
// that is still pinned or reachable.
void pousser_valeur(Contexte&, duk_context* d, jsval v) {
  if (v == JSVAL_VOID) {
    duk_push_undefined(d);
  } else if (v & JSVAL_INT) {
    duk_push_int(d, JSVAL_TO_INT(v));
  } else if (v == JSVAL_NULL) {
    duk_push_null(d);
  } else {
    switch (JSVAL_TAG(v)) {
      case JSVAL_OBJECT: pousser_objet(d, reinterpret_cast<Objet*>(JSVAL_TO_OBJECT(v))); break;
      case JSVAL_DOUBLE: duk_push_number(d, *JSVAL_TO_DOUBLE(v)); break;
      case JSVAL_STRING: {
        const auto* s = reinterpret_cast<const Chaine*>(JSVAL_TO_STRING(v));
        const std::string texte = unites_vers_cesu8(s->unites.get(), s->longueur);
        duk_push_lstring(d, texte.data(), texte.size());
        break;
      }
      case JSVAL_BOOLEAN: duk_push_boolean(d, JSVAL_TO_BOOLEAN(v) & 1); break;
      default: duk_push_undefined(d); break;
    }
  }
}

std::string nom_propriete(const char* nom) { return latin1_vers_cesu8(nom); }

// ---- errors --------------------------------------------------------------------------------

Rapport rapport_de_l_erreur(Contexte& c, duk_context* d, duk_idx_t idx, unsigned drapeaux) {
  Rapport r;
  r.drapeaux = drapeaux;
  idx = duk_normalize_index(d, idx);
  struct Extraction {
    duk_idx_t idx;
    Rapport* r;
  } extraction{idx, &r};
  // Reading the error may run script code (accessors): done in a protected call, into
  // strings that live out here.
  duk_safe_call(
      d,
      [](duk_context* d, void* u) -> duk_ret_t {
        auto& x = *static_cast<Extraction*>(u);
        const bool erreur = duk_is_error(d, x.idx);
        // duk_safe_to_string converts in place, so it works on a copy and the error object stays
        // for the lookups below.
        duk_dup(d, x.idx);
        x.r->message = cesu8_vers_latin1(duk_safe_to_string(d, -1));
        if (!erreur) x.r->message = "uncaught exception: " + x.r->message;
        duk_pop(d);
        if (duk_is_object(d, x.idx)) {
          duk_get_prop_string(d, x.idx, "fileName");
          if (duk_is_string(d, -1)) x.r->fichier = cesu8_vers_latin1(duk_get_string(d, -1));
          duk_pop(d);
          duk_get_prop_string(d, x.idx, "lineNumber");
          if (duk_is_number(d, -1)) {
            const double n = duk_get_number(d, -1);
            // Outside this range, or for NaN, the line stays 0, which stands for unknown and skips
            // the source lookup.
            if (n >= 1 && n < 4294967296.0) x.r->ligne = static_cast<unsigned>(n);
          }
          duk_pop(d);
        }
        return 0;
      },
      &extraction, 0, 1);
  // Drops the one result, undefined or an error met while reading; fields filled before such an
  // error are kept.
  duk_pop(d);
  if (r.ligne != 0) {
    if (auto s = c.sources.find(r.fichier); s != c.sources.end()) {
      r.texte_ligne = ligne_de(s->second, r.ligne);
      // Duktape gives no column: the marker goes under the line's first token, or after
      // its end when the source ended too soon.
      if (r.message.find("end of input") != std::string::npos) {
        // For "f(\n" the last character kept is at 1, so the marker goes to 2, just past the text.
        std::size_t fin = r.texte_ligne.find_last_not_of("\r\n");
        r.position = fin == std::string::npos ? 0 : fin + 1;
      } else {
        std::size_t debut = r.texte_ligne.find_first_not_of(" \t");
        r.position = debut == std::string::npos ? 0 : debut;
      }
    }
  }
  return r;
}

// The report points into the strings and vectors of this function and of `r`, so the reporter can
// use those pointers only during the call.
void signaler(Contexte& c, const Rapport& r) {
  if (!c.rapporteur) return;
  const std::vector<uint16_t> uc_ligne = cesu8_vers_unites(latin1_vers_cesu8(r.texte_ligne));
  std::vector<uint16_t> uc_ligne_z = uc_ligne;
  uc_ligne_z.push_back(0);
  std::vector<uint16_t> uc_message = cesu8_vers_unites(latin1_vers_cesu8(r.message));
  uc_message.push_back(0);
  JSErrorReport rapport{};
  rapport.filename = r.fichier.empty() ? nullptr : r.fichier.c_str();
  rapport.lineno = r.ligne;
  if (!r.texte_ligne.empty()) {
    rapport.linebuf = r.texte_ligne.c_str();
    rapport.tokenptr = rapport.linebuf + r.position;
    rapport.uclinebuf = uc_ligne_z.data();
    // Latin-1 text has one 16-bit unit per byte, so the same offset suits both lines.
    rapport.uctokenptr = rapport.uclinebuf + r.position;
  }
  rapport.flags = r.drapeaux;
  rapport.ucmessage = uc_message.data();
  c.rapporteur(reinterpret_cast<JSContext*>(&c), r.message.c_str(), &rapport);
}

void traiter_erreur(Contexte& c, duk_context* d) {
  if (c.abandon) return;
  if (c.natifs_en_cours > 0) {
    // A native called in: the exception waits for it; returning false passes it on. The
    // protected call runs in the same stack frame, so the error is still at -1 there.
    proteger(c, [&c](duk_context* d2) {
      // natifs_en_cours is above zero, so remettre keeps the value pinned until the native
      // returns.
      c.exception = valeur_de(c, d2, -1);
      c.exception_en_attente = true;
    });
    return;
  }
  signaler(c, rapport_de_l_erreur(c, d, -1, JSREPORT_EXCEPTION));
}

// ---- natives -------------------------------------------------------------------------------

namespace {

enum class Issue { succes, exception, abandon };

// Everything with a destructor lives here, so that the throw in appeler_natif crosses none.
Issue executer_natif(Contexte& c, duk_context* d, const Contexte::Natif& natif) {
  const auto argc = static_cast<uintN>(duk_get_top(d));
  // Two words come before the arguments, and missing arguments are filled with void: a native
  // declared with 3 and called with 1 gets 2 + 3 = 5 words, so it can read argv[1] and argv[2].
  std::vector<jsval> cadre(2 + std::max<std::size_t>(argc, natif.nargs), JSVAL_VOID);
  // Pins below this mark belong to natives further out and are left alone.
  const std::size_t marque = c.portee.size();

  duk_push_current_function(d);
  cadre[0] = valeur_de(c, d, -1);
  duk_pop(d);
  duk_push_this(d);
  // A call without a receiver gets the global object, and a primitive one is wrapped, since
  // natives take an object.
  if (duk_is_null_or_undefined(d, -1)) {
    duk_pop(d);
    if (c.global) pousser_objet(d, c.global);
    else duk_push_global_object(d);
  } else if (!duk_is_object(d, -1)) {
    duk_to_object(d, -1);
  }
  Objet* ceci = objet_de(c, d, -1);
  // A wrapped primitive may be held by nothing but the stack entry popped next, so it is pinned
  // first.
  remettre(c, d, {Genre::objet, ceci});
  duk_pop(d);
  for (uintN i = 0; i < argc; ++i) cadre[2 + i] = valeur_de(c, d, static_cast<duk_idx_t>(i));

  jsval resultat = JSVAL_VOID;
  c.exception_en_attente = false;
  const JSBool ok = natif.fonction(reinterpret_cast<JSContext*>(&c),
                                   reinterpret_cast<JSObject*>(ceci), argc, cadre.data() + 2,
                                   &resultat);
  Issue issue = Issue::succes;
  if (c.abandon) {
    issue = Issue::abandon;
  } else if (ok) {
    // Returning true drops an exception that a nested call had left pending.
    c.exception_en_attente = false;
    pousser_valeur(c, d, resultat);
  } else if (c.exception_en_attente) {
    c.exception_en_attente = false;
    // Pushed before the pins are released below, since the record may go with its last pin.
    pousser_valeur(c, d, c.exception);
    c.exception = JSVAL_VOID;
    issue = Issue::exception;
  } else {
    // False with no exception ends the run: while this flag is set, appeler_natif refuses further
    // calls to natives.
    c.abandon = true;
    issue = Issue::abandon;
  }
  // The values made during the call are released; the result is already on the stack.
  while (c.portee.size() > marque) {
    const Epingle e = c.portee.back();
    c.portee.pop_back();
    desepingler(c, d, e);
  }
  return issue;
}

}  // namespace

duk_ret_t appeler_natif(duk_context* d) {
  Contexte& c = *contexte_du_tas(d);
  if (c.abandon) return duk_error(d, DUK_ERR_ERROR, "script abandoned");
  const duk_int_t magie = duk_get_current_magic(d);
  if (magie < 0 || static_cast<std::size_t>(magie) >= c.natifs.size())
    return duk_error(d, DUK_ERR_TYPE_ERROR, "unknown native function");
  // Copied, because the vector may move its elements if the native registers more functions.
  const Contexte::Natif natif = c.natifs[static_cast<std::size_t>(magie)];

  // The native may run in a coroutine, so calls it makes back into the engine must use that
  // thread; the previous one is put back before the result is returned or thrown.
  duk_context* precedent = c.actif;
  c.actif = d;
  ++c.natifs_en_cours;
  const Issue issue = executer_natif(c, d, natif);
  --c.natifs_en_cours;
  c.actif = precedent;

  switch (issue) {
    case Issue::succes: return 1;
    case Issue::exception: return duk_throw(d);
    case Issue::abandon: break;
  }
  return duk_error(d, DUK_ERR_ERROR, "script abandoned");
}

void forcer_ramasse_miettes(JSContext* cx) {
  Contexte* c = contexte(cx);
  if (!c) return;
  proteger(*c, [c](duk_context* d) {
    // Each place is emptied before its pin is released. Values rooted, or pinned for a native in
    // progress, keep their own pins.
    for (Epingle& e : c->recents) {
      const Epingle sortante = e;
      e = {};
      desepingler(*c, d, sortante);
    }
    // The first pass may only run finalizers; the second can then free those objects.
    duk_gc(d, 0);
    duk_gc(d, 0);
  });
}

}  // namespace thelvane::kobjs
