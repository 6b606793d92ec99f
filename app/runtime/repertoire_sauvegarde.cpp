/*
 * Derives the path of a working directory's back-up directory, creates that directory on demand,
 * and maps such a path back to its source. SauvegardeTenue opens both folders in its constructor,
 * and its moves then go through the held pair. When the back-up directory cannot be had, its path
 * becomes an empty string, the pair stays closed and a move returns false.
 */
#include "repertoire_sauvegarde.h"

#include <sys/stat.h>

#include <cerrno>

#include "fichier_atomique.h"
#include "fichiers_memoire.h"

namespace thelvane::runtime {
namespace {

constexpr std::size_t kTailleChemin = 1024;
constexpr mode_t kModeSauvegarde = 0700;
constexpr mode_t kModeFichierSauvegarde = 0600;

std::string sans_barre_finale(std::string dossier) {
  if (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  return dossier;
}

// The back-up directory's path when it exists or could be made; empty otherwise (never held).
std::string chemin_sauvegarde(const std::string& dossier) {
  return repertoire_sauvegarde(dossier).value_or(std::string());
}

}  // namespace

SauvegardeTenue::SauvegardeTenue(const std::string& dossier)
    : source_(dossier), sauvegarde_(chemin_sauvegarde(dossier), LienDossier::refuse) {}

bool SauvegardeTenue::deplacer(std::string_view nom) const {
  return ouverte() &&
         deplacer_sur(source_, sauvegarde_, nom,
                      thelvane::plateforme::mode_sous_masque(kModeFichierSauvegarde));
}

std::optional<std::string> repertoire_sauvegarde(const std::string& dossier) {
  const std::string bak = sans_barre_finale(dossier) + "bak";
  if (bak.size() >= kTailleChemin) return std::nullopt;
  // EEXIST is let through because another process may create the directory between the check and
  // mkdir. A plain file of that name gives EEXIST too, so the check is made again below.
  if (RepertoireExiste(bak.c_str()) == 0 && ::mkdir(bak.c_str(), kModeSauvegarde) != 0 &&
      errno != EEXIST)
    return std::nullopt;
  if (RepertoireExiste(bak.c_str()) == 0) return std::nullopt;
  return bak;
}

std::optional<std::string> repertoire_sauvegarde_source(const std::string& dossier) {
  const std::string d = sans_barre_finale(dossier);
  if (d.size() < 3) return std::nullopt;
  const std::string fin = d.substr(d.size() - 3);
  if (fin != "bak" && fin != "BAK") return std::nullopt;
  return d.substr(0, d.size() - 3);
}

}  // namespace thelvane::runtime
