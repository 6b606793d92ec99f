#include "brouilleur.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr int64_t kTailleBloc = 16;

// The built-in base key is the SHA-256 digest of this text, so the key itself is never stored
// in the program. Changing the text or the two adjustment values makes every scrambled file of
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
    unsigned int taille = 0;
    EVP_Digest(kGraineCleBase.data(), kGraineCleBase.size(), c.base.data(), &taille, EVP_sha256(),
               nullptr);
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

// The key of block `numero`: every byte of the base key plus the block's adjustment, mod 256.
struct CleBloc {
  std::array<uint8_t, 32> octets;
  CleBloc(const ClesBrouilleur& cles, int64_t numero) {
    const auto ajustement =
        static_cast<uint8_t>(cles.multiplicateur * static_cast<uint64_t>(numero) + cles.ajout);
    for (std::size_t i = 0; i < octets.size(); ++i)
      octets[i] = static_cast<uint8_t>(cles.base[i] + ajustement);
  }
  ~CleBloc() { OPENSSL_cleanse(octets.data(), octets.size()); }
  CleBloc(const CleBloc&) = delete;
  CleBloc& operator=(const CleBloc&) = delete;
};

using ContexteChiffre = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs AES-256 on one 16-byte block in place, under that block's own key (one key schedule per
// block).
bool traiter_bloc(EVP_CIPHER_CTX* ctx, const ClesBrouilleur& cles, int64_t numero, uint8_t* bloc,
                  bool chiffrer) {
  const CleBloc cle(cles, numero);
  if (EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, cle.octets.data(), nullptr,
                        chiffrer ? 1 : 0) != 1)
    return false;
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  uint8_t sortie[kTailleBloc];
  int ecrits = 0;
  if (EVP_CipherUpdate(ctx, sortie, &ecrits, bloc, kTailleBloc) != 1 || ecrits != kTailleBloc)
    return false;
  std::memcpy(bloc, sortie, kTailleBloc);
  return true;
}

}  // namespace

ClesBrouilleur Brouilleur_ClesParDefaut() { return cles_par_defaut(); }

void Brouilleur_DefinirCles(const ClesBrouilleur& cles) { etat().cles = cles; }

int64_t Brouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur <= 0) return 0;
  ContexteChiffre ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return 0;
  const ClesBrouilleur& cles = cles_courantes();
  auto* octets = static_cast<uint8_t*>(tampon);
  int64_t numero = premierBloc;
  for (int64_t debut = 0; debut < longueur; debut += kTailleBloc, ++numero) {
    // The last 1 to 16 bytes go into a zero-filled block, stored whole in place.
    uint8_t bloc[kTailleBloc] = {};
    const auto utiles = static_cast<std::size_t>(std::min(kTailleBloc, longueur - debut));
    std::memcpy(bloc, octets + debut, utiles);
    if (!traiter_bloc(ctx.get(), cles, numero, bloc, true)) return 0;
    std::memcpy(octets + debut, bloc, kTailleBloc);
  }
  return (longueur + kTailleBloc - 1) / kTailleBloc * kTailleBloc;
}

int64_t Debrouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur < kTailleBloc) return 0;
  ContexteChiffre ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return 0;
  const ClesBrouilleur& cles = cles_courantes();
  auto* octets = static_cast<uint8_t*>(tampon);
  const int64_t entiers = longueur / kTailleBloc * kTailleBloc;
  int64_t numero = premierBloc;
  for (int64_t debut = 0; debut < entiers; debut += kTailleBloc, ++numero)
    if (!traiter_bloc(ctx.get(), cles, numero, octets + debut, false)) return debut;
  return entiers;
}
