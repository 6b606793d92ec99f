/*
 * Describes, for each kind of frame, which sibling libraries to bind and which function names to
 * look up in them, and drives the shared binding helper over that description. The constructor
 * turns the static description into handles, address slots and name tables owned by the object,
 * and gives the helper pointers into them. Loading, unloading, the status and the folder then go
 * through the helper, which shares the object's flag, status and folder buffer.
 */
#include "liaison_tarif.h"

#include <cstring>

#include "liaison_soeurs.h"
#include "noms_soeurs.h"
#include "statuts_tarif.h"

namespace thelvane::tarif {

namespace {

using liaison::Politique;
using liaison::Table;

// Yields the quoted name with its comma, so that a ZUV_NOMS_ list expands straight into a braced
// initialiser.
#define ZUV_NOM(n) #n,

const char* const SESSION = "sessionosx.framework/sessionosx";
const char* const COMMUN = "kobcommonosx.framework/kobcommonosx";
const char* const SCRIPT = "kobscriptosx.framework/kobscriptosx";
const char* const MOTEUR = "kobjsosx.framework/kobjsosx";

std::vector<LiaisonTarif::Soeur> soeurs_front() {
  return {
      {SESSION, "tableauDeFonctionSTSI_SGD", {ZUV_NOMS_SGD(ZUV_NOM)}, ZUV_ERR_LIAISON_SESSION},
      {COMMUN, "tableauDeFonctionSTSI_SMC", {ZUV_NOMS_SMC_FRONT(ZUV_NOM)}, ZUV_ERR_LIAISON_COMMUN},
      {SCRIPT, "tableauDeFonctionSTSI_SMS", {ZUV_NOMS_SMS(ZUV_NOM)}, ZUV_ERR_LIAISON_SCRIPT},
      {MOTEUR, "tableauDeFonctionSTSI_SJS", {ZUV_NOMS_SJS(ZUV_NOM)}, ZUV_ERR_LIAISON_MOTEUR},
      {"tarifuosx.framework/tarifuosx", "tableauDeFonctionSTSI_STSU",
       {ZUV_NOMS_MODULE(ZUV_NOM, STSU)}, ZUV_ERR_LIAISON_UNIVERSEL},
      {"tarif4osx.framework/tarif4osx", "tableauDeFonctionSTSI_ZUV4",
       {ZUV_NOMS_MODULE(ZUV_NOM, ZUV4)}, ZUV_ERR_LIAISON_ASSUREURS},
      {"tarif8osx.framework/tarif8osx", "tableauDeFonctionSTSI_ZUV8",
       {ZUV_NOMS_MODULE(ZUV_NOM, ZUV8)}, ZUV_ERR_LIAISON_PREVOYANCE},
      {"tarifmosx.framework/tarifmosx", "tableauDeFonctionSTSI_STSM",
       {ZUV_NOMS_MODULE(ZUV_NOM, STSM)}, ZUV_ERR_LIAISON_MUTUELLE},
      {"tarifrosx.framework/tarifrosx", "tableauDeFonctionSTSI_STSR",
       {ZUV_NOMS_MODULE(ZUV_NOM, STSR)}, ZUV_ERR_LIAISON_FAMILLES},
  };
}

std::vector<LiaisonTarif::Soeur> soeurs_mutuelle() {
  return {
      {COMMUN, "tableauDeFonctionSTSM_SMC", {ZUV_NOMS_SMC_MUTUELLE(ZUV_NOM)},
       ZUV_ERR_LIAISON_COMMUN},
      {SCRIPT, "tableauDeFonctionSTSM_SMS", {ZUV_NOMS_SMS(ZUV_NOM)}, ZUV_ERR_LIAISON_SCRIPT},
      {MOTEUR, "tableauDeFonctionSTSM_SJS", {ZUV_NOMS_SJS(ZUV_NOM)}, ZUV_ERR_LIAISON_MOTEUR},
  };
}

// The module frames bind the common library alone and with the same names; only the table name
// differs.
std::vector<LiaisonTarif::Soeur> soeurs_module(const char* table) {
  return {{COMMUN, table, {ZUV_NOMS_SMC_MODULE(ZUV_NOM)}, ZUV_ERR_LIAISON_COMMUN}};
}

#undef ZUV_NOM

}  // namespace

// The lists are function statics, built once at the first call, so the returned reference stays
// valid.
const std::vector<LiaisonTarif::Soeur>& LiaisonTarif::soeurs(CadreTarif cadre) {
  static const std::vector<Soeur> front = soeurs_front();
  static const std::vector<Soeur> mutuelle = soeurs_mutuelle();
  static const std::vector<Soeur> universel = soeurs_module("tableauDeFonctionSTSU_SMC");
  static const std::vector<Soeur> assureurs = soeurs_module("tableauDeFonctionZUV4_SMC");
  static const std::vector<Soeur> prevoyance = soeurs_module("tableauDeFonctionZUV8_SMC");
  static const std::vector<Soeur> familles = soeurs_module("tableauDeFonctionSTSA8_SMC");
  switch (cadre) {
    case CadreTarif::front: return front;
    case CadreTarif::mutuelle: return mutuelle;
    case CadreTarif::universel: return universel;
    case CadreTarif::assureurs: return assureurs;
    case CadreTarif::prevoyance: return prevoyance;
    case CadreTarif::familles: return familles;
  }
  // Reached only by a value outside the enumerators.
  return front;
}

uint16_t ouvrir_librairie(const char* dossier, const char* chemin, void** poignee,
                          TPointeurDeFonction* table, std::size_t nombre) {
  // The helper's yes or no becomes a single status, so the caller does not learn which step
  // failed.
  return liaison::ouvrir(dossier, chemin, CHEMIN_MAX, poignee, Table(table, nombre))
             ? ZUV_OK
             : ECHEC_OUVERTURE;
}

uint16_t fermer_librairie(void** poignee, TPointeurDeFonction* table, std::size_t nombre) {
  liaison::fermer(poignee, Table(table, nombre));
  return ZUV_OK;
}

LiaisonTarif::LiaisonTarif(CadreTarif cadre) {
  const auto& liste = soeurs(cadre);
  // Sized once: the helper keeps the addresses of the handles and of the table entries.
  poignees_.assign(liste.size(), nullptr);
  emplacements_.resize(liste.size());
  tables_.resize(liste.size());
  std::vector<liaison::Soeur> pour_aide;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    emplacements_[i].assign(liste[i].noms.size(), nullptr);
    tables_[i].resize(liste[i].noms.size());
    for (std::size_t j = 0; j < liste[i].noms.size(); ++j) {
      TPointeurDeFonction& e = tables_[i][j];
      // Zero-filling, then copying at most one byte less than the field, keeps the name
      // terminated; a longer name is cut.
      std::memset(e.nom, 0, sizeof e.nom);
      std::strncpy(e.nom, liste[i].noms[j], sizeof e.nom - 1);
      // The entry points to a slot of the object instead of holding the function's address;
      // tout_ferme reads these slots.
      e.adresse = &emplacements_[i][j];
    }
    pour_aide.push_back({liste[i].chemin, &poignees_[i],
                         Table(tables_[i].data(), tables_[i].size()), liste[i].code_echec});
  }
  // The front (nine siblings) and mutuelle (three) ask for every sibling to be tried even after a
  // failure; the module frames stop at the first.
  const Politique politique = cadre == CadreTarif::front || cadre == CadreTarif::mutuelle
                                  ? Politique::essayer_toutes
                                  : Politique::arreter_au_premier_echec;
  // The helper receives addresses of members, so the object must stay in place while the helper
  // lives.
  soeurs_ = std::make_unique<liaison::LiaisonSoeurs>(
      liaison::Etat{&lie_, &statut_, std::span<char>(dossier_)}, std::move(pour_aide), politique);
}

