#pragma once
// LPP items (reimbursable products and services) of an act line: the detail groups act entry
// appends per item, the act-code classes that pricing and the complementary rules ask about, the
// classification of an invoice's detail lines and the amount given to an LPP act's complementary
// formula.
//
// Invoice zone: act line 1610 fields 2 date, 4 code, 6 fee, 9 quantity, 10 detail count, 14 AMO
// amount. An act's block runs from its act group to the next 1600; its detail lines are the 1730
// (and 1731) inside it, counted from its act group.
//
//   1730 (11)  1 act number, 2 LPP code (7 characters; absent for "0000000" and an "@" item),
//              3 type letter ("A" or extra item 0), 4 empty, 5 start date (the act's date, or
//              extra item 1 as AAAAMMJJ0000), 6 end date (extra item 2), 7 unit tariff,
//              8 quantity, 9 unit amount, 10 tariff total (7 x 8), 11 amount total (9 x 8)
//   1731 (3)   behind the 1730 of a type "X" item: 1 act number, 2 supplement (extra item 5 in
//              hundredths), 3 supplement x quantity (only when the supplement is not 0)
//
// LPP item text: a 7-character code, "0000000" (the act code's own tariff) or "@" and any text up
// to the first "\"; then optionally "\" and extra items separated by "\": 0 type letter, 1 start
// date, 2 end date, 3 quantity, 4 unit amount in euros, 5 supplement in euros (dates "JJ/MM/AA"
// or "JJ/MM/AAAA", amounts with "," or ".").
//
// Tables (tables directory):
//   Lpp, or Lpp_NNN of the executing fund when it exists   key LPP code: 2 unit tariff,
//       5-6 validity "JJ/MM/AA", 7 a second amount (the complementary formula's)
//   Tablprod, Tabcodlp, Tabcodop, Tabcodau (key act code), Lppderog (key LPP code)
//       class tables: column 1 '1' in the class, '0' out of it, else the fixed list
//   Tabcodrc   key act code: 1 a number
//
// An act takes at most 10 items. Amounts are hundredths of a euro; products are computed on 64
// bits and saturate rather than wrap.
#include <cstdint>
#include <string>

// Classes (fixed list, overridden by the class table): 1 or 0. EstCodeProduitLPP ignores the
// code's trailing blanks.
int32_t EstCodeProduitLPP(const char* code, uint64_t longueur);
int32_t EstCodeTabcodlp(const char* code, uint64_t longueur);
int32_t EstCodeTabcodop(const char* code, uint64_t longueur);
int32_t EstCodeTabcodau(const char* code, uint64_t longueur);
int32_t LPP_EstDerogation(const char* code, uint64_t longueur);
// Column 1 of Tabcodrc for the code as a number; -1 when the table has no line for it.
int32_t EstCodeTabcodrc(const char* code, uint64_t longueur);

// 1 when `groupe` is 1610 and the act's block in the invoice being built (ZoneFacture) holds a
// 1730.
int32_t Acte_EstLPP(int32_t groupe, int32_t occurrence);

// Act entry: appends the detail lines of one LPP item `lpp` to act line `occurrence` (1610) of
// act number `acte` in ZoneFacture. 1 when added (and for an item shorter than 2 characters,
// which adds nothing); 0 after reporting the refusal: an 11th item, a second item on an act of
// quantity 2 or more, a later item without its five extra items and unit amount, or lines the
// zone cannot hold. A refused item leaves the zone as it was; the act's detail count is raised
// and its quantity set to 1 only once the item is written.
int32_t Acte_AjouterDetailsLPP(int64_t fenetre, int32_t occurrence, int32_t acte, const char* lpp);

// The detail lines of every act of the zone that holds a 1730, the act's detail count of them
// (the previous act's count when its field is absent; a missing line counts as not matching):
// 0 no line, 1 every line matches, 2 none does, 3 some do. Types: type letter 'R'; 'S' or 'L';
// a non-empty derogation code.
int32_t LPP_ClasserTypeR(const uint8_t* zone, uint64_t longueur);
int32_t LPP_ClasserTypes(const uint8_t* zone, uint64_t longueur);
int32_t LPP_ClasserDerogations(const uint8_t* zone, uint64_t longueur);

// Column 7 of the LPP line of the act's first 1730 code valid at the act's date (0 when none)
// less the act's AMO amount (0 when absent).
int64_t LPP_MontantComplementaire(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                  uint64_t longueur);

// Installs act entry's LPP writer and product test, closing's LPP act test and the "MSORB"
// test's classifications.
void CodesLPP_Installer();

// The LPP table of an executing fund: "Lpp_<fund on three digits>" when the norm has one, else
// "Lpp".
std::string LPP_Table(int32_t caisse);
