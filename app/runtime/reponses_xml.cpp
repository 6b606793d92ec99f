// Handler sets over the XML scanner for teleservice answers.
#include "reponses_xml.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "chemins.h"
#include "encodages.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"

namespace {

namespace x = thelvane::xml;

constexpr std::size_t kLongueurCible = 63;
constexpr std::size_t kLongueurEspace = 127;
constexpr std::size_t kLongueurValeurAttribut = 2095;
constexpr std::size_t kTailleTexteFenetre = 1024;  // texts of at most 1 023 bytes
// An embedded document of an answer is a patient's document.
constexpr mode_t kModeFichierInclus = 0600;

// Progress of a content extraction. kInactif covers both the time before the target is met and the
// time after its first text; debutContenu, null or set, tells the two apart.
enum EtatContenu : int { kInactif = 0, kBaliseDebut = 1, kBaliseFin = 2 };

// State shared by the recording, extraction and rewrite handlers. The const char* members point
// into the text being scanned, so they hold only while that text lives; resultat.octets is a
// separate block owned here.
struct EtatReponses {
  x::PileNoms pile;
  std::string cible;
  const char* debutDocument = nullptr;
  ResultatExtractionXML resultat{nullptr, 0, 0};
  int etatContenu = kInactif;
  const char* debutContenu = nullptr;
  int64_t tailleContenu = 0;
  int32_t decalageEnCours = 0;  // of the occurrence being read, until it becomes the result
  const char* debutElement = nullptr;
  const char* nomElement = nullptr;  // the target start tag's name, to know an empty element
  Tampon* reecriture = nullptr;
  std::string espace;
  CollecteXML* collecte = nullptr;
};

// The scanner's handlers take no context argument, so they all reach their state through this
// single instance. Recording and extraction even use the same name stack, so their scans must not
// be interleaved.
EtatReponses& etat() {
  static EtatReponses e;
  return e;
}

void liberer_resultat(EtatReponses& e) {
  std::free(e.resultat.octets);
  e.resultat = ResultatExtractionXML{nullptr, 0, 0};
}

// Both extractions start here. The former result is freed, so a caller must have finished with it
// before the next cycle. The target is cut to 63 bytes, and null counts as an empty path.
void reinitialiser_extraction(const char* cible) {
  EtatReponses& e = etat();
  liberer_resultat(e);
  e.pile.reinitialiser();
  e.debutDocument = nullptr;
  e.etatContenu = kInactif;
  e.debutContenu = nullptr;
  e.tailleContenu = 0;
  e.decalageEnCours = 0;
  e.debutElement = nullptr;
  e.nomElement = nullptr;
  const std::string_view c = cible ? cible : "";
  e.cible.assign(c.substr(0, std::min(c.size(), kLongueurCible)));
}

// The extracted bytes become the result with their offset (a second occurrence replaces the
// first; one opened and never closed leaves the first whole, offset included). Offsets and sizes
// come from pointers of one scan; a negative or oversized span is not copied.
void copier_resultat(const char* debut, int64_t taille, int32_t decalage) {
  EtatReponses& e = etat();
  if (debut == nullptr || taille < 0 || taille > std::numeric_limits<int32_t>::max()) return;
  // The new block is obtained before the old one is freed, so a failed allocation keeps the
  // earlier result. The extra byte holds a final NUL that is not counted in the size.
  auto* bloc = static_cast<char*>(std::malloc(static_cast<std::size_t>(taille) + 1));
  if (bloc == nullptr) return;
  std::memcpy(bloc, debut, static_cast<std::size_t>(taille));
  bloc[taille] = '\0';
  std::free(e.resultat.octets);
  e.resultat.octets = bloc;
  e.resultat.taille = static_cast<int32_t>(taille);
  e.resultat.decalage = decalage;
}

int32_t decalage(const char* p) {
  const int64_t d = p - etat().debutDocument;
  return d >= 0 && d <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(d) : 0;
}

// Common start of both extractions: the document start, comments, the stack of names without
// prefix; true when the tag is the target's (the stack not yet popped for an end tag).
bool balise_cible(int debut, const char* nom, uint16_t longueurNom) {
  EtatReponses& e = etat();
  // The name follows "<" in a start tag and "</" in an end tag, hence one or two bytes back to the
  // '<'. This comes before the comment test, so a leading comment also fixes the document start.
  if (e.debutDocument == nullptr) e.debutDocument = nom - (debut ? 1 : 2);
  const std::string_view n(nom, longueurNom);
  if (x::est_commentaire(n)) return false;
  // Names go in without prefix, so a target "Envelope|Body" matches whatever prefixes the answer
  // uses.
  if (debut) e.pile.entrer(x::sans_prefixe(n));
  const std::string* chemin = e.pile.chemin();
  if (chemin && *chemin == e.cible) return true;
  // Only an end tag that is not the target's is popped here. For the target's own end tag the
  // caller must call sortir() once it has copied the result, or the following paths would be one
  // level too deep.
  if (!debut) e.pile.sortir();
  return false;
}

void enregistrer(std::string_view chemin, std::string_view valeur) {
  CollecteXML* c = etat().collecte;
  if (c == nullptr) return;
  // The position advances for each value handed over, whatever the collection does with it, so
  // positions follow the order of the scan.
  const int32_t position = c->prochainePosition++;
  CollecteXML_AjouterValeurN(c, x::chemin_sans_prefixe(chemin), valeur, position);
}

void ajouter(std::string_view s) {
  Tampon* t = etat().reecriture;
  if (t) AjouterTamponN(t, s.data(), static_cast<uint32_t>(s.size()));
}

// Each UTF-8 character as one byte, the low byte of its code.
std::string utf8_vers_octets(const char* texte) {
  // For example, the two bytes C3 A9 (U+00E9) become the single byte E9. Codes above FF lose their
  // upper bits: U+20AC becomes AC.
  std::string sortie;
  const char* p = texte;
  while (*p != '\0') sortie.push_back(static_cast<char>(Utf8_DecoderCaractere(&p) & 0xFF));
  return sortie;
}

int32_t ajouter_decode(int64_t fenetre, std::string_view texte) {
  char decode[kTailleTexteFenetre];
  // One byte of the buffer is held back, so the decoder is given a capacity of 1,023. A result of
  // zero or less adds nothing to the window.
  const int64_t n = Xml_DecoderEntites(decode, sizeof decode - 1, texte.data(), texte.size());
  if (n <= 0) return 0;
  return Fen_AjouterTexte(fenetre, decode, n);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Recording

void ReponseXML_Debut(CollecteXML* collecte) {
  // The collection is borrowed, not owned: it must outlive the scan. Its position counter is not
  // reset here.
  EtatReponses& e = etat();
  e.collecte = collecte;
  e.pile.reinitialiser();
}

int ReponseXML_Balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                      uint16_t longueurAttributs) {
  EtatReponses& e = etat();
  const std::string_view n(nom, longueurNom);
  if (x::est_commentaire(n)) return 0;
  if (!debut) {
    e.pile.sortir();
    return 0;
  }
  // Prefixes stay on the stack here, unlike in the extractions; enregistrer removes them when it
  // records the path.
  e.pile.entrer(n);
  const std::string* pile = e.pile.chemin();
  // Without a usable path nothing can be recorded, but the start tag still takes one position.
  if (pile == nullptr) {
    if (e.collecte) e.collecte->prochainePosition++;
    return 0;
  }
  const std::string& chemin = *pile;
  // Attributes are recorded before the element itself. Under "Envelope", the tag <a:Jeton id="5">
  // gives "Envelope|Jeton||id" with 5, then "Envelope|Jeton|*" with an empty value at the next
  // position.
  if (longueurAttributs > 0)
    x::pour_chaque_attribut(std::string_view(attributs, longueurAttributs), true,
                            [&](const x::Attribut& a) {
                              const std::string_view v = x::sans_guillemets(a.valeur);
                              enregistrer(chemin + "||" + std::string(a.nom),
                                          v.substr(0, std::min(v.size(), kLongueurValeurAttribut)));
                              return true;
                            });
  enregistrer(chemin + "|*", {});
  return 0;
}

int ReponseXML_Texte(const char* texte, uint32_t longueur) {
  EtatReponses& e = etat();
  if (const std::string* chemin = e.pile.chemin())
    enregistrer(*chemin, std::string_view(texte, longueur));
  else if (e.collecte)
    e.collecte->prochainePosition++;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Extractions

const ResultatExtractionXML* ExtraitXML_Resultat() { return &etat().resultat; }

void ExtraitXML_ContenuDebut(const char* cible) { reinitialiser_extraction(cible); }

// The start tag only arms the extraction; ExtraitXML_ContenuTexte then sets the bounds, and the
// end tag copies what lies between them.
int ExtraitXML_ContenuBalise(int debut, const char* nom, uint16_t longueurNom, const char*,
                             uint16_t) {
  EtatReponses& e = etat();
  if (!balise_cible(debut, nom, longueurNom)) return 0;
  if (debut) {
    e.etatContenu = kBaliseDebut;
    e.debutContenu = nullptr;
    e.tailleContenu = 0;
    return 0;
  }
  e.etatContenu = kBaliseFin;
  // When no text was reported since the start tag, the start is still null and copier_resultat
  // leaves the earlier result as it is.
  copier_resultat(e.debutContenu, e.tailleContenu, e.decalageEnCours);
  e.pile.sortir();
  return 0;
}

// The first text after the target's start tag fixes the start and the offset. Each later one moves
// the end to its own first byte, which takes in the child tags passed on the way: a start at
// offset 120 and later texts at 150 and 200 give a size of 80. After the end tag the state is
// kBaliseFin, and texts change nothing.
int ExtraitXML_ContenuTexte(const char* texte, uint32_t) {
  EtatReponses& e = etat();
  if (e.etatContenu == kBaliseDebut) {
    e.debutContenu = texte;
    e.tailleContenu = 0;
    e.decalageEnCours = decalage(texte);
    e.etatContenu = kInactif;
  } else if (e.etatContenu == kInactif && e.debutContenu != nullptr) {
    e.tailleContenu = texte - e.debutContenu;
  }
  return 0;
}

// Frees the bytes that ExtraitXML_Resultat exposes, so they must be used or copied before this
// call.
void ExtraitXML_ContenuFin() { liberer_resultat(etat()); }

void ExtraitXML_ElementDebut(const char* cible) { reinitialiser_extraction(cible); }

int ExtraitXML_ElementBalise(int debut, const char* nom, uint16_t longueurNom, const char*,
                             uint16_t) {
  EtatReponses& e = etat();
  if (!balise_cible(debut, nom, longueurNom)) return 0;
  if (debut) {
    e.debutElement = nom - 1;
    // Kept as an address, not as text: the end handler compares pointers, which tells an empty
    // element from an ordinary end tag bearing the same name.
    e.nomElement = nom;
    e.decalageEnCours = decalage(e.debutElement);
    return 0;
  }
  if (e.debutElement != nullptr) {
    // Through the '>' of "</name>"; an empty-element tag (its end reported with the start tag's
    // own name) ends at the '>' of its "/>", which the scan found before reporting it.
    const char* fin = nom + longueurNom;
    if (nom == e.nomElement)
      while (*fin != '>') ++fin;
    // The size includes the final '>'. For <S>x</S> the end name is followed directly by '>',
    // giving 8 bytes; for <S a="1"/> the loop above walks from the name to the '>' and gives 10.
    copier_resultat(e.debutElement, fin + 1 - e.debutElement, e.decalageEnCours);
  }
  e.debutElement = nullptr;
  e.nomElement = nullptr;
  e.pile.sortir();
  return 0;
}

// The tag addresses alone delimit the element, so texts need no handling.
int ExtraitXML_ElementTexte(const char*, uint32_t) { return 0; }

void ExtraitXML_ElementFin() { liberer_resultat(etat()); }

int ExtraitXML_Retirer(const char* contenu, int32_t tailleContenu, int32_t decalageContenu,
                       int32_t decalageElement, int32_t tailleElement, Tampon* sortie) {
  if (sortie == nullptr) return 0;
  AffecterTamponN(sortie, "", 0);
  // Converts the element's offset to one within the content, in 64 bits so that neither this
  // subtraction nor the sum below can overflow. With content at 120 of size 200 and an element at
  // 150 of size 40, relatif is 30 and apres 70: the first 30 and last 130 bytes are kept. An
  // element that starts before the content gives a negative value and is refused.
  const int64_t relatif = static_cast<int64_t>(decalageElement) - decalageContenu;
  if (contenu == nullptr || tailleContenu < 0 || tailleElement < 0 || relatif < 0 ||
      relatif + tailleElement > tailleContenu)
    return 0;
  const int64_t apres = relatif + tailleElement;
  if (AffecterTamponN(sortie, contenu, static_cast<uint32_t>(relatif)) == nullptr ||
      AjouterTamponN(sortie, contenu + apres, static_cast<uint32_t>(tailleContenu - apres)) == nullptr)
    return 0;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Namespace rewrite

void ReecritureXML_Debut(const char* espace) {
  EtatReponses& e = etat();
  // Releases the output of a cycle that was not closed by ReecritureXML_Fin.
  LibererTampon(e.reecriture);
  e.reecriture = NouveauTampon();
  const std::string_view s = espace ? espace : "";
  e.espace.assign(s.substr(0, std::min(s.size(), kLongueurEspace)));
}

int ReecritureXML_Balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                         uint16_t longueurAttributs) {
  EtatReponses& e = etat();
  const std::string_view n(nom, longueurNom);
  // Comments are dropped from the rewritten text.
  if (x::est_commentaire(n)) return 0;
  ajouter(debut ? "<" : "</");
  ajouter(n);
  // The stored namespace doubles as a marker: it is cleared once written, so later tags get no
  // declaration. For a first element "ds:Signature" the text before the colon gives xmlns:ds.
  if (!e.espace.empty()) {
    ajouter(" xmlns:");
    ajouter(n.substr(0, std::min(n.find(':'), n.size())));
    ajouter("=\"");
    ajouter(e.espace);
    ajouter("\"");
    e.espace.clear();
  }
  if (debut && longueurAttributs > 0)
    x::pour_chaque_attribut(std::string_view(attributs, longueurAttributs), true,
                            [](const x::Attribut& a) {
                              // Seven characters means at least one after "xmlns:". A default
                              // declaration, plain "xmlns", does not match and is written back.
                              if (a.nom.size() >= 7 && a.nom.substr(0, 6) == "xmlns:") return true;
                              ajouter(" ");
                              ajouter(a.nom);
                              if (a.avecEgal) {
                                ajouter("=");
                                // The value still has the quotes it was read with, so none are
                                // added.
                                ajouter(a.valeur);
                              }
                              return true;
                            });
  ajouter(">");
  return 0;
}

int ReecritureXML_Texte(const char* texte, uint32_t longueur) {
  ajouter(std::string_view(texte, longueur));
  return 0;
}

// The buffer stays owned by the state and is freed by ReecritureXML_Fin, so the caller must take
// its contents first.
Tampon* ReecritureXML_Sortie() { return etat().reecriture; }

void ReecritureXML_Fin() {
  EtatReponses& e = etat();
  LibererTampon(e.reecriture);
  e.reecriture = nullptr;
  e.espace.clear();
}

// ---------------------------------------------------------------------------------------------
// Text output

int32_t Fen_AjouterUtf8(int64_t fenetre, const char* texte) {
  if (texte == nullptr) return 0;
  const std::string octets = utf8_vers_octets(texte);
  return Fen_AjouterTexte(fenetre, octets.data(), static_cast<int64_t>(octets.size()));
}

// Decodes entities only; the other bytes are not converted from UTF-8.
int32_t Fen_AjouterXml(int64_t fenetre, const char* texte) {
  if (texte == nullptr) return 0;
  return ajouter_decode(fenetre, texte);
}

int32_t Fen_AjouterUtf8Xml(int64_t fenetre, const char* texte) {
  // Longer texts are refused whole. Conversion writes one byte per character, so a text accepted
  // here still fits the decoding buffer afterwards.
  if (texte == nullptr || std::strlen(texte) >= kTailleTexteFenetre) return 0;
  // UTF-8 is reduced to single bytes first, and entities are decoded on the result, so characters
  // produced by entities do not pass through the UTF-8 decoder.
  return ajouter_decode(fenetre, utf8_vers_octets(texte));
}

// ---------------------------------------------------------------------------------------------
// Embedded documents

int EnregistrerFichierInclus(int64_t fenetre, const char* reference, const char* nom,
                             const void* donnees, uint64_t longueur, int32_t index) {
  // The name must stay beside the answer: a bare file name only.
  if (nom == nullptr || !Chemin_NomSimple(nom)) return 0;
  std::string chemin;
  if (reference != nullptr) {
    const std::string_view r(reference);
    // Only the last three characters go, so the dot of an extension stays: "/d/rep.xml" with
    // "doc.pdf" gives "/d/rep.doc.pdf". A null reference, or one of three characters or fewer,
    // leaves the bare name, relative to the current directory.
    if (r.size() > 3) chemin.assign(r.substr(0, r.size() - 3));
  }
  chemin.append(nom);
  namespace pf = thelvane::plateforme;
  // Null data counts as an empty document, whatever length was passed.
  const std::string_view contenu(static_cast<const char*>(donnees), donnees ? longueur : 0);
  pf::remplacer_fichier(chemin, contenu, pf::mode_sous_masque(kModeFichierInclus));
  Fen_AjouterChaine(fenetre, "\nFichier_inclus = ");
  Fen_AjouterChaine(fenetre, chemin.c_str());
  char cle[32] = "Inclus";
  // An index of 3 gives the key "Inclus3"; zero or a negative index keeps plain "Inclus". The
  // longest key, with ten digits, takes 17 bytes with its terminator.
  if (index >= 1) std::snprintf(cle, sizeof cle, "Inclus%d", static_cast<int>(index));
  WritePrivateProfileString("Output", cle, chemin.c_str(), Chemin_ProfilPrincipal());
  return 1;
}
