// libFuzzer harness of the transfer's lists: the texts of `Envois`, `Emission`, `Adresse`,
// `Type_fichier` and `SMTP_Subject` (the input's bytes split at 0x01), which a host may have
// written into the main profile. Whatever the texts: every file taken is a whole item of
// `Emission`, in order; no parallel list passes its room nor holds a cut item; the sent list
// with the files taken stays within its room; a file is taken only with its address, type and
// subject when those lists had to leave items out.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "banc_fuzz.h"
#include "transfert_messagerie.h"

namespace transfert_messagerie_fuzz {

using banc_fuzz::exiger;
namespace fse = thelvane::fse;

// Every item of a text, without any room.
std::vector<std::string> tous(std::string_view t) {
  std::vector<std::string> v;
  if (t.empty()) return v;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = std::min(t.find_first_of("+,", debut), t.size());
    v.emplace_back(t.substr(debut, fin - debut));
    if (fin == t.size()) return v;
    debut = fin + 1;
  }
}

std::size_t longueur_jointe(const std::vector<std::string>& v) {
  std::size_t n = 0;
  for (const std::string& e : v) n += e.size() + 1;
  return v.empty() ? 0 : n - 1;
}

void verifier_liste(const std::vector<std::string>& pris, std::string_view texte,
                    std::size_t place) {
  const std::vector<std::string> complets = tous(texte);
  exiger(pris.size() <= complets.size());
  for (std::size_t i = 0; i < pris.size(); ++i) exiger(pris[i] == complets[i]);
  exiger(longueur_jointe(pris) <= place);
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string_view octets(reinterpret_cast<const char*>(entree), taille);
  std::vector<std::string_view> textes;
  std::size_t debut = 0;
  while (textes.size() < 4) {
    const std::size_t fin = octets.find('\x01', debut);
    if (fin == std::string_view::npos) break;
    textes.push_back(octets.substr(debut, fin - debut));
    debut = fin + 1;
  }
  textes.push_back(octets.substr(std::min(debut, octets.size())));
  while (textes.size() < 5) textes.push_back({});
  const std::string_view envois = textes[0], fichiers = textes[1];

  const fse::ListesEmission l = fse::listes_emission(envois, fichiers, textes[2], textes[3],
                                                     textes[4]);
  verifier_liste(l.fichiers, fichiers, fse::kPlaceListeFichiers);
  verifier_liste(l.adresses, textes[2], fse::kPlaceListeAdresses);
  verifier_liste(l.types, textes[3], fse::kPlaceListeTypes);
  verifier_liste(l.sujets, textes[4], fse::kPlaceListeSujets);
  // The sent list gains each name and its '+'.
  if (!l.fichiers.empty())
    exiger(envois.size() + longueur_jointe(l.fichiers) + 1 <= fse::kPlaceListeEnvois);
  const std::pair<const std::vector<std::string>*, std::string_view> paralleles[] = {
      {&l.adresses, textes[2]}, {&l.types, textes[3]}, {&l.sujets, textes[4]}};
  for (const auto& [pris, texte] : paralleles)
    if (pris->size() < tous(texte).size()) exiger(l.fichiers.size() <= pris->size());
}

}  // namespace transfert_messagerie_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  transfert_messagerie_fuzz::exercer(data, size);
  return 0;
}
#endif
