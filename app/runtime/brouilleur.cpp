#include "brouilleur.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "crypto.h"

namespace {

namespace crypto = thelvane::runtime::crypto;

constexpr auto kTailleBloc = static_cast<int64_t>(crypto::kTailleBlocAes);

// The built-in base key is derived from this text, so the key itself is never stored in the
// program. Changing the text or the two adjustment values makes every scrambled file of
// earlier builds unreadable: they are fixed for good.
constexpr std::string_view kGraineCleBase = "ThelvaneOSX/brouilleur/cle-de-base/1";
constexpr uint8_t kMultiplicateurParDefaut = 0x9D;
constexpr uint8_t kAjoutParDefaut = 0x3B;

struct EtatBrouilleur {
  std::optional<ClesBrouilleur> cles;  // set by Brouilleur_DefinirCles; else the built-in values
};

EtatBrouilleur& etat() {
  static EtatBrouilleur e;
  return e;
}

const ClesBrouilleur& cles_par_defaut() {
  static const ClesBrouilleur cles = [] {
    ClesBrouilleur c{};
    c.base = crypto::cle_de_graine(kGraineCleBase);
    c.multiplicateur = kMultiplicateurParDefaut;
    c.ajout = kAjoutParDefaut;
    return c;
  }();
  return cles;
}

const ClesBrouilleur& cles_courantes() {
  const auto& definies = etat().cles;
  return definies ? *definies : cles_par_defaut();
}

// The adjustment of block `numero`, added mod 256 to every byte of the base key.
uint8_t ajustement(const ClesBrouilleur& cles, int64_t numero) {
  return static_cast<uint8_t>(cles.multiplicateur * static_cast<uint64_t>(numero) + cles.ajout);
}

// A block's key depends only on its one-byte adjustment, and the adjustment only on the block
// number modulo 256: blocks 256 apart share their key. So the blocks of a call are taken residue
// by residue: in each window of the buffer, those of one residue are gathered into one run, put
// through the cipher in a single pass under their key schedule and put back. At most 256 key
// schedules per call, whatever the length.
constexpr int64_t kResidus = 256;
// Blocks of one residue put through the cipher in one pass: a window of 256 KB.
constexpr int64_t kBlocsParResidu = 64;

// Runs the `blocs` whole blocks at `octets`, numbered from `premier`, through the cipher. Returns
// how many leading blocks were processed: all of them, or the number of the first block whose
// key schedule could not be set up (the blocks before it are processed, the others untouched);
// 0 when the cipher fails on the way.
// With the processor's AES instructions the keys of the residues are set up side by side and
// the blocks run in place, in their order, each under its own key: no gathering at all.
bool traiter_en_place(uint8_t* octets, int64_t blocs, int64_t premier, const ClesBrouilleur& cles,
                      crypto::Sens sens) {
  const int64_t residus = std::min(blocs, kResidus);
  std::vector<crypto::CleAes256> cles_residus(static_cast<std::size_t>(residus));
  for (int64_t r = 0; r < residus; ++r) {
    const uint8_t a = ajustement(cles, premier + r);
    auto& cle = cles_residus[static_cast<std::size_t>(r)];
    for (std::size_t i = 0; i < cle.size(); ++i) cle[i] = static_cast<uint8_t>(cles.base[i] + a);
  }
  const auto jeux = crypto::Aes256Jeux::creer(cles_residus, sens);
  crypto::effacer(cles_residus.data(), cles_residus.size() * sizeof(crypto::CleAes256));
  if (!jeux) return false;
  static const auto kIndices = [] {
    std::array<uint8_t, kResidus> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i);
    return t;
  }();
  for (int64_t b = 0; b < blocs; b += kResidus)
    jeux->traiter(octets + b * kTailleBloc, static_cast<std::size_t>(std::min(kResidus, blocs - b)),
                  kIndices.data());
  return true;
}

int64_t traiter_par_residu(uint8_t* octets, int64_t blocs, int64_t premier,
                           const ClesBrouilleur& cles, crypto::Sens sens) {
  if (traiter_en_place(octets, blocs, premier, cles, sens)) return blocs;
  const int64_t residus = std::min(blocs, kResidus);
  std::vector<crypto::Aes256Blocs> chiffres(static_cast<std::size_t>(residus));
  int64_t traites = blocs;
  for (int64_t r = 0; r < residus; ++r) {
    crypto::CleAes256 cle;
    const uint8_t a = ajustement(cles, premier + r);
    for (std::size_t i = 0; i < cle.size(); ++i) cle[i] = static_cast<uint8_t>(cles.base[i] + a);
    chiffres[static_cast<std::size_t>(r)] = crypto::Aes256Blocs(cle, sens);
    crypto::effacer(cle.data(), cle.size());
    if (!chiffres[static_cast<std::size_t>(r)].pret()) {
      traites = r;
      break;
    }
  }
  // Window by window, so that the blocks gathered stay in the processor's cache.
  std::vector<uint8_t> suite(static_cast<std::size_t>(kBlocsParResidu * kTailleBloc));
  for (int64_t fenetre = 0; fenetre < traites; fenetre += kResidus * kBlocsParResidu) {
    const int64_t fin = std::min(traites, fenetre + kResidus * kBlocsParResidu);
    for (int64_t r = 0; r < std::min(fin - fenetre, kResidus); ++r) {
      int64_t n = 0;
      for (int64_t b = fenetre + r; b < fin; b += kResidus, ++n)
        std::memcpy(suite.data() + n * kTailleBloc, octets + b * kTailleBloc, kTailleBloc);
      if (!chiffres[static_cast<std::size_t>(r)].traiter_blocs(suite.data(),
                                                               static_cast<std::size_t>(n)))
        return 0;
      n = 0;
      for (int64_t b = fenetre + r; b < fin; b += kResidus, ++n)
        std::memcpy(octets + b * kTailleBloc, suite.data() + n * kTailleBloc, kTailleBloc);
    }
  }
  crypto::effacer(suite.data(), suite.size());
  return traites;
}

}  // namespace

ClesBrouilleur Brouilleur_ClesParDefaut() { return cles_par_defaut(); }

void Brouilleur_DefinirCles(const ClesBrouilleur& cles) { etat().cles = cles; }

int64_t Brouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur <= 0) return 0;
  auto* octets = static_cast<uint8_t*>(tampon);
  // The last 1 to 16 bytes are completed with zeros to a whole block, stored whole in place.
  const int64_t blocs = (longueur + kTailleBloc - 1) / kTailleBloc;
  std::memset(octets + longueur, 0, static_cast<std::size_t>(blocs * kTailleBloc - longueur));
  if (traiter_par_residu(octets, blocs, premierBloc, cles_courantes(), crypto::Sens::chiffrer) !=
      blocs)
    return 0;
  return blocs * kTailleBloc;
}

int64_t Debrouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur < kTailleBloc) return 0;
  auto* octets = static_cast<uint8_t*>(tampon);
  const int64_t blocs = longueur / kTailleBloc;
  return traiter_par_residu(octets, blocs, premierBloc, cles_courantes(),
                            crypto::Sens::dechiffrer) *
         kTailleBloc;
}
