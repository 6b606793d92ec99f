#pragma once
// The application's XML layer: a minimal event scanner, value paths read and replaced in XML
// files, the collection of watched paths that the path reader fills, entity decoding and
// encoding, and the canonical text of a document (for XML signatures).
//
// The scanner knows nothing of namespaces, CDATA, DTDs or character references other than the
// four below; it takes bytes as they are (ISO-8859-1 / Windows-1252). One scan runs at a time:
// the current position, the element-name stack and the lookup scope are process-wide.
//
// Value paths:
//   A|B|C        the text of element C within B within A, the root first
//   A|B|C|*      one empty value at each start tag of C that carries no attribute (occurrences)
//   A|B|C||nom   the value of attribute nom of C, without its quotes
// Names are matched exactly (case and namespace prefix included), from the root.
//
// Entities decoded: "&amp;" "&quot;" "&lt;" "&gt;" and "&#224;" "&#232;" "&#233;" "&#234;"
// (bytes 0xE0 0xE8 0xE9 0xEA); "&amp;" directly followed by "quot;", "lt;" or "gt;" decodes
// the pair as that one character, so "&amp;lt;" gives '<' while "&amp;amp;" gives "&amp;".
// Encoded: '&' '<' '>'.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "conteneurs.h"

// ---------------------------------------------------------------------------------------------
// Scanner.

// is start: 1 for a start tag (or an empty-element tag), 0 for an end tag. Non-zero stops the
// scan.
using FonctionBaliseXML = int (*)(int debut, const char* nom, uint16_t longueurNom,
                                  const char* attributs, uint16_t longueurAttributs);
using FonctionTexteXML = int (*)(const char* texte, uint32_t longueur);

// 1 when the scan reached the end of the text; 0 when a handler stopped it or the text is not
// well formed for this scanner (a tag longer than 65 535 bytes included, or more than 4 096
// elements open at once). Every text, empty ones
// included, goes to the text handler (leading blanks, CR and LF removed).
int ParcourirTexteXML(const char* texte, uint64_t taille, int declarationRequise,
                      FonctionBaliseXML balise, FonctionTexteXML texteFonction);
// Reads the whole file and scans it; 0 when it cannot be read.
int ParcourirFichierXML(const char* chemin, int declarationRequise, FonctionBaliseXML balise,
                        FonctionTexteXML texteFonction);
// The same scan without declaration handling; only non-empty texts reach the text handler.
int ParcourirTexteBalises(const char* texte, uint64_t taille, FonctionBaliseXML balise,
                          FonctionTexteXML texteFonction);
int ParcourirFichierBalises(const char* chemin, FonctionBaliseXML balise,
                            FonctionTexteXML texteFonction);
// From a handler: after an element handler the following text starts at `position`; after a
// text handler the next tag must begin there. A position outside the scanned text is ignored.
void ParcoursXML_Positionner(const char* position);
// Where the last scan stopped short: the offset of the tag or text it could not take (or whose
// handler stopped it); -1 when it reached the end.
int64_t ParcoursXML_PositionEchec();
// Offset of the first '<' after a leading "<?...?>" declaration (the size when none follows);
// -1 when the text does not start with a well-formed declaration.
int64_t LongueurDeclarationXML(const char* texte, uint64_t taille);

// ---------------------------------------------------------------------------------------------
// Value paths. The output holds at most taille - 1 bytes and is always ended (when taille is at
// least 1); the result is the length left in it.

int32_t LireValeurXML(const char* chemin, int32_t occurrence, const char* defaut, char* sortie,
                      uint32_t taille, const char* fichier);
// The m-th value of `chemin` within the n-th occurrence of `parent` (an occurrence path "...|*";
// empty: the whole document).
int32_t LireValeurXMLOccurrence(const char* parent, int32_t occurrenceParent, const char* chemin,
                                int32_t occurrence, const char* defaut, char* sortie,
                                uint32_t taille, const char* fichier);
