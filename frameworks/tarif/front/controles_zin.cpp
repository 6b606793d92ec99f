/*
 * Checks a request zone against the package tables: first that mandatory groups are there and
 * fields have the right format, then that groups nest, repeat and combine as allowed. Small value
 * tests and a growing-buffer field reader serve these checks. The format check walks the zone with
 * a visitor, while the nesting check keeps a stack of open parent groups. The latter needs the
 * exclusion zone, which has to be loaded from TEXC beforehand. Refusals are returned as a status
 * combining an error kind with a position, a group number or an act rank.
 */
#include "controles_zin.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "etat_front.h"
#include "marche_champs.h"
#include "statuts_front.h"

namespace thelvane::tarif {

namespace {

// True for an empty value, so callers that need digits must check the length themselves.
bool chiffres(const uint8_t* v, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i)
    if (v[i] < '0' || v[i] > '9') return false;
  return true;
}

// Expects digits already verified by chiffres(); it makes no check of its own. With at most 4
// digits here, the result cannot overflow.
unsigned nombre(const uint8_t* v, int n) {
  unsigned r = 0;
  for (int i = 0; i < n; ++i) r = r * 10 + (v[i] - '0');
  return r;
}

// Month rule: month 0 takes any day, day 0 passes, 29 February only in leap years.
bool jour_du_mois(unsigned annee, unsigned mois, unsigned jour) {
  if (mois == 0) return true;
  if (mois > 12) return false;
  static constexpr unsigned longs[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mois == 2) {
    // 2000 and 2024 give 29 days; 1900 and 2023 give 28.
    const bool bissextile = annee % 400 == 0 || (annee % 4 == 0 && annee % 100 != 0);
    return jour <= (bissextile ? 29u : 28u);
  }
  return jour <= longs[mois - 1];
}

}  // namespace

// Takes the parts as numbers and, unlike bSTSI_TesterDate, accepts a time other than midnight.
bool bSTSI_ValiderDate(uint16_t annee, uint8_t mois, uint8_t jour, uint8_t heure, uint8_t minute) {
  return heure < 24 && minute < 60 && jour_du_mois(annee, mois, jour);
}

// Accepts YYYYMMDD, or the same followed by "0000": "202401150000" passes and "202401151030" does
// not. Lengths are tested before the digits are read, which keeps the fixed offsets below within
// the value.
bool bSTSI_TesterDate(const uint8_t* valeur, uint64_t longueur) {
  if (valeur == nullptr || (longueur != 8 && longueur != 12) || !chiffres(valeur, longueur))
    return false;
  if (longueur == 12 && std::memcmp(valeur + 8, "0000", 4) != 0) return false;
  return jour_du_mois(nombre(valeur, 4), nombre(valeur + 4, 2), nombre(valeur + 6, 2));
}

// Types 0 to 2 test characters, 3 is a date and 4 takes anything; the remaining codes are refused.
// An empty value passes types 0, 1, 2 and 4, but not 3, which needs 8 or 12 digits.
bool bSTSI_TesterTypeChamp(uint8_t type, const uint8_t* valeur, uint64_t longueur) {
  if (valeur == nullptr && longueur > 0) return false;
  switch (type) {
    case 0:
    case 1:
    case 2:
      // A NUL byte ends the value for these types.
      for (uint64_t i = 0; i < longueur && valeur[i] != 0; ++i) {
        // The byte is unsigned, so type 1 refuses control characters below 0x20 yet accepts
        // accented letters above 0x7F.
        const uint8_t o = valeur[i];
        const bool chiffre = o >= '0' && o <= '9';
        if (type == 0 && !(chiffre || (o >= 'A' && o <= 'Z') || o == ' ')) return false;
        if (type == 1 && o < 0x20) return false;
        if (type == 2 && !chiffre) return false;
      }
      return true;
    case 3: return bSTSI_TesterDate(valeur, longueur);
    case 4: return true;
    default: return false;
  }
}

