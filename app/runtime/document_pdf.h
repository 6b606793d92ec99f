#pragma once
// The PDF writer. Every printout of the application is a minimal PDF 1.7 document built in
// memory (one text for the file, one content stream per page) and written in one go.
//
// Object layout of a document of n pages, each object being "<k> 0 obj\n", its dictionary lines
// (each beginning with a tab) and "endobj\n":
//   1 catalog, 2 outlines, 3 procedure set, 4 page tree,
//   5 .. 4+n the pages, 5+n .. 4+2n their content streams, 5+2n the font (Helvetica,
//   WinAnsiEncoding: text bytes are Windows-1252 and are written as they are).
// The cross-reference section lists the header offset of every object, 20 bytes per entry.
//
// Printing coordinates: an A4 page in millimetres (210 x 297), y counted downward in the
// text-window grid and turned into PDF's upward y as 297 - y; in mode 'm' every coordinate is
// multiplied by 3, the page box being 630 x 891. Grid values are in half-millimetres.
//
// Text-window control codes (0xFF then a code byte, inside a line); operand bytes hold digits
// offset by 32, a 2-byte operand being d1 + 224 x d2 (low digit first); an x operand counts halves
// of the character width, a y operand quarters of the line height:
//   200, 211 / 201, 212   move the current position           x, y: 1 byte / 2 bytes
//   202 / 203             line to the given position (current) x, y: 1 byte / 2 bytes
//   213 / 214             rectangle from the current position x, y: 1 byte / 2 bytes
//   128 / 133             text cursor forward to a column     x: 1 byte / 2 bytes
//   129 / 134             text cursor to the next tab stop     width: 1 byte / 2 bytes
//   130, 131              attribute off / on (nothing in the PDF)
//   178 at a line start   page break (the line is not printed)
//   any other             skipped with its 0xFF
//
// The current document, current page, printing parameters and current position are
// process-wide and unguarded: one print at a time, on the worker thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr int32_t kPdfPagesMaximum = 99;
inline constexpr int32_t kPdfTaillePoliceMaximum = 96;
inline constexpr unsigned char kPdfCodeControle = 0xFF;
inline constexpr unsigned char kPdfSautDePage = 0xB2;  // 178

// One page: its content stream text ("stream\n", the operations, "\nendstream\n"), absent until
// the page's stream is begun.
struct PagePDF {
  std::optional<std::string> flux;
  bool terminee = false;  // "\nendstream\n" appended: nothing more may be drawn on it
};

struct DocumentPDF {
  std::vector<PagePDF> pages;     // one slot per page
  std::string texte;              // the whole file text being built
  std::vector<uint32_t> offsets;  // header offset of each object, by object number (0: none)
  int32_t nombre_pages = 1;       // at most kPdfPagesMaximum
  int32_t numero_objet = 1;       // the number of the last object begun
  int32_t nombre_polices = 0;
  int32_t offset_xref = 0;  // text length when the cross-reference section starts
  bool echec = false;       // a growth failed: the document cannot be completed
};

// ---------------------------------------------------------------------------------------------
// Document building. Each answers the document so that calls chain; a document whose memory
// could not grow is released and null answered (null in, null out).

