// Signed binary table files: signing and verifying a file or a message (MD5 digest, RSA
// PKCS #1 v1.5 signature, 1024-bit key), the private-key file, the verification key and the
// timestamp text.
//
// The verification key is the built-in public key below, unless FichierCleSignature of
// section commun of korum.ini names a ClePubliqueRSA record file (4-byte big-endian bit count,
// 128-byte modulus, 128-byte exponent): then that key is used, and a named file that cannot
// be read makes every verification fail; it never falls back to the built-in key.
#include "signature_fichier.h"

#include <sys/time.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>

#include "allocation.h"
#include "cryptographie.h"
#include "fichier_binaire.h"
#include "horloge_systeme.h"
#include "korum.h"
#include "octets.h"
#include "racine_systeme.h"
#include "statuts.h"
#include "trace_front.h"

namespace {

using mc::Statut;

constexpr int MODULE_FICHIERS = 7;
constexpr int NIVEAU_DEBUG = 2;
constexpr int NIVEAU_ERREUR = 5;
// An RSA signature is as long as the modulus, here 128 bytes for a 1024-bit key.
constexpr std::size_t TAILLE_SIGNATURE = MAX_RSA_MODULUS_LEN;
// Signing and verifying both start at this offset and must agree on it, or no signature would
// match.
constexpr uint64_t DEBUT_SIGNE = 4;  // the protection field lies outside the signed range
constexpr uint32_t BITS_CLE = 1024;
constexpr Statut SIGNATURE_INVALIDE = 1;  // the RSA layer's refusal; callers test for zero
// 4 bytes of bit count and two fields of 128 bytes, 260 in all.
constexpr std::size_t TAILLE_CLE_PUBLIQUE = 4 + 2 * MAX_RSA_MODULUS_LEN;
constexpr std::size_t TAILLE_CHEMIN = 1024;
constexpr const char* SECTION_COMMUN = "commun";
constexpr const char* CLE_FICHIER_SIGNATURE = "FichierCleSignature";

// The do/while form makes the macro a single statement, so it can stand in an if without braces.
// The arguments are evaluated only while tracing is on and must therefore have no side effects the
// program needs.
#define TRACE_SIGNATURE(niveau, ...)                                              \
  do {                                                                            \
    if (bActivationTrace) MC_TraceEcrire(mc::kCategorie, MODULE_FICHIERS, niveau, __VA_ARGS__); \
  } while (0)

// The built-in verification key: the public half of the key that signs the script files.
constexpr uint8_t MODULUS[MAX_RSA_MODULUS_LEN] = {
    0xB2, 0xA7, 0xFC, 0x02, 0x0E, 0xF2, 0xAD, 0x2D, 0x3C, 0xD6, 0x7B, 0x3B, 0x15, 0xFD, 0xE9, 0x87,
    0x3D, 0x3F, 0xCC, 0xA6, 0x1E, 0x27, 0x9B, 0x7D, 0x51, 0x63, 0xC8, 0xD6, 0x67, 0x05, 0x42, 0xE4,
    0xA7, 0x03, 0xFF, 0x20, 0xBD, 0xEA, 0x74, 0x6B, 0x04, 0x32, 0x68, 0x74, 0x3C, 0x3B, 0x9E, 0x5E,
    0x94, 0x09, 0xFF, 0x4C, 0xFA, 0x45, 0x76, 0x9C, 0xD3, 0x27, 0x56, 0x27, 0xB1, 0x98, 0x75, 0xA4,
    0x21, 0x14, 0x17, 0x2B, 0xD4, 0x32, 0x6D, 0xE0, 0x37, 0x2E, 0xAB, 0xB1, 0x97, 0xE0, 0x65, 0x5E,
    0x66, 0xBA, 0x60, 0x25, 0x1C, 0x03, 0xDB, 0x92, 0xFE, 0xBE, 0xDF, 0x46, 0xF1, 0xAE, 0x0F, 0xD7,
    0xA2, 0x3D, 0xD9, 0x8C, 0xB2, 0x29, 0x3B, 0x85, 0x65, 0xE7, 0xD4, 0xDA, 0xE1, 0x89, 0xB2, 0x6D,
    0xE0, 0xF5, 0x46, 0xBE, 0xB8, 0x01, 0x16, 0xCC, 0x9F, 0x1B, 0x1E, 0x6B, 0xD1, 0x7E, 0x76, 0x49,
};
// 65537 in big-endian bytes. It is much shorter than the record's exponent field and is
// right-aligned there by cle_integree.
constexpr uint8_t EXPONENT[] = {0x01, 0x00, 0x01};

// ---------------------------------------------------------------------------------------------
// The RSA layer: MD5 digest and PKCS #1 v1.5 (block type 1, DigestInfo of MD5).

namespace crypto = thelvane::cryptographie;

bool tout_zero(std::span<const uint8_t> octets) {
  for (uint8_t o : octets)
    if (o != 0) return false;
  return true;
}

// A field of a ClePriveeRSA record; an all-zero field is one the key file did not hold.
std::span<const uint8_t> champ_crt(std::span<const uint8_t> octets) {
  // An empty span tells the RSA layer that the component is absent, instead of presenting zero as
  // a prime or a coefficient.
  return tout_zero(octets) ? std::span<const uint8_t>() : octets;
}

// Signs `message`; false when signing fails or does not give exactly 128 bytes.
bool signer(std::span<const uint8_t> message, const ClePriveeRSA& cle, uint8_t* signature) {
  // The spans made by champ_crt point into cle, so the key must stay alive and unchanged until the
  // signature is done.
  crypto::CleRsaPrivee privee{.modulus = cle.modulus,
                              .exposant_public = cle.publicExponent,
                              .exposant_prive = cle.exponent,
                              .premiers = {champ_crt(cle.prime[0]), champ_crt(cle.prime[1])},
                              .exposants_premiers = {champ_crt(cle.primeExponent[0]),
                                                     champ_crt(cle.primeExponent[1])},
                              .coefficient = champ_crt(cle.coefficient)};
  // The whole message is handed over and the digest is computed inside the call. The caller's
  // buffer must have room for 128 bytes, since only a pointer arrives here.
  return crypto::signer_pkcs1(privee, crypto::Condensat::md5, message,
                              std::span<uint8_t>(signature, TAILLE_SIGNATURE));
}

// No signature length is passed, so the pointer must lead to 128 readable bytes. The complete
// modulus and exponent fields are used; the bit count of the record plays no part.
bool verifier(std::span<const uint8_t> message, const uint8_t* signature,
              const ClePubliqueRSA& cle) {
  return crypto::verifier_pkcs1({.modulus = cle.modulus, .exposant = cle.exponent},
                                crypto::Condensat::md5, message,
                                std::span<const uint8_t>(signature, TAILLE_SIGNATURE));
}

// ---------------------------------------------------------------------------------------------
// Keys and files.

void cle_integree(ClePubliqueRSA& cle) {
  // Clearing first supplies the leading zeros of the exponent, of which only the last three bytes
  // are written below.
  std::memset(&cle, 0, sizeof cle);
  cle.bits = BITS_CLE;
  std::memcpy(cle.modulus, MODULUS, sizeof MODULUS);
  // The number is big-endian, so its bytes belong at the end of the field: in 128 bytes they take
  // positions 125 to 127. Placed at the start they would form an enormous exponent.
  std::memcpy(cle.exponent + sizeof cle.exponent - sizeof EXPONENT, EXPONENT, sizeof EXPONENT);
}

// The verification key: the record file named in korum.ini, else the built-in key. A named
// file that is not a whole ClePubliqueRSA record gives 0xF610.
Statut cle_de_verification(ClePubliqueRSA& cle) {
  std::array<char, TAILLE_CHEMIN> chemin{};
  // A missing entry and an empty one both select the built-in key; this is the only way to reach
  // it.
  if (MC_ulLireChaineKorum(SECTION_COMMUN, CLE_FICHIER_SIGNATURE, chemin.data(), chemin.size()) == 0 ||
      chemin[0] == '\0') {
    cle_integree(cle);
    return mc::MC_OK;
  }
  const std::string complet = thelvane::plateforme::chemin_systeme(chemin.data());
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(complet.c_str(), "rbe"), &std::fclose);
  // One byte more than the record is requested, so a file that is too long is noticed as well as
  // one too short: 261 bytes are asked for and exactly 260 must arrive.
  std::array<uint8_t, TAILLE_CLE_PUBLIQUE + 1> octets{};
  if (!f || std::fread(octets.data(), 1, octets.size(), f.get()) != TAILLE_CLE_PUBLIQUE) {
    TRACE_SIGNATURE(NIVEAU_ERREUR, "Cle de signature illisible : %s", complet.c_str());
    return mc::MC_ERR_FICHIER;
  }
  // The count is decoded from big-endian bytes rather than copied, so the file reads the same
  // whatever the byte order of the machine.
  cle.bits = thelvane::octets::lire_u32(octets.data());
  std::memcpy(cle.modulus, octets.data() + 4, MAX_RSA_MODULUS_LEN);
  std::memcpy(cle.exponent, octets.data() + 4 + MAX_RSA_MODULUS_LEN, MAX_RSA_MODULUS_LEN);
  return mc::MC_OK;
}

