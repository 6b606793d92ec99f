#include "brouilleur.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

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

// The key schedules of one call, set up on first use. A block's key depends only on its
// one-byte adjustment, so at most 256 key schedules are computed whatever the length.
class ChiffresParBloc {
 public:
  ChiffresParBloc(const ClesBrouilleur& cles, crypto::Sens sens) : cles_(cles), sens_(sens) {}

  // Runs AES-256 on one 16-byte block in place under the key of block `numero`.
  bool traiter(int64_t numero, uint8_t* bloc) {
    crypto::Aes256Blocs& aes = chiffre(ajustement(cles_, numero));
    return aes.traiter(bloc, bloc);
  }

 private:
  crypto::Aes256Blocs& chiffre(uint8_t a) {
    crypto::Aes256Blocs& aes = chiffres_[a];
    if (aes.pret()) return aes;
    crypto::CleAes256 cle;
    for (std::size_t i = 0; i < cle.size(); ++i) cle[i] = static_cast<uint8_t>(cles_.base[i] + a);
    aes = crypto::Aes256Blocs(cle, sens_);
    crypto::effacer(cle.data(), cle.size());
    return aes;
  }

  const ClesBrouilleur& cles_;
  const crypto::Sens sens_;
  std::array<crypto::Aes256Blocs, 256> chiffres_{};  // by adjustment byte
};

}  // namespace

ClesBrouilleur Brouilleur_ClesParDefaut() { return cles_par_defaut(); }

void Brouilleur_DefinirCles(const ClesBrouilleur& cles) { etat().cles = cles; }

int64_t Brouiller_Blocs(void* tampon, int64_t longueur, int64_t premierBloc) {
  if (tampon == nullptr || longueur <= 0) return 0;
  ChiffresParBloc chiffres(cles_courantes(), crypto::Sens::chiffrer);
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
  ChiffresParBloc chiffres(cles_courantes(), crypto::Sens::dechiffrer);
  auto* octets = static_cast<uint8_t*>(tampon);
  const int64_t entiers = longueur / kTailleBloc * kTailleBloc;
  int64_t numero = premierBloc;
  for (int64_t debut = 0; debut < entiers; debut += kTailleBloc, ++numero)
    if (!chiffres.traiter(numero, octets + debut)) return debut;
  return entiers;
}
