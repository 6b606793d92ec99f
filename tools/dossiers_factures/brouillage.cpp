/*
 * Scrambles and unscrambles byte strings with AES-256, one 16-byte block at a time, and gives
 * SHA-256 digests in hexadecimal. Both directions call the same block step, which derives a key
 * from the block number, so the blocks must keep their positions. The plain length travels in a
 * header as octal text; the reading side checks it against the blocks before it decrypts, then
 * cuts the padding off. No state is kept between calls.
 */
#include "brouillage.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace dossiers {

namespace {

constexpr std::size_t kEntete = 16;
constexpr std::size_t kBloc = 16;
constexpr std::size_t kChiffresLongueur = 12;

struct LibererContexte {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// One block through AES-256 (ECB, no padding) under the key of block `numero`.
void traiter_bloc(unsigned char* bloc, uint64_t numero, const Cles& cles, bool chiffrer) {
  std::array<unsigned char, 32> cle{};
  // The cast keeps the low byte. With the default values block 1 gives 0x9D + 0x3B = 0xD8, and
  // block 2 gives 0x175, kept as 0x75.
  const auto ajustement = static_cast<uint8_t>(cles.multiplicateur * numero + cles.ajout);
  for (std::size_t i = 0; i < cle.size(); ++i)
    cle[i] = static_cast<unsigned char>(cles.base[i] + ajustement);
  std::unique_ptr<EVP_CIPHER_CTX, LibererContexte> ctx(EVP_CIPHER_CTX_new());
  int n = 0, m = 0;
  unsigned char sortie[kBloc + kBloc];
  // Padding is turned off because the data is already whole blocks; otherwise encryption would add
  // a block and the test on n + m would fail.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, cle.data(), nullptr,
                                chiffrer ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_CipherUpdate(ctx.get(), sortie, &n, bloc, kBloc) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), sortie + n, &m) != 1 || n + m != static_cast<int>(kBloc))
    throw std::runtime_error("AES-256 unavailable");
  std::copy(sortie, sortie + kBloc, bloc);
}

}  // namespace

Cles cles_par_defaut() {
  static const std::string_view kGraine = "ThelvaneOSX/brouilleur/cle-de-base/1";
  Cles c;
  SHA256(reinterpret_cast<const unsigned char*>(kGraine.data()), kGraine.size(), c.base.data());
  c.multiplicateur = 0x9D;
  c.ajout = 0x3B;
  return c;
}

bool est_brouille(std::string_view f) {
  return f.size() >= kEntete && f[0] == '\0' && f[1] == 'a' && f[2] == '\0' &&
         f[kEntete - 1] == '\0';
}

std::string brouiller(std::string_view clair, const Cles& cles) {
  char longueur[kChiffresLongueur + 1];
  std::snprintf(longueur, sizeof longueur, "%012llo", static_cast<unsigned long long>(clair.size()));
  std::string f(kEntete, '\0');
  f[1] = 'a';
  f.replace(3, kChiffresLongueur, longueur);
  std::string blocs(clair);
  // Rounds up to whole blocks: 100 bytes become 112, and an empty text stays empty, which leaves
  // the 16-byte header alone.
  blocs.resize((clair.size() + kBloc - 1) / kBloc * kBloc, '\0');
  for (std::size_t i = 0; i < blocs.size(); i += kBloc)
    traiter_bloc(reinterpret_cast<unsigned char*>(&blocs[i]), i / kBloc, cles, true);
  return f + blocs;
}

std::optional<std::string> debrouiller(std::string_view f, const Cles& cles) {
  if (!est_brouille(f)) return std::nullopt;
  unsigned long long longueur = 0;
  for (std::size_t i = 3; i < 3 + kChiffresLongueur; ++i) {
    if (f[i] < '0' || f[i] > '7') return std::nullopt;
    longueur = longueur * 8 + static_cast<unsigned>(f[i] - '0');
  }
  const std::size_t blocs = f.size() - kEntete;
  // For 112 bytes of blocks the length must be 97 to 112. longueur > blocs is tested first so that
  // the subtraction cannot wrap.
  if (blocs % kBloc != 0 || longueur > blocs || blocs - longueur >= kBloc) return std::nullopt;
  std::string clair(f.substr(kEntete));
  for (std::size_t i = 0; i < clair.size(); i += kBloc)
    traiter_bloc(reinterpret_cast<unsigned char*>(&clair[i]), i / kBloc, cles, false);
  clair.resize(longueur);
  return clair;
}

std::string sha256_hex(std::string_view octets) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(octets.data()), octets.size(), d);
  static const char* kHex = "0123456789abcdef";
  std::string s;
  for (unsigned char o : d) {
    s += kHex[o >> 4];
    s += kHex[o & 15];
  }
  return s;
}

}  // namespace dossiers
