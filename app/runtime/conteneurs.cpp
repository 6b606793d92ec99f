/*
 * Provides the run-time containers on malloc'ed blocks: a growable array, a text buffer, a list of
 * strings, two text splitters and a doubly linked list, then integer-to-text conversions. The
 * array and the buffer are the base of the others: the list of strings keeps its characters in one
 * buffer and their addresses in an array, and the splitters keep addresses into the caller's text,
 * which must outlive them. Lists and splitters carry a current position that reads move and that
 * stays put when a move fails. Failures are reported by null or a status code, and what a create
 * function returns is given back through the matching release function.
 */
#include "conteneurs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Must stay above 0, because growth only doubles it.
constexpr int32_t kCapaciteInitialeTableau = 32;
constexpr uint32_t kCapaciteInitialeTampon = 1024;
// Counts the final NUL, so the creation asks `NouveauTamponTaille` for one byte less.
constexpr uint32_t kPlaceInitialeListeChaines = 4096;

// ---------------------------------------------------------------------------------------------
// Tableau

unsigned char* adresse_element(const Tableau* t, int32_t n) {
  // The index is widened before the product, so a large array does not overflow 32-bit arithmetic.
  return t->elements + static_cast<std::size_t>(n) * t->tailleElement;
}

bool dans_tableau(const Tableau* t, int32_t n) { return t != nullptr && n >= 0 && n < t->nombre; }

// Before an addition: when nombre reaches capacite - 1, the storage doubles.
bool preparer_ajout(Tableau* t) {
  // One slot stays free: with a capacity of 32, the 32nd addition (nombre 31) already moves to 64.
  if (t->nombre < t->capacite - 1) return true;
  // Doubling beyond this would overflow the signed capacity; the addition fails and the array
  // stays as it was.
  if (t->capacite > std::numeric_limits<int32_t>::max() / 2) return false;
  const int32_t capacite = t->capacite * 2;
  auto* elements = static_cast<unsigned char*>(
      std::malloc(static_cast<std::size_t>(capacite) * t->tailleElement));
  if (elements == nullptr) return false;
  if (t->nombre > 0)
    std::memcpy(elements, t->elements, static_cast<std::size_t>(t->nombre) * t->tailleElement);
  // The old block goes only after the copy, so a failed allocation loses nothing. Addresses taken
  // inside `elements` before an addition may be stale after it.
  std::free(t->elements);
  t->elements = elements;
  t->capacite = capacite;
  return true;
}

// The value of an element of at most 8 bytes, as the pointer-sized value handed to `detruire`.
void* valeur_element(const Tableau* t, int32_t n) {
  // Starting from zero leaves the bytes that a shorter element does not fill at 0. Of an element
  // longer than 8 bytes only the first 8 are read.
  uint64_t valeur = 0;
  std::memcpy(&valeur, adresse_element(t, n), std::min<std::size_t>(t->tailleElement, 8));
  return reinterpret_cast<void*>(static_cast<uintptr_t>(valeur));
}

// ---------------------------------------------------------------------------------------------
// Tampon

// Replaces the storage by one of `capacite` bytes holding the current text.
bool changer_capacite(Tampon* t, uint64_t capacite) {
  // Capacities are held on 32 bits. Callers compute the request on 64 bits, so an excessive one is
  // refused here instead of wrapping to a small block.
  if (capacite > std::numeric_limits<uint32_t>::max()) return false;
  auto* texte = static_cast<char*>(std::malloc(capacite));
  if (texte == nullptr) return false;
  // Copies the NUL too, so `capacite` must be at least longueur + 1. The old text is freed only
  // once the new one is complete.
  std::memcpy(texte, t->texte, t->longueur + 1u);
  std::free(t->texte);
  t->texte = texte;
  t->capacite = static_cast<uint32_t>(capacite);
  return true;
}

// Room for n more bytes, growing as appends and insertions do: 2 * longueur + 2 * n + 2.
bool place_pour(Tampon* t, uint32_t n) {
  // The strict comparison keeps a byte for the NUL. With capacity 1024 and length 1000, 23 bytes
  // fit; 24 do not, and the new capacity is 2000 + 48 + 2 = 2050.
  if (n < t->capacite - t->longueur) return true;
  return changer_capacite(t, 2ull * t->longueur + 2ull * n + 2);
}