// Replaces the n-th value of the path in the file by `texte`, with '&', '<' and '>' (and, in an
// attribute, its quote) written as entities; a value whose current text is empty is left alone.
// The scan result (1 when the document was read to its end), which does not tell whether a value
// was replaced.
int EcrireValeurXML(const char* chemin, int32_t occurrence, const char* texte,
                    const char* fichier);

// ---------------------------------------------------------------------------------------------
// CollecteXML: lists of (position, value) pairs, one list per watched path. Each list is a
// ListeChaines: the path, then position and value strings in turn (position in decimal, "0"
// beyond 8 digits). Positions number the recording events of a scan in document order.

struct CollecteXML {
  Tableau* listes;              // ListeChaines* elements
  int32_t prochainePosition;    // the next recording event's position
};

CollecteXML* CollecteXML_Creer();
void CollecteXML_Detruire(CollecteXML* collecte);
// 1, or 0 when memory lacks.
int CollecteXML_AjouterChemin(CollecteXML* collecte, const char* chemin);
// Appends (position, value) to every list watching exactly that path.
void CollecteXML_AjouterValeur(CollecteXML* collecte, const char* chemin, const char* valeur,
                               int32_t position);
void CollecteXML_AjouterValeurN(CollecteXML* collecte, std::string_view chemin,
                                std::string_view valeur, int32_t position);
// In every list watching the path, string k becomes the position and string k + 1 the value
// (k = 2n - 1 for value n).
void CollecteXML_RemplacerValeur(CollecteXML* collecte, const char* chemin, int32_t k,
                                 const char* valeur, int32_t position);
int32_t CollecteXML_Nombre(CollecteXML* collecte, const char* chemin);
// Value n (from 1), or null; remembers the positions of value n and value n + 1 (0 if absent).
const char* CollecteXML_Valeur(CollecteXML* collecte, const char* chemin, int32_t n);
void CollecteXML_EntrerPortee(CollecteXML* collecte);
void CollecteXML_InitialiserPortee(CollecteXML* collecte);
const char* CollecteXML_ValeurDansPortee(CollecteXML* collecte, const char* chemin, int32_t n);

// The same with every name of the path losing its namespace prefix (up to its first ':').
int CollecteXML_AjouterCheminSansPrefixe(CollecteXML* collecte, const char* chemin);
void CollecteXML_AjouterValeurSansPrefixe(CollecteXML* collecte, const char* chemin,
                                          const char* valeur, int32_t position);
int32_t CollecteXML_NombreSansPrefixe(CollecteXML* collecte, const char* chemin);
const char* CollecteXML_ValeurSansPrefixe(CollecteXML* collecte, const char* chemin, int32_t n);
const char* CollecteXML_ValeurDansPorteeSansPrefixe(CollecteXML* collecte, const char* chemin,
                                                    int32_t n);

// The global value collection's three operations of the configuration load and the commands.
// Destroys the given collection (when any) and answers a new empty one.
CollecteXML* CollecteXML_Recreer(CollecteXML* collecte);
// The path's first value replaced when it has one, else the path added with the value at
// position 0. 0.
int32_t CollecteXML_DefinirValeur(CollecteXML* collecte, const char* chemin, const char* valeur);
// The path's first value, or `defaut` when it has none, copied into `tampon` (cut to taille - 1
// characters, always terminated): the length copied.
int32_t CollecteXML_LireValeur(CollecteXML* collecte, const char* chemin, const char* defaut,
                               char* tampon, uint64_t taille);

// ---------------------------------------------------------------------------------------------
// Entities and canonical text.

