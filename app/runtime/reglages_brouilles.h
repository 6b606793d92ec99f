#pragma once
// Scrambled settings: profile values kept out of plain sight under the key name followed by
// "Enc2", and the string form of the scrambler that writes them.
//
// String form of one 16-byte block: AES-256 under the string key, standard base64 of the 16
// bytes, the two final '=' removed: 22 characters.
//
// Stored value of "<key>Enc2" (the key name is cut to 63 characters):
//   the plain value, cut to its first 616 bytes, in pieces of 14 bytes (the last may be
//   shorter; an empty value is one empty piece); each piece becomes the block
//       byte 0   0x01
//       byte 1   a random byte, never 0
//       2..15    the piece, zero-padded
//   written in the string form; the pieces joined by '.' (at most 44 x 22 + 43 = 1 011
//   characters).
// Readers fall back to the plain key only when "<key>Enc2" is absent or empty; a scrambled key
// that unscrambles to nothing reads as an empty text.
//
// Plain values never reach a trace; the plain-text work buffers are wiped after use.
#include <array>
#include <cstdint>

// The string form of one 16-byte block: 22 base64 characters in a process-wide buffer,
// overwritten by the next call.
char* Brouiller_Chaine(const void* bloc);
// The 16 plain bytes of a string form, followed by a terminator, in a process-wide buffer
// overwritten by the next call; empty (first byte 0) for a text longer than 28 characters or
// one that does not decode to at least 16 bytes.
char* Debrouiller_Chaine(const char* texte);

// Reads "<cle>Enc2" and unscrambles it into `tampon` (cut to taille - 1 bytes, terminated);
// when that key is absent or empty, reads the plain key with `defaut`. Answers the length.
int32_t Ini_LireBrouille(const char* section, const char* cle, const char* defaut,
                         char* tampon, uint32_t taille, const char* fichier);
// The integer form: only the first piece of a scrambled value counts (12 bytes at most);
// negative or invalid text gives 0; the plain key as GetPrivateProfileInt when no scrambled
// form exists.
int32_t Ini_LireEntierBrouille(const char* section, const char* cle, int32_t defaut,
                               const char* fichier);
// Writes the value scrambled under "<cle>Enc2" (a null value deletes that key); the plain key is
// left as it is. The result of the profile write (1 done).
int Ini_EcrireBrouille(const char* section, const char* cle, const char* valeur,
                       const char* fichier);
// Appends `texte` to the scrambled setting when the whole stays within 8 191 bytes and writes
// it back scrambled; a null text deletes the scrambled key. 1.
int Ini_AjouterBrouille(const char* section, const char* cle, const char* texte,
                        const char* fichier);
// A date kept as the three keys <cle>_jj, <cle>_mm, <cle>_aaaa (JJ/MM/AAAA), or as the one key
// <cle> (plain or scrambled, JJ/MM/AAAA or JJ/MM/AA). Copies it into `sortie` (cut to
// taille - 1, terminated) and answers 10 or 8; an empty key gives an empty text and 0; keys
// that hold no usable date give "??????????" and the smaller of `taille` and 10.
int32_t Ini_LireDate(const char* section, const char* cle, const char* defaut, char* sortie,
                     uint32_t taille, const char* fichier);

// Password settings ("Enc" keys): one value of at most 16 characters kept under "<key>Enc" as
// the string form of the value zero-padded to one block (22 characters).
//
// Reads "<cle>Enc" into `tampon` (cut to taille - 1, terminated). Without that key the plain
// "<cle>" (or `defaut`) is answered, and a plain value of 1 to 16 characters is moved to
// "<cle>Enc" (the plain key deleted). Answers the length copied.
int32_t LireMotDePasseParametre(const char* section, const char* cle, const char* defaut,
                                char* tampon, uint32_t taille, const char* fichier);
// Stores `valeur` (at most 16 characters) scrambled under "<cle>Enc"; a null value deletes that
// key; a longer value is not stored (0). The result of the profile write.
int EcrireMotDePasseParametre(const char* section, const char* cle, const char* valeur,
                              const char* fichier);

// The string key is a setting of the installation, made at its first start with the value
// every build carried (brouilleur_cles.h), put in force here.
void ReglagesBrouilles_DefinirCle(const std::array<uint8_t, 32>& cle);
// The value every build carried before the key was a setting, and the one each installation's
// setting is made with. Where the setting holds another value (a practice's own key), a
// scrambled setting ("Enc2") that has no well-formed pieces under it but has them under this
// one was stored before the change, and is read under this one. Until a key is set (tools and
// tests that set none) it is the key in force.
std::array<uint8_t, 32> ReglagesBrouilles_CleAnterieure();