// Defined here because unique_ptr needs the complete LiaisonSoeurs type to delete it.
LiaisonTarif::~LiaisonTarif() = default;

// When already bound, returns at once and leaves the present binding untouched.
uint16_t LiaisonTarif::charger() {
  if (lie()) return ZUV_OK;
  return soeurs_->lier();
}

void LiaisonTarif::decharger() { soeurs_->delier(); }

uint16_t LiaisonTarif::statut() { return soeurs_->garde(); }

void LiaisonTarif::fixer_dossier(const char* dossier) {
  // A folder of TAILLE_DOSSIER characters or more is handled as null rather than cut; the longest
  // accepted has TAILLE_DOSSIER - 1.
  if (dossier != nullptr && ::strnlen(dossier, TAILLE_DOSSIER) >= TAILLE_DOSSIER) dossier = nullptr;
  soeurs_->fixer_dossier(dossier);
}

void LiaisonTarif::trouver_dossier(const void* adresse) {
  soeurs_->trouver_dossier(adresse);
  // The helper writes into dossier_, so the length is checked afterwards; the scan is bounded by
  // the array in case no terminator lies within it.
  if (::strnlen(dossier_, sizeof dossier_) >= TAILLE_DOSSIER) soeurs_->fixer_dossier(nullptr);
}

void* LiaisonTarif::fonction(std::string_view nom) const { return soeurs_->adresse(nom); }

// Also true before any binding, since the constructor sets handles and slots to null; one slot
// still filled makes it false even when every handle is null.
bool LiaisonTarif::tout_ferme() const {
  for (void* p : poignees_)
    if (p != nullptr) return false;
  for (const auto& table : emplacements_)
    for (void* e : table)
      if (e != nullptr) return false;
  return true;
}

}  // namespace thelvane::tarif
