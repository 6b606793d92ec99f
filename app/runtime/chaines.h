#pragma once
// The application's string and character helpers. Three kinds of text pass through them:
// terminated strings (ended by a NUL), counted strings (a pointer and a length in bytes, no
// terminator needed: the fields of group zones and card records) and fixed-width fields filled in
// place. Text is Windows-1252.
//
// Code lists are one terminated string whose items are separated by one of a set of characters.
// Two families exist and are never merged:
//   Liste_Contient, Liste_ContientMasque, Liste_ContientN, Liste_NombreElements, Liste_Element
//       separators '+', ',' and '-'
//   Liste_NombreElementsTexte, Liste_ElementTexte
//       separators '+', ',' and ';'
//
// A NUL-separated list holds each item followed by a NUL and ends with an empty item, so the
// items A and B are the five bytes  A NUL B NUL NUL.
//
// Liste_Element and Liste_ElementTexte answer in a 64-byte buffer of their own (at most 63
// characters, then a NUL) that their next call overwrites; the line walk keeps the walk in
// progress in one slot. Those are for one thread at a time; everything else keeps no state.
#include <cstdint>
#include <string>

// ---------------------------------------------------------------------------------------------
// Fixed-field filters and tests, on counted buffers changed in place. Every test answers 1 for
// an empty buffer.

// Upper-cases a fixed field: a blank, a digit or 'A'-'Z' stays; the lower-case accented vowels
// of Windows-1252 (0xE0-0xFC) and of the DOS code pages 437/850 (0x81-0x97) become their base
// letter; any other byte b becomes b - 32 when that is a kept character (so 'a'-'z' become
// upper case and '@' a blank), else a blank. 1 when no byte had to become a blank by that last
// rule, else 0.
int FiltrerChampMajuscule(char* champ, uint64_t longueur);
// The same, with '-', '.' and '_' also kept.
int FiltrerChampMajusculeEtendu(char* champ, uint64_t longueur);
// A copy of the text through FiltrerChampMajuscule, or FiltrerChampMajusculeEtendu when
// `etendu`.
std::string Chaine_FiltreeMajuscules(std::string texte, bool etendu = false);
// Folds the Windows-1252 accented vowels and upper-cases 'a'-'z'; other bytes stay. Always 1.
int Chaine_MajusculesSansAccents(char* chaine, uint64_t longueur);
// Upper-cases 'a'-'z' of a terminated string (accented letters stay); answers the string.
char* MajusculesAscii(char* chaine);
// Lower-cases 'A'-'Z'. Always 1.
int Chaine_Minuscules(char* chaine, uint64_t longueur);
// Every byte 'A'-'Z', a digit or a blank.
int Chaine_EstMajusculeNumerique(const char* chaine, uint64_t longueur);
// Every byte 'A'-'Z'.
int Chaine_EstMajuscule(const char* chaine, uint64_t longueur);
// Every byte a digit.
int Chaine_EstNumerique(const char* chaine, uint64_t longueur);
// Every byte a digit, '+', ',', '-' or '.'.
int Chaine_EstNombreDecimal(const char* chaine, uint64_t longueur);
// A person's name: 'A'-'Z', blanks, apostrophes and '-' only; not starting with '-' or a
// blank; no blank or apostrophe right after a blank or apostrophe.
int NomPersonneValide(const char* nom, uint64_t longueur);
// No "--" anywhere.
int Chaine_SansDoubleTiret(const char* chaine, uint64_t longueur);
// A file name: letters, digits, blank ( ) + - . / @ \ _ and 'è' 'é' only, and neither "./"
// nor ".\".
int NomFichierValide(const char* nom, uint64_t longueur);

// ---------------------------------------------------------------------------------------------
// Bounded copies and appends. `taille` is the destination's size in bytes, terminator included
// where one is written; nothing is ever written past it.

