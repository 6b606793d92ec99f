/*
 * Builds a PDF as one growing string with the offset of each object, draws pages into separate
 * streams, and saves the result in one write. The builders must run in file order: header, objects
 * 1 to 3, pages, fonts, cross-reference, trailer, then startxref, because offsets and object
 * numbers are fixed as text is appended. Page streams must be filled before EcrirePagesPDF copies
 * them into the file. A failed allocation marks the document, and the builder in progress then
 * releases it and answers null, which later builders pass on. Text-window lines are decoded into
 * drawing operations on the current page, through process-wide printing state.
 */
#include "document_pdf.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "cp1252.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

// RemplirPagePDF draws one line fewer than the last field. In normal mode 49 lines x 12 = 588
// half-millimetres = 294 mm, which fits the 297 mm page, so height and line count must change
// together.
constexpr ParametresImpression kNormal{5, 12, 2, 12, 50};
constexpr ParametresImpression kPetit{3, 8, 2, 8, 70};

// The page is 297 mm high; PDF's y goes upward.
constexpr int32_t kHauteurPageMm = 297;
// Objects 1 to 4 have fixed numbers. The catalog text "5 0 R" and the font numbering in
// EcrirePagesPDF repeat this 5 literally and must follow any change.
constexpr int32_t kPremierObjetPage = 5;
constexpr const char* kNoir = "0 0 0";

// One table serves both the open action and the page layout. Callers pass indexes, so reordering
// it changes the meaning of their arguments and of the default layout 3.
constexpr std::array<const char*, 6> kVues = {"/Fit",       "/FitH null",     "/SinglePage",
                                              "/OneColumn", "/TwoColumnLeft", "/TwoColumnRight"};

// Positions are held in half-millimetres without the origins, which are added only when something
// is drawn. The document pointer is borrowed: replacing it frees nothing.
struct EtatImpression {
  ParametresImpression parametres = kNormal;
  DocumentPDF* courant = nullptr;
  int32_t page_courante = 0;  // index of the page that page 0 designates
  int32_t position_x = 0;     // current position of the control codes, kept across lines
  int32_t position_y = 0;
};

EtatImpression& etat() {
  static EtatImpression e;
  return e;
}

