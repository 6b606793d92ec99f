/*
 * Walks an input zone and the description of its groups side by side and reports where they
 * disagree. ControleurZone takes groups and fields from the zone, while ControleurSuperGroupe
 * holds the place reached in the description, with a nested walk for an open super-group.
 * extraireChamp opens a group when none is current, reads a field, pairs it with its description
 * and closes the group after the last one. Callers repeat it until a status is non-zero or the
 * data ends, then call verifierFinDonnees.
 */
#include "controleur_zone.h"

#include <new>

#include "cp1252.h"
#include "liaison_vod.h"
#include "statuts.h"
#include "statuts_vod.h"
#include "type_simple.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

constexpr uint64_t AFFICHAGE_MAX = 60;

// Only the low 16 bits of the sum are kept. A group identifier of 3200 raises the base by 0x0C80.
uint16_t plus(uint16_t base, uint32_t n) { return static_cast<uint16_t>(base + n); }

}  // namespace

// ---- ControleurSuperGroupe ----

ControleurSuperGroupe::ControleurSuperGroupe(const SuperGroupe& superGroupe) : superGroupe_(&superGroupe) {}

// Nested walks are copied level by level, so that copy and original can advance apart; the
// description is shared and must outlive both.
ControleurSuperGroupe::ControleurSuperGroupe(const ControleurSuperGroupe& autre)
    : superGroupe_(autre.superGroupe_),
      fils_(autre.fils_ ? std::make_unique<ControleurSuperGroupe>(*autre.fils_) : nullptr),
      index_(autre.index_),
      occurrences_(autre.occurrences_) {}

ControleurSuperGroupe::~ControleurSuperGroupe() = default;

// A nested super-group occurrence starts: its walk answers for the identifier, in strict mode.
uint16_t ControleurSuperGroupe::entrer(const SuperGroupe& sg, uint16_t identifiant, const Groupe*& groupe) {
  fils_ = std::make_unique<ControleurSuperGroupe>(sg);
  return fils_->rechercherGroupe(identifiant, groupe, true);
}

// A non-zero status is an error, 0 with a group is a match, and 0 with a null groupe means the
// identifier found no place. The walk at one level only moves forward, so groups must follow the
// order of the description.
uint16_t ControleurSuperGroupe::rechercherGroupe(uint16_t identifiant, const Groupe*& groupe, bool strict) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurSuperGroupe[%s]::rechercherGroupe >> IN : identifiant = %u",
         superGroupe_->lireNom(), unsigned{identifiant});
  groupe = nullptr;
  uint16_t cr = 0;
  bool fini = false;
  // An open nested occurrence is asked first. If it has no place for the identifier, it is closed
  // and the same identifier is tried at this level, where it may start another occurrence.
  if (fils_) {
    cr = fils_->rechercherGroupe(identifiant, groupe, strict);
    if (cr != 0 || groupe != nullptr)
      fini = true;
    else
      fils_.reset();  // the nested occurrence is over
  }
  while (!fini && index_ < superGroupe_->lireNombreFils()) {
    const OccurrenceGroupe& fils = superGroupe_->lireFils(index_);
    const uint16_t attendu = fils.lireIdentifiantAttendu();
    // A slot that expects no group (an empty super-group) never matches, not even the end check.
    if (attendu != 0 && attendu == identifiant) {
      // The slot stays current after a match, so repeats count against it. With a maximum of 1, a
      // second group 3200 makes the count 2 and gives the base plus 3200; a maximum of 0 means no
      // limit.
      ++occurrences_;
      if (fils.lireMaximum() != 0 && occurrences_ > fils.lireMaximum()) {
        tracer1252(MOD_CONTROLES, NIVEAU_ERREUR,
                   "ERREUR: nombre d'occurrences du groupe %u supérieur au maximum (%u)"_w1252.c_str(),
                   unsigned{identifiant}, unsigned{fils.lireMaximum()});
        cr = plus(VOD_ERR_OCCURRENCES, identifiant);
      } else if (fils.lireGroupe() != nullptr) {
        groupe = fils.lireGroupe();
      } else {
        cr = entrer(*fils.lireSuperGroupe(), identifiant, groupe);
      }
      fini = true;
    } else if (occurrences_ < fils.lireMinimum()) {
      // The slot still lacks occurrences. When not strict, the search stops with 0 and no group,
      // which the caller takes as a group to ignore.
      if (strict) {
        if (fils.lireSuperGroupe() != nullptr) {
          // A mandatory super-group is entered even when its first group is absent, so that its
          // optional leading children can be passed over.
          cr = entrer(*fils.lireSuperGroupe(), identifiant, groupe);
        } else {
          tracer1252(MOD_CONTROLES, NIVEAU_ERREUR,
                     "ERREUR: nombre d'occurrences du groupe %u inférieur au minimum (%u)"_w1252.c_str(),
                     unsigned{attendu}, unsigned{fils.lireMinimum()});
          cr = plus(VOD_ERR_OCCURRENCES, attendu);
        }
      }
      fini = true;
    } else {
      occurrences_ = 0;
      ++index_;
    }
  }
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurSuperGroupe[]::rechercherGroupe << OUT :  cr = 0x%04X, groupe = 0x%p",
         cr, static_cast<const void*>(groupe));
  return cr;
}

