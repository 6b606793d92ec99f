#pragma once
// Template engine of the local web server: a template (HTML/XML, JSON lines or text lines) is
// copied while its placeholders take values of profile files, the text of a command result,
// included files and rows of the list table, with conditional blocks and repeated rows.
//
// Placeholders: "%" type name, type one of "#" "/" "@" "_"; the name is made of digits, ASCII
// letters, à â ç è é ê ô ù (Windows-1252), "/" and "_".
//   %#ifdef %#else %#endif      conditional block, decided by the next %/ value
//   %#<n>                       column n of the list table's current row
//   %_1 data text  %_2 row number  %_3 row parity
//   %@<name>                    file of the interface directory (bare names only), removed
//   %/key  %/section/key  %/file/section/key[/start[/end]]   profile values
#include <cstddef>
#include <cstdint>

#include "conteneurs.h"

// Expands a template into a new buffer; null when the template cannot be read.
Tampon* Web_GenererPage(const char* chemin_modele, const char* donnees);
// The template of that bare name in the Pages directory, with an empty data text.
Tampon* Web_GenererPageNommee(const char* nom);
// The answer page of a command result (letters and text).
Tampon* Web_CheminTemplate(const char* resultat);
// The page written as Export.html; null when the template is missing.
Tampon* Web_PageExport(const char* resultat);
// The value of a "%/" placeholder path ("/K", "/S/K", "/F/S/K[/start[/end]]").
int32_t Web_LireValeur(const char* chemin, char* sortie, uint32_t taille);

// The three template names of the last command started by URL (nominal, alternative, error);
// null or empty clears one. Names are bare file names of the Pages directory.
void Web_DefinirModeles(const char* nominal, const char* alternatif, const char* erreur);

// Writes a JSON body into profile files of the interface directory: {"P":{"S":{"K":"v"}}}
// rewrites P.par with K=v in section S. 1 on success, 0 when the text is not a JSON object
// of that shape (nothing written for a file whose object is malformed).
int Web_JsonVersPar(const char* texte, uint64_t longueur);

// The page-template hook of the result writer (ServicesCommande::developper_modele).
int64_t Web_DevelopperModele(const char* chemin_modele, const char* texte, char* sortie,
                             std::size_t taille);
// Installs Web_DevelopperModele into the command services.
void Web_InstallerModeles();

// ---------------------------------------------------------------------------------------------
// Teleservice request templates: the same scan with "%#body"/"%#include" (the request's body),
// "%#include/<name>" (an XML file of the teleservice directory, else of the application
// folder), "%#break<text>" (the text), "%/" through Teleservice_LireValeur; no loops, no
// columns, "%_n" gives nothing.

// The answer walk's path handler: the element path ("\a\b", with "@name" for an attribute)
// and the value.
using Teleservice_FonctionChemin = void (*)(const char* chemin, const char* valeur);
// The running call: its section ("/key" paths), the teleservice directory, the body text and
// the path handler of the answer walk.
void Teleservice_DefinirContexte(const char* section, const char* repertoire, const char* corps,
                                 Teleservice_FonctionChemin fonction);
// A value for a request: the section of the call for "/key", the teleservice directory's file
// for "/file/section/key"; an empty value is read again under folded names (è é ê to e, à to a);
// "JJ/MM/AAAA" becomes "AAAA-MM-JJ"; the result is UTF-8.
int32_t Teleservice_LireValeur(const char* chemin, char* sortie, uint32_t taille);
// Appends the expansion of a text to `sortie`; 1.
int Teleservice_ExpanserTexte(const char* texte, uint64_t longueur, Tampon* sortie);
// Expands an XML request template (elements and texts) into a new buffer; null when unreadable.
Tampon* Teleservice_GenererRequete(const char* chemin_modele);
// Answer walk: XML scan handlers building the element path (31 levels of 31 bytes at most).
void Teleservice_DebutReponse();
int Teleservice_CheminElement(int debut, const char* nom, uint16_t longueurNom,
                              const char* attributs, uint16_t longueurAttributs);
int Teleservice_CheminTexte(const char* texte, uint32_t longueur);
// Path handler writing key Action of section Standard once per answer: value ":" path without
// its first character and its last six.
void Teleservice_NoterAction(const char* chemin, const char* valeur);

// The n-th non-null value of a prefixed path within the collection's scope; null when fewer.
struct CollecteXML;
const char* CollecteXML_NiemeValeurSansPrefixe(CollecteXML* collecte, const char* chemin,
                                               int32_t n);

// Test seam: forget the cached loop element names and the stored template names.
void Web_ReinitialiserModelesPourTests();