// `capacite` includes the final NUL, hence the refusal of 0. The buffer starts as a valid empty
// text, which the other Tampon operations rely on.
Tampon* tampon_de_capacite(uint64_t capacite) {
  if (capacite == 0 || capacite > std::numeric_limits<uint32_t>::max()) return nullptr;
  auto* t = static_cast<Tampon*>(std::malloc(sizeof(Tampon)));
  if (t == nullptr) return nullptr;
  t->texte = static_cast<char*>(std::malloc(capacite));
  if (t->texte == nullptr) {
    std::free(t);
    return nullptr;
  }
  t->texte[0] = '\0';
  t->longueur = 0;
  t->capacite = static_cast<uint32_t>(capacite);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Cursors shared by ListeChaines, Champs and Decoupage: the element becomes current only when
// it exists.

template <typename Liste>
bool aller_a(Liste* l, int32_t n, int32_t nombre) {
  // A refused index leaves `courant` alone, so stepping past either end gives null and the
  // position stays on the last element reached.
  if (l == nullptr || n < 0 || n >= nombre) return false;
  l->courant = n;
  return true;
}

// Saturates instead of wrapping: 70 000 elements are announced as 65 535, where a plain cast would
// give 4 464. Elements beyond that count can still be read by index.
uint16_t compte_16(int32_t nombre) {
  return static_cast<uint16_t>(std::min<int32_t>(nombre, std::numeric_limits<uint16_t>::max()));
}

// ---------------------------------------------------------------------------------------------
// ListeChaines

char* chaine(const ListeChaines* l, int32_t n) {
  return static_cast<char*>(Tableau_Lire(l->pointeurs, n));
}

// After the text moved from `avant` to its new place, every stored address follows it.
void suivre_deplacement(ListeChaines* l, uintptr_t avant) {
  // The addresses are shifted as integers because the old block may already be freed. With `avant`
  // 1000 and the text now at 5000, a stored 1012 becomes 5012. `avant` must be read before the
  // operation that can move the text.
  const auto apres = reinterpret_cast<uintptr_t>(l->texte->texte);
  if (apres == avant) return;
  for (int32_t i = 0; i < l->pointeurs->nombre; ++i) {
    const auto adresse = reinterpret_cast<uintptr_t>(Tableau_Lire(l->pointeurs, i));
    Tableau_EcrirePointeur(l->pointeurs, i, reinterpret_cast<void*>(adresse - avant + apres));
  }
}

// Strings lie end to end, each with its NUL: "ab" then "c" gives "ab\0c\0", a length of 5 and
// addresses at offsets 0 and 3. The length includes these NULs, and one more NUL closes the
// buffer.
char* ajouter_chaine(ListeChaines* l, const void* octets, uint32_t n) {
  if (l == nullptr) return nullptr;
  Tampon* t = l->texte;
  // Make room for the bytes and their NUL at once, so the new address is final.
  const auto avant = reinterpret_cast<uintptr_t>(t->texte);
  // The largest n is refused because n + 1 would wrap to 0 and no room would be made.
  if (n == std::numeric_limits<uint32_t>::max() || !place_pour(t, n + 1)) return nullptr;
  suivre_deplacement(l, avant);
  const uint32_t debut = t->longueur;
  // The address is recorded before the length changes, so if the array cannot grow the list still
  // holds exactly its previous strings.
  if (!Tableau_AjouterPointeur(l->pointeurs, t->texte + debut)) return nullptr;
  if (n > 0) std::memcpy(t->texte + debut, octets, n);
  t->texte[debut + n] = '\0';
  t->longueur = debut + n + 1;
  t->texte[t->longueur] = '\0';
  return t->texte + debut;
}

// ---------------------------------------------------------------------------------------------
// Champs

bool est_blanc(char c) { return c == ' '; }

// Trims spaces only, not tabs, by moving the two bounds without touching the text. "  a " gives a
// length of 1 starting at "a"; a field of spaces ends up with length 0. The result is not
// NUL-terminated, so its length must be used.
Champ champ_rogne(const char* debut, const char* fin, bool rogner) {
  if (rogner) {
    while (debut < fin && est_blanc(*debut)) ++debut;
    while (fin > debut && est_blanc(fin[-1])) --fin;
  }
  return Champ{debut, static_cast<int32_t>(fin - debut)};
}

// The position starts on field 0, so a walk begins with `Champs_Premier`; a first call to
// `Champs_Suivant` would give field 1.
Champs* nouveaux_champs(char separateur) {
  auto* c = static_cast<Champs*>(std::malloc(sizeof(Champs)));
  if (c == nullptr) return nullptr;
  c->champs = Tableau_Creer(sizeof(Champ));
  if (c->champs == nullptr) {
    std::free(c);
    return nullptr;
  }
  c->separateur = separateur;
  c->courant = 0;
  return c;
}

// The fields of [debut, fin): a field runs from just after the previous separator (or the
// start) to just before the next one (or the end); with `guillemets`, a separator between double
// quotes does not split. An empty text gives one empty field.
Champs* decouper(const char* debut, const char* fin, char separateur, bool rogner,
                 bool guillemets) {
  Champs* c = nouveaux_champs(separateur);
  if (c == nullptr) return nullptr;
  const char* champ = debut;
  bool entre_guillemets = false;
  // The loop goes one step beyond the last byte, so the end closes the last field as a separator
  // would: "a;" gives "a" and an empty field. `fin` is tested before `*p` is compared, because
  // that byte may lie outside the caller's data.
  for (const char* p = debut;; ++p) {
    // Quotes only switch the state and stay in the field: "x;y" in quotes, then ;z, gives two
    // fields, the first with its quotes. A doubled quote switches twice and changes nothing; an
    // unclosed one keeps the rest in a single field.
    if (p < fin && guillemets && *p == '"') entre_guillemets = !entre_guillemets;
    if (p == fin || (*p == separateur && !entre_guillemets)) {
      const Champ f = champ_rogne(champ, p, rogner);
      if (!Tableau_Ajouter(c->champs, &f)) {
        Champs_Liberer(c);
        return nullptr;
      }
      if (p == fin) break;
      champ = p + 1;
    }
  }
  return c;
}

// Stops at the NUL as well, so a text without either end character is taken whole.
const char* fin_de(const char* texte, char fin1, char fin2) {
  const char* p = texte;
  while (*p != '\0' && *p != fin1 && *p != fin2) ++p;
  return p;
}

// The range check is also what moves the position, so a successful read makes field n current.
// `champ` may be null when the address alone is wanted, and is left untouched on failure.
const char* lire_champ(Champs* c, int32_t n, Champ* champ) {
  if (c == nullptr || !aller_a(c, n, c->champs->nombre)) return nullptr;
  Champ f{};
  Tableau_LireElement(c->champs, n, &f);
  if (champ != nullptr) *champ = f;
  return f.debut;
}

// ---------------------------------------------------------------------------------------------
// Decoupage

char* item(const Decoupage* d, int32_t n) {
  return static_cast<char*>(Tableau_Lire(d->elements, n));
}

// ---------------------------------------------------------------------------------------------
// ListeChainee

using Noeud = NoeudListeChainee;

// The zeroed block gives null links until `lier_apres` sets them. The node keeps the caller's
// pointer, not a copy of what it designates.
Noeud* nouveau_noeud(void* donnee) {
  auto* n = static_cast<Noeud*>(Memoire_AllouerZero(sizeof(Noeud)));
  if (n != nullptr) n->donnee = donnee;
  return n;
}

// Links `n` after `apres` (at the front when `apres` is null) and makes it current.
void lier_apres(ListeChainee* l, Noeud* apres, Noeud* n) {
  n->precedent = apres;
  // The successor is read before any neighbour is changed, as `apres->suivant` is overwritten
  // below. In an empty list both neighbours are null, and the node becomes first and last at once.
  n->suivant = apres != nullptr ? apres->suivant : l->premier;
  if (n->suivant != nullptr)
    n->suivant->precedent = n;
  else
    l->dernier = n;
  if (apres != nullptr)
    apres->suivant = n;
  else
    l->premier = n;
  l->courant = n;
  ++l->nombre;
}

// Unlinks `n` and frees it; the next node, else the previous one, becomes current. Its data.
void* retirer(ListeChainee* l, Noeud* n) {
  if (n == nullptr) return nullptr;
  // Read before the node is freed. The data itself is not released: it goes back to the caller.
  void* donnee = n->donnee;
  if (n->precedent != nullptr)
    n->precedent->suivant = n->suivant;
  else
    l->premier = n->suivant;
  if (n->suivant != nullptr)
    n->suivant->precedent = n->precedent;
  else
    l->dernier = n->precedent;
  // Removing the last node makes its predecessor current, and removing the only node leaves no
  // current one. This holds whichever node was current before.
  l->courant = n->suivant != nullptr ? n->suivant : n->precedent;
  --l->nombre;
  std::free(n);
  return donnee;
}

// Null means either no current node or a node that holds null.
void* donnee_courante(const ListeChainee* l) {
  return l->courant != nullptr ? l->courant->donnee : nullptr;
}

// The data that `comparer` finds extreme: a later element replaces the kept one only when
// strictly beyond it (signe -1 for the smallest, +1 for the largest).
void* extreme(const ListeChainee* l, int signe) {
  // `comparer` receives the data pointers themselves here, whereas the sort hands it the addresses
  // of array slots. For the smallest, a negative comparison times -1 is positive and the later
  // element wins; on a tie the earlier one stays.
  if (l == nullptr || l->premier == nullptr || l->comparer == nullptr) return nullptr;
  void* garde = l->premier->donnee;
  for (const Noeud* n = l->premier->suivant; n != nullptr; n = n->suivant)
    if (signe * l->comparer(n->donnee, garde) > 0) garde = n->donnee;
  return garde;
}

// ---------------------------------------------------------------------------------------------
// Integer conversions

// Writes the decimal text of `valeur` into `tampon`; when it does not fit, its last
// taille - 1 characters. 2 when cut, else 0, or `petit` when taille is below `seuil`.
int vers_texte(int64_t valeur, char* tampon, int32_t taille, int32_t seuil) {
  // The digits are written from the end backwards. A 64-bit value needs at most 19 digits, a sign
  // and the NUL, so 24 bytes are enough.
  char chiffres[24];
  char* p = chiffres + sizeof chiffres;
  *--p = '\0';
  // The negation is done on unsigned values because the smallest int64_t has no positive
  // counterpart. The loop below runs at least once, so 0 gives "0".
  uint64_t absolu = valeur < 0 ? 0 - static_cast<uint64_t>(valeur) : static_cast<uint64_t>(valeur);
  do {
    *--p = static_cast<char>('0' + absolu % 10);
    absolu /= 10;
  } while (absolu != 0);
  if (valeur < 0) *--p = '-';
  const auto longueur = static_cast<int32_t>(chiffres + sizeof chiffres - 1 - p);
  if (tampon == nullptr || taille <= 0) return 2;
  // Keeps the end of the number, not its start: -12345 into 4 bytes gives "345" and 2. With a size
  // of 1 only the NUL is written.
  if (longueur > taille - 1) {
    std::memcpy(tampon, p + (longueur - (taille - 1)), static_cast<std::size_t>(taille - 1));
    tampon[taille - 1] = '\0';
    return 2;
  }
  std::memcpy(tampon, p, static_cast<std::size_t>(longueur) + 1);
  // The text is complete here; 1 only tells that the buffer is smaller than `seuil`.
  return taille < seuil ? 1 : 0;
}

}  // namespace

