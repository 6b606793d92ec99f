/*
 * Lays out and draws the invoice sheet, for PDF pages as well as for the main window. For a page,
 * a layout file's millimetres are scaled to page units into a DispositionFeuille, the invoice is
 * drawn from it, and then the duplicate mention and titles are added. That order matters, since
 * drawing and titles both read the positions just computed. The window takes another path: its
 * layout is copied from the window's own rectangles, without any file or scaling, and its drawing
 * is registered as a window service.
 */
#include "impressions_facture.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "chemins.h"
#include "cp1252.h"
#include "dessin_texte.h"
#include "dossier_application.h"
#include "espace_facture.h"
#include "fenetre_principale.h"
#include "mise_en_page.h"
#include "profils.h"
#include "specialites.h"
#include "tables_tab.h"

namespace {

using namespace thelvane::cp1252;

constexpr int32_t kLargeurA4 = 210;
constexpr int32_t kHauteurA4 = 297;
// Upper bound of a scaled coordinate or size, 65536 page units.
constexpr int64_t kLimiteUnites = 1 << 16;

struct EtatImpressions {
  DispositionFeuille impression;
};

// The state is built on first use and lives until the program ends, so references to it stay valid
// and all callers share it.
EtatImpressions& etat() {
  static EtatImpressions e;
  return e;
}

// The layout file of the application folder, else the main profile.
std::string fichier_disposition(const char* nom) {
  // The name is appended as it is, so the application folder must end with its separator. A
  // directory of that name does not count as a layout file and leads to the main profile.
  std::string chemin = std::string(Chemin_DossierApplication()) + nom;
  struct stat s {};
  if (stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode)) return chemin;
  return Chemin_ProfilPrincipal();
}

// A key missing from the file counts as yes, so a mention or title disappears only when the file
// says no. The section name is converted because the profile's accented names are in Windows-1252.
bool oui(const char* cle, const std::string& fichier) {
  const std::string section = "Paramètres"_w1252.c_str();
  return Ini_LireOuiNon(section.c_str(), cle, 1, fichier.c_str()) != 0;
}

// Reads one layout file and turns its millimetres into page units.
class LecteurDisposition {
 public:
  // The path is copied into `fichier_`, so callers may pass a temporary, and it is set before the
  // body because `entier` reads through it. The references serve as the default extents: with cx =
  // 210 and a page 2100 units wide, one layout unit becomes 10 page units.
  LecteurDisposition(const std::string& fichier, int32_t ref_l, int32_t largeur, int32_t ref_h,
                     int32_t hauteur)
      : fichier_(fichier), largeur_(largeur), hauteur_(hauteur) {
    ox_ = entier("DuplicataOrigine", "x", 0);
    oy_ = entier("DuplicataOrigine", "y", 0);
    cx_ = entier("DuplicataEchelle", "cx", ref_l);
    cy_ = entier("DuplicataEchelle", "cy", ref_h);
    // A zero extent would divide by zero: the A4 sheet in millimetres stands in.
    if (cx_ == 0) cx_ = kLargeurA4;
    if (cy_ == 0) cy_ = kHauteurA4;
  }

