// The card management's doubly linked list with a cursor.
#include "liste_mgc.h"

#include "allocation_carte.h"
#include "etat_carte.h"

namespace carte {

namespace {
// Keeps data pointers in insertion order, with one cursor stored in the list itself so that a
// position carries over from call to call. Appending, stepping and successful searches set the
// cursor, and list_del acts on whatever node it rests on, so a caller positions first and removes
// after. list_foreach and list_dump walk with a pointer of their own and leave the cursor alone.
// list_chercher finds nothing until list_compare_set has given the list a comparison.
void trace(const char* texte) { tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%s", texte); }
}  // namespace

ListeMGC* list_new() {
  trace("list_new start ...");
  auto* l = static_cast<ListeMGC*>(allouer(sizeof(ListeMGC)));
  if (l != nullptr) *l = ListeMGC{0, nullptr, nullptr, nullptr, nullptr};
  trace("list_new end ...");
  return l;
}

void list_destroy(ListeMGC* liste) {
  if (liste == nullptr) return;
  for (NoeudListe* n = liste->premier; n != nullptr;) {
    // Read before the node is freed, since its link is gone afterwards.
    NoeudListe* suivant = n->suivant;
    liberer(n);
    n = suivant;
  }
  liberer(liste);
}

int list_compare_set(ListeMGC* liste, ComparaisonListe comparer) {
  if (liste == nullptr) return -1;
  if (comparer == nullptr) return -2;
  liste->comparer = comparer;
  return 0;
}

void* list_push(ListeMGC* liste, void* donnee) {
  trace("list_push start ...");
  if (liste == nullptr) return nullptr;
  auto* n = static_cast<NoeudListe*>(allouer(sizeof(NoeudListe)));
  if (n != nullptr) {
    *n = NoeudListe{nullptr, liste->dernier, donnee};
    // An empty list has no last node to link from, so the new node becomes the first as well as
    // the last.
    if (liste->dernier != nullptr)
      liste->dernier->suivant = n;
    else
      liste->premier = n;
    liste->dernier = n;
    liste->courant = n;
    ++liste->nombre;
  }
  trace("list_push end ...");
  return donnee;
}

void* list_first(ListeMGC* liste) {
  if (liste == nullptr || liste->premier == nullptr) return nullptr;
  liste->courant = liste->premier;
  return liste->courant->donnee;
}

void* list_next(ListeMGC* liste) {
  if (liste == nullptr || liste->courant == nullptr || liste->courant->suivant == nullptr) return nullptr;
  liste->courant = liste->courant->suivant;
  return liste->courant->donnee;
}

void* list_moveto_p(ListeMGC* liste, const void* donnee) {
  if (liste == nullptr) return nullptr;
  for (NoeudListe* n = liste->premier; n != nullptr; n = n->suivant)
    if (n->donnee == donnee) {
      // Addresses are compared, not contents. The cursor moves on a hit only; a failed search
      // leaves it where it was.
      liste->courant = n;
      return n->donnee;
    }
  return nullptr;
}

void* list_del(ListeMGC* liste) {
  trace("[list_del]");
  if (liste == nullptr || liste->courant == nullptr) {
    trace("[list_del]");
    return nullptr;
  }
  NoeudListe* n = liste->courant;
  if (n->precedent != nullptr)
    n->precedent->suivant = n->suivant;
  else
    liste->premier = n->suivant;
  if (n->suivant != nullptr)
    n->suivant->precedent = n->precedent;
  else
    liste->dernier = n->precedent;
  // With A, B, C and the cursor on B, removal leaves A and C linked and the cursor on C; removing
  // C then moves it back to A, and removing A leaves first, last and cursor null.
  liste->courant = n->suivant != nullptr ? n->suivant : n->precedent;
  --liste->nombre;
  void* donnee = n->donnee;
  liberer(n);
  trace("[list_del]");
  return donnee;
}

int list_foreach(ListeMGC* liste, void (*fonction)(void*)) {
  int appels = 0;
  if (liste != nullptr && fonction != nullptr)
    for (NoeudListe* n = liste->premier; n != nullptr; n = n->suivant) {
      // The walk reads n->suivant after this call returns, so the function may release the datum
      // but must not remove the node.
      fonction(n->donnee);
      ++appels;
    }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Liberation total ressources : %d", appels);
  return appels;
}

void list_dump(const ListeMGC* liste) {
  trace("[list_dump]");
  if (liste != nullptr) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "list 0x%p:", static_cast<const void*>(liste));
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "count = %d\tfirst = %p\tcurr = %p\tlast = %p", liste->nombre,
           static_cast<void*>(liste->premier), static_cast<void*>(liste->courant),
           static_cast<void*>(liste->dernier));
    int i = 0;
    for (const NoeudListe* n = liste->premier; n != nullptr; n = n->suivant)
      tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "%04d: prev = %p\tptr = %p\tnext = %p", i++,
             static_cast<void*>(n->precedent), n->donnee, static_cast<void*>(n->suivant));
  }
  trace("[list_dump]");
}

void* list_chercher(ListeMGC* liste, const void* sonde) {
  if (liste == nullptr || liste->comparer == nullptr) return nullptr;
  for (NoeudListe* n = liste->premier; n != nullptr; n = n->suivant) {
    const int r = liste->comparer(n->donnee, sonde);
    if (r == 0) {
      liste->courant = n;
      return n->donnee;
    }
    // Any negative result stops the search, not just -1, and the cursor stays put.
    if (r < 0) return nullptr;
  }
  return nullptr;
}

}  // namespace carte