// =============================================================================================
// Support

void* Memoire_AllouerZero(std::size_t taille) { return std::calloc(1, taille == 0 ? 1 : taille); }

int Memoire_LibererNonNul(void* bloc) {
  if (bloc != nullptr) std::free(bloc);
  return 0;
}

// =============================================================================================
// Tableau

Tableau* Tableau_Creer(uint16_t tailleElement) {
  // With a size of 0 every element would share one address.
  if (tailleElement == 0) return nullptr;
  auto* t = static_cast<Tableau*>(std::malloc(sizeof(Tableau)));
  if (t == nullptr) return nullptr;
  t->elements = static_cast<unsigned char*>(
      std::malloc(static_cast<std::size_t>(kCapaciteInitialeTableau) * tailleElement));
  if (t->elements == nullptr) {
    std::free(t);
    return nullptr;
  }
  t->tailleElement = tailleElement;
  t->detruire = nullptr;
  t->nombre = 0;
  t->capacite = kCapaciteInitialeTableau;
  return t;
}

// `detruire` is called by `Tableau_Detruire` alone; `Tableau_Liberer` ignores it. Null means that
// the array does not own what its pointers designate.
Tableau* Tableau_CreerPointeurs(DestructeurElement detruire) {
  Tableau* t = Tableau_Creer(sizeof(void*));
  if (t != nullptr) t->detruire = detruire;
  return t;
}

