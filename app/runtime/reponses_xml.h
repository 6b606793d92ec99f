#pragma once
// Handler sets over the XML scanner for teleservice answers: recording into the answer reader's
// CollecteXML with namespace-insensitive paths, content and element extraction at a path (with
// offsets from the document start, so an element such as a signature can be cut out of its
// parent's content), a namespace rewrite of an extracted fragment, text output with UTF-8 and
// entity decoding, and the saving of an embedded document.
//
// One set runs at a time; the state is process-wide. A cycle: reset (the ...Debut operation),
// one scan, use of the result, release (the ...Fin operation).
#include <cstdint>

#include "conteneurs.h"
#include "xml.h"

// Recording: every path with its names' prefixes removed; every start tag records an empty
// value under "<path>|*", attributes under "<path>||<name>", texts under the element path.
// ReponseXML_Debut sets the collection recorded into and the depth to -1.
void ReponseXML_Debut(CollecteXML* collecte);
int ReponseXML_Balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                      uint16_t longueurAttributs);
int ReponseXML_Texte(const char* texte, uint32_t longueur);

// Extraction results: a new block (null and size 0 when the target was not found), the offset of
// the extracted bytes from the document's first '<'.
struct ResultatExtractionXML {
  char* octets;
  int32_t taille;
  int32_t decalage;
};
const ResultatExtractionXML* ExtraitXML_Resultat();

// Content: the bytes between the start tag's end (blanks, CR and LF skipped) and the last text
// before the end tag of the element at the target path (names without prefix).
void ExtraitXML_ContenuDebut(const char* cible);
int ExtraitXML_ContenuBalise(int debut, const char* nom, uint16_t longueurNom,
                             const char* attributs, uint16_t longueurAttributs);
int ExtraitXML_ContenuTexte(const char* texte, uint32_t longueur);
void ExtraitXML_ContenuFin();
// Element: from the start tag's '<' through the byte after the end tag's name.
void ExtraitXML_ElementDebut(const char* cible);
int ExtraitXML_ElementBalise(int debut, const char* nom, uint16_t longueurNom,
                             const char* attributs, uint16_t longueurAttributs);
int ExtraitXML_ElementTexte(const char* texte, uint32_t longueur);
void ExtraitXML_ElementFin();

// The content with an element taken out, both located by their offsets from the same document
// start: `sortie` gets the content bytes before and after the element. 1, or 0 (sortie left
// empty) when the element does not lie within the content.
int ExtraitXML_Retirer(const char* contenu, int32_t tailleContenu, int32_t decalageContenu,
                       int32_t decalageElement, int32_t tailleElement, Tampon* sortie);

// Namespace rewrite: the first element gets ' xmlns:<its prefix>="<espace>"', every
// "xmlns:..." attribute is dropped, the rest is written back (empty elements with an end tag).
void ReecritureXML_Debut(const char* espace);
int ReecritureXML_Balise(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                         uint16_t longueurAttributs);
int ReecritureXML_Texte(const char* texte, uint32_t longueur);
// The rewrite's output (null outside a cycle).
Tampon* ReecritureXML_Sortie();
void ReecritureXML_Fin();

// Text output to a text window.
int32_t Fen_AjouterUtf8(int64_t fenetre, const char* texte);
int32_t Fen_AjouterXml(int64_t fenetre, const char* texte);
int32_t Fen_AjouterUtf8Xml(int64_t fenetre, const char* texte);

// Saves an embedded document beside the reference file (its last three characters give way to
// `nom`, a bare file name), notes "\nFichier_inclus = <path>" in the window and the path as key
// "Inclus" / "Inclus<index>" of section "Output" of the application profile. 1, or 0 when the
// name is not a bare file name (nothing written).
int EnregistrerFichierInclus(int64_t fenetre, const char* reference, const char* nom,
                             const void* donnees, uint64_t longueur, int32_t index);
