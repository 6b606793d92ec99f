// The virtual-card file's name, from a configuration file the caller names: section "testkob"
// gives the number of the file to use ("numerofichierorbile") and that file's name
// ("nomfichierorbile<number>"), section "COMMUN" the working directory that holds it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cp1252.h"
#include "enregistrement_produit.h"
#include "facade.h"
#include "lecteur_config.h"
#include "pelv.h"
#include "statuts_pelv.h"
#include "traces_pelv.h"
#include "utilitaires_carte.h"

using namespace thelvane::cp1252;

// Set by the caller before the call. Null is handled like a file that cannot be opened.
char* G_cheminFichierAvecInfoFichierCarteVirtuellePelv = nullptr;
// Heap block owned by this code: a success reallocates it and a failure frees it and sets it to
// null. A pointer copied from an earlier call may therefore dangle after the next one.
char* G_fichierCarteVirtuellePelv = nullptr;

namespace pelv {

namespace {

constexpr const char* SECTION_TESTKOB = "testkob";
constexpr const char* CLE_NUMERO = "numerofichierorbile";
constexpr const char* CLE_NOM = "nomfichierorbile";
constexpr const char* SECTION_COMMUN = "COMMUN";
constexpr const char* CLE_TRAVAIL = "RepertoireTravail";

// A key's value of the selected file; an absent or empty one is traced and answers false.
bool lire(const char* section, const char* cle, std::vector<char>& valeur) {
  valeur.assign(TAILLE_CHEMIN_MAX + 1, '\0');
  // The empty default makes a missing key come back as an empty text, so one test covers both
  // cases.
  if (CFG_MacReadParam(section, cle, "", static_cast<uint16_t>(valeur.size()), valeur.data()) == 0 &&
      valeur[0] != '\0')
    return true;
  LOG4C_ERROR(CATEGORIE_PELV, "%s%s dans la section %s",
              "Erreur lors de la récupération de l'information contenu par la clé "_w1252.c_str(), cle, section);
  return false;
}

Statut construire() {
  const char* chemin = G_cheminFichierAvecInfoFichierCarteVirtuellePelv;
  // The opening only proves that the file can be read. The values come through the configuration
  // reader, which is pointed at the same path once the opening has succeeded.
  std::FILE* f = chemin != nullptr ? std::fopen(chemin, "r") : nullptr;
  if (f == nullptr || CFG_SetFileName(chemin) != 0) {
    if (f != nullptr) std::fclose(f);
    LOG4C_ERROR(CATEGORIE_PELV, "Impossible d ouvrir le fichier %s", chemin != nullptr ? chemin : "");
    return PELV_ERR_CARTE_VIRTUELLE;
  }
  std::fclose(f);
  std::vector<char> numero, nom, dossier;
  if (!lire(SECTION_TESTKOB, CLE_NUMERO, numero)) return PELV_ERR_CARTE_VIRTUELLE;
  // The number is joined as text: "2" looks for "nomfichierorbile2", and "02" would look for
  // another key.
  const std::string cle_nom = std::string(CLE_NOM) + numero.data();
  if (!lire(SECTION_TESTKOB, cle_nom.c_str(), nom) || !lire(SECTION_COMMUN, CLE_TRAVAIL, dossier))
    return PELV_ERR_CARTE_VIRTUELLE;
  UC_retrieveEnvironnementVariable(dossier.data(), static_cast<uint16_t>(dossier.size()));
  std::string fichier = dossier.data();
  // empty() has to be tested first, since back() is undefined on an empty string, which a folder
  // made only of an absent variable becomes.
  if (fichier.empty() || fichier.back() != '/') fichier += '/';
  fichier += nom.data();
  // The result goes to a local pointer because a failed realloc leaves the old block allocated.
  // The global still holds it, and the caller frees it on the error status.
  auto* place = static_cast<char*>(std::realloc(G_fichierCarteVirtuellePelv, fichier.size() + 1));
  if (place == nullptr) {
    LOG4C_ERROR(CATEGORIE_PELV, "Probleme d allocation memoire");
    return PELV_ERR_CARTE_VIRTUELLE;
  }
  std::memcpy(place, fichier.c_str(), fichier.size() + 1);
  G_fichierCarteVirtuellePelv = place;
  return PELV_OK;
}

}  // namespace

}  // namespace pelv

using namespace pelv;

// Exceptions from the strings and vectors become the same status as any other failure, so nothing
// is thrown to the caller. After a non-zero status the name is null, never the one from an earlier
// success.
uint16_t getNomFichierCarteVirtuellePelv(void) {
  Statut s;
  try {
    s = construire();
  } catch (...) {
    s = PELV_ERR_CARTE_VIRTUELLE;
  }
  if (s != 0) {
    std::free(G_fichierCarteVirtuellePelv);
    G_fichierCarteVirtuellePelv = nullptr;
  }
  return s;
}
