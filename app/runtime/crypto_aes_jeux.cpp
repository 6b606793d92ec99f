// AES-256 under many keys side by side, on the processor's AES instructions: the key schedules
// are laid out once, and the blocks of a run go eight at a time through the rounds, each with
// the round keys of its own schedule.
#include <immintrin.h>

#include <vector>

#include "crypto.h"

namespace thelvane::runtime::crypto {

namespace {

// Fourteen rounds need fifteen round keys, numbered 0 to kTours, hence the stride of kTours + 1
// used throughout.
constexpr int kTours = 14;  // AES-256

// The alignment allows the aligned stores in preparer and the direct reads through __m128i
// pointers in traiter_blocs.
struct alignas(16) Cle128 {
  uint8_t octets[16];
};

// Enables these instructions for the marked functions alone, so the rest of the program need not
// be built for them. Such a function may run only after the processor check in `creer`.
#define THELVANE_AES __attribute__((target("aes,sse4.1")))

// Makes the next even round key. The three shift-and-XOR steps turn the words a, b, c, d into a,
// a^b, a^b^c, a^b^c^d; the top word of t2, already substituted, rotated and mixed with the round
// constant, is then XORed into all four.
THELVANE_AES inline __m128i melanger_premier(__m128i t1, __m128i t2) {
  t2 = _mm_shuffle_epi32(t2, 0xff);
  __m128i t4 = _mm_slli_si128(t1, 4);
  t1 = _mm_xor_si128(t1, t4);
  t4 = _mm_slli_si128(t4, 4);
  t1 = _mm_xor_si128(t1, t4);
  t4 = _mm_slli_si128(t4, 4);
  t1 = _mm_xor_si128(t1, t4);
  return _mm_xor_si128(t1, t2);
}

// Makes the next odd round key with the same running XOR. Selector 0xaa takes the word that is
// substituted but not rotated, and so carries no round constant, as AES-256 requires for this
// half.
THELVANE_AES inline __m128i melanger_second(__m128i t1, __m128i t3) {
  const __m128i t2 = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(t1, 0x00), 0xaa);
  __m128i t4 = _mm_slli_si128(t3, 4);
  t3 = _mm_xor_si128(t3, t4);
  t4 = _mm_slli_si128(t4, 4);
  t3 = _mm_xor_si128(t3, t4);
  t4 = _mm_slli_si128(t4, 4);
  t3 = _mm_xor_si128(t3, t4);
  return _mm_xor_si128(t3, t2);
}

// The 15 round keys of encryption.
THELVANE_AES void etendre(const CleAes256& cle, __m128i* k) {
  __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cle.data()));
  __m128i t3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cle.data() + 16));
  k[0] = t1;
  k[1] = t3;
// A macro rather than a loop, because the round constant must be an immediate operand known at
// compile time.
#define THELVANE_TOUR(i, r)                                       \
  t1 = melanger_premier(t1, _mm_aeskeygenassist_si128(t3, r));    \
  k[i] = t1;                                                      \
  t3 = melanger_second(t1, t3);                                   \
  k[(i) + 1] = t3;
  // Each step yields two round keys, so these six fill k[2] to k[13]; the half step after them
  // gives the last one.
  THELVANE_TOUR(2, 0x01)
  THELVANE_TOUR(4, 0x02)
  THELVANE_TOUR(6, 0x04)
  THELVANE_TOUR(8, 0x08)
  THELVANE_TOUR(10, 0x10)
  THELVANE_TOUR(12, 0x20)
#undef THELVANE_TOUR
  t1 = melanger_premier(t1, _mm_aeskeygenassist_si128(t3, 0x40));
  k[14] = t1;
}

// The round keys of decryption from those of encryption (equivalent inverse cipher).
THELVANE_AES void inverser(const __m128i* k, __m128i* d) {
  // The keys are taken in reverse order, and the inner ones pass through InvMixColumns because
  // _mm_aesdec_si128 expects them so: d[1] comes from k[13], d[13] from k[1]. The two outer keys
  // are used as they are.
  d[0] = k[kTours];
  for (int r = 1; r < kTours; ++r) d[r] = _mm_aesimc_si128(k[kTours - r]);
  d[kTours] = k[0];
}

