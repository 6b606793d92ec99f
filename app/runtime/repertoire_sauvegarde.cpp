#include "repertoire_sauvegarde.h"

#include <sys/stat.h>

#include <cerrno>

#include "fichiers_memoire.h"

namespace thelvane::runtime {
namespace {

constexpr std::size_t kTailleChemin = 1024;
constexpr mode_t kModeSauvegarde = 0700;

std::string sans_barre_finale(std::string dossier) {
  if (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  return dossier;
}

}  // namespace

std::optional<std::string> repertoire_sauvegarde(const std::string& dossier) {
  const std::string bak = sans_barre_finale(dossier) + "bak";
  if (bak.size() >= kTailleChemin) return std::nullopt;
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
