/*
 * Wraps OpenSSL's digest and cipher contexts so that callers see only arrays, spans and success
 * flags. In the classes that hold a context, a null pointer is the single failure state: a failed
 * setup or digest update drops the context, and later calls then refuse without reaching the
 * library. A progressive digest takes its pieces in order and is closed once, while a block cipher
 * keeps its context across calls because ECB carries nothing from one block to the next.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace thelvane::runtime::crypto {

namespace {

// N is the digest length the caller expects. Comparing it with the length OpenSSL reports catches
// an algorithm paired with the wrong array size, though only after the digest is written, so N
// must never be smaller than the algorithm's output.
template <std::size_t N>
std::optional<std::array<uint8_t, N>> condenser(const EVP_MD* algorithme,
                                                std::span<const uint8_t> donnees) {
  std::array<uint8_t, N> empreinte{};
  unsigned int taille = 0;
  if (EVP_Digest(donnees.data(), donnees.size(), empreinte.data(), &taille, algorithme, nullptr) !=
          1 ||
      taille != N)
    return std::nullopt;
  return empreinte;
}

// The header holds contexts as void* to stay free of OpenSSL types; these two casts restore the
// real type.
EVP_MD_CTX* contexte_md(void* p) { return static_cast<EVP_MD_CTX*>(p); }
EVP_CIPHER_CTX* contexte_aes(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Digests

std::optional<EmpreinteSha256> sha256(std::span<const uint8_t> donnees) {
  return condenser<32>(EVP_sha256(), donnees);
}

std::optional<EmpreinteMd5> md5(std::span<const uint8_t> donnees) {
  return condenser<16>(EVP_md5(), donnees);
}

void Sha256Progressif::Liberer::operator()(void* contexte) const {
  EVP_MD_CTX_free(contexte_md(contexte));
}

Sha256Progressif::Sha256Progressif() : contexte_(EVP_MD_CTX_new()) {
  if (contexte_ && EVP_DigestInit_ex(contexte_md(contexte_.get()), EVP_sha256(), nullptr) != 1)
    contexte_.reset();
}

bool Sha256Progressif::ajouter(std::span<const uint8_t> donnees) {
  // A null context skips the update, so one failure makes this and all later calls return false.
  if (contexte_ && EVP_DigestUpdate(contexte_md(contexte_.get()), donnees.data(),
                                    donnees.size()) != 1)
    contexte_.reset();
  return contexte_ != nullptr;
}

std::optional<EmpreinteSha256> Sha256Progressif::terminer() {
  if (!contexte_) return std::nullopt;
  EmpreinteSha256 empreinte{};
  unsigned int taille = 0;
  const bool fait = EVP_DigestFinal_ex(contexte_md(contexte_.get()), empreinte.data(), &taille) == 1 &&
                    taille == empreinte.size();
  // Dropped whether or not the digest came out: a second call finds no context and returns
  // nothing, as does adding more data.
  contexte_.reset();
  if (!fait) return std::nullopt;
  return empreinte;
}

// ---------------------------------------------------------------------------------------------
// Keys

CleAes256 cle_de_graine(std::string_view graine) {
  const auto empreinte =
      sha256(std::span(reinterpret_cast<const uint8_t*>(graine.data()), graine.size()));
  return empreinte ? *empreinte : CleAes256{};
}

void effacer(void* memoire, std::size_t taille) { OPENSSL_cleanse(memoire, taille); }

// ---------------------------------------------------------------------------------------------
// AES-256 on single blocks

void Aes256Blocs::Liberer::operator()(void* contexte) const {
  EVP_CIPHER_CTX_free(contexte_aes(contexte));
}

Aes256Blocs::Aes256Blocs(const CleAes256& cle, Sens sens) : contexte_(EVP_CIPHER_CTX_new()) {
  // The last argument picks the direction, 1 to encrypt and 0 to decrypt. Padding must be off:
  // with it, decryption would hold back the last block, and the checks that every update writes as
  // many bytes as it reads would fail.
  if (contexte_ &&
      (EVP_CipherInit_ex(contexte_aes(contexte_.get()), EVP_aes_256_ecb(), nullptr, cle.data(),
                         nullptr, sens == Sens::chiffrer ? 1 : 0) != 1 ||
       EVP_CIPHER_CTX_set_padding(contexte_aes(contexte_.get()), 0) != 1))
    contexte_.reset();
}

bool Aes256Blocs::traiter(const uint8_t* entree, uint8_t* sortie) {
  if (!contexte_) return false;
  // The result goes through a local block, so `sortie` is left untouched when the cipher fails.
  uint8_t resultat[kTailleBlocAes];
  int ecrits = 0;
  if (EVP_CipherUpdate(contexte_aes(contexte_.get()), resultat, &ecrits, entree,
                       static_cast<int>(kTailleBlocAes)) != 1 ||
      ecrits != static_cast<int>(kTailleBlocAes))
    return false;
  std::memcpy(sortie, resultat, kTailleBlocAes);
  return true;
}

bool Aes256Blocs::traiter_blocs(uint8_t* blocs, std::size_t nombre) {
  if (!contexte_) return false;
  // One update per chunk whose length an int holds; ECB without padding writes in place.
  constexpr std::size_t kBlocsParPassage = (1u << 30) / kTailleBlocAes;
  while (nombre > 0) {
    // A full pass is 67,108,864 blocks, or 2^30 bytes, which fits an int. If a later pass fails,
    // the blocks of the earlier ones have already been replaced.
    const std::size_t n = std::min(nombre, kBlocsParPassage);
    const int octets = static_cast<int>(n * kTailleBlocAes);
    int ecrits = 0;
    if (EVP_CipherUpdate(contexte_aes(contexte_.get()), blocs, &ecrits, blocs, octets) != 1 ||
        ecrits != octets)
      return false;
    blocs += n * kTailleBlocAes;
    nombre -= n;
  }
  return true;
}

}  // namespace thelvane::runtime::crypto