// Blocks from MC_Allouer have to go back through MC_Liberer, which keeps the count of allocated
// memory right; the default deleter would bypass it.
struct LibererMc {
  void operator()(void* p) const { MC_Liberer(p); }
};
template <typename T>
using Bloc = std::unique_ptr<T, LibererMc>;

// Takes the file as 4 protection bytes, the signed content and a final signature of 128 bytes. A
// length of 1132 gives 1000 signed bytes, at offsets 4 to 1003, and the signature from 1004.
Statut verifier_fichier(uint16_t numero) {
  Bloc<ClePubliqueRSA> cle(static_cast<ClePubliqueRSA*>(MC_Allouer(sizeof(ClePubliqueRSA))));
  if (!cle) return mc::MC_ERR_FICHIER;
  // The key is settled before the file is read, so an unreadable key file ends the check whatever
  // the table file contains.
  if (Statut st = cle_de_verification(*cle); st != mc::MC_OK) return st;
  uint64_t longueur = 0;
  if (Statut st = MC_usLongueurFichierBinaire(numero, &longueur); st != mc::MC_OK) return st;
  // Below 132 bytes the unsigned subtraction that follows would wrap to a huge length. Exactly 132
  // is accepted and means an empty signed message.
  if (longueur < DEBUT_SIGNE + TAILLE_SIGNATURE) return mc::MC_ERR_CONTROLE_FICHIER;
  const uint64_t signes = longueur - DEBUT_SIGNE - TAILLE_SIGNATURE;
  uint8_t* contenu = nullptr;
  if (Statut st = MC_usLireFichierBinaire(numero, DEBUT_SIGNE, signes, &contenu); st != mc::MC_OK)
    return st;
  // The read hands over an allocated block; the guard takes it at once so that the later returns
  // free it.
  Bloc<uint8_t> garde_contenu(contenu);
  uint8_t* signature = nullptr;
  if (Statut st = MC_usLireFichierBinaire(numero, longueur - TAILLE_SIGNATURE, TAILLE_SIGNATURE,
                                          &signature);
      st != mc::MC_OK)
    return st;
  Bloc<uint8_t> garde_signature(signature);
  // A mismatch gives 1, which keeps a refused signature distinct from the file and key errors
  // returned above.
  return verifier(std::span<const uint8_t>(contenu, signes), signature, *cle) ? mc::MC_OK
                                                                               : SIGNATURE_INVALIDE;
}