  // Reads as unsigned and caps at INT32_MAX, so the result is never negative. This bound also lets
  // `echelle` work in 64 bits: a value plus an origin stays under 2^32, and its product with a
  // 32-bit page size stays under 2^63.
  int32_t entier(const char* section, const char* cle, int32_t defaut) const {
    const uint32_t v = GetPrivateProfileInt(section, cle, defaut, fichier_.c_str());
    return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX));
  }
  // Positions add the origin before scaling, sizes do not. On a 2100-unit page with cx = 210 and
  // an origin of 5, x = 8 gives (8 + 5) * 10 = 130, while a width of 90 gives 900 whatever the
  // origin.
  int32_t x(int32_t v) const { return echelle(static_cast<int64_t>(v) + ox_, largeur_, cx_); }
  int32_t y(int32_t v) const { return echelle(static_cast<int64_t>(v) + oy_, hauteur_, cy_); }
  int32_t cx(int32_t v) const { return echelle(v, largeur_, cx_); }
  int32_t cy(int32_t v) const { return echelle(v, hauteur_, cy_); }
  // A size of the font section or a column's dy: a third first, then scaled like a y.
  int32_t tiers(int32_t v) const { return cy(v / 3); }

  // The four keys are looked up separately, so a layout file may move a box by its x alone and
  // keep the default y and sizes.
  BoiteFeuille boite(const char* section, const int32_t (&def)[4]) const {
    return {x(entier(section, "x", def[0])), y(entier(section, "y", def[1])),
            cx(entier(section, "cx", def[2])), cy(entier(section, "cy", def[3]))};
  }
  PointFeuille point(const char* section, const int32_t (&def)[2]) const {
    return {x(entier(section, "x", def[0])), y(entier(section, "y", def[1]))};
  }
  // A column of the standard layout: its box and its dy; inset, top and wrap shift 0.
  ColonneFeuille colonne(const char* section, const int32_t (&def)[5]) const {
    // The first four defaults make the box and the fifth is the dy. A dy of 12 becomes 12 / 3 = 4
    // layout units, then 40 page units when 297 stands for 2970.
    ColonneFeuille c;
    const BoiteFeuille b = boite(section, {def[0], def[1], def[2], def[3]});
    c.x = b.x, c.y = b.y, c.cx = b.cx, c.cy = b.cy;
    c.pas = static_cast<float>(tiers(entier(section, "dy", def[4])));
    return c;
  }
  // A column of the laboratory layout: no dy key, the given step.
  ColonneFeuille colonne(const char* section, const int32_t (&def)[4], float pas) const {
    // The step comes from the caller already in page units, so it must not be scaled again.
    ColonneFeuille c;
    const BoiteFeuille b = boite(section, def);
    c.x = b.x, c.y = b.y, c.cx = b.cx, c.cy = b.cy;
    c.pas = pas;
    return c;
  }

 private:
  // Held within a range far past any page, so that the drawing's small offsets (+1, +5, +10)
  // never overflow whatever a layout file says.
  static int32_t echelle(int64_t v, int32_t page, int32_t etendue) {
    // The product comes before the division to keep precision: 8 on a 1000-unit page of extent 210
    // gives 8000 / 210 = 38, where dividing first would give 8 * 4 = 32. `etendue` cannot be zero,
    // as the constructor replaces a zero extent. A negative result becomes 0.
    return static_cast<int32_t>(std::clamp<int64_t>(v * page / etendue, 0, kLimiteUnites));
  }
  std::string fichier_;
  int32_t largeur_, hauteur_;
  int32_t ox_ = 0, oy_ = 0, cx_ = kLargeurA4, cy_ = kHauteurA4;
};

// The speciality code of the practitioner record's label (table "Special", column 1).
int32_t code_specialite() {
  // The label may fill its array without a final NUL, so its length is bounded by the array and
  // passed on to the table search. An empty label, a label not found or a code without leading
  // digits gives 0.
  const ZoneFacturePS& ps = ZonesFacture_Courantes().ps;
  const std::size_t n = strnlen(ps.specialite, sizeof ps.specialite);
  if (n == 0) return 0;
  char code[32] = {};
  if (Table_Lire(ps.specialite, n, 1, "Special", code, sizeof code) != 1) return 0;
  return static_cast<int32_t>(std::strtol(code, nullptr, 10));
}

// Selects the layout file, the titles and the flag given to the drawing; `page` is the one place
// where the three are told apart.
enum class Sorte { fse, dre, devis };

