/*
 * Opens sibling libraries, resolves their names into table slots and undoes everything when one of
 * them fails. garde leads to lier, lier calls ouvrir for each sibling, and a failure goes through
 * delier, which calls fermer on each. The folder buffer is shared state that must be set before
 * the first attempt.
 */
#include "liaison_soeurs.h"

#include <cstring>
#include <utility>

#include "chargement.h"

namespace thelvane::liaison {

std::string_view Table::nom(std::size_t i) const {
  const char* champ = nom_(entrees_, i);
  return {champ, ::strnlen(champ, TAILLE_NOM)};
}

void Table::vider() const {
  for (std::size_t i = 0; i < nombre_; ++i) emplacement(i) = nullptr;
}

bool ouvrir(const char* dossier, const char* chemin, std::size_t longueur_max, void** poignee,
            const Table& table) {
  if (dossier == nullptr || chemin == nullptr || poignee == nullptr || !table.valide())
    return false;
  // Only an absolute folder: an empty one would make "/<path>" from the root, a relative one
  // would depend on the current directory.
  if (dossier[0] != '/') return false;
  std::string complet = dossier;
  complet += '/';
  complet += chemin;
  // The separator counts too: "/opt/k" with "soeur_un.so" makes 6 + 1 + 11 = 18 characters, so a
  // limit of 17 refuses it.
  if (complet.size() > longueur_max) return false;
  *poignee = plateforme::ouvrir_bibliotheque(complet);
  if (*poignee == nullptr) return false;
  for (std::size_t i = 0; i < table.taille(); ++i) {
    // A name that fills its entry has no terminator, so it is copied into a string before being
    // passed on as C text.
    const std::string nom(table.nom(i));
    void* adresse = plateforme::symbole(*poignee, nom.c_str());
    if (adresse == nullptr) {
      fermer(poignee, table);
      return false;
    }
    table.emplacement(i) = adresse;
  }
  return true;
}

void fermer(void** poignee, const Table& table) {
  if (poignee != nullptr && *poignee != nullptr) {
    plateforme::fermer_bibliotheque(*poignee);
    *poignee = nullptr;
  }
  // Runs even when no handle was open; a null table has a count of 0 and is passed over.
  table.vider();
}

std::string dossier_depuis_module(std::string_view chemin_module, std::size_t taille) {
  if (chemin_module.size() >= taille) return {};
  return plateforme::dossier_des_frameworks(chemin_module).value_or(std::string{});
}

LiaisonSoeurs::LiaisonSoeurs(Etat etat, std::vector<Soeur> soeurs, Politique politique)
    : etat_(etat), soeurs_(std::move(soeurs)), politique_(politique) {}

uint16_t LiaisonSoeurs::lier() {
  if (lie()) {
    *etat_.statut = 0;
    return 0;
  }
  // A folder that fills its buffer without a terminator is no folder.
  const bool dossier_termine =
      !etat_.dossier.empty() &&
      ::strnlen(etat_.dossier.data(), etat_.dossier.size()) < etat_.dossier.size();
  // One byte is kept for the terminator: a 260-byte buffer allows 259 characters.
  const std::size_t longueur_max = etat_.dossier.empty() ? 0 : etat_.dossier.size() - 1;
  uint16_t code = 0;
  for (const Soeur& s : soeurs_) {
    if (dossier_termine &&
        ouvrir(etat_.dossier.data(), s.chemin, longueur_max, s.poignee, s.table))
      continue;
    code = s.code_echec;
    if (politique_ == Politique::arreter_au_premier_echec) break;
  }
  if (code != 0) {
    // delier resets the status to 0, so the code has to be written after it; in the other order
    // garde would see 0 and try again at each call.
    delier();
    *etat_.statut = code;
    return code;
  }
  *etat_.lie = 1;
  *etat_.statut = 0;
  return 0;
}

uint16_t LiaisonSoeurs::garde() {
  if (lie()) return 0;
  if (*etat_.statut != 0) return *etat_.statut;
  return lier();
}

void LiaisonSoeurs::delier() {
  for (const Soeur& s : soeurs_) fermer(s.poignee, s.table);
  *etat_.lie = 0;
  *etat_.statut = 0;
}

void LiaisonSoeurs::fixer_dossier(const char* dossier) {
  fixer_dossier(dossier == nullptr ? std::string_view{} : std::string_view{dossier});
}

void LiaisonSoeurs::fixer_dossier(std::string_view dossier) {
  if (etat_.dossier.empty()) return;
  // Zeroing the whole buffer first gives any copied text its terminator, and leaves the folder
  // empty when the text does not fit.
  std::memset(etat_.dossier.data(), 0, etat_.dossier.size());
  if (!dossier.empty() && dossier.size() < etat_.dossier.size())
    std::memcpy(etat_.dossier.data(), dossier.data(), dossier.size());
}

void LiaisonSoeurs::trouver_dossier(const void* adresse) {
  const auto module = plateforme::fichier_contenant(adresse);
  fixer_dossier(module ? dossier_depuis_module(*module, etat_.dossier.size()) : std::string{});
}

void* LiaisonSoeurs::adresse(std::string_view nom) const {
  if (!lie()) return nullptr;
  // When two tables hold the same name, the earlier sibling wins.
  for (const Soeur& s : soeurs_)
    for (std::size_t i = 0; i < s.table.taille(); ++i)
      if (s.table.nom(i) == nom) return s.table.emplacement(i);
  return nullptr;
}

}  // namespace thelvane::liaison