// Signs from offset 4 to the current end of the file, so the content must be complete beforehand:
// bytes added later would displace the signature that verifier_fichier looks for in the last 128.
Statut ecrire_signature(uint16_t numero, const char* fichier_cle) {
  Bloc<ClePriveeRSA> cle(static_cast<ClePriveeRSA*>(MC_Allouer(sizeof(ClePriveeRSA))));
  if (!cle) return mc::MC_ERR_FICHIER;
  if (Statut st = MC_usLireClePrivee(fichier_cle, cle.get()); st != mc::MC_OK) {
    TRACE_SIGNATURE(NIVEAU_ERREUR, "Probleme lors de la lecture de la cle privee");
    // A failed read may already have loaded part of the key, so the block is wiped on this path
    // too.
    crypto::effacer(cle.get(), sizeof(ClePriveeRSA));
    return st;
  }
  uint64_t longueur = 0;
  // From here on errors are gathered in st instead of returned, so that control always passes
  // through the wiping of the key below.
  Statut st = MC_usLongueurFichierBinaire(numero, &longueur);
  uint8_t* contenu = nullptr;
  // Avoids the wrap of longueur - DEBUT_SIGNE for a file shorter than its protection field. A
  // length of exactly 4 leaves an empty message.
  if (st == mc::MC_OK && longueur < DEBUT_SIGNE) st = mc::MC_ERR_LECTURE_FICHIER;
  if (st == mc::MC_OK) st = MC_usLireFichierBinaire(numero, DEBUT_SIGNE, longueur - DEBUT_SIGNE, &contenu);
  Bloc<uint8_t> garde_contenu(contenu);
  std::array<uint8_t, TAILLE_SIGNATURE> signature{};
  if (st == mc::MC_OK &&
      MC_usCalculerSignatureMessage(contenu, static_cast<uint32_t>(longueur - DEBUT_SIGNE),
                                    signature.data(), cle.get()) != mc::MC_OK)
    st = SIGNATURE_INVALIDE;
  // Done as soon as the signature exists and before the guard frees the block, because freeing
  // does not clear memory.
  crypto::effacer(cle.get(), sizeof(ClePriveeRSA));
  // The file is touched only after every earlier step has succeeded, so a key, read or signing
  // error leaves it as it was.
  if (st == mc::MC_OK && (MC_usPositionnerOffset(numero, 0, 2) != mc::MC_OK ||
                          MC_usEcrireChampFixe(numero, signature.data(), signature.size()) != mc::MC_OK))
    st = mc::MC_ERR_FICHIER;
  return st;
}