// ---- ControleurZone ----

ControleurZone::ControleurZone(ZoneVOD& zone, const SuperGroupe& racine, bool strict)
    : zone_(&zone), racine_(std::make_unique<ControleurSuperGroupe>(racine)), strict_(strict) {}

// Both controllers point to the same zone, so a read through one moves the other; only the place
// in the description is separate.
ControleurZone::ControleurZone(const ControleurZone& autre)
    : zone_(autre.zone_),
      racine_(std::make_unique<ControleurSuperGroupe>(*autre.racine_)),
      strict_(autre.strict_),
      groupeCourant_(autre.groupeCourant_),
      indexChamp_(autre.indexChamp_) {}

ControleurZone::~ControleurZone() = default;

// Identifier 0 matches no slot, so the walk passes over what remains and stops at an unmet
// minimum. It is strict even for a lenient controller, since otherwise that minimum would go
// unreported.
uint16_t ControleurZone::verifierFinDescription() {
  const Groupe* rien = nullptr;
  return racine_->rechercherGroupe(0, rien, true);
}

uint16_t ControleurZone::rechercherGroupe(const Groupe*& groupe) {
  groupe = nullptr;
  uint16_t cr = 0;
  uint16_t identifiant = 0;
  auto avancer = [&]() -> uint16_t {
    const uint16_t s = zone_->avancerGroupeSuivant(identifiant, 1, true);
    // A header or length that runs past the used length: the group that cannot be read.
    if (s == mc::MC_ERR_CODAGE) return plus(VOD_ERR_GROUPE_INATTENDU, zone_->ordinalGroupe());
    return s;
  };
  if (strict_) {
    cr = avancer();
    if (cr == 0) cr = racine_->rechercherGroupe(identifiant, groupe, true);
    if (cr == 0 && groupe == nullptr) {
      tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: %uème groupe (%u) non attendu dans la zone d'entrée"_w1252.c_str(),
                 unsigned{zone_->ordinalGroupe()}, unsigned{identifiant});
      cr = plus(VOD_ERR_GROUPE_INATTENDU, zone_->ordinalGroupe());
    }
  } else {
    while (cr == 0 && groupe == nullptr) {
      cr = avancer();
      if (cr != 0) break;
      // Even a search that finds nothing can move indexes, counts and nested walks, so the state
      // is saved first and put back for an ignored group.
      ControleurSuperGroupe copie(*racine_);
      cr = racine_->rechercherGroupe(identifiant, groupe, false);
      if (cr == 0 && groupe == nullptr) {
        tracer1252(MOD_CONTROLES, NIVEAU_DETAIL, "%uème groupe (%u) ignoré"_w1252.c_str(),
                   unsigned{zone_->ordinalGroupe()}, unsigned{identifiant});
        // The ignored group changes no count.
        racine_ = std::make_unique<ControleurSuperGroupe>(copie);
      }
      // This also runs after a match, so a missing mandatory group is reported before the fields
      // of the zone's last group are read.
      if (cr == 0 && zone_->finZone()) {
        const uint16_t fin = verifierFinDescription();
        if (fin != 0) cr = fin;
      }
    }
  }
  if (cr == 0) {
    groupeCourant_ = groupe;
    indexChamp_ = 0;
  }
  return cr;
}

// Needs a current group and a field just read from the zone. With two fields described, the first
// call leaves the index at 1; the second brings it to 2 and closes the group at once, which makes
// the next read look for a new group.
uint16_t ControleurZone::rechercherChamp(const Champ*& champ) {
  champ = nullptr;
  uint16_t cr = 0;
  const uint16_t nombre = groupeCourant_->lireNombreChamps();
  if (indexChamp_ < nombre) champ = &groupeCourant_->lireChamp(indexChamp_++);
  if (indexChamp_ >= nombre) {
    if (strict_ && !zone_->finGroupe()) {
      tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: trop de champs dans le %uème groupe (%u) (%u champs attendus)",
             unsigned{zone_->ordinalGroupe()}, unsigned{groupeCourant_->lireNumero()}, unsigned{nombre});
      cr = plus(VOD_ERR_NOMBRE_CHAMPS, zone_->ordinalGroupe());
    }
    groupeCourant_ = nullptr;
    indexChamp_ = 0;
    // A failure here replaces the check of the last field, because both extraireChamp forms
    // examine a field only when the status is 0.
    if (cr == 0 && zone_->finDonnees()) cr = verifierFinDescription();
  }
  return cr;
}

