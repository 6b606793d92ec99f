// The XML scanner, value paths, the path collection, entities and the canonical text.
#include "xml.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "chaines.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "fichier_atomique.h"

namespace {

using thelvane::xml::PileNoms;

// A value recorded from an attribute keeps at most this many bytes.
constexpr std::size_t kLongueurValeurAttribut = 2095;
// A position that would need more than 8 digits is written "0".
constexpr int32_t kPositionMaximum = 99999999;
constexpr mode_t kModeFichierXml = 0644;
// Elements open at once in a scanned text, at most.
constexpr uint32_t kProfondeurMaximum = 4096;

// The running scan: its text and the current position, published so that a handler can move it.
struct Parcours {
  // debut and fin stay fixed during a scan; position moves between them, and reaching fin ends the
  // scan.
  const char* debut;
  const char* fin;
  const char* position;
};

// Remembered by the last value read from a collection, and the scope of scoped reads.
struct Portee {
  CollecteXML* collecte = nullptr;
  // Both bounds are exclusive: a value is in scope when its position is above debut and, unless
  // fin is 0, below fin.
  int32_t debut = 0;
  int32_t fin = 0;          // 0: open
  int32_t memoire = 0;      // position of the value last read
  int32_t suivante = 0;     // position of the value after it
};

// What one replacement scan looks for and what it found.
struct Remplacement {
  std::string chemin;
  int32_t reste = 0;
  // Points into the text being scanned, so it holds only as long as that text; EcrireValeurXML
  // turns it into an offset.
  const char* trouve = nullptr;
  std::size_t longueur = 0;
  // The quote around an attribute's value, or 0 for an element's text or an empty value; it
  // decides which quote encoder_entites escapes.
  char guillemet = 0;
};

// The scan handlers are plain functions without a context argument, so what they work on reaches
// them through this one object. A path read, a replacement or a canonical text started from inside
// a handler would therefore overwrite the outer one's pile, collecte, remplacement or canonique;
// of the running scans, only the parcours slot is saved and given back.
struct EtatXml {
  Parcours* parcours = nullptr;  // the published slot of the running scan
  PileNoms pile;                 // the path reader's name stack
  CollecteXML* collecte = nullptr;
  Portee portee;
  Remplacement remplacement;
  Tampon* canonique = nullptr;
  std::string chemin;            // the path being recorded, reused from one record to the next
  int64_t echec = -1;            // where the last scan stopped short, -1 when it reached the end
};

EtatXml& etat() {
  static EtatXml e;
  return e;
}

// Publishes a scan for its duration; a scan started inside a handler takes the slot over and
// gives it back when it ends.
class Publication {
 public:
  // The destructor runs at each exit of parcourir, early ones included, so the slot never keeps
  // pointing to a finished scan's local Parcours.
  explicit Publication(Parcours* p) : precedent_(etat().parcours) { etat().parcours = p; }
  ~Publication() { etat().parcours = precedent_; }
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

