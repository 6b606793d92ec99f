// The ADRi day index: records appended whole (ajout_enregistrement.h), read through the
// runtime's fixed-width records. The purge of a new day spares the day's own index, which
// another station may have created meanwhile.
#include "index_adri.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "ajout_enregistrement.h"
#include "chemins.h"
#include "dossier_application.h"
#include "enregistrements.h"
#include "fichiers_memoire.h"
#include "jour_de_travail.h"

namespace {

constexpr int32_t kDisposition[] = {29, 36, -1};
constexpr std::size_t kLongueurCle = 79;

// The caller's directory, or the application folder, without its final "/".
std::string dossier_index(const char* repertoire) {
  std::string d = repertoire != nullptr && repertoire[0] != '\0' ? repertoire
                                                                 : Chemin_DossierApplication();
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// "ADRi_" and the working day, today when Date_du_jour does not read as a day: the key's bytes
// never make the index's name.
std::string nom_du_jour() {
  return "ADRi_" +
         thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui);
}

bool champ_valide(const char* s) {
  return s != nullptr && std::string_view(s).find_first_of("\r\n,") == std::string_view::npos;
}

// Removes the "ADRi_*<extension>" files of `dossier`, except `garder`.
void supprimer_anciens(const std::string& dossier, std::string_view extension,
                       const std::string& garder) {
  DIR* d = ::opendir(dossier.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view nom(e->d_name);
    if (nom.size() > 5 + extension.size() && nom.substr(0, 5) == "ADRi_" &&
        nom.substr(nom.size() - extension.size()) == extension && nom != garder)
      ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

int32_t ADRi_IndexerReponse(const char* repertoire, const char* cle_carte,
                            const char* date_reference, const char* message) {
  if (!champ_valide(cle_carte) || !champ_valide(date_reference) || !champ_valide(message))
    return 1;
  const std::string dossier = dossier_index(repertoire);
  const std::string nom = nom_du_jour() + ".ind";
  const std::string chemin = dossier + "/" + nom;
  if (FichierExiste(chemin.c_str()) == 0) {
    supprimer_anciens(dossier, ".ind", nom);
    char simulateur[1024] = {};
    Chemin_RepertoireTravail("Simulateur", simulateur, sizeof simulateur);
    if (simulateur[0] != '\0') supprimer_anciens(simulateur, ".sim", "");
  }
  const std::string record = std::string(cle_carte) + "." + date_reference + "," + message + "\r\n";
  return thelvane::fse::ajouter_enregistrement(chemin, record) ? 0 : 1;
}

int32_t ADRi_ChercherReponse(const char* repertoire, const char* cle_carte,
                             const char* date_reference, char* reponse, std::size_t taille) {
  if (reponse == nullptr || taille == 0) return 0;
  reponse[0] = '\0';
  if (cle_carte == nullptr || date_reference == nullptr) return 0;
  std::string cle = std::string(cle_carte) + "." + date_reference;
  if (cle.size() > kLongueurCle) cle.resize(kLongueurCle);
  const std::string dossier = dossier_index(repertoire);
  return Fiche_Lire(cle.c_str(), static_cast<int32_t>(cle.size()), 1, dossier.c_str(),
                    nom_du_jour().c_str(), "ind", kDisposition, reponse,
                    static_cast<uint32_t>(std::min<std::size_t>(taille, UINT32_MAX))) == 1
             ? 1
             : 0;
}
