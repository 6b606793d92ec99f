/*
 * Orders scanned attachments by lot and invoice, and marks the unanswered ones as collected on
 * paper. Both jobs work on paths: the section name is cut out of the path itself, then the profile
 * engine reads that section of the ".his" file. Sorting only moves the caller's rows, while
 * marking writes two keys to disk and then passes the entry to a replaceable function that renews
 * the listing cache. That function sits in one static service shared by the installer and the
 * marking.
 */
#include "pieces_jointes_historique.h"

#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "purge.h"
#include "services_installables.h"

namespace {

constexpr std::size_t kTailleChemin = 1024;
constexpr std::size_t kTailleCle = 13;  // 3 of the lot, 9 of the invoice, NUL

// Its answer of 1 does not stop the marking, which ignores the result: the history files are still
// written when no replacer is installed.
int32_t remplacer_non_disponible(const char*, const char*, const char*) {
  Service_NonDisponible("CacheHistoriquePJ.RemplacerEntree");
  return 1;
}

auto& remplaceur() {
  static thelvane::runtime::ServiceInstallable<CacheHistoriquePJ_Fonction> s{
      "CacheHistoriquePJ", "RemplacerEntree", remplacer_non_disponible};
  return s;
}
// Runs remplaceur() during static initialisation, so the service object is built even if nothing
// calls it.
[[maybe_unused]] const bool inscrit = (remplaceur(), true);

// The section of an attachment history file: the 9 characters before its last four (".his" or
// the extension the path had).
std::string section_de(std::string_view chemin) {
  // "P-000000001.his" gives "000000001": 13 characters from the end, 9 kept. Below 13 there is no
  // full name, and the empty result makes the marking skip the file.
  if (chemin.size() < 13) return {};
  return std::string(chemin.substr(chemin.size() - 13, 9));
}

std::string historique_de(std::string_view chemin) {
  if (chemin.size() < 4) return {};
  return std::string(chemin.substr(0, chemin.size() - 4)) + ".his";
}

std::string lire(const std::string& fichier, const std::string& section, const char* cle,
                 const char* defaut, uint32_t taille) {
  return Ini_LireCle(section.c_str(), cle, defaut, fichier.c_str(), taille);
}

}  // namespace

CacheHistoriquePJ_Fonction CacheHistoriquePJ_Installer(CacheHistoriquePJ_Fonction fonction) {
  return remplaceur().installer(fonction);
}

int32_t CacheHistoriquePJ_RemplacerEntree(const char* dossier, const char* index,
                                          const char* cle) {
  return remplaceur().en_place()(dossier, index, cle);
}

int32_t TrierPJParLotEtFacture(char (*chemins)[1024], int32_t nombre) {
  if (chemins == nullptr || nombre < 2) return 0;
  const auto n = static_cast<std::size_t>(nombre);
  std::vector<std::array<char, kTailleCle>> cles;
  try {
    cles.resize(n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view chemin(chemins[i], strnlen(chemins[i], kTailleChemin));
    const std::string fichier = historique_de(chemin);
    const std::string section = section_de(chemin);
    std::string lot = lire(fichier, section, "DansFSE", "ZZZ", 13);
    // The default covers a missing key only; a key present but empty needs this line to sort last
    // too.
    if (lot.empty()) lot = "ZZZ";
    lot.resize(std::min<std::size_t>(lot.size(), 3));
    const std::string facture = lire(fichier, section, "Facture", "999999999", 10);
    const std::string cle = lot + facture;
    std::memset(cles[i].data(), 0, kTailleCle);
    // At most 12 bytes are copied over the zeroed array, so the key keeps its final NUL.
    std::memcpy(cles[i].data(), cle.data(), std::min(cle.size(), kTailleCle - 1));
  }
  int32_t echanges = 0;
  for (bool echange = true; echange;) {
    echange = false;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      // Equal keys must not be swapped: that keeps the sort stable and lets the loop end.
      if (Chaine_Comparer(cles[i].data(), cles[i + 1].data()) <= 0) continue;
      // Key and path row move together, as later comparisons look only at the keys.
      std::swap(cles[i], cles[i + 1]);
      char tampon[kTailleChemin];
      std::memcpy(tampon, chemins[i], kTailleChemin);
      std::memcpy(chemins[i], chemins[i + 1], kTailleChemin);
      std::memcpy(chemins[i + 1], tampon, kTailleChemin);
      ++echanges;
      echange = true;
    }
  }
  return echanges;
}

int32_t PJ_MarquerCollectePapier() {
  const std::string repertoire = Chemin_RepertoirePJ();
  const char* dossier = repertoire.c_str();
  if (RepertoireExiste(dossier) == 0) return 0;
  const std::string praticien = Ini_LireCle("PS", "Identifiant", "", Chemin_ProfilPrincipal(), 9);

  for (const std::string& fichier : thelvane::fse::lister_noms(dossier, "*.his")) {
    const std::string section = section_de(fichier);
    if (section.empty()) continue;
    // The identifier must stand at the very start of `RegroupFSE`; finding it further on does not
    // count.
    if (!praticien.empty() &&
        lire(fichier, section, "RegroupFSE", "", 76).rfind(praticien, 0) != 0)
      continue;
    if (lire(fichier, section, "Erreur", "", 2) == "A") continue;
    const std::string mention = "Collecte papier";
    // A failed write skips the cache, so the listing does not show a mention the file lacks.
    if (Ini_EcrireClesSynchronise(fichier.c_str(),
                                  {{section.c_str(), "PJExterne", section.c_str()},
                                   {section.c_str(), "Mention", mention.c_str()}}) == 0)
      continue;
    CacheHistoriquePJ_RemplacerEntree(dossier, fichier.c_str(), section.c_str());
  }
  return 0;
}
