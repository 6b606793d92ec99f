/*
 * Converts bytes between text forms (UTF-8, percent and "\x" escapes, hexadecimal, base64) and
 * turns digests into text. One bounded UTF-8 decoder serves both the cursor functions and the
 * second pass of the URL decoder. The incremental base64 encoder keeps its unfinished group in a
 * state owned by the caller, which is initialised, fed block by block, then finished; the
 * line-wrapped one-shot form runs that same sequence. Accent folding and the SHA-256 functions
 * answer pointers into one shared static structure, and MD5 does so when given no destination.
 */
#include "encodages.h"

#include <array>
#include <cstring>
#include <span>

#include "crypto.h"
#include "fichiers_memoire.h"

namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8

struct ClasseUtf8 {
  int octets;  // bytes of the character, lead included
  int bits;    // payload bits kept from the lead
};

// The tests go upwards, so each needs only the upper bound of its class. 0xC3 fails the first two
// and gives {2, 5}: one continuation byte follows and the lead keeps its low five bits.
ClasseUtf8 classe_utf8(uint8_t lead) {
  if (lead < 0x80) return {1, 7};
  if (lead < 0xC0) return {6, 6};  // a stray continuation byte read as a lead
  if (lead < 0xE0) return {2, 5};
  if (lead < 0xF0) return {3, 4};
  if (lead < 0xF8) return {4, 3};
  if (lead < 0xFC) return {5, 2};
  return {6, 1};
}

bool est_suite(uint8_t octet) { return (octet & 0xC0) == 0x80; }

// Decodes one character at p, never reading at or past `fin` (null: the text is terminated, and
// its NUL is never a continuation byte).
uint32_t decoder_utf8(const uint8_t*& p, const uint8_t* fin) {
  // Read before any bound check, so p must have at least one byte. The cursor therefore moves on
  // every call, which keeps a loop over a run finite.
  const uint8_t lead = *p++;
  const ClasseUtf8 c = classe_utf8(lead);
  // Five kept bits give the mask 0x1F. For 0xC3 0xA9 the lead leaves 3, and the loop makes 3 << 6
  // | 0x29 = 0xE9.
  uint32_t code = lead & ((1u << c.bits) - 1);
  for (int i = 1; i < c.octets; ++i) {
    // The bound is tested before *p is read. Stopping leaves p on the unexpected byte, so the next
    // call takes it as a lead instead of losing it.
    if ((fin != nullptr && p >= fin) || !est_suite(*p)) break;
    code = (code << 6) | (*p++ & 0x3Fu);
  }
  return code;
}

// ---------------------------------------------------------------------------------------------
// Hexadecimal digits

int valeur_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Zero is a valid digit, so failure has to be negative; Url_Decoder relies on this to keep a
  // malformed escape as plain text.
  return -1;
}

constexpr char kChiffresHexa[] = "0123456789abcdef";

// A view without a copy: it is valid only while the caller's buffer is.
std::span<const uint8_t> octets_de(const void* donnees, uint64_t taille) {
  return {static_cast<const uint8_t*>(donnees), static_cast<std::size_t>(taille)};
}