// Common body of the three page functions. `argument` must point to a DispositionFeuille, which is
// refilled at each call because the scale depends on the page size received. The titles come after
// the invoice, but the value returned is the drawing's own answer, kept in `suite` meanwhile.
int32_t page(void* argument, int32_t largeur, int32_t hauteur, Sorte sorte) {
  if (argument == nullptr) return 0;
  DispositionFeuille& d = *static_cast<DispositionFeuille*>(argument);
  // A quote never takes the laboratory layout, and the order of the test spares it the speciality
  // lookup.
  if (sorte != Sorte::devis && EstSpecialiteLB(code_specialite()) != 0) {
    Duplicata_LireDispositionLabo(d, kLargeurA4, largeur, kHauteurA4, hauteur);
    const int32_t suite = ImprimerFactureLabo(d, 1, sorte == Sorte::dre ? 1 : 0);
    if (sorte == Sorte::fse)
      Duplicata_MentionLabo(d);
    else
      Duplicata_TitresDRELabo(d);
    return suite;
  }
  // Quotes have a layout file of their own, and the title function must receive the same name so
  // that its yes/no keys are read from the file that gave the positions.
  const char* fichier = sorte == Sorte::devis ? "Imprim2.par" : "Imprim.par";
  Duplicata_LireDisposition(d, kLargeurA4, largeur, kHauteurA4, hauteur, fichier);
  const int32_t suite = ImprimerFacture(d, 1, sorte == Sorte::dre ? 1 : 0);
  if (sorte == Sorte::dre)
    Duplicata_TitresDRE(d);
  else
    Duplicata_TitresFSE(d, fichier);
  return suite;
}

int32_t texte(const std::string& t, int32_t x, int32_t y, int32_t taille, int32_t largeur = 0) {
  return DessinerTexte(t.c_str(), x, y, taille, 0, 255, largeur);
}

// The duplicate mention, when the layout file asks for it.
void mention(const DispositionFeuille& d, const char* fichier) {
  // The key is looked up in the file used for this sheet. The position 120, 50 is in page units
  // and does not follow the layout's scale or origin; only the size does, at one and a half times
  // the font: 40 gives 60.
  if (!oui("DuplicataMention", fichier_disposition(fichier))) return;
  const std::string m = "Copie délivrée à la demande de l'assuré - DUPLICATA"_w1252.c_str();
  texte(m, 120, 50, d.taille_police * 3 / 2);
}

// Whole page units for the integer positions; a fractional line height, if there is one, is cut.
int32_t lh(const DispositionFeuille& d) { return static_cast<int32_t>(d.hauteur_ligne); }

// "Patient : ", the column titles and the total's label, shared by the FSE and DRE titles.
void titres_communs(const DispositionFeuille& d) {
  // Titles sit one line above the content: with a box at y = 250 and lines of 40, the label is
  // drawn at 250 + 10 - 40 = 220.
  const int32_t h = lh(d);
  texte("Patient : ", d.bnf.x + 10, d.bnf.y + 10 - h, d.taille_police);
  const ZoneFactureFse& fse = ZonesFacture_Courantes().fse;
  // The more precise title needs both the type letter and a filled field: type 'A' with empty
  // codes, or 'D' without a tooth number, keeps the plain "Codification".
  std::string codification = "Codification";
  if (fse.type_num[0] == 'A' && fse.codes[0] != '\0')
    codification = "Codification affinée"_w1252.c_str();
  else if (fse.type_num[0] == 'D' && fse.num_dent[0] != '\0')
    codification = "N° dent"_w1252.c_str();
  // All column titles share this height, two lines above the number column. Moving another column
  // vertically in the layout file therefore does not move its title.
  const int32_t y = static_cast<int32_t>(static_cast<float>(d.num.y) - 2 * d.hauteur_ligne);
  const struct {
    const ColonneFeuille* c;
    std::string titre;
  } colonnes[] = {{&d.num, "N°"_w1252.c_str()}, {&d.dat, "Date"},       {&d.cod, codification},
                  {&d.fse, "Actes"},    {&d.qua, "Qualificatif"}, {&d.hon, "Honoraires"}};
  // The column's width is passed along with its title, so a column's cx counts for the title as
  // well as for its position.
  for (const auto& c : colonnes) texte(c.titre, c.c->x, y, d.taille_police, c.c->cx);
  const std::string total = "Total des honoraires facturés : "_w1252.c_str();
  // The label is 32 characters long, one byte each in Windows-1252, and 3 more keep it apart from
  // the amount. With an advance of 20 it starts 35 * 20 = 700 units left of the total. Changing
  // the text means changing the 32.
  texte(total,
        static_cast<int32_t>(static_cast<float>(d.tot.x + d.tot_vx) - d.avance * (32 + 3)),
        d.tot.y + d.tot_vy, d.taille_police);
}

}  // namespace