// Bytes written when the whole input was decoded, 0 when the output was too small; no
// terminator.
int64_t Xml_DecoderEntites(char* sortie, uint64_t taille, const char* entree, uint64_t longueur);
int64_t Xml_EncoderEntites(char* sortie, uint64_t taille, const char* entree, uint64_t longueur);
// A new Tampon (freed by the caller with LibererTampon) holding the document with explicit end
// tags and attributes sorted by name; the declaration left out. A document that cannot be
// scanned appends "\n\n>>> Invalid XML document\n" to the trace window and gives what was built.
Tampon* Xml_LireFichierTexte(const char* chemin);

// ---------------------------------------------------------------------------------------------
// Helpers shared with the flux converters and the answer handlers.
namespace thelvane::xml {

// The 16-level stack of open element names (63 bytes each) and the depth (-1 before the root),
// kept as the path of the open elements (levels 0 to depth joined by '|') and where each level's
// part of it ends.
struct PileNoms {
  static constexpr int kNiveaux = 16;
  static constexpr std::size_t kLongueurNom = 63;
  int32_t profondeur = -1;

  void reinitialiser();
  void entrer(std::string_view nom);
  void sortir();
  // The path of the open elements; null when a level of it is not stored (deeper than 16).
  const std::string* chemin() const;

 private:
  std::string chemin_;
  std::size_t fins_[kNiveaux] = {};
};

// A name starting with "!--" and ending with "--".
bool est_commentaire(std::string_view nom);
// The name without its namespace prefix (the text up to and including its first ':').
std::string_view sans_prefixe(std::string_view nom);
// The path with every name losing its prefix.
std::string chemin_sans_prefixe(std::string_view chemin);

// One attribute of an attribute text: the whole field, its name (before the first '='), its
// value as written, quotes included (after the first '='), and what follows the last '=' (the
// value as the path recorder takes it).
struct Attribut {
  std::string_view champ;
  std::string_view nom;
  std::string_view valeur;
  std::string_view apresDernierEgal;
  bool avecEgal = false;  // the field holds a '='
};
// Splits an attribute text at blanks (outside double quotes when `guillemets`); fields are
// trimmed of blanks, tabs, CR and LF and empty ones skipped. `fonction` answers false to stop.
template <class F>
void pour_chaque_attribut(std::string_view texte, bool guillemets, F&& fonction);
// The value without its first and last byte (its quotes).
std::string_view sans_guillemets(std::string_view valeur);

// Reads a whole file; false when it cannot.
bool lire_fichier_entier(const char* chemin, std::string& contenu);

// Entities decoded one level only ("&amp;lt;" gives "&lt;"): for values whose "&lt;" was
// written as "&amp;lt;".
std::string decoder_entites_simple(std::string_view texte);
// '&' '<' '>' as entities, and the quote `guillemet` ('"' or '\'', 0 for none) too.
std::string encoder_entites(std::string_view texte, char guillemet);

// ---------------------------------------------------------------------------------------------
inline bool est_blanc_attribut(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <class F>
void pour_chaque_attribut(std::string_view texte, bool guillemets, F&& fonction) {
  std::size_t i = 0;
  while (i < texte.size()) {
    bool entre = false;
    std::size_t j = i;
    while (j < texte.size()) {
      const char c = texte[j];
      if (guillemets && c == '"') entre = !entre;
      if (!entre && (guillemets ? est_blanc_attribut(c) : c == ' ')) break;
      ++j;
    }
    std::string_view champ = texte.substr(i, j - i);
    while (!champ.empty() && est_blanc_attribut(champ.front())) champ.remove_prefix(1);
    while (!champ.empty() && est_blanc_attribut(champ.back())) champ.remove_suffix(1);
    i = j + 1;
    if (champ.empty()) continue;
    Attribut a;
    a.champ = champ;
    const std::size_t egal = champ.find('=');
    a.nom = champ.substr(0, egal);
    if (egal != std::string_view::npos) {
      a.avecEgal = true;
      a.valeur = champ.substr(egal + 1);
      a.apresDernierEgal = champ.substr(champ.rfind('=') + 1);
    }
    if (!fonction(a)) return;
  }
}

}  // namespace thelvane::xml