void Tableau_Liberer(Tableau* tableau) {
  if (tableau == nullptr) return;
  std::free(tableau->elements);
  std::free(tableau);
}

// Hands the elements to `detruire` in index order, then frees the storage. A stored null pointer
// is passed on like any other value.
void Tableau_Detruire(Tableau* tableau) {
  if (tableau == nullptr) return;
  if (tableau->detruire != nullptr)
    for (int32_t i = 0; i < tableau->nombre; ++i) tableau->detruire(valeur_element(tableau, i));
  Tableau_Liberer(tableau);
}

int32_t Tableau_Nombre(const Tableau* tableau) { return tableau != nullptr ? tableau->nombre : 0; }

int32_t Tableau_NombreBis(const Tableau* tableau) { return Tableau_Nombre(tableau); }

// Room is made before the slot's address is computed, because growing moves the storage.
int Tableau_Ajouter(Tableau* tableau, const void* element) {
  if (tableau == nullptr || element == nullptr || !preparer_ajout(tableau)) return 0;
  std::memcpy(adresse_element(tableau, tableau->nombre), element, tableau->tailleElement);
  ++tableau->nombre;
  return 1;
}

// Exactly one pointer is available at `&valeur`, so an array with another element size is refused;
// the copy would otherwise not match the variable.
int Tableau_AjouterPointeur(Tableau* tableau, void* valeur) {
  if (tableau == nullptr || tableau->tailleElement != sizeof(void*)) return 0;
  return Tableau_Ajouter(tableau, &valeur);
}

// An index out of range leaves `tampon` as it was, so a caller that cannot exclude it should fill
// it beforehand.
void Tableau_LireElement(const Tableau* tableau, int32_t n, void* tampon) {
  if (!dans_tableau(tableau, n) || tampon == nullptr) return;
  std::memcpy(tampon, adresse_element(tableau, n), tableau->tailleElement);
}

// Null is also the answer for a stored null or zero, so it does not by itself prove that the index
// is out of range.
void* Tableau_Lire(const Tableau* tableau, int32_t n) {
  if (!dans_tableau(tableau, n)) return nullptr;
  return valeur_element(tableau, n);
}

// Only replaces an existing element; it neither extends the array nor calls `detruire` on the old
// value.
void Tableau_EcrireElement(Tableau* tableau, int32_t n, const void* element) {
  if (!dans_tableau(tableau, n) || element == nullptr) return;
  std::memcpy(adresse_element(tableau, n), element, tableau->tailleElement);
}

void Tableau_EcrirePointeur(Tableau* tableau, int32_t n, void* valeur) {
  if (tableau == nullptr || tableau->tailleElement != sizeof(void*)) return;
  Tableau_EcrireElement(tableau, n, &valeur);
}

// =============================================================================================
// Tampon

Tampon* NouveauTampon() { return tampon_de_capacite(kCapaciteInitialeTampon); }

// The sum is made on 64 bits: the largest n gives 2^32, which is refused, rather than 0.
Tampon* NouveauTamponTaille(uint32_t n) { return tampon_de_capacite(uint64_t{n} + 1); }

// A null text gives an empty buffer. The capacity is exactly the text and its NUL, so the first
// non-empty append has to grow it.
Tampon* NouveauTamponChaine(const char* texte) {
  const std::size_t n = texte != nullptr ? std::strlen(texte) : 0;
  Tampon* t = tampon_de_capacite(uint64_t{n} + 1);
  if (t == nullptr) return nullptr;
  if (n > 0) std::memcpy(t->texte, texte, n);
  t->texte[n] = '\0';
  t->longueur = static_cast<uint32_t>(n);
  return t;
}

void LibererTampon(Tampon* tampon) {
  if (tampon == nullptr) return;
  std::free(tampon->texte);
  std::free(tampon);
}

// The address is valid until an operation has to enlarge the buffer.
char* TexteTampon(const Tampon* tampon) { return tampon != nullptr ? tampon->texte : nullptr; }

uint32_t LongueurTampon(const Tampon* tampon) { return tampon != nullptr ? tampon->longueur : 0; }

char* AffecterTamponN(Tampon* tampon, const void* octets, uint32_t n) {
  if (tampon == nullptr || (octets == nullptr && n > 0)) return nullptr;
  // The previous content is about to be replaced, so it is not copied into the new block, whose
  // size is exactly n + 1. If the allocation fails, the old text remains.
  if (n >= tampon->capacite) {
    if (n == std::numeric_limits<uint32_t>::max()) return nullptr;
    auto* texte = static_cast<char*>(std::malloc(uint64_t{n} + 1));
    if (texte == nullptr) return nullptr;
    std::free(tampon->texte);
    tampon->texte = texte;
    tampon->capacite = n + 1;
  }
  if (n > 0) std::memcpy(tampon->texte, octets, n);
  tampon->texte[n] = '\0';
  tampon->longueur = n;
  return tampon->texte;
}

// A null text is a failure that leaves the buffer unchanged; an empty text is what clears it.
char* AffecterTampon(Tampon* tampon, const char* texte) {
  if (texte == nullptr) return nullptr;
  const std::size_t n = std::strlen(texte);
  if (n >= std::numeric_limits<uint32_t>::max()) return nullptr;
  return AffecterTamponN(tampon, texte, static_cast<uint32_t>(n));
}

// Null bytes count as an empty text, since `InsererTamponN` would otherwise open a gap of n bytes
// and leave it unfilled.
char* AjouterTamponN(Tampon* tampon, const void* octets, uint32_t n) {
  if (tampon == nullptr) return nullptr;
  return InsererTamponN(tampon, octets != nullptr ? octets : "", octets != nullptr ? n : 0,
                        tampon->longueur);
}