DocumentPDF* NouveauDocumentPDF();
DocumentPDF* EcrireHeaderPDF(DocumentPDF* doc);
// Open action and page layout are indexes into "/Fit", "/FitH null", "/SinglePage",
// "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"; layout 0 means 3 ("/OneColumn").
DocumentPDF* EcrireCatalogPDF(DocumentPDF* doc, int32_t action, int32_t disposition);
DocumentPDF* EcrireOutlinesPDF(DocumentPDF* doc);
DocumentPDF* EcrireProcSetPDF(DocumentPDF* doc);
// Page n from 1: makes it the current page and begins its stream with "stream\n".
DocumentPDF* DebutFluxPagePDF(DocumentPDF* doc, int32_t page);
// Ends page n's stream; the current page goes back to 0.
DocumentPDF* FinFluxPagePDF(DocumentPDF* doc, int32_t page);
// One more page; refused (nothing added, messages written) beyond kPdfPagesMaximum pages.
DocumentPDF* AjouterPagePDF(DocumentPDF* doc);
// Page tree, page objects and stream objects. Letter 'm': media box 630 x 891, 'u': 612 x 792,
// any other: no media box.
DocumentPDF* EcrirePagesPDF(DocumentPDF* doc, int32_t polices, char format);
// A font object named by its first 3 characters of `ressource`.
DocumentPDF* AjouterPolicePDF(DocumentPDF* doc, const char* police, const char* ressource);
DocumentPDF* EcrireXrefPDF(DocumentPDF* doc);
DocumentPDF* EcrireTrailerPDF(DocumentPDF* doc);
DocumentPDF* EcrireStartxrefPDF(DocumentPDF* doc);
// Writes the text to `chemin` through a temporary file renamed over it (0600 under the process
// mask: printouts hold patients' data) and releases the document in every case. 1 written, 0
// not ("Impossible d'ouvrir le fichier final en ecriture" on the standard output).
int32_t EnregistrerDocumentPDF(DocumentPDF* doc, const char* chemin);
// Releases a document without writing it (a print abandoned half-way).
void LibererDocumentPDF(DocumentPDF* doc);

// ---------------------------------------------------------------------------------------------
// Content operations: page from 1, or 0 for the current page; mode 'm' multiplies every
// coordinate by 3; colours are PDF colour operands such as "0 0 0". 1 drawn, 0 not (no such page,
// its stream not begun or already ended, memory, or a font size above 96 for text).

int32_t TracerLignePDF(DocumentPDF* doc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t page, const char* couleur, char mode);
int32_t TracerRectanglePDF(DocumentPDF* doc, int32_t x, int32_t y, int32_t largeur, int32_t hauteur,
                           int32_t page, const char* couleur, char mode);
// The text is written as a PDF literal string: '(', ')' and '\' are escaped (and CR written as
// "\r"), every other byte as it stands (WinAnsiEncoding). The size is not scaled by the mode.
int32_t EcrireTextePDF(DocumentPDF* doc, int32_t x, int32_t y, const char* police, int32_t taille,
                       const char* texte, int32_t page, const char* couleur, char mode);

// ---------------------------------------------------------------------------------------------
// Printing state and text-window rendering.

// The printing parameters, in half-millimetres unless said.
struct ParametresImpression {
  int32_t largeur_caractere;  // 5 normal, 3 small
  int32_t hauteur_ligne;      // 12, 8
  int32_t diviseur;           // 2: half-millimetres to millimetres
  int32_t taille_police;      // 12, 8 (PDF text size)
  int32_t lignes_par_page;    // 50, 70
};

// Sets the parameters for a mode: odd = small, even = normal.
void Impression_DefinirMode(int32_t mode);
const ParametresImpression& Impression_Parametres();

// The document that the print operations and the drawing redirect write into (null: none).
void DocumentPDF_DefinirCourant(DocumentPDF* doc);
DocumentPDF* DocumentPDF_Courant();

// Renders the window's lines from `premiere` into the current page of `doc` (which becomes the
// current document): at most lines-per-page - 1 lines, fewer when a line starting with 0xFF 0xB2
// comes (not drawn). The index of the first line of the next page, 0 when the window is
// finished, -1 when the window does not exist, -2 when its memory cannot be reached.
int32_t RemplirPagePDF(int64_t fenetre, DocumentPDF* doc, int32_t premiere);

// Renders one text-window line (`longueur` bytes) into the current page of the current document,
// interpreting the control codes; x start, y offset and origins in half-millimetres. The total
// horizontal advance.
int32_t EcrireLignePDF(int32_t debut_x, int32_t decalage_y, int32_t origine_x, int32_t origine_y,
                       const char* ligne, int32_t longueur);

// The width of `caracteres` characters and the line height, in half-millimetres.
void TailleTextePDF(int32_t caracteres, int32_t* largeur, int32_t* hauteur);

// FOR TESTS ONLY: normal parameters, no current document, current page and position 0.
void DocumentPDF_ReinitialiserPourTests();