// Flushed at once, so the message is out even if the process stops soon after while standard
// output is buffered.
void message(const char* texte) {
  std::fputs(texte, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Every growth of the document goes through these; a failure marks the document and is told
// once, with the message of the buffer that could not grow.
void marquer_echec(DocumentPDF& doc, const char* texte) {
  if (!doc.echec) message(texte);
  doc.echec = true;
}

void echec_tampon(DocumentPDF& doc) {
  marquer_echec(doc, "ReallouerTamponPDF - Erreur de réallocation chaine tampon"_w1252.c_str());
}

// Does nothing once the document has failed, so a builder can chain its appends without testing
// each one and let suite() decide at the end.
void ajouter(DocumentPDF& doc, std::string_view morceau) {
  if (doc.echec) return;
  try {
    doc.texte.append(morceau);
  } catch (const std::bad_alloc&) {
    echec_tampon(doc);
  }
}

// The attribute makes the compiler check the arguments against the format, as it does for printf.
std::string formater(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formater(const char* format, ...) {
  // Output beyond 127 characters is cut. Text of free length, such as the printed text or a font's
  // base name, is therefore appended separately instead of being formatted here.
  std::array<char, 128> tampon{};
  va_list args;
  va_start(args, format);
  std::vsnprintf(tampon.data(), tampon.size(), format, args);
  va_end(args);
  return tampon.data();
}

// Begins object `numero`: records its header offset and writes its header line.
void commencer_objet(DocumentPDF& doc, int32_t numero) {
  if (doc.echec) return;
  try {
    // Numbers jumped over get offset 0, which EcrireXrefPDF reads as "never written".
    if (doc.offsets.size() <= static_cast<std::size_t>(numero)) doc.offsets.resize(numero + 1, 0);
  } catch (const std::bad_alloc&) {
    marquer_echec(doc,
                  "ReallouerOffsetsPDF - Erreur de réallocation tableau offsets"_w1252.c_str());
    return;
  }
  // Taken before the header line is appended, so that it points at the first digit of the object
  // number. Inserting text earlier in the file afterwards would make it wrong.
  doc.offsets[numero] = static_cast<uint32_t>(doc.texte.size());
  doc.numero_objet = numero;
  ajouter(doc, formater("%d 0 obj\n", numero));
}

void finir_objet(DocumentPDF& doc) { ajouter(doc, "endobj\n"); }

// A builder's end: a document that could not grow is released.
DocumentPDF* suite(DocumentPDF* doc) {
  // Callers must keep the returned pointer and drop the one they passed in, since that document
  // may just have been freed.
  if (doc != nullptr && doc->echec) {
    LibererDocumentPDF(doc);
    return nullptr;
  }
  return doc;
}

// The stream of page p (from 1, 0 = current) when it may be drawn on.
std::string* flux_ouvert(DocumentPDF* doc, int32_t page) {
  if (doc == nullptr || doc->echec) return nullptr;
  // Page 1 gives index 0. A negative page gives a negative index and is refused just below.
  const int32_t index = page == 0 ? etat().page_courante : page - 1;
  if (index < 0 || static_cast<std::size_t>(index) >= doc->pages.size()) return nullptr;
  PagePDF& p = doc->pages[index];
  if (!p.flux || p.terminee) return nullptr;
  // The pointer leads into the pages vector, so it must not be kept across a call that adds a
  // page.
  return &*p.flux;
}

// Appends the operations that `ecrire` composes to the stream of page p; 1 done, 0 not.
template <typename Operations>
int32_t dessiner(DocumentPDF* doc, int32_t page, Operations ecrire) {
  std::string* flux = flux_ouvert(doc, page);
  if (flux == nullptr) return 0;
  try {
    // The operations are composed aside and appended in one step. If memory runs out, the stream
    // keeps its previous content instead of half an operation.
    std::string operations;
    ecrire(operations);
    flux->append(operations);
    return 1;
  } catch (const std::bad_alloc&) {
    // The document is only marked here, not released: the caller still owns it and the next
    // builder or the save will free it.
    echec_tampon(*doc);
    return 0;
  }
}

int32_t echelle(char mode) { return mode == 'm' ? 3 : 1; }

// A PDF literal string: the delimiters and the escape character itself are escaped, and CR is
// written as "\r" (a bare CR would be read back as a line feed). Other bytes stand as they are.
void ajouter_chaine_pdf(std::string& sortie, std::string_view texte) {
  // For example a(b) is written as (a\(b\)). Without the escapes, an unbalanced parenthesis in the
  // text would end the string early or swallow the operators after it.
  sortie.push_back('(');
  for (const char c : texte) {
    switch (c) {
      case '(':
      case ')':
      case '\\':
        sortie.push_back('\\');
        sortie.push_back(c);
        break;
      case '\r':
        sortie.append("\\r");
        break;
      default:
        sortie.push_back(c);
    }
  }
  sortie.push_back(')');
}

int32_t ecrire_texte(DocumentPDF* doc, int32_t x, int32_t y, const char* police, int32_t taille,
                     std::string_view texte, int32_t page, const char* couleur, char mode) {
  // Refused before the stream is touched, so a size that is too large loses this text only and
  // does not mark the document as failed.
  if (taille > kPdfTaillePoliceMaximum) {
    const std::string format =
        "taille police trop grande - doit être inférieure ou égale à %d\n"_w1252.c_str();
    std::array<char, 128> ligne{};
    std::snprintf(ligne.data(), ligne.size(), format.c_str(), kPdfTaillePoliceMaximum);
    Trace_Analyse("%s", ligne.data());
    return 0;
  }
  const int32_t k = echelle(mode);
  return dessiner(doc, page, [&](std::string& ops) {
    ops += "\tBT\n";
    ops += formater("\t/%s %d Tf\n", police != nullptr ? police : "F1", taille);
    // BT resets the text position, so this move counts from the page origin and not from the
    // previous text.
    ops += formater("\t%d %d Td\n", x * k, y * k);
    // Text is painted with the fill colour (rg), while lines and rectangles set the stroke colour
    // (RG). Each operation sets its own, because colours persist in the stream.
    ops += formater("\t%s rg\n", couleur != nullptr ? couleur : kNoir);
    ops += '\t';
    ajouter_chaine_pdf(ops, texte);
    ops += " Tj\n\tET\n";
  });
}

// Operand reading of the control codes: a byte b stands for the digit b - 32; a 2-byte operand
// is d1 + 224 x d2. Null when the line ends before the operand.
struct Lecteur {
  // Unsigned, so that bytes above 127 do not become negative digits.
  const unsigned char* octets;
  int32_t longueur;
  int32_t position;

  std::optional<int32_t> operande(int largeur) {
    // A failed read leaves the position where it was.
    if (position + largeur > longueur) return std::nullopt;
    // Bytes 42 and 33 give 10 + 224 x 1 = 234. The base is 224 because bytes 32 to 255 provide the
    // digits 0 to 223.
    int32_t valeur = octets[position] - 32;
    if (largeur == 2) valeur += 224 * (octets[position + 1] - 32);
    position += largeur;
    return valeur;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

DocumentPDF* NouveauDocumentPDF() {
  try {
    auto doc = std::make_unique<DocumentPDF>();
    // One page slot to match the initial nombre_pages of 1. Offset slot 0 stands for object 0,
    // which the cross-reference table always lists as free.
    doc->pages.resize(1);
    doc->offsets.resize(1, 0);
    return doc.release();
  } catch (const std::bad_alloc&) {
    message("ReallouerTableauPDF - Erreur de réallocation du tableau "_w1252.c_str());
    return nullptr;
  }
}

void LibererDocumentPDF(DocumentPDF* doc) {
  if (doc == nullptr) return;
  // Clears the process-wide pointer first, so that later print calls find no document instead of a
  // freed one.
  if (etat().courant == doc) etat().courant = nullptr;
  std::unique_ptr<DocumentPDF> libere(doc);
}

DocumentPDF* EcrireHeaderPDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  try {
    // Inserted at the front without adjusting recorded offsets, so it must come before any object.
    // The line takes 9 bytes, which places object 1 at offset 9.
    doc->texte.insert(0, formater("%cPDF-%s\n", '%', "1.7"));
  } catch (const std::bad_alloc&) {
    message(" EcrireHeaderPDF - Erreur de réallocation"_w1252.c_str());
    LibererDocumentPDF(doc);
    return nullptr;
  }
  return doc;
}

DocumentPDF* EcrireCatalogPDF(DocumentPDF* doc, int32_t action, int32_t disposition) {
  if (doc == nullptr) return nullptr;
  const int32_t nombre = static_cast<int32_t>(kVues.size());
  // An index out of range falls back to "/Fit" for the action and to "/OneColumn" for the layout.
  if (action < 0 || action >= nombre) action = 0;
  if (disposition <= 0 || disposition >= nombre) disposition = 3;
  commencer_objet(*doc, 1);
  ajouter(*doc, "\t<</Type /Catalog\n");
  ajouter(*doc, "\t/Outlines 2 0 R\n");
  ajouter(*doc, formater("\t/OpenAction [5 0 R %s]\n", kVues[action]));
  ajouter(*doc, formater("\t/PageLayout %s\n", kVues[disposition]));
  ajouter(*doc, "\t/Pages 4 0 R\n\t>>\n");
  finir_objet(*doc);
  return suite(doc);
}

DocumentPDF* EcrireOutlinesPDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  // The outline is empty, but the object must exist because the catalog refers to it by number.
  commencer_objet(*doc, 2);
  ajouter(*doc, "\t<</Type /Outlines\n");
  ajouter(*doc, "\t/Count 0\n\t>>\n");
  finir_objet(*doc);
  return suite(doc);
}

DocumentPDF* EcrireProcSetPDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  commencer_objet(*doc, 3);
  ajouter(*doc, "\t<</ProcSet [/PDF /Text]\n");
  ajouter(*doc, "\t>>\n");
  finir_objet(*doc);
  return suite(doc);
}

DocumentPDF* DebutFluxPagePDF(DocumentPDF* doc, int32_t page) {
  if (doc == nullptr) return nullptr;
  // A page out of range changes nothing, not even the current page, and the document comes back as
  // if the call had succeeded.
  if (page < 1 || page > static_cast<int32_t>(doc->pages.size())) return doc;
  etat().page_courante = page - 1;
  PagePDF& p = doc->pages[page - 1];
  try {
    // Beginning a page again discards what had been drawn on it and reopens it.
    p.flux = "stream\n";
    p.terminee = false;
  } catch (const std::bad_alloc&) {
    echec_tampon(*doc);
  }
  return suite(doc);
}

DocumentPDF* FinFluxPagePDF(DocumentPDF* doc, int32_t page) {
  if (doc == nullptr) return nullptr;
  if (page >= 1 && page <= static_cast<int32_t>(doc->pages.size())) {
    PagePDF& p = doc->pages[page - 1];
    // Going through dessiner means that a stream never begun, or already ended, does not receive
    // the end marker; the flag is set only once the marker is in place.
    if (dessiner(doc, page, [](std::string& ops) { ops += "\nendstream\n"; })) p.terminee = true;
  }
  // Index 0 is the first page, so drawing on page 0 between two streams targets page 1, and is
  // refused if that page has ended.
  etat().page_courante = 0;
  return suite(doc);
}

DocumentPDF* AjouterPagePDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  // Reaching the limit is not a failure: the answer is still the document, so callers must compare
  // nombre_pages to know whether a page was added.
  if (doc->nombre_pages >= kPdfPagesMaximum) {
    message("AjouterPagePDF - Nombre maximum de pages atteint");
    Trace_Analyse("AjouterPagePDF - Maximum: %d\n", kPdfPagesMaximum);
    return doc;
  }
  try {
    // The slot is created before the count rises, so nombre_pages never exceeds the slots that
    // EcrirePagesPDF indexes.
    doc->pages.emplace_back();
    ++doc->nombre_pages;
  } catch (const std::bad_alloc&) {
    marquer_echec(*doc, "ReallouerTableauPDF - Erreur de réallocation du tableau "_w1252.c_str());
  }
  return suite(doc);
}

DocumentPDF* EcrirePagesPDF(DocumentPDF* doc, int32_t polices, char format) {
  if (doc == nullptr) return nullptr;
  // All numbering below derives from this count. With n = 2 the pages are objects 5 and 6, their
  // streams 7 and 8, and the first font 9.
  const int32_t n = doc->nombre_pages;
  commencer_objet(*doc, 4);
  ajouter(*doc, "\t<</Type /Pages\n");
  // Set once on the page tree, from which the page objects inherit it.
  if (format == 'm') ajouter(*doc, formater("\t/MediaBox [%d %d %d %d]\n", 0, 0, 630, 891));
  if (format == 'u') ajouter(*doc, formater("\t/MediaBox [%d %d %d %d]\n", 0, 0, 612, 792));
  ajouter(*doc, formater("\t/Kids [%d 0 R", kPremierObjetPage));
  for (int32_t k = 1; k < n; ++k) ajouter(*doc, formater(" %d 0 R", kPremierObjetPage + k));
  ajouter(*doc, "]\n");
  ajouter(*doc, formater("\t/Count %d\n", n));
  ajouter(*doc, "\t>>\n");
  finir_objet(*doc);

  for (int32_t k = kPremierObjetPage; k < kPremierObjetPage + n; ++k) {
    commencer_objet(*doc, k);
    ajouter(*doc, "\t<</Type /Page\n");
    ajouter(*doc, "\t/Parent 4 0 R\n");
    ajouter(*doc, "\t/Resources <</ProcSet 3 0 R\n");
    ajouter(*doc, "\t/Font <<\n");
    // These references point to fonts not written yet, so `polices` must equal the number of
    // AjouterPolicePDF calls that follow. With n = 2, F1 is object 9 and F2 object 10.
    for (int32_t i = 0; i < polices; ++i)
      ajouter(*doc, formater("\t\t/F%d %d 0 R\n", i + 1, i + 2 * n + 5));
    ajouter(*doc, "\t\t>>\n");
    ajouter(*doc, "\t>>\n");
    ajouter(*doc, formater("\t/Contents %d 0 R\n", k + n));
    ajouter(*doc, "\t>>\n");
    finir_objet(*doc);
  }

  for (int32_t i = 0; i < n; ++i) {
    const PagePDF& p = doc->pages[i];
    if (!p.flux) {
      // The object number stays reserved; the cross-reference section marks it free.
      message("Attention: PDFdoc->stream[indexPage] est NULL");
      continue;
    }
    // The length counts the bytes between the line "stream" and the line feed before
    // "endstream".
    constexpr std::string_view debut = "stream\n";
    constexpr std::string_view fin = "\nendstream\n";
    // A finished stream of 58 bytes loses 7 for "stream\n" and 11 for "\nendstream\n", which
    // leaves a length of 40.
    std::size_t longueur = p.flux->size() - debut.size();
    if (p.terminee) longueur -= fin.size();
    // Numbered from the page index, not from the last object written, so a page without a stream
    // does not shift the ones after it.
    commencer_objet(*doc, kPremierObjetPage + n + i);
    ajouter(*doc, formater("\t<< /Length %d >>\n", static_cast<int32_t>(longueur)));
    ajouter(*doc, *p.flux);
    // A stream never ended is closed here so that the file stays readable.
    if (!p.terminee) ajouter(*doc, fin);
    finir_objet(*doc);
  }
  // Needed when the last pages have no stream. With n = 2 and page 2 missing, the last object
  // begun is 7; setting 8 here makes the first font 9, as the pages announced.
  doc->numero_objet = kPremierObjetPage + 2 * n - 1;
  return suite(doc);
}

DocumentPDF* AjouterPolicePDF(DocumentPDF* doc, const char* police, const char* ressource) {
  if (doc == nullptr) return nullptr;
  // Keeps at most three characters, and an empty name when `ressource` is null.
  const std::string nom(
      ressource != nullptr ? ressource : "", 0,
      ressource != nullptr ? std::min<std::size_t>(std::strlen(ressource), 3) : 0);
  // Takes the next free number, which is right only after EcrirePagesPDF has set the last reserved
  // one.
  commencer_objet(*doc, doc->numero_objet + 1);
  ajouter(*doc, "\t<</Type /Font\n");
  ajouter(*doc, "\t/Subtype /TrueType\n");
  ajouter(*doc, std::string("\t/BaseFont /") + (police != nullptr ? police : "") + "\n");
  ajouter(*doc, "\t/Name /" + nom + "\n");
  ajouter(*doc, "\t/Encoding /WinAnsiEncoding\n");
  ajouter(*doc, "\t>>\n");
  finir_objet(*doc);
  ++doc->nombre_polices;
  return suite(doc);
}

DocumentPDF* EcrireXrefPDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  doc->offset_xref = static_cast<int32_t>(doc->texte.size());
  // Counts entry 0 as well: with a last object of 9, the table holds 10 entries, 0 to 9.
  const int32_t total = doc->numero_objet + 1;
  ajouter(*doc, "\nxref\n");
  ajouter(*doc, formater("0 %d\n", total));
  ajouter(*doc, "0000000000 65535 f \n");
  // Each entry must be exactly 20 bytes, since readers find entry k by multiplication. The space
  // before the line feed makes up the twentieth byte and must stay.
  for (int32_t k = 1; k < total; ++k) {
    // Zero can serve as "absent" because the file header occupies offset 0. Trailing numbers that
    // never got a slot count as absent too.
    const uint32_t offset = static_cast<std::size_t>(k) < doc->offsets.size() ? doc->offsets[k] : 0;
    // An object never written (a page without stream) is listed as free.
    if (offset == 0)
      ajouter(*doc, "0000000000 65535 f \n");
    else
      ajouter(*doc, formater("%010d 00000 n \n", static_cast<int32_t>(offset)));
  }
  ajouter(*doc, "\n");
  return suite(doc);
}