// Copies min(longueur, taille) bytes, no terminator. 1 when the whole source was copied.
int Chaine_Copier(char* destination, uint64_t taille, const char* source, uint64_t longueur);
// The same for overlapping areas.
int Chaine_Deplacer(char* destination, uint64_t taille, const char* source, uint64_t longueur);
// Copies the counted source and a terminator; when it does not fit, keeps taille - 1 bytes and
// terminates. 1 when it fitted.
int Chaine_CopierZ(char* destination, uint64_t taille, const char* source, uint64_t longueur);
// Appends the counted source after the destination's text (terminated, or filling all of
// `taille`) and terminates; when it does not fit, fills to taille - 1 and terminates. 1 when
// it fitted.
int Chaine_AjouterZ(char* destination, uint64_t taille, const char* source, uint64_t longueur);
// Copies the terminated string only when it and its terminator fit, else leaves the destination
// unchanged. Answers the destination's address when copied, else the string's length.
uint64_t Chaine_CopierSiPlace(char* destination, uint64_t taille, const char* chaine);
// Appends the terminated string only when it and its terminator fit in what is left.
void Chaine_AjouterSiPlace(char* destination, uint64_t taille, const char* chaine);
// Appends when the string is shorter than `reste`, the room left (not the size). Answers the
// room left minus the string's length, or -1 when nothing was appended.
int64_t Chaine_Concatener(char* destination, int64_t reste, const char* chaine);

// ---------------------------------------------------------------------------------------------
// Comparisons and searches.

// 1 when the lengths and the bytes are equal (two empty strings are equal).
int Chaine_Egale(const char* a, uint64_t longueurA, const char* b, uint64_t longueurB);
// The difference of the first differing bytes taken as signed bytes, 0 when equal.
int Chaine_Comparer(const char* a, const char* b);
// -1, 0 or 1 with 'a'-'z' upper-cased on both sides, bytes compared signed; a prefix of the
// other string is smaller.
int ComparerSansCasse(const char* a, const char* b);
// 1 when the lengths are equal and each pair of bytes is equal or has '?' on either side.
int Chaine_EgaleMasque(const char* a, uint64_t longueurA, const char* b, uint64_t longueurB);
// As Chaine_EgaleMasque, but a '*' ending either string makes it a prefix test: the other
// string must start with the text before the '*'. The first string's '*' is looked at first.
int Chaine_EgaleMasqueEtoile(const char* a, uint64_t longueurA, const char* b,
                             uint64_t longueurB);
// Matches a subject against a pattern. Without '*': as Chaine_EgaleMasque. With one: the
// subject starts with the part before the first '*' and ends with the part after it (the two
// may overlap in a short subject; a further '*' is an ordinary character). '?' matches any
// byte on either side. An empty pattern matches only an empty subject.
int Chaine_Joker(const char* sujet, uint64_t longueurSujet, const char* masque,
                 uint64_t longueurMasque);
// 1 when the needle occurs in the haystack; an empty needle occurs everywhere.
int Chaine_Contient(const char* aiguille, uint64_t longueurAiguille, const char* texte,
                    uint64_t longueurTexte);
// Position of the first occurrence of the needle in the text; -1 when absent or when the text
// is empty; 0 for an empty needle in a non-empty text.
int64_t Chaine_ChercherSousChaine(const char* aiguille, const char* texte);
// Position of the first occurrence of the character, -1 when absent.
int64_t Chaine_ChercherCaractere(char caractere, const char* chaine);
int64_t Chaine_ChercherCaractereN(char caractere, const char* chaine, uint64_t longueur);

// ---------------------------------------------------------------------------------------------
// In-place editing of terminated strings. Blanks are ' '.

// Removes trailing blanks; answers the new length.
uint64_t Chaine_SupprimerBlancsFin(char* chaine);
// Removes leading blanks, shifting the rest down; answers the new length.
uint64_t Chaine_SupprimerBlancsDebut(char* chaine);
void Chaine_SupprimerCaractereFin(char* chaine, char caractere);
uint64_t Chaine_SupprimerCaractereDebut(char* chaine, char caractere);
// Deletes n characters at the position (negative: 0; at or past the end: the last character),
// stopping at the end of the string. Nothing for an empty string, n below 1, or n larger than
// the whole length.
void Chaine_Supprimer(char* chaine, int64_t n, int64_t position);
// Inserts the text at the position (negative: 0; at or past the end: appended) when the result
// and its terminator fit `taille`. Answers the text's length, or 0 when nothing was done.
uint64_t Chaine_Inserer(char* chaine, uint64_t taille, const char* texte, int64_t position);
// The same for one character: 1, or 0 when it does not fit.
int Chaine_InsererCaractere(char* chaine, uint64_t taille, char caractere, int64_t position);