bool bSTSI_FaireControle6_7_8_15(uint16_t minimum, uint16_t maximum, uint8_t descripteur,
                                 const uint8_t* valeur, uint64_t longueur) {
  // An empty optional field passes whatever its minimum. An empty mandatory one skips the type
  // test, which a date would fail, and is judged by the minimum alone.
  if (longueur == 0 && !(descripteur & DESC_OBLIGATOIRE)) return true;
  // The type sits in bits 4 to 6 of the descriptor: 0x30 gives 3, a date.
  if (longueur > 0 && !bSTSI_TesterTypeChamp((descripteur >> 4) & 7, valeur, longueur)) {
    vSTSI_Tracer(TRACE_DEBUG, "Typage non respecté");
    return false;
  }
  // A maximum of 0 means no upper limit.
  if (maximum != 0 && longueur > maximum) {
    vSTSI_Tracer(TRACE_DEBUG, "Taille max non respectée");
    return false;
  }
  if (longueur < minimum) {
    vSTSI_Tracer(TRACE_DEBUG, "Taille min non respectée");
    return false;
  }
  return true;
}

// Converts through 64 bits so that the range can be tested before narrowing: 65535 is accepted,
// 65536 refused. On failure *resultat keeps its former value.
bool bSTSI_ConvertirEntier(uint16_t* resultat, const uint8_t* texte, uint8_t longueur) {
  if (resultat == nullptr || (texte == nullptr && longueur > 0)) return false;
  uint64_t v = 0;
  if (!lire_nombre(texte, longueur, &v) || v > 0xFFFF) return false;
  *resultat = static_cast<uint16_t>(v);
  return true;
}

// The buffer must hold 11 bytes, enough for the ten digits of 4294967295 and the final NUL. The
// length written does not count that NUL.
void vSTSI_ConvertirChaine(char* tampon, uint64_t* longueur, uint32_t valeur) {
  if (tampon == nullptr || longueur == nullptr) return;
  *longueur = static_cast<uint64_t>(std::snprintf(tampon, 11, "%u", valeur));
}

// Reads a field into a buffer that the caller owns and passes again from call to call, so that it
// grows only when a longer field turns up. The caller releases it, also after a failure.
bool bSTSI_LireChampZone(ContexteZone* zone, uint8_t numero, uint8_t** tampon, uint64_t* capacite,
                         uint64_t* longueur) {
  if (zone == nullptr || tampon == nullptr || capacite == nullptr || longueur == nullptr)
    return false;
  // A missing pointer or a zero capacity both mean that nothing usable is allocated yet.
  if (*capacite == 0 || *tampon == nullptr) {
    void* bloc = pvSTSI_realloc(*tampon, TAMPON_INITIAL);
    if (bloc == nullptr) return false;
    *tampon = static_cast<uint8_t*>(bloc);
    *capacite = TAMPON_INITIAL;
  }
  if (bSTSSIzon_LireChamp(zone, numero, *tampon, *capacite, longueur)) return true;
  // A length above the capacity means the buffer was too small, and growing it to that length
  // allows one more try. Any other failure would not be cured by more room.
  if (*longueur <= *capacite) return false;
  void* bloc = pvSTSI_realloc(*tampon, *longueur);
  // The caller's pointer and capacity change only once the new block is obtained, so they always
  // describe the same block.
  if (bloc == nullptr) return false;
  *tampon = static_cast<uint8_t*>(bloc);
  *capacite = *longueur;
  return bSTSSIzon_LireChamp(zone, numero, *tampon, *capacite, longueur);
}

namespace {

// Applies the format check to each field the walk presents. The group position p_ appears only in
// the trace; the returned status carries the field's position.
class VisiteurControle : public VisiteurChamps {
 public:
  explicit VisiteurControle(uint64_t p) : p_(p) {}
  uint16_t champ(uint8_t, const LigneDescription& l, const uint8_t* valeur, uint64_t longueur,
                 uint64_t position) override {
    if (bSTSI_FaireControle6_7_8_15(l.minimum, l.maximum, l.descripteur, valeur, longueur))
      return ZUV_OK;
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC5_8_C14_15 : 5 - Mauvais format de champ dans la ZIN Position Grp %u et position Chp %u",
                 static_cast<unsigned>(p_), static_cast<unsigned>(position));
    return statut_place(STSI_ERR_CHAMP, position);
  }

 private:
  uint64_t p_;
};