// Hands out the shared layout itself, not a copy: what a caller writes there remains until it is
// written again.
DispositionFeuille& DispositionFeuille_Impression() { return etat().impression; }

// Fills `d` for the standard sheet. With a reference width under 1 or a null file name it returns
// at once and `d` keeps its former content. A zero reference height is accepted, as the reader
// then falls back on 297.
void Duplicata_LireDisposition(DispositionFeuille& d, int32_t reference_largeur, int32_t largeur,
                               int32_t reference_hauteur, int32_t hauteur, const char* fichier) {
  if (reference_largeur < 1 || fichier == nullptr) return;
  const LecteurDisposition l(fichier_disposition(fichier), reference_largeur, largeur,
                             reference_hauteur, hauteur);
  // The numbers in braces are defaults in layout units, used key by key when the file is silent.
  // On a 2100 by 2970 page without origin, this box becomes 80, 850, 900, 350.
  d.ps = l.boite("DuplicataPS", {8, 85, 90, 35});
  d.psp = l.boite("DuplicataPSP", {185, 94, 24, 5});
  d.psp2 = l.boite("DuplicataPSP2", {164, 189, 16, 5});
  d.bnf = l.boite("DuplicataBNF", {55, 25, 90, 35});
  // This step is fixed at 8 layout units; unlike the columns' dy, no key changes it.
  d.pas_bnf = static_cast<float>(l.cy(8));
  d.adr = l.point("DuplicataADR", {8, 70});
  d.amo = l.point("DuplicataAMO", {158, 33});
  d.nuf = l.point("DuplicataNUF", {172, 5});
  d.dtf = l.point("DuplicataDTF", {172, 12});
  d.ass = l.point("DuplicataASS", {8, 127});
  d.ass2 = l.point("DuplicataASS2", {65, 140});
  d.ass3 = l.point("DuplicataASS3", {88, 140});
  d.ass4 = l.point("DuplicataASS4", {115, 140});
  d.assm = l.point("DuplicataASSM", {8, 147});
  d.assm2 = l.point("DuplicataASSM2", {160, 147});
  d.assa = l.point("DuplicataASSA", {8, 155});
  d.assa2 = l.point("DuplicataASSA2", {160, 155});
  d.etm1 = l.point("DuplicataETM1", {95, 127});
  d.etm2 = l.point("DuplicataETM2", {117, 127});
  d.aldg = l.point("DuplicataALDG", {55, 133});
  // The three exoneration-reason points share one section: a file that sets it puts all three
  // at that point.
  d.prev1 = l.point("DuplicataPREV", {105, 133});
  d.prev2 = l.point("DuplicataPREV", {167, 133});
  d.prev3 = l.point("DuplicataPREV", {197, 133});
  // The sections are numbered from 1 and the array from 0: pds[0] reads "DuplicataPDS1" and pds[6]
  // reads "DuplicataPDS7".
  static constexpr int32_t kPds[7][2] = {{92, 161},  {64, 172},  {37, 181}, {62, 181},
                                         {107, 181}, {154, 181}, {198, 181}};
  for (std::size_t i = 0; i < 7; ++i) {
    const std::string section = "DuplicataPDS" + std::to_string(i + 1);
    d.pds[i] = l.point(section.c_str(), kPds[i]);
  }
  d.num = l.colonne("DuplicataNUM", {2, 208, 6, 35, 12});
  d.dat = l.colonne("DuplicataDAT", {10, 208, 26, 35, 12});
  d.fse = l.colonne("DuplicataFSE", {82, 208, 30, 35, 12});
  d.cod = l.colonne("DuplicataCOD", {40, 208, 30, 35, 12});
  // By default the teeth share the codification column's x and width but start 6 layout units
  // lower, 214 against 208.
  d.den = l.boite("DuplicataDEN", {40, 214, 30, 35});
  d.rmo = l.colonne("DuplicataRMO", {131, 208, 16, 35, 12});
  d.ald = l.colonne("DuplicataALD", {148, 208, 16, 35, 12});
  d.qua = l.colonne("DuplicataQUA", {157, 208, 8, 35, 12});
  d.hon = l.colonne("DuplicataHON", {128, 208, 30, 35, 12});
  d.tot = l.boite("DuplicataTOT", {115, 244, 30, 5});
  // The titles add these shifts to the total's position, so one left by an earlier use of `d`
  // would displace the label.
  d.tot_vx = d.tot_vy = 0;
  d.tpo = l.point("DuplicataTPO", {88, 254});
  d.tpc = l.point("DuplicataTPC", {192, 254});
  // The three font values are cut to a third in whole numbers before scaling, so sizes 12, 13 and
  // 14 all give 4. `avance` is a horizontal advance but follows the vertical scale here, as
  // `tiers` scales like a y.
  d.taille_police = l.tiers(l.entier("DuplicataPolice", "Taille", 12));
  d.avance = static_cast<float>(l.tiers(l.entier("DuplicataPolice", "dx", 6)));
  d.hauteur_ligne = static_cast<float>(l.tiers(l.entier("DuplicataPolice", "dy", 12)));
  // A count of lines, hence neither cut to a third nor scaled.
  d.nb_lignes = l.entier("DuplicataTableActes", "NbLignes", 10);
}

