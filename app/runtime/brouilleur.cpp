#include "brouilleur.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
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

// The adjustment of block `numero`, added mod 256 to every byte of the base key.
uint8_t ajustement(const ClesBrouilleur& cles, int64_t numero) {
  return static_cast<uint8_t>(cles.multiplicateur * static_cast<uint64_t>(numero) + cles.ajout);
}

// The cipher contexts of one call, keyed on first use. A block's key depends only on its
// one-byte adjustment, so at most 256 key schedules are computed whatever the length.
class ChiffresParBloc {
 public:
  ChiffresParBloc(const ClesBrouilleur& cles, bool chiffrer) : cles_(cles), chiffrer_(chiffrer) {}
  ~ChiffresParBloc() {
    for (EVP_CIPHER_CTX* ctx : contextes_) EVP_CIPHER_CTX_free(ctx);
  }
  ChiffresParBloc(const ChiffresParBloc&) = delete;
  ChiffresParBloc& operator=(const ChiffresParBloc&) = delete;

  // Runs AES-256 on one 16-byte block in place under the key of block `numero`.
  bool traiter(int64_t numero, uint8_t* bloc) {
    EVP_CIPHER_CTX* ctx = contexte(ajustement(cles_, numero));
    if (ctx == nullptr) return false;
    uint8_t sortie[kTailleBloc];
    int ecrits = 0;
    if (EVP_CipherUpdate(ctx, sortie, &ecrits, bloc, kTailleBloc) != 1 || ecrits != kTailleBloc)
      return false;
    std::memcpy(bloc, sortie, kTailleBloc);
    return true;
  }

 private:
  EVP_CIPHER_CTX* contexte(uint8_t a) {
    EVP_CIPHER_CTX*& ctx = contextes_[a];
    if (ctx != nullptr) return ctx;
    EVP_CIPHER_CTX* nouveau = EVP_CIPHER_CTX_new();
    if (nouveau == nullptr) return nullptr;
    std::array<uint8_t, 32> cle;
    for (std::size_t i = 0; i < cle.size(); ++i) cle[i] = static_cast<uint8_t>(cles_.base[i] + a);
    const int fait = EVP_CipherInit_ex(nouveau, EVP_aes_256_ecb(), nullptr, cle.data(), nullptr,
                                       chiffrer_ ? 1 : 0);
    OPENSSL_cleanse(cle.data(), cle.size());
    if (fait != 1) {
      EVP_CIPHER_CTX_free(nouveau);
      return nullptr;
    }
    EVP_CIPHER_CTX_set_padding(nouveau, 0);
    ctx = nouveau;
    return ctx;
  }

  const ClesBrouilleur& cles_;
  const bool chiffrer_;
  std::array<EVP_CIPHER_CTX*, 256> contextes_{};  // by adjustment byte
};

}  // namespace

ClesBrouilleur Brouilleur_ClesParDefaut() { return cles_par_defaut(); }

void Brouilleur_DefinirCles(const ClesBrouilleur& cles) { etat().cles = cles; }

int64_t Brouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur <= 0) return 0;
  ChiffresParBloc chiffres(cles_courantes(), true);
  auto* octets = static_cast<uint8_t*>(tampon);
  int64_t numero = premierBloc;
  for (int64_t debut = 0; debut < longueur; debut += kTailleBloc, ++numero) {
    // The last 1 to 16 bytes go into a zero-filled block, stored whole in place.
    uint8_t bloc[kTailleBloc] = {};
    const auto utiles = static_cast<std::size_t>(std::min(kTailleBloc, longueur - debut));
    std::memcpy(bloc, octets + debut, utiles);
    if (!chiffres.traiter(numero, bloc)) return 0;
    std::memcpy(octets + debut, bloc, kTailleBloc);
  }
  return (longueur + kTailleBloc - 1) / kTailleBloc * kTailleBloc;
}

int64_t Debrouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur < kTailleBloc) return 0;
  ChiffresParBloc chiffres(cles_courantes(), false);
  auto* octets = static_cast<uint8_t*>(tampon);
  const int64_t entiers = longueur / kTailleBloc * kTailleBloc;
  int64_t numero = premierBloc;
  for (int64_t debut = 0; debut < entiers; debut += kTailleBloc, ++numero)
    if (!chiffres.traiter(numero, octets + debut)) return debut;
  return entiers;
}