// Pass 1: every mandatory group, searched forward in the order of its first TCHPZIN line.
uint16_t groupes_obligatoires(TableOuverte* tchpzin, ContexteZone* zin) {
  vSTSSIzon_PositionnerDebutZone(zin);
  const uint64_t lignes = tchpzin->table->nombre_lignes;
  if (lignes == 0) {
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC5_8_C14_15 : 1 - Echec de lecture de la table TCHPZIN");
    return ZUV_ERR_ARGUMENT;
  }
  uint16_t cherche = 0;
  for (uint64_t ligne = 1; ligne <= lignes; ++ligne) {
    LigneDescription l;
    if (!lire_description(tchpzin, ligne, false, &l)) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC5_8_C14_15 : 2 - Echec de lecture de la table TCHPZIN");
      return ZUV_ERR_ARGUMENT;
    }
    // Consecutive lines of one group cause a single search. Without this, the forward search would
    // look for a second occurrence of a group already found.
    if (!(l.descripteur & DESC_OBLIGATOIRE) || l.groupe == cherche) continue;
    cherche = l.groupe;
    uint8_t n = 0;
    // The cursor is not rewound between searches, so a mandatory group standing before the one
    // found previously is reported as missing.
    if (!bSTSSIzon_AtteindreGroupe(zin, l.groupe, &n)) {
      const uint16_t cr = statut_place(STSI_ERR_GROUPE, l.groupe);
      vSTSI_Tracer(TRACE_ERREUR, "Le groupe %u est obligatoire dans la ZIN.", l.groupe);
      vSTSI_Tracer(TRACE_DEBUG, "cr=h%04X", cr);
      return cr;
    }
  }
  return ZUV_OK;
}

}  // namespace

// Runs two passes: the presence of mandatory groups, then the format of every described group's
// fields. The first pass must succeed before the second starts, and the first refusal ends the
// check.
uint16_t usSTSI_ControlerC5_8_C14_15(TableOuverte* tchpzin, ContexteZone* zin, uint8_t** tampon,
                                     uint64_t* capacite) {
  if (tchpzin == nullptr || tchpzin->table == nullptr || zin == nullptr || tampon == nullptr ||
      capacite == nullptr)
    return ZUV_ERR_ARGUMENT;
  vSTSI_Tracer(TRACE_INFO, "usSTSI_ControlerC5_8_C14_15 >> IN");
  uint16_t cr = groupes_obligatoires(tchpzin, zin);
  if (cr != ZUV_OK) return cr;
  // The search for mandatory groups moved the cursor, so the field pass has to start over.
  vSTSSIzon_PositionnerDebutZone(zin);
  uint64_t p = 0, c = 0;
  uint16_t g = 0;
  uint8_t n = 0;
  while (cr == ZUV_OK && bSTSSIzon_AvancerGroupeSuivant(zin, &g, &n)) {
    ++p;
    uint64_t premiere = 0;
    if (!rechercher_groupe(tchpzin, g, &premiere)) {
      vSTSI_Tracer(TRACE_DEBUG, "Ce groupe %u n est pas dans la table TCHPZIN", g);
      // Groups that TCHPZIN does not describe are tolerated, but their fields still advance the
      // position used in error statuses.
      c += n;
      continue;
    }
    VisiteurControle visiteur(p);
    const Marche m{tchpzin, zin, g, n, p, &c, true, false, tampon, capacite,
                   "usSTSI_ControlerC5_8_C14_15", "ZIN"};
    cr = parcourir_groupe(m, premiere, visiteur);
  }
  vSTSI_Tracer(TRACE_INFO, "usSTSI_ControlerC5_8_C14_15 << OUT : cr=h%04X", cr);
  return cr;
}

