#pragma once
// The keyed list of fleet tracking: component versions, configuration articles of the
// workstation, readers and batches, kept as singly linked lists of key/value pairs in ascending
// key order. Keys are texts (component numbers in decimal, configuration names) compared as texts:
// "1" < "10" < "2". A key is replaced by testing it, removing it and adding the new pair, so a
// list holds one element per key; the values come out in key order when they are written back to
// the fleet-tracking file; the last element is the newest configuration when elements are added
// in ascending keys. Each element may carry a linked list of its own.
//
// A list is the pointer to its first element, held by the caller; every operation takes the
// address of that pointer (an empty list is a null pointer). Every element, copy and cell comes
// from the common allocator; the list owns the copies it makes, the caller keeps the elements it
// passes in. An insertion whose copies cannot be allocated is reported (0xF801) and leaves the
// list as it was.
//
// Every operation starts with the sibling guard; while the siblings are not bound it does what
// its comment says after "unbound". Traces: category "KOB", debug level.
#include <cstdint>
#include <cstdio>

#include "statuts_kob.h"

namespace kob {

struct ListeElement;

// A byte string and its length; length 0 goes with a null pointer.
struct DataElement {
  uint16_t usLongueur = 0;
  uint8_t* pucDonnees = nullptr;
};

// A key, a value and the head of a linked list of its own.
struct ObjetElement {
  DataElement* pCle = nullptr;
  DataElement* pValeur = nullptr;
  ListeElement** ppListeLiee = nullptr;
};

struct ListeElement {
  ObjetElement* pObjet = nullptr;
  ListeElement* pSuivant = nullptr;
};

// The fleet-tracking file: opened and locked by fleet tracking, which closes it; null, or the
// value -1 (fichier_parc_ferme()), while none is open.
struct EtatParc {
  FILE* pvFichier = nullptr;
};
EtatParc& etat_parc();
FILE* fichier_parc_ferme();

// A copy of `usLongueur` bytes (length 0: an empty element); a null source creates nothing.
// Unbound: nothing.
void createDataElement(DataElement** ppElement, uint16_t usLongueur, const uint8_t* pucSource);
void libererDataElement(DataElement* pElement);
// An object element with no key, no value and an empty linked list. Unbound: nothing.
void createObjetElement(ObjetElement** ppObjet);
// The destination gets a copy of the source's bytes, or becomes empty for a null or empty source.
void setDataElement(DataElement* pDestination, const DataElement* pSource);
// The list element's key and value become copies of the object's; its next pointer is cleared.
void setElement(ListeElement* pElement, const ObjetElement* pObjet);
// -1 when either is null; otherwise the order of the common bytes as texts (a zero byte ends the
// comparison), then the shorter first; 0 only for equal lengths. Unbound: 0.
int compareDataElement(const DataElement* a, const DataElement* b);

// Inserts copies of the key and value in key order (a key equal to the first element's goes
// second, one equal to a later element's goes before it). 0, or 0xF801 with the list unchanged.
// Unbound: 0.
Statut usAjouterElement(ListeElement** ppListe, const ObjetElement* pObjet);
// Inserts the pair into the linked list of the element with that key: 0, 1 for an empty list or
// no such key. Unbound: the guard's status.
Statut usAjouterElementLie(ListeElement** ppListe, const DataElement* pCle,
                           const ObjetElement* pObjet);
// Frees the element with its key, value, linked list (every element), list head and object.
void libererElement(ListeElement* pElement);
// Unlinks and frees the first element with the key: 0 (an empty list too), 1 when no key matches.
// Unbound: 0.
Statut usSupprimerElement(ListeElement** ppListe, const DataElement* pCle);
// Frees every element, first to last: 0. Unbound: 0.
Statut usSupprimerTous(ListeElement** ppListe);
// 1 when an element has the key, else 0. Unbound: 0.
Statut usClefExiste(ListeElement** ppListe, const DataElement* pCle);
// The object of the element with the key into *ppObjet (unchanged when none): 0 whenever the
// list is not empty, 1 for an empty list. Unbound: the guard's status.
Statut usRechercheElement(ListeElement** ppListe, const DataElement* pCle, ObjetElement** ppObjet);
// The same, but 1 when no element has the key. Unbound: 1.
Statut usGetObjetElement(ListeElement** ppListe, const DataElement* pCle, ObjetElement** ppObjet);
// The size of the values serialised with 2 bytes of length each: 0, 1 for a null list address.
// Unbound: the guard's status.
Statut usGetTailleListe(ListeElement** ppListe, uint64_t* pszTaille);
// The number of elements: 0, 1 for a null list address. Unbound: the guard's status.
Statut usCompteElement(ListeElement** ppListe, uint16_t* pusNombre);
// The last element: 0, 1 for a null list address or an empty list. Unbound: 1.
Statut usDonneDernierElement(ListeElement** ppListe, ListeElement** ppDernier);
// Rewrites the fleet-tracking file with every value in list order, back to back (no key, no
// length): the file, held locked by the caller, is emptied under that lock, written, flushed and
// synced. 0 (an empty list writes nothing); 0xF610 when the file is not open, or cannot be
// emptied, written or synced. Unbound: 0.
Statut usEcrireTous(ListeElement** ppListe);
// A readable dump of the list into the file (created or emptied): 0, or the opening's status.
// Unbound: the guard's status.
Statut usEcrireTousDebug(ListeElement** ppListe, const char* pcChemin);

}  // namespace kob
