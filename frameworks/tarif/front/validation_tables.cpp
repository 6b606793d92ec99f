/*
 * Scans the check tables of an opened package and stops at the first line or structure that breaks
 * a fixed limit. The passes feed each other: the input descriptions give the known groups, TEXC
 * gives the exclusion sets, and the TGRP pass needs both, so it comes last. Each pass opens its
 * table through a small guard object and reads lines numbered from 1. A broken limit is traced and
 * gives one common status, while a table that fails to open returns its own.
 */
#include "validation_tables.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "controles_zin.h"
#include "etat_front.h"
#include "marche_champs.h"
#include "statuts_front.h"

namespace thelvane::tarif {

namespace {

// An open table, closed on every path.
struct Table {
  // Must stay declared before `cr`: members are initialised in declaration order, and a later null
  // initialiser would wipe the pointer stored by the opening call.
  TableOuverte* t = nullptr;
  uint16_t cr;
  Table(PackageZuv* p, const char* nom) : cr(usSTSSIpkg_OuvrirTable(nom, 100, p, &t)) {}
  ~Table() { vSTSSIpkg_FermerTable(&t); }
  // Dereferences `t`, so `cr` has to be tested first.
  uint64_t lignes() const { return t->table->nombre_lignes; }
};

uint16_t refuser(const char* table, const char* raison) {
  vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_VerifierBornesTables : table %s refusee, %s", table, raison);
  return ZUV_ERR_FORMAT_PACKAGE;
}

// Description lines: blocks of at most 50 members; the groups described, in `groupes`.
uint16_t verifier_descriptions(PackageZuv* p, const char* nom, bool entree,
                               std::set<uint16_t>* groupes) {
  Table t(p, nom);
  if (t.cr != ZUV_OK) return t.cr;
  std::size_t membres = 0;
  uint16_t precedent = 0;
  for (uint64_t ligne = 1; ligne <= t.lignes(); ++ligne) {
    LigneDescription l;
    if (!lire_description(t.t, ligne, false, &l)) return refuser(nom, "ligne illisible");
    if (entree && l.groupe > GROUPE_DECRIT_MAX) return refuser(nom, "numero de groupe trop grand");
    // The count restarts on a simple line or a change of group: a simple line followed by 50
    // member lines passes, and a 51st member is refused.
    membres = (l.descripteur & DESC_SIMPLE) || l.groupe != precedent ? 0 : membres;
    if (!(l.descripteur & DESC_SIMPLE) && ++membres > MEMBRES_MAX)
      return refuser(nom, "bloc repete de plus de 50 membres");
    precedent = l.groupe;
    if (groupes != nullptr) groupes->insert(l.groupe);
  }
  return ZUV_OK;
}

// TEXC as the requests load it: each run of lines of one set number is a set.
uint16_t lire_ensembles(PackageZuv* p, std::vector<std::vector<uint16_t>>* ensembles) {
  Table t(p, "TEXC");
  if (t.cr != ZUV_OK) return t.cr;
  // No uint8_t equals -1, so the first line opens a set and back() never meets an empty vector.
  // Set numbers 2, 2, 3, 2 give three sets, because a number that comes back later starts a new
  // one.
  int courant = -1;
  for (uint64_t ligne = 1; ligne <= t.lignes(); ++ligne) {
    uint8_t numero = 0;
    uint16_t groupe = 0;
    uint64_t n1 = 0, n2 = 0;
    if (!bSTSSIpkg_AtteindreLigne(t.t, ligne, nullptr, nullptr) ||
        !bSTSSIpkg_LireLigne(t.t, 1, &numero, 1, &n1) || n1 != 1 ||
        !bSTSSIpkg_LireLigne(t.t, 2, reinterpret_cast<uint8_t*>(&groupe), 2, &n2) || n2 != 2)
      return refuser("TEXC", "ligne illisible");
    if (numero != courant) ensembles->emplace_back();
    courant = numero;
    ensembles->back().push_back(groupe);
    if (ensembles->back().size() > GROUPES_PAR_ENSEMBLE)
      return refuser("TEXC", "ensemble de plus de 10 groupes");
  }
  if (ensembles->size() > 0xFFFF) return refuser("TEXC", "trop d'ensembles");
  return ZUV_OK;
}

// Links between described groups, with 0 as the request itself. The set given to the constructor
// is held by reference and must outlive the object; add all links before the first hauteur(),
// since heights are remembered.
class Hierarchie {
 public:
  explicit Hierarchie(const std::set<uint16_t>& decrits) : decrits_(decrits) {}

