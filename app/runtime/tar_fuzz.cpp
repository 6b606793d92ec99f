// libFuzzer harness of the tar reader: the input becomes an archive that is listed, checked
// whole, searched, extracted entry by entry into an empty folder and has an entry marked
// deleted. Names handed out must end inside their buffer, every walk must end, and nothing may
// be written outside the extraction folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "banc_fuzz.h"
#include "fichiers_memoire.h"
#include "tar.h"

namespace tar_fuzz {

using banc_fuzz::exiger;

void exercer(const uint8_t* octets, size_t taille) {
  const std::string archive = banc_fuzz::ecrire("archive.tar", octets, taille);
  const std::string cible = banc_fuzz::sous_dossier_vide("cible");
  const size_t entrees_max = taille / kTailleBlocTar + 1;
  // What the process's folder held before (other harnesses of the same process leave files).
  std::set<std::string> avant;
  for (const auto& e : std::filesystem::recursive_directory_iterator(banc_fuzz::dossier()))
    avant.insert(e.path().string());

  int32_t slot = Fichier_Ouvrir(archive.c_str(), 1, 0);
  exiger(slot >= 0);
  char nom[kTailleNomTar];
  std::string premier;
  size_t n = 0;
  while (Tar_EntreeSuivante(slot, nom) == 1) {
    exiger(std::memchr(nom, '\0', sizeof nom) != nullptr);
    if (n == 0) premier = nom;
    exiger(++n <= entrees_max);
  }
  Fichier_Positionner(slot, 0);
  thelvane::runtime::tar_archive_sure(slot, 1 << 20);
  exiger(Fichier_Position(slot) == 0);
  if (!premier.empty()) Tar_Chercher(0, slot, premier.c_str());
  Fichier_Positionner(slot, 0);
  n = 0;
  while (thelvane::runtime::tar_extraire_entree(cible.c_str(), slot) !=
         thelvane::runtime::ExtractionTar::fin)
    exiger(++n <= entrees_max);
  Fichier_Positionner(slot, 0);
  char chemin[64];
  Tar_ExtraireMasque(cible.c_str(), slot, "*.par", chemin, sizeof chemin);
  Fichier_Positionner(slot, 0);
  n = 0;
  while (Tar_ExtraireSuivantComplet(cible.c_str(), slot) == 1) exiger(++n <= entrees_max);
  exiger(Fichier_Fermer(slot) == 0);

  // Everything written lies in the folder: outside it, the process's folder holds only what it
  // held before.
  for (const auto& e : std::filesystem::recursive_directory_iterator(banc_fuzz::dossier())) {
    const std::string p = e.path().string();
    exiger(avant.count(p) != 0 || p.rfind(cible + "/", 0) == 0);
  }

  slot = Fichier_Ouvrir(archive.c_str(), 1, 1);
  exiger(slot >= 0);
  if (!premier.empty()) Tar_MarquerSupprime(0, slot, premier.c_str());
  exiger(Fichier_Fermer(slot) == 0);
  Tar_OctalVersEntier(std::string(reinterpret_cast<const char*>(octets),
                                  std::min<size_t>(taille, 40)).c_str());
}

}  // namespace tar_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  tar_fuzz::exercer(data, size);
  return 0;
}
#endif
