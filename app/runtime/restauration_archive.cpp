#include "restauration_archive.h"

#include <string>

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
  if (trouve) Tar_ExtraireFichier(r.dossier.c_str(), slot, r.fichier.c_str());
  Fichier_Fermer(slot);
  if (!trouve) return 0;
  slot = Fichier_Ouvrir(chemin.c_str(), 1, 1);
  if (slot >= 0) {
    Tar_MarquerSupprime(0, slot, r.fichier.c_str());
    Fichier_Fermer(slot);
  }
  return 1;
}