// Fills `d` for the laboratory sheet. The file can move the boxes and columns, while the line
// step, font size, advance and number of lines are fixed here. Members this layout does not set,
// such as `hon` or the prescription points, keep whatever `d` held before.
void Duplicata_LireDispositionLabo(DispositionFeuille& d, int32_t reference_largeur,
                                   int32_t largeur, int32_t reference_hauteur, int32_t hauteur) {
  if (reference_largeur < 1) return;
  const LecteurDisposition l(fichier_disposition("Imprim.par"), reference_largeur, largeur,
                             reference_hauteur, hauteur);
  // One step of 4 layout units, 40 on a page where 297 stands for 2970, serves the columns, the
  // beneficiary lines and the titles' line height alike.
  const float pas = static_cast<float>(l.cy(4));
  d.ps = l.boite("DuplicataPS", {7, 89, 63, 31});
  d.psp = l.boite("DuplicataPSP", {185, 94, 23, 5});
  d.psp2 = l.boite("DuplicataPSP2", {164, 189, 15, 5});
  d.bnf = l.boite("DuplicataBNF", {50, 28, 120, 30});
  d.pas_bnf = pas;
  d.num = l.colonne("DuplicataNUM", {0, 134, 6, 10}, pas);
  d.dat = l.colonne("DuplicataDAT", {3, 134, 16, 10}, pas);
  d.dat2 = l.boite("DuplicataDAT2", {187, 189, 16, 10});
  d.fse = l.colonne("DuplicataFSE", {25, 134, 16, 10}, pas);
  d.fse2 = l.boite("DuplicataFSE2", {46, 189, 16, 10});
  d.cod = l.colonne("DuplicataCOD", {43, 134, 66, 33}, pas);
  // The same member as in the standard layout, but read from section "DuplicataCOD2" instead of
  // "DuplicataDEN".
  d.den = l.boite("DuplicataCOD2", {5, 151, 66, 33});
  d.rmo = l.colonne("DuplicataRMO", {41, 134, 16, 100}, pas);
  d.ald = l.colonne("DuplicataALD", {148, 134, 16, 100}, pas);
  d.qua = l.colonne("DuplicataQUA", {166, 151, 16, 100}, pas);
  d.tot = l.boite("DuplicataTOT", {190, 162, 39, 5});
  d.tot_vx = d.tot_vy = 0;
  d.taille_police = l.cy(4);
  // Scaled on the width here, unlike the standard layout's advance.
  d.avance = static_cast<float>(l.cx(2));
  d.hauteur_ligne = pas;
  d.nb_lignes = 24;
}