  void ajouter(uint16_t parent, uint16_t enfant) {
    if ((parent == 0 || decrits_.count(parent)) && decrits_.count(enfant)) enfants_[parent].insert(enfant);
  }
  const std::set<uint16_t>& enfants(uint16_t parent) { return enfants_[parent]; }
  std::vector<uint16_t> parents() const {
    std::vector<uint16_t> r;
    for (const auto& [parent, e] : enfants_) r.push_back(parent);
    return r;
  }

  // The longest chain of groups one under another below `parent`, when there is no cycle and
  // it is at most `reste` long (the walk never goes deeper than that).
  std::optional<std::size_t> hauteur(uint16_t parent, std::size_t reste) {
    if (const auto it = hauteurs_.find(parent); it != hauteurs_.end())
      return it->second <= reste ? std::optional(it->second) : std::nullopt;
    if (en_cours_.count(parent)) return std::nullopt;
    en_cours_.insert(parent);
    std::optional<std::size_t> h = 0;
    // The recursion may insert into `enfants_` during this loop; std::map keeps references to its
    // elements valid, which a vector-based map would not.
    for (uint16_t e : enfants_[parent]) {
      // Starting with 7 at the request, the seventh group of a chain is reached with 0 left: it
      // passes if it has no child and fails if it has one.
      const auto he = reste == 0 ? std::nullopt : hauteur(e, reste - 1);
      if (!he) {
        h = std::nullopt;
        break;
      }
      h = std::max(*h, *he + 1);
    }
    // Removed even on failure, because a group reached again by another branch is not a cycle.
    en_cours_.erase(parent);
    // Failures are not remembered, as they may depend on `reste`; a stored height does not.
    if (h) hauteurs_[parent] = *h;
    return h;
  }

 private:
  const std::set<uint16_t>& decrits_;
  std::map<uint16_t, std::set<uint16_t>> enfants_;
  std::set<uint16_t> en_cours_;
  std::map<uint16_t, std::size_t> hauteurs_;
};

uint16_t verifier_hierarchie(PackageZuv* p, const std::set<uint16_t>& decrits,
                             const std::vector<std::vector<uint16_t>>& ensembles) {
  Table t(p, "TGRP");
  if (t.cr != ZUV_OK) return t.cr;
  Hierarchie h(decrits);
  for (uint64_t ligne = 1; ligne <= t.lignes(); ++ligne) {
    uint16_t parent = 0, enfant = 0;
    uint64_t n1 = 0, n2 = 0;
    if (!bSTSSIpkg_AtteindreLigne(t.t, ligne, nullptr, nullptr) ||
        !bSTSSIpkg_LireLigne(t.t, 1, reinterpret_cast<uint8_t*>(&parent), 2, &n1) || n1 != 2 ||
        !bSTSSIpkg_LireLigne(t.t, 2, reinterpret_cast<uint8_t*>(&enfant), 2, &n2) || n2 != 2)
      return refuser("TGRP", "ligne illisible");
    h.ajouter(parent, enfant);
  }
  // Below the request, NIVEAUX_MAX - 1 levels of groups.
  if (!h.hauteur(0, NIVEAUX_MAX - 1))
    return refuser("TGRP", "hierarchie cyclique ou de plus de 8 niveaux");
  for (uint16_t parent : h.parents()) {
    std::size_t n = 0;
    // A set counts once per parent, however many of its groups are children there.
    for (const auto& e : ensembles)
      if (std::any_of(e.begin(), e.end(), [&](uint16_t g) { return h.enfants(parent).count(g) > 0; })) ++n;
    if (n > ENSEMBLES_PAR_NIVEAU) return refuser("TEXC", "plus de 10 ensembles sous un parent");
  }
  return ZUV_OK;
}

}  // namespace

uint16_t usSTSI_VerifierBornesTables(PackageZuv* package) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_VerifierBornesTables >> IN");
  if (package == nullptr) return ZUV_ERR_ARGUMENT;
  std::set<uint16_t> decrits;
  std::vector<std::vector<uint16_t>> ensembles;
  uint16_t cr = verifier_descriptions(package, "TCHPZIN", true, &decrits);
  if (cr == ZUV_OK) cr = verifier_descriptions(package, "TCHPZOUT", false, nullptr);
  if (cr == ZUV_OK) cr = lire_ensembles(package, &ensembles);
  if (cr == ZUV_OK) cr = verifier_hierarchie(package, decrits, ensembles);
  vSTSI_Tracer(TRACE_INFO, "usSTSI_VerifierBornesTables << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif
