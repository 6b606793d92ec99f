#pragma once
// The printed care sheets: the FSE duplicate, the DRE duplicate and the care-sheet (quote) print,
// each a page callback of ImprimerPagesPDF whose argument is the print layout record; and the
// layout files that place every item on the page.
//
// Layout file: "Imprim.par" (duplicates) or "Imprim2.par" (care-sheet print) of the application
// folder, else the main profile, same sections and keys. Values are non-negative integers,
// millimetres of an A4 sheet unless [DuplicataEchelle] says otherwise:
//   [DuplicataOrigine] x, y (0, 0)     added to every x and y (not to cx, cy, dy)
//   [DuplicataEchelle] cx, cy (210, 297) the extent of the layout's coordinates: an x or cx
//                                      becomes value × page width / cx, a y or cy value × page
//                                      height / cy (64-bit product, truncated, origin first).
//                                      A cx or cy of 0 (or not a number) would divide by zero:
//                                      210, respectively 297, is taken instead.
//   [DuplicataPolice] Taille, dx, dy (12, 6, 12) and every column's dy: divided by 3 first,
//                                      then scaled like a y: font size, char advance, line
//                                      height, the column's line step
//   [DuplicataTableActes] NbLignes (10) act lines per page, not scaled
//   [DuplicataPS], [DuplicataBNF] ... the boxes, points and columns of the sheet (defaults in
//                                      impressions_facture.cpp, one table per layout)
//   [Paramètres] DuplicataMention, DuplicataFSETitres, DuplicataPS: O/N (O)
// The laboratory layout (duplicates of a laboratory practitioner) reads fewer keys and fixes its
// font, advance, line steps and 24 lines per page.
#include <cstdint>

#include "dessin_feuille.h"
#include "document_pdf.h"

// The process-wide print layout, refilled from its layout file at the start of every page.
DispositionFeuille& DispositionFeuille_Impression();

// Page callbacks (argument: the DispositionFeuille to fill and draw with). 1 when another page
// follows, else 0.
int32_t Duplicata_PageFSE(DocumentPDF* doc, void* disposition, int32_t largeur, int32_t hauteur);
int32_t Duplicata_PageDRE(DocumentPDF* doc, void* disposition, int32_t largeur, int32_t hauteur);
int32_t Duplicata_PageDevis(DocumentPDF* doc, void* disposition, int32_t largeur,
                            int32_t hauteur);

// Fills the standard layout from `fichier` (a bare name of the application folder: "Imprim.par"
// or "Imprim2.par"); nothing when the reference width is below 1.
void Duplicata_LireDisposition(DispositionFeuille& d, int32_t reference_largeur, int32_t largeur,
                               int32_t reference_hauteur, int32_t hauteur, const char* fichier);
// Fills the laboratory layout from "Imprim.par".
void Duplicata_LireDispositionLabo(DispositionFeuille& d, int32_t reference_largeur,
                                   int32_t largeur, int32_t reference_hauteur, int32_t hauteur);

// The fixed texts around the form; each 0.
int32_t Duplicata_TitresFSE(const DispositionFeuille& d, const char* fichier);
int32_t Duplicata_TitresDRE(const DispositionFeuille& d);
int32_t Duplicata_TitresDRELabo(const DispositionFeuille& d);
int32_t Duplicata_MentionLabo(const DispositionFeuille& d);

// The main window's layout record in the sheet's terms, built from the window's own layout
// values (resource table and main profile, origin included).
struct MiseEnPage;
DispositionFeuille DispositionFeuille_Ecran(const MiseEnPage& m);

// Installs the main window's invoice display (its care sheet drawn with the screen layout).
void ImpressionsFacture_Installer();
