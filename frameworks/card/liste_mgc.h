#pragma once
// The card management's small doubly linked list with a cursor: the resource handles live in one,
// and so do the CPS card's PKCS#11 sessions. The list owns its nodes, never the data they point
// to. A search walks from the first node with the comparison set on the list: 0 is a match, -1
// stops without one, 1 goes on; the end of the list is no match.
#include <cstdint>

namespace carte {

// (datum of a node, probe) -> 0 match, 1 next node, -1 stop without a match.
using ComparaisonListe = int (*)(const void* donnee, const void* sonde);

struct NoeudListe {
  NoeudListe* suivant;
  NoeudListe* precedent;
  void* donnee;
};

struct ListeMGC {
  int32_t nombre;
  NoeudListe* premier;
  NoeudListe* courant;
  NoeudListe* dernier;
  ComparaisonListe comparer;
};

// An empty list, or null when memory is short.
ListeMGC* list_new();
// Frees every node and the list, not the data; the caller stores null back.
void list_destroy(ListeMGC* liste);
// 0; -1 without a list; -2 without a function.
int list_compare_set(ListeMGC* liste, ComparaisonListe comparer);
// Appends a node and puts the cursor on it. The datum is answered also when no memory was left
// for the node (nothing is then appended); null without a list.
void* list_push(ListeMGC* liste, void* donnee);
void* list_first(ListeMGC* liste);
// The following node's datum; null at the end (the cursor stays).
void* list_next(ListeMGC* liste);
// The cursor on the first node holding that address; null when none does.
void* list_moveto_p(ListeMGC* liste, const void* donnee);
// Removes the node under the cursor, which goes to the following node (the preceding one when
// the last node goes); the removed datum, or null without a cursor.
void* list_del(ListeMGC* liste);
// Calls the function with every datum from the first node; the number of calls.
int list_foreach(ListeMGC* liste, void (*fonction)(void*));
void list_dump(const ListeMGC* liste);
// The first datum matching the probe under the list's comparison (cursor on it), else null.
void* list_chercher(ListeMGC* liste, const void* sonde);

}  // namespace carte
