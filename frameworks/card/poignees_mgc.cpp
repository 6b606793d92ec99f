// The card management's resource handles.
#include "poignees_mgc.h"

#include "allocation_carte.h"
#include "cp1252.h"
#include "etat_carte.h"
#include "statuts_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// The module's shared state. The list exists from the first new_Handle until
// liberer_toutes_ressources; dernier is the last number given out and moves only once a record is
// really in the list.
struct Poignees {
  ListeMGC* liste = nullptr;
  uint64_t dernier = 0;
};

Poignees& poignees() {
  static Poignees p;
  return p;
}

// The 64-bit number is narrowed to int to fit the %d of the formats; this touches the trace alone,
// not the handle.
void trace(const char* format, uint64_t numero) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, format, static_cast<int>(numero));
}

// The search of the list under a comparison; the cursor is left on the match.
const HandleMGC* chercher(ComparaisonListe comparer, const void* sonde) {
  ListeMGC* l = poignees().liste;
  if (l == nullptr) return nullptr;
  // The list keeps the comparison it was last given, so each search sets its own before walking.
  list_compare_set(l, comparer);
  return static_cast<const HandleMGC*>(list_chercher(l, sonde));
}

// Gives 0 for a match, 1 for another handle and -1 when the record, the probe or the probe's datum
// is missing.
int compareRessource(const void* handle, const void* sonde, int32_t type) {
  const auto* h = static_cast<const HandleMGC*>(handle);
  const auto* p = static_cast<const HandleMGC*>(sonde);
  if (h == nullptr || p == nullptr || p->donnee == nullptr) return -1;
  // A handle without datum (a signature or certificate may have none) is no read result of the
  // reader, and the walk goes on past it: stopping there would hide a result held further on.
  if (h->donnee == nullptr || h->type != type || p->type != type) return 1;
  // Both kinds of read result begin with the reader's index in two bytes (usLecteur, or the start
  // of droits), so one cast serves both.
  return *static_cast<const uint16_t*>(h->donnee) == *static_cast<const uint16_t*>(p->donnee) ? 0 : 1;
}

int testRessource(uint16_t usLecteur, int32_t type, ComparaisonListe comparer) {
  uint16_t lecteur_sonde = usLecteur;
  // The probe has the shape of a handle record, number 0, and points at the local reader index; it
  // need only live for the search.
  const HandleMGC sonde{0, type, &lecteur_sonde};
  if (chercher(comparer, &sonde) == nullptr) return 1;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[find_Handle]");
  return 0;
}

}  // namespace

ListeMGC* handlelist() { return poignees().liste; }

uint64_t new_Handle(void* donnee, int32_t type) {
  Poignees& p = poignees();
  if (p.liste == nullptr) {
    p.liste = list_new();
    p.dernier = 0;
  }
  // Without a list no record is allocated, so the one null test below covers both failures.
  auto* h = p.liste != nullptr ? static_cast<HandleMGC*>(allouer(sizeof(HandleMGC))) : nullptr;
  if (h == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[new_Handle] Pas d'allocation memoire, Erreur");
    return 0;
  }
  // A node that could not be had leaves the list as it was: the handle is not given out.
  const int32_t avant = p.liste->nombre;
  *h = HandleMGC{p.dernier + 1, type, donnee};
  list_push(p.liste, h);
  if (p.liste->nombre == avant) {
    // Only the record goes back; the datum still belongs to the caller, and as dernier has not
    // moved, no number is lost.
    liberer(h);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[new_Handle] Pas d'allocation memoire, Erreur");
    return 0;
  }
  p.dernier = h->numero;
  trace("[new_Handle] created %d", h->numero);
  return h->numero;
}

// The probe here is a bare uint64_t, not a record as in compareRessource; chercher takes void
// pointers, so comparison and probe must be paired by hand.
int compareHandle(const void* handle, const void* sonde) {
  if (handle == nullptr || sonde == nullptr) return -1;
  return static_cast<const HandleMGC*>(handle)->numero == *static_cast<const uint64_t*>(sonde) ? 0 : 1;
}

