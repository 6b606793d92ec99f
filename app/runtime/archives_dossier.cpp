/*
 * Lists the folder's ".tar" names, then opens each archive in turn and extracts the member only
 * where the search finds it; a folder or archive that does not open is passed over.
 */
#include "archives_dossier.h"

#include <dirent.h>

#include <string>
#include <vector>

#include "chemins.h"
#include "fichiers_memoire.h"
#include "tar.h"

int32_t TraiterArchivesTar(const char* dossier, const char* membre) {
  if (dossier == nullptr || membre == nullptr || Chemin_NomSimple(membre) == 0) return 1;
  // Names are gathered before any extraction, because extracting adds files to the very folder
  // readdir is walking.
  std::vector<std::string> archives;
  if (DIR* d = ::opendir(dossier)) {
    while (const dirent* e = ::readdir(d)) {
      const std::string nom = e->d_name;
      if (nom.size() > 4 && nom.compare(nom.size() - 4, 4, ".tar") == 0) archives.push_back(nom);
    }
    ::closedir(d);
  }
  for (const std::string& nom : archives) {
    const std::string chemin = std::string(dossier) + "/" + nom;
    const int32_t archive = Fichier_Ouvrir(chemin.c_str(), 1, 0);
    if (archive < 0) continue;
    if (Tar_Chercher(0, archive, membre) == 1) Tar_ExtraireFichier(dossier, archive, membre);
    Fichier_Fermer(archive);
  }
  return 1;
}
