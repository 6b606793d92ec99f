#pragma once
// The application's small containers. Each is a record on the heap that its creator frees with
// the container's own freeing operation; none locks. Fields are public, in the order callers
// rely on.
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Support

// A zero-filled block of `taille` bytes; null when memory lacks.
void* Memoire_AllouerZero(std::size_t taille);
// Frees `bloc` when it is not null; 0.
int Memoire_LibererNonNul(void* bloc);

// ---------------------------------------------------------------------------------------------
// Tableau: a dynamic array of fixed-size elements, copied in and out by value.

using DestructeurElement = void (*)(void* valeur);

struct Tableau {
  unsigned char* elements;        // storage
  uint16_t tailleElement;         // bytes per element
  DestructeurElement detruire;    // called by Tableau_Detruire on each element's value, or null
  int32_t nombre;                 // elements in use
  int32_t capacite;               // elements the storage holds (32 at creation)
};

// Storage for 32 elements of `tailleElement` bytes; null when memory lacks.
Tableau* Tableau_Creer(uint16_t tailleElement);
// Elements of 8 bytes (pointers), `detruire` called on each by Tableau_Detruire.
Tableau* Tableau_CreerPointeurs(DestructeurElement detruire);
// Frees the storage and the record, not what the elements point to.
void Tableau_Liberer(Tableau* tableau);
// Calls `detruire` (when set) with each element's value in order, then frees as Tableau_Liberer.
void Tableau_Detruire(Tableau* tableau);
int32_t Tableau_Nombre(const Tableau* tableau);
int32_t Tableau_NombreBis(const Tableau* tableau);
// Copies the element at `element` to the end, doubling the storage when `nombre` reaches
// `capacite` - 1. 1, or 0 when memory lacks (the array unchanged).
int Tableau_Ajouter(Tableau* tableau, const void* element);
int Tableau_AjouterPointeur(Tableau* tableau, void* valeur);
// Copies element n into `tampon` when 0 <= n < nombre; otherwise nothing.
void Tableau_LireElement(const Tableau* tableau, int32_t n, void* tampon);
// The 8-byte value of element n; null when n is out of range.
void* Tableau_Lire(const Tableau* tableau, int32_t n);
// Overwrite element n when in range; otherwise nothing.
void Tableau_EcrireElement(Tableau* tableau, int32_t n, const void* element);
void Tableau_EcrirePointeur(Tableau* tableau, int32_t n, void* valeur);

// ---------------------------------------------------------------------------------------------
// Tampon: a dynamic text buffer, always NUL-terminated. The operations that assign, append,
// insert or remove return the text's (possibly new) address, or null when memory lacks (the
// buffer then unchanged). Sources must not lie inside the buffer.

struct Tampon {
  char* texte;        // NUL-terminated bytes
  uint32_t longueur;  // bytes used, the NUL not counted
  uint32_t capacite;  // bytes allocated
};

Tampon* NouveauTampon();                        // capacity 1 024
Tampon* NouveauTamponTaille(uint32_t n);        // capacity n + 1
Tampon* NouveauTamponChaine(const char* texte); // a copy, capacity its length + 1
void LibererTampon(Tampon* tampon);
char* TexteTampon(const Tampon* tampon);
uint32_t LongueurTampon(const Tampon* tampon);
// Replace the content; when n >= capacite the storage becomes exactly n + 1 bytes.
char* AffecterTamponN(Tampon* tampon, const void* octets, uint32_t n);
char* AffecterTampon(Tampon* tampon, const char* texte);
// Append; n >= capacite - longueur makes the capacity 2 * longueur + 2 * n + 2.
char* AjouterTamponN(Tampon* tampon, const void* octets, uint32_t n);
char* AjouterTampon(Tampon* tampon, const char* texte);
// Room for n more bytes (when n >= capacite - longueur the capacity becomes exactly
// longueur + n + 1); the address of the text's end, where the caller writes; null when memory
// lacks.
char* ReserverTampon(Tampon* tampon, uint32_t n);
// Counts n bytes written at the end; 0 (nothing done) when n >= capacite - longueur, else 1.
int AllongerTampon(Tampon* tampon, uint32_t n);
// Counts the NUL-terminated text written at the end; 0 when it does not fit, else 1.
int AjusterTampon(Tampon* tampon);
// Removes n bytes at `position` (the caller keeps position + n <= longueur).
char* SupprimerTampon(Tampon* tampon, uint32_t n, uint32_t position);
// Insert at `position`; with null bytes, n bytes of room are opened and left as they were.
char* InsererTampon(Tampon* tampon, const char* texte, uint32_t position);
char* InsererTamponN(Tampon* tampon, const void* octets, uint32_t n, uint32_t position);