// The three page functions share one signature and ignore the document they are given. A null
// layout draws nothing and answers 0.
int32_t Duplicata_PageFSE(DocumentPDF*, void* disposition, int32_t largeur, int32_t hauteur) {
  return page(disposition, largeur, hauteur, Sorte::fse);
}
int32_t Duplicata_PageDRE(DocumentPDF*, void* disposition, int32_t largeur, int32_t hauteur) {
  return page(disposition, largeur, hauteur, Sorte::dre);
}
int32_t Duplicata_PageDevis(DocumentPDF*, void* disposition, int32_t largeur, int32_t hauteur) {
  return page(disposition, largeur, hauteur, Sorte::devis);
}

// The mention is handled first, so it can appear even when "DuplicataFSETitres" turns the titles
// off. "DuplicataPS" is read here as a yes/no key that governs the practitioner's label alone. The
// answer is 0 on every path and `page` does not use it.
int32_t Duplicata_TitresFSE(const DispositionFeuille& d, const char* fichier) {
  if (fichier == nullptr) return 0;
  mention(d, fichier);
  const std::string chemin = fichier_disposition(fichier);
  if (!oui("DuplicataFSETitres", chemin)) return 0;
  if (oui("DuplicataPS", chemin))
    texte("Praticien : ", d.ps.x + 10, d.ps.y + 10 - lh(d), d.taille_police);
  titres_communs(d);
  return 0;
}

// Unlike the FSE titles, these have no setting to turn them off; only the mention depends on the
// file.
int32_t Duplicata_TitresDRE(const DispositionFeuille& d) {
  mention(d, "Imprim.par");
  texte("Praticien : ", d.ps.x + 10, d.ps.y + 10 - lh(d), d.taille_police);
  titres_communs(d);
  // One line below the first total's label. Its 18 characters plus 3 of spacing set the start:
  // with an advance of 20, 420 units left of the total.
  texte("Total remb. AMC : ",
        static_cast<int32_t>(static_cast<float>(d.tot.x + d.tot_vx) - d.avance * (18 + 3)),
        d.tot.y + d.tot_vy + lh(d), d.taille_police);
  return 0;
}

// The laboratory FSE gets the mention alone, without any titles.
int32_t Duplicata_MentionLabo(const DispositionFeuille& d) {
  mention(d, "Imprim.par");
  return 0;
}

int32_t Duplicata_TitresDRELabo(const DispositionFeuille& d) {
  mention(d, "Imprim.par");
  const int32_t h = lh(d);
  // The boxes are held by value because the date entry is a column, rebuilt as a box from its four
  // measures so that one loop can place all the titles.
  const struct {
    const BoiteFeuille b;
    std::string titre;
  } titres[] = {
      {d.ps, "Praticien : "},
      {d.bnf, "Patient : "},
      {d.psp, "Prescripteur : "},
      {d.psp2, "Prescript. : "},
      {d.dat2, "Date : "},
      {{d.dat.x, d.dat.y, d.dat.cx, d.dat.cy}, "Actes de prélèvement : "_w1252.c_str()},
      {d.den, "Actes de biologie / codage affinés : "_w1252.c_str()},
      {d.fse2, "Actes B de biologie : "},
  };
  for (const auto& t : titres) texte(t.titre, t.b.x + 10, t.b.y + 10 - h, d.taille_police);
  // The offset of 40 is in page units and does not follow the scale, so this label begins just
  // left of the total's box whatever its length.
  texte("Honoraires : ", d.tot.x - 40, d.tot.y + 10 - h, d.taille_police);
  return 0;
}

