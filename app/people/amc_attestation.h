#pragma once
// The printed code of a complementary insurer's attestation, read by a hand scanner, turned into
// the interface file "AMC.par" that the complementary-insurer definition then reads as if a host
// program had dropped it.
//
// Code text: fields separated by '#', the text ending at its first '/', blanks around a field
// ignored:
//   1  "AMC"
//   2  the version, "1"
//   3  the insurer's organism number
//   4  the secondary criterion (optional)
//   5  the member number: the insured's identifier when longer than 8 characters, else the
//      member number (optional)
//   6  the convention type in its first two characters, taken when the field holds at least 3
//   further fields are ignored.
//
// AMC.par (deleted first), section [AMC]:
//   Gestion                     "S", "U" when the convention type is "RO"
//   Organisme, Identifiant_AMC  field 3 (79 characters at most)
//   Critere_secondaire          field 4 when not empty
//   Idassure / Adherent         field 5 when not empty
//   Type_convention             the first two characters of field 6
//   Mutuelle                    field 3 (10 characters at most), convention type "RO" only
//   Date1, Date2                the working day as "JJ/MM/AA"
// A field is written on one line or not at all: a field holding CR, LF or NUL makes the whole
// code unreadable (AMC.par stays deleted), so that a code never adds a key or a section.
#include <cstdint>
#include <string_view>

inline constexpr int32_t kAttestationAMCDecodee = 0;
inline constexpr int32_t kAttestationAMCPasAMC = 1;      // nothing done
inline constexpr int32_t kAttestationAMCIllisible = 2;  // AMC.par deleted

// Decodes the code text into AMC.par of the interface directory.
int32_t DecoderAttestationAMC(std::string_view texte);