// ---------------------------------------------------------------------------------------------
// ListeChaines: strings kept end to end, each with its NUL, in one Tampon. Strings are returned
// as addresses inside `texte`, valid until the next change of the list. Counts above 65 535 read
// as 65 535.

struct ListeChaines {
  Tampon* texte;        // every string followed by its NUL; 4 096 bytes of room at creation
  Tableau* pointeurs;   // 8-byte elements: the address of each string in `texte`
  int32_t courant;      // cursor
};

ListeChaines* ListeChaines_Creer();
void ListeChaines_Liberer(ListeChaines* liste);
uint16_t ListeChaines_Nombre(const ListeChaines* liste);
// Append one string; its address, or null when memory lacks.
char* ListeChaines_Ajouter(ListeChaines* liste, const char* texte);
char* ListeChaines_AjouterN(ListeChaines* liste, const void* octets, uint32_t n);
// Appends the same string `nombre` times; 1, or 0 when memory lacks.
int ListeChaines_AjouterRepete(ListeChaines* liste, int32_t nombre, const char* texte);
// String n, which becomes current; null when out of range (cursor unchanged).
char* ListeChaines_Element(ListeChaines* liste, int32_t n);
char* ListeChaines_Premier(ListeChaines* liste);
char* ListeChaines_Dernier(ListeChaines* liste);
char* ListeChaines_Precedent(ListeChaines* liste);
char* ListeChaines_Suivant(ListeChaines* liste);
// Replaces string n in place; its new address (it becomes current), null when out of range.
char* ListeChaines_Remplacer(ListeChaines* liste, int32_t n, const char* texte);

// ---------------------------------------------------------------------------------------------
// Champs: fields (start, length) pointing into a text that is never changed. A text without its
// end character (or without CR and LF) is cut at its NUL. With `rogner`, blanks at both ends of
// each field are left out.

struct Champ {
  const char* debut;
  int32_t longueur;
};

struct Champs {
  Tableau* champs;     // 16-byte elements: Champ
  char separateur;
  int32_t courant;     // cursor
};

Champs* Champs_DecouperJusqua(const char* texte, char separateur, char fin, int rogner);
Champs* Champs_DecouperLigne(const char* texte, char separateur, int rogner);
Champs* Champs_DecouperN(const char* octets, int32_t nombre, char separateur, int rogner);
// As Champs_DecouperN, but a separator between double quotes does not split; each '"' toggles
// the quoted state and stays in its field.
Champs* Champs_DecouperCsv(const char* octets, int32_t nombre, char separateur, int rogner);
Champs* Champs_DecouperChamp(const Champ* champ, char separateur, int rogner);
void Champs_Liberer(Champs* champs);
uint16_t Champs_Nombre(const Champs* champs);
// Copies field n into `champ` and returns its start (field n becomes current); 0 out of range.
const char* Champs_Element(Champs* champs, int32_t n, Champ* champ);
const char* Champs_Premier(Champs* champs, Champ* champ);
const char* Champs_Dernier(Champs* champs, Champ* champ);
const char* Champs_Precedent(Champs* champs, Champ* champ);
const char* Champs_Suivant(Champs* champs, Champ* champ);

// ---------------------------------------------------------------------------------------------
// Decoupage: a split done in place; each separator becomes a NUL until the split is freed.