char* AjouterTampon(Tampon* tampon, const char* texte) {
  if (texte == nullptr) return nullptr;
  const std::size_t n = std::strlen(texte);
  if (n >= std::numeric_limits<uint32_t>::max()) return nullptr;
  return AjouterTamponN(tampon, texte, static_cast<uint32_t>(n));
}

// First step of writing directly into the buffer: it gives the address of the end, with room for n
// bytes and a NUL, without changing the length. The caller writes there, then calls
// `AllongerTampon` with the count or `AjusterTampon` to find it. With length 10 and capacity 16,
// asking for 6 grows to 17.
char* ReserverTampon(Tampon* tampon, uint32_t n) {
  if (tampon == nullptr) return nullptr;
  if (n >= tampon->capacite - tampon->longueur &&
      !changer_capacite(tampon, uint64_t{tampon->longueur} + n + 1))
    return nullptr;
  return tampon->texte + tampon->longueur;
}

// Never grows the storage, so the bytes must have been reserved first. It writes the closing NUL
// itself.
int AllongerTampon(Tampon* tampon, uint32_t n) {
  if (tampon == nullptr || n >= tampon->capacite - tampon->longueur) return 0;
  tampon->longueur += n;
  tampon->texte[tampon->longueur] = '\0';
  return 1;
}

// For a writer that ends its text with a NUL. The search stops at the end of the storage, and
// without a NUL there the length is unchanged and the result is 0.
int AjusterTampon(Tampon* tampon) {
  if (tampon == nullptr) return 0;
  const uint32_t place = tampon->capacite - tampon->longueur;
  const std::size_t n = strnlen(tampon->texte + tampon->longueur, place);
  if (n >= place) return 0;
  tampon->longueur += static_cast<uint32_t>(n);
  return 1;
}

char* SupprimerTampon(Tampon* tampon, uint32_t n, uint32_t position) {
  if (tampon == nullptr) return nullptr;
  // Keep inside the text whatever the caller passed.
  position = std::min(position, tampon->longueur);
  // Comes after the position is bounded, or this subtraction could wrap.
  n = std::min(n, tampon->longueur - position);
  // The tail moves with its NUL: removing 2 bytes at position 1 of "abcdef" moves the 4 bytes of
  // "def" and gives "adef". The capacity is unchanged.
  std::memmove(tampon->texte + position, tampon->texte + position + n,
               tampon->longueur - position - n + 1u);
  tampon->longueur -= n;
  return tampon->texte;
}

char* InsererTampon(Tampon* tampon, const char* texte, uint32_t position) {
  if (texte == nullptr) return nullptr;
  const std::size_t n = std::strlen(texte);
  if (n >= std::numeric_limits<uint32_t>::max()) return nullptr;
  return InsererTamponN(tampon, texte, static_cast<uint32_t>(n), position);
}

// Inserting "XY" at 1 in "ab" gives "aXYb"; a position beyond the end appends. With null `octets`
// the gap is opened and counted but keeps leftover bytes, which the caller must overwrite, as
// `ListeChaines_Remplacer` does.
char* InsererTamponN(Tampon* tampon, const void* octets, uint32_t n, uint32_t position) {
  if (tampon == nullptr) return nullptr;
  if (uint64_t{tampon->longueur} + n >= std::numeric_limits<uint32_t>::max()) return nullptr;
  if (!place_pour(tampon, n)) return nullptr;
  position = std::min(position, tampon->longueur);
  std::memmove(tampon->texte + position + n, tampon->texte + position,
               tampon->longueur - position + 1u);
  if (octets != nullptr && n > 0) std::memcpy(tampon->texte + position, octets, n);
  tampon->longueur += n;
  return tampon->texte;
}

// =============================================================================================
// ListeChaines

ListeChaines* ListeChaines_Creer() {
  auto* l = static_cast<ListeChaines*>(std::malloc(sizeof(ListeChaines)));
  if (l == nullptr) return nullptr;
  l->texte = NouveauTamponTaille(kPlaceInitialeListeChaines - 1);
  l->pointeurs = Tableau_CreerPointeurs(nullptr);
  l->courant = 0;
  // Both blocks are tested together because the release accepts either one as null.
  if (l->texte == nullptr || l->pointeurs == nullptr) {
    ListeChaines_Liberer(l);
    return nullptr;
  }
  return l;
}

// The strings live inside the single text, so none of them is ever freed on its own.
void ListeChaines_Liberer(ListeChaines* liste) {
  if (liste == nullptr) return;
  LibererTampon(liste->texte);
  Tableau_Liberer(liste->pointeurs);
  std::free(liste);
}

uint16_t ListeChaines_Nombre(const ListeChaines* liste) {
  return liste != nullptr ? compte_16(liste->pointeurs->nombre) : 0;
}

char* ListeChaines_Ajouter(ListeChaines* liste, const char* texte) {
  if (texte == nullptr) return nullptr;
  const std::size_t n = std::strlen(texte);
  if (n >= std::numeric_limits<uint32_t>::max()) return nullptr;
  return ajouter_chaine(liste, texte, static_cast<uint32_t>(n));
}

char* ListeChaines_AjouterN(ListeChaines* liste, const void* octets, uint32_t n) {
  if (octets == nullptr && n > 0) return nullptr;
  return ajouter_chaine(liste, octets, n);
}

// Copies added before a failure stay in the list. A count of 0 or less succeeds without looking at
// the list.
int ListeChaines_AjouterRepete(ListeChaines* liste, int32_t nombre, const char* texte) {
  for (int32_t i = 0; i < nombre; ++i)
    if (ListeChaines_Ajouter(liste, texte) == nullptr) return 0;
  return 1;
}

// The address points into the shared text; it may be stale after an addition or a replacement.
char* ListeChaines_Element(ListeChaines* liste, int32_t n) {
  if (liste == nullptr || !aller_a(liste, n, liste->pointeurs->nombre)) return nullptr;
  return chaine(liste, n);
}

