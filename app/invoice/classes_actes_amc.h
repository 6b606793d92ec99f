#pragma once
// The act classes actpresc, actprete and actpreco, that some invoice rules test (the final rules,
// the checks on the prescriber number of remote acts), and the walk over the invoice's act lines
// that these tests and the complementary-insurer fragments share.
//
// Each class is a fixed list of act codes that a table file of the same name (tables directory)
// overrides code by code: a line keyed by the code whose column 1 is "1" puts the code in the
// class, "0" takes it out; any other value, no line or no table leaves the fixed list to decide
// (only the column's first character counts).
//
//   actpresc  "actpresc"  TDT TE1 TE2 TLE
//   actprete  "actprete"  TE1 TE2
//   actpreco  "actpreco"  TLD TLL TLS
//
// Act lines of the invoice zone: occurrences 1, 2, … of group 1600 while its field 1 exists;
// field 2 names the act's detail group (1610, 1620 or 1630), field 3 its occurrence. The act's
// block runs from that detail group to the next group 1600 (or the end of the zone).
#include <cstdint>
#include <functional>

#include "bloc_beneficiaire.h"
#include "zone_facture_format.h"

// Codes are counted texts (no terminator needed). 1 / 0.
int32_t Acte_EstActpresc(const char* code, uint64_t longueur);
int32_t Acte_EstActprete(const char* code, uint64_t longueur);
int32_t Acte_EstActpreco(const char* code, uint64_t longueur);

// 1 when at least one act line of the invoice zone has a non-empty code of the class; 0 without
// act lines.
int32_t Facture_ContientActpresc(const uint8_t* zone, uint64_t utilise);
int32_t Facture_ContientActprete(const uint8_t* zone, uint64_t utilise);
int32_t Facture_ContientActpreco(const uint8_t* zone, uint64_t utilise);

// One act line as the walk gives it: its number from 1, its detail group's id (as field 2 of its
// group 1600 reads, 0 when unreadable), the detail group (none when absent) and the act's block
// (empty without a detail group).
struct LigneActe {
  int32_t ligne = 0;
  int32_t groupe = 0;
  bloc_beneficiaire::Groupe detail;
  bloc_beneficiaire::Bloc bloc;

  // The field of the act datum in the detail group (zone_facture::RoleDetail); absent when the
  // group has no such field.
  bloc_beneficiaire::Champ champ(zone_facture::Role role) const;
};

// Calls `visiter` for each act line in order, until it answers false.
void Facture_ParcourirActes(const uint8_t* zone, uint64_t utilise,
                            const std::function<bool(const LigneActe&)>& visiter);