// ---------------------------------------------------------------------------------------------
// Code lists with the separators '+', ',' and '-'.

// 1 when an item equals the value exactly.
int Liste_Contient(const char* liste, const char* valeur, uint64_t longueurValeur);
// The same with '?' in the item or the value matching any byte.
int Liste_ContientMasque(const char* liste, const char* valeur, uint64_t longueurValeur);
// Liste_Contient on a counted list.
int Liste_ContientN(const char* liste, uint64_t longueurListe, const char* valeur,
                    uint64_t longueurValeur);
// Separators plus one (an empty list counts 1).
int Liste_NombreElements(const char* liste);
// Item n (from 0) in the static buffer, or null when there is no item n.
char* Liste_Element(const char* liste, int n);

// Code lists with the separators '+', ',' and ';'.
int Liste_NombreElementsTexte(const char* liste);
// Item n in its own static buffer; for n equal to the number of items, the whole list with
// every separator turned into a blank; null beyond.
char* Liste_ElementTexte(const char* liste, int n);

// ---------------------------------------------------------------------------------------------
// NUL-separated lists.

// Makes the string a one-item list by writing a second NUL after it; when that does not fit,
// cuts it to taille - 2 characters and ends it with two NULs. Nothing for a size below 1.
void MultiChaine_Terminer(char* chaine, uint64_t taille);
// Turns every '+' and ',' into a NUL.
void MultiChaine_DepuisListe(char* chaine);
// Turns every occurrence of the separator into a NUL.
void MultiChaine_Decouper(char* chaine, char separateur);
// Joins the items back with '+'.
void MultiChaine_VersListe(char* liste);
// Joins the items back with the separator.
void MultiChaine_Joindre(char* liste, char separateur);
// 1 when the item is empty or is the last one.
int MultiChaine_EstDerniere(const char* element);
// The next item, or the same item when it is the last or empty.
char* MultiChaine_Suivante(const char* element);
// Number of items (an empty list counts 1).
int MultiChaine_Nombre(const char* liste);
// Removes the first item, shifting the rest down.
void MultiChaine_SupprimerPremiere(char* liste);
// Removes every item whose path (folder, '/', item; the item alone for an empty folder) is not
// an existing regular file.
void MultiChaine_GarderExistants(const char* dossier, char* liste);
// Sets *element to the first item whose file is not an existing regular file and answers 1;
// 0 when every file exists.
int MultiChaine_PremierAbsent(const char* dossier, const char* liste, const char** element);

// ---------------------------------------------------------------------------------------------
// Line walk. A line ends at LF, CR, or CR LF taken together (so LF CR ends a line and gives
// an empty one next); the last may end at the length without one, and a line end at the very
// end starts no further line. The callback gets each line from its first non-blank byte,
// without its line end (length 0 for an empty or blank line), and stops the walk by answering
// non-zero. An empty text gives one call with an empty line.

using ParcourirLignes_Fonction = int (*)(const char* ligne, uint64_t longueur);

// 1 when every line was walked, 0 when a callback stopped it.
int Texte_ParcourirLignes(const char* texte, uint64_t longueur, ParcourirLignes_Fonction fonction);
// From inside a callback: the walk in progress goes on from `place` (a byte of its text, or
// its end) once the callback returns. A place outside the text is ignored.
void ParcourirLignes_Reprendre(const char* place);

// ---------------------------------------------------------------------------------------------
// Numbers and memory.

// The nearest integer; halfway goes to the greater neighbour (2.5 gives 3, -2.5 gives -2).
// Values beyond the 64-bit range give its bound, NaN gives 0.
int64_t ArrondiEntier(double valeur);
// The same after clamping to -32768..32767.
int16_t ArrondiEntier16(double valeur);
// Appends n bytes at `utilise` in the block *bloc of *capacite bytes (malloc family; the
// holder frees it with free). When the room is short, a block holding nothing yet is replaced
// by one of exactly n bytes and a block holding data grows to 2 x capacity + 2 x n. The caller
// adds n to its used length afterwards. 1, or 0 when memory runs out (the block unchanged).
int Memoire_Ajouter(void** bloc, uint64_t* capacite, uint64_t utilise, const void* octets,
                    uint64_t n);