 private:
  Parcours* precedent_;
};

bool commence_par(const char* p, const char* fin, std::string_view mot) {
  // The remaining length is tested first, so memcmp does not read past fin.
  return static_cast<std::size_t>(fin - p) >= mot.size() && std::memcmp(p, mot.data(), mot.size()) == 0;
}

// Each turn reads one tag, from '<' to the next '>', then the text up to the next '<'. With
// textesVides, `<a x="1">T</a>` gives the start of "a" with `x="1"`, the text "T", the end of "a",
// then an empty text. The answer is 1 only when the scan reaches the end; a handler stops it with
// any value other than 0, and the answer is then 0.
int parcourir(const char* texte, uint64_t taille, bool declaration, bool requise,
              bool textesVides, FonctionBaliseXML balise, FonctionTexteXML fonctionTexte) {
  etat().echec = 0;
  if (texte == nullptr) return 0;
  Parcours p{texte, texte + taille, texte};
  Publication publication(&p);
  const char* const fin = p.fin;
  // Where the scan stopped, for the caller's one line about a text it could not read.
  const auto echouer = [&](const char* ou) {
    etat().echec = static_cast<int64_t>(ou - texte);
    return 0;
  };
  // Open elements: start tags less end tags, never below 0. Declarations, comments and other
  // "<!" or "<?" tags open nothing.
  uint32_t profondeur = 0;
  // The declaration is stepped over without reaching the handlers, together with whatever lies
  // between it and the next '<'. When declaration is false, "<?" is read by the loop like any
  // other tag.
  if (declaration) {
    if (commence_par(texte, fin, "<?")) {
      const int64_t d = LongueurDeclarationXML(texte, taille);
      if (d < 0) return echouer(texte);
      p.position = texte + d;
    } else if (requise) {
      return echouer(texte);
    }
  }
  while (p.position < fin) {
    const char* const ouvrant = p.position;
    // Later turns start on a '<' that the previous one found, so this catches text before the
    // first tag, leading blanks included, or a position moved by a handler.
    if (*ouvrant != '<') return echouer(ouvrant);
    // A tag ends at the first '>' wherever it stands, inside a quoted value too; encoder_entites
    // writes '>' as "&gt;", which keeps written values within this rule.
    const auto* fermant = static_cast<const char*>(
        std::memchr(ouvrant + 1, '>', static_cast<std::size_t>(fin - ouvrant - 1)));
    if (fermant == nullptr) return echouer(ouvrant);
    const bool baliseFin = ouvrant + 1 < fermant && ouvrant[1] == '/';
    const char* contenu = ouvrant + (baliseFin ? 2 : 1);
    const char* finContenu = fermant;
    // For "</>", contenu is already at fermant; the first test keeps the slash of the end tag from
    // being taken for that of an empty element.
    const bool vide = finContenu > contenu && finContenu[-1] == '/';
    if (vide) --finContenu;
    // Only a space separates the name from the attributes: `<i id="7"/>` gives the name "i" and
    // the attributes `id="7"`. Without a space, the attributes are empty and start at finContenu.
    const auto* espace = static_cast<const char*>(
        std::memchr(contenu, ' ', static_cast<std::size_t>(finContenu - contenu)));
    const char* finNom = espace ? espace : finContenu;
    const char* attributs = espace ? espace + 1 : finContenu;
    const auto longueurNom = static_cast<std::size_t>(finNom - contenu);
    const auto longueurAttributs = static_cast<std::size_t>(finContenu - attributs);
    // The handlers take 16-bit lengths: a longer tag is not one this scanner reads.
    if (longueurNom > std::numeric_limits<uint16_t>::max() ||
        longueurAttributs > std::numeric_limits<uint16_t>::max())
      return echouer(ouvrant);
    // A document nested deeper than any the system exchanges is not read: its cost would grow
    // with every level a peer adds.
    if (baliseFin) {
      // End tags are not matched with start tags by name; this count serves the depth limit alone.
      // A text that ends with elements still open, such as "<a>", is answered 1.
      if (profondeur > 0) --profondeur;
    } else if (!vide && longueurNom > 0 && contenu[0] != '!' && contenu[0] != '?' &&
               ++profondeur > kProfondeurMaximum) {
      return echouer(ouvrant);
    }
    // Set before the handler runs, so that a move made through ParcoursXML_Positionner is kept and
    // the following text is looked for from there.
    p.position = fermant + 1;
    if (balise) {
      if (balise(baliseFin ? 0 : 1, contenu, static_cast<uint16_t>(longueurNom), attributs,
                 static_cast<uint16_t>(longueurAttributs)))
        return echouer(ouvrant);
      // An empty element is announced as a start and an end, so handlers that keep a stack enter
      // and leave it like any other.
      if (vide && balise(0, contenu, static_cast<uint16_t>(longueurNom), finContenu, 0))
        return echouer(ouvrant);
    }
    // Leading spaces and line ends are dropped, but tabs and trailing blanks stay: " \n12 "
    // reaches the handler as "12 ".
    const char* t = p.position;
    while (t < fin && (*t == ' ' || *t == '\r' || *t == '\n')) ++t;
    const auto* suivant =
        static_cast<const char*>(std::memchr(t, '<', static_cast<std::size_t>(fin - t)));
    // What follows the last tag is still given to the handler as text.
    if (suivant == nullptr) suivant = fin;
    p.position = suivant;
    const auto longueur = static_cast<uint64_t>(suivant - t);
    if (longueur > std::numeric_limits<uint32_t>::max()) return echouer(t);
    if (fonctionTexte && (longueur > 0 || textesVides) &&
        fonctionTexte(t, static_cast<uint32_t>(longueur)))
      return echouer(t);
  }
  etat().echec = -1;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Collection

ListeChaines* liste(const CollecteXML* c, int32_t i) {
  // A list holds its watched path at index 0, then two entries for each value: value n has its
  // position at 2n - 1 and its text at 2n. Value 3, for example, is at 6 and its position at 5.
  return static_cast<ListeChaines*>(Tableau_Lire(c->listes, i));
}

// The same path may be watched by several lists. A recorded value goes to each of them, but reads
// use the first.
ListeChaines* premiere_liste(const CollecteXML* c, std::string_view chemin) {
  if (c == nullptr || c->listes == nullptr) return nullptr;
  for (int32_t i = 0; i < Tableau_Nombre(c->listes); ++i) {
    ListeChaines* l = liste(c, i);
    const char* p = ListeChaines_Element(l, 0);
    if (p && chemin == p) return l;
  }
  return nullptr;
}

// Positions are kept as text because the lists hold strings. One that falls back to "0" is outside
// any scope, since a scoped read asks for a position above debut, which is at least 0.
void texte_position(int32_t position, char (&tampon)[16]) {
  if (position < 0 || position > kPositionMaximum) position = 0;
  std::snprintf(tampon, sizeof tampon, "%d", static_cast<int>(position));
}

int32_t lire_position(ListeChaines* l, int32_t i) {
  const char* p = ListeChaines_Element(l, i);
  return p ? static_cast<int32_t>(std::atol(p)) : 0;
}

int32_t nombre_valeurs(ListeChaines* l) {
  // A list with its path alone has 1 entry and no value; one with 7 entries has 3 values.
  return l ? (ListeChaines_Nombre(l) - 1) / 2 : 0;
}

// Value n of the list, remembering its position and the next value's.
const char* valeur_memorisee(ListeChaines* l, int32_t n) {
  Portee& s = etat().portee;
  if (l == nullptr || n < 1 || n > nombre_valeurs(l)) {
    // Cleared on failure, so that a later CollecteXML_EntrerPortee does not take the bounds of an
    // older value.
    s.memoire = s.suivante = 0;
    return nullptr;
  }
  s.memoire = lire_position(l, 2 * n - 1);
  // For value 2 of 3, the positions come from indexes 3 and 5. The last value has no successor and
  // gets 0, which leaves a scope opened on it without an end.
  s.suivante = n + 1 <= nombre_valeurs(l) ? lire_position(l, 2 * n + 1) : 0;
  return ListeChaines_Element(l, 2 * n);
}

// ---------------------------------------------------------------------------------------------
// Recording handlers of the path reader.

void enregistrer(bool connu, std::string_view chemin, std::string_view valeur) {
  CollecteXML* c = etat().collecte;
  // A number is used up even when the path is too deep or nobody watches it, so positions follow
  // document order and values of different paths can be compared.
  const int32_t position = c->prochainePosition++;
  if (connu) CollecteXML_AjouterValeurN(c, chemin, valeur, position);
}

int enregistrer_balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                       uint16_t longueurAttributs) {
  namespace x = thelvane::xml;
  const std::string_view n(nom, longueurNom);
  // Comments neither enter nor leave the path, as no end tag would come to undo the entry.
  if (x::est_commentaire(n)) return 0;
  PileNoms& pile = etat().pile;
  if (!debut) {
    pile.sortir();
    return 0;
  }
  pile.entrer(n);
  const std::string* chemin = pile.chemin();
  std::string& complet = etat().chemin;
  // Beyond the stack's depth there is no path and the buffer keeps older text; that does no harm,
  // as enregistrer is then told the path is unknown and just uses up the position.
  if (chemin) complet = *chemin;
  if (longueurAttributs == 0) {
    // An element without attributes records one empty value under "path|*", which gives its start
    // a position. One with attributes records "path||name" for each of them instead.
    enregistrer(chemin != nullptr, complet.append("|*"), {});
    return 0;
  }
  const std::size_t base = complet.size();
  x::pour_chaque_attribut(std::string_view(attributs, longueurAttributs), false,
                          [&](const x::Attribut& a) {
                            // Cuts the previous attribute off again: "r|i||id" goes back to "r|i"
                            // before "||nom" is added.
                            complet.resize(base);
                            complet.append("||").append(a.nom);
                            const std::string_view v = x::sans_guillemets(a.apresDernierEgal);
                            enregistrer(chemin != nullptr, complet,
                                        v.substr(0, std::min(v.size(), kLongueurValeurAttribut)));
                            return true;
                          });
  return 0;
}

// Text belongs to the element open at that moment, so whatever follows a child's end tag counts
// for the parent, even when empty. In "<a><b>1</b></a>", "a" gets two empty values, one on each
// side of "b".
int enregistrer_texte(const char* texte, uint32_t longueur) {
  const std::string* chemin = etat().pile.chemin();
  enregistrer(chemin != nullptr, chemin ? *chemin : std::string_view(),
              std::string_view(texte, longueur));
  return 0;
}

// Scans the file into a new collection watching the given paths.
CollecteXML* collecter(const char* fichier, std::initializer_list<const char*> chemins) {
  CollecteXML* c = CollecteXML_Creer();
  if (c == nullptr) return nullptr;
  for (const char* chemin : chemins)
    if (chemin && *chemin) CollecteXML_AjouterChemin(c, chemin);
  EtatXml& e = etat();
  // Must be set before the scan, because enregistrer uses it without a null test. The stack is
  // emptied because an earlier scan may have stopped inside open elements.
  e.collecte = c;
  e.pile.reinitialiser();
  // The result is not used: values recorded before a stop stay in the collection, and a file that
  // cannot be read leaves the paths without values, so callers fall back on their defaults.
  ParcourirFichierXML(fichier, 0, enregistrer_balise, enregistrer_texte);
  e.collecte = nullptr;
  return c;
}

int32_t copier_defaut(const char* defaut, char* sortie, uint32_t taille) {
  if (sortie == nullptr || taille == 0) return 0;
  const char* d = defaut ? defaut : "";
  Chaine_CopierZ(sortie, taille, d, std::strlen(d));
  // Measured in the output after the copy, so a value that was cut gives its cut length.
  return static_cast<int32_t>(std::strlen(sortie));
}

// ---------------------------------------------------------------------------------------------
// Replacement handlers: the same path tracking, counting down the occurrences of the path.

void remplacement_candidat(const char* debut, std::size_t longueur, char guillemet) {
  Remplacement& r = etat().remplacement;
  // For occurrence 2, the first candidate brings the count to 1, the second to 0 and is kept;
  // later ones go below 0 and cannot match again.
  if (--r.reste == 0) {
    r.trouve = debut;
    r.longueur = longueur;
    r.guillemet = guillemet;
  }
}

int remplacement_balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                        uint16_t longueurAttributs) {
  namespace x = thelvane::xml;
  const std::string_view n(nom, longueurNom);
  if (x::est_commentaire(n)) return 0;
  EtatXml& e = etat();
  if (!debut) {
    e.pile.sortir();
    return 0;
  }
  e.pile.entrer(n);
  const std::string* chemin = e.pile.chemin();
  // Nothing to compare when the element lies deeper than the stack keeps names, or has no
  // attributes.
  if (chemin == nullptr || longueurAttributs == 0) return 0;
  const std::string_view cherche = e.remplacement.chemin;
  x::pour_chaque_attribut(std::string_view(attributs, longueurAttributs), false,
                          [&](const x::Attribut& a) {
                            // Compared in pieces rather than by building "path||name": for
                            // "r|i||id" the length must be 3 + 2 + 2, then "r|i", "||" and "id"
                            // must each match.
                            if (cherche.size() == chemin->size() + 2 + a.nom.size() &&
                                cherche.substr(0, chemin->size()) == *chemin &&
                                cherche.substr(chemin->size(), 2) == "||" &&
                                cherche.substr(chemin->size() + 2) == a.nom) {
                              // The whole value between its quotes, a '=' inside included.
                              const std::string_view v = x::sans_guillemets(a.valeur);
                              // An empty value counts as an occurrence, as it does when reading,
                              // so the same number means the same value in LireValeurXML and
                              // EcrireValeurXML.
                              remplacement_candidat(v.data(), v.size(),
                                                    v.empty() ? 0 : a.valeur.front());
                            }
                            return true;
                          });
  return 0;
}

