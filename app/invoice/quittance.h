#pragma once
// The receipt ("QUITTANCE", commands 80 show and 81 print) and the exam voucher ("BON
// D'EXAMEN", command 82) of the current invoice: a laid-out text for the result window, read
// from the main invoice workspace (the practitioner, beneficiary, insured, invoice, care-pathway
// and totals records as the information panels showed them).
//
// The text is lines separated by line feeds, placed with the control sequences of the text-window
// markup (positions are bytes with 32 added; a coordinate v is written as the two bytes
// 32 + v % 224, 32 + v / 224):
//   0xFF 0x80 p              continue at half character p - 32 (never moves left)
//   0xFF 0xD4 x1 x2 y1 y2    drawing point (x half characters, y quarter lines), before a frame
//   0xFF 0xC9 x1 x2 y1 y2    the same, before a line
//   0xFF 0xD6 x1 x2 y1 y2    frames the rectangle from the drawing point to (x, y)
//   0xFF 0xCB x1 x2 y1 y2    draws a line from the drawing point to (x, y)
// The text is kept within 8192 bytes: what does not fit is cut at the last whole line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The texts themselves (lines separated by '\n') and the line count the result window is given;
// empty when there is no current invoice.
std::string Quittance_Texte(int32_t* nombre_lignes);
std::string BonExamen_Texte(int32_t* nombre_lignes);

// Hand the receipt, respectively the voucher, to the result window (titles "Edition de la
// quittance", "Edition du bon d'examen"). 0 done; 1 refused ("Il manque la facture
// correspondante", or "Erreur d'allocation").
int32_t EditerQuittance(int64_t fenetre);
int32_t EditerBonExamen(int64_t fenetre);

// The amounts and lists of the invoice's texts, shared by its receipt and its payments: the
// items of a '+'-separated list (empty items kept, so that parallel lists stay aligned; none for
// an empty text), a decimal text's value (0 when it is no number), an amount with two decimals.
std::vector<std::string> Facture_ElementsListe(std::string_view liste);
double Facture_Montant(std::string texte);
std::string Facture_TexteMontant(double montant);

// Wires commands 80 (receipt shown), 81 (receipt printed) and 82 (voucher shown).
void Quittance_Installer();
