#include "brouilleur_cles.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "brouilleur.h"
#include "chemins.h"
#include "crypto.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "traces.h"

namespace {

namespace crypto = thelvane::runtime::crypto;

// Key values are read into this many bytes: a longer value is cut and so refused.
constexpr uint32_t kTailleValeurCle = 80;
constexpr const char* kCleChaine = "Brouilleur_CleChaine";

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
      crypto::effacer(octets.data(), octets.size());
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
  // Read into a buffer of our own (not Ini_LireCle's string) so that the key material is wiped.
  char valeur[kTailleValeurCle] = {};
  GetPrivateProfileString(Ini_SectionParametres(), cle, "", valeur, sizeof valeur, fichier);
  decltype(lire(std::string_view())) resultat;
  if (valeur[0] != '\0') {
    resultat = lire(std::string_view(valeur));
    if (!resultat) {
      ++malformees;
      Trace_Analyse("Brouilleur : cle %s mal formee, valeur par defaut gardee\n", cle);
    }
  }
  crypto::effacer(valeur, sizeof valeur);
  return resultat;
}

}  // namespace

int Brouilleur_LireCles(const char* fichier) {
  int malformees = 0;
  ClesBrouilleur cles = Brouilleur_ClesParDefaut();
  if (auto base = lire_reglage(fichier, "Brouilleur_Cle", octets_hexa<32>, malformees)) {
    cles.base = *base;
    crypto::effacer(base->data(), base->size());
  }
  if (auto m = lire_reglage(fichier, "Brouilleur_Multiplicateur", octet_decimal, malformees))
    cles.multiplicateur = *m;
  if (auto a = lire_reglage(fichier, "Brouilleur_Ajout", octet_decimal, malformees))
    cles.ajout = *a;
  Brouilleur_DefinirCles(cles);
  crypto::effacer(cles.base.data(), cles.base.size());

  auto chaine = lire_reglage(fichier, kCleChaine, octets_hexa<32>, malformees);
  ReglagesBrouilles_DefinirCle(chaine ? *chaine : ReglagesBrouilles_CleAnterieure());
  if (chaine) crypto::effacer(chaine->data(), chaine->size());
  return malformees;
}

int Brouilleur_CreerCleChaine(const char* fichier) {
  // The value every installation carried before the key was a setting: invoices, patients and
  // practitioners scrambled by any workstation sharing the working folders (or restored from
  // an earlier machine) read under it, and the passwords already stored under it stay as they
  // are, so nothing is scrambled again.
  const std::array<uint8_t, 32> cle = ReglagesBrouilles_CleAnterieure();
  char hexa[2 * 32 + 1];
  for (std::size_t i = 0; i < cle.size(); ++i)
    std::snprintf(hexa + 2 * i, 3, "%02x", cle[i]);
  const bool ecrite =
      Ini_EcrireCleSurDisque(Ini_SectionParametres(), kCleChaine, hexa, fichier) != 0;
  crypto::effacer(hexa, sizeof hexa);
  if (!ecrite) {
    Trace_Analyse("Brouilleur : cle de chaine non ecrite\n");
    return 0;
  }
  ReglagesBrouilles_DefinirCle(cle);
  return 1;
}

int Brouilleur_LireClesProfilPrincipal() {
  const char* principal = Chemin_ProfilPrincipal();
  char valeur[kTailleValeurCle] = {};
  GetPrivateProfileString(Ini_SectionParametres(), kCleChaine, "", valeur, sizeof valeur,
                          principal);
  const bool absente = valeur[0] == '\0';
  crypto::effacer(valeur, sizeof valeur);
  const int malformees = Brouilleur_LireCles(principal);
  if (absente) Brouilleur_CreerCleChaine(principal);
  return malformees;
}
