// The fixed dispatch tables: the function numbers this framework serves, family by family. The
// referential's descriptions carry these numbers; a number a family does not list reaches the
// frame's "non prévu" error.
#include <algorithm>

#include "gestionnaires_vod.h"

namespace vod {

namespace {

// Numbers are stable keys, not positions: 1 to 50 run without a gap, then the list jumps to 84, 97
// and 108, so an entry can't be found by indexing with its number.
constexpr Operation CONSULTER[] = {
    {1, "CCAM_10"},    {2, "CCAM_11"},    {3, "CCAM_12"},    {4, "CCAM_13"},   {5, "CCAM_14"},
    {6, "CCAM_15"},    {7, "CCAM_16a"},   {8, "CCAM_18"},    {9, "CCAM_19"},   {10, "CCAM_2"},
    {11, "CCAM_20"},   {12, "CCAM_22"},   {13, "CCAM_24"},   {14, "CCAM_25"},  {15, "CCAM_30_1"},
    {16, "CCAM_32a"},  {17, "CCAM_37"},   {18, "CCAM_39"},   {19, "CCAM_40a"}, {20, "CCAM_41"},
    {21, "CCAM_42"},   {22, "CCAM_43a"},  {23, "CCAM_44"},   {24, "CCAM_45"},  {25, "CCAM_46"},
    {26, "CCAM_47a"},  {27, "CCAM_4a"},   {28, "CCAM_5"},    {29, "CCAM_6"},   {30, "CCAM_7"},
    {31, "CCAM_8"},    {32, "CCAM_9"},    {33, "CCAM_9_1"},  {34, "TB02_1"},   {35, "TB02_2"},
    {36, "TB06_1"},    {37, "TB06_2"},    {38, "TB07_1"},    {39, "TB08_1"},   {40, "TB09_1"},
    {41, "TB10_1"},    {42, "TB10_2"},    {43, "TB11_1"},    {44, "TB11_2"},   {45, "TB11_3"},
    {46, "TB12_1"},    {47, "TB12_2"},    {48, "TB15_1"},    {49, "TB19_1"},   {50, "TB21_1"},
    {84, "TB20_1"},    {97, "CCAM_1"},    {98, "CCAM_3"},    {99, "TB13_1"},   {100, "TB15_2"},
    {108, "TB23"},     {109, "TB22_3"},   {110, "CCAM_52a"},
};

constexpr Operation MODIFIER[] = {
    {51, "CCAM_37"}, {52, "CCAM_39"}, {53, "CCAM_42"}, {54, "CCAM_47a"}, {55, "TB02_1"}, {56, "TB07_1"},
    {57, "TB11_1"},  {58, "TB11_2"},  {59, "TB12_1"},  {60, "TB12_2"},   {96, "TB13_1"},
};

// Not one cancel per modification: TB11 and TB12 each stand for two entries of MODIFIER (TB11_1
// and TB11_2, TB12_1 and TB12_2). Number 92 is unlisted, so looking it up here gives null.
constexpr Operation ANNULER[] = {
    {85, "CCAM_37"}, {86, "CCAM_39"}, {87, "CCAM_42"}, {88, "CCAM_47a"}, {89, "TB02_1"},
    {90, "TB07_1"},  {91, "TB11"},    {93, "TB13_1"},  {94, "TB12"},
};

constexpr Operation CONTROLER[] = {
    {61, "C_Age_1"}, {62, "C_Age_2"}, {63, "C_Assurance"}, {64, "C_Ccam"}, {65, "C_Executant"},
    {66, "C_Radio"}, {111, "C_ForfaitCMU"},
};

constexpr Operation APPLIQUER[] = {
    {67, "C_Association"}, {68, "C_Base"}, {70, "C_Compatibilite"}, {71, "C_Dent"},
    {72, "C_ExoActe"},     {73, "C_ExoFacture"}, {77, "C_ExoPrevention"}, {78, "C_Pu"},
};

}  // namespace

// The span views an array of static storage and copies nothing, so it stays valid for the whole
// run.
std::span<const Operation> operations(Famille famille) {
  switch (famille) {
    case Famille::consulter: return CONSULTER;
    case Famille::modifier: return MODIFIER;
    case Famille::annuler: return ANNULER;
    case Famille::controler: return CONTROLER;
    case Famille::appliquer: return APPLIQUER;
  }
  // A value matching no case gets an empty span, which makes trouverOperation find nothing.
  return {};
}

// Scans only the given family's table, in order: 17 is CCAM_37 under consulter but gives null
// under modifier, where CCAM_37 is 51. The first match wins, so a number repeated within a table
// would hide the later entry.
const Operation* trouverOperation(Famille famille, uint16_t numero) {
  const auto ops = operations(famille);
  const auto it = std::find_if(ops.begin(), ops.end(), [&](const Operation& o) { return o.numero == numero; });
  // The end test must come before the dereference. The pointer leads into the static table, not
  // the local span, so it outlives this call.
  return it == ops.end() ? nullptr : &*it;
}

}  // namespace vod