char* ListeChaines_Premier(ListeChaines* liste) { return ListeChaines_Element(liste, 0); }

// In an empty list the index is -1, which the range check refuses.
char* ListeChaines_Dernier(ListeChaines* liste) {
  return liste != nullptr ? ListeChaines_Element(liste, liste->pointeurs->nombre - 1) : nullptr;
}

char* ListeChaines_Precedent(ListeChaines* liste) {
  return liste != nullptr ? ListeChaines_Element(liste, liste->courant - 1) : nullptr;
}

char* ListeChaines_Suivant(ListeChaines* liste) {
  return liste != nullptr ? ListeChaines_Element(liste, liste->courant + 1) : nullptr;
}

// Resizes the string in place inside the shared text. Replacing "ab" by "xyz" in "ab\0c\0" opens
// one byte at offset 0, moves "c" from offset 3 to 4, then writes "xyz" just before the NUL
// already there. `texte` must not point into this list, whose text moves before it is read.
char* ListeChaines_Remplacer(ListeChaines* liste, int32_t n, const char* texte) {
  if (liste == nullptr || texte == nullptr || n < 0 || n >= liste->pointeurs->nombre)
    return nullptr;
  Tampon* t = liste->texte;
  char* ancienne = chaine(liste, n);
  // Kept as an offset because the address is lost if the insertion moves the text.
  const auto position = static_cast<uint32_t>(ancienne - t->texte);
  const auto m = static_cast<int64_t>(std::strlen(ancienne));
  const auto k = static_cast<int64_t>(std::strlen(texte));
  // The length after the change must stay within 32 bits; the signed 64-bit difference is negative
  // when the string shrinks.
  if (k - m >= std::numeric_limits<uint32_t>::max() - int64_t{t->longueur}) return nullptr;
  const auto avant = reinterpret_cast<uintptr_t>(t->texte);
  if (k > m) {
    if (InsererTamponN(t, nullptr, static_cast<uint32_t>(k - m), position) == nullptr)
      return nullptr;
  } else if (k < m) {
    SupprimerTampon(t, static_cast<uint32_t>(m - k), position);
  }
  // The strings after n moved by k - m inside the text, and all of them with the text.
  for (int32_t i = n + 1; i < liste->pointeurs->nombre; ++i) {
    const auto adresse = reinterpret_cast<uintptr_t>(Tableau_Lire(liste->pointeurs, i));
    Tableau_EcrirePointeur(liste->pointeurs, i,
                           reinterpret_cast<void*>(adresse + static_cast<uintptr_t>(k - m)));
  }
  suivre_deplacement(liste, avant);
  // Copies no NUL, since the old string's own now stands at position + k.
  std::memcpy(t->texte + position, texte, static_cast<std::size_t>(k));
  liste->courant = n;
  return t->texte + position;
}

// =============================================================================================
// Champs

Champs* Champs_DecouperJusqua(const char* texte, char separateur, char fin, int rogner) {
  if (texte == nullptr) return nullptr;
  return decouper(texte, fin_de(texte, fin, fin), separateur, rogner != 0, false);
}

// Stops at the first CR or LF, so only the first line is split, and an empty first line gives one
// empty field.
Champs* Champs_DecouperLigne(const char* texte, char separateur, int rogner) {
  if (texte == nullptr) return nullptr;
  return decouper(texte, fin_de(texte, '\r', '\n'), separateur, rogner != 0, false);
}

// The length is given, so the bytes need no final NUL and one inside them is ordinary data.
Champs* Champs_DecouperN(const char* octets, int32_t nombre, char separateur, int rogner) {
  if (octets == nullptr || nombre < 0) return nullptr;
  return decouper(octets, octets + nombre, separateur, rogner != 0, false);
}

Champs* Champs_DecouperCsv(const char* octets, int32_t nombre, char separateur, int rogner) {
  if (octets == nullptr || nombre < 0) return nullptr;
  return decouper(octets, octets + nombre, separateur, rogner != 0, true);
}

// Splits a field further; the new fields point into the same original text, not into the first
// splitter, which can be freed before them.
Champs* Champs_DecouperChamp(const Champ* champ, char separateur, int rogner) {
  if (champ == nullptr) return nullptr;
  return Champs_DecouperN(champ->debut, champ->longueur, separateur, rogner);
}

// Frees the descriptions of the fields, not the text they point into.
void Champs_Liberer(Champs* champs) {
  if (champs == nullptr) return;
  Tableau_Liberer(champs->champs);
  std::free(champs);
}

uint16_t Champs_Nombre(const Champs* champs) {
  return champs != nullptr ? compte_16(champs->champs->nombre) : 0;
}

const char* Champs_Element(Champs* champs, int32_t n, Champ* champ) {
  return lire_champ(champs, n, champ);
}

const char* Champs_Premier(Champs* champs, Champ* champ) { return lire_champ(champs, 0, champ); }

const char* Champs_Dernier(Champs* champs, Champ* champ) {
  return champs != nullptr ? lire_champ(champs, champs->champs->nombre - 1, champ) : nullptr;
}

const char* Champs_Precedent(Champs* champs, Champ* champ) {
  return champs != nullptr ? lire_champ(champs, champs->courant - 1, champ) : nullptr;
}

const char* Champs_Suivant(Champs* champs, Champ* champ) {
  return champs != nullptr ? lire_champ(champs, champs->courant + 1, champ) : nullptr;
}

// =============================================================================================
// Decoupage

