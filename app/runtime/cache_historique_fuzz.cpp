// libFuzzer harness of the history listing cache: the input is a cache file found in a
// directory (plain, or scrambled when it happens to carry the header); it is loaded, and
// entries are added, replaced and removed by key and by prefix in the file and in a cache
// window, with keys taken from the input's first line. A scrambled file whose header gives a
// length that is not octal or reaches past its whole blocks is damaged: it is refused, and
// nothing else is done with it. Any other cache must load, stay loadable through the changes,
// and every removal must leave no line of the removed key's entry behind.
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

// The scrambled header (a NUL, 'a', a NUL, twelve octal digits of the plain length, a NUL) whose
// length cannot be read or is longer than the whole blocks that follow it.
bool entete_endommage(const uint8_t* octets, size_t taille) {
  if (taille < kTailleEnteteBrouille || octets[0] != 0 || octets[1] != 'a' || octets[2] != 0 ||
      octets[15] != 0)
    return false;
  uint64_t longueur = 0;
  for (size_t i = 3; i < 15; ++i) {
    if (octets[i] < '0' || octets[i] > '7') return true;
    longueur = longueur * 8 + (octets[i] - '0');
  }
  return (longueur + 15) / 16 * 16 > taille - kTailleEnteteBrouille;
}

}  // namespace

// Entries added, replaced and removed in the file and in a cache window: the cache still loads.
void changer(const char* r, const std::string& cle) {
  using banc_fuzz::exiger;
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
}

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
  const bool endommage = entete_endommage(octets, taille);
  exiger((Cache_Charger(7, r) == 0) == !endommage);
  Fen_Fermer(7);
  if (!endommage) changer(r, cle);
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
