// libFuzzer harness of the fixed-width record files: the input's first byte chooses the layout
// (up to four fields of 0 to 15 bytes), the rest becomes the record file; records are looked up
// by key and by field, and the record found deleted. Every text must end inside its buffer and
// a deletion must leave a file the reader still walks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "enregistrements.h"

namespace enregistrements_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* entree, size_t taille_entree) {
  if (taille_entree < 2) return;
  int32_t disposition[5];
  const int champs = 1 + (entree[0] & 3);
  for (int i = 0; i < champs; ++i) disposition[i] = (entree[1] >> (i * 2) & 3) * 4 + (i == 0);
  disposition[champs] = -1;
  const uint8_t* octets = entree + 2;
  const size_t taille = taille_entree - 2;
  banc_fuzz::ecrire("Fiches.ind", octets, taille);
  const std::string repertoire = banc_fuzz::dossier() + "/";

  // The first record's key as a key to find, and masks.
  std::string cle(reinterpret_cast<const char*>(octets),
                  std::min<size_t>(taille, static_cast<size_t>(disposition[0])));
  cle.erase(std::find(cle.begin(), cle.end(), '\0'), cle.end());
  char tampon[24] = {};
  for (const std::string& k : {cle, std::string("?"), std::string("????")}) {
    for (int32_t champ : {0, 1, champs, 900}) {
      Fiche_Lire(k.c_str(), static_cast<int32_t>(k.size()), champ, repertoire.c_str(), "Fiches",
                 "ind", disposition, tampon, sizeof tampon);
      exiger(std::strlen(tampon) < sizeof tampon);
    }
    Fiche_ChercherParChamp(k.c_str(), champs - 1, repertoire.c_str(), "Fiches", "ind",
                           disposition, tampon, sizeof tampon);
    exiger(std::strlen(tampon) < sizeof tampon);
    Fiche_ErreurFormat();
  }
  char un[1] = {'x'};
  if (Fiche_Lire(cle.c_str(), static_cast<int32_t>(cle.size()), 0, repertoire.c_str(), "Fiches",
                 "ind", disposition, un, sizeof un) == 1)
    exiger(un[0] == '\0');
  if (Fiche_Lire(cle.c_str(), static_cast<int32_t>(cle.size()), 0, repertoire.c_str(), "Fiches",
                 "ind", disposition, tampon, sizeof tampon) == 1) {
    exiger(Fiche_Supprimer(cle.c_str(), static_cast<int32_t>(cle.size()), repertoire.c_str(),
                           "Fiches", "ind", disposition) == 1);
    Fiche_Lire("?", 1, 1, repertoire.c_str(), "Fiches", "ind", disposition, tampon,
               sizeof tampon);
  }
}

}  // namespace enregistrements_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  enregistrements_fuzz::exercer(data, size);
  return 0;
}
#endif
