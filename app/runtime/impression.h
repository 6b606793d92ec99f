#pragma once
// Printing: a text window printed page by page, or pages drawn by a handler, into a PDF file
// (document_pdf.h); and the report runner that fills the scratch window -1 and prints it.
//
// File names:
//   - ImprimerDocumentPDF: "<interface directory>/Document.pdf";
//   - ImprimerFenetrePDF, ImprimerPagesPDF: in the prints directory (key "Impressions" of
//     section "Répertoires" of the main profile, default the interface directory, without a
//     final '/'): prefix "_" name "_" first name "_" birth date "_" registration number "_" date
//     of the day ".pdf", the fields being those of the current beneficiary; the birth date (up to
//     12 characters) and the date of the day (key "Date_du_jour" of "Paramètres", default today
//     "JJ/MM/AA", up to 8 characters) have their 3rd and 6th characters replaced by blanks. A '/'
//     or '\' that a field would bring into the name is written as a blank: the name stays a bare
//     file name of the prints directory. When a file of that name is there already, the print
//     goes to the first free "<name>_<n>.pdf" (n from 2): no print replaces another's file.
#include <cstddef>
#include <cstdint>

#include "document_pdf.h"

// Prints the window into "Document.pdf" of the interface directory; mode odd = small layout.
// 1 written, 0 not, or RemplirPagePDF's -1 / -2 (nothing written).
int32_t ImprimerDocumentPDF(int64_t fenetre, int32_t mode);
// Prints the window into the prints directory under the composed name. Results as above.
int32_t ImprimerFenetrePDF(int64_t fenetre, const char* prefixe, int32_t mode);

// Draws one page of `doc` through the content operations or the drawing redirect; the page size
// is given in half-millimetres (420 x 594). Above 0 when another page follows.
using PagePDF_Fonction = int32_t (*)(DocumentPDF* doc, void* argument, int32_t largeur,
                                     int32_t hauteur);
// Normal layout; each page is drawn with the drawing target flag at 1. 1 written, 0 not.
int32_t ImprimerPagesPDF(const char* prefixe, PagePDF_Fonction fonction, void* argument);

// The prints file name "<prints directory>/<composed name>" for `prefixe` (the name of the first
// print of that name; later ones are numbered as above).
void Impression_CheminFichier(const char* prefixe, char* tampon, std::size_t taille);

// ---------------------------------------------------------------------------------------------
// Report runner.

using Rapport_Fonction = void (*)(int64_t fenetre);
using Rapport_Rappel = void (*)();

// Records the functions, sets the report-runner flag (never cleared), opens the scratch window
// -1, calls the filler on it, prints it (prefix "Tab", small layout) except in
// Rapport_ExecuterSansImpression, calls the after-function when given, closes the window; 1.
// The title, menu name and callback are recorded only.
int32_t Rapport_Executer(Rapport_Fonction remplir);
int32_t Rapport_ExecuterAvecSuite(Rapport_Fonction remplir, const char* titre, const char* menu,
                                  Rapport_Fonction apres, Rapport_Rappel rappel);
int32_t Rapport_ExecuterSansImpression(Rapport_Fonction remplir, const char* titre,
                                       const char* menu, Rapport_Fonction apres,
                                       Rapport_Rappel rappel);
// Opens the window and calls the recorded filler on it; 1.
int32_t Rapport_Remplir(int64_t fenetre);
// Calls the recorded after-function on the window and closes it; 1.
int32_t Rapport_Terminer(int64_t fenetre);
// 1 once a report runner has run in this process.
int Rapport_EnCours();

// FOR TESTS ONLY: forgets the recorded functions and clears the report-runner flag.
void Rapport_ReinitialiserPourTests();