// Turns TEXC lines, a one-byte set number and a two-byte group number, into a zone with one group
// per set and one field per member. Lines (7,107), (7,109), (9,1610) become group 1 with fields
// 107 and 109, then group 2 with field 1610. Lines of one set must be adjacent, as each change of
// number starts a new group. If loading fails, sets already added stay in the zone.
uint16_t usSTSI_ChargerTableExclusionMemoire(ContexteZone* zone_exclu) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_ChargerTableExclusionMemoire >> IN");
  if (zone_exclu == nullptr) return ZUV_ERR_ARGUMENT;
  TableOuverte* texc = nullptr;
  uint16_t cr = usSTSSIpkg_OuvrirTable("TEXC", 100, etat_front().GIPackage, &texc);
  if (cr != ZUV_OK) {
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ChargerTableExlcusionMemoire : Echec d'ouverture de la table TEXC");
    return cr;
  }
  uint16_t membres[GROUPES_PAR_ENSEMBLE];
  std::size_t nombre = 0;
  uint64_t ordinal = 0;
  // No byte equals -1, so the first line always opens a set; ajouter() then finds nothing gathered
  // and does nothing.
  int ensemble = -1;
  // Appends the set gathered so far as the next group of the zone.
  auto ajouter = [&]() -> uint16_t {
    if (nombre == 0) return ZUV_OK;
    // Groups are numbered by order of appearance, not by TEXC's set number, and the ordinal must
    // fit 16 bits.
    if (++ordinal > 0xFFFF) return ZUV_ERR_ARGUMENT;
    uint16_t r = usSTSSIzon_AjouterGroupe(zone_exclu, static_cast<uint16_t>(ordinal),
                                          static_cast<uint8_t>(nombre));
    if (r != ZUV_OK) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ChargerTableExlcusionMemoire : Echec d'ajout groupe dans la zone exclusion");
      return r;
    }
    for (std::size_t k = 0; k < nombre && r == ZUV_OK; ++k) {
      // Members keep the machine's byte order, which is how membres_ensemble() reads them back.
      uint8_t o[2];
      std::memcpy(o, &membres[k], 2);
      r = usSTSSIzon_ModifierChamp(zone_exclu, static_cast<uint8_t>(k + 1), o, 2);
    }
    if (r != ZUV_OK)
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ChargerTableExlcusionMemoire : Echec d'ecriture dans la zone exclusion");
    nombre = 0;
    return r;
  };
  const uint64_t lignes = texc->table->nombre_lignes;
  for (uint64_t ligne = 1; ligne <= lignes && cr == ZUV_OK; ++ligne) {
    uint8_t b[2];
    uint64_t n1 = 0, n2 = 0;
    uint16_t groupe = 0;
    // The exact lengths matter: a shorter second column would leave part of the group number at
    // its initial zero.
    if (!bSTSSIpkg_AtteindreLigne(texc, ligne, nullptr, nullptr) ||
        !bSTSSIpkg_LireLigne(texc, 1, b, sizeof b, &n1) || n1 != 1 ||
        !bSTSSIpkg_LireLigne(texc, 2, reinterpret_cast<uint8_t*>(&groupe), 2, &n2) || n2 != 2) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ChargerTableExlcusionMemoire : Echec de lecture de ligne de la table TEXC");
      cr = ZUV_ERR_ARGUMENT;
      break;
    }
    if (ensemble != b[0]) {
      cr = ajouter();
      ensemble = b[0];
    }
    // Tested before the store below, which would otherwise write past the end of membres.
    if (cr == ZUV_OK && nombre == GROUPES_PAR_ENSEMBLE) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ChargerTableExlcusionMemoire : ensemble %u de plus de %zu groupes",
                   b[0], GROUPES_PAR_ENSEMBLE);
      cr = ZUV_ERR_ARGUMENT;
    }
    if (cr == ZUV_OK) membres[nombre++] = groupe;
  }
  // A set is written when the next one begins, so the last has to be written here.
  if (cr == ZUV_OK) cr = ajouter();
  vSTSSIpkg_FermerTable(&texc);
  vSTSI_Tracer(TRACE_INFO, "usSTSI_ChargerTableExclusionMemoire << OUT : cr=0x%04X", cr);
  return cr;
}

