#pragma once
// The module information file, written after the configuration of the card-system components
// has been read: "KW<yy><ddd>A.mif" in the interface directory (yy the year's last two digits,
// ddd the day of the year, 1 January "001"), made from the template "miftempl.tab" of the
// tables directory. The template is copied byte by byte; "%" and a code letter are replaced:
//
//   A  approval number (`Numéro_agrément` of "KORUM-Orbile", else the built-in one), 12 chars
//   D  date and time AAAAMMJJHHMM          E  `Numéro_NOX` of "KORUM-Orbile", at most 6 chars
//   F  `Identifiant` of "PS", padded with blanks to 20
//   O  "2"                                 Y  the application's version
//   S G P  version of fields 1 2 3 of group 60      B C  version of fields 1 3 of group 62
//   H I J K  version of fields 1 2 3 4 of group 63  V  version of field 7 of group 61
//   M T N X L  fields 1 2 3 4 6 of group 61, at most 15, 30, 20, 2, 30 bytes
//
// A version is written "vv.rr" from its first four characters (0140 gives 01.40); a missing
// field writes nothing. After "%" any other character is dropped and the byte after it is read
// as a code letter in turn, so a template never writes a "%" of its own. Every read stays
// within the template and the zone.
#include <cstdint>
#include <string>
#include <string_view>

// Always 0.
int32_t EcrireFichierInformationModule(const uint8_t* zone, uint64_t utilise);
// The template with its codes replaced (the zone may be null).
std::string FichierInformationModule_Developper(std::string_view modele, const uint8_t* zone,
                                               uint64_t utilise);
// The file name for a date AAAAMMJJ ("KW25036A.mif" for 20250205).
std::string FichierInformationModule_Nom(const char* date_aaaammjj);