// Gives the window's layout the same form as a printed one, so that one drawing routine serves
// both. The rectangles are already in window units and are copied unchanged. Members with no
// counterpart in the window keep their initial values.
DispositionFeuille DispositionFeuille_Ecran(const MiseEnPage& m) {
  DispositionFeuille d;
  auto boite = [](const RectangleZone& r) { return BoiteFeuille{r.x, r.y, r.largeur, r.hauteur}; };
  // The inset applies to the four act columns; the amount columns pass 0. All eight take the same
  // line step, which keeps the parts of one act on the same row.
  auto colonne = [&](const RectangleZone& r, int32_t retrait) {
    ColonneFeuille c;
    c.x = r.x, c.y = r.y, c.cx = r.largeur, c.cy = r.hauteur;
    c.retrait = retrait;
    c.pas = static_cast<float>(m.hauteur_ligne_actes);
    return c;
  };
  d.ps = boite(m.panneau_ps);
  d.bnf = boite(m.panneau_bnf);
  d.pas_bnf = static_cast<float>(m.hauteur_ligne_bnf);
  // Act columns: line numbers, dates, codes and codification from the window's four act
  // columns; RMO, ALD, qualifiers and fees from its four amount columns. The teeth go in the
  // codification column.
  d.num = colonne(m.colonnes[0], m.marges_colonnes[0]);
  d.dat = colonne(m.colonnes[1], m.marges_colonnes[1]);
  d.fse = colonne(m.colonnes[2], m.marges_colonnes[2]);
  d.cod = colonne(m.colonnes[3], m.marges_colonnes[3]);
  d.den = boite(m.colonnes[3]);
  d.rmo = colonne(m.montants[0], 0);
  d.ald = colonne(m.montants[1], 0);
  d.qua = colonne(m.montants[2], 0);
  d.hon = colonne(m.montants[3], 0);
  // The insured's part is shown beside the window's lower mark.
  d.tot = boite(m.marques[1]);
  // Moves the total 20 units right of the mark's left edge.
  d.tot_vx = 20;
  d.taille_police = m.taille_police;
  d.couleur_texte = m.couleur_texte;
  d.avance = static_cast<float>(m.marge);
  d.hauteur_ligne = static_cast<float>(m.hauteur_ligne);
  d.nb_lignes = m.lignes_par_page;
  return d;
}

namespace {

// The main window's care sheet, drawn from the main workspace that follows its panels.
void dessiner_fenetre(const MiseEnPage& m) {
  // The layout is rebuilt at each drawing, so it follows the MiseEnPage just received. The zones
  // are named explicitly, whereas the page functions use the drawing's form without that argument.
  const DispositionFeuille d = DispositionFeuille_Ecran(m);
  ImprimerFacture(ZonesFacture_Principales(), d, 0, 0);
}

}  // namespace

// Fenetre_DefinirServices hands back the set it replaces, so the first call, made with an empty
// set, serves to read the current one. The window has no services until the second call, which
// must therefore follow without anything drawn in between.
void ImpressionsFacture_Installer() {
  // The services in place first: the start-up values' reader installed before stays.
  ServicesFenetre s = Fenetre_DefinirServices(ServicesFenetre{});
  // Replaces this one entry and leaves the others of the retrieved set as they were.
  s.imprimer_facture = dessiner_fenetre;
  Fenetre_DefinirServices(s);
}