namespace {

// One open parent in the nesting, with what has been accepted under it: the last child, the TGRP
// line where it matched and the exclusion sets now in force. The place is a copy of the zone
// cursor standing on the parent, through which its fields can still be read later.
struct Niveau {
  uint16_t parent = 0;
  uint16_t dernier = 0;
  bool non_repetable = false;
  ContexteZone place{};
  uint64_t ligne_retenue = 0;  // 0 = none
  std::size_t nombre_ensembles = 0;
  std::array<uint16_t, ENSEMBLES_PAR_NIVEAU> ensembles{};
};

// One TGRP line. In the flags, 0x80 forbids repeating the child, 0x40 asks for equal execution
// dates and 0x20 for equal service numbers.
struct LigneGroupe {
  uint16_t parent, enfant;
  uint8_t drapeaux;
};

// Bounds the line number itself and insists on exact column widths, so a true result means all
// three members are filled.
bool lire_tgrp(TableOuverte* tgrp, uint64_t ligne, LigneGroupe* l) {
  if (ligne == 0 || ligne > tgrp->table->nombre_lignes) return false;
  if (!bSTSSIpkg_AtteindreLigne(tgrp, ligne, nullptr, nullptr)) return false;
  uint64_t n1 = 0, n2 = 0, n3 = 0;
  return bSTSSIpkg_LireLigne(tgrp, 1, reinterpret_cast<uint8_t*>(&l->parent), 2, &n1) && n1 == 2 &&
         bSTSSIpkg_LireLigne(tgrp, 2, reinterpret_cast<uint8_t*>(&l->enfant), 2, &n2) && n2 == 2 &&
         bSTSSIpkg_LireLigne(tgrp, 3, &l->drapeaux, 1, &n3) && n3 == 1;
}

// The members of exclusion set `numero`; false when it cannot be read or is too large.
bool membres_ensemble(const ContexteZone* exclu, uint16_t numero, uint16_t* membres,
                      std::size_t* nombre) {
  // Works on a copy of the cursor because exclusions() calls this while walking the same zone.
  ContexteZone z{};
  vSTSSIzon_DupliquerContexte(&z, exclu);
  vSTSSIzon_PositionnerDebutZone(&z);
  uint8_t n = 0;
  // The size is checked before any member is stored; the caller's array holds GROUPES_PAR_ENSEMBLE
  // entries.
  if (!bSTSSIzon_AtteindreGroupe(&z, numero, &n) || n > GROUPES_PAR_ENSEMBLE) return false;
  for (uint8_t k = 1; k <= n; ++k) {
    uint64_t lu = 0;
    if (!bSTSSIzon_LireChamp(&z, k, reinterpret_cast<uint8_t*>(&membres[k - 1]), 2, &lu) || lu != 2)
      return false;
  }
  *nombre = n;
  return true;
}

// Field `numero` of a group through its place, at most `maximum` bytes.
bool lire_champ_court(const ContexteZone* place, uint8_t numero, uint8_t* b, uint64_t maximum,
                      uint64_t* lu) {
  // Reading through a copy leaves the given place untouched.
  ContexteZone z{};
  vSTSSIzon_DupliquerContexte(&z, place);
  return bSTSSIzon_LireChamp(&z, numero, b, maximum, lu);
}

// Places each group under an open parent, trying the deepest first. If TGRP allows A and C under 0
// and B under A, the sequence A, B, C opens A at level 1 and B at level 2; C then matches only at
// level 0, which closes both and opens C at level 1. An object serves one walk, as its counters
// and levels are never reset.
class Hierarchie {
 public:
  Hierarchie(ContexteZone* exclu, TableOuverte* tchpzin, TableOuverte* tgrp, ContexteZone* zin)
      : exclu_(exclu), tchpzin_(tchpzin), tgrp_(tgrp), zin_(zin) {}

  uint16_t executer() {
    vSTSSIzon_PositionnerDebutZone(zin_);
    uint16_t g = 0;
    uint8_t n = 0;
    while (bSTSSIzon_AvancerGroupeSuivant(zin_, &g, &n)) {
      ++p_;
      // Counted before the TCHPZIN lookup, so that the act rank covers every act group in the
      // zone, described or not.
      if (g == 1610 || g == 1620 || g == 1630) ++a_;
      uint64_t ligne = 0;
      if (!rechercher_groupe(tchpzin_, g, &ligne)) continue;
      const uint16_t cr = placer(g);
      if (cr != ZUV_OK) return cr;
    }
    return ZUV_OK;
  }