struct Decoupage {
  Tableau* elements;    // 8-byte elements: the address of each item in the split text
  int32_t separateur;   // compared as a character
  int32_t courant;      // cursor
};

Decoupage* Decoupage_Creer(char* texte, int32_t separateur);
// Puts each separator back where it was and frees the list.
void Decoupage_Liberer(Decoupage* decoupage);
uint16_t Decoupage_Nombre(const Decoupage* decoupage);
char* Decoupage_Element(Decoupage* decoupage, int32_t n);
char* Decoupage_Premier(Decoupage* decoupage);
char* Decoupage_Dernier(Decoupage* decoupage);
char* Decoupage_Precedent(Decoupage* decoupage);
char* Decoupage_Suivant(Decoupage* decoupage);

// ---------------------------------------------------------------------------------------------
// ListeChainee: a doubly linked list of the caller's pointers, with a cursor. Every operation
// accepts a null list and then does nothing and returns null (-1 for the counts and codes).

struct NoeudListeChainee {
  NoeudListeChainee* suivant;
  NoeudListeChainee* precedent;
  void* donnee;  // the caller's pointer, never freed by the list
};

// ListeChainee_Minimum and ListeChainee_Maximum call it with two data pointers; ListeChainee_Trier
// hands it to qsort, so there it receives the addresses of two data pointers.
using ComparaisonListe = int (*)(const void*, const void*);

struct ListeChainee {
  int32_t nombre;
  NoeudListeChainee* premier;
  NoeudListeChainee* courant;
  NoeudListeChainee* dernier;
  ComparaisonListe comparer;
};

ListeChainee* ListeChainee_Creer();
int ListeChainee_Detruire(ListeChainee* liste);
void* ListeChainee_AjouterFin(ListeChainee* liste, void* donnee);
void* ListeChainee_Ajouter(ListeChainee* liste, void* donnee);
void* ListeChainee_InsererApres(ListeChainee* liste, void* donnee);
void* ListeChainee_InsererAvant(ListeChainee* liste, void* donnee);
void* ListeChainee_Premier(ListeChainee* liste);
void* ListeChainee_Dernier(ListeChainee* liste);
void* ListeChainee_Suivant(ListeChainee* liste);
void* ListeChainee_Precedent(ListeChainee* liste);
void* ListeChainee_Element(ListeChainee* liste, int32_t n);
void* ListeChainee_Chercher(ListeChainee* liste, const void* donnee);
void* ListeChainee_Courant(const ListeChainee* liste);
int32_t ListeChainee_Position(const ListeChainee* liste);
int32_t ListeChainee_Nombre(const ListeChainee* liste);
void* ListeChainee_Remplacer(ListeChainee* liste, void* donnee);
void* ListeChainee_Supprimer(ListeChainee* liste);
void* ListeChainee_SupprimerPremier(ListeChainee* liste);
void* ListeChainee_SupprimerDernier(ListeChainee* liste);
// Calls `fonction` with each data pointer from first to last; 0 (-1 for a null list).
int ListeChainee_Parcourir(ListeChainee* liste, void (*fonction)(void* donnee));
// -1 for a null list, -2 for a null function, else 0.
int ListeChainee_DefinirComparaison(ListeChainee* liste, ComparaisonListe comparer);
void* ListeChainee_Minimum(const ListeChainee* liste);
void* ListeChainee_Maximum(const ListeChainee* liste);
// 1 for an empty list or no function, 2 when memory lacks, else 0.
int ListeChainee_Trier(ListeChainee* liste);

// ---------------------------------------------------------------------------------------------
// Integer to decimal text ('-' for a negative value) into `tampon`, at most taille - 1
// characters and a NUL. 2 when the text does not fit (the buffer then holds its last
// characters), otherwise 0, or 1 when `taille` is below 7 (12 for LongVersTexte).
int EntierVersTexte(int32_t valeur, char* tampon, int32_t taille);
int LongVersTexte(int64_t valeur, char* tampon, int32_t taille);