int compareRessourceCPS(const void* handle, const void* sonde) {
  return compareRessource(handle, sonde, HANDLE_CPS);
}

int compareRessourceOrbile(const void* handle, const void* sonde) {
  return compareRessource(handle, sonde, HANDLE_ORBILE);
}

int testHandle(uint64_t numero) {
  trace("[testHandle %d]", numero);
  // chercher would also find nothing without a list; the case is told apart for its trace.
  if (poignees().liste == nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Handle NULL");
    return 1;
  }
  if (chercher(compareHandle, &numero) == nullptr) return 1;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[find_Handle]");
  return 0;
}

int delete_handle(uint64_t numero, void (*liberer_handle)(void*)) {
  if (chercher(compareHandle, &numero) == nullptr) return 1;
  // list_del takes out the node under the cursor, which chercher has just left on the match;
  // nothing may move the cursor in between.
  void* h = list_del(poignees().liste);
  if (liberer_handle != nullptr) liberer_handle(h);
  return 0;
}

void delete_MGChandle(void* handle) {
  auto* h = static_cast<HandleMGC*>(handle);
  if (h == nullptr) return;
  switch (h->type) {
    case HANDLE_CPS: {
      trace("[delete handle CPS %d]", h->numero);
      if (auto* l = static_cast<LectureCPSMGC*>(h->donnee); l != nullptr) {
        // The tables go before the record, which holds the only pointers to them here.
        liberer(l->pSitExe);
        liberer(l->pSitFact);
        liberer(l->pCouples);
        liberer(l->pTexte);
        liberer(l);
      }
      break;
    }
    case HANDLE_ORBILE: {
      trace("[delete handle Orbile %d]", h->numero);
      if (auto* c = static_cast<ContexteLectureOrbile*>(h->donnee); c != nullptr) {
        liberer(c->message);
        liberer(c);
      }
      break;
    }
    case HANDLE_SIGNATURE:
    case HANDLE_CERTIFICAT:
      trace("[delete handle mémoire %d]"_w1252.c_str(), h->numero);
      liberer(h->donnee);
      break;
    case HANDLE_REPONSES: {
      trace("[delete  mémoire %d]"_w1252.c_str(), h->numero);
      if (auto* t = static_cast<ReponseMGC*>(h->donnee); t != nullptr) {
        // Entry 0 carries the number of entries: a table of three carries 3, 2, 1, so i runs 2, 1,
        // 0 and each value is freed before the table.
        for (int i = t[0].usCompteur - 1; i >= 0; --i) liberer(t[i].pcValeur);
        liberer(t);
      }
      break;
    }
    // The layout of an unknown kind cannot be known, so its datum is left alone; the record is
    // still freed below.
    default:
      trace("[handle inconnu %d]", h->numero);
      break;
  }
  liberer(h);
}

// A second release of the same number finds nothing and gives MGC_ERR_RESSOURCE, so no block is
// freed twice.
Statut LibererRessourceMGC(uint64_t numero) {
  if (testHandle(numero) == 0) {
    delete_handle(numero, delete_MGChandle);
    return MGC_OK;
  }
  tracer(CATEGORIE_MGC, PRIORITE_INFO, " API=MGC_LibererRessource %d, non trouvee", static_cast<int>(numero));
  return MGC_ERR_RESSOURCE;
}

int testRessourceCPS(uint16_t usLecteur) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[testRessourceCPS]");
  return testRessource(usLecteur, HANDLE_CPS, compareRessourceCPS);
}

int testRessourceOrbile(uint16_t usLecteur) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[testRessourceOrbile]");
  return testRessource(usLecteur, HANDLE_ORBILE, compareRessourceOrbile);
}

void liberer_toutes_ressources() {
  Poignees& p = poignees();
  // The records are released while the nodes still point at them, then the list itself. Since
  // numbering restarts at 1, a number kept from before may later name a different handle.
  list_foreach(p.liste, delete_MGChandle);
  list_destroy(p.liste);
  p.liste = nullptr;
  p.dernier = 0;
}

}  // namespace carte