int remplacement_texte(const char* texte, uint32_t longueur) {
  EtatXml& e = etat();
  const std::string* chemin = e.pile.chemin();
  // Empty texts are counted here too, for the same numbering as in enregistrer_texte.
  if (chemin && *chemin == e.remplacement.chemin)
    remplacement_candidat(texte, longueur, 0);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Canonical text handlers.

void ajouter(std::string_view s) {
  Tampon* t = etat().canonique;
  if (t) AjouterTamponN(t, s.data(), static_cast<uint32_t>(s.size()));
}

// Writes a tag in one fixed form: `<a y="2" x="1"/>` becomes `<a x="1" y="2"></a>`, because the
// scanner announces an empty element as a start and an end and the attributes are sorted by name.
// Comments are not filtered out here, unlike in the path handlers.
int canonique_balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                     uint16_t longueurAttributs) {
  namespace x = thelvane::xml;
  ajouter(debut ? "<" : "</");
  ajouter(std::string_view(nom, longueurNom));
  if (debut && longueurAttributs > 0) {
    std::vector<x::Attribut> liste;
    x::pour_chaque_attribut(std::string_view(attributs, longueurAttributs), true,
                            [&](const x::Attribut& a) {
                              liste.push_back(a);
                              return true;
                            });
    // Stable, so attributes with the same name keep their order and one input gives one output.
    std::stable_sort(liste.begin(), liste.end(),
                     [](const x::Attribut& a, const x::Attribut& b) { return a.nom < b.nom; });
    for (const x::Attribut& a : liste) {
      ajouter(" ");
      ajouter(a.nom);
      // An attribute without '=' is written as its name alone.
      if (a.avecEgal) {
        ajouter("=");
        ajouter(a.valeur);
      }
    }
  }
  ajouter(">");
  return 0;
}

