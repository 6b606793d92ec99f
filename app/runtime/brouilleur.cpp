#include "brouilleur.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "chemins.h"
#include "cp1252.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "traces.h"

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

namespace {

// Key values are read into this many bytes: a longer value is cut and so refused.
constexpr uint32_t kTailleValeurCle = 80;

// The bytes of exactly 2 x N hexadecimal digits (either case), or nothing.
template <std::size_t N>
std::optional<std::array<uint8_t, N>> octets_hexa(std::string_view texte) {
  if (texte.size() != 2 * N) return std::nullopt;
  auto chiffre = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::array<uint8_t, N> octets{};
  for (std::size_t i = 0; i < N; ++i) {
    const int fort = chiffre(texte[2 * i]);
    const int faible = chiffre(texte[2 * i + 1]);
    if (fort < 0 || faible < 0) {
      OPENSSL_cleanse(octets.data(), octets.size());
      return std::nullopt;
    }
    octets[i] = static_cast<uint8_t>(fort << 4 | faible);
  }
  return octets;
}

// 1 to 3 decimal digits, at most 255.
std::optional<uint8_t> octet_decimal(std::string_view texte) {
  if (texte.empty() || texte.size() > 3) return std::nullopt;
  unsigned valeur = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return std::nullopt;
    valeur = valeur * 10 + static_cast<unsigned>(c - '0');
  }
  if (valeur > 255) return std::nullopt;
  return static_cast<uint8_t>(valeur);
}

// One key of the profile, parsed by `lire`; the value buffer is wiped whatever the outcome.
// Answers what `lire` gave, nothing for an absent key; counts and traces a malformed one.
template <typename Lecture>
auto lire_reglage(const char* fichier, const char* cle, Lecture lire, int& malformees)
    -> decltype(lire(std::string_view())) {
  using namespace thelvane::cp1252;
  char valeur[kTailleValeurCle] = {};
  GetPrivateProfileString("Paramètres"_w1252.c_str(), cle, "", valeur, sizeof valeur, fichier);
  decltype(lire(std::string_view())) resultat;
  if (valeur[0] != '\0') {
    resultat = lire(std::string_view(valeur));
    if (!resultat) {
      ++malformees;
      Trace_Analyse("Brouilleur : cle %s mal formee, valeur par defaut gardee\n", cle);
    }
  }
  OPENSSL_cleanse(valeur, sizeof valeur);
  return resultat;
}

}  // namespace

int Brouilleur_LireCles(const char* fichier) {
  int malformees = 0;
  ClesBrouilleur cles = cles_par_defaut();
  if (auto base = lire_reglage(fichier, "Brouilleur_Cle", octets_hexa<32>, malformees)) {
    cles.base = *base;
    OPENSSL_cleanse(base->data(), base->size());
  }
  if (auto m = lire_reglage(fichier, "Brouilleur_Multiplicateur", octet_decimal, malformees))
    cles.multiplicateur = *m;
  if (auto a = lire_reglage(fichier, "Brouilleur_Ajout", octet_decimal, malformees))
    cles.ajout = *a;
  Brouilleur_DefinirCles(cles);
  OPENSSL_cleanse(cles.base.data(), cles.base.size());

  auto chaine = lire_reglage(fichier, "Brouilleur_CleChaine", octets_hexa<32>, malformees);
  ReglagesBrouilles_DefinirCle(chaine ? *chaine : ReglagesBrouilles_CleParDefaut());
  if (chaine) OPENSSL_cleanse(chaine->data(), chaine->size());
  return malformees;
}

int Brouilleur_LireClesProfilPrincipal() { return Brouilleur_LireCles(Chemin_ProfilPrincipal()); }