 private:
  uint16_t placer(uint16_t g) {
    for (std::size_t L = hauteur_; L-- > 0;) {
      Niveau& niveau = niveaux_[L];
      uint64_t ligne = niveau.ligne_retenue;
      if (ligne == 0 && !rechercher_groupe(tgrp_, niveau.parent, &ligne)) {
        // Level 0 is the request itself; without any line for parent 0 no group could ever be
        // placed, so the table is at fault rather than the group. A deeper group without children
        // is normal.
        if (L == 0) {
          vSTSI_Tracer(TRACE_ERREUR, " ... usSTSI_ControlerC9_A_C12 : Manque les groupes fils de facture (0)");
          return ZUV_ERR_ARGUMENT;
        }
        continue;
      }
      for (; ligne <= tgrp_->table->nombre_lignes; ++ligne) {
        LigneGroupe l;
        if (!lire_tgrp(tgrp_, ligne, &l)) return ZUV_ERR_ARGUMENT;
        // The lines of one parent are adjacent, so another parent ends the search at this level.
        if (l.parent != niveau.parent) break;
        if (l.enfant == g) return accepter(L, ligne, l, g);
      }
    }
    vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : info : ce groupe %u est mal positionne", g);
    return statut_place(STSI_ERR_POSITION_GROUPE, p_);
  }

  uint16_t accepter(std::size_t L, uint64_t ligne, const LigneGroupe& l, uint16_t g) {
    // Closes every level below the one that accepted g; their parents can take no more children.
    hauteur_ = L + 1;
    Niveau& niveau = niveaux_[L];
    niveau.ligne_retenue = ligne;
    // Exclusions are examined only when the group changes. Accepting g recorded the sets that
    // contain it, so checking a repeat of g would find it in them and refuse it.
    if (niveau.dernier == g) {
      if (niveau.non_repetable) {
        vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : info : ce groupe %u ne doit etre dupliquer", g);
        return statut_place(STSI_ERR_GROUPE, g);
      }
    } else {
      const uint16_t cr = exclusions(niveau, g);
      if (cr != ZUV_OK) return cr;
    }
    niveau.non_repetable = (l.drapeaux & 0x80) != 0;
    niveau.dernier = g;
    // The request itself has no fields: a comparison under it has nothing to compare.
    if (L > 0) {
      const uint16_t cr = comparer(niveau, l.drapeaux & 0x60, g);
      if (cr != ZUV_OK) return cr;
    }
    // The new level needs index L + 1, which must stay inside the fixed array.
    if (L + 1 >= NIVEAUX_MAX) {
      vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : hierarchie de plus de %zu niveaux", NIVEAUX_MAX);
      return ZUV_ERR_ARGUMENT;
    }
    Niveau& enfant = niveaux_[L + 1];
    // Clears what an earlier sibling left in this slot, such as its last child, retained line and
    // exclusion sets.
    enfant = Niveau{};
    enfant.parent = g;
    // Taken while the cursor stands on g, since it will have moved on when g's children are
    // compared with it.
    vSTSSIzon_DupliquerContexte(&enfant.place, zin_);
    hauteur_ = L + 2;
    return ZUV_OK;
  }

  // A group of a set recorded under this parent is refused; then every set that holds g is
  // recorded, so that each of its members excludes the others.
  uint16_t exclusions(Niveau& niveau, uint16_t g) {
    uint16_t membres[GROUPES_PAR_ENSEMBLE];
    std::size_t nombre = 0;
    // With a set {107, 109}, accepting 107 records it and a later 109 under the same parent is
    // refused. Under another parent both are allowed, because the record belongs to the level.
    for (std::size_t s = 0; s < niveau.nombre_ensembles; ++s) {
      if (!membres_ensemble(exclu_, niveau.ensembles[s], membres, &nombre)) return ZUV_ERR_ARGUMENT;
      for (std::size_t k = 0; k < nombre; ++k)
        if (membres[k] == g) {
          vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : info : ce groupe %u est exclu par un autre groupe", g);
          return statut_place(STSI_ERR_POSITION_GROUPE, p_);
        }
    }
    ContexteZone z{};
    vSTSSIzon_DupliquerContexte(&z, exclu_);
    vSTSSIzon_PositionnerDebutZone(&z);
    uint16_t numero = 0;
    uint8_t champs = 0;
    while (bSTSSIzon_AvancerGroupeSuivant(&z, &numero, &champs)) {
      if (!membres_ensemble(exclu_, numero, membres, &nombre)) return ZUV_ERR_ARGUMENT;
      bool dedans = false;
      for (std::size_t k = 0; k < nombre; ++k) dedans = dedans || membres[k] == g;
      if (!dedans) continue;
      // Refuses rather than dropping a set, which would let an excluded group through unnoticed.
      if (niveau.nombre_ensembles == ENSEMBLES_PAR_NIVEAU) {
        vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : plus de %zu ensembles d'exclusion", ENSEMBLES_PAR_NIVEAU);
        return ZUV_ERR_ARGUMENT;
      }
      niveau.ensembles[niveau.nombre_ensembles++] = numero;
    }
    return ZUV_OK;
  }

