// The folder index: records appended whole (ajout_enregistrement.h), read and removed through
// the runtime's fixed-width records.
#include "liste_dossiers.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ajout_enregistrement.h"
#include "enregistrements.h"
#include "fichiers_memoire.h"

namespace {

constexpr const char* kNom = "ListDoss";
constexpr const char* kExtension = "ind";
constexpr std::size_t kLargeurDossier = 15;
constexpr std::size_t kLargeurFacture = 9;
constexpr int32_t kDisposition[] = {static_cast<int32_t>(kLargeurDossier),
                                    static_cast<int32_t>(kLargeurFacture), -1};

bool sans_separateur(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0,", 4)) == std::string_view::npos;
}

bool identifiant_valide(std::string_view id) {
  return id.size() == kLargeurFacture && sans_separateur(id);
}

std::string chemin_index(const char* repertoire) {
  std::string chemin(repertoire);
  if (!chemin.empty() && chemin.back() == '/') chemin.pop_back();
  return chemin + "/" + kNom + "." + kExtension;
}

}  // namespace

namespace thelvane::fse {
bool dossier_valide(std::string_view dossier) {
  return !dossier.empty() && dossier.size() <= kLargeurDossier && sans_separateur(dossier);
}
}  // namespace thelvane::fse

int32_t ListeDossiers_Ajouter(const char* repertoire, const char* identifiant,
                              const char* dossier) {
  if (dossier == nullptr || dossier[0] == '\0') return 0;
  if (repertoire == nullptr || identifiant == nullptr || !thelvane::fse::dossier_valide(dossier) ||
      !identifiant_valide(identifiant))
    return 1;
  std::string record(dossier);
  record.resize(kLargeurDossier, ' ');
  record += ",";
  record += identifiant;
  record += "\r\n";
  return thelvane::fse::ajouter_enregistrement(chemin_index(repertoire), record) ? 0 : 1;
}

int32_t ListeDossiers_ChercherFacture(const char* repertoire, const char* dossier,
                                      int32_t longueur, char* identifiant, std::size_t taille) {
  if (identifiant == nullptr || taille == 0) return 0;
  identifiant[0] = '\0';
  if (repertoire == nullptr || dossier == nullptr || longueur <= 0 ||
      !thelvane::fse::dossier_valide(std::string_view(dossier, static_cast<std::size_t>(longueur))))
    return 0;
  return Fiche_Lire(dossier, longueur, 1, repertoire, kNom, kExtension, kDisposition, identifiant,
                    static_cast<uint32_t>(std::min<std::size_t>(taille, UINT32_MAX))) == 1
             ? 1
             : 0;
}

int32_t ListeDossiers_Retirer(const char* repertoire, const char* identifiant) {
  if (repertoire == nullptr || identifiant == nullptr || !identifiant_valide(identifiant)) return 0;
  char dossier[kLargeurDossier + 1] = {};
  if (Fiche_ChercherParChamp(identifiant, 1, repertoire, kNom, kExtension, kDisposition, dossier,
                             sizeof dossier) != 1)
    return 0;
  return Fiche_Supprimer(dossier, static_cast<int32_t>(std::strlen(dossier)), repertoire, kNom,
                         kExtension, kDisposition) == 1
             ? 1
             : 0;
}
