#pragma once
// Taking a return file of the ARL directory (key `ARL` of "Répertoires"): acknowledgements
// "*.arl" and NOEMIE statements "*.rsp" that the mail reception (or the transport program) lays
// there. One run takes one file: it is read into a return zone, then renamed so that it is not
// taken twice.
//
//   <name>.arl / <name>.rsp   waiting
//   <name>.ar_ / <name>.rs_   taken (last character of the name made '_')
//   <name>.nrp                taken acknowledgement that matched no batch
//   <name-with-time>.rs_      an older taken statement moved aside: its modification time
//                             AAAAMMJJHHMM inserted after the fourth character of its name
//
// Content: 128-byte blocks, the first one opening on "000". A file that does not open on "000"
// is gzip (zlib's reader passes a plain file through unchanged): it is inflated in a stream into
// a temporary file beside it, up to kPlafondRetourDecompresse bytes, and renamed over it only
// once whole and synced; a damaged stream or one past the cap leaves the received file as it
// came and fails the intake.
//
// Return zone: group 30, one field holding the kept content; capacity the file's size plus the
// group's head (12 bytes: at 16 MB both coded lengths take 5 bytes), at least 0x20000 bytes
// (Appel_KOB_AllouerZoneMem, released by the taker).
//
// Transport "X" (key `Type` of "COM"): each block carries a leading mark byte, kept as below
// (state, first byte -> kept, next state):
//   start      any  whole block                              body
//   body       '1'  bytes 2 .. last '@' of the block         after-end
//   body       other block without its first byte            body
//   after-end  '9'  whole block                              start
//   after-end  '1'  as in body                               after-end
//   after-end  other block without its first byte            body
// A '1' block without any '@' after its first byte is kept as a body block (without its first
// byte): the transport ends every such block with '@', and nothing may be kept with a negative
// length.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kTailleBlocRetour = 128;
inline constexpr uint64_t kCapaciteMinRetour = 0x20000;
// Bound of an inflated return: a stream that inflates past it is refused (the received file
// kept). Far above any acknowledgement or statement, small enough to stop a compression bomb.
inline constexpr uint64_t kPlafondRetourDecompresse = 64ull << 20;

enum class SorteRetour : int32_t { arl = 1, noemie = 2 };

// Takes the next waiting file of the kind. 0: a file was taken (zone and length given, *fin 0)
// or none is left (*fin 1, no zone); 1 on failure (simulation case active, no memory, the file
// unreadable or its inflation failed: the file stays waiting). The zone is the caller's.
uint16_t Retour_PrendreFichier(uint16_t cas, uint8_t** zone, uint64_t* longueur, int32_t sorte,
                               int32_t* fin);
// Reads a return file into a new return zone; 0 or 1.
uint16_t Retour_LireFichier(const char* chemin, uint8_t** zone, uint64_t* longueur);
// Moves an existing taken file aside under its dated name.
void Retour_ConserverAncien(const char* chemin);
// The taken name of the last file taken ("" before any).
const std::string& Retour_NomPris();
// 1 when the ARL directory exists and holds a "*.arl" file.
int32_t ARL_EnAttente();

namespace thelvane::retours {

// The content a return keeps of its raw bytes, block by block, in the plain or "X" transport.
std::string contenu_garde(std::string_view brut, bool transport_x);

enum class Inflation { inchangee, decompressee, echec };
// Inflates a gzip file in place as told above (a file opening on "000" is left alone).
Inflation decompresser_retour(const std::string& chemin, uint64_t plafond);

// The dated name of a taken file moved aside: `horodatage` (12 characters) inserted after the
// fourth character of the file name, the character after it bumped while `existe` says taken.
std::string nom_conserve(const std::string& chemin, std::string_view horodatage,
                         bool (*existe)(const std::string&));

}  // namespace thelvane::retours