  uint16_t comparer(const Niveau& niveau, uint8_t comparaison, uint16_t g) {
    if (comparaison == 0x40) {
      // Execution dates: field 2, at most 12 characters, completed with "0" on the right.
      char parent[12], fils[12];
      uint64_t lp = 0, lf = 0;
      // Filling with '0' before reading makes "20240115" equal to "202401150000".
      std::memset(parent, '0', 12);
      std::memset(fils, '0', 12);
      if (!lire_champ_court(&niveau.place, 2, reinterpret_cast<uint8_t*>(parent), 12, &lp) ||
          !lire_champ_court(zin_, 2, reinterpret_cast<uint8_t*>(fils), 12, &lf))
        return ZUV_ERR_ARGUMENT;
      // One empty date against a real one still differs, since the empty side stays all zeros.
      if ((lp != 0 || lf != 0) && std::memcmp(parent, fils, 12) != 0) {
        vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : info : les dates d'execution sont différentes %.12s != %.12s (GrpFils = %u)",
                     parent, fils, g);
        return statut_place(STSI_ERR_COHERENCE_ACTE, a_);
      }
    } else if (comparaison == 0x20) {
      // Service numbers: field 1, at most 4 digits, empty reading as 0.
      uint8_t parent[4], fils[4];
      uint64_t lp = 0, lf = 0, vp = 0, vf = 0;
      if (!lire_champ_court(&niveau.place, 1, parent, 4, &lp) ||
          !lire_champ_court(zin_, 1, fils, 4, &lf) || !lire_nombre(parent, lp, &vp) ||
          !lire_nombre(fils, lf, &vf))
        return ZUV_ERR_ARGUMENT;
      if (vp != vf) {
        vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 : info : les numéros de prestation sont différents (GrpFils %u)", g);
        return statut_place(STSI_ERR_COHERENCE_ACTE, a_);
      }
    }
    return ZUV_OK;
  }

  ContexteZone* exclu_;
  TableOuverte* tchpzin_;
  TableOuverte* tgrp_;
  ContexteZone* zin_;
  // Only the first hauteur_ entries are open; the others may hold leftovers from closed levels.
  std::array<Niveau, NIVEAUX_MAX> niveaux_{};
  // Starts at 1 because level 0, whose parent number is 0, stands for the request and is open from
  // the beginning.
  std::size_t hauteur_ = 1;
  // Position of the current group in the zone, counted from 1 and including groups that TCHPZIN
  // does not describe.
  uint64_t p_ = 0;
  // Rank of the latest act group, reported when a date or service number disagrees.
  uint64_t a_ = 0;
};

}  // namespace

// Expects zone_exclu as filled by usSTSI_ChargerTableExclusionMemoire. Missing arguments give
// ZUV_ERR_ARGUMENT through the same traces as a refused request, and the zone's cursor is left
// where the walk stopped.
uint16_t usSTSI_ControlerC9_A_C12(ContexteZone* zone_exclu, TableOuverte* tchpzin,
                                  TableOuverte* tgrp, ContexteZone* zin) {
  vSTSI_Tracer(TRACE_INFO, "usSTSI_ControlerC9_A_C12 >> IN");
  uint16_t cr = ZUV_ERR_ARGUMENT;
  if (zone_exclu != nullptr && tchpzin != nullptr && tchpzin->table != nullptr && tgrp != nullptr &&
      tgrp->table != nullptr && zin != nullptr)
    cr = Hierarchie(zone_exclu, tchpzin, tgrp, zin).executer();
  if (cr != ZUV_OK) vSTSI_Tracer(TRACE_ERREUR, "... usSTSI_ControlerC9_A_C12 cr=0x%04X", cr);
  vSTSI_Tracer(TRACE_INFO, "usSTSI_ControlerC9_A_C12 << OUT : cr=0x%04X", cr);
  return cr;
}

}  // namespace thelvane::tarif
