#pragma once
// Act code classes that the billing rules treat apart: act codes of class Tabcodig, maternity
// service codes (Tablmat) and complement act codes (Tablcomp). Each class is a fixed list that a
// table of the tables folder may override code by code: a line keyed by the code whose column 1
// is "1" puts it in the class, "0" takes it out, anything else leaves the fixed answer (only the
// column's first character counts).
//
//   Tabcodig  "tabcodig"  FHV FMV FPB FUB IC ICS IG IPD IPE IVE
//   Tablmat   "Tablmat"   0103 0107 0110 0203 0207 0405 1003 9003
//   Tablcomp  "Tablcomp"  ATD ATL FJA FJR FRL PJC FJC SGS DDT DHT DLT
#include <cstdint>

// A class: its fixed list (items separated by '-') and the table that overrides it code by code.
struct ClasseActes {
  const char* table;
  const char* liste;
};
// 1 when the code is of the class: the table's column 1 for the code when it reads "1" or "0",
// else the fixed list. The code is a counted text (no terminator needed).
int32_t ClasseActes_Contient(const ClasseActes& classe, const char* code, uint64_t longueur);

// Codes are counted texts (no terminator needed). 1 / 0.
int32_t EstCodeTabcodig(const char* code, uint64_t longueur);
int32_t EstCodeTablmat(const char* code, uint64_t longueur);
int32_t EstActeComplement(const char* code, uint64_t longueur);

// 1 when all the acts of the invoice zone, or none of them, are of class Tabcodig (an act with an
// empty code is not); 0 for a mix.
int32_t Facture_ActesTabcodigTousOuAucun(const uint8_t* zone, uint64_t utilise);

// Whether the service code of beneficiary `rang`'s coverage period that contains the reference
// date is a maternity code. 1 / 0.
int32_t Couverture_EstMaterniteReference(int32_t rang, const uint8_t* zone, uint64_t utilise);
// The same at the invoice's own date: for a practitioner of class LB the prescription date
// (1211/3, else 1213/4, else 1214/4), otherwise or without one the invoice date 1110/3.
int32_t Couverture_EstMaterniteALaDate(int32_t rang, const uint8_t* zone, uint64_t utilise);
