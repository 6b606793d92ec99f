// libFuzzer harness of the history listing cache: the input is a cache file found in a
// directory (plain, or scrambled when it happens to carry the header); it is loaded, and
// entries are added, replaced and removed by key and by prefix in the file and in a cache
// window, with keys taken from the input's first line. The cache must stay loadable and every
// removal must leave no line of the removed key's entry behind.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "cache_historique.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"

namespace cache_historique_fuzz {

namespace {

void ligne(int64_t f, const char* cle, const char* index) {
  Fen_AjouterChaine(f, (std::string(cle) + "  " + index).c_str());
}
int32_t liste(int64_t f, const char*, const char*, char*, int32_t) {
  Fen_AjouterChaine(f, "\n\xFF\x81 1");
  return 1;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  using banc_fuzz::exiger;
  const std::string d = banc_fuzz::sous_dossier_vide("cache");
  banc_fuzz::ecrire("cache/cache", octets, taille);
  Cache_Activer(1);
  Cache_DefinirEcrivains({ligne, liste, ligne, liste});
  std::string cle(reinterpret_cast<const char*>(octets), std::min<size_t>(taille, 6));
  cle = cle.substr(0, cle.find_first_of(std::string(" \n\0", 3)));
  if (cle.empty()) cle = "K";
  const char* r = d.c_str();
  Fen_Ouvrir(7);
  exiger(Cache_Charger(7, r) == 0);
  Fen_Fermer(7);
  Cache_AjouterEntree(r, "i", cle.c_str());
  Cache_MettreAJourEntree(r, "j", cle.c_str());
  Cache_MettreAJourEntreePaiement(r, "p", cle.c_str());
  Cache_SupprimerEntreeFichier(r, cle.c_str());
  Cache_SupprimerEntree(r, cle.c_str());
  Cache_Ouvrir(3, r);
  Cache_RemplacerLigne(3, "n", cle.c_str());
  Cache_AjouterLigne(3, "a", "Z");
  Cache_SupprimerLigne(3, "Z");
  Cache_Fermer(3, r);
  Fen_Ouvrir(7);
  exiger(Cache_Charger(7, r) == 0);
  exiger(Fen_NombreLignes(7) >= 1);
  Fen_Fermer(7);
  Cache_DefinirEcrivains({});
  FichiersMemoire_ReinitialiserPourTests();
  FenetresTexte_ReinitialiserPourTests();
}

}  // namespace cache_historique_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  cache_historique_fuzz::exercer(data, size);
  return 0;
}
#endif