// The round keys of one key, for encryption or decryption, stored at `sortie`.
THELVANE_AES void preparer(const CleAes256& cle, bool dechiffrer, Cle128* sortie) {
  __m128i k[kTours + 1];
  __m128i d[kTours + 1];
  etendre(cle, k);
  if (dechiffrer) inverser(k, d);
  for (int r = 0; r <= kTours; ++r)
    _mm_store_si128(reinterpret_cast<__m128i*>(sortie[r].octets), dechiffrer ? d[r] : k[r]);
  // The schedule now lives at `sortie`; these stack copies would otherwise outlast the call.
  effacer(k, sizeof k);
  effacer(d, sizeof d);
}

// The direction is a template parameter, so it is settled at compile time and not tested for each
// round.
template <bool Chiffrer>
THELVANE_AES void traiter_blocs(const Cle128* cles, uint8_t* blocs, std::size_t nombre,
                                const uint8_t* indices) {
  const auto* tours = reinterpret_cast<const __m128i*>(cles);
  constexpr std::size_t kLot = 8;
  std::size_t b = 0;
  // Twenty blocks make two groups of eight, and the last four go through the single-block loop
  // below.
  for (; b + kLot <= nombre; b += kLot) {
    __m128i x[kLot];
    const __m128i* k[kLot];
    for (std::size_t j = 0; j < kLot; ++j) {
      // Index 2 starts at round key 30, after two schedules of fifteen.
      k[j] = tours + static_cast<std::size_t>(indices[b + j]) * (kTours + 1);
      x[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocs + (b + j) * 16)),
                           k[j][0]);
    }
    // Rounds are the outer loop so that eight independent blocks follow one another through the
    // AES unit, instead of each round waiting for the previous result of the same block.
    for (int r = 1; r < kTours; ++r)
      for (std::size_t j = 0; j < kLot; ++j)
        x[j] = Chiffrer ? _mm_aesenc_si128(x[j], k[j][r]) : _mm_aesdec_si128(x[j], k[j][r]);
    for (std::size_t j = 0; j < kLot; ++j) {
      x[j] = Chiffrer ? _mm_aesenclast_si128(x[j], k[j][kTours])
                      : _mm_aesdeclast_si128(x[j], k[j][kTours]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blocs + (b + j) * 16), x[j]);
    }
  }
  for (; b < nombre; ++b) {
    const __m128i* k = tours + static_cast<std::size_t>(indices[b]) * (kTours + 1);
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocs + b * 16)), k[0]);
    for (int r = 1; r < kTours; ++r) x = Chiffrer ? _mm_aesenc_si128(x, k[r]) : _mm_aesdec_si128(x, k[r]);
    x = Chiffrer ? _mm_aesenclast_si128(x, k[kTours]) : _mm_aesdeclast_si128(x, k[kTours]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blocs + b * 16), x);
  }
}

}  // namespace

struct Aes256Jeux::Tours {
  // (kTours + 1) round keys of 16 bytes per schedule, one after the other.
  std::vector<Cle128> cles;
};

std::unique_ptr<Aes256Jeux> Aes256Jeux::creer(std::span<const CleAes256> cles, Sens sens) {
  // The limit of 256 comes from the one-byte indices given to `traiter`, which can name keys 0 to
  // 255.
  if (cles.empty() || cles.size() > 256 || !__builtin_cpu_supports("aes") ||
      !__builtin_cpu_supports("sse4.1"))
    return nullptr;
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<Aes256Jeux> jeux(new Aes256Jeux);
  jeux->sens_ = sens;
  jeux->tours_ = std::make_unique<Tours>();
  auto& t = jeux->tours_->cles;
  // Sized once before any schedule is written, so the vector never moves and leaves an unwiped
  // copy of keys behind.
  t.resize(cles.size() * (kTours + 1));
  for (std::size_t i = 0; i < cles.size(); ++i)
    preparer(cles[i], sens == Sens::dechiffrer, t.data() + i * (kTours + 1));
  return jeux;
}

// Defined here, where Tours is complete. The wipe must come before the vector releases its memory.
Aes256Jeux::~Aes256Jeux() {
  if (tours_) effacer(tours_->cles.data(), tours_->cles.size() * sizeof(Cle128));
}

// Every index must be below the number of keys given to `creer`, since it is turned directly into
// an offset in the schedules.
void Aes256Jeux::traiter(uint8_t* blocs, std::size_t nombre, const uint8_t* indices) const {
  if (sens_ == Sens::chiffrer)
    traiter_blocs<true>(tours_->cles.data(), blocs, nombre, indices);
  else
    traiter_blocs<false>(tours_->cles.data(), blocs, nombre, indices);
}

}  // namespace thelvane::runtime::crypto