uint16_t ControleurZone::lireChamp(uint16_t& identifiantGroupe, uint16_t& rang, const uint8_t*& octets,
                                   uint64_t& longueur, const Champ*& champ) {
  champ = nullptr;
  uint16_t cr = 0;
  if (groupeCourant_ == nullptr) {
    const Groupe* g = nullptr;
    cr = rechercherGroupe(g);
  }
  if (cr != 0) return cr;
  // Taken now, because rechercherChamp clears groupeCourant_ on the last field.
  identifiantGroupe = groupeCourant_->lireNumero();
  cr = zone_->avancerChampSuivant(rang, octets, longueur, 1);
  if (cr == mc::MC_ERR_FIN) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR,
           "ERREUR: nombre de champs insuffisant dans le %uème groupe (%u) (%u champs attendus, %u champs trouvés)",
           unsigned{zone_->ordinalGroupe()}, unsigned{groupeCourant_->lireNumero()},
           unsigned{groupeCourant_->lireNombreChamps()}, unsigned{indexChamp_});
    return plus(VOD_ERR_NOMBRE_CHAMPS, zone_->ordinalGroupe());
  }
  // A coded length that runs past its group: the field that cannot be read.
  if (cr == mc::MC_ERR_CODAGE) return plus(VOD_ERR_CHAMP, zone_->ordinalChamp() + 1u);
  if (cr != 0) return cr;
  return rechercherChamp(champ);
}

uint16_t ControleurZone::extraireChamp(uint16_t& identifiantGroupe, uint16_t& rang, const uint8_t*& octets,
                                       uint64_t& longueur) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurZone::extraireChamp >> IN");
  const Champ* champ = nullptr;
  uint16_t cr = lireChamp(identifiantGroupe, rang, octets, longueur, champ);
  if (cr == 0 && champ != nullptr) {
    cr = champ->controler(octets, longueur);
    // Only the bare base receives the ordinal; other statuses pass unchanged. The field has been
    // read by now, so there is no + 1 as for the unreadable field in lireChamp.
    if (cr == VOD_ERR_CHAMP) cr = plus(VOD_ERR_CHAMP, zone_->ordinalChamp());
  }
  if (cr == 0)
    tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Groupe %u, champ %u (%u) (l=%u) = %s", unsigned{identifiantGroupe},
           unsigned{rang}, unsigned{zone_->ordinalChamp()}, static_cast<unsigned>(longueur),
           ZoneVOD::dumpChamp(octets, longueur, AFFICHAGE_MAX));
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurZone::extraireChamp << OUT : cr = 0x%04X", cr);
  return cr;
}

// A status of 0 does not promise a value: a group described without fields gives a null champ, and
// valeur then stays null.
uint16_t ControleurZone::extraireChamp(uint16_t& identifiantGroupe, uint16_t& rang,
                                       std::unique_ptr<TypeSimple>& valeur) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurZone::extraireChamp >> IN");
  valeur.reset();
  const Champ* champ = nullptr;
  const uint8_t* octets = nullptr;
  uint64_t longueur = 0;
  uint16_t cr = lireChamp(identifiantGroupe, rang, octets, longueur, champ);
  if (cr == 0 && champ != nullptr) {
    cr = champ->transformer(octets, longueur, valeur);
    if (cr == VOD_ERR_CHAMP) cr = plus(VOD_ERR_CHAMP, zone_->ordinalChamp());
  }
  if (cr == 0) {
    tracer(MOD_CONTROLES, NIVEAU_DETAIL, "Groupe %u, champ %u (%u) :", unsigned{identifiantGroupe}, unsigned{rang},
           unsigned{zone_->ordinalChamp()});
    if (valeur) valeur->dump(MOD_CONTROLES);
  }
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurZone::extraireChamp << OUT : cr = 0x%04X", cr);
  return cr;
}

// Opens the next group but leaves its first field to the next extraireChamp. While a group is
// still open, the call moves nothing and gives that group's identifier again.
uint16_t ControleurZone::positionnerGroupeSuivant(uint16_t& identifiant) {
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurZone::positionnerGroupeSuivant >> IN");
  uint16_t cr = 0;
  if (groupeCourant_ == nullptr) {
    const Groupe* g = nullptr;
    cr = rechercherGroupe(g);
  }
  if (cr == 0 && groupeCourant_ != nullptr) identifiant = groupeCourant_->lireNumero();
  tracer(MOD_CONTROLES, NIVEAU_DETAIL, "ControleurZone::positionnerGroupeSuivant << OUT : cr = 0x%04X", cr);
  return cr;
}

// Looks only at the data left over; the end of the description is checked as the last field is
// read.
uint16_t ControleurZone::verifierFinDonnees() {
  if (zone_->finDonnees()) return 0;
  tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: trop de groupes dans la zone d'entree");
  return plus(VOD_ERR_GROUPES_EN_TROP, zone_->ordinalGroupe());
}
