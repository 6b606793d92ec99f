#pragma once
// Encodings and digests between the application's Windows-1252 texts and what the network, the
// teleservices, the web view and mail speak: UTF-8, URL escapes, "\xHH" escapes of certificate
// names, base64 (one shot, and incremental with 76-column lines for mail bodies), and the
// SHA-256 and MD5 fingerprints of invoice, batch and mail files.
//
// UTF-8 lead bytes, by class (the payload bits kept from the lead in brackets):
//   0x00-0x7F one byte         0xC0-0xDF two bytes [5]    0xE0-0xEF three [4]
//   0xF0-0xF7 four [3]         0xF8-0xFB five [2]         0xFC-0xFF six [1]
//   0x80-0xBF a continuation byte; met as a lead it is taken as a lead of 6 payload bits
//             followed by up to five continuation bytes.
// A continuation byte adds 6 bits. Callers that need one byte per character keep the low byte
// of a code (U+00E9 gives 0xE9).
//
// Output sizes are the callers' business: base64 needs 4/3 of the input plus padding, one line
// feed per 76 characters and the terminator; Latin-1 to UTF-8 twice the input; the "\xHH"
// conversion never grows a text.
//
// Results in static buffers (the accent-folding pair of 64 bytes, the two SHA-256 texts of 65
// bytes, the MD5 result of 16 bytes) are overwritten by the next call of the same operation:
// one thread at a time, copy before calling again.
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Latin-1 and UTF-8.

// Each byte below 0x80 as it is, each other byte b as 0xC0 | b >> 6, 0x80 | b & 0x3F. Answers the
// output length; writes no terminator.
uint64_t Latin1VersUtf8(char* sortie, const char* entree, uint64_t longueur);
// Decodes one character at *curseur and moves the cursor past it. When a byte that should be a
// continuation is not one (a NUL included), the bits gathered so far are answered and the cursor
// stays on that byte.
uint32_t Utf8_DecoderCaractere(const char** curseur);
// The pointer after one character, or at the first byte where a continuation was expected and
// is missing.
const char* Utf8_Suivant(const char* p);
// The byte length that Utf8_Suivant steps over.
uint64_t Utf8_Longueur(const char* p);
// The start of the previous character: steps back over continuation bytes, at most 6 bytes.
// `p` must have at least one character before it.
const char* Utf8_Precedent(const char* p);

// ---------------------------------------------------------------------------------------------
// URL and "\xHH" escapes.

// Decodes the URL escapes of `entree` (not terminated): "%hh" (either case) becomes one byte; a
// run of two or more escaped bytes is then read as UTF-8, one byte per character (the escapes
// of the two UTF-8 bytes of 'é' give the single byte 0xE9); a lone escaped byte stays as it is.
// With `plusEnBlanc`, '+' becomes a blank. One byte of `sortie` is kept for the terminator,
// written whenever `taille` is at least 1. Answers the output length, or 0 when the output
// filled up before the input was consumed.
uint64_t Url_Decoder(char* sortie, uint64_t taille, const char* entree, uint64_t longueur,
                     int plusEnBlanc);
// The byte of two upper-case hexadecimal digits (lower-case digits give a wrong value).
uint8_t HexaVersOctet(const char* deuxCaracteres);
// `texte` stands at a "\x" escape: its two upper-case digits name a code 0x80-0xFF, written as
// two UTF-8 bytes (0xC3 and code - 64 above 0xBF, else 0xC2 and the code).
void EchappementHexaVersUtf8(char* sortie, const char* texte);
// Copies the terminated input, replacing each "\x" and the two characters after it by the two
// bytes of EchappementHexaVersUtf8; a "\x" without two characters after it is copied as it is.
// Terminated.
void Chaine_DecoderEchappementsHexa(char* sortie, const char* entree);

// ---------------------------------------------------------------------------------------------
// Accent folding of short names: a copy in a static buffer (one for A, one for B, so that a
// section name and a key name can be folded for one call) with 0xE8, 0xE9, 0xEA (è é ê) as 'e'
// and 0xE0 (à) as 'a'. A text longer than 63 bytes gives an empty text.
char* TexteSansAccentsA(const char* texte);
char* TexteSansAccentsB(const char* texte);

// ---------------------------------------------------------------------------------------------
// Base64 (RFC 4648 alphabet, '=' padding).

// One shot, no line breaks, terminated.
void Base64_Encoder(char* sortie, const void* donnees, uint64_t longueur);
// Decodes a terminated text: a leading "+ " (continuation prefix of a mail server's challenge) is
// skipped; groups of four characters follow, the last either padded with '=' or followed by CR
// (which ends the text). Answers the byte count, or -1 for a character that is not valid where
// it stands (the terminator where a group should start included).
int64_t Base64_Decoder(void* sortie, const char* texte);

// Incremental encoder: three input bytes give four characters; a partial group is carried to
// the next call; a line feed follows every 19 groups (76 characters).
struct EtatBase64 {
  int32_t etape;        // input bytes of the current group already consumed: 0, 1 or 2
  uint32_t attente;     // the pending 6-bit value
  int32_t groupes;      // groups written on the current line
};
void Base64Flux_Initialiser(EtatBase64* etat);
// The character of a 6-bit value, '=' above 63.
char Base64Flux_Caractere(uint32_t valeur);
// Answers the number of characters written (no terminator).
uint64_t Base64Flux_EncoderBloc(const void* donnees, uint64_t longueur, char* sortie,
                                EtatBase64* etat);
// Writes the pending character and the padding ("=" after two pending bytes, "==" after one),
// then a line feed; answers the number of characters written. The state starts afresh.
uint64_t Base64Flux_Terminer(char* sortie, EtatBase64* etat);
// The whole buffer through the incremental encoder, ended by Base64Flux_Terminer (so the text
// always ends with a line feed), then terminated.
void Base64_EncoderLignes(char* sortie, const void* donnees, uint64_t longueur);

// ---------------------------------------------------------------------------------------------
// Digests (through the crypto unit).

// 64 lower-case hexadecimal digits in a static buffer.
char* SHA256_Hexa(const void* donnees, uint64_t taille);
// The digest of a file's content as the memory-file loader gives it (plain content of a file
// stored scrambled), in a second static buffer. A file that cannot be loaded or read whole gives
// an empty text: a previous file's digest must not pass for this one's.
char* SHA256_HexaFichier(const char* chemin);
// The MD5 of the data into `resultat` (16 bytes), or into a static buffer when it is null;
// answers where it wrote.
uint8_t* MD5_Calculer(const void* donnees, uint64_t taille, uint8_t* resultat);
