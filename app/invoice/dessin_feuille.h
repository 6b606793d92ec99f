#pragma once
// The care sheet of the current invoice, drawn from the invoice workspace at the places a layout
// record gives: on the main window (screen layout, print flag 0) or on one printed page of an
// FSE duplicate, a DRE duplicate or the care-sheet print (print layout, print flag 1), and the
// laboratory form of the duplicates.
//
// Every text goes through DessinerTexte: in PDF mode (during ImprimerPagesPDF) into the page
// being printed at (x, y) in page units (half-millimetres of an A4 page, 420 x 594), otherwise
// into the main window. Drawing values: DX the char advance (truncated where it is added to an
// integer), LH the line height (truncated), LB the beneficiary line step (truncated), S the font
// size; 3/4 size is S × 3 / 4 truncated.
//
// Act lists are '+'- or ','-separated items, one per act line. On a print, every column starts
// after the lines already printed (the print cursor of the invoice record, kept in the
// workspace) and stops after NbLignes lines; a further page is asked for while items remain, and
// the cursor moves on by NbLignes. On the screen, NbLignes lines are shown: lines 1 to N − 2,
// "..." on line N − 1 (unless only one item follows), and the last act on the next line.
#include <array>
#include <cstdint>

struct ZonesFacture;

struct BoiteFeuille {
  int32_t x = 0, y = 0, cx = 0, cy = 0;
};
struct PointFeuille {
  int32_t x = 0, y = 0;
};
// An act column: the text of line n starts at (x + retrait, y + haut) for the first line and at
// y + n × pas after it; a line that would pass the box's bottom restarts at the top, the column
// moved right by `decalage`. Text width cx − 2 × retrait.
struct ColonneFeuille {
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t retrait = 0;
  int32_t haut = 0;
  float pas = 0;
  int32_t decalage = 0;
};

// Where each item of the care sheet goes, in the target's units.
struct DispositionFeuille {
  BoiteFeuille ps, psp, psp2, bnf;
  float pas_bnf = 0;
  PointFeuille adr, amo, nuf, dtf;
  PointFeuille ass, ass2, ass3, ass4, assm, assm2, assa, assa2;
  PointFeuille etm1, etm2, aldg, prev1, prev2, prev3;
  std::array<PointFeuille, 7> pds{};
  ColonneFeuille num, dat;
  BoiteFeuille dat2;
  ColonneFeuille fse;
  BoiteFeuille fse2;
  ColonneFeuille cod;
  BoiteFeuille den;  // the laboratory layout's box of the biology codifications (COD2)
  ColonneFeuille rmo, ald, qua, hon;
  BoiteFeuille tot;
  int32_t tot_vx = 0, tot_vy = 0;
  PointFeuille tpo, tpc;
  int32_t taille_police = 0;
  int32_t couleur_texte = 0;
  float avance = 0;
  float hauteur_ligne = 0;
  int32_t nb_lignes = 0;
};

// Draws the current invoice workspace's care sheet. `impression` 0 = main window, 1 = printed
// page; `dre` 1 = the DRE duplicate. 1 when a further page is needed (print only), else 0.
int32_t ImprimerFacture(const DispositionFeuille& d, int32_t impression, int32_t dre);
// One printed page of a laboratory duplicate (no pagination); 0.
int32_t ImprimerFactureLabo(const DispositionFeuille& d, int32_t impression, int32_t dre);

// The same drawings over a given workspace (the print cursor read from and advanced in it).
int32_t ImprimerFacture(ZonesFacture& z, const DispositionFeuille& d, int32_t impression,
                        int32_t dre);
int32_t ImprimerFactureLabo(const ZonesFacture& z, const DispositionFeuille& d,
                            int32_t impression, int32_t dre);