// Needs 2 * n + 1 bytes of output, so a 32-byte digest exactly fills a 65-byte buffer.
void ecrire_hexa(const uint8_t* octets, std::size_t n, char* sortie) {
  for (std::size_t i = 0; i < n; ++i) {
    sortie[2 * i] = kChiffresHexa[octets[i] >> 4];
    sortie[2 * i + 1] = kChiffresHexa[octets[i] & 0x0F];
  }
  sortie[2 * n] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Base64

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kGroupesParLigne = 19;  // 76 characters

// '=' gives -1 like any foreign character, so Base64_Decoder must look for padding before asking
// for the third and fourth values.
int valeur_base64(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Process-wide result buffers (one thread at a time).

struct Resultats {
  std::array<char, 64> sans_accents_a{};
  std::array<char, 64> sans_accents_b{};
  std::array<char, 65> sha256{};
  std::array<char, 65> sha256_fichier{};
  std::array<uint8_t, 16> md5{};
};
Resultats resultats;

char* sans_accents(const char* texte, std::array<char, 64>& tampon) {
  // Emptied first so that both early returns give an empty text, not the previous result. For the
  // same reason the source must not be this buffer.
  tampon[0] = '\0';
  if (texte == nullptr) return tampon.data();
  const std::size_t n = std::strlen(texte);
  if (n > tampon.size() - 1) return tampon.data();
  // Runs up to n included, so the terminator is copied by the last branch.
  for (std::size_t i = 0; i <= n; ++i) {
    const auto c = static_cast<uint8_t>(texte[i]);
    if (c == 0xE8 || c == 0xE9 || c == 0xEA) tampon[i] = 'e';
    else if (c == 0xE0) tampon[i] = 'a';
    else tampon[i] = texte[i];
  }
  return tampon.data();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Latin-1 and UTF-8

uint64_t Latin1VersUtf8(char* sortie, const char* entree, uint64_t longueur) {
  uint64_t n = 0;
  for (uint64_t i = 0; i < longueur; ++i) {
    // Plain char may be signed; without the cast, bytes from 0x80 could compare as negative and
    // take the one-byte branch.
    const auto b = static_cast<uint8_t>(entree[i]);
    if (b < 0x80) {
      sortie[n++] = static_cast<char>(b);
    } else {
      // b >> 6 is 2 or 3 here, so the lead is 0xC2 or 0xC3: 0xE9 becomes 0xC3 0xA9. Writing can
      // run ahead of reading, so the buffers must not overlap.
      sortie[n++] = static_cast<char>(0xC0 | (b >> 6));
      sortie[n++] = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return n;
}

uint32_t Utf8_DecoderCaractere(const char** curseur) {
  auto p = reinterpret_cast<const uint8_t*>(*curseur);
  // A NUL lead counts as a one-byte character and the cursor steps over it, so a loop over a text
  // must test for the end before calling.
  const uint32_t code = decoder_utf8(p, nullptr);
  *curseur = reinterpret_cast<const char*>(p);
  return code;
}

const char* Utf8_Suivant(const char* p) {
  const char* q = p;
  Utf8_DecoderCaractere(&q);
  return q;
}

uint64_t Utf8_Longueur(const char* p) { return static_cast<uint64_t>(Utf8_Suivant(p) - p); }

const char* Utf8_Precedent(const char* p) {
  // After 0xC3 0xA9, q starts on 0xA9, a continuation byte, and moves back once to stop on 0xC3.
  const char* q = p - 1;
  while (est_suite(static_cast<uint8_t>(*q)) && p - q < 6) --q;
  return q;
}

// ---------------------------------------------------------------------------------------------
// URL and "\xHH" escapes

uint64_t Url_Decoder(char* sortie, uint64_t taille, const char* entree, uint64_t longueur,
                     int plusEnBlanc) {
  // Also keeps taille - 1 below from wrapping around at zero.
  if (sortie == nullptr || taille == 0) return 0;
  uint64_t n = 0;
  uint64_t debut_suite = 0;  // where the current run of escaped bytes starts in the output
  uint64_t suite = 0;        // escaped bytes in that run

  // A run of two or more escaped bytes is read back as UTF-8, one byte per character; the
  // decoded text is never longer than the run, so it is rewritten in place.
  auto fermer_suite = [&] {
    if (suite >= 2) {
      auto p = reinterpret_cast<const uint8_t*>(sortie + debut_suite);
      // The output has no terminator yet, so the decoder needs this end to avoid reading bytes
      // beyond the run.
      const auto fin = reinterpret_cast<const uint8_t*>(sortie + n);
      // For "%C3%A9" at the start, n is 2 and one character is decoded, so w and then n end at 1.
      // Each decode consumes at least one byte and writes one, so w never passes p.
      uint64_t w = debut_suite;
      while (p < fin) sortie[w++] = static_cast<char>(decoder_utf8(p, fin) & 0xFF);
      n = w;
    }
    suite = 0;
  };

  uint64_t i = 0;
  while (i < longueur && n < taille - 1) {
    const char c = entree[i];
    // Both digits must lie within the input; a "%4" at the very end is copied as it stands.
    if (c == '%' && i + 2 < longueur) {
      const int fort = valeur_hexa(entree[i + 1]);
      const int faible = valeur_hexa(entree[i + 2]);
      if (fort >= 0 && faible >= 0) {
        if (suite == 0) debut_suite = n;
        sortie[n++] = static_cast<char>(fort << 4 | faible);
        ++suite;
        i += 3;
        continue;
      }
    }
    // The run must be closed before a plain byte is appended, since closing rewrites everything
    // from debut_suite to n. It can only lower n, so the room checked by the loop condition still
    // holds.
    fermer_suite();
    sortie[n++] = (plusEnBlanc != 0 && c == '+') ? ' ' : c;
    ++i;
  }
  // A run that reaches the end of the input has no plain byte after it to close it.
  fermer_suite();
  sortie[n] = '\0';
  // Input left over means the output was full; the partial text is still terminated. An empty
  // input answers 0 as well.
  return i < longueur ? 0 : n;
}

uint8_t HexaVersOctet(const char* deuxCaracteres) {
  // Upper-case digits only: any byte from 'A' counts as a letter digit.
  auto chiffre = [](char c) { return c >= 'A' ? c - 'A' + 10 : c - '0'; };
  return static_cast<uint8_t>(chiffre(deuxCaracteres[0]) * 16 + chiffre(deuxCaracteres[1]));
}

void EchappementHexaVersUtf8(char* sortie, const char* texte) {
  const uint8_t code = HexaVersOctet(texte + 2);
  if (code > 0xBF) {
    sortie[0] = static_cast<char>(0xC3);
    // Subtracting 64 brings 0xC0-0xFF into the continuation range: 0xE9 is 233, and 233 - 64 =
    // 169, which is 0xA9.
    sortie[1] = static_cast<char>(code - 64);
  } else {
    sortie[0] = static_cast<char>(0xC2);
    sortie[1] = static_cast<char>(code);
  }
}

void Chaine_DecoderEchappementsHexa(char* sortie, const char* entree) {
  const char* p = entree;
  char* o = sortie;
  while (*p != '\0') {
    // The tests stop at the first failure, so nothing after the terminator is read. The two
    // characters are not checked to be digits.
    if (p[0] == '\\' && p[1] == 'x' && p[2] != '\0' && p[3] != '\0') {
      EchappementHexaVersUtf8(o, p);
      o += 2;
      p += 4;
    } else {
      *o++ = *p++;
    }
  }
  *o = '\0';
}

// ---------------------------------------------------------------------------------------------
// Accent folding

char* TexteSansAccentsA(const char* texte) { return sans_accents(texte, resultats.sans_accents_a); }
char* TexteSansAccentsB(const char* texte) { return sans_accents(texte, resultats.sans_accents_b); }

// ---------------------------------------------------------------------------------------------
// Base64

void Base64_Encoder(char* sortie, const void* donnees, uint64_t longueur) {
  const auto* d = static_cast<const uint8_t*>(donnees);
  char* o = sortie;
  uint64_t i = 0;
  for (; i + 3 <= longueur; i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: 0x4D 0x61 0x6E gives 19, 22, 5, 46,
    // written "TWFu".
    const uint32_t v = uint32_t{d[i]} << 16 | uint32_t{d[i + 1]} << 8 | d[i + 2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 0x3F];
    *o++ = kAlphabet[(v >> 6) & 0x3F];
    *o++ = kAlphabet[v & 0x3F];
  }
  // A single byte 0x4D gives indexes 19 and 16, so "TQ==". With nothing left only the terminator
  // is written, so empty input gives an empty text.
  if (longueur - i == 1) {
    *o++ = kAlphabet[d[i] >> 2];
    *o++ = kAlphabet[(d[i] & 0x03) << 4];
    *o++ = '=';
    *o++ = '=';
  } else if (longueur - i == 2) {
    *o++ = kAlphabet[d[i] >> 2];
    *o++ = kAlphabet[(d[i] & 0x03) << 4 | d[i + 1] >> 4];
    *o++ = kAlphabet[(d[i + 1] & 0x0F) << 2];
    *o++ = '=';
  }
  *o = '\0';
}

int64_t Base64_Decoder(void* sortie, const char* texte) {
  const auto* s = reinterpret_cast<const uint8_t*>(texte);
  auto* o = static_cast<uint8_t*>(sortie);
  int64_t n = 0;
  if (s[0] == '+' && s[1] == ' ') s += 2;
  if (*s == '\r') return 0;
  // Each character is looked at only once the one before it was valid, so the terminator
  // stops the reading wherever it stands.
  for (;;) {
    const int a = valeur_base64(s[0]);
    if (a < 0) return -1;
    const int b = valeur_base64(s[1]);
    if (b < 0) return -1;
    // Padding ends the decoding at once; whatever follows is not examined. "TQ==" has a = 19 and b
    // = 16, giving 76 | 1 = 0x4D.
    if (s[2] == '=') {
      if (s[3] != '=') return -1;
      o[n++] = static_cast<uint8_t>(a << 2 | b >> 4);
      return n;
    }
    const int c = valeur_base64(s[2]);
    if (c < 0) return -1;
    if (s[3] == '=') {
      o[n++] = static_cast<uint8_t>(a << 2 | b >> 4);
      o[n++] = static_cast<uint8_t>((b & 0x0F) << 4 | c >> 2);
      return n;
    }
    const int d = valeur_base64(s[3]);
    if (d < 0) return -1;
    o[n++] = static_cast<uint8_t>(a << 2 | b >> 4);
    o[n++] = static_cast<uint8_t>((b & 0x0F) << 4 | c >> 2);
    o[n++] = static_cast<uint8_t>((c & 0x03) << 6 | d);
    s += 4;
    // Without a CR the loop expects another group. If that group fails, the answer is -1 although
    // earlier bytes already stand in the output.
    if (*s == '\r') return n;
  }
}

void Base64Flux_Initialiser(EtatBase64* etat) {
  etat->etape = 0;
  etat->attente = 0;
  etat->groupes = 0;
}

char Base64Flux_Caractere(uint32_t valeur) { return valeur > 63 ? '=' : kAlphabet[valeur]; }

uint64_t Base64Flux_EncoderBloc(const void* donnees, uint64_t longueur, char* sortie,
                                EtatBase64* etat) {
  const auto* d = static_cast<const uint8_t*>(donnees);
  char* o = sortie;
  for (uint64_t i = 0; i < longueur; ++i) {
    const uint8_t b = d[i];
    switch (etat->etape) {
      case 0:
        *o++ = Base64Flux_Caractere(b >> 2);
        // Stored already shifted, so the next byte only has to be OR-ed in: 0x4D leaves 16, and
        // 0x61 then gives 16 | 6 = 22.
        etat->attente = (b & 0x03u) << 4;
        etat->etape = 1;
        break;
      case 1:
        *o++ = Base64Flux_Caractere(etat->attente | b >> 4);
        etat->attente = (b & 0x0Fu) << 2;
        etat->etape = 2;
        break;
      default:
        *o++ = Base64Flux_Caractere(etat->attente | b >> 6);
        *o++ = Base64Flux_Caractere(b & 0x3Fu);
        etat->attente = 0;
        etat->etape = 0;
        // A full line holds 57 input bytes. The count lives in the state, so breaks fall at the
        // same places however the input is divided into blocks.
        if (++etat->groupes >= kGroupesParLigne) {
          *o++ = '\n';
          etat->groupes = 0;
        }
        break;
    }
  }
  return static_cast<uint64_t>(o - sortie);
}

uint64_t Base64Flux_Terminer(char* sortie, EtatBase64* etat) {
  char* o = sortie;
  // At step 0 nothing is pending and only the line feed is written, even for empty input.
  if (etat->etape != 0) {
    *o++ = Base64Flux_Caractere(etat->attente);
    if (etat->etape == 1) *o++ = '=';
    *o++ = '=';
  }
  *o++ = '\n';
  Base64Flux_Initialiser(etat);
  return static_cast<uint64_t>(o - sortie);
}

void Base64_EncoderLignes(char* sortie, const void* donnees, uint64_t longueur) {
  EtatBase64 etat;
  Base64Flux_Initialiser(&etat);
  // Neither call terminates its output, so the lengths they answer locate the next write and the
  // final NUL.
  uint64_t n = Base64Flux_EncoderBloc(donnees, longueur, sortie, &etat);
  n += Base64Flux_Terminer(sortie + n, &etat);
  sortie[n] = '\0';
}

// ---------------------------------------------------------------------------------------------
// Digests

char* SHA256_Hexa(const void* donnees, uint64_t taille) {
  if (const auto empreinte = thelvane::runtime::crypto::sha256(octets_de(donnees, taille)))
    ecrire_hexa(empreinte->data(), empreinte->size(), resultats.sha256.data());
  return resultats.sha256.data();
}

char* SHA256_HexaFichier(const char* chemin) {
  resultats.sha256_fichier[0] = '\0';
  const int32_t slot = MemFichier_ChargerSansConvertir(chemin);
  if (slot < 0) return resultats.sha256_fichier.data();
  thelvane::runtime::crypto::Sha256Progressif sha256;
  bool ok = MemFichier_Positionner(slot, 0) == 0;
  std::array<uint8_t, 8192> bloc{};
  for (int64_t reste = MemFichier_Taille(slot); ok && reste > 0;) {
    const int64_t lus = MemFichier_Lire(slot, bloc.data(), static_cast<int64_t>(bloc.size()));
    // A zero read would leave the remainder unchanged and loop forever, and a negative one would
    // become a huge span size; both stop here before hashing.
    ok = lus > 0 && sha256.ajouter(std::span(bloc.data(), static_cast<std::size_t>(lus)));
    reste -= lus;
  }
  // The digest is finished only when every block was read and accepted; otherwise the text stays
  // empty as set at the start.
  if (const auto empreinte = ok ? sha256.terminer() : std::nullopt)
    ecrire_hexa(empreinte->data(), empreinte->size(), resultats.sha256_fichier.data());
  // Reached on success and on failure alike, so a slot that was obtained is always closed.
  MemFichier_Fermer(slot);
  return resultats.sha256_fichier.data();
}

uint8_t* MD5_Calculer(const void* donnees, uint64_t taille, uint8_t* resultat) {
  uint8_t* cible = resultat != nullptr ? resultat : resultats.md5.data();
  if (const auto empreinte = thelvane::runtime::crypto::md5(octets_de(donnees, taille)))
    std::memcpy(cible, empreinte->data(), empreinte->size());
  return cible;
}
