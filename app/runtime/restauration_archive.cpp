#include "restauration_archive.h"

#include <array>
#include <string>

#include "chaines.h"
#include "fichiers_memoire.h"
#include "tar.h"

namespace {

struct Restauration {
  std::string dossier;
  std::string fichier;
  int32_t compteur = 0;
};

Restauration& etat() {
  static Restauration r;
  return r;
}

// Extracts the first entry of that name (ASCII case ignored) from the archive's start; true
// when it was written whole.
bool extraire(const std::string& dossier, int32_t archive, const std::string& nom) {
  std::array<char, kTailleNomTar> entree{};
  Fichier_Positionner(archive, 0);
  for (int64_t position = 0; Tar_EntreeSuivante(archive, entree.data()) == 1;
       position = Fichier_Position(archive)) {
    if (ComparerSansCasse(entree.data(), nom.c_str()) != 0) continue;
    Fichier_Positionner(archive, position);
    return thelvane::runtime::tar_extraire_entree(dossier.c_str(), archive) ==
           thelvane::runtime::ExtractionTar::extraite;
  }
  return false;
}

}  // namespace

void Archive_DefinirRestauration(const char* dossier, const char* fichier) {
  etat() = Restauration{dossier != nullptr ? dossier : "", fichier != nullptr ? fichier : "", 0};
}

int32_t Archive_CompteurRestauration() { return etat().compteur; }

int Archive_RestaurerFichier(const char* archive) {
  Restauration& r = etat();
  ++r.compteur;
  if (archive == nullptr || r.fichier.empty()) return 0;
  const std::string chemin = r.dossier + "/" + archive;
  int32_t slot = Fichier_Ouvrir(chemin.c_str(), 1, 0);
  if (slot < 0) return 0;
  const bool trouve = Tar_Chercher(0, slot, r.fichier.c_str()) == 1;
  const bool restaure = trouve && extraire(r.dossier, slot, r.fichier);
  Fichier_Fermer(slot);
  if (!trouve) return 0;
  // The entry may hold the only copy of the file: it is marked deleted only once the file is
  // written whole, so that a restoration stopped by a full disk can be made again.
  if (!restaure) return 1;
  slot = Fichier_Ouvrir(chemin.c_str(), 1, 1);
  if (slot >= 0) {
    Tar_MarquerSupprime(0, slot, r.fichier.c_str());
    Fichier_Fermer(slot);
  }
  return 1;
}
