/*
 * Holds the current invoice's identifier and answers questions about invoice data and files. The
 * identifier sits in one process-wide buffer behind a mutex, and the group 1321 check takes a copy
 * of it to find the invoice's data file. Moving an item checks everything first, then copies,
 * updates the destination's cache, deletes the copied sources and last updates the source's cache.
 * That order keeps an item's files in at least one of the two directories throughout.
 */
#include "facture_courante.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cache_historique.h"
#include "chemins.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "repertoire_sauvegarde.h"
#include "traces.h"
#include "zone_groupes.h"

namespace {

constexpr std::size_t kTailleIdentifiant = 10;
constexpr std::size_t kTailleChemin = 1024;
constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kChampMedecinTraitant = 18;
constexpr int32_t kGroupe1321 = 1321;

// The value 0 also covers a request with nothing to move, an unavailable destination and files
// that could not be copied; the last two are told by the trace alone.
constexpr int32_t kDeplace = 0;
constexpr int32_t kVerrouille = 1;
constexpr int32_t kIndexAbsent = 2;

// The current identifier is read from the cloud and web requests as well as the worker thread.
struct EtatFactureCourante {
  // Held for each read and write of identifiant, so a reader cannot see half of a new identifier.
  std::mutex verrou;
  char identifiant[kTailleIdentifiant] = {};
};

EtatFactureCourante& etat() {
  static EtatFactureCourante e;
  return e;
}

std::string identifiant_courant() {
  // One byte more than the stored buffer, and zeroed: Definir can fill all 10 bytes without a NUL,
  // and the string still ends.
  char id[kTailleIdentifiant + 1] = {};
  IdFactureCourante_Lire(id);
  return id;
}

// The entries of `dossier` matching `motif`, regular files only, temporary files left out.
std::vector<std::string>* g_noms = nullptr;
// The directory walker takes a plain function with no context argument, so the list to fill is
// reached through g_noms.
int retenir(const char* nom) {
  g_noms->emplace_back(nom);
  return 0;
}
std::vector<std::string> fichiers(const std::string& dossier, const std::string& motif) {
  std::vector<std::string> noms;
  // Points at a local vector, so it is set just for the walk and cleared straight after. Filtering
  // waits until the walk is over.
  g_noms = &noms;
  ParcourirRepertoire(dossier.c_str(), motif.c_str(), retenir);
  g_noms = nullptr;
  std::erase_if(noms, [&](const std::string& nom) {
    return thelvane::runtime::nom_temporaire(nom) || FichierExiste((dossier + "/" + nom).c_str()) == 0;
  });
  return noms;
}

// The identifier becomes part of a file name and of a listing pattern: a bare name without
// pattern characters.
bool identifiant_sur(std::string_view id) {
  // A slash or backslash could lead out of the directory, and "*" or "?" would widen the
  // "<base>.*" listing so that other items' files were moved too.
  return !id.empty() && id.find_first_of("/\\*?") == std::string_view::npos && id != "." &&
         id != "..";
}

// "File000000000" with its last characters replaced by the identifier (a longer one whole).
std::string nom_facture(std::string_view id) {
  std::string nom = "File000000000";
  // At most the 9 zeros are replaced, so "File" stays: "123" gives "File000000123", and a
  // 12-character identifier gives "File" followed by all 12.
  const std::size_t n = std::min<std::size_t>(id.size(), 9);
  return nom.replace(nom.size() - n, n, id);
}

bool existe(const std::string& dossier, const std::string& nom) {
  return FichierExiste((dossier + "/" + nom).c_str()) != 0;
}

}  // namespace

// The caller's buffer must have room for 10 bytes, since all are copied whatever the identifier's
// length.
int32_t IdFactureCourante_Lire(char* tampon) {
  if (tampon == nullptr) return 0;
  std::lock_guard garde(etat().verrou);
  std::memcpy(tampon, etat().identifiant, kTailleIdentifiant);
  return 1;
}

void IdFactureCourante_Definir(const char* tampon) {
  std::lock_guard garde(etat().verrou);
  char* id = etat().identifiant;
  // Cleared first so that a shorter identifier leaves no tail of the previous one; a null argument
  // therefore empties it.
  std::memset(id, 0, kTailleIdentifiant);
  if (tampon != nullptr) std::memcpy(id, tampon, strnlen(tampon, kTailleIdentifiant));
}

void FactureCourante_ReinitialiserPourTests() { IdFactureCourante_Definir(nullptr); }