DocumentPDF* EcrireTrailerPDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  ajouter(*doc, "trailer\n");
  // Must equal the entry count that EcrireXrefPDF announced, so no object may be begun between the
  // two calls.
  ajouter(*doc, formater("\t<<\t/Size %d\n", doc->numero_objet + 1));
  ajouter(*doc, "\n\t\t/Root 1 0 R\n");
  ajouter(*doc, "\t>>\n");
  return suite(doc);
}

DocumentPDF* EcrireStartxrefPDF(DocumentPDF* doc) {
  if (doc == nullptr) return nullptr;
  ajouter(*doc, "\nstartxref\n");
  // The "xref" keyword follows the line feed that opens the section.
  ajouter(*doc, formater("%d\n", doc->offset_xref + 1));
  ajouter(*doc, formater("%c%cEOF\n", '%', '%'));
  return suite(doc);
}

int32_t EnregistrerDocumentPDF(DocumentPDF* doc, const char* chemin) {
  if (doc == nullptr) return 0;
  // Releases the document on each way out, through LibererDocumentPDF so that the current-document
  // pointer is cleared too. The caller must not use `doc` after this call, whatever it answers.
  std::unique_ptr<DocumentPDF, void (*)(DocumentPDF*)> garde(doc, LibererDocumentPDF);
  if (doc->echec) return 0;  // its growth failure has been told
  if (chemin == nullptr || *chemin == '\0') {
    message("Impossible d'ouvrir le fichier final en ecriture");
    return 0;
  }
  namespace plateforme = thelvane::plateforme;
  if (plateforme::remplacer_fichier(chemin, doc->texte, plateforme::mode_sous_masque(0600)) !=
      plateforme::EchecRemplacement::aucun) {
    message("Impossible d'ouvrir le fichier final en ecriture");
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------

int32_t TracerLignePDF(DocumentPDF* doc, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       int32_t page, const char* couleur, char mode) {
  const int32_t k = echelle(mode);
  return dessiner(doc, page, [&](std::string& ops) {
    ops += formater("\t%s RG\n", couleur != nullptr ? couleur : kNoir);
    ops += formater("\t%d %d m\n", x1 * k, y1 * k);
    ops += formater("\t%d %d l\n", x2 * k, y2 * k);
    ops += "\tS\n";
  });
}

int32_t TracerRectanglePDF(DocumentPDF* doc, int32_t x, int32_t y, int32_t largeur, int32_t hauteur,
                           int32_t page, const char* couleur, char mode) {
  const int32_t k = echelle(mode);
  return dessiner(doc, page, [&](std::string& ops) {
    ops += formater("\t%s RG\n", couleur != nullptr ? couleur : kNoir);
    // The given point is the lower left corner, as PDF's y goes upward, and the height extends up
    // from it.
    ops += formater("\t%d %d %d %d re\n", x * k, y * k, largeur * k, hauteur * k);
    ops += "\tS\n";
  });
}

int32_t EcrireTextePDF(DocumentPDF* doc, int32_t x, int32_t y, const char* police, int32_t taille,
                       const char* texte, int32_t page, const char* couleur, char mode) {
  // A null text becomes an empty string, because a string_view cannot be built from a null
  // pointer.
  return ecrire_texte(doc, x, y, police, taille, texte != nullptr ? texte : "", page, couleur,
                      mode);
}

// ---------------------------------------------------------------------------------------------

void Impression_DefinirMode(int32_t mode) {
  etat().parametres = (mode & 1) != 0 ? kPetit : kNormal;
}

// The reference stays bound to the shared state, so a later Impression_DefinirMode changes the
// values seen through it.
const ParametresImpression& Impression_Parametres() { return etat().parametres; }

// Ownership stays with the caller.
void DocumentPDF_DefinirCourant(DocumentPDF* doc) { etat().courant = doc; }
DocumentPDF* DocumentPDF_Courant() { return etat().courant; }

int32_t EcrireLignePDF(int32_t debut_x, int32_t decalage_y, int32_t origine_x, int32_t origine_y,
                       const char* ligne, int32_t longueur) {
  EtatImpression& e = etat();
  const ParametresImpression& p = e.parametres;
  const int32_t u = p.diviseur;
  const int32_t c = p.largeur_caractere;
  const int32_t h = p.hauteur_ligne;
  DocumentPDF* doc = e.courant;
  // The cursor starts at debut_x, and the answer is the distance moved. It advances even when
  // nothing can be drawn, for instance without a current document.
  int32_t avance = debut_x;
  if (ligne == nullptr || longueur <= 0) return 0;

  Lecteur l{reinterpret_cast<const unsigned char*>(ligne), longueur, 0};
  // In normal mode an x operand of 4 gives 4 x 5 / 2 = 10 half-millimetres, two characters, and a
  // y operand of 4 gives 12, one line. Odd x operands are rounded down.
  auto x_de = [&](int32_t v) { return v * c / 2; };
  auto y_de = [&](int32_t v) { return v * h / 4; };
  auto lire_point = [&](int largeur) -> std::optional<std::pair<int32_t, int32_t>> {
    const auto x = l.operande(largeur);
    const auto y = l.operande(largeur);
    if (!x || !y) return std::nullopt;
    return std::pair{x_de(*x), y_de(*y)};
  };

  while (l.position < longueur) {
    if (l.octets[l.position] != kPdfCodeControle) {
      // A run of text up to the next control code, at most 255 bytes at a time.
      int32_t fin = l.position;
      while (fin < longueur && fin - l.position < 255 && l.octets[fin] != kPdfCodeControle) ++fin;
      const std::string_view run(ligne + l.position, fin - l.position);
      // One line height is added because PDF places text by its baseline, at the bottom of the
      // line. The first line in normal mode lands at 297 - 12 / 2 = 291 mm.
      ecrire_texte(doc, (origine_x + avance) / u, kHauteurPageMm - (decalage_y + origine_y + h) / u,
                   "F1", p.taille_police, run, 0, kNoir, 'm');
      // The advance follows the character grid, not the font's real widths: 4 bytes give 4 x 5 =
      // 20 half-millimetres.
      avance += static_cast<int32_t>(run.size()) * c;
      l.position = fin;
      continue;
    }
    if (l.position + 1 >= longueur) break;  // 0xFF ending the line: nothing follows
    const unsigned char code = l.octets[l.position + 1];
    l.position += 2;
    switch (code) {
      case 200:
      case 211:
      case 201:
      case 212: {
        const auto point = lire_point(code == 200 || code == 211 ? 1 : 2);
        // A line cut inside its operands stops here; what was already drawn stays and the advance
        // so far is answered.
        if (!point) return avance - debut_x;
        e.position_x = point->first;
        e.position_y = point->second;
        break;
      }
      case 202:
      case 203: {
        const auto point = lire_point(code == 202 ? 1 : 2);
        if (!point) return avance - debut_x;
        TracerLignePDF(doc, (e.position_x + origine_x) / u,
                       kHauteurPageMm - (e.position_y + origine_y) / u,
                       (point->first + origine_x) / u,
                       kHauteurPageMm - (point->second + origine_y) / u, 0, kNoir, 'm');
        // The end of the line becomes the new position, so successive codes trace a connected
        // path.
        e.position_x = point->first;
        e.position_y = point->second;
        break;
      }
      case 213:
      case 214: {
        const auto point = lire_point(code == 213 ? 1 : 2);
        if (!point) return avance - debut_x;
        // The point's y serves as the bottom edge, and the current position is left unchanged.
        // From (10, 12) to (50, 36) with origins 0, this draws x = 5, y = 297 - 18 = 279, width
        // 20, height 12.
        TracerRectanglePDF(
            doc, (e.position_x + origine_x) / u, kHauteurPageMm - (point->second + origine_y) / u,
            (point->first - e.position_x) / u, (point->second - e.position_y) / u, 0, kNoir, 'm');
        break;
      }
      case 128:
      case 133: {
        const auto colonne = l.operande(code == 128 ? 1 : 2);
        if (!colonne) return avance - debut_x;
        // Columns count from the line's zero, not from debut_x, and the cursor never moves back:
        // column operand 20 means 50, so a cursor at 30 goes to 50 and one at 60 stays.
        if (avance < x_de(*colonne)) avance = x_de(*colonne);
        break;
      }
      case 129:
      case 134: {
        const auto largeur = l.operande(code == 129 ? 1 : 2);
        if (!largeur) return avance - debut_x;
        // A width of 0 has no tab stop: the cursor stays.
        const int32_t pas = x_de(*largeur);
        // With operand 16 the step is 40: a cursor at 45 goes to 80, and one already on the stop
        // at 40 also goes to 80.
        if (pas > 0) avance = (avance / pas + 1) * pas;
        break;
      }
      // Only the code byte is consumed, so whatever follows it is read as ordinary text.
      default:  // 130, 131 (attributes), 178 (page break, handled by the page filler), others
        break;
    }
  }
  return avance - debut_x;
}

int32_t RemplirPagePDF(int64_t fenetre, DocumentPDF* doc, int32_t premiere) {
  const int32_t verrou = Fen_Verrouiller(fenetre);
  if (verrou != FEN_OK) return verrou == FEN_INCONNUE ? -1 : -2;
  // Set only once the window is locked, so a failed lock leaves the current document as it was.
  // From here on, each way out must unlock.
  DocumentPDF_DefinirCourant(doc);
  const ParametresImpression& p = etat().parametres;
  const int32_t total = Fen_NombreLignes(fenetre);
  int32_t suivante = 0;
  for (int32_t i = 0; i < p.lignes_par_page - 1; ++i) {
    const int32_t n = premiere + i;
    if (n < 0 || n >= total) {
      suivante = 0;
      break;
    }
    const char* ligne = Fen_Ligne(n);
    if (ligne == nullptr) {
      Fen_Deverrouiller();
      return -2;
    }
    const auto* octets = reinterpret_cast<const unsigned char*>(ligne);
    // The second byte is read only when the first is 0xFF, so an empty line is not read past its
    // terminator.
    if (octets[0] == kPdfCodeControle && octets[1] == kPdfSautDePage) {
      // The break line itself is consumed: the next page starts after it, or printing ends if it
      // was the last line.
      suivante = n + 1 < total ? n + 1 : 0;
      break;
    }
    // The origin leaves a left margin of two characters, 10 half-millimetres or 5 mm in normal
    // mode. Measuring with strlen works because operand digits start at byte 32 and so contain no
    // zero byte.
    EcrireLignePDF(0, i * p.hauteur_ligne, 2 * p.largeur_caractere, 0, ligne,
                   static_cast<int32_t>(std::strlen(ligne)));
    suivante = n + 1 < total ? n + 1 : 0;
  }
  Fen_Deverrouiller();
  return suivante;
}

void TailleTextePDF(int32_t caracteres, int32_t* largeur, int32_t* hauteur) {
  const ParametresImpression& p = etat().parametres;
  // Either output may be null when the caller needs only the other.
  if (largeur != nullptr) *largeur = caracteres * p.largeur_caractere;
  if (hauteur != nullptr) *hauteur = p.hauteur_ligne;
}

// A document that was current is forgotten, not freed.
void DocumentPDF_ReinitialiserPourTests() { etat() = EtatImpression{}; }