Decoupage* Decoupage_Creer(char* texte, int32_t separateur) {
  if (texte == nullptr) return nullptr;
  auto* d = static_cast<Decoupage*>(std::malloc(sizeof(Decoupage)));
  if (d == nullptr) return nullptr;
  d->elements = Tableau_CreerPointeurs(nullptr);
  d->separateur = separateur;
  d->courant = 0;
  // The first element is the text itself, so an empty text gives one empty element.
  if (d->elements == nullptr || !Tableau_AjouterPointeur(d->elements, texte)) {
    Decoupage_Liberer(d);
    return nullptr;
  }
  // The splitting is done in the caller's text, which must be writable: "a;b;c" becomes three
  // NUL-terminated strings at offsets 0, 2 and 4, with nothing copied.
  const char sep = static_cast<char>(separateur);
  for (char* p = texte; *p != '\0'; ++p) {
    if (*p != sep) continue;
    // The address is recorded before the separator is overwritten. On failure the release then
    // restores just the separators already replaced.
    if (!Tableau_AjouterPointeur(d->elements, p + 1)) {
      Decoupage_Liberer(d);
      return nullptr;
    }
    *p = '\0';
  }
  return d;
}

// Puts the separators back, so the text must still exist at this point and its elements are no
// longer separate strings afterwards.
void Decoupage_Liberer(Decoupage* decoupage) {
  if (decoupage == nullptr) return;
  if (decoupage->elements != nullptr) {
    // Starts at 1 because element 0 has no separator in front of it.
    for (int32_t i = 1; i < decoupage->elements->nombre; ++i)
      item(decoupage, i)[-1] = static_cast<char>(decoupage->separateur);
    Tableau_Liberer(decoupage->elements);
  }
  std::free(decoupage);
}

uint16_t Decoupage_Nombre(const Decoupage* decoupage) {
  return decoupage != nullptr ? compte_16(decoupage->elements->nombre) : 0;
}

char* Decoupage_Element(Decoupage* decoupage, int32_t n) {
  if (decoupage == nullptr || !aller_a(decoupage, n, decoupage->elements->nombre)) return nullptr;
  return item(decoupage, n);
}

char* Decoupage_Premier(Decoupage* decoupage) { return Decoupage_Element(decoupage, 0); }

char* Decoupage_Dernier(Decoupage* decoupage) {
  return decoupage != nullptr ? Decoupage_Element(decoupage, decoupage->elements->nombre - 1)
                              : nullptr;
}

char* Decoupage_Precedent(Decoupage* decoupage) {
  return decoupage != nullptr ? Decoupage_Element(decoupage, decoupage->courant - 1) : nullptr;
}

char* Decoupage_Suivant(Decoupage* decoupage) {
  return decoupage != nullptr ? Decoupage_Element(decoupage, decoupage->courant + 1) : nullptr;
}

// =============================================================================================
// ListeChainee

ListeChainee* ListeChainee_Creer() {
  // Zeroed memory is already the empty list: no nodes, no current one, no comparison.
  return static_cast<ListeChainee*>(Memoire_AllouerZero(sizeof(ListeChainee)));
}

// Frees the nodes but not their data, which the caller releases separately. The next link is read
// before its node goes.
int ListeChainee_Detruire(ListeChainee* liste) {
  if (liste == nullptr) return 0;
  for (Noeud* n = liste->premier; n != nullptr;) {
    Noeud* suivant = n->suivant;
    std::free(n);
    n = suivant;
  }
  std::free(liste);
  return 0;
}

// The new node becomes current. The answer is `donnee` itself, so adding null cannot be told from
// a failure.
void* ListeChainee_AjouterFin(ListeChainee* liste, void* donnee) {
  if (liste == nullptr) return nullptr;
  Noeud* n = nouveau_noeud(donnee);
  if (n == nullptr) return nullptr;
  lier_apres(liste, liste->dernier, n);
  return donnee;
}

void* ListeChainee_Ajouter(ListeChainee* liste, void* donnee) {
  return ListeChainee_AjouterFin(liste, donnee);
}

// Goes to the end when nothing is current. The new node becomes current, so successive calls keep
// their order: after B, adding X then Y gives B X Y.
void* ListeChainee_InsererApres(ListeChainee* liste, void* donnee) {
  if (liste == nullptr) return nullptr;
  Noeud* n = nouveau_noeud(donnee);
  if (n == nullptr) return nullptr;
  lier_apres(liste, liste->courant != nullptr ? liste->courant : liste->dernier, n);
  return donnee;
}

// The new node becomes current, so successive calls pile up in reverse: before B, adding X then Y
// gives Y X B. Without a current node it goes to the front.
void* ListeChainee_InsererAvant(ListeChainee* liste, void* donnee) {
  if (liste == nullptr) return nullptr;
  Noeud* n = nouveau_noeud(donnee);
  if (n == nullptr) return nullptr;
  // Before the current node: after its predecessor, at the front when it has none.
  lier_apres(liste, liste->courant != nullptr ? liste->courant->precedent : nullptr, n);
  return donnee;
}

void* ListeChainee_Premier(ListeChainee* liste) {
  if (liste == nullptr || liste->premier == nullptr) return nullptr;
  liste->courant = liste->premier;
  return liste->courant->donnee;
}

void* ListeChainee_Dernier(ListeChainee* liste) {
  if (liste == nullptr || liste->dernier == nullptr) return nullptr;
  liste->courant = liste->dernier;
  return liste->courant->donnee;
}

// At the end the position stays on the last node, so `ListeChainee_Precedent` then gives the one
// before it.
void* ListeChainee_Suivant(ListeChainee* liste) {
  if (liste == nullptr || liste->courant == nullptr || liste->courant->suivant == nullptr)
    return nullptr;
  liste->courant = liste->courant->suivant;
  return liste->courant->donnee;
}

void* ListeChainee_Precedent(ListeChainee* liste) {
  if (liste == nullptr || liste->courant == nullptr || liste->courant->precedent == nullptr)
    return nullptr;
  liste->courant = liste->courant->precedent;
  return liste->courant->donnee;
}