int32_t Beneficiaire_MedecinTraitantDeclare(int32_t occurrence, const uint8_t* zone,
                                            uint64_t longueur) {
  if (zone == nullptr || occurrence < 1 ||
      KOB_Struct_exists(kGroupeBeneficiaire, occurrence, zone, longueur) == 0)
    return -1;
  const uint64_t debut = KOB_Find_struct(kGroupeBeneficiaire, occurrence, zone, longueur);
  const uint64_t fin = KOB_Find_struct(kGroupeBeneficiaire, occurrence + 1, zone, longueur);
  const uint8_t* champ = nullptr;
  uint64_t l = 0;
  // The slice begins at the wanted occurrence, so within it the group is always occurrence 1. Its
  // end at the next occurrence keeps a missing field from being found in another beneficiary.
  if (KOB_Find_field(kGroupeBeneficiaire, 1, kChampMedecinTraitant, zone + debut,
                     KOB_Zone_span(longueur, debut, fin), &champ, &l) == 0 ||
      l == 0)
    return -1;
  // The digit and the result run opposite ways, and the first byte alone decides.
  if (champ[0] == '0') return 1;
  if (champ[0] == '1') return 0;
  return -1;
}

int32_t FichierDonnees_ContientGroupe1321() {
  char dossier[kTailleChemin] = {};
  Chemin_RepertoireTravail("FSE", dossier, sizeof dossier);
  if (dossier[0] == '\0' || RepertoireExiste(dossier) == 0) return 0;
  const std::string id = identifiant_courant();
  if (!identifiant_sur(id)) return 0;
  // The workstation writes its data files scrambled: the groups are read in the plain content,
  // whichever form the file has.
  const int32_t slot =
      MemFichier_ChargerSansConvertir((std::string(dossier) + "/File" + id + ".kob").c_str());
  if (slot < 0) return 0;
  const int64_t taille = MemFichier_Taille(slot);
  // A size of zero or less gives an empty string, which skips the read and ends in 0.
  std::string donnees(static_cast<std::size_t>(taille > 0 ? taille : 0), '\0');
  MemFichier_Positionner(slot, 0);
  // A short read counts as a failure, so the groups are never searched in partial content. The
  // slot is closed before the result is judged, which releases it on every path.
  const bool lu = taille <= 0 || MemFichier_Lire(slot, donnees.data(), taille) == taille;
  MemFichier_Fermer(slot);
  if (!lu || donnees.empty()) return 0;
  return KOB_Struct_exists(kGroupe1321, 1, reinterpret_cast<const uint8_t*>(donnees.data()),
                           donnees.size()) != 0
             ? 1
             : 0;
}

int32_t Historique_DeplacerBak(int64_t, const char* identifiant, const char* repertoire,
                               const char* type) {
  if (type == nullptr || repertoire == nullptr) return kDeplace;
  const std::string_view sorte = type;
  if (sorte != "hif" && sorte != "hil") return kDeplace;
  const std::string source = repertoire;
  if (RepertoireExiste(source.c_str()) == 0) return kDeplace;
  const std::string_view id = identifiant != nullptr ? identifiant : "";
  if (!identifiant_sur(id)) return kIndexAbsent;

  const bool facture = sorte == "hif";
  const std::string base = facture ? nom_facture(id) : "File0" + std::string(id);
  const std::string index = base + "." + std::string(sorte);
  if (!existe(source, index)) return kIndexAbsent;
  // Checked before anything is copied, so a locked item is left untouched in both directories.
  if (facture ? existe(source, base + ".fs_") || existe(source, base + ".dr_")
              : existe(source, base + ".lo_"))
    return kVerrouille;

  // The direction follows from the path: a back-up directory yields the directory it backs up, and
  // only when that gives nothing is the source's own back-up directory used.
  std::optional<std::string> destination = thelvane::runtime::repertoire_sauvegarde_source(source);
  if (!destination) destination = thelvane::runtime::repertoire_sauvegarde(source);
  if (!destination || RepertoireExiste(destination->c_str()) == 0) {
    Trace_Analyse("Deplacement de %s : repertoire de destination indisponible\n", index.c_str());
    return kDeplace;
  }

  // Each source file goes only once its copy is whole on the disk.
  std::vector<std::string> copies;
  for (const std::string& nom : fichiers(source, base + ".*")) {
    const std::string de = source + "/" + nom;
    const std::string vers = *destination + "/" + nom;
    if (thelvane::runtime::copier_fichier(de.c_str(), vers.c_str()))
      copies.push_back(nom);
    else
      Trace_Analyse("Deplacement de %s vers %s impossible : le fichier reste\n", de.c_str(),
                    vers.c_str());
  }
  // The cache entries follow the index file: if its copy failed, neither cache is changed,
  // whatever happened to the other files.
  const bool index_copie = std::find(copies.begin(), copies.end(), index) != copies.end();
  const std::string cle(id);
  if (index_copie)
    Cache_AjouterEntree(destination->c_str(), (*destination + "/" + index).c_str(), cle.c_str());
  // Runs after the destination's cache entry is added, and only over names whose copy succeeded.
  // If the .hif was copied and the .kob was not, the .kob stays in the source.
  for (const std::string& nom : copies) ::unlink((source + "/" + nom).c_str());
  if (index_copie) Cache_SupprimerEntree(source.c_str(), cle.c_str());
  return kDeplace;
}