// The static buffer of MC_Horodatage.
char horodatageBuffer[50];

}  // namespace

uint16_t MC_usVerifierSignatureFichier(uint16_t usNumFichierBinaire) {
  TRACE_SIGNATURE(NIVEAU_DEBUG, "MC_usVerifierSignatureFichier >> IN : NumFichier = %d", usNumFichierBinaire);
  // The result passes through one variable so that failures are traced as well as successes. Zero
  // means the signature matches; any other value is a refusal or an error.
  const Statut st = verifier_fichier(usNumFichierBinaire);
  TRACE_SIGNATURE(NIVEAU_DEBUG, "MC_usVerifierSignatureFichier << OUT : Code retour = 0x%04x", st);
  return st;
}

uint16_t MC_usEcrireSignatureFichier(uint16_t usNumFichierBinaire, const char* pcFichierClePrivee) {
  TRACE_SIGNATURE(NIVEAU_DEBUG, "MC_usEcrireSignatureFichier >> IN : NumFichier = %d", usNumFichierBinaire);
  const Statut st = ecrire_signature(usNumFichierBinaire, pcFichierClePrivee);
  TRACE_SIGNATURE(NIVEAU_DEBUG, "MC_usEcrireSignatureFichier << OUT : Code retour = 0x%04x", st);
  return st;
}

