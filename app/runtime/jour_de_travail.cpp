#include "jour_de_travail.h"

#include <algorithm>
#include <cctype>

#include "chemins.h"
#include "dates_nombres.h"
#include "profils.h"

namespace thelvane::runtime {

namespace {

// Longer than both forms, so that a longer value is never cut into one.
constexpr uint32_t kTailleLecture = 32;

// "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ; "" for any other text.
std::string aaaammjj(const std::string& texte) {
  const bool barres = texte.size() >= 6 && texte[2] == '/' && texte[5] == '/';
  char sortie[16] = {};
  if (barres && texte.size() == 8)
    DateJJMMAAVersAAAAMMJJ(texte.c_str(), sortie);
  else if (barres && texte.size() == 10)
    DateJJMMAAAAVersAAAAMMJJ(texte.c_str(), sortie);
  else
    return {};
  const std::string jour(sortie, 8);
  const bool chiffres = std::all_of(jour.begin(), jour.end(),
                                    [](unsigned char c) { return std::isdigit(c) != 0; });
  return chiffres ? jour : std::string();
}

}  // namespace

std::string jour_de_travail(DateDuJourIllisible si_illisible) {
  const std::string reglee = Ini_LireCle(Ini_SectionParametres(), "Date_du_jour", "",
                                         Chemin_ProfilPrincipal(), kTailleLecture);
  if (!reglee.empty()) {
    std::string jour = aaaammjj(reglee);
    if (!jour.empty() || si_illisible == DateDuJourIllisible::aucun_jour) return jour;
  }
  // One reading of the clock into the caller's string: writers on several threads ask for it.
  return maintenant_compact().substr(0, 8);
}

}  // namespace thelvane::runtime