// Counts from 0, with particular answers outside the range. With three nodes, 2 gives the third, 3
// gives null without moving, 4 or more gives the last, and a negative n gives the first.
void* ListeChainee_Element(ListeChainee* liste, int32_t n) {
  if (liste == nullptr || liste->premier == nullptr) return nullptr;
  if (n == liste->nombre) return nullptr;
  if (n > liste->nombre) return ListeChainee_Dernier(liste);
  Noeud* noeud = liste->premier;
  for (int32_t i = 0; i < n; ++i) noeud = noeud->suivant;
  liste->courant = noeud;
  return noeud->donnee;
}

// Compares addresses, not contents, and stops at the first match. When nothing matches, the
// current node is unchanged.
void* ListeChainee_Chercher(ListeChainee* liste, const void* donnee) {
  if (liste == nullptr) return nullptr;
  for (Noeud* n = liste->premier; n != nullptr; n = n->suivant) {
    if (n->donnee == donnee) {
      liste->courant = n;
      return n->donnee;
    }
  }
  return nullptr;
}

void* ListeChainee_Courant(const ListeChainee* liste) {
  return liste != nullptr ? donnee_courante(liste) : nullptr;
}

// Counts from the front, in time proportional to the position. It relies on the current node
// belonging to this list, which insertion and removal maintain.
int32_t ListeChainee_Position(const ListeChainee* liste) {
  if (liste == nullptr || liste->courant == nullptr) return -1;
  int32_t position = 0;
  for (const Noeud* n = liste->premier; n != liste->courant; n = n->suivant) ++position;
  return position;
}

// A null list gives -1 here, where the other containers give 0.
int32_t ListeChainee_Nombre(const ListeChainee* liste) {
  return liste != nullptr ? liste->nombre : -1;
}

// Returns the previous data, which the caller must now release if it owns it.
void* ListeChainee_Remplacer(ListeChainee* liste, void* donnee) {
  if (liste == nullptr || liste->courant == nullptr) return nullptr;
  void* avant = liste->courant->donnee;
  liste->courant->donnee = donnee;
  return avant;
}

// Called repeatedly, it empties the list from the current node to the end, then backwards to the
// front.
void* ListeChainee_Supprimer(ListeChainee* liste) {
  return liste != nullptr ? retirer(liste, liste->courant) : nullptr;
}

// Also moves the position: the new first node becomes current even if another one was.
void* ListeChainee_SupprimerPremier(ListeChainee* liste) {
  return liste != nullptr ? retirer(liste, liste->premier) : nullptr;
}

void* ListeChainee_SupprimerDernier(ListeChainee* liste) {
  return liste != nullptr ? retirer(liste, liste->dernier) : nullptr;
}

int ListeChainee_Parcourir(ListeChainee* liste, void (*fonction)(void* donnee)) {
  if (liste == nullptr) return -1;
  if (fonction == nullptr) return 0;
  // The link is read after `fonction` returns, so the function must not remove the node it is
  // visiting. The current node does not move.
  for (Noeud* n = liste->premier; n != nullptr; n = n->suivant) fonction(n->donnee);
  return 0;
}

int ListeChainee_DefinirComparaison(ListeChainee* liste, ComparaisonListe comparer) {
  if (liste == nullptr) return -1;
  // A comparison can be replaced but not withdrawn.
  if (comparer == nullptr) return -2;
  liste->comparer = comparer;
  return 0;
}

void* ListeChainee_Minimum(const ListeChainee* liste) { return extreme(liste, -1); }

void* ListeChainee_Maximum(const ListeChainee* liste) { return extreme(liste, +1); }

int ListeChainee_Trier(ListeChainee* liste) {
  if (liste == nullptr) return -1;
  // 1 means that there is nothing to sort or nothing to sort with, and 2 below that memory ran
  // out; in both cases the order is unchanged.
  if (liste->premier == nullptr || liste->comparer == nullptr) return 1;
  if (liste->nombre == 1) return 0;
  // The data pointers, sorted by qsort (so `comparer` receives two array elements' addresses),
  // then put back into the nodes in that order.
  auto* donnees = static_cast<void**>(
      std::malloc(static_cast<std::size_t>(liste->nombre) * sizeof(void*)));
  if (donnees == nullptr) return 2;
  void* courante = donnee_courante(liste);
  std::size_t i = 0;
  for (Noeud* n = liste->premier; n != nullptr; n = n->suivant) donnees[i++] = n->donnee;
  // qsort promises no order between elements that compare equal.
  std::qsort(donnees, i, sizeof(void*), liste->comparer);
  i = 0;
  // Applies when the search below finds nothing, as happens when no node was current before the
  // sort.
  liste->courant = liste->dernier;
  // The nodes keep their places and links; only the data moves between them, so the position has
  // to follow the data rather than the node.
  for (Noeud* n = liste->premier; n != nullptr; n = n->suivant) {
    n->donnee = donnees[i++];
    // The node holding the remembered data becomes current (the last one when it repeats).
    if (n->donnee == courante) liste->courant = n;
  }
  std::free(donnees);
  return 0;
}

// =============================================================================================
// Integer conversions

int EntierVersTexte(int32_t valeur, char* tampon, int32_t taille) {
  // 42 into 6 bytes is written whole but gives 1; from 7 bytes on it gives 0. The longest value,
  // -2147483648, needs 12 bytes, so a size of 7 does not rule out a cut.
  return vers_texte(valeur, tampon, taille, 7);
}

int LongVersTexte(int64_t valeur, char* tampon, int32_t taille) {
  // The same rule with a limit of 12 bytes, while the longest 64-bit value takes 21 with its sign
  // and NUL.
  return vers_texte(valeur, tampon, taille, 12);
}
