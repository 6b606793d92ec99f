/*
 * Text routines that work on bytes in buffers the caller owns, followed by rounding and a growing
 * memory block. Small private helpers hold the shared rules and the public functions pass them a
 * flag, a predicate or a separator set: both field filters run through filtrer_champ, masked
 * comparisons come down to egaux_masque, and item lookup in code lists goes through
 * chaque_element. The functions that step through a NUL-separated list need its final empty item,
 * so MultiChaine_Terminer has to run before a separated string is split. Three globals carry
 * state: two item buffers and the pointer to the line walk in progress.
 */
#include "chaines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------------------------
// Characters

constexpr bool est_chiffre(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool est_majuscule(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool est_minuscule(unsigned char c) { return c >= 'a' && c <= 'z'; }
constexpr unsigned char majuscule(unsigned char c) {
  return est_minuscule(c) ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// The base letter of a lower-case accented vowel of Windows-1252, or 0.
constexpr char pli_windows1252(unsigned char c) {
  switch (c) {
    case 0xE0: case 0xE2: case 0xE4: return 'A';                // à â ä
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: return 'E';     // è é ê ë
    case 0xEE: case 0xEF: return 'I';                           // î ï
    case 0xF4: case 0xF6: return 'O';                           // ô ö
    case 0xF9: case 0xFB: case 0xFC: return 'U';                // ù û ü
    default: return 0;
  }
}

// The base letter of a lower-case accented vowel of the DOS code pages 437 and 850, or 0.
constexpr char pli_dos(unsigned char c) {
  switch (c) {
    case 0x83: case 0x84: case 0x85: return 'A';                // â ä à
    case 0x82: case 0x88: case 0x89: case 0x8A: return 'E';     // é ê ë è
    case 0x8B: case 0x8C: return 'I';                           // ï î
    case 0x93: case 0x94: return 'O';                           // ô ö
    case 0x81: case 0x96: case 0x97: return 'U';                // ü û ù
    default: return 0;
  }
}

bool garde_champ(unsigned char c, bool etendu) {
  if (c == ' ' || est_chiffre(c) || est_majuscule(c)) return true;
  return etendu && (c == '-' || c == '.' || c == '_');
}

// The order of the rules matters: keep, fold, shift by 32, blank. Folding has to come before the
// shift, which would take 0xE9 to 0xC9, not a kept character, and so to a blank. The two fold
// tables have no byte in common, so asking the Windows-1252 one first hides nothing from the DOS
// one.
int filtrer_champ(char* champ, uint64_t longueur, bool etendu) {
  int resultat = 1;
  for (uint64_t i = 0; i < longueur; ++i) {
    auto c = static_cast<unsigned char>(champ[i]);
    if (garde_champ(c, etendu)) continue;
    char lettre = pli_windows1252(c);
    if (lettre == 0) lettre = pli_dos(c);
    if (lettre != 0) {
      champ[i] = lettre;
      continue;
    }
    // The cast wraps for bytes below 32: a line feed, 10, gives 234, which is not kept, so control
    // characters end as blanks. 'b' (98) gives 'B' (66), and in extended mode 127 gives '_' (95).
    auto decale = static_cast<unsigned char>(c - 32);
    if (garde_champ(decale, etendu)) {
      champ[i] = static_cast<char>(decale);
    } else {
      // The loop goes on after a failure, so the whole field is filtered even when the answer is
      // 0.
      champ[i] = ' ';
      resultat = 0;
    }
  }
  return resultat;
}

// Stops at the first byte refused. Bytes reach the predicate unsigned, so an accented letter
// compares above 'Z' and not as a negative number.
template <typename Predicat>
int tous(const char* chaine, uint64_t longueur, Predicat predicat) {
  for (uint64_t i = 0; i < longueur; ++i)
    if (!predicat(static_cast<unsigned char>(chaine[i]))) return 0;
  return 1;
}

bool egal_masque(char a, char b) { return a == b || a == '?' || b == '?'; }

// The first n bytes of a and b are equal, '?' on either side matching any byte.
bool egaux_masque(const char* a, const char* b, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (!egal_masque(a[i], b[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Code lists

constexpr std::string_view kSeparateursCodes = "+,-";
// Here '-' is part of an item, while with kSeparateursCodes ';' is: "A-B;C" splits into "A-B" and
// "C" here, but into "A" and "B;C" there.
constexpr std::string_view kSeparateursTexte = "+,;";

// Calls f(item) for each item of the list, in order, until f answers true; answers whether one
// did. An empty list has one empty item.
template <typename F>
bool chaque_element(std::string_view liste, std::string_view separateurs, F f) {
  // Each turn drops one item and its separator. A trailing separator therefore leaves an empty
  // view that still gets its own call: "A+" gives "A", then an empty item.
  for (;;) {
    auto fin = liste.find_first_of(separateurs);
    if (f(liste.substr(0, fin))) return true;
    if (fin == std::string_view::npos) return false;
    liste.remove_prefix(fin + 1);
  }
}

// Must agree with the number of calls chaque_element makes when it is not stopped: "A+,B" counts
// 3, the middle item being empty.
int nombre_elements(std::string_view liste, std::string_view separateurs) {
  int n = 1;
  for (char c : liste)
    if (separateurs.find(c) != std::string_view::npos) ++n;
  return n;
}

// A static item buffer: at most 63 characters, then a NUL.
struct ElementStatique {
  char octets[64];
  // The count comes from the view because an item inside a list has no NUL of its own. Longer text
  // is cut with no sign to the caller.
  char* remplir(std::string_view texte) {
    auto n = std::min<std::size_t>(texte.size(), sizeof octets - 1);
    std::memcpy(octets, texte.data(), n);
    octets[n] = '\0';
    return octets;
  }
};

ElementStatique g_element;        // Liste_Element
ElementStatique g_element_texte;  // Liste_ElementTexte

std::string_view element_numero(std::string_view liste, std::string_view separateurs, int n,
                                bool& trouve) {
  std::string_view resultat;
  int rang = 0;
  // trouve tells a missing item from an empty one, since both give an empty view. A negative n is
  // refused at once; rang starts at 0 and would not meet it.
  trouve = n >= 0 && chaque_element(liste, separateurs, [&](std::string_view element) {
             if (rang++ != n) return false;
             resultat = element;
             return true;
           });
  return resultat;
}

// ---------------------------------------------------------------------------------------------
// NUL-separated lists

// The bytes of the list up to and including the NUL that ends its last item (the final empty
// item's NUL not counted).
std::size_t longueur_multichaine(const char* liste) {
  // For A NUL B NUL NUL, p stops at offsets 0, 2 and 4, so the answer is 4; a caller that moves
  // the list adds 1 for the closing NUL.
  const char* p = liste;
  while (*p != '\0') p += std::strlen(p) + 1;
  return static_cast<std::size_t>(p - liste);
}

// Overwrites the NUL in front of each following item. The next item has to be located before that
// NUL is replaced, because strlen would otherwise run on through the joined text. The last item's
// NUL stays, so the result is an ordinary terminated string.
void joindre(char* liste, char separateur) {
  char* element = liste;
  while (!MultiChaine_EstDerniere(element)) {
    char* suivant = MultiChaine_Suivante(element);
    suivant[-1] = separateur;
    element = suivant;
  }
}

// stat follows symbolic links, so a link to a regular file counts. A directory, or any failure of
// stat, gives false. With an empty folder, a relative item is looked up from the working
// directory.
bool fichier_regulier(const char* dossier, const char* element) {
  std::string chemin;
  if (dossier[0] != '\0') {
    chemin = dossier;
    chemin += '/';
  }
  chemin += element;
  struct stat etat {};
  return ::stat(chemin.c_str(), &etat) == 0 && S_ISREG(etat.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Line walk: the walk in progress, so that a callback can move it.

struct Parcours {
  const char* debut = nullptr;
  const char* fin = nullptr;
  const char* reprise = nullptr;  // set by ParcourirLignes_Reprendre
};

// Points to the innermost walk, null when none runs. It must be put back before that walk's
// function returns, since the object it points to ends there.
Parcours* g_parcours = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Fixed-field filters and tests

int FiltrerChampMajuscule(char* champ, uint64_t longueur) {
  return filtrer_champ(champ, longueur, false);
}

int FiltrerChampMajusculeEtendu(char* champ, uint64_t longueur) {
  return filtrer_champ(champ, longueur, true);
}

// The parameter is itself the working copy. The filter's 0 or 1 is dropped, so a caller that has
// to know whether characters were blanked needs the field functions instead.
std::string Chaine_FiltreeMajuscules(std::string texte, bool etendu) {
  if (!texte.empty()) filtrer_champ(texte.data(), texte.size(), etendu);
  return texte;
}

int Chaine_MajusculesSansAccents(char* chaine, uint64_t longueur) {
  for (uint64_t i = 0; i < longueur; ++i) {
    auto c = static_cast<unsigned char>(chaine[i]);
    // Only the Windows-1252 table is used here, unlike in filtrer_champ: a DOS byte such as 0x82
    // stays as it is, and so does 0xE7, which the table does not hold.
    char lettre = pli_windows1252(c);
    chaine[i] = lettre != 0 ? lettre : static_cast<char>(majuscule(c));
  }
  return 1;
}

char* MajusculesAscii(char* chaine) {
  for (char* p = chaine; *p != '\0'; ++p) *p = static_cast<char>(majuscule(*p));
  return chaine;
}

int Chaine_Minuscules(char* chaine, uint64_t longueur) {
  for (uint64_t i = 0; i < longueur; ++i)
    if (est_majuscule(chaine[i])) chaine[i] = static_cast<char>(chaine[i] + ('a' - 'A'));
  return 1;
}

int Chaine_EstMajusculeNumerique(const char* chaine, uint64_t longueur) {
  return tous(chaine, longueur,
              [](unsigned char c) { return est_majuscule(c) || est_chiffre(c) || c == ' '; });
}

int Chaine_EstMajuscule(const char* chaine, uint64_t longueur) {
  return tous(chaine, longueur, est_majuscule);
}

int Chaine_EstNumerique(const char* chaine, uint64_t longueur) {
  return tous(chaine, longueur, est_chiffre);
}

int Chaine_EstNombreDecimal(const char* chaine, uint64_t longueur) {
  return tous(chaine, longueur, [](unsigned char c) {
    return est_chiffre(c) || c == '+' || c == ',' || c == '-' || c == '.';
  });
}

int NomPersonneValide(const char* nom, uint64_t longueur) {
  if (longueur == 0) return 1;
  if (nom[0] == '-' || nom[0] == ' ') return 0;
  // '-' does not count as a separation and clears the flag, so "A -B" passes while "D' A" is
  // refused at its blank. The first-byte test above names only '-' and the blank, so a leading
  // apostrophe passes.
  bool apres_separation = false;  // the previous byte was a blank or an apostrophe
  for (uint64_t i = 0; i < longueur; ++i) {
    auto c = static_cast<unsigned char>(nom[i]);
    bool separation = c == ' ' || c == '\'';
    if (!separation && !est_majuscule(c) && c != '-') return 0;
    if (separation && apres_separation) return 0;
    apres_separation = separation;
  }
  return 1;
}

int Chaine_SansDoubleTiret(const char* chaine, uint64_t longueur) {
  // Starts at 1 because each byte is compared with the one before it; lengths 0 and 1 answer 1
  // without reading anything.
  for (uint64_t i = 1; i < longueur; ++i)
    if (chaine[i] == '-' && chaine[i - 1] == '-') return 0;
  return 1;
}

int NomFichierValide(const char* nom, uint64_t longueur) {
  constexpr std::string_view kPermis = " ()+-./@\\_";
  for (uint64_t i = 0; i < longueur; ++i) {
    auto c = static_cast<unsigned char>(nom[i]);
    bool permis = est_majuscule(c) || est_minuscule(c) || est_chiffre(c) ||
                  kPermis.find(static_cast<char>(c)) != std::string_view::npos ||
                  c == 0xE8 || c == 0xE9;  // è é
    if (!permis) return 0;
    // The bound keeps the look-ahead inside the counted name. "../A" is refused at its second '.',
    // while a '.' in last position has nothing after it and passes.
    if (c == '.' && i + 1 < longueur && (nom[i + 1] == '/' || nom[i + 1] == '\\')) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Bounded copies and appends

int Chaine_Copier(char* destination, uint64_t taille, const char* source, uint64_t longueur) {
  auto n = std::min(longueur, taille);
  // With a zero count the pointers may be null, which memcpy does not allow even for zero bytes.
  // When the source is too long the destination still receives its first taille bytes, although
  // the answer is 0.
  if (n > 0) std::memcpy(destination, source, n);
  return longueur <= taille ? 1 : 0;
}

int Chaine_Deplacer(char* destination, uint64_t taille, const char* source, uint64_t longueur) {
  auto n = std::min(longueur, taille);
  if (n > 0) std::memmove(destination, source, n);
  return longueur <= taille ? 1 : 0;
}

int Chaine_CopierZ(char* destination, uint64_t taille, const char* source, uint64_t longueur) {
  // Has to come first: with a size of 0, taille - 1 below would wrap to the largest 64-bit value
  // and the bound would be lost.
  if (taille == 0) return 0;
  auto n = std::min(longueur, taille - 1);
  if (n > 0) std::memcpy(destination, source, n);
  destination[n] = '\0';
  return n == longueur ? 1 : 0;
}

int Chaine_AjouterZ(char* destination, uint64_t taille, const char* source, uint64_t longueur) {
  if (taille == 0) return 0;
  uint64_t occupe = strnlen(destination, taille);
  if (occupe == taille) {  // full, no terminator: there is no room even for one
    destination[taille - 1] = '\0';
    return 0;
  }
  // occupe is below taille here, so the subtraction cannot wrap. With a size of 8 holding "ABCDE"
  // the room is 2: adding "XYZ" gives "ABCDEXY" and the answer 0.
  auto n = std::min(longueur, taille - 1 - occupe);
  if (n > 0) std::memcpy(destination + occupe, source, n);
  destination[occupe + n] = '\0';
  return n == longueur ? 1 : 0;
}

uint64_t Chaine_CopierSiPlace(char* destination, uint64_t taille, const char* chaine) {
  uint64_t longueur = std::strlen(chaine);
  // Equality is refused too because the terminator needs a byte: a size of 4 takes at most 3
  // characters. The answer has two meanings, so a caller detects success by comparing it with the
  // destination's address.
  if (longueur >= taille) return longueur;
  std::memcpy(destination, chaine, longueur + 1);
  return reinterpret_cast<uintptr_t>(destination);
}

void Chaine_AjouterSiPlace(char* destination, uint64_t taille, const char* chaine) {
  uint64_t occupe = strnlen(destination, taille);
  uint64_t longueur = std::strlen(chaine);
  // The first test covers a destination with no terminator, for which strnlen gives taille; the
  // strict second test leaves a byte for the NUL.
  if (occupe < taille && longueur < taille - occupe)
    std::memcpy(destination + occupe, chaine, longueur + 1);
}

int64_t Chaine_Concatener(char* destination, int64_t reste, const char* chaine) {
  auto longueur = static_cast<int64_t>(std::strlen(chaine));
  // reste includes the terminator's byte, so the answer can be passed on as the next reste: with
  // 10, "ABC" leaves 7, and a 7-character string is then refused. Passing on a -1 refuses the
  // later appends as well, since no length is below it. The destination must already be
  // terminated.
  if (longueur >= reste) return -1;
  std::memcpy(destination + std::strlen(destination), chaine, static_cast<size_t>(longueur) + 1);
  return reste - longueur;
}

// ---------------------------------------------------------------------------------------------
// Comparisons and searches

int Chaine_Egale(const char* a, uint64_t longueurA, const char* b, uint64_t longueurB) {
  return longueurA == longueurB && (longueurA == 0 || std::memcmp(a, b, longueurA) == 0) ? 1 : 0;
}

int Chaine_Comparer(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Bytes from 0x80 up are negative here and sort before ASCII: 0xE9 is -23, so against 'e'
    // (101) the result is -124. They even sort before the terminator, so "A" compares greater than
    // "A" followed by 0xE9.
    if (*a != *b) return static_cast<signed char>(*a) - static_cast<signed char>(*b);
    if (*a == '\0') return 0;
  }
}

int ComparerSansCasse(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto ca = static_cast<signed char>(majuscule(*a));
    auto cb = static_cast<signed char>(majuscule(*b));
    // The end of a string is handled before the signed comparison, where the 0 of the terminator
    // would be greater than an accented byte and a prefix could come out as the larger string.
    if (ca == '\0' || cb == '\0') {  // a prefix of the other is smaller
      if (ca == cb) return 0;
      return ca == '\0' ? -1 : 1;
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
}

int Chaine_EgaleMasque(const char* a, uint64_t longueurA, const char* b, uint64_t longueurB) {
  return longueurA == longueurB && egaux_masque(a, b, longueurA) ? 1 : 0;
}

int Chaine_EgaleMasqueEtoile(const char* a, uint64_t longueurA, const char* b,
                             uint64_t longueurB) {
  // "AB*" against "ABCD" compares 2 bytes and matches. This branch always returns, so a '*' ending
  // b is then plain text: "AB*" against "A*" compares 'B' with '*' and fails, although the second
  // pattern alone would accept "AB".
  if (longueurA > 0 && a[longueurA - 1] == '*') {
    uint64_t prefixe = longueurA - 1;
    return longueurB >= prefixe && egaux_masque(a, b, prefixe) ? 1 : 0;
  }
  if (longueurB > 0 && b[longueurB - 1] == '*') {
    uint64_t prefixe = longueurB - 1;
    return longueurA >= prefixe && egaux_masque(a, b, prefixe) ? 1 : 0;
  }
  return Chaine_EgaleMasque(a, longueurA, b, longueurB);
}

int Chaine_Joker(const char* sujet, uint64_t longueurSujet, const char* masque,
                 uint64_t longueurMasque) {
  const void* etoile = longueurMasque > 0 ? std::memchr(masque, '*', longueurMasque) : nullptr;
  if (etoile == nullptr) return Chaine_EgaleMasque(sujet, longueurSujet, masque, longueurMasque);
  // tete and queue are the lengths before and after the '*': "AB*BA" gives 2 and 2. Each is
  // checked against the subject separately, not as a sum, which is why "ABA" matches that pattern
  // with its 'B' used twice. These checks also keep longueurSujet - queue from wrapping.
  auto tete = static_cast<uint64_t>(static_cast<const char*>(etoile) - masque);
  uint64_t queue = longueurMasque - tete - 1;
  if (longueurSujet < tete || longueurSujet < queue) return 0;
  return egaux_masque(sujet, masque, tete) &&
                 egaux_masque(sujet + longueurSujet - queue, masque + tete + 1, queue)
             ? 1
             : 0;
}

int Chaine_Contient(const char* aiguille, uint64_t longueurAiguille, const char* texte,
                    uint64_t longueurTexte) {
  if (longueurAiguille == 0) return 1;
  std::string_view t(texte, longueurTexte);
  return t.find(std::string_view(aiguille, longueurAiguille)) != std::string_view::npos ? 1 : 0;
}

int64_t Chaine_ChercherSousChaine(const char* aiguille, const char* texte) {
  // Without this test an empty needle would be found at position 0 of an empty text.
  if (texte[0] == '\0') return -1;
  auto position = std::string_view(texte).find(aiguille);
  return position == std::string_view::npos ? -1 : static_cast<int64_t>(position);
}

int64_t Chaine_ChercherCaractere(char caractere, const char* chaine) {
  return Chaine_ChercherCaractereN(caractere, chaine, std::strlen(chaine));
}

int64_t Chaine_ChercherCaractereN(char caractere, const char* chaine, uint64_t longueur) {
  if (longueur == 0) return -1;
  const void* p = std::memchr(chaine, caractere, longueur);
  return p == nullptr ? -1 : static_cast<const char*>(p) - chaine;
}

// ---------------------------------------------------------------------------------------------
// In-place editing

uint64_t Chaine_SupprimerBlancsFin(char* chaine) {
  uint64_t n = std::strlen(chaine);
  while (n > 0 && chaine[n - 1] == ' ') --n;
  chaine[n] = '\0';
  return n;
}

uint64_t Chaine_SupprimerBlancsDebut(char* chaine) {
  return Chaine_SupprimerCaractereDebut(chaine, ' ');
}

void Chaine_SupprimerCaractereFin(char* chaine, char caractere) {
  uint64_t n = std::strlen(chaine);
  while (n > 0 && chaine[n - 1] == caractere) --n;
  chaine[n] = '\0';
}

uint64_t Chaine_SupprimerCaractereDebut(char* chaine, char caractere) {
  uint64_t n = std::strlen(chaine);
  uint64_t debut = 0;
  while (debut < n && chaine[debut] == caractere) ++debut;
  // The areas overlap, hence memmove, and the extra byte carries the NUL along: for "  AB", debut
  // is 2 and 3 bytes move.
  std::memmove(chaine, chaine + debut, n - debut + 1);
  return n - debut;
}

void Chaine_Supprimer(char* chaine, int64_t n, int64_t position) {
  auto longueur = static_cast<int64_t>(std::strlen(chaine));
  // n is checked against the whole length before it is cut to what follows the position. On
  // "ABCDE", deleting 3 at position 3 removes the last 2 and leaves "ABC", whereas deleting 6 does
  // nothing, whatever the position.
  if (longueur == 0 || n < 1 || n > longueur) return;
  position = std::clamp<int64_t>(position, 0, longueur - 1);
  n = std::min(n, longueur - position);
  std::memmove(chaine + position, chaine + position + n,
               static_cast<size_t>(longueur - position - n + 1));
}

uint64_t Chaine_Inserer(char* chaine, uint64_t taille, const char* texte, int64_t position) {
  uint64_t longueur = std::strlen(chaine);
  uint64_t ajout = std::strlen(texte);
  if (ajout == 0 || longueur + ajout >= taille) return 0;
  auto place = static_cast<uint64_t>(std::clamp<int64_t>(position, 0, static_cast<int64_t>(longueur)));
  // The tail, with its NUL, has to move before the text is written over its old place. Inserting
  // "CD" at 2 in "ABEF" moves "EF" to offset 4, then fills offsets 2 and 3. The text must not lie
  // inside chaine, whose bytes have just shifted.
  std::memmove(chaine + place + ajout, chaine + place, longueur - place + 1);
  std::memcpy(chaine + place, texte, ajout);
  return ajout;
}

int Chaine_InsererCaractere(char* chaine, uint64_t taille, char caractere, int64_t position) {
  const char texte[2] = {caractere, '\0'};
  if (caractere == '\0') return 0;
  return Chaine_Inserer(chaine, taille, texte, position) == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Code lists

int Liste_Contient(const char* liste, const char* valeur, uint64_t longueurValeur) {
  return Liste_ContientN(liste, std::strlen(liste), valeur, longueurValeur);
}

int Liste_ContientMasque(const char* liste, const char* valeur, uint64_t longueurValeur) {
  return chaque_element(liste, kSeparateursCodes, [&](std::string_view element) {
           return Chaine_EgaleMasque(element.data(), element.size(), valeur, longueurValeur) == 1;
         })
             ? 1
             : 0;
}

int Liste_ContientN(const char* liste, uint64_t longueurListe, const char* valeur,
                    uint64_t longueurValeur) {
  // Whole items are compared, so "AB" is not found in "ABC+D". A value that contains a separator
  // cannot match, and an empty value matches an empty item, such as the single one of an empty
  // list.
  std::string_view cherche(valeur, longueurValeur);
  return chaque_element(std::string_view(liste, longueurListe), kSeparateursCodes,
                        [&](std::string_view element) { return element == cherche; })
             ? 1
             : 0;
}

int Liste_NombreElements(const char* liste) { return nombre_elements(liste, kSeparateursCodes); }

char* Liste_Element(const char* liste, int n) {
  bool trouve = false;
  auto element = element_numero(liste, kSeparateursCodes, n, trouve);
  return trouve ? g_element.remplir(element) : nullptr;
}

int Liste_NombreElementsTexte(const char* liste) {
  return nombre_elements(liste, kSeparateursTexte);
}

char* Liste_ElementTexte(const char* liste, int n) {
  bool trouve = false;
  auto element = element_numero(liste, kSeparateursTexte, n, trouve);
  if (trouve) return g_element_texte.remplir(element);
  // Only the index just past the last item goes on from here; a negative one or a larger one gives
  // null. For "A+B;C", 0 to 2 give the items and 3 gives "A B C". The replacement is done in the
  // static copy, so the caller's list is unchanged, and the whole text is cut at 63 characters
  // like an item.
  if (n != nombre_elements(liste, kSeparateursTexte)) return nullptr;
  char* tout = g_element_texte.remplir(liste);
  for (char* p = tout; *p != '\0'; ++p)
    if (kSeparateursTexte.find(*p) != std::string_view::npos) *p = ' ';
  return tout;
}

// ---------------------------------------------------------------------------------------------
// NUL-separated lists

void MultiChaine_Terminer(char* chaine, uint64_t taille) {
  if (taille < 1) return;
  if (taille == 1) {
    chaine[0] = '\0';
    return;
  }
  // strnlen gives taille when the buffer has no NUL, which leads to the cutting branch. With a
  // size of 5, "ABC" fits (3 + 2) and only offset 4 is written; "ABCD" does not, and becomes "ABC"
  // with NULs at offsets 3 and 4.
  uint64_t longueur = strnlen(chaine, taille);
  if (longueur + 2 <= taille) {
    chaine[longueur + 1] = '\0';
  } else {
    chaine[taille - 2] = '\0';
    chaine[taille - 1] = '\0';
  }
}

// Adds no closing empty item, so MultiChaine_Terminer must have run before: "A+B" NUL NUL then
// becomes A NUL B NUL NUL. Run afterwards, it would stop at the first NUL and overwrite the start
// of B. Two separators in a row make an empty item, which ends the list for the functions that
// step through it.
void MultiChaine_DepuisListe(char* chaine) {
  for (char* p = chaine; *p != '\0'; ++p)
    if (*p == '+' || *p == ',') *p = '\0';
}

void MultiChaine_Decouper(char* chaine, char separateur) {
  if (separateur == '\0') return;
  for (char* p = chaine; *p != '\0'; ++p)
    if (*p == separateur) *p = '\0';
}

void MultiChaine_VersListe(char* liste) { joindre(liste, '+'); }

void MultiChaine_Joindre(char* liste, char separateur) { joindre(liste, separateur); }

int MultiChaine_EstDerniere(const char* element) {
  // Reads the byte after the item's NUL, so the list must have its second NUL. The first test is
  // needed for an empty list, which may be a single byte.
  return element[0] == '\0' || element[std::strlen(element) + 1] == '\0' ? 1 : 0;
}

char* MultiChaine_Suivante(const char* element) {
  // On the last item the same pointer comes back, so a loop has to test MultiChaine_EstDerniere to
  // end; waiting for null would not stop it.
  const char* suivant =
      MultiChaine_EstDerniere(element) ? element : element + std::strlen(element) + 1;
  return const_cast<char*>(suivant);
}

int MultiChaine_Nombre(const char* liste) {
  int n = 1;
  for (const char* element = liste; !MultiChaine_EstDerniere(element);
       element = MultiChaine_Suivante(element))
    ++n;
  return n;
}

void MultiChaine_SupprimerPremiere(char* liste) {
  // An empty list may end at this very byte, so nothing after it may be read.
  if (liste[0] == '\0') return;
  std::size_t premier = std::strlen(liste) + 1;
  // The rest and the NUL of the final empty item.
  std::size_t reste = longueur_multichaine(liste + premier) + 1;
  std::memmove(liste, liste + premier, reste);
}

void MultiChaine_GarderExistants(const char* dossier, char* liste) {
  // Compacts in place with a write position that never passes the read position, so items not yet
  // read stay intact. The closing NUL goes after the last item kept; if none is kept it lands on
  // the first byte and the list is empty.
  char* ecrit = liste;
  for (const char* lu = liste; *lu != '\0';) {
    std::size_t n = std::strlen(lu) + 1;
    if (fichier_regulier(dossier, lu)) {
      std::memmove(ecrit, lu, n);
      ecrit += n;
    }
    lu += n;
  }
  *ecrit = '\0';
}

// *element points into the caller's list, not to a copy, and is left untouched when the answer is
// 0. The result describes the files at the moment of the call.
int MultiChaine_PremierAbsent(const char* dossier, const char* liste, const char** element) {
  for (const char* p = liste; *p != '\0'; p += std::strlen(p) + 1) {
    if (!fichier_regulier(dossier, p)) {
      *element = p;
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Line walk

int Texte_ParcourirLignes(const char* texte, uint64_t longueur, ParcourirLignes_Fonction fonction) {
  if (texte == nullptr) {
    texte = "";
    longueur = 0;
  }
  Parcours parcours{texte, texte + longueur, nullptr};
  Parcours* englobant = g_parcours;  // a callback may itself walk another text
  g_parcours = &parcours;
  int resultat = 1;
  const char* p = texte;
  // An empty text is one empty line: a reader of header lines sees the end of its headers.
  do {
    const char* fin_ligne = p;
    while (fin_ligne < parcours.fin && *fin_ligne != '\n' && *fin_ligne != '\r') ++fin_ligne;
    const char* suivante = fin_ligne;
    // suivante is where the next line starts. In "A" CR LF "B" the line ends at 1 and the next
    // starts at 3; without the second step the LF would count as an empty line of its own. At the
    // end of the text there is nothing to skip.
    if (suivante < parcours.fin) {
      ++suivante;
      if (*fin_ligne == '\r' && suivante < parcours.fin && *suivante == '\n') ++suivante;
    }
    const char* debut = p;
    while (debut < fin_ligne && *debut == ' ') ++debut;
    // Cleared before each call so that a place requested during an earlier line does not move the
    // walk again.
    parcours.reprise = nullptr;
    if (fonction(debut, static_cast<uint64_t>(fin_ligne - debut)) != 0) {
      resultat = 0;
      break;
    }
    // A requested place replaces the normal next line, and a place equal to the end finishes the
    // walk. A place at or before the current line brings lines back, so the callback must at some
    // point stop asking for it.
    p = parcours.reprise != nullptr ? parcours.reprise : suivante;
  } while (p < parcours.fin);
  // Reached after a stop as well, because the loop is left with break; the enclosing walk, if
  // there is one, becomes current again.
  g_parcours = englobant;
  return resultat;
}

void ParcourirLignes_Reprendre(const char* place) {
  Parcours* parcours = g_parcours;
  // Outside a callback there is no walk and the call does nothing. The end itself is accepted. In
  // nested walks only the innermost one is moved, and the last valid call made during a line wins.
  if (parcours == nullptr || place < parcours->debut || place > parcours->fin) return;
  parcours->reprise = place;
}

// ---------------------------------------------------------------------------------------------
// Numbers and memory

int64_t ArrondiEntier(double valeur) {
  if (std::isnan(valeur)) return 0;
  double bas = std::floor(valeur);
  // Comparing the fraction avoids adding 0.5 to the value, a sum that can itself round up: the
  // double just below 0.5 would become 1, while here it gives 0. For -2.5, bas is -3 and the
  // fraction 0.5, so the result is -2. An infinity keeps bas and is caught by the limits below.
  double arrondi = valeur - bas >= 0.5 ? bas + 1 : bas;
  // 2^63 is exact as a double; anything at or beyond it has no 64-bit value.
  constexpr double kLimite = 9223372036854775808.0;
  if (arrondi >= kLimite) return std::numeric_limits<int64_t>::max();
  // Strictly below, because -2^63 itself is a valid int64_t; the upper test includes equality
  // because 2^63 is not.
  if (arrondi < -kLimite) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(arrondi);
}

int16_t ArrondiEntier16(double valeur) {
  if (std::isnan(valeur)) return 0;
  // Clamping before rounding keeps the result inside 16 bits: 32767.6 becomes 32767 first and is
  // not rounded up to 32768.
  return static_cast<int16_t>(ArrondiEntier(std::clamp(valeur, -32768.0, 32767.0)));
}

int Memoire_Ajouter(void** bloc, uint64_t* capacite, uint64_t utilise, const void* octets,
                    uint64_t n) {
  if (n == 0) return 1;
  // The first test protects the subtraction, which would wrap if the capacity were below the used
  // length. The new bytes must not lie inside *bloc, since the block may be freed or moved before
  // they are copied.
  if (*capacite < utilise || *capacite - utilise < n) {
    if (utilise == 0) {
      // The new block is obtained before the old one is freed, so a failure leaves the caller's
      // block and capacity as they were.
      void* nouveau = std::malloc(n);
      if (nouveau == nullptr) return 0;
      std::free(*bloc);
      *bloc = nouveau;
      *capacite = n;
    } else {
      // With a capacity of 10, 8 bytes used and 5 to add, the new size is 30. Doubling keeps
      // repeated appends from reallocating each time, and the second operand covers a capacity
      // given as smaller than the used length.
      uint64_t taille = std::max(2 * *capacite + 2 * n, utilise + n);
      void* nouveau = std::realloc(*bloc, taille);
      if (nouveau == nullptr) return 0;
      *bloc = nouveau;
      *capacite = taille;
    }
  }
  std::memcpy(static_cast<char*>(*bloc) + utilise, octets, n);
  return 1;
}
