#pragma once
// The application's cryptography: the one unit that calls OpenSSL. The scrambler, the scrambled
// settings and the file fingerprints reach it through this small interface:
//   - digests: SHA-256 (in one shot or fed piece by piece) and MD5;
//   - built-in keys derived from a seed text: the key is the SHA-256 digest of the text, so that
//     no key is stored in the program;
//   - AES-256 on single 16-byte blocks (ECB, no padding) under one key schedule;
//   - wiping memory that held keys or plain text, in a way the compiler does not remove.
// A failure of the library is an empty answer or false, never an exception.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace thelvane::runtime::crypto {

inline constexpr std::size_t kTailleBlocAes = 16;

using CleAes256 = std::array<uint8_t, 32>;
using EmpreinteSha256 = std::array<uint8_t, 32>;
using EmpreinteMd5 = std::array<uint8_t, 16>;

// ---------------------------------------------------------------------------------------------
// Digests

std::optional<EmpreinteSha256> sha256(std::span<const uint8_t> donnees);
std::optional<EmpreinteMd5> md5(std::span<const uint8_t> donnees);

// SHA-256 of data given in pieces (a file read block by block).
class Sha256Progressif {
 public:
  Sha256Progressif();
  // false once the library has failed; the digest is then never given.
  bool ajouter(std::span<const uint8_t> donnees);
  // The digest of everything added; the object is spent afterwards.
  std::optional<EmpreinteSha256> terminer();

 private:
  struct Liberer {
    void operator()(void* contexte) const;
  };
  std::unique_ptr<void, Liberer> contexte_;
};

// ---------------------------------------------------------------------------------------------
// Keys

// The key of a seed text: its SHA-256 digest. A built-in key is fixed for good once data has
// been scrambled under it, so its seed text never changes.
CleAes256 cle_de_graine(std::string_view graine);

// Wipes `taille` bytes at `memoire`.
void effacer(void* memoire, std::size_t taille);

// ---------------------------------------------------------------------------------------------
// AES-256 on single blocks

enum class Sens { chiffrer, dechiffrer };

// One key schedule, set up once and used for any number of 16-byte blocks. The key bytes are not
// kept by the object beyond the schedule itself.
class Aes256Blocs {
 public:
  Aes256Blocs() = default;  // not ready: every block fails
  Aes256Blocs(const CleAes256& cle, Sens sens);

  // false when the cipher could not be set up.
  bool pret() const { return contexte_ != nullptr; }
  // Runs one block from `entree` to `sortie` (which may be the same 16 bytes).
  bool traiter(const uint8_t* entree, uint8_t* sortie);
  // Runs `nombre` consecutive blocks in place in one pass of the cipher.
  bool traiter_blocs(uint8_t* blocs, std::size_t nombre);

 private:
  struct Liberer {
    void operator()(void* contexte) const;
  };
  std::unique_ptr<void, Liberer> contexte_;
};

// ---------------------------------------------------------------------------------------------
// AES-256 under many keys side by side

// Up to 256 key schedules kept together, each block of a run taking the schedule its own index
// names: runs whose consecutive blocks change key cost about what one key costs. It needs the
// processor's AES instructions; `creer` answers nothing without them (callers then go block by
// block through Aes256Blocs). The results are those of AES-256-ECB under each key. The
// schedules are wiped when the object goes.
class Aes256Jeux {
 public:
  static std::unique_ptr<Aes256Jeux> creer(std::span<const CleAes256> cles, Sens sens);
  ~Aes256Jeux();
  Aes256Jeux(const Aes256Jeux&) = delete;
  Aes256Jeux& operator=(const Aes256Jeux&) = delete;
  // Runs the `nombre` consecutive 16-byte blocks at `blocs` in place, block i under the
  // schedule of key `indices[i]` (an index into the keys given to `creer`).
  void traiter(uint8_t* blocs, std::size_t nombre, const uint8_t* indices) const;

 private:
  Aes256Jeux() = default;
  struct Tours;
  std::unique_ptr<Tours> tours_;
  Sens sens_ = Sens::chiffrer;
};

}  // namespace thelvane::runtime::crypto
