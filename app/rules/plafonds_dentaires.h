#pragma once
// Dental ceilings and baskets, the two per-act checks of the invoice rules on a dental act line
// (act group 1610 and its occurrence in a groups data zone of the invoice form):
//
//   ceiling  the act's fee against the ceiling of its code in table Plafonds, under universal
//            complementary coverage (CMU, bit 0x1 of 1100 field 2) the forfait line of the code
//            (basket "2") reduced by the base of the CCAM act it is related to (Table12)
//   basket   two CCAM acts of different baskets and different codes on one tooth: refused, and
//            the earlier act gets the forcing letter "C"
//
// Tables (tables directory, dates "JJ/MM/AA"):
//   Plafonds  key act code (CCAM or NGAP), several lines per code read in file order:
//             1 basket (0, 1, 2 ...), 2 forfait amount, 3-4 validity, 5 ceiling in hundredths
//   Table12   key an NGAP code: 1 its related act codes ('+', ',' or '-' separated)
//   Table2t   key an act code: 1 first character '1' forbids a fee above the act's base
//
// The act's block runs from its act group to the next group 1600; its CCAM code is field 2 of
// the block's first 2100, its teeth fields 2 to 17 of the block's first 2200. Each search for a
// basket or a ceiling is written to the analysis trace. Forcings are noted on the invoice being
// built (ZoneFacture), which is the zone the rules pass.
#include <cstdint>

// Field k + 2 of the act's 2200 as a number, when the act is a CCAM act with that field; else -1.
int32_t Acte_LireDent(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t longueur,
                      int32_t k);
// 1 when the act is a CCAM act whose 2200 lists the tooth (fields 2, 3 ... read as numbers up to
// the first missing, empty or non-numeric one), else 0.
int32_t Acte_PorteDent(int32_t groupe, int32_t occurrence, const uint8_t* zone, uint64_t longueur,
                       int32_t dent);
// The basket of the act: column 1 of the Plafonds line of its CCAM code valid at its date; -1
// when it has no CCAM code or no line is valid.
int32_t Acte_LirePanier(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                        uint64_t longueur);

// 1 when the act's fee is within its ceiling (or the act or the practitioner is not concerned:
// specialities 19, 53, 54 only); 0 when it exceeds it, or its fee exceeds its base for a Table2t
// code. Under CMU, fees of the act and its related act above the forfait plus the related base
// note forcing "6" on the related act.
int32_t Acte_ControlerPlafondDentaire(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                      uint64_t longueur);
// 0 when an earlier CCAM act of another basket and another code lists the act's first tooth (the
// lowest such act gets forcing "C"); else 1. Only acts of basket 0 or 1 of a dental practitioner.
int32_t Acte_ControlerPanierDent(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                 uint64_t longueur);

// What the ceiling check asks of the rules frame: the act's base including modifiers (rule
// "C-Base") in hundredths, 1 when obtained. Until its owner installs it, the fallback names
// itself in the analysis trace and answers no base.
struct ServicesPlafondsDentaires {
  int32_t (*BaseRemboursementCCAM)(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                                   uint64_t longueur, int64_t* base) = nullptr;
};
// Installs `s` (a null member keeps its fallback); answers the services in place before.
ServicesPlafondsDentaires PlafondsDentaires_DefinirServices(const ServicesPlafondsDentaires& s);