int canonique_texte(const char* texte, uint32_t longueur) {
  // Written as scanned: entities stay encoded, and the leading blanks are already gone.
  ajouter(std::string_view(texte, longueur));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Entities

struct Entite {
  // Without the '&', which decoder has already stepped over, but with the closing ';'.
  std::string_view nom;
  char octet;
};
// The quote and the brackets first: they alone also decode after "&amp;".
constexpr Entite kEntites[] = {
    {"quot;", '"'},           {"lt;", '<'},
    {"gt;", '>'},             {"#224;", static_cast<char>(0xE0)},
    {"#232;", static_cast<char>(0xE8)}, {"#233;", static_cast<char>(0xE9)},
    {"#234;", static_cast<char>(0xEA)},
};
// Counts the leading entries of kEntites, so a new entry must go after these three or it would
// change what decodes after "&amp;".
constexpr std::size_t kEntitesDoublees = 3;

// Decodes into `emettre`; with `doubles`, "&amp;" directly followed by "quot;", "lt;" or "gt;"
// gives that one character (a quote or bracket escaped twice comes out once unescaped); any
// other "&amp;" is one '&'. False when `emettre` refused a byte.
template <class F>
bool decoder(std::string_view entree, bool doubles, F&& emettre) {
  const char* p = entree.data();
  const char* const fin = p + entree.size();
  while (p < fin) {
    if (*p != '&') {
      if (!emettre(*p++)) return false;
      continue;
    }
    const char* q = p + 1;
    bool amp = false;
    if (commence_par(q, fin, "amp;")) {
      q += 4;
      amp = true;
    }
    const Entite* trouvee = nullptr;
    // With doubles, "&amp;lt;" gives '<'; without it, no entity is looked for after "&amp;" and
    // the result is "&lt;". "&amp;#233;" gives "&#233;" either way, as it is not among the first
    // three.
    const std::size_t candidates = !amp ? std::size(kEntites) : doubles ? kEntitesDoublees : 0;
    for (std::size_t i = 0; i < candidates; ++i)
      if (commence_par(q, fin, kEntites[i].nom)) {
        trouvee = &kEntites[i];
        break;
      }
    if (trouvee) {
      if (!emettre(trouvee->octet)) return false;
      p = q + trouvee->nom.size();
    } else {
      if (!emettre('&')) return false;
      // After "&amp;" the whole entity has been used up. After a lone '&' only that character has,
      // so what follows it is copied as ordinary text.
      p = amp ? q : p + 1;
    }
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace thelvane::xml {

void PileNoms::reinitialiser() {
  // -1 stands for no open element; the first name entered gets level 0.
  profondeur = -1;
  chemin_.clear();
}

void PileNoms::entrer(std::string_view nom) {
  ++profondeur;
  // The depth is counted past kNiveaux as well, so that each sortir undoes one entrer. It can also
  // fall below -1 after surplus end tags, and names entered before it is back at 0 are not kept.
  if (profondeur < 0 || profondeur >= kNiveaux) return;
  // fins_ holds the path's length at each level: 1, 6 and 9 for "r|item|id". Entering a level cuts
  // the path to its parent's length before the new name is added.
  chemin_.resize(profondeur == 0 ? 0 : fins_[profondeur - 1]);
  if (profondeur > 0) chemin_.push_back('|');
  // A longer name is cut, so a watched path matches it only in its cut form.
  chemin_.append(nom.substr(0, std::min(nom.size(), kLongueurNom)));
  fins_[profondeur] = chemin_.size();
}

void PileNoms::sortir() {
  --profondeur;
  // Leaving "id" in "r|item|id" cuts the path back to 6 characters, "r|item". Above kNiveaux
  // nothing was added, so nothing is cut.
  if (profondeur < 0) chemin_.clear();
  else if (profondeur < kNiveaux) chemin_.resize(fins_[profondeur]);
}

const std::string* PileNoms::chemin() const {
  // Null means too deep; outside any element the answer is an empty path, not null.
  return profondeur < kNiveaux ? &chemin_ : nullptr;
}

bool est_commentaire(std::string_view nom) {
  // Only the part up to the first space arrives as the name. "<!-- x -->" has the name "!--",
  // whose two dashes serve for both tests, and "<!--x-->" has "!--x--".
  return nom.size() >= 3 && nom.substr(0, 3) == "!--" && nom.substr(nom.size() - 2) == "--";
}

std::string_view sans_prefixe(std::string_view nom) {
  const std::size_t deux_points = nom.find(':');
  return deux_points == std::string_view::npos ? nom : nom.substr(deux_points + 1);
}

std::string chemin_sans_prefixe(std::string_view chemin) {
  std::string sortie;
  sortie.reserve(chemin.size());
  std::size_t debut = 0;
  for (;;) {
    const std::size_t barre = chemin.find('|', debut);
    // Works part by part, so "a:r|b:i||c:id" becomes "r|i||id", the empty part between the two
    // bars included. At the last part barre is npos and the length is oversized, which substr
    // limits to the end.
    sortie.append(sans_prefixe(chemin.substr(debut, barre - debut)));
    if (barre == std::string_view::npos) break;
    sortie.push_back('|');
    debut = barre + 1;
  }
  return sortie;
}

std::string_view sans_guillemets(std::string_view valeur) {
  // Drops the first and last characters whatever they are; fewer than two characters give an empty
  // value.
  return valeur.size() >= 2 ? valeur.substr(1, valeur.size() - 2) : std::string_view();
}

bool lire_fichier_entier(const char* chemin, std::string& contenu) {
  if (chemin == nullptr) return false;
  const int32_t slot = Fichier_Ouvrir(chemin, 1, 0);
  if (slot < 0) return false;
  const int64_t taille = Fichier_Taille(slot);
  bool ok = taille >= 0;
  if (ok) {
    contenu.resize(static_cast<std::size_t>(taille));
    // An empty file counts as read. A read shorter than the size fails, and contenu is then
    // emptied, so callers do not see half a file.
    ok = taille == 0 || Fichier_Lire(slot, contenu.data(), taille) == taille;
  }
  Fichier_Fermer(slot);
  if (!ok) contenu.clear();
  return ok;
}

// Removes a single level of escaping: "&amp;lt;" comes out as "&lt;", not as '<'.
std::string decoder_entites_simple(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  decoder(texte, false, [&](char c) {
    sortie.push_back(c);
    return true;
  });
  return sortie;
}

// Only the quote that surrounds the value is escaped, the other kind is left as it is, and 0
// leaves both: with '"', the text a"b'c becomes a&quot;b'c.
std::string encoder_entites(std::string_view texte, char guillemet) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (const char c : texte) {
    switch (c) {
      case '&': sortie.append("&amp;"); break;
      case '<': sortie.append("&lt;"); break;
      case '>': sortie.append("&gt;"); break;
      default:
        if (c == guillemet && c == '"') sortie.append("&quot;");
        else if (c == guillemet && c == '\'') sortie.append("&apos;");
        else sortie.push_back(c);
    }
  }
  return sortie;
}

}  // namespace thelvane::xml

// ---------------------------------------------------------------------------------------------
// Scanner

int ParcourirTexteXML(const char* texte, uint64_t taille, int declarationRequise,
                      FonctionBaliseXML balise, FonctionTexteXML texteFonction) {
  // A declaration is stepped over when present, and empty texts are announced; the numbering of
  // occurrences depends on them.
  return parcourir(texte, taille, true, declarationRequise != 0, true, balise, texteFonction);
}

int ParcourirFichierXML(const char* chemin, int declarationRequise, FonctionBaliseXML balise,
                        FonctionTexteXML texteFonction) {
  std::string contenu;
  if (!thelvane::xml::lire_fichier_entier(chemin, contenu)) return 0;
  // The handlers receive pointers into contenu, which ends with this call, so they must copy what
  // they want to keep.
  return ParcourirTexteXML(contenu.data(), contenu.size(), declarationRequise, balise,
                           texteFonction);
}

int ParcourirTexteBalises(const char* texte, uint64_t taille, FonctionBaliseXML balise,
                          FonctionTexteXML texteFonction) {
  // Here a declaration is handed over like any other tag, and empty texts are not announced.
  return parcourir(texte, taille, false, false, false, balise, texteFonction);
}

int ParcourirFichierBalises(const char* chemin, FonctionBaliseXML balise,
                            FonctionTexteXML texteFonction) {
  std::string contenu;
  if (!thelvane::xml::lire_fichier_entier(chemin, contenu)) return 0;
  return ParcourirTexteBalises(contenu.data(), contenu.size(), balise, texteFonction);
}

void ParcoursXML_Positionner(const char* position) {
  Parcours* p = etat().parcours;
  // Acts on the innermost running scan and ignores a position outside its text. Set from a tag
  // handler, the position is where the search for the next '<' starts; set from a text handler, it
  // must itself be a '<' or the end, or the scan fails there.
  if (p && position >= p->debut && position <= p->fin) p->position = position;
}

int64_t ParcoursXML_PositionEchec() { return etat().echec; }

int64_t LongueurDeclarationXML(const char* texte, uint64_t taille) {
  if (texte == nullptr || !commence_par(texte, texte + taille, "<?")) return -1;
  const char* const fin = texte + taille;
  const auto* fermant =
      static_cast<const char*>(std::memchr(texte + 2, '>', taille - 2));
  // The character before the first '>' must be '?', otherwise the declaration is not closed and
  // the answer is -1.
  if (fermant == nullptr || fermant[-1] != '?') return -1;
  const auto* suivant = static_cast<const char*>(
      std::memchr(fermant, '<', static_cast<std::size_t>(fin - fermant)));
  // The offset of the next '<', not of the declaration's own end: `<?xml version="1.0"?>` is 21
  // characters, so with a line feed and "<a>" after it the answer is 22. With no '<' left, it is
  // the whole size.
  return suivant ? suivant - texte : static_cast<int64_t>(taille);
}

// ---------------------------------------------------------------------------------------------
// Value paths

int32_t LireValeurXML(const char* chemin, int32_t occurrence, const char* defaut, char* sortie,
                      uint32_t taille, const char* fichier) {
  // The default goes in first, so each early return leaves a defined text and its length. The file
  // is read and scanned anew on each call.
  int32_t longueur = copier_defaut(defaut, sortie, taille);
  if (chemin == nullptr) return longueur;
  CollecteXML* c = collecter(fichier, {chemin});
  if (c == nullptr) return longueur;
  // An occurrence below 1 reads the first value.
  const int32_t n = std::max(occurrence, 1);
  if (CollecteXML_Nombre(c, chemin) >= n)
    longueur = copier_defaut(CollecteXML_Valeur(c, chemin, n), sortie, taille);
  CollecteXML_Detruire(c);
  return longueur;
}

// In "<r><i>1</i><i>2</i></r>", the starts of the two "i" have positions 2 and 5 and their texts 3
// and 6. For parent "r|i|*", occurrence 1 opens the scope between 2 and 5 and finds "1";
// occurrence 2 opens it from 5 without an end and finds "2".
int32_t LireValeurXMLOccurrence(const char* parent, int32_t occurrenceParent, const char* chemin,
                                int32_t occurrence, const char* defaut, char* sortie,
                                uint32_t taille, const char* fichier) {
  int32_t longueur = copier_defaut(defaut, sortie, taille);
  if (chemin == nullptr) return longueur;
  CollecteXML* c = collecter(fichier, {parent, chemin});
  if (c == nullptr) return longueur;
  // Must come before the parent is read: CollecteXML_EntrerPortee takes the remembered position
  // only when the scope already belongs to this collection.
  CollecteXML_InitialiserPortee(c);
  bool dansParent = true;
  if (parent && *parent) {
    dansParent = CollecteXML_Valeur(c, parent, occurrenceParent) != nullptr;
    if (dansParent) CollecteXML_EntrerPortee(c);
  }
  if (dansParent) {
    const int32_t total = CollecteXML_Nombre(c, chemin);
    int32_t compte = 0;
    for (int32_t i = 1; i <= total; ++i) {
      const char* v = CollecteXML_ValeurDansPortee(c, chemin, i);
      // Values outside the scope are passed over without being counted. An occurrence below 1
      // matches nothing here and leaves the default.
      if (v && ++compte == occurrence) {
        longueur = copier_defaut(v, sortie, taille);
        break;
      }
    }
  }
  // Comes after the copy, since v points into the collection.
  CollecteXML_Detruire(c);
  return longueur;
}

// Scans once to find the value, then rewrites the file with that stretch replaced and the bytes
// around it unchanged. The answer is the scan's result: an occurrence that is absent or empty
// leaves the file as it was and still gives 1.
int EcrireValeurXML(const char* chemin, int32_t occurrence, const char* texte,
                    const char* fichier) {
  std::string contenu;
  if (chemin == nullptr || !thelvane::xml::lire_fichier_entier(fichier, contenu)) return 0;
  EtatXml& e = etat();
  e.remplacement = Remplacement{chemin, std::max(occurrence, 1), nullptr, 0, 0};
  e.pile.reinitialiser();
  const int resultat = ParcourirTexteXML(contenu.data(), contenu.size(), 0, remplacement_balise,
                                         remplacement_texte);
  // Copied out and reset, so that the shared state keeps no pointer into contenu after this call.
  const Remplacement r = e.remplacement;
  e.remplacement = Remplacement{};
  if (resultat != 1 || r.trouve == nullptr || r.longueur == 0) return resultat;
  const std::size_t debut = static_cast<std::size_t>(r.trouve - contenu.data());
  if (debut > contenu.size() || r.longueur > contenu.size() - debut) return resultat;
  // The new text is written as XML text: a '&', '<' or quote left bare would end the value or
  // break the document.
  const std::string nouveau = thelvane::xml::encoder_entites(texte ? texte : "", r.guillemet);
  std::string sortie;
  sortie.reserve(contenu.size() + nouveau.size());
  // In "<a>12</a>" the value starts at 3 and is 2 long; with "A&B" as the new text, the result is
  // "<a>A&amp;B</a>".
  sortie.append(contenu, 0, debut).append(nouveau).append(contenu, debut + r.longueur);
  namespace pf = thelvane::plateforme;
  pf::remplacer_fichier(fichier, sortie, pf::mode_conserve(fichier, kModeFichierXml));
  return resultat;
}

// ---------------------------------------------------------------------------------------------
// Collection

CollecteXML* CollecteXML_Creer() {
  // The zeroed memory also starts prochainePosition at 0.
  auto* c = static_cast<CollecteXML*>(Memoire_AllouerZero(sizeof(CollecteXML)));
  if (c == nullptr) return nullptr;
  c->listes = Tableau_CreerPointeurs(
      [](void* l) { ListeChaines_Liberer(static_cast<ListeChaines*>(l)); });
  if (c->listes == nullptr) {
    Memoire_LibererNonNul(c);
    return nullptr;
  }
  return c;
}

void CollecteXML_Detruire(CollecteXML* collecte) {
  if (collecte == nullptr) return;
  Portee& s = etat().portee;
  // A later collection could be given the same address and would otherwise inherit this one's
  // scope.
  if (s.collecte == collecte) s = Portee{};
  Tableau_Detruire(collecte->listes);
  Memoire_LibererNonNul(collecte);
}

int CollecteXML_AjouterChemin(CollecteXML* collecte, const char* chemin) {
  if (collecte == nullptr || chemin == nullptr) return 0;
  ListeChaines* l = ListeChaines_Creer();
  if (l == nullptr) return 0;
  // The list is ours to free until the table has accepted it; after that it goes with the table.
  if (ListeChaines_Ajouter(l, chemin) == nullptr || !Tableau_AjouterPointeur(collecte->listes, l)) {
    ListeChaines_Liberer(l);
    return 0;
  }
  return 1;
}

void CollecteXML_AjouterValeurN(CollecteXML* collecte, std::string_view chemin,
                                std::string_view valeur, int32_t position) {
  if (collecte == nullptr) return;
  char texte[16];
  bool formate = false;
  for (int32_t i = 0; i < Tableau_Nombre(collecte->listes); ++i) {
    ListeChaines* l = liste(collecte, i);
    const char* p = ListeChaines_Element(l, 0);
    if (p == nullptr || chemin != p) continue;
    // Formatted at the first match, so a value whose path nobody watches costs no formatting.
    if (!formate) texte_position(position, texte);
    formate = true;
    // Position first, then value: the reading functions count on this order.
    ListeChaines_Ajouter(l, texte);
    ListeChaines_AjouterN(l, valeur.data(), static_cast<uint32_t>(valeur.size()));
  }
}

void CollecteXML_AjouterValeur(CollecteXML* collecte, const char* chemin, const char* valeur,
                               int32_t position) {
  if (chemin == nullptr) return;
  CollecteXML_AjouterValeurN(collecte, chemin, valeur ? valeur : "", position);
}

void CollecteXML_RemplacerValeur(CollecteXML* collecte, const char* chemin, int32_t k,
                                 const char* valeur, int32_t position) {
  // k is an index in the list, not a value number: 1 is the first value, 3 the second, 2n - 1 in
  // general.
  if (collecte == nullptr || chemin == nullptr || k < 1) return;
  char texte[16];
  texte_position(position, texte);
  for (int32_t i = 0; i < Tableau_Nombre(collecte->listes); ++i) {
    ListeChaines* l = liste(collecte, i);
    const char* p = ListeChaines_Element(l, 0);
    if (p == nullptr || std::strcmp(p, chemin) != 0) continue;
    // Both entries of the pair must exist: with one value the list has 3 entries, so k = 1 passes
    // and k = 3 is skipped.
    if (k + 1 >= ListeChaines_Nombre(l)) continue;
    ListeChaines_Remplacer(l, k, texte);
    ListeChaines_Remplacer(l, k + 1, valeur ? valeur : "");
  }
}

int32_t CollecteXML_Nombre(CollecteXML* collecte, const char* chemin) {
  return chemin ? nombre_valeurs(premiere_liste(collecte, chemin)) : 0;
}

const char* CollecteXML_Valeur(CollecteXML* collecte, const char* chemin, int32_t n) {
  return valeur_memorisee(chemin ? premiere_liste(collecte, chemin) : nullptr, n);
}

// Call it straight after reading the parent's value, as any other read replaces the remembered
// positions. When the scope belonged to another collection, it opens over this whole collection
// instead.
void CollecteXML_EntrerPortee(CollecteXML* collecte) {
  Portee& s = etat().portee;
  if (s.collecte == collecte) {
    s.debut = s.memoire;
    s.fin = s.suivante;
  } else {
    s = Portee{};
    s.collecte = collecte;
  }
}

void CollecteXML_InitialiserPortee(CollecteXML* collecte) {
  Portee& s = etat().portee;
  s = Portee{};
  s.collecte = collecte;
}

const char* CollecteXML_ValeurDansPortee(CollecteXML* collecte, const char* chemin, int32_t n) {
  Portee& s = etat().portee;
  const int32_t debut = s.debut;
  const int32_t fin = s.fin;
  // This read moves memoire and suivante but not debut and fin, so the scope holds through a loop
  // of such reads.
  const char* v = CollecteXML_Valeur(collecte, chemin, n);
  if (v == nullptr) return nullptr;
  if (s.memoire <= debut) return nullptr;
  if (fin != 0 && s.memoire >= fin) return nullptr;
  return v;
}

int CollecteXML_AjouterCheminSansPrefixe(CollecteXML* collecte, const char* chemin) {
  if (chemin == nullptr) return 0;
  // The SansPrefixe functions strip the path both when it is watched and when it is used, so
  // "a:r|a:i" and "b:r|b:i" both reach the list "r|i".
  return CollecteXML_AjouterChemin(collecte, thelvane::xml::chemin_sans_prefixe(chemin).c_str());
}

void CollecteXML_AjouterValeurSansPrefixe(CollecteXML* collecte, const char* chemin,
                                          const char* valeur, int32_t position) {
  if (chemin == nullptr) return;
  CollecteXML_AjouterValeur(collecte, thelvane::xml::chemin_sans_prefixe(chemin).c_str(), valeur,
                            position);
}

int32_t CollecteXML_NombreSansPrefixe(CollecteXML* collecte, const char* chemin) {
  if (chemin == nullptr) return 0;
  return CollecteXML_Nombre(collecte, thelvane::xml::chemin_sans_prefixe(chemin).c_str());
}

const char* CollecteXML_ValeurSansPrefixe(CollecteXML* collecte, const char* chemin, int32_t n) {
  if (chemin == nullptr) return nullptr;
  // The stripped path lasts only for this call, but the pointer returned is to the list's own
  // text.
  return CollecteXML_Valeur(collecte, thelvane::xml::chemin_sans_prefixe(chemin).c_str(), n);
}

const char* CollecteXML_ValeurDansPorteeSansPrefixe(CollecteXML* collecte, const char* chemin,
                                                    int32_t n) {
  if (chemin == nullptr) return nullptr;
  return CollecteXML_ValeurDansPortee(collecte, thelvane::xml::chemin_sans_prefixe(chemin).c_str(),
                                      n);
}

// The old collection is gone even when the new one cannot be created and null is returned, so
// callers must go on with the answer, not with the pointer they passed.
CollecteXML* CollecteXML_Recreer(CollecteXML* collecte) {
  if (collecte != nullptr) CollecteXML_Detruire(collecte);
  return CollecteXML_Creer();
}

int32_t CollecteXML_DefinirValeur(CollecteXML* collecte, const char* chemin, const char* valeur) {
  if (collecte == nullptr || chemin == nullptr) return 0;
  const char* v = valeur == nullptr ? "" : valeur;
  if (CollecteXML_Nombre(collecte, chemin) > 0) {
    // Index 1 is the first value. Its position becomes 0, so a scoped read no longer finds it.
    CollecteXML_RemplacerValeur(collecte, chemin, 1, v, 0);
  } else {
    CollecteXML_AjouterChemin(collecte, chemin);
    CollecteXML_AjouterValeur(collecte, chemin, v, 0);
  }
  return 0;
}

int32_t CollecteXML_LireValeur(CollecteXML* collecte, const char* chemin, const char* defaut,
                               char* tampon, uint64_t taille) {
  if (tampon == nullptr || taille == 0) return 0;
  const char* v = collecte != nullptr && chemin != nullptr && CollecteXML_Nombre(collecte, chemin) > 0
                      ? CollecteXML_Valeur(collecte, chemin, 1)
                      : nullptr;
  if (v == nullptr) v = defaut == nullptr ? "" : defaut;
  // A longer value is cut to leave room for the zero: "abcdef" in a buffer of 4 gives "abc" and
  // the answer 3.
  const uint64_t n = std::min<uint64_t>(std::strlen(v), taille - 1);
  std::memcpy(tampon, v, n);
  tampon[n] = '\0';
  return static_cast<int32_t>(n);
}

// ---------------------------------------------------------------------------------------------
// Entities and canonical text

int64_t Xml_DecoderEntites(char* sortie, uint64_t taille, const char* entree, uint64_t longueur) {
  if (entree == nullptr) return 0;
  uint64_t n = 0;
  // Each byte written uses up at least one byte of input, so a buffer as long as the input is
  // enough. No closing zero is added, and 0 stands for an output that does not fit as well as for
  // an empty input.
  const bool complet = decoder(std::string_view(entree, longueur), true, [&](char c) {
    if (n >= taille) return false;
    sortie[n++] = c;
    return true;
  });
  return complet ? static_cast<int64_t>(n) : 0;
}

int64_t Xml_EncoderEntites(char* sortie, uint64_t taille, const char* entree, uint64_t longueur) {
  if (entree == nullptr) return 0;
  // With 0 as the quote, both kinds of quote stay as they are. The longest replacement is "&amp;",
  // so five times the input's length is enough room.
  const std::string e = thelvane::xml::encoder_entites(std::string_view(entree, longueur), 0);
  // Tested before the copy, so a buffer that is too small is left untouched.
  if (e.size() > taille) return 0;
  std::memcpy(sortie, e.data(), e.size());
  return static_cast<int64_t>(e.size());
}

Tampon* Xml_LireFichierTexte(const char* chemin) {
  Tampon* t = NouveauTampon();
  if (t == nullptr) return nullptr;
  EtatXml& e = etat();
  e.canonique = t;
  const int resultat = ParcourirFichierXML(chemin, 0, canonique_balise, canonique_texte);
  e.canonique = nullptr;
  // The buffer is returned in this case too, with the text written before the scan stopped, so the
  // trace line is the only sign of it; null means that no buffer could be made.
  if (resultat != 1) Fen_AjouterChaine(Fen_Trace(), "\n\n>>> Invalid XML document\n");
  return t;
}