// The private-key file: the bit count in decimal text (leading white space allowed), then at
// once the 704 bytes of the other fields; a field the file does not reach stays zero.
uint16_t MC_usLireClePrivee(const char* pcFichierClePrivee, ClePriveeRSA* psCle) {
  if (pcFichierClePrivee == nullptr || psCle == nullptr) return mc::MC_ERR_FICHIER;
  // Cleared before the file is opened, so fields that are not read hold zeros, not the caller's
  // old bytes.
  std::memset(psCle, 0, sizeof *psCle);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(pcFichierClePrivee, "rbe"), &std::fclose);
  if (!f) return mc::MC_ERR_FICHIER;
  // Kept as an int, since EOF must remain distinct from the byte 0xFF.
  int c = std::getc(f.get());
  while (c != EOF && std::isspace(c)) c = std::getc(f.get());
  uint64_t bits = 0;
  while (c != EOF && std::isdigit(c)) {
    // Accumulation stops once the value passes 32 bits, though the digits are still consumed. The
    // largest step, 4294967295 * 10 + 9, fits in 64 bits, so the test on the next line after the
    // loop is reliable.
    if (bits <= UINT32_MAX) bits = bits * 10 + static_cast<uint64_t>(c - '0');
    c = std::getc(f.get());
  }
  psCle->bits = bits <= UINT32_MAX ? static_cast<uint32_t>(bits) : 0;
  // The character that ended the number is already the first byte of the modulus. Without putting
  // it back, every field would be shifted by one byte.
  if (c != EOF) std::ungetc(c, f.get());
  uint8_t* champs[] = {psCle->modulus,          psCle->publicExponent,   psCle->exponent,
                       psCle->prime[0],         psCle->prime[1],         psCle->primeExponent[0],
                       psCle->primeExponent[1], psCle->coefficient};
  // Must stay in step with champs: three fields of modulus length, then five of prime length, in
  // file order.
  const std::size_t tailles[] = {MAX_RSA_MODULUS_LEN, MAX_RSA_MODULUS_LEN, MAX_RSA_MODULUS_LEN,
                                 MAX_RSA_PRIME_LEN,   MAX_RSA_PRIME_LEN,   MAX_RSA_PRIME_LEN,
                                 MAX_RSA_PRIME_LEN,   MAX_RSA_PRIME_LEN};
  // Fields follow one another without separators, so after a short read nothing remains for the
  // next ones. A short file is not an error here: the status depends on opening and closing.
  for (std::size_t i = 0; i < std::size(champs); ++i)
    if (std::fread(champs[i], 1, tailles[i], f.get()) != tailles[i]) break;
  // The pointer is released first so that the file is closed once, with its result checked,
  // instead of again by the destructor.
  return std::fclose(f.release()) == 0 ? mc::MC_OK : mc::MC_ERR_FICHIER;
}

uint16_t MC_usCalculerSignatureMessage(const uint8_t* pucMessage, uint32_t ulLongueur,
                                       uint8_t* pucSignature, const ClePriveeRSA* psCle) {
  // A null message is allowed when its length is 0, which lets ecrire_signature sign a file with
  // no content after the protection field. Parameter errors and signing failures give the same
  // status.
  if ((pucMessage == nullptr && ulLongueur != 0) || pucSignature == nullptr || psCle == nullptr)
    return SIGNATURE_INVALIDE;
  return signer(std::span<const uint8_t>(pucMessage, ulLongueur), *psCle, pucSignature)
             ? mc::MC_OK
             : SIGNATURE_INVALIDE;
}

// The caller supplies the key, so korum.ini is not consulted here. As with signing, a null pointer
// is reported like a signature that does not match.
uint16_t MC_usVerifierSignatureMessage(const uint8_t* pucMessage, uint32_t ulLongueur,
                                       const uint8_t* pucSignature, const ClePubliqueRSA* psCle) {
  if ((pucMessage == nullptr && ulLongueur != 0) || pucSignature == nullptr || psCle == nullptr)
    return SIGNATURE_INVALIDE;
  return verifier(std::span<const uint8_t>(pucMessage, ulLongueur), pucSignature, *psCle)
             ? mc::MC_OK
             : SIGNATURE_INVALIDE;
}

// Gives the built-in key even when korum.ini names another one. The block belongs to the caller,
// who frees it with MC_Liberer; null means the allocation failed.
ClePubliqueRSA* MC_LireClePublique(void) {
  auto* cle = static_cast<ClePubliqueRSA*>(MC_Allouer(sizeof(ClePubliqueRSA)));
  if (cle != nullptr) cle_integree(*cle);
  return cle;
}

// The text lies in one static buffer, so the caller must not free it and must copy it before the
// next call, from any thread, overwrites it.
char* MC_Horodatage(void) {
  const timeval maintenant = thelvane::plateforme::maintenant();
  std::tm local{};
  ::localtime_r(&maintenant.tv_sec, &local);
  // Months count from 0 and years from 1900 in tm, hence the additions. Microseconds are divided
  // without rounding: 999999 gives 999, which keeps the field at three digits. With the final tab
  // the text has 24 characters, well within the 50 bytes.
  std::snprintf(horodatageBuffer, sizeof horodatageBuffer, "%02d/%02d/%04d %02d:%02d:%02d:%03d\t",
                local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(maintenant.tv_usec / 1000));
  return horodatageBuffer;
}
