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
// A return file is opened once below the ARL directory held open, without following a link
// and without blocking on a pipe, and read only when the descriptor shows a regular file.
//
// Content: 128-byte blocks, the first one opening on "000". A file that does not open on "000"
// is gzip (zlib's reader passes a plain file through unchanged): it is inflated in a stream into
// a temporary file beside it, up to kPlafondRetourDecompresse bytes, and renamed over it only
// once whole and synced. A file that cannot be taken (a cut or damaged stream, one past the
// cap, a pipe, a folder, a link) is set aside as it came under its taken name, its error
// reported, and the next file is taken in the same run.
//
// A return is renamed to its taken name only once applied (Retour_MarquerPris): a statement once
// decoded, an acknowledgement once its batches are written (or at the start of the next run when
// it went to a claim report, an attachment batch or an error). A run killed before leaves it
// waiting, and the next run takes it again; what it wrote carries its reference
// (Retour_Reference) so that it is not applied twice. A statement whose bytes
// are those of a statement already taken ("*.rs_") changes nothing: it is set aside unread.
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
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kTailleBlocRetour = 128;
inline constexpr uint64_t kCapaciteMinRetour = 0x20000;
// Bound of an inflated return: a stream that inflates past it is refused (the received file
// kept). Far above any acknowledgement or statement, small enough to stop a compression bomb.
inline constexpr uint64_t kPlafondRetourDecompresse = 64ull << 20;

enum class SorteRetour : int32_t { arl = 1, noemie = 2 };

// Takes the next waiting file of the kind. 0: a file was taken (zone and length given, *fin 0)
// or none is left (*fin 1, no zone); 1 on failure (simulation case active, no memory: the file
// stays waiting). The zone is the caller's.
uint16_t Retour_PrendreFichier(uint16_t cas, uint8_t** zone, uint64_t* longueur, int32_t sorte,
                               int32_t* fin);
// Renames the return taken last to its taken name once applied (an acknowledgement of which a
// batch matched nothing to "<name>.nrp"); 0, or 1 when it could not be renamed.
int32_t Retour_MarquerPris();
// The acknowledgement taken last matched no batch for one of its occurrences.
void Retour_MarquerNonRapproche();
// The path of the return taken and not yet marked taken ("" when none).
const std::string& Retour_EnAttente();
// The reference of the bytes of the return taken last: the first 16 hexadecimal digits of
// their SHA-256.
const std::string& Retour_Reference();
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
// The bytes of a return file, read as told above (a gzip stream inflated in place, a file
// opening on "000" left alone); nothing, and why in `erreur`, when it cannot be taken.
std::optional<std::string> lire_retour(const std::string& chemin, uint64_t plafond,
                                       Inflation* inflation, std::string* erreur);
// Inflates a gzip file in place as told above (a file opening on "000" is left alone).
Inflation decompresser_retour(const std::string& chemin, uint64_t plafond);
// The first 16 hexadecimal digits (upper case) of the SHA-256 of the bytes.
std::string reference_retour(std::string_view octets);
// True when a taken statement of `dossier` ("*.rs_", dated copies included) holds `octets`.
bool releve_deja_pris(const std::string& dossier, const std::string& octets);

// The dated name of a taken file moved aside: `horodatage` (12 characters) inserted after the
// fourth character of the file name, the character after it bumped while `existe` says taken.
std::string nom_conserve(const std::string& chemin, std::string_view horodatage,
                         bool (*existe)(const std::string&));

}  // namespace thelvane::retours
